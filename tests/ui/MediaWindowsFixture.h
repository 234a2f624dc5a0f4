// The file windows as a person reaches them: the fixture collection open in the main window, the media commands
// installed, the message panel scripted, and the saved store read back with the sqlite3 program.
#pragma once

#include <gtest/gtest.h>

#include <QAction>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/browse/CBOutlineReload.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/model/CBItem.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/QtWindowController.h"
#include "ui/media/CBMediaWindows.h"

namespace trovex::ui {

class MediaWindowsTest : public ::testing::Test {
protected:
    // Opens the collection as fileName and shows it in the main window.
    void open(const std::string& fileName) {
        document_ = uitest::openFixtureCollection(app_, delegate_, folder_, fileName);
        ASSERT_TRUE(document_);
        CBMediaWindows::install(delegate_.registries(), [this] { return document_.get(); });
        window_ = std::make_unique<CBLayoutWindowController>(CBLayoutWindowController::Commands{}, delegate_);
        window_->resize(1200, 800);
        window_->show();
        setApplicationMainWindow(window_.get());
        window_->setDocument(document_);
        window_->mainWindowDidLoadDatabase();
        ASSERT_TRUE(
            uitest::pumpUntil([&] { return window_->outlineReload() && window_->outlineReload()->sessionRestored(); }));
    }
    void TearDown() override {
        CBMediaWindows::uninstall();
        setApplicationMainWindow(nullptr);
        window_.reset();
        document_.reset();
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        uitest::pumpFor(std::chrono::milliseconds(20));
    }
    // The File menu's command, enabled.
    QAction* command(const QString& title) {
        window_->validateCommands();
        QAction* action = window_->actionNamed(title);
        EXPECT_TRUE(action && action->isEnabled()) << title.toStdString();
        return action;
    }
    CBMovie* movie(const std::string& title) {
        for (const auto& object : document_->managedObjectContext()->objectsOfEntity("Movie"))
            if (auto* found = dynamic_cast<CBMovie*>(object.get()); found && found->title() == title) return found;
        ADD_FAILURE() << "no movie " << title;
        return nullptr;
    }
    // No movie names a picture any more (the fixture gives some of them covers): a test's own pictures are then
    // the only ones the windows find.
    void forgetFixturePictures() {
        for (const auto& object : document_->managedObjectContext()->objectsOfEntity("Movie"))
            for (const char* key : {"FrontCover", "BackCover"}) object->setValueForKey(platform::Value(""), key);
    }
    // The pick-list value or person of that entity and display name, made when missing.
    platform::ManagedObjectPtr named(const std::string& entity, const std::string& displayName) {
        return CBItem::objectWithEntityName(entity, "DisplayName", platform::Value(displayName),
                                            document_->managedObjectContext().get());
    }
    // What sqlite3 prints for sql on the saved store.
    std::string stored(const std::string& sql) {
        return testsupport::sqliteQuery(*document_->fileURL() + "/" + document_->storeFileName(), sql);
    }
    // The stored attribute of the name row of the entity's value with that display name.
    std::string storedNameValue(const std::string& entity, const std::string& displayName,
                                const std::string& attribute) {
        return stored("SELECT d." + attribute +
                      " FROM Item v JOIN Item d ON d._pk = v._to_Delegate WHERE v._entity = "
                      "(SELECT number FROM _entities WHERE name = '" +
                      entity + "') AND d.DisplayName = '" + displayName + "'");
    }

    testsupport::TemporaryFolder folder_{"trovex-media-windows"};
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    testsupport::ScriptedMessageService messages_;
    std::shared_ptr<CBDocument> document_;
    std::unique_ptr<CBLayoutWindowController> window_;
};

}  // namespace trovex::ui
