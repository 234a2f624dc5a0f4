// Menus the main window and its windows fill again each time what they list may have changed: refilling one keeps
// no sub-menus of the earlier filling, however often the commands behind it run. Windows opened again show the
// icons they showed before, not new ones.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCommonStyle>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStyleFactory>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/browse/CBDetailsPane.h"
#include "core/model/CBCollectible.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"
#include "ui/PickListsWindowTest.h"
#include "ui/SharedIcons.h"
#include "ui/UiTestSupport.h"
#include "ui/browse/CBDetailsBrowser.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/editing/CBImageTools.h"
#include "ui/exchange/CBExchangeCommands.h"
#include "ui/loans/CBLoanWindows.h"
#include "ui/media/CBAddFilesWindow.h"
#include "ui/media/CBMediaWindows.h"
#include "ui/picklists/CBLookupItemListWindow.h"

namespace trovex::ui {
namespace {

class MenusRefilledTest : public PickListsWindowTest {
protected:
    // The main window learns at its opening which commands wait for their windows; Edit Pick Lists opens on the
    // application's main database.
    void SetUp() override {
        installPickListWindows();
        CBExchangeCommands::install(app_);
        CBMediaWindows::install(delegate_.registries(), [this] { return document_.get(); });
        CBLoanWindows::install([this] { return document_.get(); });
        ASSERT_NO_FATAL_FAILURE(PickListsWindowTest::SetUp());
        CBImageTools::install([this]() -> QWidget* { return window_.get(); }, [this] { return document_.get(); },
                              delegate_.registries());
        CBApplication::shared().addDocument(document_);
        messages_.acceptAlertsByDefault();
    }
    void TearDown() override {
        if (document_) CBApplication::shared().removeDocument(document_.get());
        CBImageTools::uninstall();
        CBMediaWindows::uninstall();
        PickListsWindowTest::TearDown();
        CBLoanWindows::uninstall();
        removePickListWindows();
    }

    // The menus alive once the event loop has had its turn (a sub-menu let go goes then).
    static int menuWidgets() {
        uitest::pumpFor(std::chrono::milliseconds(20));
        int menus = 0;
        for (QWidget* widget : QApplication::allWidgets())
            if (qobject_cast<QMenu*>(widget)) ++menus;
        return menus;
    }

    // Runs a main-menu command whose window is modal, answering it by clicking the button named (by object name or
    // by its text).
    void runWindow(const QString& command, const QString& button, const std::function<void(QWidget*)>& before = {}) {
        bool answered = false;
        uitest::answerNextModal<QWidget>([&](QWidget* shown) {
            if (before) before(shown);
            for (QPushButton* candidate : shown->findChildren<QPushButton*>())
                if ((candidate->objectName() == button || candidate->text() == button) && candidate->isVisible()) {
                    answered = true;
                    candidate->click();
                    return;
                }
        });
        window_->actionNamed(command)->trigger();
        EXPECT_TRUE(answered) << command.toStdString();
    }

    // In the pick-list manager: the Genre list chosen (among the favourites or the other fields), and its table once
    // it shows at least three values; null (with a failure) when either is missing.
    static QTableView* showGenreList(QWidget* manager) {
        auto* kinds = manager->findChild<QListWidget*>(QStringLiteral("otherFieldsTable"));
        auto* favourites = manager->findChild<QListWidget*>(QStringLiteral("mainFieldsTable"));
        QList<QListWidgetItem*> found = favourites->findItems(QStringLiteral("Genre"), Qt::MatchExactly);
        if (found.isEmpty()) found = kinds->findItems(QStringLiteral("Genre"), Qt::MatchExactly);
        if (found.isEmpty()) {
            ADD_FAILURE() << "no Genre list";
            return nullptr;
        }
        found.front()->listWidget()->setCurrentItem(found.front());
        auto* table = manager->findChild<QTableView*>(QStringLiteral("mainTableView"));
        if (!table || !uitest::pumpUntil([&] { return table->model()->rowCount() >= 3; })) {
            ADD_FAILURE() << "the Genre list's values are not shown";
            return nullptr;
        }
        return table;
    }

    QMenu* menuBarMenu(const QString& title) {
        for (QAction* item : window_->menuBar()->actions())
            if (item->menu())
                for (QAction* inner : item->menu()->actions())
                    if (inner->menu() && inner->text() == title) return inner->menu();
        return nullptr;
    }

    testsupport::ScriptedMessageService messages_;
};

// Each command is run once (what it makes at its first run may stay), then again several times: the menus alive
// afterwards are as many as after the first run.
TEST_F(MenusRefilledTest, RunningACommandAgainKeepsNoMenusOfTheEarlierRuns) {
    window_->listTableView()->setCurrentIndex(window_->listModel()->index(0, 0));
    ASSERT_TRUE(uitest::pumpUntil([&] { return window_->detailsPane()->currentSelectedCollectible() != nullptr; }));
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Case> cases = {
        {"Manage User Defined Fields", [&] { runWindow(QStringLiteral("Manage User Defined Fields…"), "OKClicked"); }},
        {"Export Text", [&] { runWindow(QStringLiteral("Export Text…"), QStringLiteral("Cancel")); }},
        {"the details pane's context menu",
         [&] {
             emit window_->detailView()->customContextMenuRequested(QPoint(30, 30));
             uitest::pumpFor(std::chrono::milliseconds(20));
             ASSERT_TRUE(window_->detailsMenu()->isVisible());
             window_->detailsMenu()->hide();
         }},
        {"View > Templates",
         [&] {
             QMenu* templates = menuBarMenu(QStringLiteral("Templates"));
             ASSERT_TRUE(templates);
             emit templates->aboutToShow();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        const int afterFirst = menuWidgets();
        for (int again = 0; again < 3; ++again) c.run();
        EXPECT_EQ(menuWidgets(), afterFirst);
    }
}

// The pick-list manager fills its merge menu again at every change of the selection, while it stays open.
TEST_F(MenusRefilledTest, ThePickListManagersMergeMenuKeepsNoMenusOfEarlierSelections) {
    int afterFirst = -1, afterAll = -1;
    runWindow(QStringLiteral("Edit Pick Lists…"), QStringLiteral("okButton"), [&](QWidget* manager) {
        QTableView* table = showGenreList(manager);
        ASSERT_TRUE(table);
        auto selectFirstAnd = [&](int row) {
            table->clearSelection();
            for (int selected : {0, row})
                table->selectionModel()->select(table->model()->index(selected, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
            uitest::pumpFor(std::chrono::milliseconds(20));
            return static_cast<int>(manager->findChildren<QMenu*>().size());
        };
        afterFirst = selectFirstAnd(1);
        for (int row = 2; row < table->model()->rowCount(); ++row) afterAll = selectFirstAnd(row);
        QMenu* to = manager->findChild<QMenu*>(QStringLiteral("mergeToMenu"));
        ASSERT_TRUE(to);
        EXPECT_EQ(to->actions().size(), 2);
    });
    EXPECT_GT(afterFirst, 0);
    EXPECT_EQ(afterAll, afterFirst);
}

// What a window shows on its buttons (a text field's clear button among them) and in the first rows of its tables:
// icons made once and shared, or kept while their files are unchanged, so that what they paint stays in Qt's pixmap
// cache once rather than once more at every opening or every paint. Opened again, each window shows the very same
// icons, and the program keeps no more of them.
TEST_F(MenusRefilledTest, AWindowOpenedAgainShowsTheSameIconsAndKeepsNoMore) {
    auto iconsShown = [](QWidget* shown) {
        std::set<qint64> keys;
        // (A text field's clear button among them.)
        for (QAbstractButton* button : shown->findChildren<QAbstractButton*>())
            if (!button->icon().isNull()) keys.insert(button->icon().cacheKey());
        for (QAbstractItemView* view : shown->findChildren<QAbstractItemView*>()) {
            QAbstractItemModel* model = view->model();
            if (!model) continue;
            for (int row = 0; row < std::min(model->rowCount(), 5); ++row)
                for (int column = 0; column < model->columnCount(); ++column) {
                    // Asked twice, as a paint does: a model that makes a new icon at every asking gives two keys.
                    for (int asked = 0; asked < 2; ++asked) {
                        const QVariant icon = model->data(model->index(row, column), Qt::DecorationRole);
                        if (icon.metaType() == QMetaType::fromType<QIcon>() && !icon.value<QIcon>().isNull())
                            keys.insert(icon.value<QIcon>().cacheKey());
                    }
                }
        }
        return keys;
    };
    auto pickLists = [&] {
        std::set<qint64> keys;
        runWindow(QStringLiteral("Edit Pick Lists…"), QStringLiteral("okButton"), [&](QWidget* manager) {
            ASSERT_TRUE(showGenreList(manager));
            keys = iconsShown(manager);
        });
        return keys;
    };
    auto collections = [&] {
        std::set<qint64> keys;
        bool answered = false;
        uitest::answerNextModal<QWidget>([&](QWidget* manager) {
            answered = true;
            keys = iconsShown(manager);
            manager->findChild<QPushButton*>(QStringLiteral("OKWindow"))->click();
        });
        QMenu* menu = window_->findChild<QToolButton*>(QStringLiteral("collectionsMenuButton"))->menu();
        for (QAction* command : menu->actions())
            if (command->text() == QStringLiteral("Manage Collections")) command->trigger();
        EXPECT_TRUE(answered);
        return keys;
    };
    // The image viewer, from a click on a movie's cover in the details pane once the movie is clicked in the list
    // (which the pick-list manager's closing has reloaded): the strip shows its two pictures.
    auto clickFirstMovie = [this] {
        QTreeView* list = window_->listTableView();
        reloaded();
        EXPECT_TRUE(uitest::pumpUntil([&] { return list->visualRect(window_->listModel()->index(0, 0)).isValid(); }));
        const QModelIndex first = window_->listModel()->index(0, 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(first).center());
        return uitest::pumpUntil([this] { return window_->detailsPane()->currentSelectedCollectible() != nullptr; });
    };
    ASSERT_TRUE(clickFirstMovie());
    CBCollectible* shown = window_->detailsPane()->currentSelectedCollectible();
    for (int kind : {1, 2}) {
        QImage picture(120, 160, QImage::Format_RGB32);
        picture.fill(kind == 1 ? Qt::darkBlue : Qt::darkRed);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture.save(&buffer, "PNG"));
        ASSERT_TRUE(shown->saveCoverData(
            std::span(reinterpret_cast<const uint8_t*>(png.constData()), static_cast<size_t>(png.size())),
            document_->internalCoverDirectory(), kind, true));
    }
    const QString cover = QString::fromStdString(shown->frontCoverImageLocation().value_or(""));
    ASSERT_FALSE(cover.isEmpty());
    auto imageViewer = [&] {
        std::set<qint64> keys;
        EXPECT_TRUE(clickFirstMovie());
        // The pane shows the movie with its cover.
        EXPECT_TRUE(
            uitest::pumpUntil([&] { return window_->detailView()->toHtml().contains(QFileInfo(cover).fileName()); }));
        bool answered = false;
        uitest::answerNextModal<QDialog>([&](QDialog* viewer) {
            answered = true;
            auto* strip = viewer->findChild<QListWidget*>(QStringLiteral("imageStrip"));
            EXPECT_EQ(strip ? strip->count() : 0, 2);
            keys = iconsShown(viewer);
            viewer->reject();
        });
        emit window_->detailView()->anchorClicked(QUrl::fromLocalFile(cover));
        EXPECT_TRUE(answered);
        return keys;
    };
    // File > Add Link Files…, a folder of two films chosen and scanned: a row with its icon for each file.
    const std::string films = folder_.file("Films");
    std::filesystem::create_directories(films);
    for (const char* name : {"Night Harbor.mkv", "Red River.avi"})
        ASSERT_TRUE(testsupport::writeFile(films + "/" + name, std::string("data of ") + name));
    auto addLinkFiles = [&] {
        std::set<qint64> keys;
        window_->validateCommands();
        QAction* command = window_->actionNamed(QStringLiteral("Add Link Files…"));
        EXPECT_TRUE(command && command->isEnabled());
        if (!command) return keys;
        command->trigger();
        QPointer<CBAddFilesWindow> files = openAddFilesWindowInstance();
        EXPECT_NE(files, nullptr);
        if (!files) return keys;
        uitest::answerNextModal<QFileDialog>([&films](QFileDialog* panel) {
            panel->setDirectory(QString::fromStdString(films));
            static_cast<QDialog*>(panel)->accept();
        });
        files->findChild<QPushButton*>(QStringLiteral("browseButton"))->click();
        files->findChild<QPushButton*>(QStringLiteral("scanButton"))->click();
        EXPECT_TRUE(uitest::pumpUntil([&] { return !files->isScanning(); }, std::chrono::seconds(20)));
        EXPECT_EQ(files->filesOutlineView()->topLevelItemCount(), 2);
        keys = iconsShown(files);
        files->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
        EXPECT_TRUE(files.isNull() || !files->isVisible());
        return keys;
    };
    // The Loan Manager, its search field's clear button shown by a search typed, and clearing it.
    auto loanManager = [&] {
        std::set<qint64> keys;
        runWindow(QStringLiteral("Loan Manager…"), QStringLiteral("closeButton"), [&](QWidget* manager) {
            auto* search = manager->findChild<QLineEdit*>(QStringLiteral("searchField"));
            ASSERT_NE(search, nullptr);
            QAbstractButton* clear = search->findChild<QAbstractButton*>();
            ASSERT_NE(clear, nullptr);
            EXPECT_FALSE(clear->isVisible());
            QTest::keyClicks(search, QStringLiteral("zz"));
            EXPECT_TRUE(uitest::pumpUntil([&] { return clear->isVisible(); }));
            keys = iconsShown(manager);
            clear->click();
            EXPECT_TRUE(search->text().isEmpty());
            EXPECT_TRUE(uitest::pumpUntil([&] { return !clear->isVisible(); }));
        });
        return keys;
    };
    struct Case {
        const char* name;
        std::function<std::set<qint64>()> run;
    };
    for (const Case& c : {Case{"Edit Pick Lists", pickLists}, Case{"Manage Collections", collections},
                          Case{"Multiple Images", imageViewer}, Case{"Add Link Files", addLinkFiles},
                          Case{"Loan Manager", loanManager}}) {
        SCOPED_TRACE(c.name);
        const std::set<qint64> first = c.run();
        EXPECT_FALSE(first.empty());
        const qsizetype keptAfterFirst = SharedIcons::count();
        for (int again = 0; again < 2; ++again) EXPECT_EQ(c.run(), first);
        EXPECT_EQ(SharedIcons::count(), keptAfterFirst);
    }
}

// A style that paints its standard icons in one colour. A style made takes the memory of the last one deleted, as
// an allocator that hands back the block it took back last may do.
class OneColourStyle : public QCommonStyle {
public:
    explicit OneColourStyle(QColor colour) : colour_(colour) {}
    static void* operator new(std::size_t size) {
        if (void* reused = std::exchange(spare(), nullptr)) return reused;
        return ::operator new(size);
    }
    static void operator delete(void* memory) {
        if (spare()) ::operator delete(std::exchange(spare(), nullptr));
        spare() = memory;
    }
    QIcon standardIcon(StandardPixmap, const QStyleOption*, const QWidget*) const override {
        QPixmap picture(16, 16);
        picture.fill(colour_);
        return QIcon(picture);
    }

private:
    static void*& spare() {
        static void* memory = nullptr;
        return memory;
    }
    QColor colour_;
};

QColor colourOf(const QIcon& icon) { return icon.pixmap(16, 16).toImage().pixelColor(8, 8); }

// The style changed while the program runs: the standard icons shown afterwards are the new style's, also when the
// new style takes the place in memory of a style gone before it.
TEST_F(MenusRefilledTest, TheStandardIconsFollowTheStyleChangedAtRunTime) {
    const QString original = QApplication::style()->name();
    QApplication::setStyle(new OneColourStyle(Qt::red));
    const auto red = reinterpret_cast<std::uintptr_t>(QApplication::style());
    EXPECT_EQ(colourOf(SharedIcons::standard(QStyle::SP_DirIcon)), QColor(Qt::red));
    // The red style goes, and the blue one is made where it was.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setStyle(new OneColourStyle(Qt::blue));
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(QApplication::style()), red);
    EXPECT_EQ(colourOf(SharedIcons::standard(QStyle::SP_DirIcon)), QColor(Qt::blue));
    QApplication::setStyle(QStyleFactory::create(original));
    EXPECT_NE(colourOf(SharedIcons::standard(QStyle::SP_DirIcon)), QColor(Qt::blue));
}

}  // namespace
}  // namespace trovex::ui
