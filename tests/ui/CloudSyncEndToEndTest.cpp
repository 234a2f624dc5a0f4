// The cloud sync with the subsystems it meets only in the running program: the on-line refresh of arriving linked
// movies and the collections manager, two databases of one account against the stand-in.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "core/document/CBAccountManager.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBItem.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBMovie.h"
#include "core/online/CBMovieSearchController.h"
#include "core/online/CBOnlineServices.h"
#include "core/picklists/CBManageCollectionsModel.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/sync/CBCloudSync.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "support/CloudSyncDatabases.h"
#include "support/MainQueueWait.h"
#include "support/StandinServer.h"
#include "support/StoreQuery.h"
#include "support/TestFiles.h"
#include "ui/UiTestSupport.h"
#include "ui/online/CBAddAutomaticallyMovie.h"
#include "ui/online/CBAddWindows.h"
#include "ui/online/CBSearchResultModel.h"
#include "ui/online/CBSearchTabPane.h"
#include "ui/sync/CBCloudSyncOnlineRefresh.h"

namespace trovex::ui {
namespace {

using platform::Value;

class CloudSyncEndToEndTest : public testsupport::CloudSyncDatabasesTest {
protected:
    CloudSyncEndToEndTest() : CloudSyncDatabasesTest("trovex-cloudsync-e2e") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(CloudSyncDatabasesTest::SetUp());
        CBOnlineServices::install();
    }
    void TearDown() override {
        closeAddWindow();
        CloudSyncDatabasesTest::TearDown();
        CBOnlineServices::uninstall();
    }

    CBCollectible* addMovie(const std::string& title, CBCollection* collection) {
        auto object = CBItem::newObjectWithEntityName("Movie", document_->managedObjectContext().get());
        auto* movie = dynamic_cast<CBCollectible*>(object.get());
        EXPECT_TRUE(movie);
        if (!movie) return nullptr;
        movie->setValueForKey(Value(title), "Title");
        if (collection) movie->setCollection(collection);
        movie->setDirty(true, false);
        return movie;
    }
    // Adds what each barcode finds through the open database's add window, as a person searches for it on the
    // barcode tab, picks the row found and adds it.
    void addThroughTheAddWindow(const std::vector<std::string>& barcodes) {
        uitest::application();
        // With the queue hidden, as a person who never opened it finds the window: a search runs at once.
        platform::UserDefaults::standard().setObject(Value(int64_t{0}), "kSearchPreferencesShowQueue");
        CBAddWindows::install();
        addWindow_ = CBAddWindows::addWindowFor(*document_);
        const std::shared_ptr<CBAddAutomaticallyMovie>& window = addWindow_;
        window->window();
        (void)window->prepareItemForBeginEdit();
        window->window()->show();
        CBMovieSearchController& tab = window->searchController();
        for (const std::string& barcode : barcodes) {
            for (QAction* item : window->mainToolbar()->actions())
                if (item->objectName() == QStringLiteral("barcodeTab")) item->trigger();
            window->barcodeTextField()->setText(QString::fromStdString(barcode));
            window->searchButton()->click();
            ASSERT_TRUE(uitest::pumpUntil(
                [&] {
                    return !tab.isSearching() && !tab.searchResults().empty() &&
                           tab.searchResults().front()->detail("title") != std::nullopt;
                },
                std::chrono::seconds(15)))
                << barcode;
            QTreeView* outline = window->searchPane()->outline();
            const QRect at = outline->visualRect(
                window->searchPane()->model()->indexOf(tab.searchResults().front().get()).siblingAtColumn(1));
            QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, at.center());
            ASSERT_TRUE(window->addSelectedButton()->isEnabled()) << barcode;
            window->addSelectedButton()->click();
            ASSERT_TRUE(
                uitest::pumpUntil([&] { return window->addController() && !window->addController()->isRunning(); },
                                  std::chrono::seconds(20)));
        }
        closeAddWindow();
    }
    // Closes the add window, when one is open, and drops its saved queues, which would reach the next window.
    void closeAddWindow() {
        if (!addWindow_) return;
        addWindow_->window()->close();
        addWindow_.reset();
        CBAddWindows::uninstall();
        if (std::optional<std::string> support = app_.supportFolder())
            for (const auto& entry : std::filesystem::directory_iterator(*support))
                if (entry.path().extension() == ".kwo") std::filesystem::remove(entry.path());
    }
    // Each movie's discs in rank order with their episodes (a star for one seen), as the store holds them.
    std::vector<std::string> storedDiscs() {
        return stored(
            "SELECT m.Title || ' | ' || d.Rank || ' ' || d.Title || ':' || COALESCE((SELECT group_concat(t, ',') FROM "
            "(SELECT ' ' || e.SequenceNumber || ' ' || e.Title || CASE WHEN e.SeenIt = 1 THEN '*' ELSE '' END AS t "
            "FROM Item e WHERE e._to_Disc = d._pk ORDER BY e.Rank)), '') FROM Item d JOIN Item m ON m._pk = "
            "d._to_Movie WHERE d._entity = (SELECT number FROM _entities WHERE name = 'Disc') ORDER BY m.Title, "
            "d.Rank");
    }
    std::string storedCount(const std::string& entity) {
        return stored("SELECT COUNT(*) FROM Item WHERE _entity = (SELECT number FROM _entities WHERE name = '" +
                      entity + "')")
            .front();
    }

    std::shared_ptr<CBAddAutomaticallyMovie> addWindow_;
};

TEST_F(CloudSyncEndToEndTest, ALinkedArrivalGainsTheOnlineCreditsAndKeepsTheCloudsValues) {
    // A uploads a movie linked to the stand-in's movie 1001 with a title and a genre of its own and no credits.
    ASSERT_NO_FATAL_FAILURE(open("A"));
    auto object = CBItem::newObjectWithEntityName("Movie", document_->managedObjectContext().get());
    auto* movie = dynamic_cast<CBCollectible*>(object.get());
    ASSERT_TRUE(movie);
    movie->setValueForKey(Value("My own title"), "Title");
    movie->setValueForKey(Value("1001"), "KWOID");
    movie->setValueForKey(Value("10011"), "KwoMediaID");
    movie->addRelatedObject(CBItem::objectWithEntityName("Genre", "DisplayName", Value("Home Movies"),
                                                         document_->managedObjectContext().get())
                                .get(),
                            "Genres");
    movie->setDirty(true, false);
    ASSERT_TRUE(document_->saveDocument());
    document_->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
    ASSERT_TRUE(syncOnce());
    ASSERT_EQ(storedCount("Crew"), "0");

    // B receives it with the on-line refresh in place.
    ASSERT_NO_FATAL_FAILURE(open("B"));
    CBCloudSyncOnlineRefresh::install(*sync_);
    standin_.reset();
    ASSERT_TRUE(syncOnce());
    EXPECT_TRUE(sync_->errorList().empty());
    bool searched = false;
    for (const auto& request : standin_.journal())
        searched = searched || request["path"].get<std::string>().find("/sync/") == std::string::npos;
    EXPECT_TRUE(searched);

    EXPECT_EQ(stored("SELECT Title FROM Item WHERE KWOID = '1001'"), std::vector<std::string>{"My own title"});
    // The stand-in's movie has a director and a writer, and two actors.
    EXPECT_EQ(storedCount("Crew"), "2");
    EXPECT_EQ(storedCount("Cast"), "2");
    EXPECT_EQ(stored("SELECT d.DisplayName FROM \"_link_Genre_Movies\" l JOIN Item v ON v._pk IN (l.source, "
                     "l.destination) JOIN Item d ON d._pk = v._to_Delegate WHERE v._entity = (SELECT number FROM "
                     "_entities WHERE name = 'Genre')"),
              std::vector<std::string>{"Home Movies"});
    // The refreshed item is in step with the cloud: nothing to upload.
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
    CBCloudSyncOnlineRefresh::uninstall(*sync_);
}

// A TV series and a box set added on A reach B with the discs and episodes A holds, the episodes' seen states
// applied to them in order, none lost and none made up.
TEST_F(CloudSyncEndToEndTest, ATVSeriesAndABoxSetArriveWithTheDiscsAndEpisodesTheSenderHolds) {
    ASSERT_NO_FATAL_FAILURE(open("A"));
    ASSERT_NO_FATAL_FAILURE(addThroughTheAddWindow({"400000010410", "400000010460"}));
    ASSERT_EQ(storedTitles().size(), 4u) << testing::PrintToString(storedTitles());
    // The person saw the series' second and fifth episodes.
    for (const auto& object : document_->managedObjectContext()->objectsOfEntity("Episode")) {
        const std::string title = object->valueForKey("Title").stringValue();
        if (title != "Episode 2" && title != "Episode 5") continue;
        object->setValueForKey(Value(true), "SeenIt");
    }
    for (const auto& object : document_->managedObjectContext()->objectsOfEntity("Movie"))
        dynamic_cast<CBCollectible*>(object.get())->setDirty(true, false);
    ASSERT_TRUE(document_->saveDocument());
    const std::vector<std::string> sent = storedDiscs();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_NE(std::find(sent.begin(), sent.end(),
                        "Night Lantern (TV Series) | 1 Disc 1: 1 Episode 1, 2 Episode 2*, 3 Episode 3"),
              sent.end())
        << testing::PrintToString(sent);
    document_->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
    ASSERT_TRUE(syncOnce());

    ASSERT_NO_FATAL_FAILURE(open("B"));
    CBCloudSyncOnlineRefresh::install(*sync_);
    ASSERT_TRUE(syncOnce());
    EXPECT_TRUE(sync_->errorList().empty());
    EXPECT_EQ(storedDiscs(), sent);
    EXPECT_EQ(stored("SELECT COUNT(*) FROM Item WHERE Title = 'Untitled Episode'"), std::vector<std::string>{"0"});
    EXPECT_EQ(stored("SELECT group_concat(BoxsetRank) FROM (SELECT BoxsetRank FROM Item WHERE BoxsetRank > 0 "
                     "ORDER BY BoxsetRank)"),
              std::vector<std::string>{"1,2,3"});
    // In step with the cloud: the next run changes nothing.
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(storedDiscs(), sent);
    CBCloudSyncOnlineRefresh::uninstall(*sync_);

    // A later tick on A lands on the same episode on B.
    ASSERT_NO_FATAL_FAILURE(open("A"));
    for (const auto& object : document_->managedObjectContext()->objectsOfEntity("Episode")) {
        if (object->valueForKey("Title").stringValue() != "Episode 6") continue;
        object->setValueForKey(Value(true), "SeenIt");
        auto* episode = dynamic_cast<CBEpisode*>(object.get());
        ASSERT_TRUE(episode && episode->disc() && episode->disc()->movie());
        episode->disc()->movie()->setDirty(true, false);
    }
    ASSERT_TRUE(document_->saveDocument());
    const std::vector<std::string> ticked = storedDiscs();
    ASSERT_NE(ticked, sent);
    ASSERT_TRUE(syncOnce());
    ASSERT_NO_FATAL_FAILURE(open("B"));
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(storedDiscs(), ticked);
}

// The movies of a collection removed with its items on A leave B and never come back by a later sync either way.
TEST_F(CloudSyncEndToEndTest, ARemovedCollectionsMoviesStayDeleted) {
    ASSERT_NO_FATAL_FAILURE(open("A"));
    {
        CBManageCollectionsModel collections(*document_);
        CBManageCollectionsModel::CollectionPtr second = collections.addCollection();
        ASSERT_TRUE(second);
        ASSERT_TRUE(collections.renameCollection(*second, "Lent out"));
        ASSERT_TRUE(addMovie("Kept 1", nullptr));
        ASSERT_TRUE(addMovie("Kept 2", nullptr));
        for (const char* title : {"Gone 1", "Gone 2", "Gone 3"}) ASSERT_TRUE(addMovie(title, second.get()));
    }
    ASSERT_TRUE(document_->saveDocument());
    document_->setPreference(Value(int64_t{0}), "kSyncPersistLastUpdateCount");
    ASSERT_TRUE(syncOnce());
    ASSERT_NO_FATAL_FAILURE(open("B"));
    ASSERT_TRUE(syncOnce());
    ASSERT_EQ(storedTitles().size(), 5u);

    // The person removes the collection with its movies on A, through the manager's remove panel.
    ASSERT_NO_FATAL_FAILURE(open("A"));
    {
        CBManageCollectionsModel collections(*document_);
        collections.initCollections();
        int64_t row = -1;
        for (size_t i = 0; i < collections.collectionsArray().size(); ++i)
            if (collections.collectionsArray()[i]->title() == "Lent out") row = static_cast<int64_t>(i);
        ASSERT_GE(row, 0);
        ASSERT_EQ(collections.removeCollection(row), CBManageCollectionsModel::RemoveStep::AskWhatToDo);
        ASSERT_TRUE(collections.removePanelOK(true, 0));
    }
    const std::vector<std::string> kept = {"Kept 1", "Kept 2"};
    EXPECT_EQ(storedTitles(), kept);
    EXPECT_EQ(document_->deletedCollectibles().size(), 3u);
    ASSERT_TRUE(syncOnce());
    EXPECT_TRUE(document_->deletedCollectibles().empty());

    ASSERT_NO_FATAL_FAILURE(open("B"));
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(storedTitles(), kept);
    // Later runs on both sides bring nothing back.
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(storedTitles(), kept);
    ASSERT_NO_FATAL_FAILURE(open("A"));
    ASSERT_TRUE(syncOnce());
    EXPECT_EQ(storedTitles(), kept);
    const nlohmann::json cloud = standin_.syncState();
    int live = 0;
    for (const auto& item : cloud["items"]) live += item.value("deleted", false) ? 0 : 1;
    EXPECT_EQ(live, 2);
}

}  // namespace
}  // namespace trovex::ui
