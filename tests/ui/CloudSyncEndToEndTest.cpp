// The cloud sync with the subsystems it meets only in the running program: the on-line refresh of arriving linked
// movies and the collections manager, two databases of one account against the stand-in.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/document/CBAccountManager.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBItem.h"
#include "core/online/CBOnlineServices.h"
#include "core/picklists/CBManageCollectionsModel.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/sync/CBCloudSync.h"
#include "platform/MainQueue.h"
#include "support/CloudSyncDatabases.h"
#include "support/MainQueueWait.h"
#include "support/StandinServer.h"
#include "support/StoreQuery.h"
#include "support/TestFiles.h"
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
    std::string storedCount(const std::string& entity) {
        return stored("SELECT COUNT(*) FROM Item WHERE _entity = (SELECT number FROM _entities WHERE name = '" +
                      entity + "')")
            .front();
    }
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
