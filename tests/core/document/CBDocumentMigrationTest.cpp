/*
 * Opens movie packages whose store was written with another model version, or with the current
 * one, and checks the outcome in the document, the error and the files on disk. The fixture
 * empties the package folder and registers the model classes before a store is written. writeStore
 * then puts one movie into Movie_data and lets go of the store, after which a CBMovieDocument
 * opens the same path. The outcomes covered are a conversion, the clearing away of an interrupted
 * one, and a refusal that leaves the store's bytes alone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "DocumentTestSupport.h"
#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBMovieDocument.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/moviemodel/CBMovieModelVersions.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/SQLiteStore.h"
#include "support/TestFiles.h"

namespace trovex {
namespace {

namespace fs = std::filesystem;
using platform::Value;

class CBDocumentMigrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        documenttest::freshDefaults();
        CBMovieModel::registerClasses();
        // A copy is kept before every conversion: the program's data folder lists it.
        delegate_.init();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        package_ = fs::path(std::getenv("HOME")) / "documents" / info->name() / "Films.tqbx";
        // An earlier run may have left its package here. writeStore creates the store with
        // IfMissing, so an old one would be opened instead and the tests would count two movies
        // where they expect one.
        fs::remove_all(package_);
        fs::create_directories(package_);
    }

    // A package whose store was written with the given model: one movie titled "Old" with IMDb number 12.
    void writeStore(std::shared_ptr<const platform::ManagedObjectModel> model) {
        auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(std::move(model));
        platform::StoreError error;
        // The ASSERT macros need a function returning void and leave just this helper. The calling
        // test runs on with the failure recorded.
        ASSERT_TRUE(coordinator->addStore(storePath(), platform::StoreCreation::IfMissing, &error)) << error.message;
        platform::ManagedObjectContext context(coordinator);
        auto movie = context.insertNewObject("Movie");
        movie->setValueForKey(Value("Old"), "Title");
        movie->setValueForKey(Value("12"), "ImdbNumber");
        ASSERT_TRUE(context.save(&error)) << error.message;
        // The store is let go before the document opens the same path, and before a test reads the
        // file's bytes to compare them later.
        coordinator->removeStore();
    }
    std::string storePath() const { return (package_ / "Movie_data").string(); }

    CBApplication app_{"3.1.0"};
    // Members are built in the order they are declared, so app_ has to stay above delegate_, whose
    // initializer uses it.
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    fs::path package_;
};

TEST_F(CBDocumentMigrationTest, AnOlderStoreIsMigratedWhenTheDatabaseOpens) {
    writeStore(CBMovieModelVersions::model(8));
    auto document = std::make_shared<CBMovieDocument>(app_);
    CBDocumentError error;
    ASSERT_TRUE(document->open(package_.string(), &error)) << error.message;
    auto movies = document->managedObjectContext()->objectsOfEntity("Movie");
    ASSERT_EQ(movies.size(), 1u);
    EXPECT_EQ(movies.front()->stringForKey("Title"), "Old");
    // writeStore set the number 12 and no imdbUrl, so the address is made on the way: 12 filled up
    // to seven digits gives tt0000012.
    EXPECT_EQ(movies.front()->primitiveValueForKey("imdbUrl"),
              Value("https://www.imdb.com/title/tt0000012/?ref_=movietrovex"));
    document->close();
    // Read from the file after the close, so this is the version that was stored and not what the
    // document believed.
    EXPECT_EQ(*platform::SQLiteStore::modelVersionOfStoreAt(storePath()), CBMovieModel::kModelVersion);
}

// A migration killed part way leaves its new store (and that store's journals) in the package: the next
// opening removes them, whether or not it migrates.
TEST_F(CBDocumentMigrationTest, WhatAKilledMigrationLeftIsRemovedAtTheNextOpening) {
    // Version 8 makes the opening migrate, the current version does not. The leftovers have to go
    // in both cases.
    for (int64_t version : {int64_t(8), CBMovieModel::kModelVersion}) {
        fs::remove_all(package_);
        fs::create_directories(package_);
        writeStore(version == 8 ? CBMovieModelVersions::model(8) : CBMovieModel::makeModel());
        // A store with its -wal and -shm files stands for one killed run. The lone -journal under
        // another suffix shows that a side file goes even when its store is not there.
        for (const char* left :
             {".migrating-5f0c", ".migrating-5f0c-wal", ".migrating-5f0c-shm", ".migrating-77-journal"})
            ASSERT_TRUE(testsupport::writeFile(storePath() + left, "left over"));
        auto document = std::make_shared<CBMovieDocument>(app_);
        CBDocumentError error;
        ASSERT_TRUE(document->open(package_.string(), &error)) << error.message;
        for (const auto& entry : fs::directory_iterator(package_))
            EXPECT_EQ(entry.path().filename().string().find(".migrating-"), std::string::npos)
                << version << ": " << entry.path();
        EXPECT_EQ(document->managedObjectContext()->objectsOfEntity("Movie").size(), 1u);
        document->close();
    }
}

TEST_F(CBDocumentMigrationTest, AStoreThatCannotBeMigratedIsReportedAndLeftAsItWas) {
    // The model is numbered 5 but derived from that of version 8. The refusal has to carry the
    // number found in the store, which is why storeVersion is compared with 5.
    writeStore(platform::deriveModelVersion(*CBMovieModelVersions::model(8), 5, {}));
    const std::string before = testsupport::readFile(storePath());
    auto document = std::make_shared<CBMovieDocument>(app_);
    CBDocumentError error;
    EXPECT_FALSE(document->open(package_.string(), &error));
    EXPECT_EQ(error.code, CBDocumentError::MigrationFailed);
    EXPECT_EQ(error.storeVersion, 5);
    EXPECT_EQ(testsupport::readFile(storePath()), before);
}

}  // namespace
}  // namespace trovex
