// A database the user cannot write: opened read-only, said once, saves refused with the reason, the package
// left exactly as it was.
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DocumentTestSupport.h"
#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBMovieDocument.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/moviemodel/CBMovieModelVersions.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"

namespace trovex {
namespace {

namespace fs = std::filesystem;
using documenttest::movieTitles;

// Every file of the package, with its contents.
std::map<std::string, std::string> contentsOf(const fs::path& package) {
    // Paths are relative to the package, and folders get an entry too, so a newly made empty
    // folder shows as a difference. Comparing two of these maps finds added, removed and changed
    // files, but not changed permissions or times.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(package))
        files[fs::relative(entry.path(), package).string()] =
            entry.is_regular_file() ? testsupport::readFile(entry.path().string()) : std::string("(folder)");
    return files;
}

class ReadOnlyDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        documenttest::freshDefaults();
        CBMovieModel::registerClasses();
        delegate_.init();
        messages_.acceptAlertsByDefault();
    }
    // The loop goes over a copy of the list, so it stays valid even if closing a document takes it
    // out of the application's own list.
    void TearDown() override {
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
    }

    testsupport::TemporaryFolder folder_{"trovex-read-only"};
    testsupport::ScriptedMessageService messages_;
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
};

// The two cases block writing in different places. A folder without write permission still lets
// the store be opened, but no file can be created beside it. A read-only store sits in a folder
// where new files could be made, so a stray side file would be noticed there.
TEST_F(ReadOnlyDatabaseTest, ADatabaseThatCannotBeWrittenOpensReadOnlyAndIsLeftAsItWas) {
    struct Case {
        const char* what;
        bool folderReadOnly;  // else the store file is
    };
    for (const Case& c : {Case{"folder", true}, Case{"file", false}}) {
        fs::path package = fs::path(folder_.path()) / (std::string(c.what) + ".tqbx");
        fs::path store = package / "Movie_data";
        // The collection is made, saved and closed while everything can still be written. The
        // snapshot taken afterwards therefore holds its settled state, and any later difference
        // comes from the read-only opening.
        ASSERT_TRUE(delegate_.newDBWithFilePath(package.string()));
        documenttest::addMovie(*delegate_.currentDocument(), "Alien");
        ASSERT_TRUE(delegate_.currentDocument()->saveDocument());
        delegate_.currentDocument()->close();
        const std::map<std::string, std::string> before = contentsOf(package);
        // The folder keeps its execute bit, without which the files inside could not be reached at
        // all and opening would fail instead of falling back to read-only.
        if (c.folderReadOnly)
            fs::permissions(package, fs::perms::owner_read | fs::perms::owner_exec);
        else
            fs::permissions(store, fs::perms::owner_read);
        // The message service is shared by both cases, so its list keeps growing and alerts are
        // counted from here.
        const size_t alertsBefore = messages_.alerts().size();
        {
            testsupport::PermissionsApply permissions;
            CBDocumentError error;
            ASSERT_TRUE(delegate_.openDatabaseAtPath(package.string(), &error)) << c.what << ": " << error.message;
            CBDocument* document = delegate_.currentDocument();
            ASSERT_NE(document, nullptr);
            EXPECT_TRUE(document->isReadOnly()) << c.what;
            // The expected text comes from strerror, so the check follows the system's own wording
            // for a denied permission.
            EXPECT_NE(document->readOnlyReason().find(std::strerror(EACCES)), std::string::npos)
                << document->readOnlyReason();
            EXPECT_EQ(movieTitles(*document), std::vector<std::string>{"Alien"});

            // Said once, with the reason.
            std::vector<CBAlert> alerts = messages_.alerts();
            ASSERT_EQ(alerts.size(), alertsBefore + 1) << c.what;
            EXPECT_EQ(alerts.back().message, "The collection is open read-only.");
            EXPECT_NE(alerts.back().informativeText.find(document->readOnlyReason()), std::string::npos)
                << alerts.back().informativeText;

            // An edit cannot be saved, and says why.
            documenttest::addMovie(*document, "Brazil");
            // The refusal must carry its own error code as well as the reason, so that a caller
            // can tell it from other failed saves.
            EXPECT_FALSE(document->saveDocument(&error));
            EXPECT_EQ(error.code, CBDocumentError::ReadOnly);
            EXPECT_NE(error.message.find(document->readOnlyReason()), std::string::npos) << error.message;
            document->close();
            // Neither the refused save nor closing with the unsaved "Brazil" may raise another
            // alert; the one from opening remains the only one.
            EXPECT_EQ(messages_.alerts().size(), alertsBefore + 1);
        }
        // Permissions are given back before the comparison and before the next case. Deleting
        // files needs write permission on the folder that holds them, so a package left locked
        // could not be cleared away.
        fs::permissions(package, fs::perms::owner_all);
        fs::permissions(store, fs::perms::owner_read | fs::perms::owner_write);
        // No side file, no preferences written, no folder made.
        EXPECT_EQ(contentsOf(package), before) << c.what;
    }
}

// A read-only store of an older model cannot be brought up to date: that is what the user is told.
TEST_F(ReadOnlyDatabaseTest, AnOlderStoreThatCannotBeWrittenIsNotMigrated) {
    // The package is built by hand with nothing but a store of model 8, because a collection made
    // through the delegate would not give a store of that chosen version.
    fs::path package = fs::path(folder_.path()) / "Old.tqbx";
    fs::create_directories(package);
    const std::string store = (package / "Movie_data").string();
    {
        auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(CBMovieModelVersions::model(8));
        ASSERT_TRUE(coordinator->addStore(store, platform::StoreCreation::IfMissing));
        // The store is taken off the coordinator before the snapshot, so the document opened below
        // is the only one using the file.
        coordinator->removeStore();
    }
    const std::map<std::string, std::string> before = contentsOf(package);
    fs::permissions(package, fs::perms::owner_read | fs::perms::owner_exec);
    {
        testsupport::PermissionsApply permissions;
        // The document is opened directly instead of through the delegate, so the error is
        // examined just as open reports it.
        auto document = std::make_shared<CBMovieDocument>(app_);
        CBDocumentError error;
        EXPECT_FALSE(document->open(package.string(), &error));
        // Opening read-only is no way out here, since the older store would have to be rewritten
        // first. The message must name the missing write access and must not suggest that the file
        // is something other than a store.
        EXPECT_EQ(error.code, CBDocumentError::MigrationFailed);
        EXPECT_NE(error.message.find("cannot be written"), std::string::npos) << error.message;
        EXPECT_EQ(error.message.find("not a store"), std::string::npos) << error.message;
    }
    fs::permissions(package, fs::perms::owner_all);
    // The failed attempt must leave no half-migrated store and no temporary file behind.
    EXPECT_EQ(contentsOf(package), before);
}

}  // namespace
}  // namespace trovex
