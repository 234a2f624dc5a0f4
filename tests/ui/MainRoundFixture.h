#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QtTest/QTest>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/online/CBOnlineServices.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/UserDefaults.h"
#include "support/OnlineStart.h"
#include "support/ScriptedMessageService.h"
#include "support/StandinServer.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/MainWindowTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/editing/CBEditingWindows.h"
#include "ui/exchange/CBExchangeCommands.h"
#include "ui/loans/CBLoanWindows.h"
#include "ui/online/CBAddWindows.h"
#include "ui/picklists/CBLookupItemListWindow.h"

namespace trovex::ui {

// The main window on the fixture collection with the windows of the main round installed as the program installs
// them (add by title against the on-line stand-in, edit, lend and return, the pick-list manager, text import and
// export), the add window's queue shown. A window that comes up modally is acted on with onNextWindow.
class MainRoundFixture : public ::testing::Test {
protected:
    static testsupport::StandinServer& standin() {
        static auto* server = new testsupport::StandinServer;  // ended at exit by its owner
        return *server;
    }

    void SetUp() override {
        document_ = uitest::openFixtureCollection(app_, delegate_, folder_, "Round.tqbx");
        ASSERT_TRUE(document_);
        document_->setApplicationPreference(platform::Value(true), "kPreferencesNeverShowSynchronizeSuggestionMessage");
        ASSERT_TRUE(
            platform::UserDefaults::standard().setObject(platform::Value(int64_t{1}), "kSearchPreferencesShowQueue"));
        ASSERT_NO_FATAL_FAILURE(testsupport::useStandin(standin()));
        CBOnlineServices::install();
        CBAddWindows::install();
        CBEditingWindows::install([this] { return document_.get(); });
        CBLoanWindows::install([this] { return document_.get(); });
        CBExchangeCommands::install(app_);
        installPickListWindows();
        window_ = uitest::showMainWindow(delegate_, document_);
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }
    void TearDown() override {
        while (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
            uitest::pumpFor(std::chrono::milliseconds(20));
            if (QApplication::activeModalWidget() == modal) break;
        }
        uitest::pumpFor(std::chrono::milliseconds(20));
        if (std::optional<std::string> support = app_.supportFolder())
            for (const auto& entry : std::filesystem::directory_iterator(*support))
                if (entry.path().extension() == ".kwo") std::filesystem::remove(entry.path());
        removePickListWindows();
        CBLoanWindows::uninstall();
        CBEditingWindows::uninstall();
        CBAddWindows::uninstall();
        CBOnlineServices::uninstall();
        uitest::closeMainWindow(window_, document_, app_);
        CBSubsystemSeams::shared().windowCommands.clear();
    }

    // Runs script on the next modal window that comes up (once it is shown and has the keyboard); the script must
    // close it.
    static void onNextWindow(std::function<void(QWidget*)> script) {
        uitest::answerNextModal<QWidget>([script](QWidget* window) {
            window->activateWindow();
            (void)QTest::qWaitForWindowActive(window);
            script(window);
        });
    }
    std::string storePath() const { return *document_->documentStoreURLFromPath(document_->fileURL()); }
    void settled() { ASSERT_TRUE(uitest::listSettled(*window_)); }

    testsupport::TemporaryFolder folder_{"trovex-main-round"};
    CBApplication& app_ = CBApplication::shared();
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<CBLayoutWindowController> window_;
    testsupport::ScriptedMessageService messages_;
};

}  // namespace trovex::ui
