// Scanned barcodes added through the pipeline against the on-line database stand-in, beside (a) a plain
// sequential libcurl loop fetching the same replies and images and (b) loading the same details from files into
// a fresh store, saving every 300; and the longest main-queue turn during the pipeline.
// Own harness: bench_add_bench [barcodes]. Needs build/trovex-standin (or TROVEX_STANDIN_PATH).
#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "MainQueueTurns.h"
#include "OnlineBenchStart.h"
#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBMovieDocument.h"
#include "core/model/CBItem.h"
#include "core/model/CBWebTraffic.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBSearchResultMovie.h"
#include "core/online/CBAddController.h"
#include "core/online/CBSearchMovie.h"
#include "platform/MainQueue.h"
#include "platform/xml/XmlDocument.h"

using namespace trovex;

namespace {

// Counts endings instead of holding a flag, so one delegate serves every search: main notes the
// count before a search and waits for it to rise. The result code is ignored, so a failed search
// ends the wait as well.
struct Finish : CBSearchDelegate {
    int finished = 0;
    void searchDidStartSearching(const std::string&, const std::shared_ptr<CBSearch>&) override {}
    void searchDidFinish(const std::shared_ptr<CBSearch>&, int32_t) override { ++finished; }
};

// Lets the add controller run without a user interface: progress and status calls do nothing, and
// the window reports no next search and an empty queue, because the loop in main starts each
// search itself.
struct QuietWindow : CBAddWindow {
    void beginProgressSheet(const std::string&) override {}
    void endProgressSheet() override {}
    void setStatusMessage(const std::string&) override {}
    void removeLastSearch(const std::shared_ptr<CBSearch>&) override {}
    bool addNextSearch() override { return false; }
    void setTitleAddSelected(const CBSearchResult*) override {}
    std::optional<bool> searchAllHidden() const override { return true; }
    int64_t searchQueueCount() const override { return 0; }
    void close() override {}
};

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    constexpr size_t kWarmUp = 5;
    // The timing below is scaled by count / (count - 5), so count must be above 5. Text that atoi
    // cannot read gives 0 and ends here too.
    if (count <= static_cast<int>(kWarmUp)) return 1;
    // Declared before online and so destroyed after it: the wake-up handler stays set while the
    // on-line services are uninstalled.
    bench::MainQueueTurns turns;
    bench::OnlineBenchStart online("trovex-add-bench");
    if (!online.started()) return 1;
    // Set only after online exists, since its constructor replaces the standard settings with
    // those of the run's own folder.
    bench::OnlineBenchStart::setEach({"kSearchPreferencesDownloadFrontCover", "kSearchPreferencesDownloadBackCover",
                                      "kSearchPreferencesDownloadMoviePoster", "kSearchPreferencesDownloadBackdrop"},
                                     platform::Value(int64_t{1}));
    CBMovieApplicationDelegate& delegate = online.delegate();

    // The catalogue's edition barcodes (movies 1001 to 1040), in turn.
    std::vector<std::string> barcodes;
    // i = 0 gives 400000010010 and i = 39 gives 400000010400; i = 40 starts again at the first, so
    // a longer run adds the same editions repeatedly.
    for (int i = 0; i < count; ++i) barcodes.push_back(std::to_string(400000000000LL + (1001 + i % 40) * 10LL));

    // (c) The pipeline: each barcode searched, its exact match queued and added with its images.
    if (!delegate.newDBWithFilePath(online.file("Pipeline.tqbx"))) return 1;
    auto document = CBApplication::shared().documents().front();
    // Lets the new database's opening work drain first, so that it does not count towards the
    // pipeline's time or longest turn.
    turns.until([] { return !platform::MainQueue::hasReadyWork(); });
    QuietWindow window;
    auto pipeline = std::make_shared<CBAddController>(window, document);
    auto finish = std::make_shared<Finish>();
    std::vector<std::shared_ptr<CBSearch>> searches;
    double longest = 0;
    std::vector<std::string> imageURLs;
    std::vector<std::string> detailURLs;
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < barcodes.size(); ++i) {
        const std::string& barcode = barcodes[i];
        // The first few warm up (the registries and the first store writes); they are not timed.
        if (i == kWarmUp) {
            start = std::chrono::steady_clock::now();
            longest = 0;
            turns.startRecording();
        }
        auto search = CBSearchMovie::newSearchWithType(CBQueryType::Search, {{"barcode", platform::Value(barcode)}});
        // Taken before the search can be skipped for having no match, so detailURLs[i] belongs to
        // barcodes[i]; the later loops rely on that pairing. Forty are enough, as the barcodes
        // then repeat.
        if (detailURLs.size() < 40) detailURLs.push_back(*search->makeCoreV2QueryForType(CBQueryType::Search));
        search->setDelegate(finish);
        // Read before the search starts, so an ending reported during startSearching itself is
        // still noticed.
        int before = finish->finished;
        search->startSearching();
        // Only the turns of the main queue enter longest; the sleeping between them and the calls
        // made directly from this loop do not.
        longest = std::max(longest, turns.until([&] { return finish->finished > before; }));
        auto rows = search->searchResultsFromXML(*search->resultXML(), CBQueryType::Search, search);
        if (rows.empty()) continue;
        searches.push_back(search);
        pipeline->addToQueue(rows.front());
        pipeline->startAdding();
        // The next barcode waits until this one is added, so searches and adds of different
        // barcodes do not overlap.
        longest = std::max(longest, turns.until([&] { return !pipeline->isRunning(); }));
    }
    (void)document->saveDocument();
    // Stretches the timed part to all barcodes, since (a) and (b) time the full count: with 1000
    // barcodes, 9.95 s measured over 995 becomes 10 s. The save just above is included.
    double pipelineSeconds = bench::seconds(start) * count / (count - static_cast<double>(kWarmUp));
    size_t added = document->managedObjectContext()->objectsOfEntity("Movie").size();
    std::printf(
        "(c) pipeline: %d barcodes, %zu movies added with covers in %.3f s (%.2f ms each; first 5 untimed, scaled)\n",
        count, added, pipelineSeconds, pipelineSeconds * 1000 / count);
    std::printf("    longest main-queue turn %.2f ms\n", longest * 1000);
    turns.printSlowestWork(0.005);

    // The details and image addresses of the same barcodes.
    std::vector<std::string> details;
    for (size_t i = 0; i < detailURLs.size(); ++i) {
        auto search =
            CBSearchMovie::newSearchWithType(CBQueryType::Search, {{"barcode", platform::Value(barcodes[i])}});
        // Untimed. A search without a reply still adds an entry, which keeps details in step with
        // detailURLs.
        CBSearchOutcome outcome = search->startSearchingSynchronously();
        details.push_back(outcome.object && outcome.object->resultXML() ? *outcome.object->resultXML() : "");
        auto parsed = platform::xml::XmlDocument::parse(details.back());
        if (!parsed) continue;
        for (const auto& node : parsed.document->xpath("//coverfront|//coverback|//poster|//backdropurl"))
            imageURLs.push_back(node.text());
    }
    // The second database is fetched below as documents().front(), which relies on this one having
    // left the list.
    document->close();

    // (a) A plain sequential libcurl loop fetching the same resources: each reply and its images.
    CURL* easy = curl_easy_init();
    std::string body;
    // Options stay on the handle between transfers, so the loop changes only the address.
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &bench::appendBytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    // Rounded down, which keeps k * perBarcode + j inside imageURLs: 160 addresses from 40 replies
    // give 4 each, and the highest index is 39 * 4 + 3 = 159.
    const size_t perBarcode = imageURLs.size() / std::max<size_t>(detailURLs.size(), 1);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        const size_t k = static_cast<size_t>(i) % detailURLs.size();
        body.clear();
        curl_easy_setopt(easy, CURLOPT_URL, detailURLs[k].c_str());
        curl_easy_perform(easy);
        for (size_t j = 0; j < perBarcode; ++j) {
            body.clear();
            curl_easy_setopt(easy, CURLOPT_URL, imageURLs[k * perBarcode + j].c_str());
            curl_easy_perform(easy);
        }
    }
    double curlSeconds = bench::seconds(start);
    curl_easy_cleanup(easy);
    std::printf("(a) libcurl: %d replies and %zu images each in %.3f s\n", count, perBarcode, curlSeconds);

    // (b) The same details loaded from files into a fresh store, saving every 300.
    std::vector<std::string> files;
    for (size_t i = 0; i < details.size(); ++i) {
        files.push_back(online.file("details-" + std::to_string(i) + ".xml"));
        (void)testsupport::writeFile(files.back(), details[i]);
    }
    if (!delegate.newDBWithFilePath(online.file("Loaded.tqbx"))) return 1;
    auto loaded = CBApplication::shared().documents().front();
    turns.until([] { return !platform::MainQueue::hasReadyWork(); });
    auto context = loaded->managedObjectContext();
    {
        // Lasts for this block only, the final save included; fetching images is measured in (a),
        // not here.
        CBCoverDownloader::ThreadOverride noNetwork(std::make_shared<CBCachedCoverDownloader>());
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            CBSearchResultMovie result;
            result.setQueryType(CBQueryType::Add);
            result.setDetailXML(testsupport::readFile(files[static_cast<size_t>(i) % files.size()]));
            auto movie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", context.get()));
            (void)movie->loadWithSearchResult(result, platform::xml::XmlNode(), true);
            // With 1000 movies this saves after 300, 600 and 900; the save after the loop writes
            // the last 100.
            if ((i + 1) % 300 == 0) (void)context->save();
        }
        (void)context->save();
    }
    double loadSeconds = bench::seconds(start);
    loaded->close();
    std::printf("(b) loadWithSearchResult from files: %d in %.3f s\n", count, loadSeconds);
    // Pipeline time against fetching and loading done one after the other: 6 s against 2 s + 4 s
    // prints 1.00x, and a lower figure means the pipeline was faster.
    std::printf("ratio (c) / (a + b): %.2fx\n", pipelineSeconds / (curlSeconds + loadSeconds));
    return 0;
}
