// The add window: (a) a title search's reply of 200 hits (50 movies, each with three editions) parsed into result
// rows and shown as the outline reads them (every row's cells), beside libxml2 parsing the same text; (c) 20
// suggestion thumbnails through the download pool from the stand-in delaying each by 200 ms, with the longest
// main-queue turn until every "CBInstantSearchCoverDownloaded" has arrived.
// Own harness: bench_add_window_bench [repeats]. Needs build/trovex-standin (or TROVEX_STANDIN_PATH).
#include <libxml/parser.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "BenchSupport.h"
#include "MainQueueTurns.h"
#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/online/CBInstantSearch.h"
#include "core/online/CBMovieSearchController.h"
#include "core/online/CBOnlineServices.h"
#include "core/online/CBSearch.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "support/StandinServer.h"
#include "support/TestFiles.h"

using namespace trovex;

namespace {

// The tab's window, doing nothing.
struct Host : CBSearchTabHost, CBSearchDelegate, std::enable_shared_from_this<Host> {
    void setShowStatus(bool) override {}
    void setStatusValue(const std::string&) override {}
    void setIsSpinning(bool) override {}
    void setShowIndicator(bool) override {}
    // shared_from_this needs the host to be owned by a shared_ptr already, which is why main makes
    // it with make_shared and not on the stack.
    std::shared_ptr<CBSearchDelegate> searchDelegate() override { return shared_from_this(); }
    void addToQueue(const CBSearchResult::Ptr&) override {}
    void startAdding() override {}
    void resultsSelectionChanged() override {}
    CBDocument* document() const override { return nullptr; }
    void searchDidStartSearching(const std::string&, const std::shared_ptr<CBSearch>&) override {}
    void searchDidFinish(const std::shared_ptr<CBSearch>&, int32_t) override {}
};

// Builds one match element; media 0 marks the movie's own hit. hit(1, 11, t) gives the id "1|11",
// Blu-ray, barcode 4000000100021, release date 2011-03-15 and region 3. The year stays within 10
// to 24 and the month within 1 to 9, so the fixed "20" and "-0" prefixes give well-formed dates.
// The title goes in unescaped, so it must hold no '<' or '&'.
std::string hit(int movie, int media, const std::string& title) {
    return "<match><id>" + std::to_string(movie) + "|" + std::to_string(media) + "</id><title>" + title +
           "</title><format>" + (media % 2 ? "Blu-ray" : "DVD") + "</format><barcode>4000000" +
           std::to_string(100000 + movie * 10 + media) + "</barcode><releasedate>20" + std::to_string(10 + movie % 15) +
           "-0" + std::to_string(1 + media % 9) + "-15</releasedate><region>" + std::to_string(media % 4) +
           "</region></match>";
}

// 200 hits: each movie's own hit followed by its three editions.
std::string reply() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><movieinfo>";
    for (int movie = 1; movie <= 50; ++movie) {
        std::string title = bench::titleOf(movie);
        xml += hit(movie, 0, title);
        // Edition ids are movie * 10 + 1 to 3, so movie 7 has 71, 72 and 73 and no two movies
        // share one. 50 movies with one own hit and three editions make the 200 hits.
        for (int media = 1; media <= 3; ++media) xml += hit(movie, movie * 10 + media, title + " (edition)");
    }
    return xml + "</movieinfo>";
}

// Every cell the outline reads, top level and editions; answers the rows read.
size_t show(const CBSearchTab& tab, const std::vector<std::string>& columns) {
    // The characters are summed so that the cell texts are really used, and so that a table whose
    // cells all come out empty is answered as 0 rows.
    size_t rows = 0, characters = 0;
    for (const CBSearchResult::Ptr& row : tab.rowsUnder(nullptr)) {
        ++rows;
        for (const std::string& column : columns) characters += tab.cellText(*row, column).size();
        if (!tab.isExpandable(row.get())) continue;
        for (const CBSearchResult::Ptr& child : tab.rowsUnder(row.get())) {
            ++rows;
            for (const std::string& column : columns) characters += tab.cellText(*child, column).size();
        }
    }
    return characters > 0 ? rows : 0;
}

// (c): the thumbnails of 20 suggestions, each reply held back 200 ms by the stand-in. Answers false when the
// stand-in gave no cover address.
bool thumbnails(bench::MainQueueTurns& turns) {
    testsupport::StandinServer standin;
    if (!standin.isRunning()) return false;
    platform::net::HttpRequest request;
    request.url = standin.baseURL() + "/quicksearch.php?query=a";
    platform::net::HttpResult answer = platform::net::HttpClient::sendSynchronously(request);
    // Parsing with exceptions off turns a broken reply into a discarded value, which is no object,
    // so the list stays empty and the function answers false below.
    nlohmann::json reply = nlohmann::json::parse(std::string(answer.body.begin(), answer.body.end()), nullptr, false);
    std::vector<nlohmann::json> suggestions;
    if (reply.is_object() && reply["suggest"].is_array())
        for (const auto& element : reply["suggest"])
            if (element.value("coverUrl", "") != "") suggestions.push_back(element);
    if (suggestions.empty()) return false;

    size_t shown = 0;
    // The observer counts into the local variable by reference, so it has to be removed before
    // this function returns.
    auto token = platform::NotificationCenter::defaultCenter().addObserverForName(
        "CBInstantSearchCoverDownloaded", {}, [&](const platform::Notification&) { ++shown; });
    const size_t count = 20;
    // The integer division rounds up to the number of batches the pool needs, at 0.2 s a batch
    // plus 0.1 s of slack. With a width of 4, for example, (20 + 3) / 4 = 5 batches, which gives a
    // bound of 1.1 s.
    const double bound = (count + CBThumbnailPool::kWidth - 1) / CBThumbnailPool::kWidth * 0.2 + 0.1;
    double worstElapsed = 0, worstTurn = 0;
    for (int round = 0; round < 5; ++round) {
        // The delay is set again for each round, with a count equal to the thumbnails that round
        // asks for.
        standin.fault({{"pattern", "/covers/"}, {"fault", "delay"}, {"count", count}, {"delayMs", 200}});
        shown = 0;
        // The results are held here until the round ends, because their cover images are looked at
        // after the wait.
        std::vector<std::shared_ptr<CBMovieInstantSearchResult>> results;
        auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < count; ++i) {
            auto result = std::make_shared<CBMovieInstantSearchResult>();
            // Fewer than 20 suggestions are used in rotation: with 8 of them, i = 8 takes the
            // first again. The id is overwritten with i, so the results of a round still differ
            // from one another.
            nlohmann::json element = suggestions[i % suggestions.size()];
            element["id"] = std::to_string(i);
            result->loadFromJSONText(element.dump());
            results.push_back(result);
        }
        // Runs the main queue until all 20 notifications have come and answers the longest turn in
        // seconds. The clock started before the results were made, so the elapsed time covers
        // their loading too.
        double longest = turns.until([&] { return shown >= count; });
        double elapsed = bench::seconds(start);
        // Counted apart from the notifications, so that a result announced without a picture shows
        // up as a difference between the two figures.
        size_t withCover = 0;
        for (const auto& result : results) withCover += result->coverImage().has_value();
        std::printf(
            "(c) round %d: %zu thumbnails shown (%zu with a picture) in %.0f ms (bound %.0f ms), longest "
            "main-queue turn %.2f ms\n",
            round + 1, shown, withCover, elapsed * 1000, bound * 1000, longest * 1000);
        // The worst time and the worst turn are kept separately and may come from different
        // rounds.
        worstElapsed = std::max(worstElapsed, elapsed);
        worstTurn = std::max(worstTurn, longest);
    }
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    std::printf("(c) worst of 5: all shown in %.0f ms (bound %.0f ms: %s), longest turn %.2f ms (aim 16 ms: %s)\n",
                worstElapsed * 1000, bound * 1000, worstElapsed <= bound ? "met" : "not met", worstTurn * 1000,
                worstTurn <= 0.016 ? "met" : "not met");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int repeats = argc > 1 ? std::atoi(argv[1]) : 200;
    testsupport::TemporaryFolder settings("trovex-add-window-bench");
    // The settings are pointed at the temporary folder before the delegate and the services are
    // set up, so that what they read comes from there.
    if (!platform::UserDefaults::resetStandardForTesting(settings.path()).ok) return 1;
    // The application delegate names the rows' detail keys.
    CBMovieApplicationDelegate application{std::make_shared<CBMovieRegistryRows>(), CBApplication::shared()};
    application.init();
    CBOnlineServices::install();
    // The controller takes the host by reference. The host is declared first and is therefore
    // destroyed after it.
    auto host = std::make_shared<Host>();
    auto tab = std::make_shared<CBMovieSearchController>(*host);
    const std::vector<std::string> columns{"title", "seriesIssue", "releasedate", "format", "barcode", "description"};
    const std::string xml = reply();

    size_t rows = 0, topLevel = 0;
    double parsing = 0;
    // Each call parses the text anew, hands the same list to the tab as filtered and unfiltered
    // results, and reads the cells. Only the parsing is added to `parsing`; the caller times the
    // whole.
    auto parseAndShow = [&] {
        auto start = std::chrono::steady_clock::now();
        CBSearchResult::List results = CBSearchResultMovieOnline::searchResultsFromXML(xml, CBQueryType::Search, tab);
        parsing += bench::seconds(start);
        topLevel = results.size();
        tab->setSearchResults(results);
        tab->setUnfilteredResults(results);
        rows = show(*tab, columns);
    };
    // Parses and frees the tree without building rows, so freeing counts in the baseline. A null
    // document means that the text did not parse, and xmlFreeDoc accepts null.
    auto plain = [&] {
        xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
        bool ok = doc != nullptr;
        xmlFreeDoc(doc);
        return ok;
    };
    // Fastest of five rounds of `repeats` each, the two measures interleaved.
    double best = 1e9, bestPlain = 1e9, bestParsing = 0;
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        parsing = 0;
        for (int i = 0; i < repeats; ++i) parseAndShow();
        double perSearch = bench::seconds(start) / repeats;
        // This must come before `best` is lowered: it compares with the old best, so that the
        // parsing time printed belongs to the fastest round. After the update the test would never
        // hold.
        if (perSearch < best) bestParsing = parsing / repeats;
        best = std::min(best, perSearch);
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < repeats; ++i)
            if (!plain()) return 1;
        bestPlain = std::min(bestPlain, bench::seconds(start) / repeats);
    }
    std::printf("reply of 200 hits, %zu bytes: %zu movies, %zu rows shown\n", xml.size(), topLevel, rows);
    std::printf("parsed into rows and shown: %.3f ms (parsing %.3f ms)\n", best * 1000, bestParsing * 1000);
    std::printf("libxml2 parsing the same text: %.3f ms\n", bestPlain * 1000);
    std::printf("ratio: %.2fx (aim 3x)\n", best / bestPlain);

    bench::MainQueueTurns turns;
    if (!thumbnails(turns)) return 1;
    // Downloads still under way are finished before the services are taken down.
    CBThumbnailPool::waitUntilIdle();
    CBOnlineServices::uninstall();
    return 0;
}
