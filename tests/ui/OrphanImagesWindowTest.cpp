// File > Remove Orphan Images… on the fixture collection: the pictures of the database's image folder that
// nothing refers to are listed, and the checked ones go to the desktop's trash (a test XDG_DATA_HOME on the same
// file system, so the freedesktop rules pick its trash) while the referenced covers stay.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/browse/CBOutlineReload.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"
#include "ui/FixtureCollection.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/QtWindowController.h"
#include "ui/media/CBMediaWindows.h"
#include "ui/media/CBOrphanImagesWindow.h"

namespace trovex::ui {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(OrphanImagesWindowTest, MovesTheCheckedOrphansToTheTrashAndKeepsTheCovers) {
    testsupport::TemporaryFolder folder{"trovex-orphan-images-window"};
    ScopedEnvironment dataHome("XDG_DATA_HOME", folder.file("data"));
    fs::create_directories(folder.file("data"));
    CBApplication app{"3.1.0"};
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), app};
    testsupport::ScriptedMessageService messages;
    std::shared_ptr<CBDocument> document = uitest::openFixtureCollection(app, delegate, folder, "Orphans.tqbx");
    ASSERT_TRUE(document);
    const std::string images = document->internalCoverDirectory();
    fs::create_directories(images);
    std::vector<std::string> before;
    for (const auto& entry : fs::directory_iterator(images)) before.push_back(entry.path().filename().string());
    ASSERT_TRUE(testsupport::writeFile(images + "/orphan-a.jpg", std::string(250000, 'a')));
    ASSERT_TRUE(testsupport::writeFile(images + "/orphan-b.png", std::string(1500000, 'b')));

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
    QAction* command = window->actionNamed(QStringLiteral("Remove Orphan Images…"));
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(command->isEnabled());
    command->trigger();
    CBOrphanImagesWindow* orphans = CBOrphanImagesWindow::openInstance();
    ASSERT_NE(orphans, nullptr);

    auto* table = orphans->findChild<QTableWidget*>(QStringLiteral("imagesTableView"));
    auto* remove = orphans->findChild<QPushButton*>(QStringLiteral("deleteButton"));
    ASSERT_TRUE(table && remove);
    std::vector<int> ours;
    for (int row = 0; row < table->rowCount(); ++row) {
        QString name = table->item(row, 1)->text();
        if (name == QStringLiteral("orphan-a.jpg") || name == QStringLiteral("orphan-b.png")) ours.push_back(row);
    }
    ASSERT_EQ(ours.size(), 2u);
    EXPECT_FALSE(remove->isEnabled());
    for (int row : ours) table->item(row, 0)->setCheckState(Qt::Checked);
    EXPECT_EQ(orphans->findChild<QLabel*>(QStringLiteral("countLabel"))->text(),
              QStringLiteral("2 of %1 images").arg(table->rowCount()));
    EXPECT_TRUE(orphans->findChild<QLabel*>(QStringLiteral("sizeLabel"))->text().startsWith(QStringLiteral("1.75 MB")));
    orphans->findChild<QPushButton*>(QStringLiteral("thumbnailViewButton"))->click();
    EXPECT_EQ(orphans->findChild<QListWidget*>(QStringLiteral("imagesBrowserView"))->count(), table->rowCount());
    uitest::saveScreenshot(orphans, "orphan-images");

    messages.answerAlert(0);  // Yes
    ASSERT_TRUE(remove->isEnabled());
    remove->click();
    EXPECT_EQ(messages.alerts().size(), 1u);  // the question only: nothing failed
    EXPECT_FALSE(fs::exists(images + "/orphan-a.jpg"));
    EXPECT_EQ(testsupport::readFile(folder.file("data") + "/Trash/files/orphan-b.png").size(), 1500000u);
    EXPECT_TRUE(fs::exists(folder.file("data") + "/Trash/info/orphan-a.jpg.trashinfo"));
    for (const std::string& name : before) EXPECT_TRUE(fs::exists(images + "/" + name)) << name;
    for (int row = 0; row < table->rowCount(); ++row)
        EXPECT_FALSE(table->item(row, 1)->text().startsWith(QStringLiteral("orphan-")));

    CBMediaWindows::uninstall();
    setApplicationMainWindow(nullptr);
    window.reset();
    document.reset();
    for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app.documents())) d->close();
    uitest::pumpFor(std::chrono::milliseconds(20));
}

}  // namespace
}  // namespace trovex::ui
