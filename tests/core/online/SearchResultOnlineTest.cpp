// The on-line side of movie results against the stand-in: the reply parsers, the details and editions a
// row fetches, the image chain into temporary files with its faults and cancel, and the archive form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "OnlineTestSupport.h"
#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/online/CBImagePrefetch.h"
#include "core/online/CBOnlineServices.h"
#include "core/online/CBReplyLimits.h"
#include "core/online/CBSearchMovie.h"
#include "core/online/CBSearchResultMovieOnline.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/xml/XmlDocument.h"
#include "support/DebugLogCapture.h"
#include "support/ProcessMemory.h"

namespace trovex::onlinetest {
namespace {

namespace fs = std::filesystem;
using platform::Value;
using Row = CBSearchResultMovieOnline::OnlinePtr;

// The pipeline's side: what the row reported, in order.
struct Pipeline : CBSearchResultProgressDelegate, CBSearchResultQueueDelegate {
    std::vector<std::string> events;
    int finished = 0;
    std::vector<CBSearchResult::Ptr> queued;

    void didFinishDownloading(const Row&) override {
        ++finished;
        events.push_back("finished");
    }
    void setOneItemValue(const std::string& text) override { events.push_back(text); }
    void addToQueue(const CBSearchResult::Ptr& result) override { queued.push_back(result); }
    bool addNext() override { return false; }
    void searchDidStartSearching(const std::string&, const std::shared_ptr<CBSearch>&) override {
        events.push_back("details");
    }
    void searchDidFinish(const std::shared_ptr<CBSearch>&, int32_t) override { events.push_back("search finished"); }
};

struct Owner : CBSearchResultOwner {
    std::vector<std::string> events;
    std::shared_ptr<CBSearch> lastSearch;
    void setTheSearch(const std::shared_ptr<CBSearch>& search) override { lastSearch = search; }
    void reloadOutlineviewForItem(const Row&, bool clear) override { events.push_back(clear ? "reload!" : "reload"); }
    void showPreviewForItem(const Row&) override { events.push_back("preview"); }
};

Row asRow(const CBSearchResult::Ptr& row) { return std::dynamic_pointer_cast<CBSearchResultMovieOnline>(row); }

class SearchResultOnline : public OnlineServicesTest {
protected:
    void SetUp() override {
        previousTmp_ = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
        setenv("TMPDIR", tmp.path().c_str(), 1);
        OnlineServicesTest::SetUp();
        pipeline = std::make_shared<Pipeline>();
        owner = std::make_shared<Owner>();
    }
    void TearDown() override {
        OnlineServicesTest::TearDown();
        CBSearchResult::setExistsInDatabaseResolver(nullptr);
        if (previousTmp_)
            setenv("TMPDIR", previousTmp_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    // A row that knows only its ids, as a list hit gives it.
    Row hit(const std::string& movie, const std::string& media) {
        auto row = std::make_shared<CBSearchResultMovieOnline>();
        row->setDetail("kwoMovieID", movie);
        row->setDetail("kwoMediaID", media);
        row->setDetail("title", "Hit " + movie);
        row->setQueryType(CBQueryType::Search);
        row->setProgressDelegate(pipeline);
        row->setSearchDelegate(pipeline);
        return row;
    }

    // Runs the row's add fetch to its end; false when no end came.
    bool fetchForAdd(const Row& row) {
        int before = pipeline->finished;
        row->fetchResultWithDelegates();
        return testsupport::waitUntil([&] { return pipeline->finished > before; }, 60);
    }

    size_t temporaryFiles() const {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(tmp.path())) ++count;
        return count;
    }
    std::vector<std::string> coverRequests() {
        std::vector<std::string> out;
        for (const auto& entry : standin().journal())
            if (entry["path"].get<std::string>().rfind("/covers/", 0) == 0) out.push_back(entry["path"]);
        return out;
    }

    CBSearchResult::List parse(const std::string& xml, int type) {
        return CBSearchResultMovieOnline::searchResultsFromXML(xml, static_cast<CBQueryType>(type), owner);
    }

    testsupport::TemporaryFolder tmp{"trovex-results"};
    std::shared_ptr<Pipeline> pipeline;
    std::shared_ptr<Owner> owner;

private:
    std::optional<std::string> previousTmp_;
};

// ---- Parsing ----

TEST_F(SearchResultOnline, ListHitsGroupIntoMoviesWithTheirEditions) {
    // A, A, B, A after a first hit without a movie: three movie rows, the first with one edition.
    auto rows = parse("<movieinfo>" + match("-1|0") + match("1|0", "A") + match("1|11", "A1") + match("2|0", "B") +
                          match("1|0", "A again") + "</movieinfo>",
                      15);
    ASSERT_EQ(rows.size(), 3u);
    Row a = asRow(rows[0]);
    ASSERT_EQ(a->children().size(), 1u);
    EXPECT_EQ(a->media().size(), 1u);
    EXPECT_EQ(a->children()[0]->parent(), a.get());
    EXPECT_EQ(a->children()[0]->detail("title"), std::optional<std::string>("A1"));
    EXPECT_FALSE(a->isLeaf());
    EXPECT_TRUE(a->hasChildren());
    EXPECT_TRUE(asRow(rows[1])->hasChildren());
    ASSERT_TRUE(rows[1]->loadingChild());
    EXPECT_TRUE(rows[1]->loadingChild()->isLoadingCell());
    EXPECT_EQ(rows[1]->loadingChild()->parent(), rows[1].get());
    EXPECT_TRUE(rows[2]->children().empty());
    EXPECT_EQ(a->owner(), owner);

    // Most popular rows and ids without a movie part never group and show no expander.
    auto popular = parse("<movieinfo>" + match("7") + match("7") + "</movieinfo>", 16);
    ASSERT_EQ(popular.size(), 2u);
    EXPECT_FALSE(popular[0]->hasChildren());
    EXPECT_TRUE(popular[0]->isPopular());

    // Nothing found: one placeholder without a check box.
    auto none = parse("<movieinfo></movieinfo>", 15);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_TRUE(none[0]->shouldHideCheckBox());
    EXPECT_EQ(none[0]->detail("description"), std::optional<std::string>("No match found"));
    EXPECT_TRUE(parse("no xml", 15).empty());
}

TEST_F(SearchResultOnline, ExactMatchesEmbeddedDetailsAndBoxSets) {
    // An exact movie: its single row is loaded with the whole reply.
    std::string exact = "<movieinfo><movielist><movie><script>details</script>" + match("5|51", "Exact") +
                        "<coverfront>http://x/f.jpg</coverfront></movie></movielist></movieinfo>";
    auto rows = parse(exact, 15);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0]->isLoaded());
    EXPECT_EQ(rows[0]->detailXML(), std::optional<std::string>(exact));
    EXPECT_TRUE(
        parse("<movieinfo><movielist><movie><script>details</script></movie></movielist></movieinfo>", 15).empty());

    // A hit carrying its details is loaded as a details row.
    auto embedded = parse(
        "<movieinfo><match><id>9|0</id><title>E</title><movieinfo><movielist><movie><title>E"
        "</title></movie></movielist></movieinfo></match></movieinfo>",
        15);
    ASSERT_EQ(embedded.size(), 1u);
    EXPECT_EQ(embedded[0]->queryType(), CBQueryType::Add);
    ASSERT_TRUE(embedded[0]->detailXML());
    EXPECT_EQ(embedded[0]->detailXML()->rfind("<movieinfo>", 0), 0u);

    // An exact box set: one loaded row per movie, none expandable.
    auto set = parse("<movieinfo><boxset><script>details</script>" + match("1|0") + match("2|0") + match("3|0") +
                         "</boxset></movieinfo>",
                     15);
    ASSERT_EQ(set.size(), 3u);
    for (const auto& row : set) {
        EXPECT_TRUE(asRow(row)->isExactBoxsetMatch());
        EXPECT_TRUE(row->isLoaded());
        EXPECT_FALSE(row->hasChildren());
    }
    // A details reply of a box set is one row the item reads itself.
    auto details = parse("<movieinfo><boxset><script>details</script></boxset></movieinfo>", 6);
    ASSERT_EQ(details.size(), 1u);
    EXPECT_TRUE(details[0]->collectibleHandlesResultXML());
}

// ---- Details, editions, preview ----

TEST_F(SearchResultOnline, AMovieRowFetchesItsEditionsAndABoxSetRowItsDetails) {
    Row movie = hit("1002", "0");
    movie->setOwner(owner);
    movie->setSearchDelegate(nullptr);
    movie->fetchResultMedia();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !movie->children().empty(); }));
    EXPECT_TRUE(movie->mediaRetrieved());
    EXPECT_FALSE(movie->isLoaded());
    for (const auto& child : movie->children()) {
        EXPECT_NE(child->detail("kwoMediaID"), std::optional<std::string>("0"));
        EXPECT_EQ(asRow(child)->owner(), owner);
    }
    size_t requests = standin().journal().size();
    movie->fetchResultMedia();  // once only
    EXPECT_EQ(standin().journal().size(), requests);

    // A box set's barcode finds one row for the whole set, with its number of movies.
    auto search = CBSearchMovie::newSearchWithType(CBQueryType::Search, {{"barcode", Value("400000010460")}});
    ASSERT_EQ(run(search), kSearchDecoded);
    auto sets = search->searchResultsFromXML(*search->resultXML(), CBQueryType::Search, search);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]->detail("category"), std::optional<std::string>("boxset"));
    EXPECT_EQ(sets[0]->detail("nummovies"), std::optional<std::string>("3"));
    EXPECT_EQ(sets[0]->detail("barcode"), std::optional<std::string>("400000010460"));

    // The movies of a box set matched exactly preview: their details are fetched although they are loaded rows.
    auto exact = CBSearchMovie::newSearchWithType(
        CBQueryType::Add, {{"kwoMovieID", Value("1046")}, {"kwoMediaID", Value("0")}, {"language", Value("en")}});
    ASSERT_EQ(run(exact), kSearchDecoded);
    auto members = search->searchResultsFromXML(*exact->resultXML(), CBQueryType::Search, search);
    ASSERT_EQ(members.size(), 3u);
    Row member = asRow(members[1]);
    ASSERT_TRUE(member->isExactBoxsetMatch() && !member->detailXML());
    member->setOwner(owner);
    member->fetchResult();
    ASSERT_TRUE(testsupport::waitUntil([&] { return member->detailXML().has_value(); }));
    EXPECT_TRUE(member->hasUsableDetails());
    EXPECT_EQ(owner->events.back(), "reload");
    EXPECT_NE(std::find(owner->events.begin(), owner->events.end(), "preview"), owner->events.end());
}

TEST_F(SearchResultOnline, AFailedRowSearchShowsOnItsPlaceholder) {
    struct Case {
        std::string fault;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{{"http500", "Request failed (Server error)"},
                                           {"dropped", "Request failed (No internet connection?)"}}) {
        SCOPED_TRACE(c.fault);
        fault(c.fault);
        Row row = hit("1001", "10011");
        row->setOwner(owner);
        row->setSearchDelegate(nullptr);
        row->fetchResult();
        ASSERT_TRUE(testsupport::waitUntil([&] { return row->isLoaded(); }));
        ASSERT_TRUE(row->loadingChild());
        EXPECT_TRUE(row->loadingChild()->loadingFailed());
        EXPECT_EQ(row->loadingChild()->detail("title"), std::optional<std::string>(c.text));
        EXPECT_FALSE(row->detailXML());
        // The placeholder's retry runs the failed search again, for the row.
        asRow(row->loadingChild())->retrySearch();
        ASSERT_TRUE(testsupport::waitUntil([&] { return row->detailXML().has_value(); }));
        testsupport::waitUntil([] { return !platform::MainQueue::hasReadyWork(); }, 2);
    }
}

// ---- The add fetch and the image chain ----

TEST_F(SearchResultOnline, AnAddFetchGetsDetailsThenEveryImageOnce) {
    Row row = hit("1007", "10071");
    ASSERT_TRUE(fetchForAdd(row));
    EXPECT_FALSE(row->fetchFailure());
    EXPECT_EQ(row->queryType(), CBQueryType::Add);
    EXPECT_EQ(pipeline->events,
              (std::vector<std::string>{"details", "Downloading front cover...", "Downloading back cover...",
                                        "Downloading movie poster...", "Downloading backdrop...", "finished"}));
    EXPECT_EQ(coverRequests(), (std::vector<std::string>{"/covers/1007-1f.jpg", "/covers/1007-1b.jpg",
                                                         "/covers/1007-1p.jpg", "/covers/1007-1d.jpg"}));
    for (const auto& file :
         {row->localFrontCover(), row->localBackCover(), row->localMoviePoster(), row->localBackdrop()}) {
        ASSERT_TRUE(file);
        EXPECT_GT(fs::file_size(*file), 0u);
    }
    EXPECT_EQ(temporaryFiles(), 4u);
    // The box-set prefetch's view of the same details: every image address once.
    EXPECT_EQ(row->imageAddressesOfDetails().size(), 4u);
    EXPECT_FALSE(row->isBoxsetDetails());

    // An update downloads the same images synchronously, without an end report.
    Row update = hit("1007", "10071");
    update->setDetailXML(row->detailXML());
    update->setQueryType(CBQueryType::Add);
    update->fetchCovers(true, nullptr);
    EXPECT_TRUE(update->localFrontCover() && update->localBackCover() && update->localMoviePoster() &&
                update->localBackdrop());
    EXPECT_EQ(temporaryFiles(), 8u);

    // Files no item took go with the row.
    row.reset();
    update.reset();
    EXPECT_EQ(temporaryFiles(), 0u);

    // With every image preference off the end follows the details at once.
    for (const char* key : {"kSearchPreferencesDownloadFrontCover", "kSearchPreferencesDownloadBackCover",
                            "kSearchPreferencesDownloadBackdrop", "kSearchPreferencesDownloadMoviePoster"})
        platform::UserDefaults::standard().setObject(Value(0), key);
    pipeline->events.clear();
    Row bare = hit("1007", "10071");
    ASSERT_TRUE(fetchForAdd(bare));
    EXPECT_EQ(pipeline->events, (std::vector<std::string>{"details", "finished"}));
    EXPECT_EQ(pipeline->finished, 2);
}

// A reply naming hundreds of images: only those the items keep (the last of each kind per element) are fetched,
// and never more than the bound.
// A row opened in the outline and added before the answer of its editions was handled: the row is added,
// and its editions only fill the outline (handed to the add, they would take its place).
TEST_F(SearchResultOnline, EditionsArrivingWhileTheRowIsAddedStayOutOfTheAdd) {
    Row set = hit("1046", "0");
    set->setOwner(owner);
    set->fetchResultMedia();
    std::shared_ptr<CBSearch> editions = owner->lastSearch;
    ASSERT_TRUE(editions);
    // The answer is in; telling the row waits for the next turn of the main queue.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !editions->isSearching(); }));
    ASSERT_TRUE(fetchForAdd(set));
    EXPECT_TRUE(pipeline->queued.empty());
    EXPECT_FALSE(set->children().empty()) << "the editions still show under the row";
    EXPECT_NE(set->detailXML().value_or("").find("<boxset><script>details</script>"), std::string::npos);
}

TEST_F(SearchResultOnline, OnlyTheImagesTheItemsKeepAreFetched) {
    auto covers = [](const std::string& kind, const std::string& prefix, int count) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += "<" + kind + ">http://img/" + prefix + std::to_string(i) + "</" + kind + ">";
        return out;
    };
    Row row = hit("1046", "10461");
    row->setDetailXML("<movieinfo><boxset>" + covers("coverfront", "box-f", 300) + covers("coverback", "box-b", 2) +
                      "<movielist><movie>" + covers("coverfront", "m1-f", 300) + covers("poster", "m1-p", 3) +
                      "</movie><movie>" + covers("backdropurl", "m2-d", 300) +
                      "</movie></movielist></boxset></movieinfo>");
    EXPECT_EQ(row->imageAddressesOfDetails(),
              (std::vector<std::string>{"http://img/box-f299", "http://img/box-b1", "http://img/m1-f299",
                                        "http://img/m1-p2", "http://img/m2-d299"}));
    std::string many = "<movieinfo><boxset><movielist>";
    for (int i = 0; i < 300; ++i) many += "<movie>" + covers("coverfront", std::to_string(i) + "-", 1) + "</movie>";
    row->setDetailXML(many + "</movielist></boxset></movieinfo>");
    EXPECT_EQ(row->imageAddressesOfDetails().size(), CBSearchResultMovieOnline::kMaxImagesOfDetails);
}

// What one item fetches before its merge is bounded in number and in bytes: of 150 addresses the first hundred are
// fetched; of images of 20 MiB, those that fit the item's 128 MiB are kept, the one past it is cut off at what is
// left, the rest are not fetched at all; each left out is logged.
TEST_F(SearchResultOnline, OneItemsPrefetchIsBoundedInImagesAndBytes) {
    auto prefetchAll = [&](size_t count) {
        std::vector<std::string> addresses;
        for (size_t i = 0; i < count; ++i)
            addresses.push_back(standin().baseURL() + "/covers/1007-1f.jpg?n=" + std::to_string(i));
        auto cache = std::make_shared<CBCachedCoverDownloader>();
        bool done = false;
        auto prefetch = CBImagePrefetch::start(addresses, cache, [&] { done = true; });
        EXPECT_TRUE(testsupport::waitUntil([&] { return done; }, 120));
        std::vector<bool> kept;
        for (const std::string& address : addresses) kept.push_back(cache->contains(address));
        return std::make_pair(kept, cache);
    };
    {
        testsupport::DebugLogCapture log;
        auto [kept, cache] = prefetchAll(150);
        EXPECT_EQ(coverRequests().size(), CBReplyLimits::kItemImages);
        EXPECT_EQ(std::count(kept.begin(), kept.end(), true), int64_t(CBReplyLimits::kItemImages));
        EXPECT_TRUE(kept[CBReplyLimits::kItemImages - 1] && !kept[CBReplyLimits::kItemImages]);
        EXPECT_EQ(log.count("The item names 150 images; the first 100 are fetched, the rest left out"), 1);
    }
    standin().reset();
    const int64_t mebibyte = 1024 * 1024;
    standin().fault({{"pattern", "/covers/"}, {"fault", "huge"}, {"bytes", 20 * mebibyte}, {"count", 0}});
    testsupport::DebugLogCapture log;
    const size_t before = testsupport::heapBytesInUse();
    auto [kept, cache] = prefetchAll(12);
    const size_t held = testsupport::heapBytesInUse() - before;
    const size_t fit = CBReplyLimits::kItemImageBytes / (20 * mebibyte);  // 6
    std::vector<bool> expected(12, false);
    std::fill_n(expected.begin(), fit, true);
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(coverRequests().size(), fit + 1) << "the one past the bound is cut off, the rest not asked for";
    EXPECT_LE(held, CBReplyLimits::kItemImageBytes + 16 * mebibyte);
    EXPECT_EQ(log.count("bytes the item's images may still take"), 1);
    EXPECT_EQ(log.count("An image is left out: the item's images already hold"), int(12 - fit - 1));
}

TEST_F(SearchResultOnline, EveryFailureEndsTheFetchWithItsReason) {
    struct Case {
        std::string name;
        nlohmann::json fault;
        std::optional<std::string> failure;  // nullopt: no failure expected
        bool hasFront;
        bool hasBack;
        // Only the time-out case waits on a shortened clock: the large replies must reach their bound first,
        // however slowly a busy machine carries them.
        bool shortTimeout = false;
    };
    std::vector<Case> cases = {
        {"details 500",
         {{"pattern", "<action>detail</action>"}, {"fault", "http500"}},
         "Request failed (Server error)",
         false,
         false},
        {"details time-out",
         {{"pattern", "<action>detail</action>"}, {"fault", "timeout"}, {"delayMs", 3000}},
         "Request timed out",
         false,
         false,
         true},
        {"malformed details",
         {{"pattern", "<action>detail</action>"}, {"fault", "badxml"}},
         "Parsing error Hit 1001",
         false,
         false},
        {"details whose entities expand to gigabytes",
         {{"pattern", "<action>detail</action>"}, {"fault", "entities"}},
         "Parsing error Hit 1001",
         false,
         false},
        {"details beyond their bound",
         {{"pattern", "<action>detail</action>"}, {"fault", "huge"}, {"bytes", 20 * 1024 * 1024}},
         "Request failed (Server error)",
         false,
         false},
        {"front cover beyond its bound",
         {{"pattern", "f.jpg"}, {"fault", "huge"}, {"bytes", 30 * 1024 * 1024}},
         "Image download failed",
         false,
         true},
        {"service error",
         {{"pattern", "<action>detail</action>"}, {"fault", "error"}, {"code", 150}},
         "Data Error",
         false,
         false},
        {"front cover 500", {{"pattern", "f.jpg"}, {"fault", "http500"}}, "Image download failed", false, true},
        {"front cover empty", {{"pattern", "f.jpg"}, {"fault", "empty"}}, "Image download failed", false, true},
        {"back cover 500", {{"pattern", "b.jpg"}, {"fault", "http500"}}, "Image download failed", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::net::HttpClient::setTimeoutScale(c.shortTimeout ? 0.05 : 1);
        standin().reset();
        standin().fault(c.fault);
        pipeline->finished = 0;
        Row row = hit("1001", "10011");
        ASSERT_TRUE(fetchForAdd(row));
        testsupport::waitUntil([] { return !platform::MainQueue::hasReadyWork(); }, 1);
        EXPECT_EQ(pipeline->finished, 1);
        EXPECT_EQ(row->fetchFailure(), c.failure);
        EXPECT_EQ(row->localFrontCover().has_value(), c.hasFront);
        EXPECT_EQ(row->localBackCover().has_value(), c.hasBack);
        // No empty file is ever made.
        for (const auto& entry : fs::directory_iterator(tmp.path())) EXPECT_GT(entry.file_size(), 0u);
        row.reset();
        EXPECT_EQ(temporaryFiles(), 0u);
    }
}

TEST_F(SearchResultOnline, CancelStopsTheChainAndRemovesItsFiles) {
    Row row = hit("1007", "10071");
    standin().fault({{"pattern", "b.jpg"}, {"fault", "delay"}, {"delayMs", 5000}});
    row->fetchResultWithDelegates();
    ASSERT_TRUE(testsupport::waitUntil([&] { return row->localFrontCover().has_value(); }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return coverRequests().size() == 2; }));
    EXPECT_TRUE(row->isFetching());
    row->cancelFetch();
    EXPECT_FALSE(row->isFetching());
    EXPECT_EQ(temporaryFiles(), 0u);
    EXPECT_FALSE(row->localFrontCover());
    standin().reset();  // ends the delayed reply
    testsupport::waitUntil([] { return !platform::MainQueue::hasReadyWork(); }, 1);
    EXPECT_EQ(pipeline->finished, 0);
    EXPECT_EQ(coverRequests().size(), 0u);
}

TEST_F(SearchResultOnline, TheUsersFrontCoverReplacesTheRepliesOnly) {
    testsupport::TemporaryFolder pictures{"trovex-pictures"};
    std::string picture = pictures.file("my cover.jpg");
    {
        std::ofstream out(picture, std::ios::binary);
        out << "\xFF\xD8\xFF the user's picture";
    }
    Row row = hit("1001", "10011");
    row->setDetailXML("<movieinfo><movielist><movie><title>T</title></movie></movielist></movieinfo>");
    row->setQueryType(CBQueryType::Add);
    row->setNewFrontCover(picture);
    EXPECT_TRUE(row->newFrontCoverWasSet());
    auto parsed = platform::xml::XmlDocument::parse(*row->detailXML());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed.document->firstXPath("movieinfo/movielist/movie/*").name(), "coverfront");
    ASSERT_TRUE(fetchForAdd(row));
    ASSERT_TRUE(row->localFrontCover());
    EXPECT_EQ(fs::file_size(*row->localFrontCover()), fs::file_size(picture));

    // A file address in a reply is not read.
    Row other = hit("1001", "10011");
    other->setQueryType(CBQueryType::Add);
    other->setDetailXML("<movieinfo><movielist><movie><coverfront>file://" + picture +
                        "</coverfront></movie></movielist></movieinfo>");
    ASSERT_TRUE(fetchForAdd(other));
    EXPECT_FALSE(other->localFrontCover());
}

// ---- Archive ----

TEST_F(SearchResultOnline, AnArchivedTreeComesBackWithItsLinksAndCurrentMarks) {
    auto rows =
        parse("<movieinfo>" + match("1|0", "A") + match("1|11", "A1") + match("1|12", "A2") + "</movieinfo>", 15);
    ASSERT_EQ(rows.size(), 1u);
    Row movie = asRow(rows[0]);
    movie->setRegionFilter(std::vector<int64_t>{7, 1, 8});
    asRow(movie->children()[0])->setRegionIDs(std::vector<std::string>{"1"});
    Value::Dictionary archive;
    movie->encodeWithCoder(archive);

    CBSearchResult::setExistsInDatabaseResolver([](const CBSearchResult& r) { return r.kwoID() == "1"; });
    Row back = CBSearchResultMovieOnline::initWithCoder(archive);
    ASSERT_EQ(back->children().size(), 2u);
    ASSERT_EQ(back->media().size(), 2u);
    EXPECT_EQ(back->media()[0], back->children()[0]);
    EXPECT_EQ(back->children()[1]->parent(), back.get());
    EXPECT_TRUE(back->existsInDatabase());
    EXPECT_TRUE(back->children()[0]->existsInDatabase());
    EXPECT_EQ(back->filteredCount(), 1u);
    EXPECT_EQ(back->children()[1]->detail("title"), std::optional<std::string>("A2"));
}

}  // namespace
}  // namespace trovex::onlinetest
