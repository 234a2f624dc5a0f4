// The main window's own commands: sorting by a clicked header, Duplicate, Play and the Help menu.
#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QTreeView>

#include "core/browse/CBMainWindowCore.h"
#include "core/browse/CBOutlineReload.h"
#include "core/browse/CBSortDescriptor.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/model/CBLinkMovie.h"
#include "core/moviemodel/CBFileOpener.h"
#include "core/moviemodel/CBMovie.h"
#include "core/online/CBAddAutomatically.h"
#include "core/support/CBMessageService.h"
#include "platform/Value.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"

namespace trovex::ui {

using platform::Value;

namespace {

// The descriptor key of a list column: "self" for the outline column and user-defined fields (the comparator
// reads the row), else the binding followed by "_columnKey", which the row answers with the bound object.
std::string descriptorKeyOf(int logicalColumn, const CBTableColumnMetadata& metadata) {
    const std::string binding = metadata.columnBindingKeyPath.value_or(metadata.columnKey);
    if (logicalColumn == 0 || binding.find("UDFxUDFx") != std::string::npos) return "self";
    return binding + "_columnKey";
}

}  // namespace

void CBLayoutWindowController::listHeaderClicked(int logicalColumn) {
    std::shared_ptr<CBDocument> open = document();
    const std::vector<CBItemListModel::Column>& columns = listModel_->columns();
    // Without a column preset the list shows one column of titles, which sorts like a preset's first column.
    const bool titlesOnly = columns.empty() && columnKeys_.empty() && logicalColumn == 0;
    if (!open || (!titlesOnly && (logicalColumn < 0 || logicalColumn >= static_cast<int>(columns.size()) ||
                                  logicalColumn >= static_cast<int>(columnKeys_.size()))))
        return;
    markImagesNeedReload();
    const std::string columnKey = titlesOnly ? std::string("Title") : columnKeys_[static_cast<size_t>(logicalColumn)];
    const std::string key = titlesOnly
                                ? std::string("self")
                                : descriptorKeyOf(logicalColumn, columns[static_cast<size_t>(logicalColumn)].metadata);
    // A second click on the sorted column reverses it; another column starts ascending.
    const bool reversing = open->applicationPreferenceForKey("kPreferencesListTableSort").stringValue() == key &&
                           open->applicationPreferenceForKey("kPreferencesListTableSortAsc").boolValue();
    CBSortDescriptor made = CBListSort::headerClicked(*open, delegate_, columnKey, key, reversing);
    sortListBy({made});
    // The folder panel comes back where it was after the rows are sorted again.
    const QRect shown = outlineView_->viewport()->rect();
    const std::string visible = "{{0, " + std::to_string(outlineView_->verticalScrollBar()->value()) + "}, {" +
                                std::to_string(shown.width()) + ", " + std::to_string(shown.height()) + "}}";
    open->setApplicationPreference(Value(visible), "kPreferencesOutlineViewVisibleRect");
    if (outlineReload_) outlineReload_->shouldRestoreVisibleRect = true;
    listTableView_->header()->setSortIndicatorShown(true);
    listTableView_->header()->setSortIndicator(logicalColumn,
                                               made.ascending() ? Qt::AscendingOrder : Qt::DescendingOrder);
    if (currentFolder_) showFolderInList(currentFolder_);
    updateCustomSortMenu();
    mainWindowView()->updateCollectionView();
}

void CBLayoutWindowController::duplicateSelectedItem() {
    QModelIndex row = lastSelectedRow();
    if (!core_ || !row.isValid()) return;
    (void)core_->services.duplicateItem(Value(listModel_->objectAt(row)));
}

void CBLayoutWindowController::playSelectedMovie() {
    QModelIndex row = lastSelectedRow();
    platform::ObjectPtr object = row.isValid() ? listModel_->objectAt(row) : nullptr;
    auto movie = object ? std::dynamic_pointer_cast<CBMovie>(object) : nullptr;
    if (!movie || !movie->canPlay()) return;
    if (movie->playMovieFiles()) return;
    // A linked file that is gone (or is not a file one may open) is worth telling: the button said it plays. One
    // that no program took has been told by the opener, with its reason.
    std::vector<CBLinkMovie*> files = movie->filesArrayWithTypeID(2);
    bool isFolder = false;
    std::string whyNot = "The movie has no movie file linked.";
    if (!files.empty() && CBFileOpener::openablePath(files.front()->url(), &isFolder, &whyNot)) return;
    CBAlert alert;
    alert.message = "The movie file could not be opened.";
    alert.informativeText = whyNot;
    alert.style = CBAlertStyle::Warning;
    (void)CBMessageService::shared().runAlert(alert);
}

void CBLayoutWindowController::buildHelpMenu(QMenu* help) {
    auto page = [this, help](const QString& title, int64_t tag, bool manual) {
        QAction* item = help->addAction(title);
        item->setData(QVariant::fromValue<qlonglong>(tag));
        connect(item, &QAction::triggered, this, [this, tag, manual] {
            if (manual)
                delegate_.showHelpManula(tag);
            else
                delegate_.showHelp(tag);
        });
        return item;
    };
    page(QStringLiteral("Movie Trovex Help"), 0, false)->setShortcut(QKeySequence::HelpContents);
    QMenu* topics = help->addMenu(QStringLiteral("Help Topics"));
    struct Topic {
        const char* title;
        int64_t tag;
        bool manual;
    };
    for (const Topic& topic :
         {Topic{"Getting Started", 2, false}, Topic{"Adding Movies Automatically", 6, false},
          Topic{"Adding Movies Manually", 7, false}, Topic{"Editing", 10, false}, Topic{"Loan Manager", 15, false},
          Topic{"Printing", 29, false}, Topic{"Keyboard Shortcuts", 35, false}, Topic{"Backups", 36, false},
          Topic{"Sorting Your Collection", 56, true}, Topic{"Choosing Columns", 57, true}, Topic{"Folders", 58, true},
          Topic{"Cloud Sync", 54, true}, Topic{"Errors in the Sync Report", 55, true},
          Topic{"Your Account", 54, false}}) {
        QAction* item = topics->addAction(QString::fromUtf8(topic.title));
        item->setData(QVariant::fromValue<qlonglong>(topic.tag));
        connect(item, &QAction::triggered, this, [this, topic] {
            if (topic.manual)
                delegate_.showHelpManula(topic.tag);
            else
                delegate_.showHelp(topic.tag);
        });
    }
    help->addSeparator();
    connect(help->addAction(QStringLiteral("Visit Website")), &QAction::triggered, this,
            [this] { delegate_.website(); });
    connect(help->addAction(QStringLiteral("Customer Support")), &QAction::triggered, this,
            [this] { delegate_.support(); });
    connect(help->addAction(QStringLiteral("Test Connection…")), &QAction::triggered, this,
            [] { CBAddAutomatically::showTestConnectionSheet(); });
    help->addSeparator();
}

}  // namespace trovex::ui
