// What the outline's first column and the quick search show of an item, and the quick-search picture.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "ModelTestFixture.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBOwner.h"
#include "core/registry/CBRegistries.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/ValueTransformer.h"
#include "platform/image/ImageCodec.h"

namespace trovex::modeltest {
namespace {

using platform::Value;

// A download that waits until the test lets it finish, counting how often it was asked for.
class FakeDownload {
public:
    // Blocks the calling thread until release() is called. The call is counted before the wait, so
    // a test can see that a download has begun while it is still held back.
    std::optional<std::vector<uint8_t>> fetch(const std::string& url) {
        std::unique_lock<std::mutex> lock(mutex_);
        ++calls_;
        urls_.push_back(url);
        // Waiting gives up the mutex, so calls() and release() get through meanwhile. The check of
        // open_ covers both a spurious wake-up and a release that came before the fetch, which
        // then returns at once.
        released_.wait(lock, [this] { return open_; });
        return answer_;
    }
    // open_ is never set back, so after the first release later fetches do not wait and get the
    // latest answer. A second release just replaces that answer.
    void release(std::optional<std::vector<uint8_t>> answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        answer_ = std::move(answer);
        open_ = true;
        released_.notify_all();
    }
    // Takes the lock because fetch() changes the counter on another thread while the test polls
    // it.
    int calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = false;
    int calls_ = 0;
    std::vector<std::string> urls_;
    std::optional<std::vector<uint8_t>> answer_;
};

// Fixture for display texts and quick-search pictures. The providers, registries and downloader it
// works with are global settings of CBModelEnvironment, so what a test installs has to be taken
// out again in TearDown.
class ItemDisplayTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // Drops work that an earlier test may have left in the queue, so that it cannot run in the
        // middle of this one.
        platform::MainQueue::resetForTesting();
        CBItem::setCollectibleKeyPaths("Kind", "Collectibles");
    }
    void TearDown() override {
        // Let every download started by the test come back before the item and the fakes go.
        for (auto& download : downloads) download->release(std::nullopt);
        // The queue has to be turned here, as the test body that did so has ended. Releasing comes
        // first: a fetch still waiting for its answer would keep its owner downloading until the
        // deadline.
        pumpUntil([&] { return !anyDownloading(); });
        CBItem::setCollectibleKeyPaths("", "");
        // Tests pass the address of a registries object that is local to the test body. It is gone
        // by now, so the pointer must not stay behind.
        CBModelEnvironment::setRegistries(nullptr);
        CBModelEnvironment::setListTableFirstColumnProvider(nullptr);
        CBModelEnvironment::setCollectionPredicateProvider(nullptr);
        CBModelEnvironment::setQuickSearchImageDownloader(nullptr);
        // The observer's callback captures this fixture and must not outlive it. The token means
        // something only after listenForPictures() has run, hence the flag.
        if (listening) platform::NotificationCenter::defaultCenter().removeObserver(observer);
        platform::MainQueue::resetForTesting();
        ModelTest::TearDown();
    }

    // The result of the cast is used unchecked, so the entity "Thing" must map to TestThing in the
    // test model.
    std::shared_ptr<TestThing> newThing(const std::string& title) {
        auto thing = std::dynamic_pointer_cast<TestThing>(CBItem::newObjectWithEntityName("Thing", context.get()));
        thing->setTitle(title);
        return thing;
    }
    std::shared_ptr<CBItem> newKind(const std::string& name) {
        return std::dynamic_pointer_cast<CBItem>(
            CBItem::newObjectWithEntityName("Kind", std::optional<std::string>(name), context.get()));
    }
    // The owner goes into watched, which makes TearDown wait for its download and keeps it alive
    // until then. A test about an item that goes away has to clear that list itself.
    std::shared_ptr<CBOwner> newOwner(const std::string& url) {
        auto owner = std::dynamic_pointer_cast<CBOwner>(
            CBItem::newObjectWithEntityName("Owner", std::optional<std::string>("Ann"), context.get()));
        owner->setImageUrl(url);
        watched.push_back(owner);
        return owner;
    }
    // The callback holds its own shared pointer, so the fake lives as long as a fetch may use it.
    // The returned reference stays valid when downloads grows, because the vector holds pointers
    // and not the fakes themselves. Each call replaces the downloader set before.
    FakeDownload& installDownload() {
        downloads.push_back(std::make_shared<FakeDownload>());
        std::shared_ptr<FakeDownload> download = downloads.back();
        CBModelEnvironment::setQuickSearchImageDownloader(
            [download](const std::string& url) { return download->fetch(url); });
        return *download;
    }
    // Records the object of each announcement, which carries the item's unique ID. The null object
    // passed here does not narrow the notifications down to one item.
    void listenForPictures() {
        listening = true;
        observer = platform::NotificationCenter::defaultCenter().addObserverForName(
            "CBQuickSearchImageDownloaded", Value(), [this](const platform::Notification& n) {
                announced.push_back(n.object);
                // Joined with its former value, so a single announcement from another thread
                // leaves the flag false for good.
                announcedOnMainThread = announcedOnMainThread && std::this_thread::get_id() == mainThread;
            });
    }
    // Turns the main queue until done answers true (or a generous deadline passes).
    template <class Done>
    bool pumpUntil(Done done) {
        // The condition is tested before the deadline and before any work is processed, so one
        // that already holds returns at once. After 20 seconds the answer is false, which callers
        // turn into a test failure instead of a hang. The short sleep leaves the download threads
        // time to run.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            platform::MainQueue::processPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool anyDownloading() const {
        for (const auto& item : watched)
            if (item->isDownloadingQuickSearchImage()) return true;
        return false;
    }

    // Holds every fake of the test, as TearDown must release them all, also those a later
    // installDownload() has replaced.
    std::vector<std::shared_ptr<FakeDownload>> downloads;
    std::vector<std::shared_ptr<CBItem>> watched;
    platform::NotificationCenter::Token observer{};
    bool listening = false;
    std::vector<Value> announced;
    bool announcedOnMainThread = true;
    // Taken when the fixture is constructed, on the thread that runs the test and turns the main
    // queue.
    std::thread::id mainThread = std::this_thread::get_id();
};

// The separator is a comma followed by a space. "c, b, a" splits into three parts and is joined
// with spaces as "a b c", while "Smith,John" has no separator and stays whole.
TEST_F(ItemDisplayTest, ReverseBackPutsTheCommaPartsInReverseOrder) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Smith, John", "John Smith"}, {"Madonna", "Madonna"},       {"", ""},
        {"c, b, a", "a b c"},          {"Smith,John", "Smith,John"},
    };
    for (const Case& c : cases) EXPECT_EQ(CBItem::reverseBack(c.text), c.expected) << c.text;
    auto thing = newThing("x");
    // Called by name, the method can receive null, and it answers with an empty text.
    EXPECT_EQ(thing->perform("reverseBack:", {Value()}).stringValue(), "");
}

// The provider names a column key, and the column's binding path is then read on the item.
// "Kind.DisplayName" goes through the related kind to "Western", but "Kind" alone ends at an item,
// not a text, and shows nothing. The number 3 becomes "3". A column without a path, an unknown or
// empty key and no key at all give an empty text.
TEST_F(ItemDisplayTest, FirstColumnTextFollowsTheBindingPathOfTheListsFirstColumn) {
    const std::vector<CBTableColumnMetadata> columns{
        {.columnKey = "Title", .columnBindingKeyPath = "Title"},
        {.columnKey = "Skipped", .columnBindingKeyPath = "fooBar.Title"},
        {.columnKey = "Kind", .columnBindingKeyPath = "Kind"},
        {.columnKey = "KindName", .columnBindingKeyPath = "Kind.DisplayName"},
        {.columnKey = "Quantity", .columnBindingKeyPath = "Quantity"},
        {.columnKey = "NoPath"},
    };
    CBRegistries registries{std::make_shared<CBRegistryRows>()};
    registries.initTableColumnMetadata(columns);
    CBModelEnvironment::setRegistries(&registries);
    auto thing = newThing("Lantern");
    thing->setQuantity(3);
    thing->setValueForKey(Value(newKind("Western")), "Kind");

    struct Case {
        std::optional<std::string> firstColumn;
        const char* text;
    } cases[] = {
        {"Title", "Lantern"}, {"Skipped", "Lantern"}, {"Kind", ""}, {"KindName", "Western"}, {"Quantity", "3"},
        {"NoPath", ""},       {"Unknown", ""},        {"", ""},     {std::nullopt, ""},
    };
    for (const Case& c : cases) {
        // The provider refers to the row of the current round, so it is set anew for each row.
        CBModelEnvironment::setListTableFirstColumnProvider([&] { return c.firstColumn; });
        Value content = thing->mainContent();
        ASSERT_TRUE(content.isArray());
        // The size is asserted before indexing; a shorter array would otherwise be read past its
        // end.
        ASSERT_EQ(content.array().size(), 4u);
        EXPECT_EQ(content.array()[1].stringValue(), c.text) << c.firstColumn.value_or("(none)");
    }
}

TEST_F(ItemDisplayTest, MainContentHoldsIconTextStatusAndItem) {
    CBRegistries registries{std::make_shared<CBRegistryRows>()};
    const std::vector<CBTableColumnMetadata> columns{{.columnKey = "Title", .columnBindingKeyPath = "Title"}};
    registries.initTableColumnMetadata(columns);
    CBModelEnvironment::setRegistries(&registries);
    CBModelEnvironment::setListTableFirstColumnProvider([] { return std::optional<std::string>("Title"); });
    auto thing = newThing("Lantern");
    thing->setCollectionStatus(2);

    Value content = thing->mainContent();
    // A reference into content, which therefore has to stay in scope while the entries are
    // checked.
    const std::vector<Value>& entries = content.array();
    EXPECT_EQ(entries[0], Value(std::string()));  // a plain collectible has no icon
    EXPECT_EQ(entries[1], Value("Lantern"));
    // The expected icon comes from the named transformer, so the test does not depend on which
    // icon status 2 has. If there is none, the entry is an empty string, not null.
    Value icon =
        platform::ValueTransformer::named("CBNumberCollectionStatusIconTransformer")->transformedValue(Value(2));
    EXPECT_EQ(entries[2], icon.isNull() ? Value(std::string()) : icon);
    EXPECT_EQ(entries[3].object().get(), thing.get());
    // A pick-list value has no collection status: no status icon.
    EXPECT_EQ(newKind("Western")->mainContent().array()[2], Value(std::string()));
    EXPECT_EQ(thing->valueForKey("mainParent").object().get(), thing.get());
}

// Two counts are compared: all things with the tag, and those that also match the predicate of the
// current collection. All three things carry the tag and two have the note "in", so the total
// stays 3 while the second count goes 3, 2, 0.
TEST_F(ItemDisplayTest, QuickSearchCountsTheCollectiblesOfTheCurrentCollection) {
    auto kind = CBItem::newObjectWithEntityName("Tag", context.get());
    auto* tag = dynamic_cast<CBItem*>(kind.get());
    for (const char* note : {"in", "in", "out"}) {
        auto thing = newThing(note);
        thing->setNotes(note);
        thing->addRelatedObject(tag, "Tags");
    }
    struct Case {
        const char* predicate;  // nullptr: every collection
        int64_t count;
        const char* value;
    } cases[] = {{nullptr, 3, "3"}, {"Notes == 'in'", 2, "2"}, {"Notes == 'none'", 0, ""}};
    for (const Case& c : cases) {
        // No predicate means no restriction. One that matches nothing gives a count of 0, which is
        // shown as an empty text, not as "0".
        CBModelEnvironment::setCollectionPredicateProvider([&]() -> std::optional<platform::Predicate> {
            if (!c.predicate) return std::nullopt;
            return platform::Predicate::parse(c.predicate);
        });
        EXPECT_EQ(tag->quickSearchNrCollectibles(), 3);
        EXPECT_EQ(tag->quickSearchNrCollectiblesInCurrentCollection(), c.count) << (c.predicate ? c.predicate : "");
        EXPECT_EQ(kind->valueForKey("quickSearchNrValue").stringValue(), c.value);
    }
    auto empty = CBItem::newObjectWithEntityName("Tag", context.get());
    EXPECT_EQ(dynamic_cast<CBItem*>(empty.get())->quickSearchNrValue(), "");
}

TEST_F(ItemDisplayTest, QuickSearchLinesOfAPlainItem) {
    auto kind = newKind("Western");
    auto thing = newThing("Lantern");
    EXPECT_EQ(kind->valueForKey("quickSearchTitle").stringValue(), "Western");
    EXPECT_EQ(thing->quickSearchTitle(), "");  // a collectible has no DisplayName
    EXPECT_EQ(thing->valueForKey("quickSearchBottomLine").stringValue(), "");
    // The comparison ignores case, so "Lantern" equals "lantern", and a text sorts before a longer
    // one that begins with it.
    EXPECT_EQ(thing->alphaNumericCompare("lantern"), 0);
    EXPECT_LT(thing->alphaNumericCompare("Lantern 2"), 0);
}

TEST_F(ItemDisplayTest, LocalPictureIsReadOnceAndCached) {
    auto kind = std::dynamic_pointer_cast<CBNamedItem>(newKind("Western"));
    std::string path = (folder / "kind.png").string();
    writeBytes(path, pngBytes(3, 2));
    kind->setImage(path);
    auto first = kind->quickSearchImage();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 3u);
    // With the file gone, the second picture can come only from what the item kept of the first
    // read.
    std::filesystem::remove(path);
    auto again = kind->quickSearchImage();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->width(), 3u);
    EXPECT_FALSE(newKind("Plain")->quickSearchImage());
}

// While the fetch is held back, both requests return no picture and the owner reports a running
// download. After the release there is one announcement with the owner's unique ID, and the
// picture is then served without another fetch.
TEST_F(ItemDisplayTest, DownloadedPictureIsStoredAndAnnouncedOnTheMainThreadOnce) {
    listenForPictures();
    FakeDownload& download = installDownload();
    auto owner = newOwner("http://example.invalid/ann.png");
    EXPECT_FALSE(owner->quickSearchImage());
    EXPECT_FALSE(owner->quickSearchImage());  // a second request joins the running download
    // The fetch begins on another thread, so its first call has to be waited for before the state
    // in between can be checked.
    ASSERT_TRUE(pumpUntil([&] { return download.calls() == 1; }));
    EXPECT_TRUE(owner->isDownloadingQuickSearchImage());
    EXPECT_TRUE(announced.empty());

    download.release(pngBytes(5, 4));
    ASSERT_TRUE(pumpUntil([&] { return !announced.empty(); }));
    EXPECT_EQ(download.calls(), 1);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0], Value(*owner->uniqueID()));
    EXPECT_TRUE(announcedOnMainThread);
    auto picture = owner->quickSearchImage();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 5u);
    EXPECT_EQ(download.calls(), 1);
}

// Three answers that give no picture must all end the same way: the download is over, nothing is
// announced, and the address is remembered as failed.
TEST_F(ItemDisplayTest, DownloadWithoutAPictureLeavesTheItemWithoutOne) {
    listenForPictures();
    struct Case {
        const char* name;
        std::optional<std::vector<uint8_t>> answer;
    };
    std::vector<Case> cases{{"no data", std::nullopt},
                            {"empty data", std::vector<uint8_t>{}},
                            {"not an image", std::vector<uint8_t>{'<', 'h', 't', 'm', 'l', '>'}}};
    for (Case& c : cases) {
        // Each round gets its own fake and owner, so the counts start at zero and no failed
        // address carries over.
        FakeDownload& download = installDownload();
        auto owner = newOwner("http://example.invalid/x.png");
        EXPECT_FALSE(owner->quickSearchImage());
        download.release(c.answer);
        ASSERT_TRUE(pumpUntil([&] { return !owner->isDownloadingQuickSearchImage(); })) << c.name;
        EXPECT_TRUE(announced.empty()) << c.name;
        // Every redisplay asks again: the failed address is not fetched again, a new address is.
        EXPECT_FALSE(owner->quickSearchImage()) << c.name;
        EXPECT_FALSE(owner->isDownloadingQuickSearchImage()) << c.name;
        EXPECT_EQ(download.calls(), 1) << c.name;
        // The remembered failure belongs to the old address; changing it allows one more fetch.
        owner->setImageUrl("http://example.invalid/y.png");
        EXPECT_FALSE(owner->quickSearchImage()) << c.name;
        ASSERT_TRUE(pumpUntil([&] { return download.calls() == 2; })) << c.name;
        // The fake is already open since the first release, so the second fetch did not wait; this
        // call sets the same answer again.
        download.release(c.answer);
        ASSERT_TRUE(pumpUntil([&] { return !owner->isDownloadingQuickSearchImage(); })) << c.name;
    }
}

// First an address without a downloader, then a downloader without an address. Neither may mark
// the item as downloading or reach the fake.
TEST_F(ItemDisplayTest, NothingIsDownloadedWithoutADownloaderOrAddress) {
    auto owner = newOwner("http://example.invalid/ann.png");
    EXPECT_FALSE(owner->quickSearchImage());
    EXPECT_FALSE(owner->isDownloadingQuickSearchImage());
    FakeDownload& download = installDownload();
    newOwner("")->downloadQuickSearchImage("");
    EXPECT_FALSE(newOwner("")->quickSearchImage());
    EXPECT_EQ(download.calls(), 0);
}

TEST_F(ItemDisplayTest, ADownloadThatOutlivesItsItemChangesNothing) {
    FakeDownload& download = installDownload();
    {
        auto owner = newOwner("http://example.invalid/ann.png");
        EXPECT_FALSE(owner->quickSearchImage());
        // The fixture's own reference must go too, or the owner would live on past this block and
        // the test would prove nothing.
        watched.clear();
        // Deleting and then resetting makes the context let go of the owner, so the local pointer
        // is the last one here and ends with the block.
        context->deleteObject(*owner);
        context->reset();
    }
    // Shows that the fetch really ran although its owner is gone; otherwise the silence checked
    // below would mean nothing.
    ASSERT_TRUE(pumpUntil([&] { return download.calls() == 1; }));
    listenForPictures();
    download.release(pngBytes(2, 2));
    // Nothing is left to announce: give the finished download time to post back and be dropped.
    for (int i = 0; i < 50; ++i) {
        platform::MainQueue::processPending();
        // There is no condition to wait for when nothing should happen, so 50 rounds of 2 ms give
        // the callback at least 100 ms to show itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(announced.empty());
}

}  // namespace
}  // namespace trovex::modeltest
