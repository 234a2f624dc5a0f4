/*
 * Builds, drives and tears down the main window for UI tests. showMainWindow makes the window and
 * hands it back only after listSettled has waited for its list; closeMainWindow undoes this in
 * reverse. The folder helpers write to the document rather than to a window, so they suit a call
 * before the window is shown. The sort helper works through the real menu action and dialog, and
 * needs a window already showing its document.
 */
#include "ui/MainWindowTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest/QTest>

#include <chrono>
#include <vector>

#include "core/browse/CBFolderGroupSet.h"
#include "core/browse/CBOutlineReload.h"
#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "ui/UiTestSupport.h"
#include "ui/document/QtWindowController.h"

namespace trovex::uitest {

std::unique_ptr<ui::CBLayoutWindowController> showMainWindow(CBMovieApplicationDelegate& delegate,
                                                             const std::shared_ptr<CBDocument>& document,
                                                             ui::CBLayoutWindowController::Commands commands) {
    auto window = std::make_unique<ui::CBLayoutWindowController>(std::move(commands), delegate);
    window->resize(1100, 760);
    window->show();
    // The application gets a plain pointer while the caller owns the window, so closeMainWindow
    // must clear it before the window is destroyed.
    ui::setApplicationMainWindow(window.get());
    window->setDocument(document);
    window->mainWindowDidLoadDatabase();
    EXPECT_TRUE(listSettled(*window)) << "the main window's list never settled";
    return window;
}

bool listSettled(ui::CBLayoutWindowController& window) {
    // The reload object is tested on every poll because it may not exist yet; a timeout gives
    // false, and the short pump below runs either way.
    const bool restored =
        pumpUntil([&] { return window.outlineReload() && window.outlineReload()->sessionRestored(); });
    pumpFor(std::chrono::milliseconds(60));
    return restored;
}

void closeMainWindow(std::unique_ptr<ui::CBLayoutWindowController>& window, std::shared_ptr<CBDocument>& document,
                     CBApplication& app) {
    ui::setApplicationMainWindow(nullptr);
    window.reset();
    document.reset();
    // Looping over a copy keeps the iteration valid if close() changes the application's own list.
    for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app.documents())) d->close();
    pumpFor(std::chrono::milliseconds(20));
}

void storeFolders(CBDocument& document, CBApplicationDelegate& delegate, const std::vector<std::string>& keys,
                  const std::string& name) {
    CBFolderGroupSet set;
    set.setFolderSetName(name);
    std::vector<CBFolderGroup> groups;
    for (const std::string& key : keys) groups.push_back(CBFolderGroup::folderGroupWithKey(key, delegate.registries()));
    set.changeSelectedFolders(groups);
    std::vector<CBFolderGroupSet> sets{set};
    CBFolderGroupSet::storeFolderGroupSets(document, 0, sets);
    // The current set is recorded by its UUID, not its name, under the key ending in 0, the same
    // index the sets were stored at.
    document.setApplicationPreference(platform::Value(set.UUID()), "kPreferencesCurrentFolderSet_0");
}

void storeGenreFolders(CBDocument& document, CBApplicationDelegate& delegate) {
    storeFolders(document, delegate, {"Genre"}, "Genres");
}

void chooseTheYearAloneToSortBy(ui::CBLayoutWindowController& window, bool descending) {
    // The answer is queued before the action is triggered, since the modal dialog holds up
    // trigger() until it is closed.
    answerNextModal<QWidget>([descending](QWidget* dialog) {
        auto* available = dialog->findChild<QTableWidget*>(QStringLiteral("availableFields"));
        auto* selected = dialog->findChild<QTableWidget*>(QStringLiteral("selectedFields"));
        ASSERT_TRUE(available && selected);
        while (selected->rowCount() > 0) {
            selected->selectRow(0);
            QTest::keyClick(selected, Qt::Key_Space);
        }
        // Rows are matched by the field key in their user data, not by the text shown.
        for (int row = 0; row < available->rowCount(); ++row)
            if (available->item(row, 0)->data(Qt::UserRole).toString() == QStringLiteral("MovieReleaseYear"))
                available->selectRow(row);
        QTest::keyClick(available, Qt::Key_Space);
        ASSERT_EQ(selected->rowCount(), 1);
        // Ascending leaves the order box in column 2 untouched, relying on what a newly chosen
        // field starts with.
        if (descending) {
            auto* order = qobject_cast<QComboBox*>(selected->cellWidget(0, 2));
            ASSERT_TRUE(order);
            order->setCurrentText(QStringLiteral("descending"));
        }
        dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    });
    window.actionNamed(QStringLiteral("Choose Sort Fields..."))->trigger();
}

}  // namespace trovex::uitest
