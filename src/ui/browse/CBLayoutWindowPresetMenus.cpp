// The main window's preset menus (folder grouping, columns, sort), its sync status item and the list's keys.
#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <functional>
#include <vector>

#include "core/browse/CBMainWindowCore.h"
#include "core/browse/CBMainWindowMenus.h"
#include "core/browse/CBSortDescriptor.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/model/CBFolder.h"
#include "core/support/CBDebugger.h"
#include "platform/UserDefaults.h"
#include "ui/MenuRefill.h"
#include "ui/QtText.h"
#include "ui/SharedIcons.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/browse/CBListEditController.h"

namespace trovex::ui {

using platform::Value;

namespace {

// The property of a menu entry's action that holds its command for validate.
constexpr const char* kCommandProperty = "command";
// Both users of this key read it as an integer, where any nonzero value means ascending.
// updateFoldersAsc writes only 0 or 1.
constexpr const char* kPreferencesFoldersAsc = "kPreferencesFoldersAsc";

// The button is made without a parent, so the caller must put it into a layout or tool bar, which
// then owns it. The menu stays the caller's as well: QToolButton::setMenu does not take ownership,
// which is why buildPresetMenus parents its menus to the window.
QToolButton* popUpButton(const QString& name, const QString& title, const QString& toolTip, QMenu* menu) {
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setText(title);
    button->setToolTip(toolTip);
    // With InstantPopup a click anywhere on the button opens the menu, so the button needs no
    // clicked handler of its own.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setMenu(menu);
    return button;
}

// Lets the list's keys reach the window before the view's own handling.
class ListKeys : public QObject {
public:
    // As a child of the window the filter is deleted along with it, so the reference it holds does
    // not outlive the window in use.
    explicit ListKeys(CBLayoutWindowController& window) : QObject(&window), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // A true answer from listKeyPressed ends the event here and the list never sees it. On
            // false the key goes on to the view's normal handling.
            if (window_.listKeyPressed(key->key(), key->modifiers())) return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    CBLayoutWindowController& window_;
};

}  // namespace

// Builds the empty menus, buttons and connections; the entries come later from the updateCustom...
// methods. The menu bar, tool bar, search field, folder panel and list must already exist. It is
// meant to run once per window, since a second run would insert another Folders menu and a second
// set of buttons.
void CBLayoutWindowController::buildPresetMenus() {
    foldersMenu_ = new QMenu(QStringLiteral("Folders"), this);
    foldersMenu_->setObjectName(QStringLiteral("foldersMenu"));
    QAction* items = nullptr;
    // The match is on the full menu text, mnemonic ampersand included, so renaming that menu
    // breaks it. With no match items stays null, and insertMenu then appends Folders at the end of
    // the bar instead of placing it before Items.
    for (QAction* menu : menuBar()->actions())
        if (menu->text() == QLatin1String("&Items")) items = menu;
    menuBar()->insertMenu(items, foldersMenu_);
    treeFoldersMenu_ = new QMenu(this);
    treeFoldersMenu_->setObjectName(QStringLiteral("treeFoldersMenu"));
    auto* groupingMenu = new QMenu(this);
    auto* columnMenu = new QMenu(this);
    auto* sortMenu = new QMenu(this);
    for (QMenu* menu : {foldersMenu_, treeFoldersMenu_, groupingMenu, columnMenu, sortMenu}) {
        // QMenu hides its actions' tool tips by default. validateEntries puts the reason for an
        // entry's state there, so without this the user would not see it.
        menu->setToolTipsVisible(true);
        // The selection may have changed since the menu was filled, so the states are worked out
        // again at every opening. The pointer is captured by value because the loop variable is
        // gone by then.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateEntries(menu); });
    }
    // The folder panel's menu names the level of the folder selected at the moment it opens.
    connect(treeFoldersMenu_, &QMenu::aboutToShow, this, [this] {
        updateCustomFoldersMenu();
        validateEntries(treeFoldersMenu_);
    });
    // Without this policy the view does not emit customContextMenuRequested, and the folder
    // panel's menu would not open.
    outlineView_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(outlineView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        // For a scroll area the position is in viewport coordinates, so mapping from the view
        // itself would shift the menu by the frame and header. popup emits aboutToShow first,
        // which fills the menu before it appears.
        if (core_) treeFoldersMenu_->popup(outlineView_->viewport()->mapToGlobal(position));
    });

    folderGroupingButton_ = popUpButton(QStringLiteral("folderGroupingButton"), QStringLiteral("No Folders"),
                                        QStringLiteral("Folder grouping"), groupingMenu);
    folderGroupingButton_->setIcon(SharedIcons::resource("GenericFolderIcon-16x16.png"));
    folderGroupingButton_->setAutoRaise(true);
    // Over the folder panel: the grouping pop-up and the folders' sort direction.
    auto* folderButtonBar = new QWidget(contentTreeView_);
    folderButtonBar->setObjectName(QStringLiteral("folderButtonBar"));
    auto* barLayout = new QHBoxLayout(folderButtonBar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(0);
    barLayout->addWidget(folderGroupingButton_, 1);
    foldersAscButton_ = new QToolButton(folderButtonBar);
    foldersAscButton_->setObjectName(QStringLiteral("foldersAscButton"));
    foldersAscButton_->setAutoRaise(true);
    foldersAscButton_->setToolTip(QStringLiteral("Folder sort order"));
    // It shows only an arrow: a screen reader says what its tip says.
    foldersAscButton_->setAccessibleName(foldersAscButton_->toolTip());
    connect(foldersAscButton_, &QToolButton::clicked, this, [this] { updateFoldersAsc(); });
    barLayout->addWidget(foldersAscButton_);
    // The cast is unchecked: the folder panel's layout has to be a box layout. Index 0 puts the
    // bar above everything already in it.
    static_cast<QBoxLayout*>(contentTreeView_->layout())->insertWidget(0, folderButtonBar);
    // Must come after foldersAscButton_ is created, because it sets the first icon on that button.
    updateFolderSortButton();

    columnSetButton_ = popUpButton(QStringLiteral("columnSetButton"), QStringLiteral("Columns"),
                                   QStringLiteral("Column preset"), columnMenu);
    sortSetButton_ =
        popUpButton(QStringLiteral("sortSetButton"), QStringLiteral("Sort"), QStringLiteral("Sort preset"), sortMenu);
    sortSetButton_->setIcon(SharedIcons::resource("icon_sort_asc.png"));
    // Beside the search field, after the stretch that pushes it right.
    QAction* search = nullptr;
    // A tool bar holds its widgets through actions, so the search field's action has to be looked
    // up to insert before it. If it is not found, search stays null and insertWidget appends at
    // the end.
    for (QAction* action : mainToolBar_->actions())
        if (mainToolBar_->widgetForAction(action) == searchField_) search = action;
    mainToolBar_->insertWidget(search, columnSetButton_);
    mainToolBar_->insertWidget(search, sortSetButton_);
    // The buttons stay disabled until a document is open: setGroupingMenus enables the first,
    // refillPresetMenu the other two.
    for (QWidget* button : {static_cast<QWidget*>(folderGroupingButton_), static_cast<QWidget*>(columnSetButton_),
                            static_cast<QWidget*>(sortSetButton_)})
        button->setEnabled(false);

    listTableView_->installEventFilter(new ListKeys(*this));
}

// Flips the stored direction: a stored 1 reads as ascending and becomes 0, a stored 0 becomes 1.
// The new value is written before the button and the folder panel are refreshed, since
// updateFolderSortButton reads the default again rather than being told the direction.
void CBLayoutWindowController::updateFoldersAsc() {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const bool ascending = defaults.integerForKey(kPreferencesFoldersAsc) != 0;
    (void)defaults.setObject(platform::Value(int64_t{ascending ? 0 : 1}), kPreferencesFoldersAsc);
    updateFolderSortButton();
    reloadOutlineView();
}

void CBLayoutWindowController::updateFolderSortButton() {
    const bool ascending = platform::UserDefaults::standard().integerForKey(kPreferencesFoldersAsc) != 0;
    foldersAscButton_->setIcon(SharedIcons::resource(ascending ? "icon_sort_asc.png" : "icon_sort_desc.png"));
    // The icon's name without its extension is kept as a dynamic property, so the direction shown
    // can be read back from the button. It has to change together with the icon.
    foldersAscButton_->setProperty("image",
                                   ascending ? QStringLiteral("icon_sort_asc") : QStringLiteral("icon_sort_desc"));
}

// Asks the core, entry by entry, whether each command applies to the rows selected now, then sets
// the enabled state and the tool tip from the answer. It changes only existing actions, so it can
// run repeatedly on the same menu.
void CBLayoutWindowController::validateEntries(QMenu* menu) {
    CBValidationSelection selection;
    selection.items = selectedRowValues();
    // Filled in once before the loop, so every command of this menu is checked against the same
    // selection object. Each submenu builds its own in the recursive call.
    selection.answers.emplace();
    for (QAction* action : menu->actions()) {
        // An entry that opens a submenu is not validated itself; only the entries inside it are.
        if (action->menu()) {
            validateEntries(action->menu());
            continue;
        }
        const std::string command = action->property(kCommandProperty).toString().toStdString();
        // Separators and other entries without the command property give an empty string here and
        // keep the state they have.
        if (command.empty()) continue;
        CBValidation answer;
        if (core_) {
            answer = core_->validation.validate(command, selection, action->text().toStdString());
        } else {
            // Without a core there is nothing to ask, so every entry that carries a command is
            // disabled.
            answer.enabled = false;
        }
        action->setEnabled(answer.enabled);
        // The core's reason takes precedence; with no reason the tip repeats the entry's own text.
        action->setToolTip(
            plainToolTip(answer.reason.empty() ? action->text() : QString::fromStdString(answer.reason)));
    }
}

// Every entry chosen in a menu filled by fillPresetMenu arrives here. The command text selects the
// handler, and representedObject carries the preset's identifier for the handlers that take one. A
// new command needs a branch here, otherwise choosing it only writes a debug line.
void CBLayoutWindowController::presetEntryChosen(const CBMenuEntry& entry) {
    const std::string& command = entry.action;
    if (command == "noGrouping:") {
        noGrouping();
    } else if (command == "folderGroupingCustomClicked:") {
        folderGroupingCustomClicked(entry.representedObject);
    } else if (command == "columnSetClicked:") {
        columnSetClicked(entry.representedObject);
    } else if (command == "sortColumnSetClicked:") {
        sortColumnSetClicked(entry.representedObject);
    } else if (command == "editFolderGroupingCustomClicked:" || command == "manageFolderGroupingCustomClicked:") {
        // The shared pointer keeps the document alive for the whole call, even if the window lets
        // go of it meanwhile.
        std::shared_ptr<CBDocument> open = document();
        if (!open) return;
        if (command == "editFolderGroupingCustomClicked:")
            (void)CBMainWindowMenus::editFolderGroupingCustomClicked(*open, delegate_, entry.representedObject,
                                                                     currentFolder_);
        else
            (void)CBMainWindowMenus::manageFolderGroupingCustomClicked(delegate_, entry.representedObject);
    } else if (command == "showEditFolderGrouping:") {
        showEditFolderGrouping();
    } else if (command == "editTableColumns:") {
        showTableColumnEditor();
    } else if (command == "showSortFieldEditor:") {
        showSortFieldEditor();
    } else {
        CB_DEBUG("No command for " + command);
    }
}

// Rebuilds the three grouping menus and the button's title from a single answer of the core, so
// they agree with each other. Callers run it after anything that changes the grouping, and the
// folder panel's menu runs it on opening.
void CBLayoutWindowController::updateCustomFoldersMenu() {
    std::shared_ptr<CBDocument> open = document();
    if (!open || !coreView_) {
        // Stale entries would still refer to presets of the closed document, so all three menus
        // are emptied, not just the button disabled.
        for (QMenu* menu : {foldersMenu_, treeFoldersMenu_, folderGroupingButton_->menu()}) clearMenuAndSubmenus(menu);
        folderGroupingButton_->setText(QStringLiteral("No Folders"));
        folderGroupingButton_->setEnabled(false);
        return;
    }
    CBMainWindowMenus::GroupingMenus menus = CBMainWindowMenus::groupingMenus(*open, delegate_, currentFolder_);
    setGroupingMenus(menus.popup, menus.foldersMenu, menus.treeFoldersMenu, menus.popupTitle);
}

void CBLayoutWindowController::setGroupingMenus(const std::vector<CBMenuEntry>& popup,
                                                const std::vector<CBMenuEntry>& foldersMenu,
                                                const std::vector<CBMenuEntry>& treeFoldersMenu,
                                                const std::string& popupTitle) {
    fillPresetMenu(folderGroupingButton_->menu(), popup);
    fillPresetMenu(foldersMenu_, foldersMenu);
    fillPresetMenu(treeFoldersMenu_, treeFoldersMenu);
    folderGroupingButton_->setText(QString::fromStdString(popupTitle));
    // Undoes the disabling done at construction and by updateCustomFoldersMenu when no document
    // was open.
    folderGroupingButton_->setEnabled(true);
}

namespace {

// Refills a preset pop-up from the core's entries for the open database; disabled without one.
void refillPresetMenu(QToolButton* button, const CBDocument* open,
                      const std::function<std::vector<CBMenuEntry>(const CBDocument&)>& entries,
                      const std::function<void(QMenu*, const std::vector<CBMenuEntry>&)>& fill) {
    // Clearing comes before the check for a document, so closing one leaves an empty menu behind
    // the disabled button.
    clearMenuAndSubmenus(button->menu());
    button->setEnabled(open != nullptr);
    if (open) fill(button->menu(), entries(*open));
}

}  // namespace

void CBLayoutWindowController::updateCustomColumnFieldsMenu() {
    // The raw pointer is valid for the whole refill: the temporary shared pointer returned by
    // document() lives until the end of this statement. Storing the pointer for later would lose
    // that guarantee.
    refillPresetMenu(
        columnSetButton_, document().get(),
        [this](const CBDocument& open) { return CBMainWindowMenus::columnPresetMenu(open, delegate_); },
        [this](QMenu* menu, const std::vector<CBMenuEntry>& entries) { fillPresetMenu(menu, entries); });
}

void CBLayoutWindowController::updateCustomSortMenu() {
    refillPresetMenu(
        sortSetButton_, document().get(),
        [this](const CBDocument& open) { return CBMainWindowMenus::sortPresetMenu(open, delegate_); },
        [this](QMenu* menu, const std::vector<CBMenuEntry>& entries) { fillPresetMenu(menu, entries); });
}

// Common way in for the grouping, column and sort menus. It ties each entry to presetEntryChosen
// and validates at once, so the states are right even before the menu is first opened.
void CBLayoutWindowController::fillPresetMenu(QMenu* menu, const std::vector<CBMenuEntry>& entries) {
    fillMenu(menu, entries, [this](const CBMenuEntry& entry) { presetEntryChosen(entry); });
    validateEntries(menu);
}

// Despite its name it refreshes only the three preset menus and their buttons; the list's columns
// are left alone.
void CBLayoutWindowController::setupTableColumns() {
    updateCustomFoldersMenu();
    updateCustomSortMenu();
    updateCustomColumnFieldsMenu();
}

void CBLayoutWindowController::columnSetClicked(const std::string& uuid) {
    std::shared_ptr<CBDocument> open = document();
    if (!open || uuid.empty()) return;
    // The column calls below are not given the uuid, so the choice is stored before they run. The
    // menus are refilled last, once the new preset is in place.
    open->setApplicationPreference(Value(uuid), CBApplicationDelegate::preferencesCurrentColumnSet());
    removeAllColumnsFromListTable();
    addColumnsToListTable();
    setupTableColumns();
}

void CBLayoutWindowController::sortColumnSetClicked(const std::string& uuid) {
    std::shared_ptr<CBDocument> open = document();
    if (!open) return;
    // Comes before the check for an empty uuid, so with a document open the images are marked for
    // reloading even when no preset is given and the sort stays as it was.
    markImagesNeedReload();
    if (uuid.empty()) return;
    open->setApplicationPreference(Value(uuid), CBApplicationDelegate::preferencesCurrentSortFieldSet());
    // Runs after the preference is stored, because it receives no uuid and works from the
    // document.
    sortFieldDidChange();
    updateCustomSortMenu();
    mainWindowView()->updateCollectionView();
}

void CBLayoutWindowController::sortFieldDidChange() {
    std::shared_ptr<CBDocument> open = document();
    if (!open) return;
    (void)CBListSort::sortFieldDidChange(*open, delegate_);
    applyPrefsSorting();
    // No header stands for a preset's order.
    listTableView_->header()->setSortIndicatorShown(false);
    // The rows of the folder shown are sorted again (the folders keep their order), and the image views follow.
    if (currentFolder_)
        showFolderInList(currentFolder_);
    else
        markImagesNeedReload();
}

void CBLayoutWindowController::folderGroupingCustomClicked(const std::string& uuid) {
    std::shared_ptr<CBDocument> open = document();
    if (!open) return;
    // This flag, the statistics reset and the image mark are set as soon as a document is open. An
    // empty uuid then leaves the grouping itself unchanged.
    justSwitchedFolder_ = true;
    // The statistics of the earlier grouping's field are built again when next shown.
    viewSwitch_.groupingWasPicked();
    markImagesNeedReload();
    if (uuid.empty()) return;
    CBMainWindowMenus::changeFolderGrouping(*open, *mainWindowView(), uuid);
    // Refilled after the change, so the button's title and the menus describe the new grouping
    // rather than the previous one.
    updateCustomFoldersMenu();
}

void CBLayoutWindowController::noGrouping() {
    std::shared_ptr<CBDocument> open = document();
    if (!open) return;
    CBMainWindowMenus::noGrouping(*open, *mainWindowView());
    updateCustomFoldersMenu();
}

// ---- Sync status ----

void CBLayoutWindowController::setSyncStatusItem(const std::string& toolTip, const std::string& image) {
    syncStatusToolTip_ = toolTip;
    // The image is named without its extension: "abc" loads "abc.png".
    syncStatusItem_->setIcon(SharedIcons::resource(image + ".png"));
    validateCommands();
}

void CBLayoutWindowController::showSyncStatusText(const std::string& text) {
    syncStatusTextField_->setText(QString::fromStdString(text));
}

void CBLayoutWindowController::showSyncSpinner(bool shown) { statusBarLoadingSpinner_->setVisible(shown); }

void CBLayoutWindowController::updateSyncStatus(bool) {
    // An open sync window makes its own check and is followed by one when it closes; a second check meanwhile
    // would answer into that window and repeat its messages.
    if (core_ && core_->autoSync.syncWindowOpen()) return;
    const auto& engine = CBSubsystemSeams::shared().cloudSync;
    // The sync subsystem installs this function; until it has, the status check does nothing.
    if (engine.determineCloudSyncStatus) engine.determineCloudSyncStatus(true, false);
}

void CBLayoutWindowController::doCloudSync() {
    // The window is opened from the callback, so control comes back to openCloudSyncWindow through
    // autoSync and not directly from here.
    if (core_) core_->autoSync.doCloudSync([this] { openCloudSyncWindow(); });
}

void CBLayoutWindowController::openCloudSyncWindow() {
    std::shared_ptr<CBDocument> open = document();
    if (!core_ || !open) return;
    std::vector<platform::ObjectPtr> selected;
    // Rows whose value holds no object are left out, so the list can be shorter than the
    // selection, or empty.
    for (const Value& row : selectedRowValues())
        if (const platform::ObjectPtr& object = row.object()) selected.push_back(object);
    const auto& runWindow = CBSubsystemSeams::shared().runCloudSyncWindow;
    // Without a sync window the block taken for it is still released.
    if (!runWindow) CB_DEBUG("No sync window: the sync subsystem has not installed one");
    // The block captures the local document by reference, so it has to run before this method
    // returns. Deferring it would leave the reference dangling.
    core_->openCloudSyncWindow(selected, [&] {
        if (runWindow) runWindow(*open);
    });
}

// ---- Keys ----

void CBLayoutWindowController::focusQuickSearch() {
    CB_DEBUG("cmd + F");
    searchField_->setFocus(Qt::ShortcutFocusReason);
    // Selecting the old text lets the next typed character replace it.
    searchField_->selectAll();
}

// Decides for ListKeys what a key does in the list: true uses it up, false lets the list handle it
// too. For example, Shift+Return opens the selected items, because only the control modifier is
// tested, while Ctrl+Return matches no branch and reaches the list.
bool CBLayoutWindowController::listKeyPressed(int key, Qt::KeyboardModifiers modifiers) {
    // On macOS Qt reports the Command key as ControlModifier, so one test covers both platforms.
    const bool command = modifiers & Qt::ControlModifier;
    const bool editingInList = listEdit_->editingListMode() != 0;
    if (!command && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        // With Edit in List on, Return belongs to the cell being edited: the mode stays and no window opens.
        if (editingInList)
            listEdit_->commitCurrentEditingPopup();
        else if (std::shared_ptr<CBDocument> open = document())
            open->editSelectedRootItems();
        // Return is used up even when no document is open, so the list's own activation does not
        // start.
        return true;
    }
    // In Edit in List, Escape and Tab (Shift+Tab too) end the cell's editing and the list gives up the keyboard.
    // Otherwise Escape does nothing, and Tab and Shift+Tab go on to the window's other controls.
    if (key == Qt::Key_Escape || key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        if (editingInList) {
            // The keyboard is taken from the focused widget first, and only then is the cell's
            // editing ended. The window may have no focused widget, hence the check.
            if (QWidget* focused = focusWidget()) focused->clearFocus();
            listEdit_->cancelCurrentEditingPopup();
            return true;
        }
        return key == Qt::Key_Escape;
    }
    // The Delete key is the Remove command's.
    if (!command && (key == Qt::Key_Delete || key == Qt::Key_Backspace)) {
        // Backspace counts as Delete here. With the control modifier held neither key removes
        // anything and both go on to the list.
        removeSelectedItems();
        return true;
    }
    if (command && key == Qt::Key_F) {
        focusQuickSearch();
        return false;  // the key goes on to the list as well
    }
    if (command && key == Qt::Key_R) {
        CB_DEBUG("cmd + R");
        tableMenuSelectRandom();
        return false;
    }
    return false;
}

}  // namespace trovex::ui
