// File > Move Images… on the fixture collection: a cover kept in a folder of the user's choice moved into the
// database package, read back from the saved store.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/browse/CBOutlineReload.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/UserDefaults.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/QtWindowController.h"
#include "ui/media/CBMediaWindows.h"

namespace trovex::ui {
namespace {

namespace fs = std::filesystem;
using platform::Value;

TEST(MoveImagesWindowTest, MovesACoverFromTheUsersFolderIntoTheDatabase) {
    testsupport::TemporaryFolder folder{"trovex-move-images-window"};
    CBApplication app{"3.1.0"};
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), app};
    testsupport::ScriptedMessageService messages;
    std::shared_ptr<CBDocument> document = uitest::openFixtureCollection(app, delegate, folder, "Move.tqbx");
    ASSERT_TRUE(document);
    const std::string pictures = folder.file("Pictures");
    fs::create_directories(pictures);
    ASSERT_TRUE(testsupport::writeFile(pictures + "/echoes-front.jpg", "the front cover"));
    CBMovie* echoes = nullptr;
    for (const auto& object : document->managedObjectContext()->objectsOfEntity("Movie"))
        if (auto* movie = dynamic_cast<CBMovie*>(object.get()); movie && movie->title() == "Echoes") echoes = movie;
    ASSERT_NE(echoes, nullptr);
    echoes->setValueForKey(Value(pictures + "/echoes-front.jpg"), "FrontCover");
    ASSERT_TRUE(document->saveDocument());
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(int64_t{2}), "kPreferencesSaveImageIn"));

    CBMediaWindows::install(delegate.registries(), [&document] { return document.get(); });
    auto window = std::make_unique<CBLayoutWindowController>(CBLayoutWindowController::Commands{}, delegate);
    window->resize(1200, 800);
    window->show();
    setApplicationMainWindow(window.get());
    window->setDocument(document);
    window->mainWindowDidLoadDatabase();
    ASSERT_TRUE(
        uitest::pumpUntil([&] { return window->outlineReload() && window->outlineReload()->sessionRestored(); }));

    window->validateCommands();
    QAction* command = window->actionNamed(QStringLiteral("Move Images…"));
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(command->isEnabled());
    bool answered = false;
    uitest::answerNextModal<QDialog>([&answered](QDialog* mover) {
        if (mover->objectName() != QStringLiteral("moveImagesWindow")) return;
        answered = true;
        mover->findChild<QRadioButton*>(QStringLiteral("inPackageButton"))->click();
        uitest::saveScreenshot(mover, "move-images");
        mover->findChild<QPushButton*>(QStringLiteral("startMoveButton"))->click();
    });
    messages.answerAlert(0);
    command->trigger();
    EXPECT_TRUE(answered);
    ASSERT_EQ(messages.alerts().size(), 1u);
    EXPECT_EQ(messages.alerts().front().message, "Items Imported");
    EXPECT_EQ(messages.alerts().front().informativeText, "1 image moved successfully.");
    EXPECT_EQ(testsupport::sqliteQuery(*document->fileURL() + "/" + document->storeFileName(),
                                       "SELECT FrontCover FROM Item WHERE Title = 'Echoes'"),
              "echoes-front.jpg\n");
    EXPECT_EQ(testsupport::readFile(document->internalCoverDirectory() + "/echoes-front.jpg"), "the front cover");
    EXPECT_FALSE(fs::exists(pictures + "/echoes-front.jpg"));

    CBMediaWindows::uninstall();
    setApplicationMainWindow(nullptr);
    window.reset();
    document.reset();
    for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app.documents())) d->close();
    uitest::pumpFor(std::chrono::milliseconds(20));
}

}  // namespace
}  // namespace trovex::ui
