// Title searches through CBSearch against the on-line database stand-in, beside a plain libcurl loop that
// fetches the same bytes and has libxml2 parse them; then the longest main-queue turn while 20 searches run.
// Own harness: bench_online_bench [searches]. Needs build/trovex-standin (or TROVEX_STANDIN_PATH).
#include <curl/curl.h>
#include <libxml/parser.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "BenchSupport.h"
#include "MainQueueTurns.h"
#include "core/model/CBWebTraffic.h"
#include "core/online/CBSearchMovie.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "platform/xml/XmlDocument.h"
#include "support/StandinServer.h"
#include "support/TestFiles.h"

using namespace trovex;

namespace {

// Measures the cost of a CBSearch title search against a bare fetch, unmangle and parse of the
// same query. Finish is the link between the searches and the timing: its counter goes up with
// every reported end, and main runs the main queue until that counter shows the awaited searches
// are over. The sequential part runs first and reuses one Finish, then the curl loop gives the
// divisor for the ratio, and a last batch of 20 overlapping searches gets a Finish of its own.
struct Finish : CBSearchDelegate {
    int finished = 0;
    int32_t lastCode = -1;
    void searchDidStartSearching(const std::string&, const std::shared_ptr<CBSearch>&) override {}
    void searchDidFinish(const std::shared_ptr<CBSearch>&, int32_t code) override {
        ++finished;
        lastCode = code;
    }
};

// A reply that doesn't parse counts as 0 matches, so a printed 0 can mean unreadable XML as well
// as an empty result.
size_t countMatches(const std::string& xml) {
    auto parsed = platform::xml::XmlDocument::parse(xml);
    return parsed ? parsed.document->xpath("movieinfo/match").size() : 0;
}

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    testsupport::TemporaryFolder settings("trovex-online-bench");
    if (!platform::UserDefaults::resetStandardForTesting(settings.path()).ok) return 1;
    auto& defaults = platform::UserDefaults::standard();
    for (const char* key : {"kSearchPreferencesShowAdult", "kSearchPreferencesShowMovies",
                            "kSearchPreferencesShowTVSeries", "kSearchPreferencesShowBoxsets"})
        defaults.setObject(platform::Value(1), key);
    bench::MainQueueTurns turns;
    testsupport::StandinServer standin;
    if (!standin.isRunning()) return 1;

    // The empty title matches every movie of the catalogue: 50 hits (and the dropped "-1" hit).
    auto makeSearch = [] {
        return CBSearchMovie::newSearchWithType(CBQueryType::Search, {{"title", platform::Value("")}});
    };
    auto delegate = std::make_shared<Finish>();
    size_t matches = 0;
    auto runOne = [&] {
        auto search = makeSearch();
        search->setDelegate(delegate);
        // The delegate is shared by all runs and its counter is never reset, so each run waits for
        // a rise over its own starting value: after the 20 warm-up runs, the first timed one waits
        // for 21. Reading it before the start also counts a search that ends at once.
        int before = delegate->finished;
        search->startSearching();
        turns.until([&] { return delegate->finished > before; });
        // Parsing and counting fall inside the timed loop, as the baseline parses its replies too.
        // Each run overwrites the figure, so the last one is printed.
        matches = countMatches(search->resultXML().value_or(""));
    };
    for (int i = 0; i < 20; ++i) runOne();  // warm-up
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) runOne();
    double searchSeconds = bench::seconds(start);
    std::printf("CBSearch: %d title searches (%zu matches each) in %.3f s, %.3f ms each (last code %d)\n", count,
                matches, searchSeconds, searchSeconds * 1000 / count, delegate->lastCode);

    // The same bytes through a plain libcurl loop, decoded and parsed by libxml2.
    std::string url = *makeSearch()->makeCoreV2QueryForType(CBQueryType::Search);
    // One handle serves all fetches, which lets libcurl keep its connection open between them.
    CURL* easy = curl_easy_init();
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &bench::appendBytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    size_t plainMatches = 0;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        // The handle writes every reply into this same string, so it must be emptied before each
        // fetch.
        body.clear();
        curl_easy_perform(easy);
        std::string xml = CBString::unmangledReply(body).value_or("");
        xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
        // Only tells whether the last reply parsed, 1 or 0; it is no count of matches.
        plainMatches = doc ? 1 : 0;
        xmlFreeDoc(doc);
    }
    double plainSeconds = bench::seconds(start);
    curl_easy_cleanup(easy);
    std::printf("libcurl + libxml2: %d fetches in %.3f s, %.3f ms each (parsed %zu)\n", count, plainSeconds,
                plainSeconds * 1000 / count, plainMatches);
    // Above 1 means CBSearch is slower: 3 ms against 2 ms prints 1.50x.
    std::printf("ratio: %.2fx\n", searchSeconds / plainSeconds);

    // 20 searches at once: the longest turn of the main queue while they run.
    auto many = std::make_shared<Finish>();
    // Holds a reference to every search until main returns, so none depends on the loop's
    // temporary pointer.
    std::vector<std::shared_ptr<CBSearch>> running;
    for (int i = 0; i < 20; ++i) {
        running.push_back(makeSearch());
        running.back()->setDelegate(many);
        running.back()->startSearching();
    }
    turns.startRecording();
    // The 20 must equal the number of searches started above; a fresh Finish makes the count begin
    // at 0.
    double longest = turns.until([&] { return many->finished == 20; });
    std::printf("20 concurrent searches: longest main-queue turn %.2f ms\n", longest * 1000);
    turns.printSlowestWork(0.001);
    return 0;
}
