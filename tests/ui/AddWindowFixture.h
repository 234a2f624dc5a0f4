#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/online/CBInstantSearch.h"
#include "core/online/CBMovieSearchController.h"
#include "core/online/CBOnlineServices.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBResources.h"
#include "platform/UserDefaults.h"
#include "support/OnlineStart.h"
#include "support/StandinServer.h"
#include "support/TestFiles.h"
#include "ui/UiTestSupport.h"
#include "ui/online/CBAddAutomaticallyMovie.h"
#include "ui/online/CBAddWindows.h"

namespace trovex::ui {

// The add window's tests against the on-line database stand-in: settings of the test's own, the stand-in in use,
// and a new database with the on-line services and the add windows installed. openAddWindow shows the database's
// add window; the window, its saved queues and the database go at the end of each test.
class AddWindowFixture : public ::testing::Test {
protected:
    AddWindowFixture(const char* folderName, std::string databaseName)
        : folder_(folderName), databaseName_(std::move(databaseName)) {}

    // One stand-in for the whole program, started on first use.
    static testsupport::StandinServer& standin() {
        static auto* server = new testsupport::StandinServer;  // ended at exit by its owner
        return *server;
    }

    void SetUp() override {
        uitest::application();
        ASSERT_TRUE(platform::UserDefaults::resetStandardForTesting(folder_.path()).ok);
        ASSERT_TRUE(CBApplicationDelegate::registerDefaultsList(platform::UserDefaults::standard(),
                                                                CBResources::defaultsListPath())
                        .ok);
        // As a person who left the queue hidden finds the window: a search runs at once.
        ASSERT_TRUE(
            platform::UserDefaults::standard().setObject(platform::Value(int64_t{0}), "kSearchPreferencesShowQueue"));
        ASSERT_NO_FATAL_FAILURE(testsupport::useStandin(standin()));
        CBAddWindows::install();
        ASSERT_NO_FATAL_FAILURE(testsupport::openOnlineDatabase(delegate_, folder_.file(databaseName_), document_));
    }
    void TearDown() override {
        if (window_ && window_->window()->isVisible()) window_->window()->close();
        window_.reset();
        // The tabs' saved queues and searches would reach the next window opened.
        if (std::optional<std::string> support = app_.supportFolder())
            for (const auto& entry : std::filesystem::directory_iterator(*support))
                if (entry.path().extension() == ".kwo") std::filesystem::remove(entry.path());
        CBThumbnailPool::waitUntilIdle();
        CBAddWindows::uninstall();
        CBOnlineServices::uninstall();
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        document_.reset();
        uitest::pumpFor(std::chrono::milliseconds(20));
    }
    void openAddWindow() {
        window_ = CBAddWindows::addWindowFor(*document_);
        window_->window();
        (void)window_->prepareItemForBeginEdit();
        window_->window()->show();
    }
    CBMovieSearchController& tab() { return window_->searchController(); }

    testsupport::TemporaryFolder folder_;
    std::string databaseName_;
    CBApplication& app_ = CBApplication::shared();
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    std::shared_ptr<CBAddAutomaticallyMovie> window_;
};

}  // namespace trovex::ui
