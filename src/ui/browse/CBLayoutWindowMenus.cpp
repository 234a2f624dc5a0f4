// The main window's menus: the menu bar, the list's context menu and the details page's.
#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrinter>
#include <QToolBar>
#include <QTreeView>

#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>

#include "core/browse/CBDetailsPane.h"
#include "core/browse/CBMainWindowCore.h"
#include "core/browse/CBMainWindowMenus.h"
#include "core/browse/CBMenuValidation.h"
#include "core/browse/CBTemplateManager.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/editing/CBEditItemWithOutletsBase.h"
#include "core/model/CBFolder.h"
#include "core/moviemodel/CBFileOpener.h"
#include "core/support/CBDebugger.h"
#include "ui/MenuRefill.h"
#include "ui/QtText.h"
#include "ui/SharedIcons.h"
#include "ui/browse/CBDetailsBrowser.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/browse/CBWaitsFor.h"

namespace trovex::ui {

namespace {

// Builds the menu bar, the search field and the context menus of the list and the details page.
// buildMenus() creates the lasting actions and files them in documentActions_ and similar members,
// and opening a menu of the bar runs validateCommands() to bring them up to date. The context
// menus are finished just before they pop up: showTableMenu() swaps item commands for folder
// commands, and showDetailsMenu() refills its menu and passes clicks on to the matching action in
// validatedActions_. Handlers look up the document, the core and the details pane when they run,
// since these can be absent.
const QKeySequence kEditKey(QStringLiteral("Ctrl+E"));

// The window's command keys win over a text field's own use of the same key: on this desktop Ctrl+E in a field
// moves to the end of its line, and the search field has the keyboard when the window opens.
class CommandKeysOverField : public QObject {
public:
    // The field is the filter's parent, so Qt deletes the filter together with it and no caller
    // has to keep a pointer.
    CommandKeysOverField(QWidget* field, QList<QKeySequence> keys) : QObject(field), keys_(std::move(keys)) {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt sends ShortcutOverride to the focused widget before it tries the shortcuts; a widget
        // that accepts it gets the key as ordinary input. The whole combination is compared, so
        // with Ctrl+E listed, Ctrl+Shift+E still reaches the field.
        if (event->type() == QEvent::ShortcutOverride &&
            keys_.contains(QKeySequence(static_cast<QKeyEvent*>(event)->keyCombination()))) {
            event->ignore();  // not the field's: the shortcut map runs the command
            // Returning true keeps the event from the field's own handler, which could accept it
            // and so keep the key for itself.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QList<QKeySequence> keys_;
};

// Creates an action owned by the menu. The command is copied into the connection and may be empty,
// in which case choosing the entry does nothing; an empty key leaves the action without a
// shortcut.
QAction* addCommand(QMenu* menu, const QString& title, const QKeySequence& key, const std::function<void()>& command) {
    QAction* action = menu->addAction(title);
    if (!key.isEmpty()) action->setShortcut(key);
    QObject::connect(action, &QAction::triggered, menu, [command] {
        if (command) command();
    });
    return action;
}

}  // namespace

// Needs commands_ filled in and moveToCollectionMenu_ created beforehand: the first is copied from
// here, the second is hung into the Items menu.
void CBLayoutWindowController::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    // The function is copied as it is now, so assigning commands_.newDocument later does not
    // change this entry. Save differs: its handler reads commands_.saveDocument at each click.
    newAction_ = addCommand(file, QStringLiteral("New Database…"), QKeySequence::New, commands_.newDocument);
    openAction_ = addCommand(file, QStringLiteral("Open…"), QKeySequence::Open, commands_.openDocument);
    file->addSeparator();
    closeAction_ = addCommand(file, QStringLiteral("Close"), QKeySequence::Close, commands_.closeDocument);
    saveAction_ = addCommand(file, QStringLiteral("Save"), QKeySequence::Save, [this] {
        // Saving by hand is a new attempt: a failure is told again, and a success lets returns save again.
        activationSaveFailed_ = false;
        if (commands_.saveDocument) commands_.saveDocument();
    });
    saveAsAction_ = addCommand(file, QStringLiteral("Save As…"), QKeySequence::SaveAs, commands_.saveDocumentAs);
    file->addSeparator();
    QAction* print = addCommand(file, QStringLiteral("Print…"), QKeySequence::Print, [this] {
        // One print job at a time: while one is running the command does nothing, not even open
        // the dialog.
        if (printJob()) return;
        auto printer = std::make_unique<QPrinter>();
        // Set up before the dialog, so that the dialog starts from landscape and the person can
        // still change it.
        preparePrinter(*printer);
        // A printDialog_ that has been set takes the place of Qt's dialog; either way the result
        // says whether to go on.
        const bool chosen = printDialog_ ? printDialog_(*printer) : [&] {
            QPrintDialog dialog(printer.get(), this);
            return dialog.exec() == QDialog::Accepted;
        }();
        // Ownership of the printer passes to the job. After Cancel it is freed here at the end of
        // the handler.
        if (chosen) printCollection(std::move(printer));
    });
    QAction* folder = addCommand(file, QStringLiteral("Show Database Folder"), QKeySequence(), [this] {
        std::shared_ptr<CBDocument> open = document();
        // A database that has no file yet has no folder to show.
        if (!open || !open->fileURL()) return;
        // The package is itself a folder: the file manager shows the folder that holds it.
        std::filesystem::path package = std::filesystem::path(*open->fileURL()).lexically_normal();
        // A path ending in a slash has an empty file name. "/a/b/My.db/" first becomes
        // "/a/b/My.db", and its parent below is then "/a/b"; without this step the parent would be
        // the package itself.
        if (!package.has_filename()) package = package.parent_path();
        if (std::shared_ptr<CBFileOpener> opener = CBFileOpener::shared())
            opener->openFile(package.parent_path().string());
        else
            CB_DEBUG("No file opener: the database folder is not shown");
    });
    QAction* regenerate = addCommand(file, QStringLiteral("Regenerate Search Strings"), QKeySequence(), [this] {
        if (std::shared_ptr<CBDocument> open = document()) open->regenerateSearchStringsWithAlert(true);
    });
    addWaiting(file, QStringLiteral("Update File Links…"), "updateFileLinks:", kWaitsMedia);
    addWaiting(file, QStringLiteral("Move Images…"), "moveImages:", kWaitsMedia);
    addWaiting(file, QStringLiteral("Remove Orphan Images…"), "removeOrphanImages:", kWaitsMedia);
    addWaiting(file, QStringLiteral("Add Link Files…"), "showAddLinkFilesWindow:", kWaitsMedia);
    backupsMenu_ = file->addMenu(QStringLiteral("Backups"));
    backupsMenu_->setObjectName(QStringLiteral("backupsMenu"));
    backupsMenu_->setEnabled(false);  // until a database with copies is open
    file->addSeparator();
    addWaiting(file, QStringLiteral("Import…"), "runXMLImport:", kWaitsExchange);
    addWaiting(file, QStringLiteral("Export…"), "runXMLExport:", kWaitsExchange);
    addWaiting(file, QStringLiteral("Import Text…"), "runTxtImport:", kWaitsExchange);
    addWaiting(file, QStringLiteral("Export Text…"), "runTxtExport:", kWaitsExchange);
    addWaiting(file, QStringLiteral("Export to KWO Movies…"), "runMobileExport:", kWaitsExchange);
    file->addSeparator();
    // Ctrl+Q whatever keyboard scheme the desktop's theme names (some give Quit no key at all).
    quitAction_ = addCommand(file, QStringLiteral("Quit"), QKeySequence(QStringLiteral("Ctrl+Q")), commands_.quit);
    // On a desktop with an application menu, Qt moves the action there by this role.
    quitAction_->setMenuRole(QAction::QuitRole);
    // Ctrl+Q quits from any window of the program that does not hold the others back (a pop-up, a tool window),
    // not only while the main window is the active one; a modal window still keeps it for itself.
    quitAction_->setShortcutContext(Qt::ApplicationShortcut);
    // Assigned, not appended to: anything put into the list earlier would be lost. The View menu's
    // commands are added further down with push_back.
    documentActions_ = {saveAction_, saveAsAction_, closeAction_, print, folder, regenerate};

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    // Undo and Redo act on the database's undo stack while the edit window records its changes; nothing else is
    // recorded, so they are offered only then.
    auto editWindow = [this]() -> CBEditItemWithOutletsBase* {
        std::shared_ptr<CBDocument> open = document();
        // Looked up anew for each use, because the edit window comes and goes. The cast gives null
        // for another kind of controller, and the callers treat that like no window at all.
        return open ? dynamic_cast<CBEditItemWithOutletsBase*>(open->editController().get()) : nullptr;
    };
    QAction* undo = addCommand(edit, QStringLiteral("Undo"), QKeySequence::Undo, [editWindow] {
        if (CBEditItemWithOutletsBase* window = editWindow()) window->undoEdit();
    });
    QAction* redo = addCommand(edit, QStringLiteral("Redo"), QKeySequence::Redo, [editWindow] {
        if (CBEditItemWithOutletsBase* window = editWindow()) window->redoEdit();
    });
    // Every key the desktop gives them (Redo: Ctrl+Shift+Z and Ctrl+Y).
    undo->setShortcuts(QKeySequence::Undo);
    // setShortcuts() replaces the single key addCommand() gave the action with the full set.
    redo->setShortcuts(QKeySequence::Redo);
    undo->setObjectName(QStringLiteral("undo:"));
    redo->setObjectName(QStringLiteral("redo:"));
    // No edit window is open while the menus are being built, so both start out disabled.
    for (QAction* action : {undo, redo}) {
        action->setEnabled(false);
        action->setStatusTip(
            QStringLiteral("Undo and Redo take back the changes of the edit window while it is open."));
    }
    // Asked as the menu opens, and separately for the two: a window with changes but nothing taken
    // back offers Undo and leaves Redo grey.
    connect(edit, &QMenu::aboutToShow, this, [editWindow, undo, redo] {
        CBEditItemWithOutletsBase* window = editWindow();
        undo->setEnabled(window && window->canUndoEdit());
        redo->setEnabled(window && window->canRedoEdit());
    });
    edit->addSeparator();
    QAction* selectAll =
        addCommand(edit, QStringLiteral("Select All"), QKeySequence::SelectAll, [this] { selectAllItems(); });
    validated(selectAll, "selectAll:");
    validated(addCommand(edit, QStringLiteral("Duplicate"), QKeySequence(QStringLiteral("Ctrl+D")),
                         [this] { duplicateSelectedItem(); }),
              "duplicateItem:");
    addCommand(edit, QStringLiteral("Find"), QKeySequence::Find, [this] { focusQuickSearch(); });
    edit->addSeparator();
    addWaiting(edit, QStringLiteral("Edit Pick Lists…"), "editItemLookupLists:", kWaitsPickLists);
    addWaiting(edit, QStringLiteral("Manage Collections…"), "manageCollections:", kWaitsPickLists);
    addWaiting(edit, QStringLiteral("Manage User Defined Fields…"), "manageUserDefinedFields:", kWaitsPickLists);
    addWaiting(edit, QStringLiteral("Field Defaults…"), "fieldDefaults:", kWaitsPickLists);
    addWaiting(edit, QStringLiteral("Field Names…"), "fieldNames:", kWaitsPickLists);
    addWaiting(edit, QStringLiteral("Auto Mark Custom Images…"), "autoMarkCustomImages:", kWaitsEditing);
    edit->addSeparator();
    addWaiting(edit, QStringLiteral("Preferences…"), "showPreferences:", kWaitsPreferences);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    QMenu* layouts = view->addMenu(QStringLiteral("Layout"));
    layoutGroup_ = new QActionGroup(this);
    for (int i = 0; i < kLayoutCount; ++i) {
        // Layouts count from 0 in the code and from 1 in the menu, so index 4 is "Layout 5". The
        // action's data holds the index, not the number shown.
        QAction* action = layouts->addAction(QStringLiteral("Layout %1").arg(i + 1));
        action->setCheckable(true);
        action->setData(i);
        layoutGroup_->addAction(action);
        connect(action, &QAction::triggered, this, [this, i] {
            // The layout being left is saved while it is still the current one; after the switch
            // its arrangement would already be replaced.
            saveLayout();
            switchToLayout(i, true);
        });
        layoutActions_[static_cast<size_t>(i)] = action;
    }
    layouts->addSeparator();
    addCommand(layouts, QStringLiteral("Next Layout"), QKeySequence(), [this] { switchToNextLayout(); });
    view->addSeparator();
    documentActions_.push_back(
        addCommand(view, QStringLiteral("Make Text Larger"), QKeySequence::ZoomIn, [this] { makeTextLarger(); }));
    documentActions_.push_back(
        addCommand(view, QStringLiteral("Make Text Smaller"), QKeySequence::ZoomOut, [this] { makeTextSmaller(); }));
    documentActions_.push_back(
        addCommand(view, QStringLiteral("Make Text Default"), QKeySequence(), [this] { makeTextDefault(); }));
    fontAction_ = addCommand(view, QStringLiteral("Font…"), QKeySequence(), commands_.modifyFont);
    view->addSeparator();
    showAlphabetBarAction_ = addCommand(view, QStringLiteral("Hide Alphabet Bar"), QKeySequence(), [this] {
        if (!core_) return;
        core_->alphabetBar.showAlphabetBar();
        // The title is fetched after the call, because it depends on whether the bar is now shown.
        showAlphabetBarAction_->setText(QString::fromStdString(core_->alphabetBar.menuItemTitle()));
    });
    documentActions_.push_back(showAlphabetBarAction_);
    collectionStatusMenu_ = view->addMenu(QStringLiteral("Collection Status"));
    // The filter's group numbers: 1 and 2 are the two combined groups, 10 + n one status n alone.
    struct StatusGroupItem {
        const char* title;
        int group;
    };
    // The single statuses use the numbers of the list menu's "Move to" commands: For Sale is
    // status 3 and so group 13, On Order is 4 and so 14, Not In Collection is 0 and so 10.
    const StatusGroupItem statusGroups[] = {{"All", 0},       {"In Collection", 1}, {"Wish List", 2},
                                            {"On Order", 14}, {"For Sale", 13},     {"Not In Collection", 10}};
    for (const StatusGroupItem& statusGroup : statusGroups) {
        // Copied into the handler by value, since the array lives only until this method returns.
        const int tag = statusGroup.group;
        QAction* item = collectionStatusMenu_->addAction(QString::fromUtf8(statusGroup.title));
        item->setCheckable(true);
        item->setData(tag);
        connect(item, &QAction::triggered, this, [this, tag] {
            // A new filter rebuilds the list by itself.
            if (core_) (void)core_->services.setCollectionStatusGroup(tag);
            // These items share no action group, so a click flips just the mark of the item
            // clicked, even one already checked. The marks therefore have to be brought in line
            // with the filter after each click.
            updateCollectionStatusMenu();
        });
    }
    templateMenu_ = view->addMenu(QStringLiteral("Templates"));
    // Filled each time it opens, so the menu does not hold on to a list of templates read at
    // start.
    connect(templateMenu_, &QMenu::aboutToShow, this, [this] { rebuildTemplateMenu(); });
    buildItemViewMenu(view);
    // Qt flips the check mark before it emits triggered, so isChecked() already gives the new
    // state: 1 shows the statistics, 0 the details.
    statisticsAction_ = addCommand(view, QStringLiteral("Statistics"), QKeySequence(),
                                   [this] { setSelectedDetailView(statisticsAction_->isChecked() ? 1 : 0); });
    statisticsAction_->setCheckable(true);
    documentActions_.push_back(statisticsAction_);
    documentActions_.push_back(
        addCommand(view, QStringLiteral("Database Totals…"), QKeySequence(), [this] { showDatabaseTotals(); }));
    view->addSeparator();
    addCommand(view, QStringLiteral("Customize Toolbar…"), QKeySequence(), [this] { customizeToolbar(); });

    QMenu* items = menuBar()->addMenu(QStringLiteral("&Items"));
    // The everyday commands' keys; Return (edit) and Backspace (remove) stay the list's own, where a text field
    // does not need them.
    addWaiting(items, QStringLiteral("Add Automatically…"), "addItemAutomatically:", kWaitsOnline)
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+N")));
    addWaiting(items, QStringLiteral("Add Manually…"), "addItemManually:", kWaitsEditing);
    // The same constant is given to the search field's filter below; with two separate keys the
    // field would take Ctrl+E back.
    addWaiting(items, QStringLiteral("Edit…"), "editItem:", kWaitsEditing)->setShortcut(kEditKey);
    addWaiting(items, QStringLiteral("Edit Multiple…"), "editItems:", kWaitsEditing);
    validated(addCommand(items, QStringLiteral("Remove…"), QKeySequence::Delete, [this] { removeSelectedItems(); }),
              "removeItem:");
    addWaiting(items, QStringLiteral("Update Automatically…"), "updateItemAutomatically:", kWaitsOnline);
    addWaiting(items, QStringLiteral("Link"), "linkItems:", kWaitsOnline);
    addWaiting(items, QStringLiteral("Unlink"), "unlinkItems:", kWaitsOnline);
    addWaiting(items, QStringLiteral("Link All Items…"), "linkAllItems:", kWaitsOnline);
    addWaiting(items, QStringLiteral("Update IMDb Info…"), "updateItemIMDbInfoAutomatically:", kWaitsOnline);
    addWaiting(items, QStringLiteral("Submit to Online Database…"), "submitToCore:", kWaitsOnline);
    addWaiting(items, QStringLiteral("Search Images…"), "searchImages:", kWaitsOnline);
    validated(addCommand(items, QStringLiteral("Play"), QKeySequence(), [this] { playSelectedMovie(); }),
              "playSelectedMovie:");
    items->addSeparator();
    addWaiting(items, QStringLiteral("Lend…"), "loanItem:", kWaitsLoans)
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
    addWaiting(items, QStringLiteral("Return"), "returnItem:", kWaitsLoans);
    addWaiting(items, QStringLiteral("Loan Manager…"), "showLoanManager:", kWaitsLoans);
    items->addSeparator();
    // The details pane is tested at the click, not here, as the menus may be built before it
    // exists.
    QAction* reportError = addCommand(items, QStringLiteral("Report Error…"), QKeySequence(), [this] {
        if (detailsPane_) detailsPane_->reportErrorToCore();
    });
    validated(reportError, "reportErrorToCore:");
    QAction* reportMissing = addCommand(items, QStringLiteral("Report Missing Movie…"), QKeySequence(), [this] {
        if (detailsPane_) detailsPane_->reportMissingMovie();
    });
    validated(reportMissing, "reportMissingMovie:");
    addWaiting(items, QStringLiteral("Upload Cover"), "uploadCoverSelectedItem:", kWaitsSync);
    addWaiting(items, QStringLiteral("Sync Now"), "syncNow:", kWaitsSync);
    addWaiting(items, QStringLiteral("Whole-Collection Exchange…"), "showConnectWindow:", kWaitsSync)
        ->setObjectName(QStringLiteral("showConnectWindow"));
    addWaiting(items, QStringLiteral("Scanners…"), "showScanners:", kWaitsScanners);
    items->addSeparator();
    // The menu itself is made elsewhere and only hung in here; the list's context menu has a
    // submenu of its own that borrows its title.
    items->addMenu(moveToCollectionMenu_);
    addEditingCommands(items, view);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    buildHelpMenu(help);
    help->addSeparator();
    QAction* account =
        addCommand(help, QStringLiteral("KWO Account…"), QKeySequence(), [this] { delegate_.showMyKWOAccount(); });
    account->setObjectName(QStringLiteral("showMyKWOAccount"));
    QAction* cloudSite =
        addCommand(help, QStringLiteral("What is KWO Cloud?"), QKeySequence(), [this] { delegate_.openConnectSite(); });
    cloudSite->setObjectName(QStringLiteral("openConnectSite"));
    // The title follows the stored account each time the menu opens.
    connect(help, &QMenu::aboutToShow, this,
            [this, cloudSite] { cloudSite->setText(QString::fromStdString(delegate_.connectURLMenuItemTitle())); });
    help->addSeparator();
    aboutAction_ = addCommand(help, QStringLiteral("About Movie Trovex"), QKeySequence(), commands_.about);
    aboutAction_->setMenuRole(QAction::AboutRole);
    // Runs after the menus above are in the bar; a menu added to the bar later would miss both
    // steps. QMenu hides tool tips by default, and they have to be turned on for an action's tool
    // tip to show.
    for (QAction* menu : menuBar()->actions()) {
        menu->menu()->setToolTipsVisible(true);
        connect(menu->menu(), &QMenu::aboutToShow, this, [this] { validateCommands(); });
    }

    mainToolBar_ = addToolBar(QStringLiteral("Toolbar"));
    // QMainWindow recognises a toolbar by its object name when it saves and restores its state, so
    // a changed name would lose the stored arrangement.
    mainToolBar_->setObjectName(QStringLiteral("mainToolBar"));
    mainToolBar_->setMovable(false);
    mainToolBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    printAction_ = print;
    searchField_ = new QLineEdit;
    searchField_->setObjectName(QStringLiteral("searchField"));
    searchField_->setMaximumWidth(260);
    // Turned on before the loop below, which looks among the field's actions for the clear button
    // to give it a name.
    searchField_->setClearButtonEnabled(true);
    searchField_->setAccessibleName(QStringLiteral("Search"));
    // Takes just the edit key away from the field; its other editing keys work as usual.
    new CommandKeysOverField(searchField_, {kEditKey});
    quickSearchMenu_ = new QMenu(searchField_);
    QAction* searchIn = searchField_->addAction(SharedIcons::resource("icon_search.png"), QLineEdit::LeadingPosition);
    searchIn->setToolTip(QStringLiteral("Search in:"));
    searchIn->setText(QStringLiteral("Search In"));
    // The clear button shows only a cross: it is read by its name.
    for (QAction* clear : searchField_->findChildren<QAction*>())
        if (clear != searchIn && clear->text().isEmpty()) clear->setText(QStringLiteral("Clear Search"));
    // The point (0, height) is the field's lower left corner, so the menu drops down from under
    // the field.
    connect(searchIn, &QAction::triggered, this,
            [this] { quickSearchMenu_->popup(searchField_->mapToGlobal(QPoint(0, searchField_->height()))); });
    // textEdited comes from typing, not from setText(), so text set by the program starts no
    // search. Escape clears the field by program and for that reason emits the signal itself.
    connect(searchField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (core_) core_->quickSearch.setCurrentSearchString(text.toStdString());
        // The details page marks what was typed.
        if (detailsPane_) detailsPane_->setCurrentSearchString(text.toStdString());
    });
    // Return runs the search with the text in the field as it stands, apart from the updates made
    // while typing.
    connect(searchField_, &QLineEdit::returnPressed, this, [this] {
        if (core_) core_->quickSearch.executeQuickSearchWithString(searchField_->text().toStdString());
    });
}

// Builds the list's context menu once; showTableMenu() later hides, shows and extends it.
// moveToCollectionMenu_ must exist by now, as its title is read here.
void CBLayoutWindowController::buildTableMenu() {
    tableMenu_ = new QMenu(QStringLiteral("tableMenu"), this);
    tableMenu_->setObjectName(QStringLiteral("tableMenu"));
    QMenu* menu = tableMenu_;
    // The item commands forward to the subsystems that register them, but Duplicate and Remove (the window's
    // own); an empty entry marks a separator.
    struct Waiting {
        const char* title;
        const char* action;
        // Null for the two commands the window carries out itself.
        const std::string* waitsFor;
    };
    for (const Waiting& item : {Waiting{"Edit…", "tableMenuEditItem:", &kWaitsEditing},
                                Waiting{"Edit Multiple…", "tableMenuEditMultipleItems:", &kWaitsEditing},
                                Waiting{"Update…", "tableMenuUpdateItems:", &kWaitsOnline},
                                Waiting{"Update IMDb Info…", "tableMenuUpdateItemsIMDbInfo:", &kWaitsOnline},
                                Waiting{"Link", "tableMenuLinkItems:", &kWaitsOnline},
                                Waiting{"Unlink", "tableMenuUnlinkItems:", &kWaitsOnline},
                                Waiting{"Duplicate", "tableMenuDuplicateItem:", nullptr},
                                Waiting{"Remove…", "tableMenuRemoveItems:", nullptr}, Waiting{},
                                Waiting{"Find Cover Image…", "tableMenuFindCover:", &kWaitsMedia},
                                Waiting{"Upload Cover", "tableMenuUploadCover:", &kWaitsSync}, Waiting{}}) {
        // Three cases in this order: no title is a separator, a title without waitsFor runs a
        // method of this window, the rest is forwarded. The title has to be tested first, as a
        // separator has no waitsFor either.
        if (!item.title)
            menu->addSeparator();
        else if (!item.waitsFor)
            validated(addCommand(menu, QString::fromUtf8(item.title), QKeySequence(),
                                 [this, duplicate = std::string_view(item.action) == "tableMenuDuplicateItem:"] {
                                     // Settled once when the entry is built, by comparing the text
                                     // of the action name; comparing the two char pointers would
                                     // not compare their text.
                                     if (duplicate)
                                         duplicateSelectedItem();
                                     else
                                         removeSelectedItems();
                                 }),
                      item.action);
        else
            addWaiting(menu, QString::fromUtf8(item.title), item.action, *item.waitsFor);
    }
    // The collection statuses 0 to 4, in their order.
    struct Status {
        const char* title;
        const char* action;
    };
    // The position in the table is the status passed to tableMenuMoveToStatus(): "Move to Wanted"
    // is 1, "Move to On Order" is 4. Reordering the rows would set wrong statuses.
    const Status statuses[] = {{"Move to Not In Collection", "tableMenuMoveToNotInCollection:"},
                               {"Move to Wanted", "tableMenuMoveToWish:"},
                               {"Move to In Collection", "tableMenuMoveToCollection:"},
                               {"Move to For Sale", "tableMenuMoveToForSale:"},
                               {"Move to On Order", "tableMenuMoveToOnOrder:"}};
    for (int64_t status = 0; status < 5; ++status)
        validated(addCommand(menu, QString::fromUtf8(statuses[status].title), QKeySequence(),
                             [this, status] { tableMenuMoveToStatus(status); }),
                  statuses[status].action);
    tableMoveToCollectionMenu_ = menu->addMenu(moveToCollectionMenu_->title());
    menu->addSeparator();
    validated(addCommand(menu, QStringLiteral("Select All"), QKeySequence(), [this] { tableMenuSelectAll(); }),
              "tableMenuSelectAll:");
    validated(addCommand(menu, QStringLiteral("Select Random"), QKeySequence(), [this] { tableMenuSelectRandom(); }),
              "tableMenuSelectRandom:");

    // With this policy Qt sends the signal instead of a context menu event. For a scroll area such
    // as the list, the point is in viewport coordinates, which is what showTableMenu() expects.
    listTableView_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(listTableView_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { showTableMenu(position); });
}

void CBLayoutWindowController::showTableMenu(const QPoint& position) {
    if (!core_) return;
    // The folder entries of the last opening are dropped now and not when the menu closes, so the
    // handler of a chosen entry can still run after the menu has gone.
    for (QAction* item : folderLevelItems_) tableMenu_->removeAction(item);
    qDeleteAll(folderLevelItems_);
    folderLevelItems_.clear();
    // Undoes the hiding below from an earlier opening on a folder; otherwise the item commands
    // would stay away for good.
    for (QAction* item : tableMenu_->actions()) item->setVisible(true);
    validateCommands();
    // A folder shown in the list (layouts 5 and 6): the top folder offers nothing, a folder of the grouping
    // its level's pick-list commands instead of the item commands.
    QModelIndex row = lastSelectedRow();
    CBFolder* folder = row.isValid() ? listModel_->folderAt(row) : nullptr;
    // A folder without a parent is the top one. With no row selected there is no folder either,
    // and the menu keeps its item commands.
    bool itemsHidden = folder && !folder->parentFolder();
    std::shared_ptr<CBDocument> open = document();
    // The first row of the top level gets no folder commands. Row 0 below a parent does, as its
    // parent index is valid.
    if (folder && open && (row.row() != 0 || row.parent().isValid())) {
        // The list can change while the menu is open. A persistent index follows its row or turns
        // invalid when the row is removed, which a plain index or the folder pointer would not do.
        QPersistentModelIndex kept(row);
        for (const CBMenuEntry& entry : CBMainWindowMenus::folderLevelItems(folder, currentFolderStructure())) {
            // Set inside the loop, so a folder below the top that has no commands of its own
            // leaves the item commands visible.
            itemsHidden = true;
            auto* item = new QAction(QString::fromStdString(entry.title), tableMenu_);
            bool edit = entry.action == "editFolderGroupingCustomClicked:";
            // The key is copied, because the entry belongs to a temporary list that is gone when
            // the loop ends.
            connect(item, &QAction::triggered, this, [this, kept, edit, key = entry.representedObject] {
                std::shared_ptr<CBDocument> shown = document();
                CBFolder* chosen = kept.isValid() ? listModel_->folderAt(kept) : nullptr;
                // The database may have closed, or the row gone, between opening the menu and
                // choosing from it.
                if (!shown || !chosen) return;
                // Editing needs the document and the folder clicked, while managing the list needs
                // just the key.
                if (edit)
                    (void)CBMainWindowMenus::editFolderGroupingCustomClicked(*shown, delegate_, key, chosen);
                else
                    (void)CBMainWindowMenus::manageFolderGroupingCustomClicked(delegate_, key);
            });
            folderLevelItems_.push_back(item);
        }
    }
    // Comes before the folder entries are added, so the loop hides the lasting commands and leaves
    // the new ones visible.
    if (itemsHidden)
        for (QAction* item : tableMenu_->actions()) item->setVisible(false);
    tableMenu_->addActions(QList<QAction*>(folderLevelItems_.begin(), folderLevelItems_.end()));
    tableMenu_->popup(listTableView_->viewport()->mapToGlobal(position));
}

// Refills the details page's menu at each opening from the entries the pane offers for what it
// shows then.
void CBLayoutWindowController::showDetailsMenu(const QPoint& position) {
    if (!detailsPane_ || !core_) return;
    // The submenus go too: QMenu::clear() alone removes their entries but leaves the submenu
    // objects behind, and they would pile up with each opening.
    clearMenuAndSubmenus(detailsMenu_);
    CBValidationSelection selection;
    // Taken once, so that all entries are judged by the same selection.
    selection.items = selectedRowValues();
    for (const CBTemplateMenuItem& entry : detailsPane_->contextMenuItems()) {
        // An entry without an action name stands for a submenu and carries its items with it.
        if (entry.action.empty()) {
            fillTemplateMenu(detailsMenu_->addMenu(QString::fromStdString(entry.title)), entry.submenu);
            continue;
        }
        QAction* item = detailsMenu_->addAction(QString::fromStdString(entry.title));
        // Handled here without asking the validation, so the entry stays enabled whatever is
        // selected.
        if (entry.action == "refreshTemplate:") {
            connect(item, &QAction::triggered, this, [this] {
                if (detailsPane_) detailsPane_->refreshTemplate();
            });
            continue;
        }
        // The same command as the main menu's, answered the same way.
        CBValidation answer = core_->validation.validate(entry.action, selection);
        item->setEnabled(answer.enabled);
        item->setToolTip(plainToolTip(QString::fromStdString(answer.reason)));
        for (const auto& [action, name] : validatedActions_)
            if (name == entry.action) {
                // Passes the click to the lasting action, so the command's code exists in one
                // place. The search stops at the first match, as a second connection would run a
                // command twice for one click.
                connect(item, &QAction::triggered, action, &QAction::trigger);
                break;
            }
    }
    detailsMenu_->popup(detailView_->viewport()->mapToGlobal(position));
}

}  // namespace trovex::ui
