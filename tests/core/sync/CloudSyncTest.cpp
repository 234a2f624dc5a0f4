// The cloud sync controller end to end: two databases of one account syncing through the stand-in service.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/document/CBAccountManager.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBCollection.h"
#include "core/model/CBItem.h"
#include "core/model/CBLoan.h"
#include "core/model/CBModel.h"
#include "core/moviemodel/CBBoxset.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/registry/CBQueryType.h"
#include "core/sync/CBCloudSync.h"
#include "platform/Digest.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Thread.h"
#include "platform/UserDefaults.h"
#include "platform/image/ImageCodec.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SQLiteStore.h"
#include "support/ChildCase.h"
#include "support/CloudSyncDatabases.h"
#include "support/MainQueueWait.h"
#include "support/StandinServer.h"
#include "support/StoreQuery.h"
#include "support/TestFiles.h"
#include "trovex/BuildPaths.h"

namespace trovex {
namespace {

using platform::Value;

// Records what the controller tells its window.
struct RecordingSyncDelegate : CloudSyncDelegate {
    std::mutex mutex;
    std::vector<std::string> messages;
    int statusReturns = 0;
    void returnWithSyncStatus() override { ++statusReturns; }
    void logMessage(const std::string& text, bool popup) override {
        std::lock_guard lock(mutex);
        messages.push_back(text);
    }
};

class CloudSyncTest : public testsupport::CloudSyncDatabasesTest {
protected:
    CloudSyncTest() : CloudSyncDatabasesTest("trovex-cloudsync") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(CloudSyncDatabasesTest::SetUp());
        sync_->setSyncDelegate(&window_);
    }

public:
    platform::ManagedObjectContext& context() { return *document_->managedObjectContext(); }

    CBCollectible* addMovie(const std::string& title, bool withCover = false) {
        auto object = CBItem::newObjectWithEntityName("Movie", &context());
        auto* movie = dynamic_cast<CBCollectible*>(object.get());
        EXPECT_TRUE(movie);
        if (!movie) return nullptr;
        movie->setValueForKey(Value(title), "Title");
        if (withCover) {
            platform::Image image(40, 60);
            auto png = platform::encodePNG(image);
            EXPECT_TRUE(png);
            EXPECT_TRUE(movie->saveCoverData(*png, document_->internalCoverDirectory(), 1, true));
        }
        movie->setDirty(true, false);
        return movie;
    }

protected:
    // The status the next forced check classifies.
    int32_t checkedStatus(bool fast = false) {
        const int before = window_.statusReturns;
        (void)sync_->determineCloudSyncStatus(true, fast);
        EXPECT_TRUE(testsupport::waitUntil([&] { return window_.statusReturns > before; }));
        return sync_->lastCloudSyncStat();
    }

    CBCollectible* movieTitled(const std::string& title) {
        for (const auto& object : document_->allRootObjects())
            if (auto* movie = dynamic_cast<CBCollectible*>(object.get()); movie && movie->title() == title)
                return movie;
        return nullptr;
    }

    // The pick-list fields of several values the round trip through the cloud compares.
    struct SeveralValues {
        const char* entity;
        const char* relationship;
        const char* linkTable;  // the store's table of movie and value pairs
        std::vector<const char*> names;
    };
    static inline const SeveralValues kSeveralValues[] = {
        {"Genre", "Genres", "_link_Genre_Movies", {"Drama", "Thriller"}},
        {"Studio", "Studios", "_link_Movie_Studios", {"Northern Light", "Quay Pictures"}},
        {"Region", "Regions", "_link_Movie_Regions", {"Region A", "Region B"}},
    };

    // Each such field's values of the movie, as the store holds them.
    std::vector<std::vector<std::string>> storedValuesOfSeveral(const std::string& title) {
        std::vector<std::vector<std::string>> values;
        for (const SeveralValues& field : kSeveralValues)
            values.push_back(stored(
                // A pick-list value keeps its name in the shared row it delegates to.
                "SELECT d.DisplayName FROM \"" + std::string(field.linkTable) +
                "\" l JOIN Item m ON m._pk IN (l.source, l.destination) JOIN Item v ON v._pk IN (l.source, "
                "l.destination) JOIN Item d ON d._pk = v._to_Delegate WHERE m.Title = '" +
                title + "' AND v._entity = (SELECT number FROM _entities WHERE name = '" + field.entity +
                "') ORDER BY d.DisplayName"));
        return values;
    }

    // The same as the open database's objects hold them.
    std::vector<std::vector<std::string>> openValuesOfSeveral(const std::string& title) {
        std::vector<std::vector<std::string>> values;
        CBCollectible* movie = movieTitled(title);
        EXPECT_TRUE(movie);
        for (const SeveralValues& field : kSeveralValues) {
            std::vector<std::string> names;
            if (movie)
                for (const platform::ManagedObject* value : movie->relatedObjects(field.relationship))
                    names.push_back(value->valueForKey("DisplayName").stringValue());
            std::sort(names.begin(), names.end());
            values.push_back(names);
        }
        return values;
    }

    int64_t storedUpdateCount() { return document_->preferenceForKey("kSyncPersistLastUpdateCount").integerValue(); }

    RecordingSyncDelegate window_;
};

// A's movies reach B; an edit on B reaches A; a deletion on A leaves B; a clash keeps the version synced second.
TEST_F(CloudSyncTest, TwoDatabasesKeepOneCollectionThroughTheCloud) {
    ASSERT_NO_FATAL_FAILURE(open("A"));
    std::vector<std::string> titles;
    for (int i = 0; i < 50; ++i) {
        titles.push_back("Movie " + std::to_string(100 + i));
        ASSERT_TRUE(addMovie(titles.back(), i % 10 == 0));
    }
    // Fields of several values travel whole.
    for (const char* title : {"Movie 104", "Movie 105", "Movie 106"}) {
        CBCollectible* several = movieTitled(title);
        ASSERT_TRUE(several);
        for (const auto& [entity, relationship, linkTable, names] : kSeveralValues)
            for (const char* name : names)
                several->addRelatedObject(
                    CBItem::objectWithEntityName(entity, "DisplayName", Value(name), &context()).get(), relationship);
    }
    ASSERT_TRUE(document_->saveDocument());
    const std::vector<std::vector<std::string>> severalOnA = storedValuesOfSeveral("Movie 104");
    // What the sync window does for a database never synchronised: everything goes up.
    document_->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
    ASSERT_TRUE(syncOnce());
    nlohmann::json cloud = standin_.syncState();
    ASSERT_EQ(cloud["items"].size(), 50u);
    int withCovers = 0;
    for (const auto& item : cloud["items"]) withCovers += item["frontCoverBytes"].get<int64_t>() > 0;
    EXPECT_EQ(withCovers, 5);
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
    EXPECT_EQ(storedUpdateCount(), cloud["updateCount"].get<int64_t>());

    ASSERT_NO_FATAL_FAILURE(open("B"));
    // A movie the person adds while the sync applies its items is set up in full (it gets its sync hash).
    struct AddMeanwhile : KWOSyncServiceProgressDelegate {
        CloudSyncTest* test = nullptr;
        std::string hash = "none added";
        void didAddLocally(KWOSyncService&, const std::string&) override {
            if (hash != "none added") return;
            CBCollectible* movie = test->addMovie("Added meanwhile");
            hash = movie ? movie->connectHash() : "";
            if (movie) movie->setDirty(false, false);  // stays here: the test removes it again
        }
    } meanwhile;
    meanwhile.test = this;
    sync_->mySyncService().addProgressDelegate(&meanwhile);
    ASSERT_TRUE(syncOnce());
    sync_->mySyncService().removeProgressDelegate(&meanwhile);
    EXPECT_NE(meanwhile.hash, "none added");
    EXPECT_FALSE(meanwhile.hash.empty());
    CBCollectible* addedMeanwhile = movieTitled("Added meanwhile");
    ASSERT_TRUE(addedMeanwhile);
    context().deleteObject(*addedMeanwhile);
    ASSERT_TRUE(document_->saveDocument());
    EXPECT_EQ(storedTitles(), titles);
    EXPECT_EQ(storedValuesOfSeveral("Movie 104"), severalOnA);
    EXPECT_EQ(openValuesOfSeveral("Movie 104"), severalOnA);
    EXPECT_EQ(storedValuesOfSeveral("Movie 105"), severalOnA);
    EXPECT_EQ(storedValuesOfSeveral("Movie 106"), severalOnA);
    for (size_t i = 0; i < severalOnA.size(); ++i)
        EXPECT_EQ(severalOnA[i],
                  std::vector<std::string>(kSeveralValues[i].names.begin(), kSeveralValues[i].names.end()));
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
    CBCollectible* first = movieTitled("Movie 100");
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->frontCoverImageLocation());
    EXPECT_TRUE(std::filesystem::exists(*first->frontCoverImageLocation()));
    EXPECT_TRUE(sync_->errorList().empty());

    // An edit on B arrives on A.
    CBCollectible* edited = movieTitled("Movie 101");
    ASSERT_TRUE(edited);
    edited->setValueForKey(Value("Edited on B"), "Title");
    // Values this database already holds, given to a movie that had none: the update carries them all.
    for (const auto& [entity, relationship, linkTable, names] : kSeveralValues)
        for (const char* name : names)
            edited->addRelatedObject(CBItem::objectWithEntityName(entity, "DisplayName", Value(name), &context()).get(),
                                     relationship);
    edited->updateLastEditDate();
    ASSERT_TRUE(document_->saveDocument());
    ASSERT_EQ(storedValuesOfSeveral("Edited on B"), severalOnA);
    ASSERT_TRUE(syncOnce());
    ASSERT_NO_FATAL_FAILURE(open("A"));
    // The window shows the movie and its values meanwhile: the arriving update must replace what it holds.
    EXPECT_EQ(openValuesOfSeveral("Movie 101"), std::vector<std::vector<std::string>>(severalOnA.size()));
    EXPECT_EQ(openValuesOfSeveral("Movie 104"), severalOnA);
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(storedValuesOfSeveral("Edited on B"), severalOnA);
    EXPECT_EQ(storedValuesOfSeveral("Movie 104"), severalOnA);
    EXPECT_EQ(openValuesOfSeveral("Edited on B"), severalOnA);
    EXPECT_TRUE(movieTitled("Edited on B"));
    EXPECT_FALSE(movieTitled("Movie 101"));

    // A deletion on A disappears on B.
    CBCollectible* doomed = movieTitled("Movie 102");
    ASSERT_TRUE(doomed);
    document_->addDeletedCollectible(doomed->connectHash());
    context().deleteObject(*doomed);
    ASSERT_TRUE(document_->saveDocument());
    // An edit of another field sends the movie with all its values again.
    CBCollectible* retitled = movieTitled("Movie 104");
    ASSERT_TRUE(retitled);
    retitled->setValueForKey(Value("Movie 104 retitled"), "Title");
    retitled->updateLastEditDate();
    ASSERT_TRUE(document_->saveDocument());
    // Both sides change one movie; A syncs first.
    CBCollectible* clashA = movieTitled("Movie 103");
    ASSERT_TRUE(clashA);
    clashA->setValueForKey(Value("Clash from A"), "Title");
    clashA->updateLastEditDate();
    ASSERT_TRUE(document_->saveDocument());
    ASSERT_TRUE(syncOnce());
    EXPECT_TRUE(document_->deletedCollectibles().empty());

    ASSERT_NO_FATAL_FAILURE(open("B"));
    EXPECT_EQ(openValuesOfSeveral("Movie 104"), severalOnA);
    CBCollectible* clashB = movieTitled("Movie 103");
    ASSERT_TRUE(clashB);
    clashB->setValueForKey(Value("Clash from B"), "Title");
    clashB->updateLastEditDate();
    ASSERT_TRUE(document_->saveDocument());
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(storedValuesOfSeveral("Movie 104 retitled"), severalOnA);
    EXPECT_EQ(openValuesOfSeveral("Movie 104 retitled"), severalOnA);
    std::vector<std::string> onB = storedTitles();
    EXPECT_EQ(std::count(onB.begin(), onB.end(), "Movie 102"), 0);
    EXPECT_EQ(std::count(onB.begin(), onB.end(), "Clash from B"), 1);
    EXPECT_EQ(onB.size(), 49u);
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);

    ASSERT_NO_FATAL_FAILURE(open("A"));
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(storedTitles(), onB);
}

// While a sync step saves what arrived, a movie the person adds on the main thread and one an import makes in its
// own context on its own thread are made in full; the arrived movies keep the values they came with.
// A cover whose download is cut waits for the next sync, which fetches it; until then the older cover here is
// never sent up over the cloud's, whatever else of the movie is sent.
TEST_F(CloudSyncTest, ACoverWhoseDownloadWasCutComesWithALaterSyncAndIsNeverUndone) {
    auto setCover = [this](CBCollectible& movie, int width) {
        auto png = platform::encodePNG(platform::Image(width, width * 3 / 2));
        ASSERT_TRUE(png);
        ASSERT_TRUE(movie.saveCoverData(*png, document_->internalCoverDirectory(), 1, true));
        movie.setDirty(true, false);
    };
    auto cloudCoverBytes = [this] {
        const nlohmann::json cloud = standin_.syncState();
        return cloud["items"].empty() ? int64_t{-1} : cloud["items"][0]["frontCoverBytes"].get<int64_t>();
    };
    auto localCoverBytes = [this]() -> int64_t {
        CBCollectible* movie = movieTitled("Covered");
        std::optional<std::string> file = movie ? movie->frontCoverImageLocation() : std::nullopt;
        std::error_code error;
        return file ? static_cast<int64_t>(std::filesystem::file_size(*file, error)) : int64_t{-1};
    };
    ASSERT_NO_FATAL_FAILURE(open("A"));
    ASSERT_TRUE(addMovie("Covered", true));
    ASSERT_TRUE(document_->saveDocument());
    document_->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
    ASSERT_TRUE(syncOnce());
    const int64_t firstCover = cloudCoverBytes();
    ASSERT_GT(firstCover, 0);
    ASSERT_NO_FATAL_FAILURE(open("B"));
    ASSERT_TRUE(syncOnce());
    ASSERT_EQ(localCoverBytes(), firstCover);

    // A replaces the cover; B's download of the new one is cut.
    ASSERT_NO_FATAL_FAILURE(open("A"));
    ASSERT_NO_FATAL_FAILURE(setCover(*movieTitled("Covered"), 90));
    ASSERT_TRUE(document_->saveDocument());
    ASSERT_TRUE(syncOnce());
    const int64_t newCover = cloudCoverBytes();
    ASSERT_NE(newCover, firstCover);
    ASSERT_NO_FATAL_FAILURE(open("B"));
    standin_.fault({{"pattern", "/sync/covers/"}, {"fault", "http500"}, {"count", 2}});
    sync_->clearErrorList();
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(localCoverBytes(), firstCover);
    EXPECT_EQ(sync_->errorList(), (std::vector<std::string>{"Error downloading cover for Covered"}));

    // B edits the movie while its fetch fails once more: the edit goes up, the old cover does not.
    movieTitled("Covered")->setValueForKey(Value("Edited on B"), "Notes");
    movieTitled("Covered")->setDirty(true, false);
    ASSERT_TRUE(document_->saveDocument());
    sync_->clearErrorList();
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(cloudCoverBytes(), newCover);
    EXPECT_EQ(sync_->errorList(), (std::vector<std::string>{"Error downloading cover for Covered"}));

    // The next sync gets it.
    sync_->clearErrorList();
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(localCoverBytes(), newCover);
    EXPECT_TRUE(sync_->errorList().empty());
    EXPECT_EQ(cloudCoverBytes(), newCover);
    EXPECT_EQ(stored("SELECT count(*) FROM _cloud_covers_to_fetch"), (std::vector<std::string>{"0"}));
    ASSERT_NO_FATAL_FAILURE(open("A"));
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(movieTitled("Covered")->valueForKey("Notes").stringValue(), "Edited on B");
}

// Covers of one movie on two computers, A and B, each a database of its own kept under a prefix of the test's.
class CloudSyncCoversTest : public CloudSyncTest {
protected:
    void setCover(const std::string& title, int width) {
        CBCollectible* movie = movieTitled(title);
        ASSERT_TRUE(movie);
        auto png = platform::encodePNG(platform::Image(width, width * 3 / 2));
        ASSERT_TRUE(png);
        ASSERT_TRUE(movie->saveCoverData(*png, document_->internalCoverDirectory(), 1, true));
        movie->setDirty(true, false);
        ASSERT_TRUE(document_->saveDocument());
    }
    void setCoverBytes(const std::string& title, const std::vector<uint8_t>& picture) {
        CBCollectible* movie = movieTitled(title);
        ASSERT_TRUE(movie);
        ASSERT_TRUE(movie->saveCoverData(picture, document_->internalCoverDirectory(), 1, true));
        movie->setDirty(true, false);
        ASSERT_TRUE(document_->saveDocument());
    }
    std::vector<uint8_t> localCover(const std::string& title) {
        CBCollectible* movie = movieTitled(title);
        std::optional<std::string> file = movie ? movie->frontCoverImageLocation() : std::nullopt;
        const std::string bytes = file ? testsupport::readFile(*file) : std::string();
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    // The movie's front cover as the cloud serves it; nothing when it serves none.
    std::optional<std::vector<uint8_t>> cloudsCover(const std::string& title) {
        return KWOSyncService::fetchServerCover(
            standin_.baseURL() + "/sync/covers/" + movieTitled(title)->connectHash() + "/front",
            sync_->getSyncParameters());
    }
    // The open database's agreed copy of the movie names cover by its digest.
    void agreedCopyNamesTheCover(const std::string& title, const std::vector<uint8_t>& cover) {
        const std::optional<std::string> agreed = document_->managedObjectContext()->store()->keyedText(
            CBModel::kCloudAgreedCopiesTable, movieTitled(title)->connectHash());
        ASSERT_TRUE(agreed);
        EXPECT_NE(agreed->find("<coverfrontdigest>" + platform::Digest::MD5DigestHex(cover) + "<"), std::string::npos)
            << *agreed;
    }
    // As an earlier version kept the open database's agreed copy of the movie: its cover named by its size alone.
    void keepAgreedCoverBySizeAlone(const std::string& title) {
        const std::string key = movieTitled(title)->connectHash();
        const auto store = document_->managedObjectContext()->store();
        std::optional<std::string> agreed = store->keyedText(CBModel::kCloudAgreedCopiesTable, key);
        ASSERT_TRUE(agreed);
        for (const std::string name : {"coverfrontdigest", "coverfrontusn"}) {
            const std::string opening = "<" + name + ">", closing = "</" + name + ">";
            for (size_t at = agreed->find(opening); at != std::string::npos; at = agreed->find(opening, at))
                agreed->erase(at, agreed->find(closing, at) + closing.size() - at);
        }
        ASSERT_TRUE(store->setKeyedText(CBModel::kCloudAgreedCopiesTable, key, *agreed));
    }
    // AnotherComputersCoverOfTheSameByteSizeComesToACopyKeptBySizeAlone, with what happens on B before its sync:
    // "fetch cut", "notes edited" or "cover file gone".
    void sameSizeCoverMeetsACopyKeptBySizeAlone(const std::string& onB) {
        const std::vector<uint8_t> before = testsupport::greyCover(100);
        const std::vector<uint8_t> after = testsupport::greyCoverOfTheByteSizeOf(100);
        ASSERT_EQ(after.size(), before.size());
        const std::string prefix = "Sized" + onB.substr(0, onB.find(' '));
        const std::string title = "Sized " + onB;
        ASSERT_NO_FATAL_FAILURE(coverSetOnBTakenByA(prefix, title, before));
        ASSERT_EQ(localCover(title), before);
        ASSERT_NO_FATAL_FAILURE(setCoverBytes(title, after));
        ASSERT_TRUE(syncOnce());

        ASSERT_NO_FATAL_FAILURE(open(prefix + "B"));
        ASSERT_NO_FATAL_FAILURE(keepAgreedCoverBySizeAlone(title));
        if (onB == "fetch cut") {
            standin_.fault({{"pattern", "/sync/covers/"}, {"fault", "http500"}, {"count", 0}});
        } else if (onB == "notes edited") {
            ASSERT_NO_FATAL_FAILURE(edit(title, "Edited on B"));
        } else {
            std::filesystem::remove(*movieTitled(title)->frontCoverImageLocation());
        }
        {
            std::lock_guard lock(window_.mutex);
            window_.messages.clear();
        }
        (void)syncOnce();
        if (onB == "fetch cut") {
            EXPECT_EQ(localCover(title), before);
        }
        standin_.reset();
        ASSERT_TRUE(syncOnce());
        EXPECT_EQ(localCover(title), after);
        // Merged with the cloud's copy, B is told its cover was replaced (a cut fetch's cover comes unnoted later).
        if (onB == "notes edited") {
            EXPECT_TRUE(said("Front Cover of " + title + " differs from the one in KWO Cloud"));
            EXPECT_EQ(movieTitled(title)->valueForKey("Notes").stringValue(), "Edited on B");
        }
        EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
        ASSERT_NO_FATAL_FAILURE(agreedCopyNamesTheCover(title, after));
        ASSERT_NO_FATAL_FAILURE(open(prefix + "A"));
        ASSERT_TRUE(syncOnce());
        EXPECT_EQ(localCover(title), after);
        EXPECT_EQ(cloudsCover(title), after);
    }
    // The covers the stand-in has served, all told.
    int64_t coverFetches() { return standin_.syncState()["coverFetches"].get<int64_t>(); }
    void edit(const std::string& title, const std::string& notes) {
        CBCollectible* movie = movieTitled(title);
        ASSERT_TRUE(movie);
        movie->setValueForKey(Value(notes), "Notes");
        movie->setDirty(true, false);
        ASSERT_TRUE(document_->saveDocument());
    }
    int64_t cloudCoverBytes(const std::string& title) {
        const nlohmann::json cloud = standin_.syncState();
        for (const auto& item : cloud["items"])
            if (item["xml"].get<std::string>().find("<title>" + title + "</title>") != std::string::npos)
                return item["frontCoverBytes"].get<int64_t>();
        return -1;
    }
    int64_t localCoverBytes(const std::string& title) {
        CBCollectible* movie = movieTitled(title);
        std::optional<std::string> file = movie ? movie->frontCoverImageLocation() : std::nullopt;
        std::error_code error;
        return file ? static_cast<int64_t>(std::filesystem::file_size(*file, error)) : int64_t{-1};
    }
    bool said(const std::string& text) {
        std::lock_guard lock(window_.mutex);
        return std::any_of(window_.messages.begin(), window_.messages.end(),
                           [&](const std::string& m) { return m.find(text) != std::string::npos; });
    }
    // The movie with a cover, synced on A and B (named with prefix); B open.
    void coveredOnBoth(const std::string& prefix, const std::string& title) {
        ASSERT_NO_FATAL_FAILURE(open(prefix + "A"));
        ASSERT_TRUE(addMovie(title, true));
        ASSERT_TRUE(document_->saveDocument());
        document_->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
        ASSERT_TRUE(syncOnce());
        ASSERT_GT(cloudCoverBytes(title), 0);
        ASSERT_NO_FATAL_FAILURE(open(prefix + "B"));
        ASSERT_TRUE(syncOnce());
        ASSERT_EQ(localCoverBytes(title), cloudCoverBytes(title));
    }
    // From an empty cloud, the movie covered on both (prefix + "A" and prefix + "B"); B then sets its cover to cover
    // and syncs, and A, open again, takes it with its sync.
    void coverSetOnBTakenByA(const std::string& prefix, const std::string& title, const std::vector<uint8_t>& cover) {
        ASSERT_NO_FATAL_FAILURE(standin_.syncControl("clear"));
        ASSERT_NO_FATAL_FAILURE(coveredOnBoth(prefix, title));
        ASSERT_NO_FATAL_FAILURE(setCoverBytes(title, cover));
        ASSERT_TRUE(syncOnce());
        ASSERT_NO_FATAL_FAILURE(open(prefix + "A"));
        ASSERT_TRUE(syncOnce());
    }
};

// A replaces a movie's cover and syncs; B, which changed the same movie meanwhile, syncs next. A cover changed on A
// only comes to B and stays in the cloud; one B replaced as well is B's, and B says so.
TEST_F(CloudSyncCoversTest, ACoverReplacedOnOneComputerIsNotPutBackByTheOther) {
    struct Case {
        std::string name;
        bool coverChangedOnB;
    };
    for (const Case& c : {Case{"Plot", false}, Case{"Both", true}}) {
        SCOPED_TRACE(c.name);
        const std::string title = "Covered " + c.name;
        ASSERT_NO_FATAL_FAILURE(standin_.syncControl("clear"));
        ASSERT_NO_FATAL_FAILURE(coveredOnBoth(c.name, title));
        ASSERT_NO_FATAL_FAILURE(edit(title, "Edited on B"));
        if (c.coverChangedOnB) {
            ASSERT_NO_FATAL_FAILURE(setCover(title, 120));
        }
        const int64_t coverOfB = localCoverBytes(title);
        ASSERT_NO_FATAL_FAILURE(open(c.name + "A"));
        ASSERT_NO_FATAL_FAILURE(setCover(title, 90));
        ASSERT_TRUE(syncOnce());
        const int64_t coverOfA = cloudCoverBytes(title);
        ASSERT_EQ(localCoverBytes(title), coverOfA);

        ASSERT_NO_FATAL_FAILURE(open(c.name + "B"));
        {
            std::lock_guard lock(window_.mutex);
            window_.messages.clear();
        }
        ASSERT_TRUE(syncOnce());
        const int64_t kept = c.coverChangedOnB ? coverOfB : coverOfA;
        EXPECT_EQ(localCoverBytes(title), kept);
        EXPECT_EQ(cloudCoverBytes(title), kept);
        EXPECT_EQ(said("Front Cover of " + title + " was changed on both computers: this computer's is kept"),
                  c.coverChangedOnB);
        ASSERT_NO_FATAL_FAILURE(open(c.name + "A"));
        ASSERT_TRUE(syncOnce());
        EXPECT_EQ(localCoverBytes(title), kept);
        EXPECT_EQ(movieTitled(title)->valueForKey("Notes").stringValue(), "Edited on B");
    }
}

// B sends a cover larger than the cloud takes (it goes up scaled down); the cover is then replaced, on A (while B
// changed the movie) or on B itself. The replacement reaches the cloud and both computers, and no clash is told.
TEST_F(CloudSyncCoversTest, ACoverSentScaledDownGivesWayToItsReplacement) {
    for (const std::string replacedOn : {"A", "B"}) {
        SCOPED_TRACE(replacedOn);
        const std::string title = "Covered " + replacedOn;
        ASSERT_NO_FATAL_FAILURE(standin_.syncControl("clear"));
        ASSERT_NO_FATAL_FAILURE(coveredOnBoth(replacedOn, title));
        ASSERT_NO_FATAL_FAILURE(setCover(title, 1000));
        ASSERT_TRUE(syncOnce());
        ASSERT_NE(cloudCoverBytes(title), localCoverBytes(title));  // scaled down on its way up
        EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
        ASSERT_NO_FATAL_FAILURE(open(replacedOn + "A"));
        ASSERT_TRUE(syncOnce());
        ASSERT_NO_FATAL_FAILURE(open(replacedOn + "B"));
        ASSERT_TRUE(syncOnce());
        if (replacedOn == "A") {
            ASSERT_NO_FATAL_FAILURE(edit(title, "Edited on B"));
            ASSERT_NO_FATAL_FAILURE(open(replacedOn + "A"));
        }
        ASSERT_NO_FATAL_FAILURE(setCover(title, 90));
        const int64_t replacement = localCoverBytes(title);
        ASSERT_TRUE(syncOnce());
        EXPECT_EQ(cloudCoverBytes(title), replacement);
        for (const std::string other : {"A", "B"}) {
            ASSERT_NO_FATAL_FAILURE(open(replacedOn + other));
            {
                std::lock_guard lock(window_.mutex);
                window_.messages.clear();
            }
            ASSERT_TRUE(syncOnce());
            EXPECT_EQ(localCoverBytes(title), replacement) << other;
            EXPECT_EQ(cloudCoverBytes(title), replacement) << other;
            EXPECT_FALSE(said("Front Cover of " + title + " was changed on both computers")) << other;
        }
    }
}

// As ACoverReplacedOnOneComputerIsNotPutBackByTheOther, with B's agreed copy of the movie kept by an earlier version,
// which recorded no cover size with it (as after B's own upload of the movie), so that whether B's cover is the one
// last agreed on is not known. A cover another computer sent is never sent over by B's: it comes to B, which says
// so. A cover set on B while the cloud's stayed as it was goes up as before.
TEST_F(CloudSyncCoversTest, ACoverReplacedElsewhereIsNotPutBackOverByAnAgreedCopyWithoutItsSize) {
    struct Case {
        std::string name;
        bool coverSetOnA, coverSetOnB;
    };
    for (const Case& c : {Case{"OnA", true, false}, Case{"OnB", false, true}, Case{"Neither", false, false}}) {
        SCOPED_TRACE(c.name);
        const std::string title = "Covered " + c.name;
        ASSERT_NO_FATAL_FAILURE(standin_.syncControl("clear"));
        ASSERT_NO_FATAL_FAILURE(coveredOnBoth(c.name, title));
        const std::string key = movieTitled(title)->connectHash();
        const auto store = document_->managedObjectContext()->store();
        std::optional<std::string> agreed = store->keyedText(CBModel::kCloudAgreedCopiesTable, key);
        ASSERT_TRUE(agreed);
        for (const char* name : {"coverfrontfilesize", "coverfrontfilesizelarge"}) {
            const std::string opening = std::string("<") + name + ">", closing = std::string("</") + name + ">";
            for (size_t at = agreed->find(opening); at != std::string::npos; at = agreed->find(opening, at))
                agreed->erase(at, agreed->find(closing, at) + closing.size() - at);
        }
        ASSERT_TRUE(store->setKeyedText(CBModel::kCloudAgreedCopiesTable, key, *agreed));
        ASSERT_NO_FATAL_FAILURE(edit(title, "Edited on B"));
        if (c.coverSetOnB) {
            ASSERT_NO_FATAL_FAILURE(setCover(title, 120));
        }
        const int64_t coverOfB = localCoverBytes(title);
        if (!c.coverSetOnB) {
            // A changes the movie too (its cover, or its Plot), so that B meets a clash.
            ASSERT_NO_FATAL_FAILURE(open(c.name + "A"));
            if (c.coverSetOnA) {
                ASSERT_NO_FATAL_FAILURE(setCover(title, 90));
            } else {
                movieTitled(title)->setValueForKey(Value("Plot written on A"), "Plot");
                movieTitled(title)->setDirty(true, false);
                ASSERT_TRUE(document_->saveDocument());
            }
            ASSERT_TRUE(syncOnce());
            ASSERT_NO_FATAL_FAILURE(open(c.name + "B"));
        }
        const int64_t kept = c.coverSetOnA ? cloudCoverBytes(title) : coverOfB;
        {
            std::lock_guard lock(window_.mutex);
            window_.messages.clear();
        }
        ASSERT_TRUE(syncOnce());
        EXPECT_EQ(cloudCoverBytes(title), kept);
        EXPECT_EQ(localCoverBytes(title), kept);
        EXPECT_EQ(said("Front Cover of " + title +
                       " differs from the one in KWO Cloud, and whether it was changed "
                       "here since the last sync is not known: the one in KWO Cloud is taken"),
                  c.coverSetOnA);
        EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
        ASSERT_NO_FATAL_FAILURE(open(c.name + "A"));
        ASSERT_TRUE(syncOnce());
        EXPECT_EQ(localCoverBytes(title), kept);
        EXPECT_EQ(movieTitled(title)->valueForKey("Notes").stringValue(), "Edited on B");
    }
}

// As ACoverReplacedElsewhereIsNotPutBackOverByAnAgreedCopyWithoutItsSize with A's new cover, whose fetch is cut on B:
// B's older cover never goes up over it meanwhile, and A's comes to B with the next sync.
TEST_F(CloudSyncCoversTest, ACoverWaitingAfterAClashWithAnAgreedCopyWithoutItsSizeIsNotSentOver) {
    const std::string title = "Covered";
    ASSERT_NO_FATAL_FAILURE(coveredOnBoth("", title));
    const std::string key = movieTitled(title)->connectHash();
    const auto store = document_->managedObjectContext()->store();
    std::optional<std::string> agreed = store->keyedText(CBModel::kCloudAgreedCopiesTable, key);
    ASSERT_TRUE(agreed);
    const std::string opening = "<coverfrontfilesize>", closing = "</coverfrontfilesize>";
    for (size_t at = agreed->find(opening); at != std::string::npos; at = agreed->find(opening, at))
        agreed->erase(at, agreed->find(closing, at) + closing.size() - at);
    ASSERT_TRUE(store->setKeyedText(CBModel::kCloudAgreedCopiesTable, key, *agreed));
    ASSERT_NO_FATAL_FAILURE(edit(title, "Edited on B"));
    const int64_t coverOfB = localCoverBytes(title);
    ASSERT_NO_FATAL_FAILURE(open("A"));
    ASSERT_NO_FATAL_FAILURE(setCover(title, 90));
    ASSERT_TRUE(syncOnce());
    const int64_t coverOfA = cloudCoverBytes(title);
    ASSERT_NE(coverOfA, coverOfB);

    ASSERT_NO_FATAL_FAILURE(open("B"));
    standin_.fault({{"pattern", "/sync/covers/"}, {"fault", "http500"}});
    sync_->clearErrorList();
    (void)syncOnce();
    EXPECT_EQ(cloudCoverBytes(title), coverOfA);
    EXPECT_EQ(localCoverBytes(title), coverOfB);
    EXPECT_EQ(sync_->errorList(), (std::vector<std::string>{"Error downloading cover for " + title}));
    sync_->clearErrorList();
    ASSERT_TRUE(syncOnce());
    EXPECT_TRUE(sync_->errorList().empty());
    EXPECT_EQ(localCoverBytes(title), coverOfA);
    EXPECT_EQ(cloudCoverBytes(title), coverOfA);
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
    ASSERT_NO_FATAL_FAILURE(open("A"));
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(localCoverBytes(title), coverOfA);
    EXPECT_EQ(movieTitled(title)->valueForKey("Notes").stringValue(), "Edited on B");
}

// B sends a new movie whose cover's reply is lost (the cloud stored it); A changes the movie's Plot, and the person
// on B then replaces its cover. B's next sync meets A's change: the cover the person chose last is B's newest, and it
// stays and goes up; the person is not told it was given up. (Which cover the cloud holds after the lost reply is not
// known here: B's sync says the cover was changed on both computers, and that this computer's is kept.)
TEST_F(CloudSyncCoversTest, ACoverSetAfterItsOwnLostCoverReplyStaysAndGoesUp) {
    const std::string title = "Covered";
    ASSERT_NO_FATAL_FAILURE(open("A"));
    document_->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
    ASSERT_TRUE(syncOnce());
    ASSERT_NO_FATAL_FAILURE(open("B"));
    ASSERT_TRUE(addMovie(title, true));
    ASSERT_TRUE(document_->saveDocument());
    document_->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
    standin_.fault({{"pattern", "<action>uploadcover"}, {"fault", "dropped"}});
    (void)syncOnce();
    ASSERT_EQ(cloudCoverBytes(title), localCoverBytes(title));
    ASSERT_NO_FATAL_FAILURE(open("A"));
    ASSERT_TRUE(syncOnce());
    movieTitled(title)->setValueForKey(Value("Plot written on A"), "Plot");
    movieTitled(title)->setDirty(true, false);
    ASSERT_TRUE(document_->saveDocument());
    ASSERT_TRUE(syncOnce());

    ASSERT_NO_FATAL_FAILURE(open("B"));
    ASSERT_NO_FATAL_FAILURE(setCover(title, 120));
    const int64_t chosen = localCoverBytes(title);
    {
        std::lock_guard lock(window_.mutex);
        window_.messages.clear();
    }
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(localCoverBytes(title), chosen);
    EXPECT_EQ(cloudCoverBytes(title), chosen);
    EXPECT_FALSE(said("the one in KWO Cloud is taken"));
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
    ASSERT_NO_FATAL_FAILURE(open("A"));
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(localCoverBytes(title), chosen);
    EXPECT_EQ(movieTitled(title)->valueForKey("Plot").stringValue(), "Plot written on A");
}

// The cloud's cover waits after a cut download; the person then sets a cover of their own on B. Theirs is the newer
// choice: the waiting one is not fetched over it, and theirs goes up.
TEST_F(CloudSyncCoversTest, ACoverSetWhileTheCloudsWaitsIsKeptAndSent) {
    const std::string title = "Covered";
    ASSERT_NO_FATAL_FAILURE(coveredOnBoth("", title));
    ASSERT_NO_FATAL_FAILURE(open("A"));
    ASSERT_NO_FATAL_FAILURE(setCover(title, 90));
    ASSERT_TRUE(syncOnce());
    ASSERT_NO_FATAL_FAILURE(open("B"));
    standin_.fault({{"pattern", "/sync/covers/"}, {"fault", "http500"}});
    ASSERT_TRUE(syncOnce());
    ASSERT_NE(localCoverBytes(title), cloudCoverBytes(title));

    ASSERT_NO_FATAL_FAILURE(setCover(title, 120));
    const int64_t chosen = localCoverBytes(title);
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(localCoverBytes(title), chosen);
    EXPECT_EQ(cloudCoverBytes(title), chosen);
    EXPECT_EQ(stored("SELECT count(*) FROM _cloud_covers_to_fetch"), (std::vector<std::string>{"0"}));
    ASSERT_NO_FATAL_FAILURE(open("A"));
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(localCoverBytes(title), chosen);
}

// B's fetch of A's new cover is cut, and A then removes the movie: B's next sync removes it too and says nothing of
// a cover it no longer waits for.
TEST_F(CloudSyncCoversTest, ACoverWaitingForAMovieRemovedElsewhereIsNoError) {
    const std::string title = "Covered";
    ASSERT_NO_FATAL_FAILURE(coveredOnBoth("", title));
    ASSERT_NO_FATAL_FAILURE(open("A"));
    ASSERT_NO_FATAL_FAILURE(setCover(title, 90));
    ASSERT_TRUE(syncOnce());
    ASSERT_NO_FATAL_FAILURE(open("B"));
    standin_.fault({{"pattern", "/sync/covers/"}, {"fault", "http500"}});
    ASSERT_TRUE(syncOnce());
    ASSERT_EQ(stored("SELECT count(*) FROM _cloud_covers_to_fetch"), (std::vector<std::string>{"1"}));

    ASSERT_NO_FATAL_FAILURE(open("A"));
    document_->addDeletedCollectible(movieTitled(title)->connectHash());
    context().deleteObject(*document_->getCollectibleWithConnectHash(movieTitled(title)->connectHash(), context()));
    ASSERT_TRUE(document_->saveDocument());
    ASSERT_TRUE(syncOnce());
    ASSERT_NO_FATAL_FAILURE(open("B"));
    sync_->clearErrorList();
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(movieTitled(title), nullptr);
    EXPECT_TRUE(sync_->errorList().empty()) << sync_->errorList().front();
    EXPECT_EQ(stored("SELECT count(*) FROM _cloud_covers_to_fetch"), (std::vector<std::string>{"0"}));
}

// The cover of a movie synced on A and B is replaced on A by another picture whose file has exactly the same byte
// size, alone or with an edit of the movie. A sends it, and B fetches it; when B set a cover of its own meanwhile,
// B's is kept, sent and named as changed on both computers. A computer whose agreed copy of the movie an earlier
// version kept (its cover named by its size alone) takes a cover of that size here for the agreed one when it sends:
// A then sends nothing, and B keeps its own. B, kept so, fetches the cloud's cover of that size once the movie comes
// changed, tells it from its own by its bytes and keeps their digest from then on: it takes A's, saying that the one
// here may have been set since, or keeps its own when A changed the movie's notes alone.
TEST_F(CloudSyncCoversTest, ACoverOfTheSameByteSizeTravelsByItsBytes) {
    struct Case {
        std::string name;
        bool notesToo;
        std::string keptBySizeAloneOn;  // "": on neither
        bool coverSetOnBToo = false;
        bool coverSetOnA = true;
    };
    const std::vector<uint8_t> before = testsupport::greyCover(100);
    const std::vector<uint8_t> after = testsupport::greyCoverOfTheByteSizeOf(100);
    ASSERT_EQ(after.size(), before.size());
    ASSERT_NE(after, before);
    for (const Case& c :
         {Case{"Cover", false, ""}, Case{"Notes", true, ""}, Case{"EarlierA", false, "A"}, Case{"EarlierB", false, "B"},
          Case{"OnBoth", false, "", true}, Case{"EarlierBNotesAlone", true, "B", false, false}}) {
        SCOPED_TRACE(c.name);
        const std::string title = "Covered " + c.name;
        ASSERT_NO_FATAL_FAILURE(standin_.syncControl("clear"));
        ASSERT_NO_FATAL_FAILURE(coveredOnBoth(c.name, title));
        ASSERT_NO_FATAL_FAILURE(setCoverBytes(title, before));
        ASSERT_TRUE(syncOnce());
        ASSERT_NO_FATAL_FAILURE(open(c.name + "A"));
        ASSERT_TRUE(syncOnce());
        ASSERT_EQ(localCover(title), before);
        for (const std::string computer : {"A", "B"}) {
            if (c.keptBySizeAloneOn != computer) continue;
            ASSERT_NO_FATAL_FAILURE(open(c.name + computer));
            ASSERT_NO_FATAL_FAILURE(keepAgreedCoverBySizeAlone(title));
        }

        ASSERT_NO_FATAL_FAILURE(open(c.name + "A"));
        if (c.coverSetOnA) {
            ASSERT_NO_FATAL_FAILURE(setCoverBytes(title, after));
        }
        if (c.notesToo) {
            ASSERT_NO_FATAL_FAILURE(edit(title, "Edited on A"));
        }
        ASSERT_TRUE(syncOnce());
        EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
        const bool sent = c.coverSetOnA && c.keptBySizeAloneOn != "A";
        std::vector<uint8_t> keptOnB = sent ? after : before, keptInCloud = sent ? after : before;
        ASSERT_NO_FATAL_FAILURE(open(c.name + "B"));
        if (c.coverSetOnBToo) {
            ASSERT_NO_FATAL_FAILURE(setCover(title, 120));
            keptOnB = keptInCloud = localCover(title);
        }
        {
            std::lock_guard lock(window_.mutex);
            window_.messages.clear();
        }
        sync_->clearErrorList();
        ASSERT_TRUE(syncOnce());
        EXPECT_TRUE(sync_->errorList().empty());
        EXPECT_EQ(localCover(title), keptOnB);
        EXPECT_EQ(cloudsCover(title), keptInCloud);
        EXPECT_EQ(said("Front Cover of " + title + " was changed on both computers: this computer's is kept"),
                  c.coverSetOnBToo);
        EXPECT_EQ(said("Front Cover of " + title + " differs from the one in KWO Cloud"),
                  sent && c.keptBySizeAloneOn == "B");
        if (c.notesToo) {
            EXPECT_EQ(movieTitled(title)->valueForKey("Notes").stringValue(), "Edited on A");
        }
        EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
        // B's agreed copy names the cover's digest from then on.
        ASSERT_NO_FATAL_FAILURE(agreedCopyNamesTheCover(title, keptInCloud));
        // Nothing else goes back: A keeps its cover, or takes B's.
        ASSERT_NO_FATAL_FAILURE(open(c.name + "A"));
        ASSERT_TRUE(syncOnce());
        EXPECT_EQ(localCover(title), c.coverSetOnBToo ? keptOnB : c.coverSetOnA ? after : before);
    }
}

// B's agreed copy of the movie was kept by an earlier version (its cover named by its size alone); A replaces the
// cover by another picture of exactly the same byte size and syncs. B still ends with A's cover, and keeps its digest
// from then on, when the fetch that tells them apart is cut (an error page) and the next sync fetches it, and when B
// edited the movie's notes meanwhile (the two copies are merged; B is told its cover was replaced by the cloud's).
TEST_F(CloudSyncCoversTest, AnotherComputersCoverOfTheSameByteSizeComesToACopyKeptBySizeAlone) {
    for (const std::string onB : {"fetch cut", "notes edited"}) {
        SCOPED_TRACE(onB);
        ASSERT_NO_FATAL_FAILURE(sameSizeCoverMeetsACopyKeptBySizeAlone(onB));
    }
}

// As AnotherComputersCoverOfTheSameByteSizeComesToACopyKeptBySizeAlone, the fetch cut; the person then sets a cover
// of their own on B while the cloud's waits. Theirs is the newer choice: it is kept, sent, and taken by A.
TEST_F(CloudSyncCoversTest, ACoverSetWhileACoverOfTheAgreedSizeWaitsIsKeptAndSent) {
    const std::string title = "Sized Chosen";
    ASSERT_NO_FATAL_FAILURE(coveredOnBoth("Chosen", title));
    ASSERT_NO_FATAL_FAILURE(setCoverBytes(title, testsupport::greyCover(100)));
    ASSERT_TRUE(syncOnce());
    ASSERT_NO_FATAL_FAILURE(open("ChosenA"));
    ASSERT_TRUE(syncOnce());
    ASSERT_NO_FATAL_FAILURE(setCoverBytes(title, testsupport::greyCoverOfTheByteSizeOf(100)));
    ASSERT_TRUE(syncOnce());
    ASSERT_NO_FATAL_FAILURE(open("ChosenB"));
    ASSERT_NO_FATAL_FAILURE(keepAgreedCoverBySizeAlone(title));
    standin_.fault({{"pattern", "/sync/covers/"}, {"fault", "http500"}, {"count", 0}});
    (void)syncOnce();
    standin_.reset();
    ASSERT_NO_FATAL_FAILURE(setCover(title, 120));
    const std::vector<uint8_t> chosen = localCover(title);
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(localCover(title), chosen);
    EXPECT_EQ(cloudsCover(title), chosen);
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
    ASSERT_NO_FATAL_FAILURE(open("ChosenA"));
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(localCover(title), chosen);
}

// The same, B's cover file gone (deleted outside the program): nothing here tells the cloud's cover from it, the
// movie comes as the agreed copy, and B is left without the cover the cloud holds.
TEST_F(CloudSyncCoversTest, DISABLED_AnotherComputersCoverOfTheSameByteSizeComesWhereTheCoverFileIsGone) {
    ASSERT_NO_FATAL_FAILURE(sameSizeCoverMeetsACopyKeptBySizeAlone("cover file gone"));
}

// Telling covers of one byte size apart fetches a cover only when the movie may have changed elsewhere: a sync that
// meets nothing new, or its own uploads again, fetches none of them, and a first download fetches each cover once.
// Of its own uploads downloaded again after another computer's movie landed during the run, only the one sent just
// after the landing is fetched (another cover may have reached it unseen right before).
TEST_F(CloudSyncCoversTest, CoversAreFetchedOnlyWhenTheMovieMayHaveChangedElsewhere) {
    const std::vector<std::string> titles = {"Covered", "Covered too"};
    ASSERT_NO_FATAL_FAILURE(coveredOnBoth("", titles[0]));
    ASSERT_NO_FATAL_FAILURE(open("A"));
    ASSERT_TRUE(addMovie(titles[1], true));
    ASSERT_TRUE(document_->saveDocument());
    ASSERT_TRUE(syncOnce());
    ASSERT_NO_FATAL_FAILURE(open("B"));
    ASSERT_TRUE(syncOnce());
    struct Step {
        std::string name;
        const char* computer;
        bool editFirst;
        bool anotherMovieLandsDuringTheUpdates;
        int64_t fetches;
    };
    for (const Step& step :
         {Step{"nothing new", "A", false, false, 0}, Step{"its own edits sent", "A", true, false, 0},
          Step{"its own edits again", "A", false, false, 0},
          Step{"the other's edits, their covers of the agreed size told by their bytes", "B", false, false, 2},
          Step{"nothing new after them", "B", false, false, 0},
          Step{"its own edits downloaded again, and the movie landed", "A", true, true, 2},
          Step{"a first download", "C", false, false, 3}}) {
        SCOPED_TRACE(step.name);
        ASSERT_NO_FATAL_FAILURE(open(step.computer));
        for (const std::string& title : titles)
            if (step.editFirst) {
                ASSERT_NO_FATAL_FAILURE(edit(title, step.name));
            }
        if (step.anotherMovieLandsDuringTheUpdates)
            standin_.fault({{"pattern", "<action>update"}, {"fault", "newcovered"}});
        const int64_t fetchesBefore = coverFetches();
        ASSERT_TRUE(syncOnce());
        EXPECT_EQ(coverFetches() - fetchesBefore, step.fetches);
        for (const std::string& title : titles) EXPECT_EQ(localCoverBytes(title), cloudCoverBytes(title)) << title;
    }
}

// A replaces the cover by another of the same byte size; B's fetch of it, made to tell the two apart, is cut (with or
// without an edit of B's own). B keeps its cover meanwhile and sends nothing over A's, names no clash, and takes
// A's with its next sync. What the computers send never carries the facts they keep of the agreed cover.
TEST_F(CloudSyncCoversTest, ACoverOfTheSameByteSizeWhoseFetchIsCutComesLater) {
    const std::vector<uint8_t> before = testsupport::greyCover(100);
    const std::vector<uint8_t> after = testsupport::greyCoverOfTheByteSizeOf(100);
    ASSERT_EQ(after.size(), before.size());
    for (const bool editedOnB : {false, true}) {
        SCOPED_TRACE(editedOnB ? "edited on B" : "unchanged on B");
        const std::string prefix = editedOnB ? "Edited" : "Plain";
        const std::string title = "Covered " + prefix;
        ASSERT_NO_FATAL_FAILURE(coverSetOnBTakenByA(prefix, title, before));
        ASSERT_NO_FATAL_FAILURE(setCoverBytes(title, after));
        ASSERT_TRUE(syncOnce());

        ASSERT_NO_FATAL_FAILURE(open(prefix + "B"));
        if (editedOnB) {
            ASSERT_NO_FATAL_FAILURE(edit(title, "Edited on B"));
        }
        {
            std::lock_guard lock(window_.mutex);
            window_.messages.clear();
        }
        standin_.fault({{"pattern", "/sync/covers/"}, {"fault", "http500"}});
        (void)syncOnce();
        EXPECT_EQ(localCover(title), before);
        EXPECT_FALSE(said("changed on both computers"));
        ASSERT_NO_FATAL_FAILURE(open(prefix + "A"));
        ASSERT_TRUE(syncOnce());
        EXPECT_EQ(localCover(title), after);

        ASSERT_NO_FATAL_FAILURE(open(prefix + "B"));
        sync_->clearErrorList();
        ASSERT_TRUE(syncOnce());
        EXPECT_TRUE(sync_->errorList().empty());
        EXPECT_EQ(localCover(title), after);
        EXPECT_FALSE(said("changed on both computers"));
        EXPECT_EQ(stored("SELECT count(*) FROM _cloud_covers_to_fetch"), (std::vector<std::string>{"0"}));
        EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
        ASSERT_NO_FATAL_FAILURE(open(prefix + "A"));
        ASSERT_TRUE(syncOnce());
        EXPECT_EQ(localCover(title), after);
        if (editedOnB) {
            EXPECT_EQ(movieTitled(title)->valueForKey("Notes").stringValue(), "Edited on B");
        }
    }
    for (const auto& request : standin_.journal()) {
        EXPECT_EQ(request.dump().find("coverfrontdigest"), std::string::npos);
        EXPECT_EQ(request.dump().find("coverfrontusn"), std::string::npos);
    }
}

// A and B both replace a movie's cover by one of the agreed byte size; A syncs first. The same picture on both is no
// clash and does not go up again; another picture of that size on B is named as changed on both, and B's goes up.
TEST_F(CloudSyncCoversTest, CoversOfTheSameByteSizeSetOnBothComputers) {
    const std::vector<uint8_t> before = testsupport::greyCover(100);
    const std::vector<uint8_t> onA = testsupport::greyCoverOfTheByteSizeOf(100);
    std::vector<uint8_t> another;
    for (int grey = 101; grey < 256 && another.empty(); ++grey) {
        std::vector<uint8_t> png = testsupport::greyCover(static_cast<uint8_t>(grey));
        if (png.size() == before.size() && png != onA) another = png;
    }
    ASSERT_EQ(another.size(), before.size());
    for (const bool samePicture : {true, false}) {
        SCOPED_TRACE(samePicture ? "the same picture" : "another picture");
        const std::string prefix = samePicture ? "Same" : "Other";
        const std::string title = "Covered " + prefix;
        const std::vector<uint8_t>& onB = samePicture ? onA : another;
        ASSERT_NO_FATAL_FAILURE(coverSetOnBTakenByA(prefix, title, before));
        ASSERT_NO_FATAL_FAILURE(setCoverBytes(title, onA));
        ASSERT_TRUE(syncOnce());

        ASSERT_NO_FATAL_FAILURE(open(prefix + "B"));
        ASSERT_NO_FATAL_FAILURE(setCoverBytes(title, onB));
        {
            std::lock_guard lock(window_.mutex);
            window_.messages.clear();
        }
        standin_.reset();
        ASSERT_TRUE(syncOnce());
        EXPECT_EQ(said("Front Cover of " + title + " was changed on both computers"), !samePicture);
        EXPECT_EQ(localCover(title), onB);
        EXPECT_EQ(cloudsCover(title), onB);
        const nlohmann::json requests = standin_.journal();
        EXPECT_EQ(std::any_of(requests.begin(), requests.end(),
                              [](const nlohmann::json& request) {
                                  return request.dump().find("<action>uploadcover") != std::string::npos;
                              }),
                  !samePicture);
        EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
        ASSERT_NO_FATAL_FAILURE(open(prefix + "A"));
        ASSERT_TRUE(syncOnce());
        EXPECT_EQ(localCover(title), onB);
    }
}

// A cover larger than the cloud takes goes up scaled down. The computer that set it keeps its own large picture when
// the movie changes elsewhere, and sends it again only when the person replaces it.
TEST_F(CloudSyncCoversTest, ALargeCoverStaysHereWhenTheMovieChangesElsewhere) {
    const std::string title = "Covered";
    ASSERT_NO_FATAL_FAILURE(coveredOnBoth("", title));
    ASSERT_NO_FATAL_FAILURE(open("A"));
    platform::Image large(1000, 1500);
    std::fill(large.pixels().begin(), large.pixels().end(), uint8_t{90});
    const std::vector<uint8_t> original = platform::encodePNG(large).value_or(std::vector<uint8_t>());
    ASSERT_NO_FATAL_FAILURE(setCoverBytes(title, original));
    standin_.reset();
    ASSERT_TRUE(syncOnce());
    const nlohmann::json firstRequests = standin_.journal();
    ASSERT_TRUE(std::any_of(firstRequests.begin(), firstRequests.end(), [](const nlohmann::json& request) {
        return request.dump().find("<action>uploadcover") != std::string::npos;
    }));
    const int64_t sent = cloudCoverBytes(title);
    ASSERT_GT(sent, 0);
    ASSERT_NE(sent, static_cast<int64_t>(original.size()));
    ASSERT_NO_FATAL_FAILURE(open("B"));
    ASSERT_TRUE(syncOnce());
    ASSERT_EQ(localCoverBytes(title), sent);

    for (const std::string step : {"edited on B", "edited on B again", "edited on both"}) {
        SCOPED_TRACE(step);
        ASSERT_NO_FATAL_FAILURE(open("B"));
        ASSERT_NO_FATAL_FAILURE(edit(title, step));
        ASSERT_TRUE(syncOnce());
        ASSERT_NO_FATAL_FAILURE(open("A"));
        if (step == "edited on both") {
            movieTitled(title)->setValueForKey(Value("Plot written on A"), "Plot");
            movieTitled(title)->setDirty(true, false);
            ASSERT_TRUE(document_->saveDocument());
        }
        standin_.reset();
        ASSERT_TRUE(syncOnce());
        EXPECT_EQ(localCover(title), original);
        EXPECT_EQ(movieTitled(title)->valueForKey("Notes").stringValue(), step);
        EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
        for (const auto& request : standin_.journal())
            EXPECT_EQ(request.dump().find("<action>uploadcover"), std::string::npos);
    }
    EXPECT_EQ(movieTitled(title)->valueForKey("Plot").stringValue(), "Plot written on A");
    // An edit of A's own sends the movie, and not the cover the cloud holds already.
    ASSERT_NO_FATAL_FAILURE(edit(title, "Edited on A"));
    standin_.reset();
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(localCover(title), original);
    for (const auto& request : standin_.journal())
        EXPECT_EQ(request.dump().find("<action>uploadcover"), std::string::npos);
}

// A movie whose cloud form names no collection (sent by another program) arrives in the first collection, so that it
// is in the list at once.
TEST_F(CloudSyncTest, AMovieArrivingWithoutACollectionGoesIntoTheFirstOne) {
    ASSERT_NO_FATAL_FAILURE(open("A"));
    ASSERT_TRUE(addMovie("Placed"));
    ASSERT_TRUE(document_->saveDocument());
    document_->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
    ASSERT_TRUE(syncOnce());
    std::optional<KWOSyncResponse> sent;
    KWOSyncService::getResultXMLForQuery(
        KWOSyncService::updateRequest(sync_->getSyncParameters(),
                                      "<movie><hash>loose-1</hash><title>Loose</title></movie>"),
        true, sync_->getSyncParameters(), [&](const std::string&, const KWOSyncResponse& r) { sent = r; });
    ASSERT_TRUE(sent && !sent->isError);
    ASSERT_TRUE(syncOnce());
    CBCollectible* loose = movieTitled("Loose");
    ASSERT_TRUE(loose);
    ASSERT_TRUE(loose->collection());
    EXPECT_EQ(loose->collection(), dynamic_cast<CBCollection*>(document_->defaultCollection().get()));
}

// What a child syncing a database of its parent's test is given.
constexpr const char* kKilledSyncDatabase = "TROVEX_KILLED_SYNC_DATABASE";
constexpr const char* kKilledSyncService = "TROVEX_KILLED_SYNC_SERVICE";

// Ends the program as the first update is acknowledged, before its cover goes up.
struct KillAtFirstAcknowledgedUpdate : KWOSyncServiceProgressDelegate {
    void didAddRemotely(KWOSyncService&, const std::string&) override { testsupport::killSelf(); }
};

// In the child: syncs the parent's database through the parent's stand-in, and is killed between the movie's update
// and its cover's upload.
TEST_F(CloudSyncCoversTest, DISABLED_KilledBetweenTheUpdateAndItsCover) {
    KillAtFirstAcknowledgedUpdate killer;
    syncInChildUntilKilled(kKilledSyncDatabase, kKilledSyncService, killer);
}

// A program killed once the movie's update is acknowledged but before its cover went up: the next sync sends the
// cover.
TEST_F(CloudSyncCoversTest, ACoverNotSentBeforeAKillGoesWithTheNextSync) {
    ASSERT_NO_FATAL_FAILURE(open("A"));
    ASSERT_TRUE(addMovie("Covered", true));
    ASSERT_TRUE(document_->saveDocument());
    document_->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
    const std::string path = *document_->fileURL();
    ASSERT_NO_FATAL_FAILURE(closeDatabase());
    const std::string log = folder_.file("child.log");
    ASSERT_EQ(testsupport::runCaseInChild("CloudSyncCoversTest.DISABLED_KilledBetweenTheUpdateAndItsCover",
                                          {{kKilledSyncDatabase, path}, {kKilledSyncService, standin_.baseURL()}},
                                          folder_.path(), log),
              128 + SIGKILL)
        << testsupport::readFile(log);
    ASSERT_EQ(cloudCoverBytes("Covered"), 0);

    ASSERT_NO_FATAL_FAILURE(open("A"));
    ASSERT_TRUE(syncOnce());
    EXPECT_GT(cloudCoverBytes("Covered"), 0);
    EXPECT_EQ(cloudCoverBytes("Covered"), localCoverBytes("Covered"));
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
}

// The same with a synced movie whose cover is replaced by another of the same byte size: the next sync sends it.
TEST_F(CloudSyncCoversTest, ACoverOfTheSameByteSizeNotSentBeforeAKillGoesWithTheNextSync) {
    const std::vector<uint8_t> before = testsupport::greyCover(100);
    const std::vector<uint8_t> after = testsupport::greyCoverOfTheByteSizeOf(100);
    ASSERT_EQ(after.size(), before.size());
    ASSERT_NO_FATAL_FAILURE(open("A"));
    ASSERT_TRUE(addMovie("Covered", true));
    ASSERT_TRUE(document_->saveDocument());
    document_->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
    ASSERT_NO_FATAL_FAILURE(setCoverBytes("Covered", before));
    ASSERT_TRUE(syncOnce());
    const std::string cover = standin_.baseURL() + "/sync/covers/" + movieTitled("Covered")->connectHash() + "/front";
    ASSERT_EQ(KWOSyncService::fetchServerCover(cover, sync_->getSyncParameters()), before);
    ASSERT_NO_FATAL_FAILURE(setCoverBytes("Covered", after));
    ASSERT_NO_FATAL_FAILURE(edit("Covered", "Edited with the new cover"));
    const std::string path = *document_->fileURL();
    ASSERT_NO_FATAL_FAILURE(closeDatabase());
    const std::string log = folder_.file("child.log");
    ASSERT_EQ(testsupport::runCaseInChild("CloudSyncCoversTest.DISABLED_KilledBetweenTheUpdateAndItsCover",
                                          {{kKilledSyncDatabase, path}, {kKilledSyncService, standin_.baseURL()}},
                                          folder_.path(), log),
              128 + SIGKILL)
        << testsupport::readFile(log);
    ASSERT_EQ(KWOSyncService::fetchServerCover(cover, sync_->getSyncParameters()), before);

    ASSERT_NO_FATAL_FAILURE(open("A"));
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(KWOSyncService::fetchServerCover(cover, sync_->getSyncParameters()), after);
    EXPECT_EQ(localCover("Covered"), after);
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
}

TEST_F(CloudSyncTest, MoviesMadeWhileAStepSavesAreMadeInFullAndArrivedOnesKeepTheirValues) {
    const std::string movies = "(SELECT number FROM _entities WHERE name = 'Movie')";
    // What the cloud form carries of each movie: its title, sync hash, date added and number of discs.
    const std::string arrivedSQL =
        "SELECT m.Title, m.ConnectHash, m.dateAdded, (SELECT COUNT(*) FROM Item d WHERE d._to_Movie = m._pk) FROM "
        "Item m WHERE m._entity = " +
        movies + " ORDER BY m.Title";
    ASSERT_NO_FATAL_FAILURE(open("A"));
    for (const char* title : {"Arrives one", "Arrives two"}) {
        auto* movie = dynamic_cast<CBMovie*>(addMovie(title));
        ASSERT_TRUE(movie);
        movie->setDateAdded(platform::Date::fromTimeIntervalSince1970(1.0e9));
        auto bonus = CBItem::newObjectWithEntityName("Disc", &context());
        auto* disc = dynamic_cast<CBDisc*>(bonus.get());
        ASSERT_TRUE(disc);
        disc->setTitle("Bonus disc");
        disc->setRank(2);
        disc->setMovie(movie);
    }
    ASSERT_TRUE(document_->saveDocument());
    document_->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
    ASSERT_TRUE(syncOnce());
    const std::vector<std::string> onA = stored(arrivedSQL);
    ASSERT_EQ(onA.size(), 2u);

    ASSERT_NO_FATAL_FAILURE(open("B"));
    // A new disc made here goes on this shelf.
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value("Shelf here"), "kFieldDefaultStorageDevice"));
    struct Made {
        std::string where;
        std::shared_ptr<CBCollectible> movie;
        std::unique_ptr<platform::ManagedObjectContext> context;  // the import's own
    };
    Made onMain{"the main thread", nullptr, nullptr};
    Made inImport{"an import's own context on its own thread", nullptr, nullptr};
    std::atomic<bool> meanwhile{false};
    auto coordinator = context().coordinator();
    int observerToken = 0;
    // The sync's own context saves on the sync's thread and waits there for the main thread to take the step in.
    platform::NotificationCenter::defaultCenter().addObserver(
        &observerToken,
        [&](const platform::Notification&) {
            if (platform::isMainThread() || meanwhile.exchange(true)) return;
            // The person's add runs on the main thread's next turn, while the step still waits for it.
            platform::MainQueue::async([&] { onMain.movie = document_->addCollectible(); });
            std::thread([&] {
                inImport.context = std::make_unique<platform::ManagedObjectContext>(coordinator);
                inImport.movie = std::dynamic_pointer_cast<CBCollectible>(
                    CBItem::newObjectWithEntityName("Movie", inImport.context.get()));
            }).join();
        },
        platform::kManagedObjectContextWillSaveNotification);
    const bool synced = syncOnce();
    platform::NotificationCenter::defaultCenter().removeObserver(&observerToken);
    platform::UserDefaults::standard().removeObjectForKey("kFieldDefaultStorageDevice");
    ASSERT_TRUE(synced);
    ASSERT_TRUE(meanwhile.load());
    for (const Made* made : {&onMain, &inImport}) {
        SCOPED_TRACE(made->where);
        auto* movie = dynamic_cast<CBMovie*>(made->movie.get());
        EXPECT_TRUE(movie);
        if (!movie) continue;
        EXPECT_TRUE(movie->itemDelegate());
        EXPECT_GE(movie->uniqueIDValue(), 1);
        EXPECT_EQ(movie->connectHash().size(), 32u);
        EXPECT_EQ(movie->title(), "Untitled Movie");
        EXPECT_TRUE(movie->dateAdded());
        EXPECT_EQ(movie->discs().size(), 1u);
        for (CBDisc* disc : movie->discs()) {
            EXPECT_EQ(disc->title(), "Disc 1");
            EXPECT_TRUE(disc->storageDevice());
        }
    }
    inImport.movie.reset();
    inImport.context.reset();
    // The person's movie is stored so too; the arrived ones are as they are on A.
    ASSERT_TRUE(document_->saveDocument());
    EXPECT_EQ(stored("SELECT m.Title, length(m.ConnectHash), d.UniqueID >= 1, m.dateAdded IS NOT NULL, (SELECT "
                     "group_concat(c.Title) FROM Item c WHERE c._to_Movie = m._pk) FROM Item m JOIN ItemDelegate d "
                     "ON d._pk = m._to_ItemDelegate WHERE m._entity = " +
                     movies + " AND m.Title = 'Untitled Movie'"),
              std::vector<std::string>{"Untitled Movie|32|1|1|Disc 1"});
    std::vector<std::string> arrived = stored(arrivedSQL);
    std::erase_if(arrived, [](const std::string& row) { return row.starts_with("Untitled Movie|"); });
    EXPECT_EQ(arrived, onA);
    EXPECT_EQ(stored("SELECT COUNT(*) FROM Item m JOIN ItemDelegate d ON d._pk = m._to_ItemDelegate WHERE "
                     "m._entity = " +
                     movies + " AND d.UniqueID >= 1"),
              std::vector<std::string>{"3"});
}

// A run cut short keeps what it applied and books it; the next run applies the rest, nothing twice.
TEST_F(CloudSyncTest, AnInterruptedRunKeepsWhatItAppliedAndResumes) {
    ASSERT_NO_FATAL_FAILURE(open("A"));
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(addMovie("Movie " + std::to_string(100 + i)));
    ASSERT_TRUE(document_->saveDocument());
    document_->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
    ASSERT_TRUE(syncOnce());

    ASSERT_NO_FATAL_FAILURE(open("B"));
    standin_.syncControl("config", {{"sizechunk", 10}, {"sizedeletes", 50}});
    // The second chunk request fails: the first ten items are applied and booked.
    struct CancelAfter : KWOSyncServiceProgressDelegate {
        CBCloudSync* sync = nullptr;
        int added = 0;
        void didAddLocally(KWOSyncService&, const std::string&) override {
            if (++added == 12) sync->cancel(true);
        }
    } canceller;
    canceller.sync = sync_.get();
    sync_->mySyncService().addProgressDelegate(&canceller);
    EXPECT_FALSE(syncOnce());
    sync_->mySyncService().removeProgressDelegate(&canceller);
    const size_t kept = storedTitles().size();
    EXPECT_GE(kept, 12u);
    EXPECT_LT(kept, 30u);
    EXPECT_GT(storedUpdateCount(), 0);

    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(storedTitles().size(), 30u);
}

// A first upload reads every movie once: what it read (each movie, its pick-list values) is given back as
// it goes, so the context holds no more whole objects at the end than at the start, and never the whole collection.
TEST_F(CloudSyncTest, AFirstUploadGivesBackWhatItReadAsItGoes) {
    constexpr int kMovies = 400;
    ASSERT_NO_FATAL_FAILURE(open("A"));
    for (int i = 0; i < kMovies; ++i) {
        CBCollectible* movie = addMovie("Movie " + std::to_string(1000 + i));
        ASSERT_TRUE(movie);
        movie->addRelatedObject(
            CBItem::objectWithEntityName("Studio", "DisplayName", Value("Studio " + std::to_string(i)), &context())
                .get(),
            "Studios");
    }
    ASSERT_TRUE(document_->saveDocument());
    document_->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
    // Opened again, the database holds only what its opening read.
    ASSERT_NO_FATAL_FAILURE(open("A"));
    auto whole = [this] { return context().registeredObjectCount() - context().faultCount(); };
    const size_t before = whole();
    struct Watch : KWOSyncServiceProgressDelegate {
        std::function<size_t()> whole;
        size_t most = 0;
        int sent = 0;
        void didAddRemotely(KWOSyncService&, const std::string&) override {
            ++sent;
            most = std::max(most, whole());
        }
    } watch;
    watch.whole = whole;
    sync_->mySyncService().addProgressDelegate(&watch);
    ASSERT_TRUE(syncOnce());
    sync_->mySyncService().removeProgressDelegate(&watch);

    EXPECT_EQ(watch.sent, kMovies);
    EXPECT_EQ(standin_.syncState()["items"].size(), static_cast<size_t>(kMovies));
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
    EXPECT_LT(watch.most, before + kMovies) << "held whole during the run, from " << before;
    EXPECT_LE(whole(), before + 20) << "held whole after the run, from " << before;
    // What was given back reads again as it was.
    CBCollectible* last = movieTitled("Movie " + std::to_string(1000 + kMovies - 1));
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->getDirty());
    EXPECT_NE(last->getCloudV2XML().find("Studio " + std::to_string(kMovies - 1)), std::string::npos);
}

// The status classification against the service: in step, another database last, cleared cloud, never synced.
TEST_F(CloudSyncTest, StatusChecksClassifyTheDatabaseAgainstTheCloud) {
    ASSERT_NO_FATAL_FAILURE(open("A"));
    ASSERT_TRUE(addMovie("Only movie"));
    ASSERT_TRUE(document_->saveDocument());
    EXPECT_EQ(checkedStatus(), kCloudSyncStatusNeverSynchronized);
    EXPECT_EQ(sync_->numLocalChanges(), 0);  // status 4 leaves the counters alone

    document_->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(checkedStatus(), kCloudSyncStatusInStep);
    EXPECT_FALSE(sync_->hasChanges());

    // Another database synchronised last on this computer.
    ASSERT_NO_FATAL_FAILURE(open("B"));
    ASSERT_TRUE(addMovie("B's movie"));
    ASSERT_TRUE(document_->saveDocument());
    EXPECT_EQ(checkedStatus(), kCloudSyncStatusOtherDatabase);
    EXPECT_FALSE(sync_->shouldSync());

    // Back on A: the cloud was cleared since A's last sync.
    ASSERT_NO_FATAL_FAILURE(open("A"));
    standin_.syncControl("clearcount");
    EXPECT_EQ(checkedStatus(), kCloudSyncStatusCloudCleared);

    // A different account synced this database last: 3 while the cloud holds items (a fast check counts as so).
    document_->setPreference(Value("someone-else"), "kSyncPersistLastSyncedUserID");
    EXPECT_EQ(checkedStatus(true), kCloudSyncStatusOtherAccount);
    standin_.syncControl("clear");
    EXPECT_EQ(checkedStatus(), kCloudSyncStatusCloudCleared);

    // Of two checks asked one after the other only the later answers: an earlier answer arriving late must not
    // replace its status.
    const int returns = window_.statusReturns;
    (void)sync_->determineCloudSyncStatus(true, false);
    EXPECT_EQ(checkedStatus(), kCloudSyncStatusCloudCleared);
    (void)testsupport::waitUntil([] { return false; }, 0.5);
    EXPECT_EQ(window_.statusReturns, returns + 1);

    // A refused login is status 5 with the service's reason shown.
    CBAccountManager::sharedManager().setKwopassword("wrong");
    EXPECT_EQ(checkedStatus(), kCloudSyncStatusRequestFailed);
    EXPECT_FALSE(window_.messages.empty());
}

// An unforced check of a database never synchronised asks nothing; a cancel while idle leaves nothing pending.
TEST_F(CloudSyncTest, QuietCasesAskNothingAndLeaveNothingPending) {
    ASSERT_NO_FATAL_FAILURE(open("A"));
    standin_.reset();
    int posted = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserverForName(
        CBCollectible::kDeterminedSyncStatus, {}, [&](const platform::Notification&) { ++posted; });
    (void)sync_->determineCloudSyncStatus();
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(posted, 1);
    for (const auto& request : standin_.journal())
        EXPECT_EQ(request["path"].get<std::string>().find("/sync/"), std::string::npos);

    // Without an account a forced check asks nothing either: it fails at once with the reason.
    CBAccountManager::sharedManager().setKwopassword(std::nullopt);
    EXPECT_EQ(checkedStatus(), kCloudSyncStatusRequestFailed);
    EXPECT_EQ(window_.messages.back(), CBCloudSync::kNeedsLoginMessage);
    for (const auto& request : standin_.journal())
        EXPECT_EQ(request["path"].get<std::string>().find("/sync/"), std::string::npos);
    CBAccountManager::sharedManager().setKwopassword("standin");

    sync_->cancel(false);
    EXPECT_FALSE(sync_->cancelling());
    document_->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
    ASSERT_TRUE(addMovie("Kept"));
    ASSERT_TRUE(document_->saveDocument());
    ASSERT_TRUE(syncOnce());
    EXPECT_GT(storedUpdateCount(), 0);
    EXPECT_TRUE(platform::UserDefaults::standard().objectForKey("kSyncPersistLastSyncTime").isNull());
}

}  // namespace
}  // namespace trovex

namespace trovex {
namespace {

// Text that reads like the reply's own markup stays text: the movie arrives as typed, and so do those after it.
TEST_F(CloudSyncTest, MarkupTypedInTheTextsArrivesAsTypedAndTheMoviesAfterItArriveToo) {
    ASSERT_NO_FATAL_FAILURE(open("A"));
    struct Typed {
        const char* field;
        const char* text;
    };
    const std::vector<Typed> typed = {{"Notes", "Ends </movie> here, then ]]> and <![CDATA[ again"},
                                      {"Plot", "A plot with ]]> in it and </movie><movie> after"},
                                      {"SeenWhere", "</movie>"}};
    CBCollectible* tricky = addMovie("Markup in the text");
    ASSERT_TRUE(tricky);
    for (const Typed& t : typed) tricky->setValueForKey(Value(t.text), t.field);
    for (const char* title : {"After it one", "After it two"}) ASSERT_TRUE(addMovie(title));
    ASSERT_TRUE(document_->saveDocument());
    document_->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
    ASSERT_TRUE(syncOnce());
    ASSERT_EQ(standin_.syncState()["items"].size(), 3u);

    ASSERT_NO_FATAL_FAILURE(open("B"));
    ASSERT_TRUE(syncOnce());
    EXPECT_TRUE(sync_->errorList().empty());
    EXPECT_EQ(storedTitles(), (std::vector<std::string>{"After it one", "After it two", "Markup in the text"}));
    for (const Typed& t : typed)
        EXPECT_EQ(stored("SELECT \"" + std::string(t.field) + "\" FROM Item WHERE Title = 'Markup in the text'"),
                  std::vector<std::string>{t.text})
            << t.field;
    EXPECT_EQ(storedUpdateCount(), standin_.syncState()["updateCount"].get<int64_t>());
}

// The cloud form carries no credits, user-defined values or box-set cover files: an edit made elsewhere and
// synced back leaves them as they were here, and a loan without a key is neither lost on the way nor deleted.
TEST_F(CloudSyncTest, WhatTheCloudFormDoesNotCarryStaysOnTheComputerThatHasIt) {
    auto count = [this](const std::string& entity) {
        return stored("SELECT COUNT(*) FROM Item WHERE _entity = (SELECT number FROM _entities WHERE name = '" +
                      entity + "')")
            .front();
    };
    auto addLoan = [this](CBCollectible& movie, const std::string& title) {
        auto object = CBItem::newObjectWithEntityName("Loan", &context());
        auto* loan = dynamic_cast<CBLoan*>(object.get());
        ASSERT_TRUE(loan);
        loan->setTitle(title);
        movie.addRelatedObject(loan, "LoanHistory");
        ASSERT_TRUE(loan->connectHashStringFromNotes().empty());
    };
    auto boxsetCover = [this](const std::string& fileName) {
        auto sets = context().objectsOfEntity("Boxset");
        EXPECT_EQ(sets.size(), 1u);
        auto* set = sets.empty() ? nullptr : dynamic_cast<CBBoxset*>(sets.front().get());
        if (set && !fileName.empty()) {
            platform::Image image(30, 30);
            auto png = platform::encodePNG(image);
            EXPECT_TRUE(png);
            std::filesystem::create_directories(document_->internalCoverDirectory());
            std::ofstream(document_->internalCoverDirectory() + "/" + fileName, std::ios::binary)
                .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
            set->setFrontCover(fileName);
        }
        return set ? set->frontCover() : std::string("(no box set)");
    };

    // A: a movie with credits, user-defined values, a loan with a key, one without, and a box set with a cover.
    ASSERT_NO_FATAL_FAILURE(open("A"));
    CBCollectible* movie = addMovie("placeholder");
    ASSERT_TRUE(movie);
    ASSERT_TRUE(
        movie->loadFromXML(testsupport::readFile(std::string(TROVEX_SOURCE_DIR) + "/tests/fixtures/details/rich.xml"),
                           CBQueryType::ImportFile, true));
    ASSERT_NO_FATAL_FAILURE(addLoan(*movie, "Lent without a key"));
    EXPECT_EQ(boxsetCover("boxset-of-a.png"), "boxset-of-a.png");
    const std::string title = movie->title();
    movie->setDirty(true, false);
    ASSERT_TRUE(document_->saveDocument());
    const std::string castOnA = count("Cast"), crewOnA = count("Crew");
    ASSERT_NE(castOnA, "0");
    ASSERT_NE(crewOnA, "0");
    ASSERT_EQ(movie->getUserDefinedValues().size(), 2u);
    document_->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
    ASSERT_TRUE(syncOnce());
    // One more loan made here after the upload, in a way that does not mark the movie (an older database).
    ASSERT_NO_FATAL_FAILURE(addLoan(*movieTitled(title), "Lent later"));
    movieTitled(title)->setDirty(false, false);
    ASSERT_TRUE(document_->saveDocument());
    ASSERT_EQ(count("Loan"), "3");

    // B: both uploaded loans arrive; the box set gets a cover of B's own; then B edits the movie.
    ASSERT_NO_FATAL_FAILURE(open("B"));
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(count("Loan"), "2");
    EXPECT_EQ(count("Cast"), "0");
    EXPECT_EQ(boxsetCover("boxset-of-b.png"), "boxset-of-b.png");
    CBCollectible* onB = movieTitled(title);
    ASSERT_TRUE(onB);
    onB->setValueForKey(Value("Edited on B"), "Title");
    onB->updateLastEditDate();
    ASSERT_TRUE(document_->saveDocument());
    ASSERT_TRUE(syncOnce());

    // A takes the edit and keeps what only it has, also while it shows the movie with its credits and values.
    ASSERT_NO_FATAL_FAILURE(open("A"));
    CBCollectible* shown = movieTitled(title);
    ASSERT_TRUE(shown);
    const size_t castShown = shown->relatedObjects("Casts").size(), crewShown = shown->relatedObjects("Crew").size();
    ASSERT_GT(castShown, 0u);
    ASSERT_EQ(shown->getUserDefinedValues().size(), 2u);
    ASSERT_TRUE(syncOnce());
    EXPECT_TRUE(sync_->errorList().empty());
    ASSERT_TRUE(movieTitled("Edited on B"));
    EXPECT_EQ(movieTitled("Edited on B")->relatedObjects("Casts").size(), castShown);
    EXPECT_EQ(movieTitled("Edited on B")->relatedObjects("Crew").size(), crewShown);
    EXPECT_EQ(movieTitled("Edited on B")->getUserDefinedValues().size(), 2u);
    EXPECT_EQ(storedTitles(), std::vector<std::string>{"Edited on B"});
    EXPECT_EQ(count("Cast"), castOnA);
    EXPECT_EQ(count("Crew"), crewOnA);
    EXPECT_EQ(count("Loan"), "3");
    EXPECT_EQ(stored("SELECT COUNT(*) FROM Item WHERE _entity = (SELECT number FROM _entities WHERE name = "
                     "'Loan') AND Note LIKE '[[HASH=%]]%'"),
              std::vector<std::string>{"3"});
    EXPECT_EQ(stored("SELECT FrontCover FROM Item WHERE _entity = (SELECT number FROM _entities WHERE name = "
                     "'Boxset')"),
              std::vector<std::string>{"boxset-of-a.png"});
    ASSERT_NO_FATAL_FAILURE(open("A"));
    ASSERT_TRUE(movieTitled("Edited on B"));
    EXPECT_EQ(movieTitled("Edited on B")->getUserDefinedValues().size(), 2u);

    // B's own cover stays too when A's copy comes back.
    movieTitled("Edited on B")->setValueForKey(Value("Edited on A"), "Title");
    movieTitled("Edited on A")->updateLastEditDate();
    ASSERT_TRUE(document_->saveDocument());
    ASSERT_TRUE(syncOnce());
    ASSERT_NO_FATAL_FAILURE(open("B"));
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(storedTitles(), std::vector<std::string>{"Edited on A"});
    EXPECT_EQ(boxsetCover(""), "boxset-of-b.png");
}

}  // namespace
}  // namespace trovex
