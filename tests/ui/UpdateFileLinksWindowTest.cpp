// File > Update File Links… on the fixture collection: a cover whose folder moved is repaired through the manual
// panel while a cover in a look-alike folder stays, read back from the saved store.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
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

TEST(UpdateFileLinksWindowTest, RepairsAMovedCoverThroughTheManualPanel) {
    testsupport::TemporaryFolder folder{"trovex-update-links-window"};
    CBApplication app{"3.1.0"};
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), app};
    testsupport::ScriptedMessageService messages;
    std::shared_ptr<CBDocument> document = uitest::openFixtureCollection(app, delegate, folder, "Links.tqbx");
    ASSERT_TRUE(document);
    const std::string oldBase = folder.file("old/base");
    const std::string newBase = folder.file("new/base");
    const std::string lookAlike = folder.file("old/baseX");
    fs::create_directories(newBase);
    ASSERT_TRUE(testsupport::writeFile(newBase + "/echoes-front.jpg", "the front cover"));
    std::vector<CBMovie*> movies;
    for (const auto& object : document->managedObjectContext()->objectsOfEntity("Movie"))
        if (auto* movie = dynamic_cast<CBMovie*>(object.get())) movies.push_back(movie);
    ASSERT_GE(movies.size(), 2u);
    CBMovie* echoes = nullptr;
    for (CBMovie* movie : movies)
        if (movie->title() == "Echoes") echoes = movie;
    ASSERT_NE(echoes, nullptr);
    CBMovie* other = movies.front() == echoes ? movies.back() : movies.front();
    echoes->setValueForKey(Value(oldBase + "/echoes-front.jpg"), "FrontCover");
    other->setValueForKey(Value(lookAlike + "/other.jpg"), "FrontCover");
    ASSERT_TRUE(document->saveDocument());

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
    QAction* command = window->actionNamed(QStringLiteral("Update File Links…"));
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(command->isEnabled());
    std::vector<std::string> oldFolders;
    std::vector<std::string> rescanned;
    bool panelShown = false;
    uitest::answerNextModal<QDialog>([&](QDialog* links) {
        ASSERT_EQ(links->objectName(), QStringLiteral("updateFileLinksWindow"));
        auto* table = links->findChild<QTableWidget*>(QStringLiteral("fileLinksTableView"));
        auto* updateAll = links->findChild<QPushButton*>(QStringLiteral("updateAllButton"));
        ASSERT_TRUE(uitest::pumpUntil([&] { return updateAll->isEnabled(); }));
        EXPECT_EQ(table->horizontalHeaderItem(3)->text(), QStringLiteral("Old Folder"));
        for (int row = 0; row < table->rowCount(); ++row)
            oldFolders.push_back(table->item(row, 3)->text().toStdString());
        // The shared folder is proposed; the person narrows it to the folder that moved.
        uitest::answerNextModal<QDialog>([&](QDialog* panel) {
            panelShown = panel->objectName() == QStringLiteral("manualPanel");
            EXPECT_EQ(panel->findChild<QLineEdit*>(QStringLiteral("manualCurrentBaseFolder"))->text().toStdString(),
                      folder.file("old"));
            panel->findChild<QLineEdit*>(QStringLiteral("manualCurrentBaseFolder"))
                ->setText(QString::fromStdString(oldBase));
            panel->findChild<QLineEdit*>(QStringLiteral("manualNewBaseFolder"))
                ->setText(QString::fromStdString(newBase));
            panel->findChild<QPushButton*>(QStringLiteral("manualOKButton"))->click();
        });
        links->findChild<QPushButton*>(QStringLiteral("manualButton"))->click();
        uitest::saveScreenshot(links, "update-file-links");
        messages.answerAlert(1);
        messages.answerAlert(0);
        updateAll->click();
        ASSERT_TRUE(uitest::pumpUntil([&] { return messages.alerts().size() == 2u && updateAll->isEnabled(); }));
        for (int row = 0; row < table->rowCount(); ++row)
            rescanned.push_back(table->item(row, 3)->text().toStdString());
        links->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    });
    command->trigger();
    EXPECT_TRUE(panelShown);
    std::sort(oldFolders.begin(), oldFolders.end());
    EXPECT_EQ(oldFolders, (std::vector<std::string>{oldBase, lookAlike}));
    EXPECT_EQ(rescanned, (std::vector<std::string>{lookAlike}));
    ASSERT_EQ(messages.alerts().size(), 2u);
    EXPECT_EQ(messages.alerts()[0].informativeText, "This will update 2 file paths. Are you sure?");
    EXPECT_EQ(messages.alerts()[1].message, "Files Updated");
    EXPECT_EQ(messages.alerts()[1].informativeText, "2 files have been updated.");
    const std::string store = *document->fileURL() + "/" + document->storeFileName();
    EXPECT_EQ(testsupport::sqliteQuery(store, "SELECT FrontCover FROM Item WHERE Title = 'Echoes'"),
              newBase + "/echoes-front.jpg\n");
    EXPECT_EQ(
        testsupport::sqliteQuery(store, "SELECT COUNT(*) FROM Item WHERE FrontCover = '" + lookAlike + "/other.jpg'"),
        "1\n");

    CBMediaWindows::uninstall();
    setApplicationMainWindow(nullptr);
    window.reset();
    document.reset();
    for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app.documents())) d->close();
    uitest::pumpFor(std::chrono::milliseconds(20));
}

}  // namespace
}  // namespace trovex::ui
