#pragma once

#include <QElapsedTimer>
#include <QFrame>
#include <QList>
#include <QMainWindow>
#include <QModelIndex>
#include <QPointer>
#include <QUrl>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/browse/CBListColumns.h"
#include "core/browse/CBMainWindowView.h"
#include "core/browse/CBTreeSearch.h"
#include "core/browse/CBViewSwitch.h"
#include "core/document/CBBackups.h"
#include "core/document/CBSubsystemSeams.h"
#include "platform/Value.h"
#include "ui/browse/CBAlphabetBarView.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBListPrintJob.h"

class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QPrinter;
class QProgressBar;
class QDialog;
class QFont;
class QSplitter;
class QStackedWidget;
class QTextBrowser;
class QToolBar;
class QToolButton;
class QScrollArea;
class QTreeView;

namespace trovex {
class CBApplicationDelegate;
class CBCoverDrop;
class CBDetailsPane;
class CBDocument;
class CBFolder;
class CBFolderTree;
class CBItemViewsSelection;
class CBStatistics;
struct CBMainWindowCore;
class CBOutlineReload;
struct CBRootItemSelection;
class CBSortDescriptor;
struct CBTemplateMenuItem;
}  // namespace trovex

namespace trovex::ui {

class CBDetailsBrowser;
class CBFolderDropController;
class CBFolderPanelModel;
class CBImageViews;
class CBListEditController;
class CBProgressWindow;
class CBQuickSearchPopupHost;
class CBStatisticsPane;

// The main window of the open database: the folder panel, the item list and the details pane in one of seven
// layouts on two split views, with the path bar over the list, the status bar under it, the menus and a fixed
// toolbar. Without a database it stays up, empty, so the menus stay in reach. Closing it quits the program.
//
// The window takes a database at hand-over (setDocument), installs the document's ways into it then and
// empties them at tear-down, when the database goes.
class CBLayoutWindowController : public QMainWindow {
public:
    struct Commands {
        std::function<void()> newDocument, openDocument, saveDocument, saveDocumentAs, closeDocument, quit, about,
            modifyFont;
    };
    static constexpr int kLayoutCount = 7;

    CBLayoutWindowController(Commands commands, CBApplicationDelegate& delegate);
    ~CBLayoutWindowController() override;

    // Hand-over: the database shown (kept weakly) until it closes; the same document again changes nothing.
    // nullptr tears the shown database down.
    void setDocument(const std::shared_ptr<CBDocument>& document);
    std::shared_ptr<CBDocument> document() const;
    // While the database's list loads, the bottom bar says how many items are being loaded; the list's own
    // count replaces it.
    void showLoadingProgress();
    // Runs shown once, in a turn of its own, after the window's first paint, or after a short wait when the
    // window is never exposed (on another desktop, say), so a loading held for it never stalls.
    void whenFirstPainted(std::function<void()> shown);
    // Title, menus and contents after a change of the open database.
    void refresh();
    // The window title of a database: its package name without the extension.
    static QString titleFor(const CBDocument* document);

    // ---- After the database has loaded: the ten calls, in this order ----
    void mainWindowDidLoadDatabase();
    virtual void removeAllColumnsFromListTable();
    virtual void addColumnsToListTable();
    // The columns the current column preset makes (with their keys); false without a preset.
    bool presetListColumns(std::vector<CBItemListModel::Column>& columns, std::vector<std::string>& keys) const;
    // Whether the list shows exactly these columns, in this order and at these widths.
    bool listShowsColumns(const std::vector<CBItemListModel::Column>& columns,
                          const std::vector<std::string>& keys) const;
    virtual void setupTableColumns();
    virtual void applyPrefsSorting();
    virtual void reloadOutlineView();
    virtual void updateCollectionsMenu();
    virtual void updateMoveToCollectionMenu();
    virtual void updateStatisticsMenu();
    virtual void updateQuickSearchMenu();
    virtual void updateSyncStatus(bool syncing);
    // The sync toolbar item and the Sync command: cancels an automatic sync under way (its end opens the sync
    // window), else opens the sync window.
    void doCloudSync();
    // Runs the sync window modally; afterwards the list selects the items selected before, the folders and
    // collection menus are rebuilt, the sync status is asked for and automatic sync is released.
    void openCloudSyncWindow();
    void showSyncStatusText(const std::string& text);
    void showSyncSpinner(bool shown);

    // ---- Layouts ----
    int layout() const { return layout_; }
    // Arranges the panes; with store the layout is kept in kPreferencesWindowLayout. With showFolders the folder
    // pane is then shown or collapsed as the grouping asks.
    void switchToLayout(int layout, bool store, bool showFolders = true);
    // Shows the folder pane (the layout applied again, with its stored dividers) or collapses it; the choice is
    // kept for the next layout switches. The one-pane layouts keep theirs collapsed.
    void autoShowFolders(bool show);
    // The next layout (6 wraps to 0), stored.
    void switchToNextLayout();
    // Keeps the divider fractions of the current layout in kPreferencesLayoutSizes.
    void saveLayout();
    // The divider fractions stored for the layout, applied.
    void adjustViews(int layout);
    // Puts both dividers at the fractions the last adjustment chose.
    void applyDividerFractions(int layout);
    // At quit: the layout, the selection, the search text.
    void terminateApp();

    // ---- Item views: 0 list, 1 thumbnails, 2 cover flow, 3 card grid ----
    int selectedItemView() const { return static_cast<int>(selectedItemView_); }
    // Shows the item view (stored in kPreferencesSelectedItemView); an image view whose content is stale is
    // refilled first and takes the list's selection.
    void setSelectedItemView(int itemView);
    double thumbnailSize() const { return thumbnailSize_; }
    // Cells of 100 x size points (stored in kPreferencesThumbnailSize); 1.0 is always applied again.
    void setThumbnailSize(double size);
    // The shelf of kPreferencesShelf behind the thumbnails.
    void updateShelf();
    void setShelf(int index);
    // What the image views show: the list's top-level rows; in the one-pane layouts with folders, the items of the
    // folder the list's selection lies in.
    std::vector<platform::ObjectPtr> getContentForImageViews() const;
    CBImageViews* imageViews() const { return imageViews_.get(); }
    // The View menu's item-view command.
    QAction* itemViewAction(int itemView) const;

    // ---- Own commands (CBLayoutWindowCommands.cpp) ----
    // A click on a list column header sorts by it; a second click on the same column reverses the order.
    void listHeaderClicked(int logicalColumn);
    // Duplicate: a copy of the last selected item, saved and selected.
    void duplicateSelectedItem();
    // Play: the last selected movie's movie file or disc folder opens; a file that cannot be opened is told.
    void playSelectedMovie();

    // ---- The toolbar (CBLayoutWindowToolbar.cpp) ----
    // The toolbar shows these items in this order (unknown ones are left out).
    void setToolbarItems(const std::vector<std::string>& identifiers);
    std::vector<std::string> toolbarItems() const { return shownToolbarItems_; }
    // The item of an identifier, whether shown or not; null for an unknown one.
    QAction* toolbarItem(const std::string& identifier) const;
    // The dialog that shows, orders and hides the toolbar's items, run modally; OK keeps the choice.
    void customizeToolbar();

    // ---- Services ----
    // The list as it shows, expanded rows included, at 60 per cent, pages broken between rows: printed a few pages
    // per turn under the progress sheet, which Cancel stops (CBListPrintJob). Nothing starts while a printing runs.
    void printCollection(std::unique_ptr<QPrinter> printer);
    // The printing under way, or null.
    CBListPrintJob* printJob() const { return printJob_ && printJob_->isRunning() ? printJob_.get() : nullptr; }
    // Landscape, before the print dialog shows (the person may still turn the page there).
    static void preparePrinter(QPrinter& printer);
    // The Print command's dialog: true when the person chose to print, with the printer set up. Tests answer it.
    void setPrintDialog(std::function<bool(QPrinter&)> dialog) { printDialog_ = std::move(dialog); }
    void showRegenerateStringsWindow(bool shown);
    void setRegenerateStringsProgress(double progress);
    // How long a rebuild runs before its window shows (tests shorten it).
    void setRegenerateStringsWindowDelay(std::chrono::milliseconds delay);
    void updateBackupsMenu(const std::vector<CBBackupEntry>& backups);
    void makeTextLarger();
    void makeTextSmaller();
    void makeTextDefault();

    // ---- The statistics pane (CBLayoutWindowStatistics.cpp) ----
    // The reload's statistics step: rebuilt while they show, unless locked with a title.
    void statisticsAfterReload(bool statisticsShown);
    // The automatic-statistics button is on: the right pane stays as it is when a folder is selected.
    bool autoSwitchStatisticsButtonIsOn() const { return autoSwitchStatistics_; }
    // Database Totals: the totals window of the open database, modal.
    void showDatabaseTotals();
    CBStatisticsPane* statisticsPane() const { return statisticsPane_; }
    CBStatistics* statistics() const { return statistics_.get(); }

    // ---- The list's context menu ----
    QMenu* tableMenu() const { return tableMenu_; }
    // The details pane's context menu, as last shown.
    QMenu* detailsMenu() const { return detailsMenu_; }
    // ---- Images dropped on the details pane ----
    CBCoverDrop* coverDrop() const { return coverDrop_.get(); }
    // The "ImageDroppedAction" pop-up, once it has been shown.
    QFrame* imageDroppedActionPopup() const { return imageDroppedActionPopup_; }
    // Every top-level row of the list.
    void tableMenuSelectAll();
    // One random row among the last selected row's siblings (the top level without a selection).
    void tableMenuSelectRandom();
    // The main menu's Select All: within the folder group of the selected row when it lies in one, else all.
    void selectAllItems();
    // The random source of the random row (tests choose it); taken at hand-over.
    void setRandomSource(std::function<uint32_t()> random) { random_ = std::move(random); }
    // The folder shown in the list, and the item the details pane shows.
    CBFolder* currentFolder() const { return currentFolder_; }
    // The list, the thumbnails and the cover flow are drawn again (refreshList).
    void refreshList();
    void selectFolderRow(int row);

    // ---- Preset menus: folder grouping, columns, sort ----
    // Rebuilt from the stored presets: the grouping pop-up, the Folders menu and the folder panel's menu.
    void updateCustomFoldersMenu();
    void updateCustomColumnFieldsMenu();
    void updateCustomSortMenu();
    // The preset of that UUID becomes current (an empty UUID does nothing).
    void columnSetClicked(const std::string& uuid);
    void sortColumnSetClicked(const std::string& uuid);
    // The list sorts by the current sort preset ("custom"); the folder shown is sorted again.
    void sortFieldDidChange();
    void folderGroupingCustomClicked(const std::string& uuid);
    void noGrouping();
    QToolButton* folderGroupingButton() const { return folderGroupingButton_; }
    // The folder sort direction: kPreferencesFoldersAsc turned over, the button's image and the folders follow.
    void updateFoldersAsc();
    // The button shows "icon_sort_asc" while folders sort ascending, else "icon_sort_desc".
    void updateFolderSortButton();
    QToolButton* foldersAscButton() const { return foldersAscButton_; }
    QToolButton* columnSetButton() const { return columnSetButton_; }
    QToolButton* sortSetButton() const { return sortSetButton_; }
    QMenu* foldersMenu() const { return foldersMenu_; }
    QMenu* treeFoldersMenu() const { return treeFoldersMenu_; }
    // The toolbar's sync status item: the state the automatic sync last gave (tool tip and image).
    QAction* syncStatusItem() const { return syncStatusItem_; }
    // The phone scanner's toolbar item: its image and tool tip follow the link status.
    QAction* pindleToolbarItem() const { return pindleToolbarItem_; }
    void updatePindleScannerIcons(int64_t status);
    // The list's keys: Return edits the selection, Ctrl+R picks a random row, Ctrl+F goes to the search field.
    bool listKeyPressed(int key, Qt::KeyboardModifiers modifiers);
    // Edit > Find (Ctrl+F from anywhere in the window): the search field takes the keys, its text selected.
    void focusQuickSearch();
    // ---- Reload and selection (while a database is shown) ----
    // The folder panel's two-phase reload; its reloadStatistics hook is the statistics pane's step.
    CBOutlineReload* outlineReload() const { return outlineReload_.get(); }
    // The one selection of the list and the image views.
    CBItemViewsSelection* itemViewsSelection() const { return itemViewsSelection_.get(); }
    // Expand the reselected items after the next reload (a drop on a folder).
    void setSelectAndExpand(bool expand) { selectAndExpand_ = expand; }
    // The right pane: 0 details, 1 statistics; kept in kPreferencesSelectedDetailView.
    int64_t selectedDetailView() const { return viewSwitch_.selectedDetailView(); }
    void setSelectedDetailView(int64_t view);
    // The statistics pane's build, run the first time the pane is chosen after set-up or a grouping was picked.
    std::function<void()> buildStatistics;
    // A double click on a list row (the item double-click action).
    void tableViewDidClick(const QModelIndex& index);

    // ---- Editing in the list, drops onto folders, the field dialogs ----
    CBListEditController* listEditController() const { return listEdit_; }
    CBFolderDropController* folderDropController() const { return folderDrop_; }
    // The column, sort and folder presets' dialog, run modally; the window takes the presets up afterwards.
    void showTableColumnEditor();
    void showSortFieldEditor();
    void showEditFolderGrouping();
    // After the current column preset was edited elsewhere (the text export's editors) or the captions renamed:
    // the list's columns made again from it, the preset menus rebuilt and the stored sort applied; the selected
    // rows stay selected.
    void rebuildListColumns();
    // The sort dialog, then every item numbered in the chosen order.
    void showReAssingIndexEditor();

    // ---- Widgets, for the tests and the screenshots ----
    QSplitter* folderSplitView() const { return folderSplitView_; }
    QSplitter* detailSplitView() const { return detailSplitView_; }
    QWidget* contentTreeView() const { return contentTreeView_; }
    QWidget* contentItemView() const { return contentItemView_; }
    QWidget* contentDetailView() const { return contentDetailView_; }
    QTreeView* outlineView() const { return outlineView_; }
    QTreeView* listTableView() const { return listTableView_; }
    CBDetailsBrowser* detailView() const { return detailView_; }
    CBMainWindowCore* core() const { return core_.get(); }
    CBDetailsPane* detailsPane() const { return detailsPane_.get(); }
    QLineEdit* searchField() const { return searchField_; }
    // The popup of items matching what is typed in the search field; null without a database.
    CBQuickSearchPopupHost* quickSearchPopup() const { return quickSearchPopup_.get(); }
    CBAlphabetBarView* alphabetBar() const { return alphabetBar_; }
    // Every menu and toolbar command as validate answers it for the current selection.
    void validateCommands();
    QLabel* pathBar() const { return pathBar_; }
    QLabel* statusText() const { return bottomTextField_; }
    QToolBar* mainToolBar() const { return mainToolBar_; }
    QMenu* backupsMenu() const { return backupsMenu_; }
    QDialog* regenerateStringsWindow() const;
    // The one progress window (the rebuild's, an import's sheet), made on first use.
    CBProgressWindow* progressWindow();
    double regenerateStringsProgress() const;
    // The rating pop-up of the details pane, once it has been shown.
    QFrame* ratingWindow() const;
    CBFolderPanelModel* folderModel() const { return folderModel_; }
    CBItemListModel* listModel() const { return listModel_; }
    // A menu-bar or toolbar command by its text (menus included), nullptr when there is none.
    QAction* actionNamed(const QString& text) const;

    QAction* newAction() const { return newAction_; }
    QAction* openAction() const { return openAction_; }
    QAction* saveAction() const { return saveAction_; }
    QAction* saveAsAction() const { return saveAsAction_; }
    QAction* closeAction() const { return closeAction_; }
    QAction* quitAction() const { return quitAction_; }
    QAction* aboutAction() const { return aboutAction_; }
    QAction* fontAction() const { return fontAction_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // windowDidBecomeKey: the document is saved when it has unsaved changes.
    void changeEvent(QEvent* event) override;

private:
    void buildMenus();
    void buildHelpMenu(QMenu* help);
    // The toolbar's items, made once (CBLayoutWindowToolbar.cpp); the toolbar shows the stored choice of them.
    void buildToolbarItems();
    QAction* addToolbarItem(const std::string& identifier, const QString& title, const QString& icon);
    void buildTableMenu();
    void showTableMenu(const QPoint& position);
    void showDetailsMenu(const QPoint& position);
    bool dropOnDetails(const QList<QUrl>& urls);
    void showImageDroppedActionPopup();
    void tableMenuMoveToStatus(int64_t status);
    // A row's place in the list: its row and those of the rows above it, from the top level down.
    static std::vector<int64_t> indexPathOf(QModelIndex index);
    // The document's Remove on the list's selection.
    void removeSelectedItems();
    // The list's selected objects in list order, the rows beside the last and its index path.
    CBRootItemSelection rootItemSelection() const;
    // Selects the row at the index path; the object selected, null when the path names no row.
    platform::ObjectPtr selectIndexPath(const std::vector<int64_t>& path);
    // The current row when it is selected, else the last of the selected rows; invalid without a selection.
    QModelIndex lastSelectedRow() const;
    void buildPanes();
    // The keyboard's ways between the search field and the items (CBLayoutWindowKeyboard.cpp).
    void buildKeyboardFocus();
    // Tab and Shift+Tab go round the window's controls in reading order.
    void orderKeyboardStops();
    // The item view shown (the list, else the image view chosen) takes the keyboard.
    void giveItemsTheKeys(Qt::FocusReason reason);
    // The list's editing and drops (CBLayoutWindowControllerEditing.cpp).
    void buildListEditing();
    void addEditingCommands(QMenu* items, QMenu* view);
    int64_t runFieldSelection(int32_t type);
    void installSeams();
    void clearSeams();
    void tearDown();
    void folderSelectionChanged();
    void showFolderInList(CBFolder* folder);
    // A few saved changes shown in the list in place (see CBMainWindowView::reloadOutlineViewForChanges).
    bool showChangesInList(const CBListChanges& changes);
    // The path bar: one cell per folder from the root down to the folder.
    void updatePathBar(CBFolder* folder);
    // One-pane layouts: the alphabet bar offers the letters of the selected row's folder.
    void updateAlphabetClickedCurrentFolder();
    void pathCellClicked(const QString& path);
    void updateStatusText();
    // After a layout was chosen: the panel takes the folder browsed in the list, reloads keeping its tree, and the
    // selection stays.
    void didSwitchLayout();
    void storeColumnLayout();
    // The folder pane's divider at 0 (the outer one in layout 0, the inner one in layouts 1-4).
    void collapseFolderPane();
    // ---- The list's column rules (CBLayoutWindowListColumns.cpp) ----
    // Rating clicks, the selection that arms them, and the column-move rules.
    void buildListColumnRules();
    void ratingCellClicked(const QModelIndex& index, double x, double starsWidth);
    void listColumnMoved(int logical, int oldVisual, int newVisual);
    // The list's folder rows the person expanded are expanded again when a folder fills the list.
    void expandcurrentFolders();
    void expandIfNecessary(const QModelIndex& folderRow);
    void setTextSize(double points);
    // The list, the folder panel and the details pane show the application's default font.
    void applyDefaultFont(const QFont& font);
    int64_t fontListener_ = 0;
    // A command whose subsystem is not there yet: shown disabled, the tooltip says what it waits for.
    QAction* addWaiting(QMenu* menu, const QString& title, const std::string& action, const std::string& waitsFor);
    // The command's validate name.
    void validated(QAction* action, const std::string& name);
    void applyAlphabetLabels();
    void applyCollectionButtons();
    // Fills a menu from the core's entries; a chosen entry runs chosen(entry).
    void fillMenu(QMenu* menu, const std::vector<CBMenuEntry>& entries,
                  const std::function<void(const CBMenuEntry&)>& chosen);
    std::vector<platform::Value> selectedRowValues() const;
    void updateCollectionStatusMenu();
    void rebuildTemplateMenu();
    // Fills a menu from the template catalogue's entries.
    void fillTemplateMenu(QMenu* menu, const std::vector<CBTemplateMenuItem>& entries);
    void buildPresetMenus();
    // Runs a preset menu entry's command.
    void presetEntryChosen(const CBMenuEntry& entry);
    // Fills a menu with preset entries that run presetEntryChosen, validated.
    void fillPresetMenu(QMenu* menu, const std::vector<CBMenuEntry>& entries);
    // Each entry of the menu (and its submenus) enabled as validate answers its command.
    void validateEntries(QMenu* menu);
    void setSyncStatusItem(const std::string& toolTip, const std::string& image);
    void setGroupingMenus(const std::vector<CBMenuEntry>& popup, const std::vector<CBMenuEntry>& foldersMenu,
                          const std::vector<CBMenuEntry>& treeFoldersMenu, const std::string& popupTitle);
    void buildImageViews();
    void buildItemViewMenu(QMenu* view);
    void applyItemViewPreferences(CBDocument& document);
    void reloadImageViews();
    // The list's rows changed: a shown image view follows, the others when chosen.
    void markImagesNeedReload();
    // The list sorts by these; lists shown in its order (outside a sort preset) take them too.
    void sortListBy(std::vector<CBSortDescriptor> descriptors);
    void imageSelectionChanged(int itemView);
    void imageViewDoubleClicked(int itemView, int row);
    void tearDownImageViews();
    class CoreView;
    // The core's view of this window (defined with the controller), for the window's other source files.
    CBMainWindowView* mainWindowView() const;
    class PaneHost;
    class FolderPanel;
    class ItemViews;
    // The reload and selection of a handed-over database, made at hand-over and dropped at tear-down.
    void makeBrowsing(CBDocument& document);
    // The quick-search popup on the search field (CBQuickSearchPopupHost.cpp).
    void initQuickSearch(CBDocument& document);
    void dropBrowsing();
    CBFolderTree* tree() const;
    // The list's selection as the item views' selection takes it.
    void listSelectionChanged();
    // The image views, the status line, the alphabet bar and the details pane take the list's selection.
    void bringViewsToListSelection();
    // Selects the list row and scrolls to it (selectItemByIdx).
    void selectItemByIdx(int row);
    // The list's rows of these items (their top-level items), selected: at the top of the list, or below its
    // folder rows. Every selection request says how it matches; none leaves its way to the next.
    void selectListObjects(const std::vector<platform::ObjectPtr>& objects,
                           CBTreeSearch::Match match = CBTreeSearch::Match::Identity);
    // The same, a folder row of an earlier build of the list found again by its title.
    void selectListObjectsByTitle(const std::vector<platform::ObjectPtr>& objects);
    // The list's row of each object's top-level item (invalid where it has none), its folder rows opened.
    std::vector<QModelIndex> listRowsOfObjects(const std::vector<platform::ObjectPtr>& objects,
                                               CBTreeSearch::Match match = CBTreeSearch::Match::Identity);

    std::vector<std::string> currentFolderStructure() const;

    Commands commands_;
    CBApplicationDelegate& delegate_;
    std::weak_ptr<CBDocument> document_;
    const CBDocument* handedOver_ = nullptr;
    bool seamsInstalled_ = false;
    int layout_ = 0;
    bool isStartingUp_ = true;

    QSplitter* folderSplitView_ = nullptr;
    // The fractions the last layout adjustment applied; the window keeps them on resizes until a divider is moved.
    std::optional<CBLayoutSizes::Fractions> appliedFractions_;
    bool dividersFollowLayout_ = false;
    // The save made when the window came back failed (the person was told): coming back again does not ask again
    // until a save has worked, or every closed alert would bring the next one.
    bool activationSaveFailed_ = false;
    QScrollArea* statisticsScroller_ = nullptr;
    QSplitter* detailSplitView_ = nullptr;
    QWidget* contentTreeView_ = nullptr;
    QWidget* contentItemView_ = nullptr;
    QWidget* contentDetailView_ = nullptr;
    QTreeView* outlineView_ = nullptr;
    QTreeView* listTableView_ = nullptr;
    CBDetailsBrowser* detailView_ = nullptr;
    CBAlphabetBarView* alphabetBar_ = nullptr;
    QWidget* collectionBar_ = nullptr;
    QMenu* quickSearchMenu_ = nullptr;
    QMenu* collectionsMenu_ = nullptr;
    QMenu* moveToCollectionMenu_ = nullptr;
    QLabel* syncStatusTextField_ = nullptr;
    std::vector<std::pair<QAction*, std::string>> validatedActions_;
    std::vector<std::pair<std::string, std::string>> waitingFor_;
    std::unique_ptr<CoreView> coreView_;
    std::unique_ptr<PaneHost> paneHost_;
    std::unique_ptr<CBMainWindowCore> core_;
    std::unique_ptr<CBQuickSearchPopupHost> quickSearchPopup_;
    std::unique_ptr<CBDetailsPane> detailsPane_;
    std::unique_ptr<CBCoverDrop> coverDrop_;
    QPointer<QFrame> imageDroppedActionPopup_;
    QAction* showAlphabetBarAction_ = nullptr;
    QAction* syncStatusItem_ = nullptr;
    QAction* pindleToolbarItem_ = nullptr;
    std::string pindleToolTip_;
    std::string syncStatusToolTip_;
    QToolButton* folderGroupingButton_ = nullptr;
    QToolButton* foldersAscButton_ = nullptr;
    QToolButton* columnSetButton_ = nullptr;
    QToolButton* sortSetButton_ = nullptr;
    QMenu* foldersMenu_ = nullptr;
    QMenu* treeFoldersMenu_ = nullptr;

    QMenu* collectionStatusMenu_ = nullptr;
    QMenu* templateMenu_ = nullptr;
    QMenu* tableMenu_ = nullptr;
    QMenu* detailsMenu_ = nullptr;
    QMenu* tableMoveToCollectionMenu_ = nullptr;
    std::vector<QAction*> folderLevelItems_;  // "Edit %@" and "Manage %@ List" while a folder row is selected
    std::function<uint32_t()> random_;
    QLabel* pathBar_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QStackedWidget* central_ = nullptr;
    // The panes and the alphabet bar under them, shown while a database is open.
    QWidget* browsingPane_ = nullptr;
    QLabel* bottomTextField_ = nullptr;
    QProgressBar* statusBarLoadingSpinner_ = nullptr;
    QToolBar* mainToolBar_ = nullptr;
    QAction* printAction_ = nullptr;
    std::vector<std::pair<std::string, QAction*>> toolbarItems_;
    std::vector<std::string> shownToolbarItems_;
    QLineEdit* searchField_ = nullptr;
    QMenu* backupsMenu_ = nullptr;
    QActionGroup* layoutGroup_ = nullptr;
    std::array<QAction*, kLayoutCount> layoutActions_{};
    QPointer<CBProgressWindow> progressWindow_;
    std::unique_ptr<CBListPrintJob> printJob_;
    std::function<bool(QPrinter&)> printDialog_;
    bool regenerateStringsPending_ = false;
    std::chrono::milliseconds regenerateStringsDelay_{300};
    QElapsedTimer regenerateStringsStarted_;

    // The right pane's two views, and the statistics of the shown database.
    QStackedWidget* detailStack_ = nullptr;
    CBStatisticsPane* statisticsPane_ = nullptr;
    std::unique_ptr<CBStatistics> statistics_;
    QAction* statisticsAction_ = nullptr;
    void buildStatisticsPane();
    void startStatistics(CBDocument& document);
    void stopStatistics();
    // The right pane shows the chosen view; the bar chart is redrawn 2 s after the statistics were chosen.
    void detailViewDidChange();

    CBFolderPanelModel* folderModel_ = nullptr;
    CBListEditController* listEdit_ = nullptr;
    CBFolderDropController* folderDrop_ = nullptr;
    CBItemListModel* listModel_ = nullptr;
    std::unique_ptr<FolderPanel> folderPanel_;
    std::unique_ptr<ItemViews> itemViews_;
    std::unique_ptr<CBOutlineReload> outlineReload_;
    std::unique_ptr<CBItemViewsSelection> itemViewsSelection_;
    CBFolder* currentFolder_ = nullptr;
    int64_t selectedItemView_ = 0;
    CBViewSwitch viewSwitch_;
    bool selectAndExpand_ = false;
    // The items a reload's second half selected, while the list's rows and selection have not changed since: the
    // selection's restore a moment later finds them selected already (an import's 100,000 rows).
    std::vector<platform::ObjectPtr> reloadSelectedItems_;
    bool justSelectedFolderFrom2Panels_ = false;
    bool justSwitchedFolder_ = false;
    // The list's selection when a reload replaced the tree, selected again when the folder fills the list.
    std::vector<platform::ObjectPtr> listSelectionBeforeReload_;
    // The statistics pane's automatic-switch button is on: a selected folder leaves the right pane as it is.
    bool autoSwitchStatistics_ = false;
    std::vector<std::string> columnKeys_;
    bool applyingColumns_ = false;
    CBListColumns::CBRatingClicks ratingClicks_;
    CBListColumns::CBExpandedFolders expandedListFolders_;

    QAction *newAction_ = nullptr, *openAction_ = nullptr, *saveAction_ = nullptr, *saveAsAction_ = nullptr,
            *closeAction_ = nullptr, *quitAction_ = nullptr, *aboutAction_ = nullptr, *fontAction_ = nullptr;
    std::vector<QAction*> documentActions_;

    std::unique_ptr<CBImageViews> imageViews_;
    std::array<QAction*, 4> itemViewActions_{};
    double thumbnailSize_ = 1.0;
    bool imagesNeedReload_ = true;
};

}  // namespace trovex::ui
