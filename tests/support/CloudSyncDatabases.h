#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBAccountManager.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/sync/CBCloudSync.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "platform/image/ImageCodec.h"
#include "support/DelegateStart.h"
#include "support/MainQueueWait.h"
#include "support/StandinServer.h"
#include "support/StoreQuery.h"
#include "support/TestFiles.h"

// For the test programs that link the sync library: header only, so the support library stays below it.
namespace trovex::testsupport {

// A cover picture of 40 x 60 pixels all of one grey, as a PNG file's bytes.
inline std::vector<uint8_t> greyCover(uint8_t grey) {
    platform::Image image(40, 60);
    std::fill(image.pixels().begin(), image.pixels().end(), grey);
    return platform::encodePNG(image).value_or(std::vector<uint8_t>());
}

// Another grey cover whose file has exactly as many bytes as the one of that grey (empty when none has).
inline std::vector<uint8_t> greyCoverOfTheByteSizeOf(uint8_t grey) {
    const std::vector<uint8_t> that = greyCover(grey);
    for (int other = grey + 1; other < 256; ++other) {
        std::vector<uint8_t> png = greyCover(static_cast<uint8_t>(other));
        if (png.size() == that.size()) return png;
    }
    return {};
}

// Databases of one account that sync through the stand-in, one open at a time, each kept in the test's folder
// under its name; a sync controller of the test's own, signed in as the stand-in's account.
class CloudSyncDatabasesTest : public ::testing::Test {
protected:
    explicit CloudSyncDatabasesTest(const char* folderName) : folder_(folderName) {}

    void SetUp() override {
        ASSERT_TRUE(standin_.isRunning());
        ASSERT_NO_FATAL_FAILURE(startDelegate(delegate_, folder_));
        standin_.pointHostsHere();
        CBAccountManager::sharedManager().setKwouserName("standin");
        CBAccountManager::sharedManager().setKwopassword("standin");
        sync_ = std::make_unique<CBCloudSync>();
    }

    void TearDown() override {
        if (sync_) {
            if (sync_->isRunning()) sync_->cancel(true);
            (void)waitUntil([this] { return sync_->mySyncService().isIdle(); });
        }
        sync_.reset();
        closeDatabase();
        CBAccountManager::sharedManager().setKwouserName(std::nullopt);
        CBAccountManager::sharedManager().setKwopassword(std::nullopt);
    }

    // Makes (or opens again) the database of that name; it becomes the open one.
    void open(const std::string& name) {
        closeDatabase();
        const std::string path = folder_.file(name + ".tqbx");
        const bool exists = std::filesystem::exists(path);
        ASSERT_NO_FATAL_FAILURE(openAndWaitForLoading([&](CBDocumentError* error) {
            return exists ? delegate_.openDatabaseAtPath(path, error) : delegate_.newDBWithFilePath(path, error);
        }));
        document_ = app_.documents().empty() ? nullptr : app_.documents().front();
        ASSERT_TRUE(document_);
        document_->setApplicationPreference(platform::Value(true), "kPreferencesNeverShowSynchronizeSuggestionMessage");
    }

    // Saves and closes the open database, once the work queued for it has run.
    void closeDatabase() {
        while (platform::MainQueue::processPending()) {}
        if (document_) {
            ASSERT_TRUE(document_->saveDocument());
        }
        document_.reset();
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
    }

    // One run of the controller; answers whether it ended without a cancel.
    bool syncOnce() {
        sync_->resetSync();
        sync_->syncChanges();
        EXPECT_TRUE(waitUntil([this] { return sync_->mySyncService().isIdle(); }, 60));
        return !sync_->cancelled();
    }

    // In a child a test starts: opens the parent's database (the path in the environment variable databaseVariable)
    // through the parent's stand-in (the address in serviceVariable) and syncs once with killer watching, which is
    // to end the process. Skipped when run on its own.
    void syncInChildUntilKilled(const char* databaseVariable, const char* serviceVariable,
                                KWOSyncServiceProgressDelegate& killer) {
        const char* database = std::getenv(databaseVariable);
        const char* service = std::getenv(serviceVariable);
        if (!database || !service) GTEST_SKIP() << "runs in the child its test starts";
        ASSERT_TRUE(platform::UserDefaults::standard().setObject(platform::Value(std::string(service)),
                                                                 "kServiceHostCloudSync"));
        ASSERT_NO_FATAL_FAILURE(openAndWaitForLoading(
            [&](CBDocumentError* error) { return delegate_.openDatabaseAtPath(database, error); }));
        document_ = app_.documents().empty() ? nullptr : app_.documents().front();
        ASSERT_TRUE(document_);
        sync_->mySyncService().addProgressDelegate(&killer);
        (void)syncOnce();
        ADD_FAILURE() << "the run was to be killed";
    }

    // The open database's store, read with sqlite3.
    std::vector<std::string> stored(const std::string& sql) {
        return sqliteRows(*document_->fileURL() + "/" + document_->storeFileName(), sql);
    }
    std::vector<std::string> storedTitles() {
        return stored(
            "SELECT Title FROM Item WHERE _entity = (SELECT number FROM _entities WHERE name = 'Movie') "
            "ORDER BY Title");
    }

    TemporaryFolder folder_;
    StandinServer standin_;
    // The shared application: the controller reaches the open database and the delegate through it.
    CBApplication& app_ = CBApplication::shared();
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<CBCloudSync> sync_;
};

}  // namespace trovex::testsupport
