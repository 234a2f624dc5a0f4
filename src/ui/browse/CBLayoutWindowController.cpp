#include "ui/browse/CBLayoutWindowController.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QDialog>
#include <QSplitter>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "core/browse/CBBrowseSeams.h"
#include "core/browse/CBFolderGroupSet.h"
#include "core/browse/CBFolderTree.h"
#include "core/browse/CBTableColumnSet.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBDocumentError.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBString.h"
#include "core/registry/CBRegistries.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "core/support/CBResources.h"
#include "platform/UserDefaults.h"
#include "platform/Value.h"
#include "ui/CBApplicationQt.h"
#include "ui/browse/CBFolderPanelModel.h"
#include "ui/browse/CBItemListModel.h"

namespace trovex::ui {

using platform::Value;

namespace {

constexpr const char* kPreferencesWindowLayout = "kPreferencesWindowLayout";
constexpr const char* kPreferencesLayoutSizes = "kPreferencesLayoutSizes";
constexpr const char* kPreferencesSearchString = "kPreferencesSearchString";
constexpr const char* kPreferencesCounterInTreeFolders = "kPreferencesCounterInTreeFolders";
constexpr double kDefaultTextSize = 13;

// What the commands that are not wired yet wait for.
const QString kWaitsEditing = QStringLiteral("Waits for item editing");
const QString kWaitsPickLists = QStringLiteral("Waits for pick lists and collections");
const QString kWaitsLoans = QStringLiteral("Waits for loans");
const QString kWaitsOnline = QStringLiteral("Waits for the on-line database");
const QString kWaitsSync = QStringLiteral("Waits for sync and the account");
const QString kWaitsScanners = QStringLiteral("Waits for the scanners");
const QString kWaitsExchange = QStringLiteral("Waits for import and export");
const QString kWaitsMedia = QStringLiteral("Waits for media files");
const QString kWaitsPreferences = QStringLiteral("Waits for the preferences window");
const QString kWaitsBrowsing = QStringLiteral("Waits for the browsing core (sorting, quick search, alphabet bar, "
                                              "collection tabs, command validation)");
const QString kWaitsDetails = QStringLiteral("Waits for the details templates");

QAction* addCommand(QMenu* menu, const QString& title, const QKeySequence& key, const std::function<void()>& command) {
    QAction* action = menu->addAction(title);
    if (!key.isEmpty()) action->setShortcut(key);
    QObject::connect(action, &QAction::triggered, menu, [command] {
        if (command) command();
    });
    return action;
}

// The first pane of a split view as a share of the whole, along its orientation; 0 when it has no size.
double firstPaneFraction(const QSplitter* split) {
    QList<int> sizes = split->sizes();
    int total = 0;
    for (int size : sizes) total += size;
    if (sizes.isEmpty() || total <= 0) return 0;
    return static_cast<double>(sizes.front()) / total;
}

void putPanes(QSplitter* split, Qt::Orientation orientation, QWidget* first, QWidget* second) {
    split->setOrientation(orientation);
    // A pane moved from the other split view leaves it by being inserted here.
    split->insertWidget(0, first);
    split->insertWidget(1, second);
    first->show();
    second->show();
}

}  // namespace

CBLayoutWindowController::CBLayoutWindowController(Commands commands, CBApplicationDelegate& delegate)
    : commands_(std::move(commands)), delegate_(delegate) {
    buildPanes();
    buildMenus();
    layout_ = static_cast<int>(platform::UserDefaults::standard().integerForKey(kPreferencesWindowLayout));
    switchToLayout(layout_, false);
    resize(1100, 720);
    refresh();
}

CBLayoutWindowController::~CBLayoutWindowController() { tearDown(); }

// ---- Panes and menus ----

void CBLayoutWindowController::buildPanes() {
    folderModel_ = new CBFolderPanelModel(this);
    listModel_ = new CBItemListModel(this);
    listModel_->setComparator([](const platform::Object& a, const platform::Object& b) {
        Value left = a.valueForKey("Title"), right = b.valueForKey("Title");
        return CBString::alphaNumericCompare(left.isString() ? left.string() : std::string(),
                                             right.isString() ? right.string() : std::string());
    });

    contentTreeView_ = new QWidget;
    contentTreeView_->setObjectName(QStringLiteral("contentTreeView"));
    outlineView_ = new QTreeView(contentTreeView_);
    outlineView_->setObjectName(QStringLiteral("outlineView"));
    outlineView_->setHeaderHidden(true);
    outlineView_->setUniformRowHeights(true);
    outlineView_->setModel(folderModel_);
    auto* treeLayout = new QVBoxLayout(contentTreeView_);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->addWidget(outlineView_);
    connect(outlineView_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { folderSelectionChanged(); });

    contentItemView_ = new QWidget;
    contentItemView_->setObjectName(QStringLiteral("contentItemView"));
    pathBar_ = new QLabel(contentItemView_);
    pathBar_->setObjectName(QStringLiteral("treePathControl"));
    pathBar_->setFixedHeight(32);
    pathBar_->setContentsMargins(8, 0, 8, 0);
    listTableView_ = new QTreeView(contentItemView_);
    listTableView_->setObjectName(QStringLiteral("listTableView"));
    listTableView_->setUniformRowHeights(true);
    listTableView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listTableView_->setAlternatingRowColors(true);
    listTableView_->setModel(listModel_);
    listTableView_->header()->setSectionsMovable(true);
    listTableView_->header()->setStretchLastSection(true);
    auto* itemLayout = new QVBoxLayout(contentItemView_);
    itemLayout->setContentsMargins(0, 0, 0, 0);
    itemLayout->setSpacing(0);
    itemLayout->addWidget(pathBar_);
    itemLayout->addWidget(listTableView_);
    connect(listTableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { listSelectionChanged(); });
    connect(listTableView_->header(), &QHeaderView::sectionMoved, this, [this] { storeColumnLayout(); });
    connect(listTableView_->header(), &QHeaderView::sectionResized, this, [this] { storeColumnLayout(); });

    detailView_ = new QTextBrowser;
    detailView_->setObjectName(QStringLiteral("detailView"));
    detailView_->setOpenLinks(false);
    contentDetailView_ = detailView_;

    folderSplitView_ = new QSplitter;
    folderSplitView_->setObjectName(QStringLiteral("folderSplitView"));
    folderSplitView_->setChildrenCollapsible(true);
    detailSplitView_ = new QSplitter;
    detailSplitView_->setObjectName(QStringLiteral("detailSplitView"));
    detailSplitView_->setChildrenCollapsible(true);

    placeholder_ = new QLabel;
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setWordWrap(true);
    placeholder_->setText(
        QStringLiteral("No collection is open. Choose New Database or Open in the File menu."));
    QPalette muted = placeholder_->palette();
    muted.setColor(QPalette::WindowText, muted.color(QPalette::PlaceholderText));
    placeholder_->setPalette(muted);

    auto* central = new QWidget;
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->addWidget(folderSplitView_, 1);
    centralLayout->addWidget(placeholder_, 1);
    setCentralWidget(central);

    // The bottom bar: status text and spinner; the collection tabs and the alphabet bar come with the
    // browsing core.
    bottomTextField_ = new QLabel;
    bottomTextField_->setObjectName(QStringLiteral("bottomTextField"));
    statusBarLoadingSpinner_ = new QProgressBar;
    statusBarLoadingSpinner_->setRange(0, 0);
    statusBarLoadingSpinner_->setMaximumWidth(80);
    statusBarLoadingSpinner_->hide();
    statusBar()->addWidget(bottomTextField_, 1);
    statusBar()->addPermanentWidget(statusBarLoadingSpinner_);
    for (const QString& title : {QStringLiteral("Collections"), QStringLiteral("A–Z")}) {
        auto* waiting = new QLabel(title);
        waiting->setEnabled(false);
        waiting->setToolTip(kWaitsBrowsing);
        statusBar()->addPermanentWidget(waiting);
    }
}

QAction* CBLayoutWindowController::addWaiting(QMenu* menu, const QString& title, const QString& waitsFor) {
    QAction* action = menu->addAction(title);
    action->setEnabled(false);
    action->setToolTip(waitsFor);
    action->setStatusTip(waitsFor);
    return action;
}

void CBLayoutWindowController::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setToolTipsVisible(true);
    newAction_ = addCommand(file, QStringLiteral("New Database…"), QKeySequence::New, commands_.newDocument);
    openAction_ = addCommand(file, QStringLiteral("Open…"), QKeySequence::Open, commands_.openDocument);
    file->addSeparator();
    closeAction_ = addCommand(file, QStringLiteral("Close"), QKeySequence::Close, commands_.closeDocument);
    saveAction_ = addCommand(file, QStringLiteral("Save"), QKeySequence::Save, commands_.saveDocument);
    saveAsAction_ = addCommand(file, QStringLiteral("Save As…"), QKeySequence::SaveAs, commands_.saveDocumentAs);
    file->addSeparator();
    QAction* print = addCommand(file, QStringLiteral("Print…"), QKeySequence::Print, [this] {
        QPrinter printer;
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() == QDialog::Accepted) printCollection(printer);
    });
    QAction* folder = addCommand(file, QStringLiteral("Show Database Folder"), QKeySequence(), [this] {
        std::shared_ptr<CBDocument> open = document();
        if (open && open->fileURL())
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(*open->fileURL())));
    });
    QAction* regenerate = addCommand(file, QStringLiteral("Regenerate Search Strings"), QKeySequence(), [this] {
        if (std::shared_ptr<CBDocument> open = document()) open->regenerateSearchStringsWithAlert(true);
    });
    backupsMenu_ = file->addMenu(QStringLiteral("Backups"));
    backupsMenu_->setObjectName(QStringLiteral("backupsMenu"));
    addWaiting(file, QStringLiteral("Import…"), kWaitsExchange);
    addWaiting(file, QStringLiteral("Export…"), kWaitsExchange);
    file->addSeparator();
    quitAction_ = addCommand(file, QStringLiteral("Quit"), QKeySequence::Quit, commands_.quit);
    quitAction_->setMenuRole(QAction::QuitRole);
    documentActions_ = {saveAction_, saveAsAction_, closeAction_, print, folder, regenerate};

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setToolTipsVisible(true);
    QAction* selectAll = addCommand(edit, QStringLiteral("Select All"), QKeySequence::SelectAll,
                                    [this] { listTableView_->selectAll(); });
    documentActions_.push_back(selectAll);
    addWaiting(edit, QStringLiteral("Duplicate"), kWaitsEditing);
    edit->addSeparator();
    addWaiting(edit, QStringLiteral("Edit Pick Lists…"), kWaitsPickLists);
    addWaiting(edit, QStringLiteral("Manage Collections…"), kWaitsPickLists);
    addWaiting(edit, QStringLiteral("Manage User Defined Fields…"), kWaitsPickLists);
    edit->addSeparator();
    addWaiting(edit, QStringLiteral("Preferences…"), kWaitsPreferences);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->setToolTipsVisible(true);
    QMenu* layouts = view->addMenu(QStringLiteral("Layout"));
    layoutGroup_ = new QActionGroup(this);
    for (int i = 0; i < kLayoutCount; ++i) {
        QAction* action = layouts->addAction(QStringLiteral("Layout %1").arg(i + 1));
        action->setCheckable(true);
        action->setData(i);
        layoutGroup_->addAction(action);
        connect(action, &QAction::triggered, this, [this, i] {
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
    addWaiting(view, QStringLiteral("Hide Alphabet Bar"), kWaitsBrowsing);
    addWaiting(view, QStringLiteral("Collection Status"), kWaitsBrowsing);
    addWaiting(view, QStringLiteral("Templates"), kWaitsDetails);

    QMenu* items = menuBar()->addMenu(QStringLiteral("&Items"));
    items->setToolTipsVisible(true);
    addWaiting(items, QStringLiteral("Add Automatically…"), kWaitsOnline);
    addWaiting(items, QStringLiteral("Add Manually…"), kWaitsEditing);
    addWaiting(items, QStringLiteral("Edit…"), kWaitsEditing);
    addWaiting(items, QStringLiteral("Remove…"), kWaitsEditing);
    addWaiting(items, QStringLiteral("Update Automatically…"), kWaitsOnline);
    addWaiting(items, QStringLiteral("Link"), kWaitsOnline);
    addWaiting(items, QStringLiteral("Unlink"), kWaitsOnline);
    addWaiting(items, QStringLiteral("Search Images…"), kWaitsMedia);
    addWaiting(items, QStringLiteral("Play"), kWaitsMedia);
    items->addSeparator();
    addWaiting(items, QStringLiteral("Lend…"), kWaitsLoans);
    addWaiting(items, QStringLiteral("Loan Manager…"), kWaitsLoans);
    items->addSeparator();
    addWaiting(items, QStringLiteral("Report Error…"), kWaitsBrowsing);
    addWaiting(items, QStringLiteral("Report Missing Movie…"), kWaitsBrowsing);
    addWaiting(items, QStringLiteral("Upload Cover"), kWaitsSync);
    addWaiting(items, QStringLiteral("Sync Now"), kWaitsSync);
    addWaiting(items, QStringLiteral("Scanners…"), kWaitsScanners);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    aboutAction_ = addCommand(help, QStringLiteral("About Movie Trovex"), QKeySequence(), commands_.about);
    aboutAction_->setMenuRole(QAction::AboutRole);

    // A fixed toolbar: Qt has no customisation palette.
    mainToolBar_ = addToolBar(QStringLiteral("Toolbar"));
    mainToolBar_->setObjectName(QStringLiteral("mainToolBar"));
    mainToolBar_->setMovable(false);
    mainToolBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    auto toolbarIcon = [](const char* name) {
        return QIcon(QString::fromStdString(CBResources::resourcePath(std::string("toolbar-") + name + ".png")));
    };
    QAction* add = mainToolBar_->addAction(toolbarIcon("add"), QStringLiteral("Add"));
    add->setEnabled(false);
    add->setToolTip(kWaitsOnline);
    QAction* editItem = mainToolBar_->addAction(toolbarIcon("edit"), QStringLiteral("Edit"));
    editItem->setEnabled(false);
    editItem->setToolTip(kWaitsEditing);
    QAction* nextLayout = mainToolBar_->addAction(toolbarIcon("layout"), QStringLiteral("Layout"));
    nextLayout->setToolTip(QStringLiteral("Switch to the next layout"));
    connect(nextLayout, &QAction::triggered, this, [this] { switchToNextLayout(); });
    mainToolBar_->addAction(print);
    print->setIcon(toolbarIcon("print"));
    QAction* sync = mainToolBar_->addAction(toolbarIcon("sync"), QStringLiteral("Sync"));
    sync->setEnabled(false);
    sync->setToolTip(kWaitsSync);
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    mainToolBar_->addWidget(spacer);
    searchField_ = new QLineEdit;
    searchField_->setObjectName(QStringLiteral("searchField"));
    searchField_->setPlaceholderText(QStringLiteral("Search"));
    searchField_->setMaximumWidth(240);
    searchField_->setEnabled(false);
    searchField_->setToolTip(kWaitsBrowsing);
    mainToolBar_->addWidget(searchField_);
}

QAction* CBLayoutWindowController::actionNamed(const QString& text) const {
    std::function<QAction*(const QList<QAction*>&)> find = [&](const QList<QAction*>& actions) -> QAction* {
        for (QAction* action : actions) {
            if (action->text() == text) return action;
            if (action->menu())
                if (QAction* found = find(action->menu()->actions())) return found;
        }
        return nullptr;
    };
    if (QAction* found = find(menuBar()->actions())) return found;
    return find(mainToolBar_->actions());
}

// ---- Hand-over and tear-down ----

void CBLayoutWindowController::setDocument(const std::shared_ptr<CBDocument>& document) {
    if (document && document.get() == handedOver_ && !document->isClosed()) return;
    tearDown();
    document_ = document;
    handedOver_ = document.get();
    if (document) {
        // An older version's folder list becomes the current folder preset before the loaded database
        // removes that list.
        CBFolderGroupSet::convertSelectedFolderGroup(*document, delegate_.registries());
        document->setApplicationPreference(Value(), kPreferencesSearchString);
        installSeams();
        isStartingUp_ = true;
        switchToLayout(layout_, false);
    }
    refresh();
}

std::shared_ptr<CBDocument> CBLayoutWindowController::document() const {
    std::shared_ptr<CBDocument> document = document_.lock();
    return document && !document->isClosed() ? document : nullptr;
}

void CBLayoutWindowController::tearDown() {
    if (!handedOver_) return;
    // While the database is still open it keeps the window's sizes and drops the search text.
    if (std::shared_ptr<CBDocument> open = document()) {
        saveLayout();
        open->setApplicationPreference(Value(), kPreferencesSearchString);
    }
    if (regenerateStringsWindow_) regenerateStringsWindow_->hide();
    clearSeams();
    listModel_->clear();
    listModel_->setColumns({});
    columnKeys_.clear();
    folderModel_->setTree(nullptr);
    currentFolder_ = nullptr;
    tree_.reset();
    detailView_->clear();
    if (backupsMenu_) backupsMenu_->clear();
    handedOver_ = nullptr;
    document_.reset();
    CB_DEBUG("Deallocced LayoutWindowController");
}

void CBLayoutWindowController::installSeams() {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    CBBrowseSeams::installSeams();
    seams.terminateMainWindow = [this] { terminateApp(); };
    seams.invalidateDetailsViewTimer = [] {};
    seams.loadUserDefinedFields = [this] {
        removeAllColumnsFromListTable();
        addColumnsToListTable();
    };
    seams.mainWindowDidLoadDatabase = [this] { mainWindowDidLoadDatabase(); };
    seams.showAlphabetBar = [](bool) { CB_DEBUG("The alphabet bar waits for the browsing core"); };
    seams.showRegenerateStringsWindow = [this](bool shown) { showRegenerateStringsWindow(shown); };
    seams.setRegenerateStringsProgress = [this](double progress) { setRegenerateStringsProgress(progress); };
    seams.updateBackupsMenu = [this](const std::vector<CBBackupEntry>& backups) { updateBackupsMenu(backups); };
    CBModelEnvironment::setListTableFirstColumnProvider([this]() -> std::optional<std::string> {
        // The column shown first, after the user's moves.
        if (columnKeys_.empty()) return std::nullopt;
        int logical = listTableView_->header()->logicalIndex(0);
        if (logical < 0 || logical >= static_cast<int>(columnKeys_.size())) return columnKeys_.front();
        return columnKeys_[static_cast<size_t>(logical)];
    });
    seamsInstalled_ = true;
}

void CBLayoutWindowController::clearSeams() {
    if (!seamsInstalled_) return;
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.terminateMainWindow = nullptr;
    seams.invalidateDetailsViewTimer = nullptr;
    seams.loadUserDefinedFields = nullptr;
    seams.mainWindowDidLoadDatabase = nullptr;
    seams.showAlphabetBar = nullptr;
    seams.showRegenerateStringsWindow = nullptr;
    seams.setRegenerateStringsProgress = nullptr;
    seams.updateBackupsMenu = nullptr;
    CBModelEnvironment::setListTableFirstColumnProvider(nullptr);
    seamsInstalled_ = false;
}

QString CBLayoutWindowController::titleFor(const CBDocument* document) {
    if (!document || !document->fileURL()) return QStringLiteral("Movie Trovex");
    std::string path = *document->fileURL();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return QString::fromStdString(std::filesystem::path(path).stem().string());
}

void CBLayoutWindowController::refresh() {
    std::shared_ptr<CBDocument> open = document();
    if (!open && handedOver_) tearDown();
    setWindowTitle(titleFor(open.get()));
    for (QAction* action : documentActions_) action->setEnabled(open != nullptr);
    folderSplitView_->setVisible(open != nullptr);
    placeholder_->setVisible(open == nullptr);
    if (!open) bottomTextField_->clear();
}

void CBLayoutWindowController::closeEvent(QCloseEvent* event) {
    // Without a menu bar outside its windows, a program with no window could not be reached: closing
    // the main window quits (saving and closing the database in the usual order).
    event->accept();
    if (commands_.quit) commands_.quit();
}

// ---- After loading ----

void CBLayoutWindowController::mainWindowDidLoadDatabase() {
    removeAllColumnsFromListTable();
    addColumnsToListTable();
    setupTableColumns();
    applyPrefsSorting();
    reloadOutlineView();
    updateCollectionsMenu();
    updateMoveToCollectionMenu();
    updateStatisticsMenu();
    updateQuickSearchMenu();
    updateSyncStatus(false);
}

void CBLayoutWindowController::removeAllColumnsFromListTable() {
    columnKeys_.clear();
    listModel_->setColumns({});
}

void CBLayoutWindowController::addColumnsToListTable() {
    std::shared_ptr<CBDocument> open = document();
    if (!open) return;
    const CBRegistries& registries = delegate_.registries();
    Value uuid = open->applicationPreferenceForKey(CBApplicationDelegate::preferencesCurrentColumnSet());
    std::optional<CBTableColumnSet> preset =
        uuid.isString() ? CBTableColumnSet::columnSetInDocument(*open, uuid.string(), registries) : std::nullopt;
    if (!preset) return;
    const bool counter = platform::UserDefaults::standard().integerForKey(kPreferencesCounterInTreeFolders) != 0;
    std::vector<CBItemListModel::Column> columns;
    std::vector<std::string> keys;
    for (const CBTableColumn& column : preset->columns()) {
        CBTableColumnMetadata metadata = registries.tableColumnMetadataForKey(column.columnKey());
        if (CBTableColumnMetadataIsNull(metadata)) continue;
        if (column.columnKey() == "FolderCount" && !counter) continue;
        std::optional<std::string> name = column.displayName(registries);
        columns.push_back({metadata, QString::fromStdString(name.value_or(column.columnKey())), column.width()});
        keys.push_back(column.columnKey());
    }
    applyingColumns_ = true;
    columnKeys_ = keys;
    listModel_->setColumns(columns);
    QHeaderView* header = listTableView_->header();
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        const CBItemListModel::Column& column = columns[static_cast<size_t>(i)];
        header->moveSection(header->visualIndex(i), i);
        if (column.metadata.minWidth > 0 && column.metadata.minWidth == column.metadata.maxWidth) {
            header->setSectionResizeMode(i, QHeaderView::Fixed);
            header->resizeSection(i, static_cast<int>(column.metadata.minWidth));
        } else {
            header->setSectionResizeMode(i, QHeaderView::Interactive);
            if (column.width > 0) header->resizeSection(i, static_cast<int>(column.width));
        }
    }
    applyingColumns_ = false;
}

void CBLayoutWindowController::storeColumnLayout() {
    std::shared_ptr<CBDocument> open = document();
    if (applyingColumns_ || !open || columnKeys_.empty()) return;
    Value uuid = open->applicationPreferenceForKey(CBApplicationDelegate::preferencesCurrentColumnSet());
    if (!uuid.isString()) return;
    std::optional<CBTableColumnSet> preset =
        CBTableColumnSet::columnSetInDocument(*open, uuid.string(), delegate_.registries());
    if (!preset) return;
    QHeaderView* header = listTableView_->header();
    std::vector<std::string> order;
    std::vector<std::pair<std::string, double>> widths;
    for (int visual = 0; visual < header->count(); ++visual) {
        int logical = header->logicalIndex(visual);
        if (logical < 0 || logical >= static_cast<int>(columnKeys_.size())) continue;
        const std::string& key = columnKeys_[static_cast<size_t>(logical)];
        order.push_back(key);
        widths.emplace_back(key, header->sectionSize(logical));
    }
    preset->updateOrderWithArray(order);
    preset->updateColumnsSize(widths);
    preset->saveSetInDocument(*open);
}

void CBLayoutWindowController::setupTableColumns() {}

void CBLayoutWindowController::applyPrefsSorting() {}

void CBLayoutWindowController::reloadOutlineView() {
    std::shared_ptr<CBDocument> open = document();
    if (!open) return;
    std::optional<std::vector<std::string>> structure =
        CBFolderGroupSet::currentFolderStructure(*open, 0, delegate_.registries());
    listModel_->clear();
    folderModel_->setTree(nullptr);
    currentFolder_ = nullptr;
    tree_ = std::make_unique<CBFolderTree>(CBFolderTreeSource::forDocument(*open, delegate_), structure, true, false);
    folderModel_->setTree(tree_.get());
    outlineView_->expand(folderModel_->index(0, 0));
    selectFolderRow(0);
    isStartingUp_ = false;
}

void CBLayoutWindowController::updateCollectionsMenu() {}
void CBLayoutWindowController::updateMoveToCollectionMenu() {}
void CBLayoutWindowController::updateStatisticsMenu() {}
void CBLayoutWindowController::updateQuickSearchMenu() {}
void CBLayoutWindowController::updateSyncStatus(bool) {}

// ---- Selection ----

void CBLayoutWindowController::selectFolderRow(int row) {
    QModelIndex index = folderModel_->index(row, 0);
    if (!index.isValid()) return;
    outlineView_->setCurrentIndex(index);
    folderSelectionChanged();
}

void CBLayoutWindowController::folderSelectionChanged() {
    CBFolder* folder = folderModel_->folderAt(outlineView_->currentIndex());
    if (!folder || folder == currentFolder_) return;
    if (tree_) tree_->buildSubFoldersIfNeeded(*folder);
    showFolderInList(folder);
}

void CBLayoutWindowController::showFolderInList(CBFolder* folder) {
    currentFolder_ = folder;
    // In the one-pane layouts the list browses the folders itself.
    listModel_->showFolder(tree_.get(), folder, layout_ >= 5);
    updatePathBar();
    updateStatusText();
    showDetails();
}

void CBLayoutWindowController::listSelectionChanged() {
    updateStatusText();
    showDetails();
}

void CBLayoutWindowController::updatePathBar() {
    QStringList parts;
    for (CBFolder* folder = currentFolder_; folder; folder = folder->parentFolder())
        parts.prepend(QString::fromStdString(folder->folderDisplayName()));
    pathBar_->setText(parts.join(QStringLiteral("  ›  ")));
}

void CBLayoutWindowController::updateStatusText() {
    if (!document()) {
        bottomTextField_->clear();
        return;
    }
    int rows = listModel_->topLevelCount();
    int selected = static_cast<int>(listTableView_->selectionModel()->selectedRows().size());
    QString name = QString::fromStdString(delegate_.collectiblesName());
    QString text = QStringLiteral("%1 %2").arg(rows).arg(name);
    if (selected > 0) text = QStringLiteral("%1 of %2 %3 selected").arg(selected).arg(rows).arg(name);
    bottomTextField_->setText(text);
}

void CBLayoutWindowController::showDetails() {
    // The details page comes from the templates; until they render, the pane names the selected item.
    QModelIndexList rows = listTableView_->selectionModel()->selectedRows();
    platform::ObjectPtr item = rows.isEmpty() ? nullptr : listModel_->objectAt(rows.front());
    if (!item || listModel_->folderAt(rows.front())) {
        detailView_->clear();
        return;
    }
    Value title = item->valueForKey("Title");
    detailView_->setHtml(QStringLiteral("<h2>%1</h2>")
                             .arg(QString::fromStdString(title.isString() ? title.string() : std::string())
                                      .toHtmlEscaped()));
}

// ---- Layouts ----

void CBLayoutWindowController::switchToLayout(int layout, bool store) {
    if (store) {
        layout_ = layout;
        platform::UserDefaults::standard().setObject(Value(int64_t(layout)), kPreferencesWindowLayout);
    }
    if (layout >= 0 && layout < kLayoutCount) {
        if (!store) layout_ = layout;
        // Which pane goes where: the outer split view holds the inner one and one pane, the inner the other two.
        QWidget* inner = detailSplitView_;
        switch (layout) {
            case 0:
                putPanes(detailSplitView_, Qt::Vertical, contentItemView_, contentDetailView_);
                putPanes(folderSplitView_, Qt::Horizontal, contentTreeView_, inner);
                break;
            case 1:
                putPanes(detailSplitView_, Qt::Vertical, contentTreeView_, contentItemView_);
                putPanes(folderSplitView_, Qt::Horizontal, inner, contentDetailView_);
                break;
            case 2:
            case 5:
                putPanes(detailSplitView_, Qt::Horizontal, contentTreeView_, contentItemView_);
                putPanes(folderSplitView_, Qt::Horizontal, inner, contentDetailView_);
                break;
            case 3:
                putPanes(detailSplitView_, Qt::Vertical, contentTreeView_, contentItemView_);
                putPanes(folderSplitView_, Qt::Vertical, inner, contentDetailView_);
                break;
            default:  // 4, 6
                putPanes(detailSplitView_, Qt::Horizontal, contentTreeView_, contentItemView_);
                putPanes(folderSplitView_, Qt::Vertical, inner, contentDetailView_);
                break;
        }
        // In the one-pane layouts the folder panel is collapsed and cannot be dragged open.
        const bool onePane = layout >= 5;
        detailSplitView_->handle(1)->setEnabled(!onePane);
        if (onePane) contentTreeView_->hide();
        if (QAction* action = layoutActions_[static_cast<size_t>(layout)]) action->setChecked(true);
    }
    adjustViews(layout);
    if (!isStartingUp_ && currentFolder_) showFolderInList(currentFolder_);
}

void CBLayoutWindowController::switchToNextLayout() {
    saveLayout();
    switchToLayout(layout_ >= kLayoutCount - 1 ? 0 : layout_ + 1, true);
}

void CBLayoutWindowController::saveLayout() {
    std::shared_ptr<CBDocument> open = document();
    if (!open || layout_ < 0 || layout_ >= kLayoutCount) return;
    double inner = firstPaneFraction(detailSplitView_);
    double outer = firstPaneFraction(folderSplitView_);
    char line[80];
    std::snprintf(line, sizeof line, "Storing (%1.2f, %1.2f) for layout %d", inner, outer, layout_);
    CB_DEBUG(line);
    Value sizes = open->applicationPreferenceForKey(kPreferencesLayoutSizes);
    if (!sizes.isDictionary()) sizes = Value(Value::Dictionary{});
    const std::string key = std::to_string(layout_);
    Value entry = sizes.objectForKey(key);
    // A collapsed pane keeps the position it had.
    Value d = inner > 0 ? Value(inner) : entry.objectForKey("d");
    Value f = outer > 0 ? Value(outer) : entry.objectForKey("f");
    sizes.setObjectForKey(Value(Value::Dictionary{{"d", d.isNull() ? Value(0.0) : d}, {"f", f.isNull() ? Value(0.0) : f}}),
                          key);
    sizes.setObjectForKey(Value(Value::Dictionary{{"d", Value(false)}, {"f", Value(false)}}), key + "_toggles");
    open->setApplicationPreference(sizes, kPreferencesLayoutSizes);
}

void CBLayoutWindowController::adjustViews(int layout) {
    std::shared_ptr<CBDocument> open = document();
    double d = 0, f = 0;
    if (open) {
        Value entry = open->applicationPreferenceForKey(kPreferencesLayoutSizes).objectForKey(std::to_string(layout));
        d = entry.objectForKey("d").doubleValue();
        f = entry.objectForKey("f").doubleValue();
    }
    auto apply = [](QSplitter* split, double fraction) {
        if (fraction <= 0 || fraction >= 1) return;
        int total = split->orientation() == Qt::Horizontal ? split->width() : split->height();
        if (total <= 0) total = 1000;
        int first = static_cast<int>(fraction * total + 0.5);
        split->setSizes({first, total - first});
    };
    if (layout >= 5) {
        int total = detailSplitView_->width() > 0 ? detailSplitView_->width() : 1000;
        detailSplitView_->setSizes({0, total});
    } else {
        apply(detailSplitView_, d);
    }
    apply(folderSplitView_, f);
}

void CBLayoutWindowController::terminateApp() {
    saveLayout();
    if (std::shared_ptr<CBDocument> open = document()) open->setApplicationPreference(Value(), kPreferencesSearchString);
}

// ---- Services ----

void CBLayoutWindowController::printCollection(QPrinter& printer) {
    // The list as one table: the headers, then each top-level row's cells.
    QString html = QStringLiteral("<h3>%1</h3><table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\"><tr>")
                       .arg(windowTitle().toHtmlEscaped());
    QHeaderView* header = listTableView_->header();
    std::vector<int> order;
    for (int visual = 0; visual < header->count(); ++visual)
        if (!header->isSectionHidden(header->logicalIndex(visual))) order.push_back(header->logicalIndex(visual));
    for (int column : order)
        html += QStringLiteral("<th align=\"left\">%1</th>")
                    .arg(listModel_->headerData(column, Qt::Horizontal).toString().toHtmlEscaped());
    html += QStringLiteral("</tr>");
    for (int row = 0; row < listModel_->rowCount(); ++row) {
        html += QStringLiteral("<tr>");
        for (int column : order)
            html += QStringLiteral("<td>%1</td>")
                        .arg(listModel_->index(row, column).data().toString().toHtmlEscaped());
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    QTextDocument page;
    page.setHtml(html);
    page.print(&printer);
}

QDialog* CBLayoutWindowController::regenerateStringsWindow() const { return regenerateStringsWindow_; }

void CBLayoutWindowController::showRegenerateStringsWindow(bool shown) {
    regenerateStringsPending_ = shown;
    if (!shown) {
        if (regenerateStringsWindow_ && regenerateStringsWindow_->isVisible()) {
            regenerateStringsWindow_->hide();
            // A window manager may have given it the keyboard all the same: the main window takes it back.
            if (isVisible()) activateWindow();
        }
        return;
    }
    if (!regenerateStringsWindow_) {
        // It takes no input: it never takes the keyboard from the main window either.
        regenerateStringsWindow_ = new QDialog(this, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                         Qt::WindowDoesNotAcceptFocus);
        regenerateStringsWindow_->setAttribute(Qt::WA_ShowWithoutActivating);
        regenerateStringsWindow_->setObjectName(QStringLiteral("regenerateStringsWindow"));
        regenerateStringsWindow_->setWindowTitle(QStringLiteral("Regenerating Search Strings"));
        auto* layout = new QVBoxLayout(regenerateStringsWindow_);
        layout->addWidget(new QLabel(QStringLiteral("Regenerating search strings…")));
        regenerateStringsProgress_ = new QProgressBar;
        regenerateStringsProgress_->setRange(0, 1000);
        regenerateStringsProgress_->setMinimumWidth(320);
        layout->addWidget(regenerateStringsProgress_);
        // Application-modal: nothing else takes input while the texts are rebuilt between its repaints.
        regenerateStringsWindow_->setWindowModality(Qt::ApplicationModal);
    }
    regenerateStringsProgress_->setValue(0);
    // A rebuild over before the window would show (an empty collection) shows none: a window shown and hidden
    // at once would leave a window manager's keyboard focus on a window that is gone.
    QTimer::singleShot(regenerateStringsDelay_, this, [this] {
        if (regenerateStringsPending_ && regenerateStringsWindow_) regenerateStringsWindow_->show();
    });
}

void CBLayoutWindowController::setRegenerateStringsWindowDelay(std::chrono::milliseconds delay) {
    regenerateStringsDelay_ = delay;
}

double CBLayoutWindowController::regenerateStringsProgress() const {
    return regenerateStringsProgress_ ? regenerateStringsProgress_->value() / 1000.0 : 0;
}

void CBLayoutWindowController::setRegenerateStringsProgress(double progress) {
    if (!regenerateStringsProgress_) return;
    regenerateStringsProgress_->setValue(static_cast<int>(std::clamp(progress, 0.0, 1.0) * 1000));
}

void CBLayoutWindowController::updateBackupsMenu(const std::vector<CBBackupEntry>& backups) {
    backupsMenu_->clear();
    const std::string name = delegate_.collectiblesName();
    for (const CBBackupEntry& entry : backups) {
        QAction* item = backupsMenu_->addAction(QString::fromStdString(entry.menuTitle(name)));
        const std::string filename = entry.filename;
        connect(item, &QAction::triggered, this, [this, filename] {
            std::shared_ptr<CBDocument> open = document();
            if (!open) return;
            CBDocumentError error;
            // The restore reports its own failures to the user; the window follows the reopened database.
            if (!open->restoreBackup(filename, &error)) CB_DEBUG("Restoring " + filename + " failed: " + error.message);
        });
    }
    backupsMenu_->setEnabled(!backups.empty());
}

void CBLayoutWindowController::setTextSize(double points) {
    CBApplicationQt* application = CBApplicationQt::instance();
    if (!application) return;
    QFont font = application->defaultFont();
    font.setPointSizeF(points);
    application->setDefaultFont(font);
    listTableView_->setFont(font);
    outlineView_->setFont(font);
    detailView_->document()->setDefaultFont(font);
}

void CBLayoutWindowController::makeTextLarger() {
    CBApplicationQt* application = CBApplicationQt::instance();
    double size = application ? application->defaultFont().pointSizeF() : -1;
    setTextSize(size > 0 ? std::min(size + 3, 31.0) : 16);
}

void CBLayoutWindowController::makeTextSmaller() {
    CBApplicationQt* application = CBApplicationQt::instance();
    double size = application ? application->defaultFont().pointSizeF() : -1;
    setTextSize(size > 0 ? std::max(size - 3, 4.0) : 10);
}

void CBLayoutWindowController::makeTextDefault() {
    // The system's font at the default size.
    CBApplicationQt* application = CBApplicationQt::instance();
    if (!application) return;
    QFont font = QApplication::font();
    font.setPointSizeF(kDefaultTextSize);
    application->setDefaultFont(font);
    setTextSize(kDefaultTextSize);
}

std::vector<std::string> CBLayoutWindowController::currentFolderStructure() const {
    std::shared_ptr<CBDocument> open = document();
    if (!open) return {};
    return CBFolderGroupSet::currentFolderStructure(*open, 0, delegate_.registries()).value_or(std::vector<std::string>{});
}

}  // namespace trovex::ui
