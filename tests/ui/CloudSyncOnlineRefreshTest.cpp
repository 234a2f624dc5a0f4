// A linked movie arriving through the cloud is refreshed from the on-line database before the cloud's values
// are loaded: it gains what the cloud copy lacks, and the cloud keeps what it has.
#include <gtest/gtest.h>

#include "core/document/CBAccountManager.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBItem.h"
#include "core/online/CBOnlineServices.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/sync/CBCloudSync.h"
#include "platform/MainQueue.h"
#include "support/DelegateStart.h"
#include "support/MainQueueWait.h"
#include "support/StandinServer.h"
#include "support/StoreQuery.h"
#include "support/TestFiles.h"
#include "ui/sync/CBCloudSyncOnlineRefresh.h"

namespace trovex::ui {
namespace {

using platform::Value;

class CloudSyncOnlineRefreshTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(standin_.isRunning());
        ASSERT_NO_FATAL_FAILURE(testsupport::startDelegate(delegate_, folder_));
        CBOnlineServices::install();
        standin_.pointHostsHere();
        CBAccountManager::sharedManager().setKwouserName("standin");
        CBAccountManager::sharedManager().setKwopassword("standin");
        sync_ = std::make_unique<CBCloudSync>();
    }

    void TearDown() override {
        // TearDown also runs when SetUp stopped early, and then there is no sync object. Otherwise
        // a running sync is cancelled and waited for, so that it is not destroyed in the middle of
        // its work.
        if (sync_) {
            if (sync_->isRunning()) sync_->cancel(true);
            (void)testsupport::waitUntil([this] { return sync_->mySyncService().isIdle(); });
        }
        sync_.reset();
        closeDatabase();
        CBOnlineServices::uninstall();
        // The account manager is shared by the whole process, so the names are cleared to keep
        // them out of later tests.
        CBAccountManager::sharedManager().setKwouserName(std::nullopt);
        CBAccountManager::sharedManager().setKwopassword(std::nullopt);
    }

    void open(const std::string& name) {
        closeDatabase();
        const std::string path = folder_.file(name + ".tqbx");
        ASSERT_NO_FATAL_FAILURE(testsupport::openAndWaitForLoading(
            [&](CBDocumentError* error) { return delegate_.newDBWithFilePath(path, error); }));
        // closeDatabase() has closed the other documents, so the first one in the list is the one
        // just created.
        document_ = app_.documents().front();
        document_->setApplicationPreference(Value(true), "kPreferencesNeverShowSynchronizeSuggestionMessage");
    }

    void closeDatabase() {
        // Queued work is run until none is left, so that changes it makes are in the document
        // before the save.
        while (platform::MainQueue::processPending()) {}
        if (document_) ASSERT_TRUE(document_->saveDocument());
        document_.reset();
        // Loops over a copy of the list, since closing a document may take it out of the
        // application's own list.
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
    }

    bool syncOnce() {
        sync_->resetSync();
        sync_->syncChanges();
        EXPECT_TRUE(testsupport::waitUntil([this] { return sync_->mySyncService().isIdle(); }, 60));
        // True means only that the run was not cancelled. Errors met on the way are not part of
        // the result, so the test looks at errorList() itself.
        return !sync_->cancelled();
    }

    std::vector<std::string> stored(const std::string& sql) {
        return testsupport::sqliteRows(*document_->fileURL() + "/" + document_->storeFileName(), sql);
    }
    std::string storedCount(const std::string& entity) {
        // COUNT(*) gives one row even when nothing matches, so front() has a value, and a count of
        // none is the text "0".
        return stored("SELECT COUNT(*) FROM Item WHERE _entity = (SELECT number FROM _entities WHERE name = '" +
                      entity + "')")
            .front();
    }

    testsupport::TemporaryFolder folder_{"trovex-cloudrefresh"};
    testsupport::StandinServer standin_;
    CBApplication& app_ = CBApplication::shared();
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<CBCloudSync> sync_;
};

TEST_F(CloudSyncOnlineRefreshTest, ALinkedArrivalGainsTheOnlineCreditsAndKeepsTheCloudsValues) {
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
    // A has no crew to send, so any crew found on B must come from the on-line database.
    ASSERT_EQ(storedCount("Crew"), "0");

    // B receives it with the on-line refresh in place.
    ASSERT_NO_FATAL_FAILURE(open("B"));
    // Installed only now, so that A's upload ran without it.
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
    // The genre may be in either column of the link table, hence the IN, and its name is held by
    // the delegate item it points to. Comparing the whole list means that a second genre, brought
    // in by the refresh, would fail the test.
    EXPECT_EQ(stored("SELECT d.DisplayName FROM \"_link_Genre_Movies\" l JOIN Item v ON v._pk IN (l.source, "
                     "l.destination) JOIN Item d ON d._pk = v._to_Delegate WHERE v._entity = (SELECT number FROM "
                     "_entities WHERE name = 'Genre')"),
              std::vector<std::string>{"Home Movies"});
    // The refreshed item is in step with the cloud: nothing to upload.
    EXPECT_EQ(document_->dirtyCollectiblesCount(), 0);
    // Taken off while the sync object still exists, as TearDown destroys it.
    CBCloudSyncOnlineRefresh::uninstall(*sync_);
}

}  // namespace
}  // namespace trovex::ui
