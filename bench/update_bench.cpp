// Updating linked movies from the on-line database stand-in, in the same run as its baselines:
// (1) the update of 1,000 linked movies (details, no images) beside (a) a plain libcurl loop fetching the same
//     replies and (b) loadWithSearchResult of those replies into the same kind of movies, with one save; and
//     the longest main-queue turn during the update;
// (2) the IMDb update of 20,000 selected movies (200 batches of 100 ids) beside the same replies fetched
//     plainly and a setter loop over them with one save.
// Own harness: bench_update_bench [movies] [imdbMovies]. Needs build/trovex-standin (or TROVEX_STANDIN_PATH).
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "MainQueueTurns.h"
#include "OnlineBenchStart.h"
#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBMovieDocument.h"
#include "core/model/CBWebTraffic.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBSearchResultMovie.h"
#include "core/online/CBOnlineCommands.h"
#include "core/online/CBSearchMovie.h"
#include "core/online/CBUpdateAutomatically.h"
#include "core/online/CBUpdateIMDb.h"
#include "platform/MainQueue.h"
#include "platform/xml/XmlDocument.h"

using namespace trovex;

namespace {

struct ClosedView : CBUpdateProgressView {
    bool closed = false;
    void closeWindow() override { closed = true; }
};

// A new database of count movies; movie i is linked to the on-line id idOf(i) and its first edition.
std::shared_ptr<CBDocument> linkedCollection(CBMovieApplicationDelegate& delegate, const std::string& path, int count,
                                             const std::function<std::string(int)>& idOf,
                                             bench::MainQueueTurns& turns) {
    if (!delegate.newDBWithFilePath(path)) return nullptr;
    std::shared_ptr<CBDocument> document = CBApplication::shared().documents().back();
    turns.until([] { return !platform::MainQueue::hasReadyWork(); });
    for (int i = 0; i < count; ++i) {
        std::shared_ptr<CBCollectible> movie = document->addCollectible();
        movie->setValueForKey(platform::Value(bench::titleOf(i)), "Title");
        movie->setValueForKey(platform::Value(idOf(i)), "KWOID");
        movie->setValueForKey(platform::Value(idOf(i) + "1"), "KwoMediaID");
    }
    (void)document->managedObjectContext()->save();
    return document;
}

std::vector<platform::ObjectPtr> rootObjects(CBDocument& document) {
    std::vector<platform::ObjectPtr> out;
    for (const auto& object : document.allRootObjects()) out.push_back(object);
    return out;
}

// Fetches every address once with one libcurl handle; the decoded replies.
std::vector<std::string> fetchPlainly(const std::vector<std::string>& urls, double* seconds) {
    CURL* easy = curl_easy_init();
    std::string body;
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &bench::appendBytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    std::vector<std::string> replies;
    auto start = std::chrono::steady_clock::now();
    for (const std::string& url : urls) {
        body.clear();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_perform(easy);
        replies.push_back(CBString::unmangledReply(body).value_or(""));
    }
    *seconds = bench::seconds(start);
    curl_easy_cleanup(easy);
    return replies;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int imdbCount = argc > 2 ? std::atoi(argv[2]) : 20000;
    bench::MainQueueTurns turns;
    bench::OnlineBenchStart online("trovex-update-bench");
    if (!online.started()) return 1;
    // Details only: no image is downloaded by an update.
    bench::OnlineBenchStart::setEach({"kSearchPreferencesUpdateFrontCover", "kSearchPreferencesUpdateBackCover",
                                      "kSearchPreferencesUpdateMoviePoster", "kSearchPreferencesUpdateBackdrop",
                                      "kSearchPreferencesUpdatePreviewArt", "kSearchPreferencesUpdateCastCrewImages"},
                                     platform::Value(int64_t{0}));
    CBMovieApplicationDelegate& delegate = online.delegate();
    auto catalogueID = [](int i) { return std::to_string(1001 + i % 40); };

    // (1) The update run.
    auto updated = linkedCollection(delegate, online.file("Updated.tqbx"), count, catalogueID, turns);
    if (!updated) return 1;
    std::vector<std::shared_ptr<CBSearch>> searches = CBOnlineCommands::generateSearchesToUpdate(rootObjects(*updated));
    std::vector<std::string> urls;
    for (const auto& search : searches) urls.push_back(*search->makeCoreV2QueryForType(CBQueryType::Update));
    auto run = std::make_shared<CBUpdateAutomatically>();
    ClosedView view;
    run->setView(&view);
    run->setRootDocument(updated.get());
    for (const auto& search : searches) run->addToSearchQueue(search);
    auto start = std::chrono::steady_clock::now();
    run->startSearching();
    turns.startRecording();
    double longest = turns.until([&] { return view.closed; });
    double updateSeconds = bench::seconds(start);
    std::printf(
        "(1) update: %d linked movies, %lld updated, in %.3f s (%.2f ms each); longest main-queue turn "
        "%.2f ms\n",
        count, static_cast<long long>(run->itemsUpdated()), updateSeconds, updateSeconds * 1000 / count,
        longest * 1000);
    turns.printSlowestWork(0.005);
    updated->close();

    // (a) The same replies through a plain libcurl loop.
    double curlSeconds = 0;
    std::vector<std::string> replies = fetchPlainly(urls, &curlSeconds);
    std::printf("(a) libcurl: %zu replies in %.3f s\n", replies.size(), curlSeconds);

    // (b) loadWithSearchResult of those replies into the same movies of a fresh database, one save.
    auto loaded = linkedCollection(delegate, online.file("Loaded.tqbx"), count, catalogueID, turns);
    if (!loaded) return 1;
    std::vector<platform::ManagedObjectPtr> movies = loaded->allRootObjects();
    start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < movies.size() && i < replies.size(); ++i) {
        CBSearchResultMovie result;
        result.setQueryType(CBQueryType::Update);
        result.setDetailXML(replies[i]);
        (void)std::dynamic_pointer_cast<CBCollectible>(movies[i])->loadWithSearchResult(
            result, platform::xml::XmlNode(), false);
    }
    (void)loaded->managedObjectContext()->save();
    double loadSeconds = bench::seconds(start);
    loaded->close();
    std::printf("(b) loadWithSearchResult: %zu in %.3f s\n", movies.size(), loadSeconds);
    std::printf("ratio (1) / (a + b): %.2fx (bound 1.3x)\n", updateSeconds / (curlSeconds + loadSeconds));

    // (2) The IMDb ratings of imdbCount movies with distinct ids: the catalogue's 50 among ids it does not know.
    auto imdbID = [](int i) { return i < 50 ? std::to_string(1001 + i) : std::to_string(100000 + i); };
    auto rated = linkedCollection(delegate, online.file("Rated.tqbx"), imdbCount, imdbID, turns);
    if (!rated) return 1;
    std::vector<platform::ObjectPtr> selected = rootObjects(*rated);
    std::vector<std::vector<std::string>> batches = CBOnlineCommands::imdbBatches(selected, CBUpdateIMDb::kBatchSize);
    std::vector<std::shared_ptr<CBCollectible>> collectibles;
    for (const auto& object : selected) collectibles.push_back(std::dynamic_pointer_cast<CBCollectible>(object));
    std::vector<std::string> imdbURLs;
    auto imdb = std::make_shared<CBUpdateIMDb>();
    ClosedView imdbView;
    imdb->setView(&imdbView);
    imdb->setRootDocument(rated.get());
    for (auto& batch : batches) {
        auto search = std::make_shared<CBIMDbRatingSearch>();
        search->setCollectibles(collectibles);
        search->setMovieIDs(batch);
        imdbURLs.push_back(*search->makeCoreV2QueryForType(CBQueryType::Update));
        imdb->addToSearchQueue(search);
    }
    start = std::chrono::steady_clock::now();
    imdb->startSearching();
    turns.startRecording();
    double imdbLongest = turns.until([&] { return imdbView.closed; });
    (void)rated->managedObjectContext()->save();
    double imdbSeconds = bench::seconds(start);
    std::printf("(2) IMDb update: %d movies in %zu batches in %.3f s; longest main-queue turn %.2f ms\n", imdbCount,
                batches.size(), imdbSeconds, imdbLongest * 1000);
    turns.printSlowestWork(0.005);

    // The same replies fetched plainly, then a setter loop over their movies with one save.
    double plainSeconds = 0;
    std::vector<std::string> imdbReplies = fetchPlainly(imdbURLs, &plainSeconds);
    std::map<std::string, std::shared_ptr<CBCollectible>> byID;
    for (const auto& item : collectibles) byID[item->valueForKey("KWOID").stringValue()] = item;
    start = std::chrono::steady_clock::now();
    size_t set = 0;
    for (const std::string& reply : imdbReplies) {
        auto parsed = platform::xml::XmlDocument::parse(reply);
        if (!parsed) continue;
        for (const auto& node : parsed.document->xpath("/vantoria/data/movielist/movie")) {
            auto item = byID.find(node.firstXPath("movieid").text());
            if (item == byID.end()) continue;
            item->second->setValueForKey(platform::Value(node.firstXPath("imdb/rating").text()), "ImdbRating");
            item->second->setValueForKey(
                platform::Value(platform::Value(node.firstXPath("imdb/votes").text()).integerValue()), "imdbVotes");
            item->second->updateLastEditDate();
            ++set;
        }
    }
    (void)rated->managedObjectContext()->save();
    double setterSeconds = bench::seconds(start);
    rated->close();
    std::printf("    libcurl %zu replies in %.3f s + setter loop (%zu movies) with one save in %.3f s\n",
                imdbReplies.size(), plainSeconds, set, setterSeconds);
    std::printf("ratio (2) / (plain + setters): %.2fx (bound 1.5x)\n", imdbSeconds / (plainSeconds + setterSeconds));
    return 0;
}
