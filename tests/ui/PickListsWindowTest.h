#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/browse/CBOutlineReload.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/QtWindowController.h"
#include "ui/picklists/CBFieldsAndCollectionsCommands.h"

namespace trovex::ui {

// The main window on the fixture collection, as the application's main window, with the commands of the field
// and collection windows registered (and cleared afterwards).
class PickListsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        document_ = uitest::openFixtureCollection(app_, delegate_, folder_, "PickLists.tqbx");
        ASSERT_TRUE(document_);
        CBFieldsAndCollectionsCommands::install();
        window_ = std::make_unique<CBLayoutWindowController>(CBLayoutWindowController::Commands{}, delegate_);
        window_->resize(1100, 760);
        window_->show();
        setApplicationMainWindow(window_.get());
        window_->setDocument(document_);
        window_->mainWindowDidLoadDatabase();
    }
    void TearDown() override {
        CBSubsystemSeams::shared().windowCommands.clear();
        setApplicationMainWindow(nullptr);
        window_.reset();
        document_.reset();
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        uitest::pumpFor(std::chrono::milliseconds(20));
    }
    // Waits for both halves of the folder panel's reload (the second fills the list in the next turn).
    void reloaded() {
        ASSERT_TRUE(uitest::pumpUntil(
            [this] { return window_->outlineReload() && window_->outlineReload()->sessionRestored(); }));
    }

    testsupport::TemporaryFolder folder_{"trovex-picklists-window"};
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<CBLayoutWindowController> window_;
};

}  // namespace trovex::ui
