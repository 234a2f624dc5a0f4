// The title suggestions: the request's address, the JSON reply's cases, and the thumbnails through the pool.
#include <gtest/gtest.h>

#include <cstdio>

#include "OnlineTestSupport.h"
#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/online/CBInstantSearch.h"
#include "core/online/CBOnlineServices.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/NotificationCenter.h"
#include "support/DebugLogCapture.h"
#include "support/MemoryLimitedChild.h"
#include "support/ProcessMemory.h"

namespace trovex::onlinetest {
namespace {

using platform::Value;

class SuggestionsTest : public OnlineServicesTest {
protected:
    void SetUp() override {
        OnlineServicesTest::SetUp();
        search = std::make_shared<CBMovieInstantSearch>();
    }
    void TearDown() override {
        // The pool has to be idle before the base fixture is taken down; otherwise a thumbnail
        // download could still be running while what it uses goes away.
        CBThumbnailPool::waitUntilIdle();
        OnlineServicesTest::TearDown();
    }
    // Returns plain pointers into `parsed`, which owns the results. The next call replaces that
    // list, so pointers from an earlier call must not be used after it. A result of another type
    // would show up as a null pointer.
    std::vector<CBMovieInstantSearchResult*> parse(const std::string& json) {
        parsed = search->searchResultsFromXML(json, CBQueryType::Add, nullptr);
        std::vector<CBMovieInstantSearchResult*> out;
        for (const auto& r : parsed) out.push_back(dynamic_cast<CBMovieInstantSearchResult*>(r.get()));
        return out;
    }
    // The id and title are pasted into the JSON unescaped, so they must hold no quotes or
    // backslashes. The empty coverUrl keeps these suggestions from asking for a thumbnail.
    static std::string element(const std::string& id, const std::string& title) {
        return R"({"id":")" + id + R"(","title":")" + title +
               R"(","releaseYear":"1999","coverUrl":"","connectName":"c"})";
    }

    std::shared_ptr<CBMovieInstantSearch> search;
    CBSearchResult::List parsed;
};

TEST_F(SuggestionsTest, TheTypedTextIsOneQueryValue) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // Set to 1 here so that the query's first part is known. The other three switches are read
    // back from the defaults below, so the test does not depend on their values.
    ASSERT_TRUE(defaults.setObject(Value(int64_t{1}), "kSearchPreferencesShowAdult"));
    // The text holds the characters that would split or cut a query if sent raw: an ampersand, an
    // equals sign, a plus, a hash and a slash, besides spaces and a letter outside ASCII.
    search->setSearchString("Fast & Furious = 1+1 #2/é");
    std::optional<std::string> url = search->makeQueryForType(CBQueryType::Add);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->substr(0, url->find('?')), standin().baseURL() + "/quicksearch.php");
    std::string query = url->substr(url->find('?') + 1);
    EXPECT_EQ(query.substr(0, query.find("&query=")),
              "adult=1&movies=" + std::to_string(defaults.integerForKey("kSearchPreferencesShowMovies")) +
                  "&tvseries=" + std::to_string(defaults.integerForKey("kSearchPreferencesShowTVSeries")) +
                  "&boxsets=" + std::to_string(defaults.integerForKey("kSearchPreferencesShowBoxsets")));
    // The 7 skips "&query=" itself. A raw ampersand would start a new parameter and a raw hash
    // would end the query, so each is percent-encoded; the é becomes its two UTF-8 bytes, C3 and
    // A9.
    EXPECT_EQ(query.substr(query.find("&query=") + 7), "Fast%20%26%20Furious%20%3D%201%2B1%20%232%2F%C3%A9");
}

TEST_F(SuggestionsTest, RepliesGiveTheirSuggestionsInOrderOrNone) {
    struct Case {
        std::string name;
        std::string json;
        std::vector<std::string> titles;
    };
    // An element without a title still counts as a suggestion, with an empty text. Broken JSON, a
    // top level that is no object, a missing "suggest" and an empty reply give an empty list
    // instead.
    const std::vector<Case> cases = {
        {"none", R"({"suggest":[]})", {}},
        {"one", "{\"suggest\":[" + element("7", "Night Harbor") + "]}", {"Night Harbor"}},
        {"four",
         "{\"suggest\":[" + element("1", "A") + "," + element("2", "B") + "," + element("3", "C") + "," +
             element("4", "D") + "]}",
         {"A", "B", "C", "D"}},
        {"no title", R"({"suggest":[{"id":"9","coverUrl":""}]})", {""}},
        {"invalid", R"({"suggest":[)", {}},
        {"no object", R"([{"id":"1"}])", {}},
        {"no suggest", R"({"other":[]})", {}},
        {"empty text", "", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> titles;
        for (CBMovieInstantSearchResult* r : parse(c.json)) titles.push_back(r->getResultString());
        EXPECT_EQ(titles, c.titles) << c.name;
    }
    auto one = parse("{\"suggest\":[" + element("7", "Night Harbor") + "]}");
    EXPECT_EQ(one.front()->BPID(), "7");
    EXPECT_EQ(one.front()->releaseYear(), "1999");
    EXPECT_FALSE(one.front()->coverImage()) << "no address, no thumbnail";
}

TEST_F(SuggestionsTest, AnAnswerArrivesWithEveryThumbnailOnTheMainThread) {
    std::vector<std::string> arrived;
    // Registered before parse() is called, because parsing is what starts the thumbnail downloads.
    // The callback appends to a plain vector without a lock, which relies on the notifications
    // coming on the thread that waits below.
    auto observer = platform::NotificationCenter::defaultCenter().addObserverForName(
        "CBInstantSearchCoverDownloaded", Value(),
        [&](const platform::Notification& n) { arrived.push_back(n.object.stringValue()); });
    search->setSearchString("Silver");
    ASSERT_EQ(run(search), kSearchDecoded);
    std::vector<CBMovieInstantSearchResult*> results = parse(search->resultXML().value_or(""));
    ASSERT_EQ(results.size(), 5u);
    // One notification is expected for each of the five suggestions; the covers are looked at only
    // after the last has come.
    ASSERT_TRUE(testsupport::waitUntil([&] { return arrived.size() == results.size(); }, 15));
    for (CBMovieInstantSearchResult* r : results) {
        EXPECT_TRUE(r->coverImage() && !r->coverImage()->isEmpty()) << r->title();
        // A match of rfind at position 0 means that the text starts with the typed word.
        EXPECT_EQ(r->getResultString().rfind("Silver", 0), 0u);
    }
    platform::NotificationCenter::defaultCenter().removeObserver(observer);
}

// A suggestion nested a hundred thousand levels deep and a reply beyond the suggestions' bound give no
// suggestions, and neither ends the program.
TEST_F(SuggestionsTest, HostileRepliesGiveNoSuggestions) {
    search->setSearchString("Silver");
    // The nested reply passes the search itself, which reports it as decoded; it is the parsing
    // that turns it into an empty list. The oversized reply below is already refused by the
    // search, so there is nothing to parse.
    standin().fault({{"pattern", "/quicksearch"}, {"fault", "deep"}});
    ASSERT_EQ(run(search), kSearchDecoded);
    EXPECT_TRUE(parse(search->resultXML().value_or("")).empty());
    standin().fault({{"pattern", "/quicksearch"}, {"fault", "huge"}, {"bytes", 8 * 1024 * 1024}});
    EXPECT_EQ(run(search), kSearchUndecodable);
}

// A reply of a thousand suggestions lists them all, but fetches and keeps the covers of the first hundred only.
TEST_F(SuggestionsTest, OnlyTheFirstHundredSuggestionsFetchTheirCovers) {
    testsupport::DebugLogCapture log;
    // A count of 0 keeps the fault in force for every cover request, not just for the first.
    standin().fault({{"pattern", "/covers/"}, {"fault", "picture"}, {"bytes", 256 * 1024}, {"count", 0}});
    std::string json = "{\"suggest\":[";
    // The number after "?n=" gives each suggestion a cover address of its own, so the journal
    // count below cannot be lowered by addresses that are the same.
    for (int i = 0; i < 1000; ++i)
        json += std::string(i ? "," : "") + R"({"id":")" + std::to_string(i) + R"(","title":"Title )" +
                std::to_string(i) + R"(","coverUrl":")" + standin().baseURL() +
                "/covers/1001-1f.jpg?n=" + std::to_string(i) + R"("})";
    json += "]}";
    // Measured after the JSON text is built, so that the text does not count as memory held by the
    // suggestions.
    const size_t before = testsupport::heapBytesInUse();
    std::vector<CBMovieInstantSearchResult*> results = parse(json);
    CBThumbnailPool::waitUntilIdle();
    const size_t held = testsupport::heapBytesInUse() - before;
    ASSERT_EQ(results.size(), 1000u);
    // Checks both sides of the bound by position: indexes 0 to 99 have a cover, 100 to 999 have
    // none.
    for (size_t i = 0; i < results.size(); ++i)
        ASSERT_EQ(results[i]->coverImage().has_value(), i < CBInstantSearch::kMaxSuggestionCovers) << i;
    size_t covers = 0;
    // The journal shows what was requested, so a cover that was fetched and then thrown away would
    // be counted too.
    for (const auto& entry : standin().journal())
        if (entry["path"].get<std::string>().rfind("/covers/", 0) == 0) ++covers;
    EXPECT_EQ(covers, CBInstantSearch::kMaxSuggestionCovers);
    // All thousand covers kept as sent would take 1000 x 256 KiB = 250 MiB, far above this bound;
    // the first hundred would take 25 MiB.
    EXPECT_LT(held, size_t{64} * 1024 * 1024);
    EXPECT_NE(log.text().find("names 1000 suggestions; covers are fetched for the first 100 only"), std::string::npos);
}

// A hundred suggestions whose covers are 6 MiB pictures of 1200 x 1800 pixels: each is kept decoded at its card's
// size, a few kilobytes, never as the picture's bytes or pixels, in a child that could not hold a third of the
// covers' bytes. A reply that is no picture keeps no cover.
TEST_F(SuggestionsTest, ACoverOfAnySizeIsKeptAtTheSizeItsCardShows) {
    const int64_t mebibyte = 1024 * 1024;
    standin().fault({{"pattern", "/covers/"}, {"fault", "picture"}, {"bytes", 6 * mebibyte}, {"count", 0}});
    const size_t kSuggestions = 100;
    std::vector<std::shared_ptr<CBMovieInstantSearchResult>> suggestions;
    for (size_t i = 0; i < kSuggestions; ++i) {
        suggestions.push_back(std::make_shared<CBMovieInstantSearchResult>());
        suggestions.back()->loadFromJSONText(R"({"id":")" + std::to_string(i) + R"(","title":"Big )" +
                                             std::to_string(i) + R"(","coverUrl":")" + standin().baseURL() +
                                             "/covers/1001-1f.jpg?n=" + std::to_string(i) + R"("})");
    }
    // A hundred covers of 6 MiB are 600 MiB, so a child limited to 160 MiB would run out before
    // the 27th if it kept the bytes. The child reports through its return value and stderr, since
    // a gtest failure recorded there would not reach the parent.
    EXPECT_TRUE(testsupport::runWithMemoryLimit(size_t{160} * 1024 * 1024, [&] {
        for (const auto& suggestion : suggestions) {
            suggestion->downloadCover();
            std::optional<platform::Image> cover = suggestion->coverImage();
            if (!cover || cover->isEmpty() || cover->width() > CBInstantSearchResult::kCoverWidth ||
                cover->height() > CBInstantSearchResult::kCoverHeight) {
                std::fprintf(stderr, "the cover of %s is %ux%u\n", suggestion->title().c_str(),
                             cover ? cover->width() : 0, cover ? cover->height() : 0);
                return false;
            }
        }
        return true;
    }));
    // The picture's shape is kept: 2 : 3, as large as the card's box allows.
    auto one = suggestions.front();
    // What the child downloaded stayed in the child's memory, so the parent fetches one cover
    // itself.
    one->downloadCover();
    ASSERT_TRUE(one->coverImage());
    const uint32_t width = one->coverImage()->width(), height = one->coverImage()->height();
    EXPECT_TRUE(width == CBInstantSearchResult::kCoverWidth || height == CBInstantSearchResult::kCoverHeight)
        << width << "x" << height;
    // A height of 150, for example, calls for a width of 100; one pixel either way is allowed for
    // rounding.
    EXPECT_NEAR(height * 2.0 / 3.0, width, 1.0);

    standin().reset();
    standin().fault({{"pattern", "/covers/"}, {"fault", "huge"}, {"bytes", 256 * 1024}, {"count", 0}});
    auto letters = std::make_shared<CBMovieInstantSearchResult>();
    letters->loadFromJSONText(R"({"id":"x","coverUrl":")" + standin().baseURL() + R"(/covers/1001-1f.jpg"})");
    letters->downloadCover();
    // The flag says that the download is over, not that it gave a picture, so it is set although
    // no cover is kept.
    EXPECT_TRUE(letters->isCoverDownloaded());
    EXPECT_FALSE(letters->coverImage()) << "bytes that are no picture are no cover";
}

// While a person types, each reply's thumbnails replace the earlier replies' still waiting: the downloads do not
// pile up, and the newest reply's all arrive.
TEST_F(SuggestionsTest, ThumbnailsOfEarlierRepliesAreDropped) {
    search->setSearchString("Silver");
    ASSERT_EQ(run(search), kSearchDecoded);
    const std::string reply = search->resultXML().value_or("");
    size_t arrived = 0;
    auto observer = platform::NotificationCenter::defaultCenter().addObserverForName(
        "CBInstantSearchCoverDownloaded", Value(), [&](const platform::Notification&) { ++arrived; });
    // The covers hold until the reset, so the first downloads are still under way as the later replies come.
    standin().fault({{"pattern", "/covers/"}, {"fault", "delay"}, {"delayMs", 60000}, {"count", 0}});
    const int replies = 10;
    CBSearchResult::List latest;
    // Each pass parses the same reply again and lets go of the list before it; the last list alone
    // is kept for the checks.
    for (int i = 0; i < replies; ++i) latest = search->searchResultsFromXML(reply, CBQueryType::Add, nullptr);
    ASSERT_EQ(latest.size(), 5u);
    standin().reset();
    CBThumbnailPool::waitUntilIdle();
    // An idle pool may still have notifications waiting in the main queue, so these are run before
    // `arrived` is compared.
    testsupport::waitUntil([] { return !platform::MainQueue::hasReadyWork(); }, 5);
    // At most kWidth downloads were already under way when later replies came, and the newest
    // reply adds its five. If nothing were dropped, ten replies of five would give 50 arrivals.
    EXPECT_LE(arrived, CBThumbnailPool::kWidth + latest.size());
    for (const auto& r : latest) {
        auto suggestion = std::dynamic_pointer_cast<CBInstantSearchResult>(r);
        ASSERT_TRUE(suggestion);
        EXPECT_TRUE(suggestion->coverImage()) << suggestion->getResultString();
    }
    platform::NotificationCenter::defaultCenter().removeObserver(observer);
}

}  // namespace
}  // namespace trovex::onlinetest
