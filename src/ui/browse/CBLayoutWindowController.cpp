#include "ui/browse/CBLayoutWindowController.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <utility>

#include "core/browse/CBBrowseSeams.h"
#include "core/browse/CBCoverDrop.h"
#include "core/browse/CBDefaultPresets.h"
#include "core/browse/CBDetailsPane.h"
#include "core/browse/CBDetailsRefresh.h"
#include "core/browse/CBFolderGroupSet.h"
#include "core/browse/CBFolderRow.h"
#include "core/browse/CBFolderTree.h"
#include "core/browse/CBItemViewsSelection.h"
#include "core/browse/CBLayouts.h"
#include "core/browse/CBMainWindowCore.h"
#include "core/browse/CBOutlineReload.h"
#include "core/browse/CBPickedSuggestion.h"
#include "core/browse/CBSortDescriptor.h"
#include "core/browse/CBStatistics.h"
#include "core/browse/CBTableColumnSet.h"
#include "core/browse/CBTemplateManager.h"
#include "core/browse/CBWindowServices.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBDocumentError.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBFolder.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBString.h"
#include "core/registry/CBRegistries.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "core/support/CBResources.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/Value.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "ui/CBApplicationQt.h"
#include "ui/MenuRefill.h"
#include "ui/QtText.h"
#include "ui/SharedIcons.h"
#include "ui/browse/CBBadgedTextCell.h"
#include "ui/browse/CBCollectionView.h"
#include "ui/browse/CBCoverFlowView.h"
#include "ui/browse/CBDetailsBrowser.h"
#include "ui/browse/CBFolderPanelModel.h"
#include "ui/browse/CBImageBrowserView.h"
#include "ui/browse/CBImageViews.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowBrowsing.h"
#include "ui/browse/CBListEditController.h"
#include "ui/browse/CBListSelection.h"
#include "ui/browse/CBProgressWindow.h"
#include "ui/browse/CBQuickSearchPopupHost.h"
#include "ui/browse/CBTemplateMenu.h"
#include "ui/browse/CBWaitsFor.h"
#include "ui/document/CMBackGroundButton.h"

namespace trovex::ui {

using platform::Value;

namespace {

constexpr const char* kPreferencesWindowLayout = "kPreferencesWindowLayout";
constexpr const char* kPreferencesLayoutSizes = "kPreferencesLayoutSizes";
constexpr const char* kPreferencesSearchString = "kPreferencesSearchString";
constexpr const char* kPreferencesCounterInTreeFolders = "kPreferencesCounterInTreeFolders";
constexpr double kDefaultTextSize = 13;
constexpr int kDefaultColumnWidth = 120;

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

// The core's view: what the browsing decisions ask of this window.
class CBLayoutWindowController::CoreView : public CBMainWindowView {
public:
    explicit CoreView(CBLayoutWindowController& window) : w(window) {}
    void reloadOutlineView() override { w.reloadOutlineView(); }
    bool reloadOutlineViewForChanges(const CBListChanges& changes) override { return w.showChangesInList(changes); }
    void updateCollectionView() override { w.imageViews_->collectionView()->updateCollectionView(); }
    void setQuickSearchText(const std::string& text) override {
        const QString shown = QString::fromStdString(text);
        if (w.searchField_->text() == shown) return;
        w.searchField_->setText(shown);
        // The details page marks the text as if it had been typed.
        if (w.detailsPane_) w.detailsPane_->setCurrentSearchString(text);
    }
    void setQuickSearchPlaceholder(const std::string& text) override {
        w.searchField_->setPlaceholderText(QString::fromStdString(text));
    }
    void setQuickSearchMenu(const std::vector<CBMenuEntry>& entries) override {
        w.fillMenu(w.quickSearchMenu_, entries, [this](const CBMenuEntry& entry) {
            if (w.core_) w.core_->quickSearch.selectQuickSearchField(entry.tag);
        });
    }
    void setInstantSearch(bool active, bool oneLineItems) override {
        if (w.quickSearchPopup_) w.quickSearchPopup_->setInstantSearch(active, oneLineItems);
    }
    void setAlphabetLabels(const std::vector<CBAlphabetLabel>& labels) override {
        labels_ = labels;
        w.applyAlphabetLabels();
    }
    void setAlphabetBarHidden(bool hidden) override { w.alphabetBar_->setVisible(!hidden); }
    void setCollectionButtons(const CBCollectionButtons& buttons) override {
        buttons_ = buttons;
        w.applyCollectionButtons();
    }
    void setCollectionsMenu(const std::vector<CBMenuEntry>& entries) override {
        w.fillMenu(w.collectionsMenu_, entries, [this](const CBMenuEntry& entry) {
            // "Manage Collections" is no collection: it runs the command its subsystem registered.
            if (w.core_ && entry.action == "setCurrentCollectionClicked:")
                w.core_->collectionTabs.setCurrentCollectionClicked(entry.tag);
            else
                CBSubsystemSeams::shared().performWindowCommand(entry.action);
        });
        w.validateEntries(w.collectionsMenu_);
    }
    void setMoveToCollectionMenu(const std::vector<CBMenuEntry>& entries) override {
        // The main menu's and the list's context menu's copies.
        for (QMenu* menu : {w.moveToCollectionMenu_, w.tableMoveToCollectionMenu_})
            w.fillMenu(menu, entries, [this](const CBMenuEntry& entry) {
                if (!w.core_) return;
                std::vector<platform::ManagedObjectPtr> selected;
                for (const Value& row : w.selectedRowValues())
                    if (auto item = row.objectAs<platform::ManagedObject>()) selected.push_back(item);
                w.core_->collectionTabs.moveToCollectionClicked(entry.tag, selected);
            });
    }
    void setSpinnerShown(bool shown) override { w.statusBarLoadingSpinner_->setVisible(shown); }
    void setSyncStatusText(const std::string& text) override {
        w.syncStatusTextField_->setText(QString::fromStdString(text));
    }
    void setSyncStatusItem(const std::string& toolTip, const std::string& image) override {
        w.setSyncStatusItem(toolTip, image);
    }
    // No item: the first row.
    void selectItem(const platform::ManagedObjectPtr& item) override {
        QModelIndex index = item ? w.listRowsOfObjects({item}).front() : w.listModel_->index(0, 0);
        if (index.isValid()) w.listTableView_->setCurrentIndex(index);
    }
    bool listShowsFolderRows() override {
        if (w.listModel_->topLevelCount() > 0) return w.listModel_->folderAt(w.listModel_->index(0, 0)) != nullptr;
        // An empty list may be waiting for a reload's second half: what it will show is the panel folder's.
        CBFolder* folder = w.folderModel_->folderAt(w.outlineView_->currentIndex());
        return CBLayouts::is2Layout(w.layout_) && folder && w.tree() && !w.tree()->children(*folder).folders.empty();
    }
    void openCloudSyncWindow() override { w.openCloudSyncWindow(); }
    void imagesNeedReload() override { w.markImagesNeedReload(); }
    void setJustSwitchedFolder() override { w.justSwitchedFolder_ = true; }
    void saveLayout() override { w.saveLayout(); }
    void autoShowFolders(bool show) override { w.autoShowFolders(show); }
    void setGroupingMenus(const std::vector<CBMenuEntry>& popup, const std::vector<CBMenuEntry>& foldersMenu,
                          const std::vector<CBMenuEntry>& treeFoldersMenu, const std::string& popupTitle) override {
        w.setGroupingMenus(popup, foldersMenu, treeFoldersMenu, popupTitle);
    }
    void showDetails(const platform::ManagedObjectPtr& collectible) override {
        if (w.detailsPane_) w.detailsPane_->showDetailsForCollectible(dynamic_cast<CBItem*>(collectible.get()));
    }
    void selectFolderByID(const std::string& folderID) override {
        // The panel's rows as shown, from the top: a folder inside a closed one is not looked for.
        std::vector<QModelIndex> rows;
        std::function<void(const QModelIndex&)> collect = [&](const QModelIndex& parent) {
            for (int row = 0; row < w.folderModel_->rowCount(parent); ++row) {
                const QModelIndex index = w.folderModel_->index(row, 0, parent);
                rows.push_back(index);
                if (w.outlineView_->isExpanded(index)) collect(index);
            }
        };
        collect(QModelIndex());
        std::vector<const CBFolder*> folders;
        for (const QModelIndex& row : rows) folders.push_back(w.folderModel_->folderAt(row));
        if (std::optional<size_t> found = CBPickedSuggestion::getFolderByID(folders, folderID))
            w.outlineView_->setCurrentIndex(rows[*found]);
        else
            w.selectItemByIdx(0);
    }
    void endEditInList() override { w.listEdit_->leaveModeForCommand(); }
    // After a reload: the pending items are selected again, in the list and the active image view.
    void restoreSelection() override {
        std::shared_ptr<CBDocument> open = w.document();
        if (!open) return;
        if (w.currentFolderStructure().empty() && w.folderPanel_) w.folderPanel_->selectFirstFolderRow();
        if (const std::vector<platform::ObjectPtr>& pending = open->lastCollectiblesToSelect(); !pending.empty()) {
            // Selecting the same items in the same rows again would give the same selection, unless a folder row
            // among them, which the reload's selection by identity cannot find in the rebuilt list, is found by
            // its title.
            if (pending != w.reloadSelectedItems_ || CBTreeSearch::holdsFolderRows(pending))
                w.selectListObjectsByTitle(pending);
            // A shown image view does not follow the list's own changes: it, the status line and the details pane
            // are brought to the new selection here, as the list brings them when it is shown.
            if (w.selectedItemView_ != 0) w.bringViewsToListSelection();
        }
        w.reloadSelectedItems_.clear();
        if (w.selectAndExpand_) {
            for (const QModelIndex& row : CBListSelection::selectedRows(*w.listTableView_->selectionModel()))
                w.listTableView_->expand(row);
            w.selectAndExpand_ = false;
        }
        open->lastCollectiblesToSelect().clear();
    }

    CBLayoutWindowController& w;
    std::vector<CBAlphabetLabel> labels_;
    CBCollectionButtons buttons_;
};

CBMainWindowView* CBLayoutWindowController::mainWindowView() const { return coreView_.get(); }

// The rating pop-up: five stars worth two points each, next to the mouse. A click on a star chooses it and
// closes the pop-up; losing the keyboard (a click elsewhere) hides it too. The pane stores the value as it hides.
class RatingPopup : public QFrame {
public:
    RatingPopup(QWidget* parent, std::function<void(int64_t)> resigned)
        : QFrame(parent, Qt::Popup), resigned_(std::move(resigned)) {
        setObjectName(QStringLiteral("ratingWindow"));
        setFrameShape(QFrame::StyledPanel);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(6, 4, 6, 4);
        for (int star = 1; star <= 5; ++star) {
            auto* button = new QToolButton;
            button->setAutoRaise(true);
            connect(button, &QToolButton::clicked, this, [this, star] {
                setStars(star * 2);
                hide();
            });
            layout->addWidget(button);
            buttons_.push_back(button);
        }
    }
    void setStars(int64_t stars) {
        stars_ = std::clamp<int64_t>(stars, 0, 10);
        for (size_t i = 0; i < buttons_.size(); ++i)
            buttons_[i]->setText(QString(QChar(static_cast<int64_t>(i) * 2 < stars_ ? 0x2605 : 0x2606)));
    }
    int64_t stars() const { return stars_; }
    // Closed by the pane after it committed: no second commit.
    void closeQuietly() {
        quiet_ = true;
        hide();
        quiet_ = false;
    }

protected:
    void hideEvent(QHideEvent* event) override {
        QFrame::hideEvent(event);
        if (!quiet_ && resigned_) resigned_(stars_);
    }

private:
    std::function<void(int64_t)> resigned_;
    std::vector<QToolButton*> buttons_;
    int64_t stars_ = 0;
    bool quiet_ = false;
};

// What the details pane asks of this window.
class CBLayoutWindowController::PaneHost : public CBDetailsPaneHost {
public:
    explicit PaneHost(CBLayoutWindowController& window) : w(window) {}
    CBDocument* document() override { return w.document().get(); }
    CBItem* lastSelectedObject() override {
        QModelIndexList rows = CBListSelection::selectedRows(*w.listTableView_->selectionModel());
        if (rows.isEmpty()) return nullptr;
        // The last in list order, as the selection's details follow it, whatever order the rows were selected in.
        const QModelIndex last = *std::max_element(
            rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return indexPathOf(a) < indexPathOf(b); });
        return dynamic_cast<CBItem*>(w.listModel_->objectAt(last).get());
    }
    void reloadOutlineView() override { w.reloadOutlineView(); }
    void refreshList() override { w.refreshList(); }
    void rebuildTemplateMenus() override { w.rebuildTemplateMenu(); }
    void showRatingPopup(int64_t stars) override {
        if (!popup_)
            popup_ = new RatingPopup(&w, [this](int64_t value) {
                if (w.detailsPane_) w.detailsPane_->ratingPopupDidResignKey(value);
            });
        popup_->setStars(stars);
        popup_->adjustSize();
        popup_->move(QCursor::pos());
        popup_->show();
    }
    void closeRatingPopup() override {
        if (popup_) popup_->closeQuietly();
    }
    int64_t ratingPopupStars() override { return popup_ ? popup_->stars() : 0; }
    RatingPopup* ratingPopup() const { return popup_; }
    void editLookupLists(const std::string& key) override {
        if (CBSubsystemSeams::shared().editLookupLists) CBSubsystemSeams::shared().editLookupLists(key);
    }
    void showImageDroppedActionPopup() override { w.showImageDroppedActionPopup(); }
    void closeImageDroppedActionPopup() override {
        if (w.imageDroppedActionPopup_) w.imageDroppedActionPopup_->hide();
    }

    CBLayoutWindowController& w;
    QPointer<RatingPopup> popup_;
};

CBLayoutWindowController::CBLayoutWindowController(Commands commands, CBApplicationDelegate& delegate)
    : commands_(std::move(commands)), delegate_(delegate) {
    buildPanes();
    buildListEditing();
    buildListColumnRules();
    buildMenus();
    buildTableMenu();
    buildPresetMenus();
    buildToolbarItems();
    buildKeyboardFocus();
    // A number from a damaged or hand-edited settings file would leave the window without panes.
    layout_ = static_cast<int>(std::clamp<int64_t>(
        platform::UserDefaults::standard().integerForKey(kPreferencesWindowLayout), 0, CBLayouts::kLayoutCount - 1));
    switchToLayout(layout_, false);
    resize(1100, 720);
    if (CBApplicationQt* application = CBApplicationQt::instance()) {
        applyDefaultFont(application->defaultFont());
        fontListener_ = application->addDefaultFontListener([this](const QFont& font) { applyDefaultFont(font); });
    }
    refresh();
}

CBLayoutWindowController::~CBLayoutWindowController() {
    if (CBApplicationQt* application = CBApplicationQt::instance())
        application->removeDefaultFontListener(fontListener_);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    tearDown();
}

void CBLayoutWindowController::updatePindleScannerIcons(int64_t status) {
    struct Look {
        const char* image;
        const char* toolTip;
    };
    std::optional<Look> look;
    switch (status) {
        case 0:
        case 2: look = Look{"connection-empty-24x24", "Connect to KWO Pindle"}; break;
        case 1: look = Look{"connection-full-24x24", "KWO Pindle is ready to use"}; break;
        case 3: look = Look{"connection-half-24x24", "Connected to Pindle Server"}; break;
        default: break;
    }
    const bool pairing = CBSubsystemSeams::shared().hasWindowCommand("openKWOPindle:");
    pindleToolbarItem_->setEnabled(pairing);
    if (look) {
        pindleToolbarItem_->setIcon(SharedIcons::resource(std::string(look->image) + ".png"));
        pindleToolTip_ = look->toolTip;
    }
    pindleToolbarItem_->setToolTip(
        plainToolTip(pairing ? QString::fromStdString(pindleToolTip_) : QString::fromStdString(kWaitsScanners)));
    pindleToolbarItem_->setStatusTip(pairing ? QString() : QString::fromStdString(kWaitsScanners));
}

// ---- Panes and menus ----

void CBLayoutWindowController::buildPanes() {
    folderModel_ = new CBFolderPanelModel(this);
    listModel_ = new CBItemListModel(this);

    contentTreeView_ = new QWidget;
    contentTreeView_->setObjectName(QStringLiteral("contentTreeView"));
    outlineView_ = new QTreeView(contentTreeView_);
    outlineView_->setObjectName(QStringLiteral("outlineView"));
    outlineView_->setHeaderHidden(true);
    outlineView_->setAccessibleName(QStringLiteral("Folders"));
    outlineView_->setUniformRowHeights(true);
    outlineView_->setModel(folderModel_);
    outlineView_->setItemDelegate(new CBBadgedTextCell(outlineView_));
    auto* treeLayout = new QVBoxLayout(contentTreeView_);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->addWidget(outlineView_);
    connect(outlineView_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { folderSelectionChanged(); });
    // The expanded folders are kept as they open and close.
    connect(outlineView_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (CBFolder* folder = folderModel_->folderAt(index); folder && outlineReload_ && document())
            outlineReload_->folderDidExpand(*folder);
    });
    connect(outlineView_, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (CBFolder* folder = folderModel_->folderAt(index); folder && outlineReload_ && document())
            outlineReload_->folderDidCollapse(*folder);
    });

    contentItemView_ = new QWidget;
    contentItemView_->setObjectName(QStringLiteral("contentItemView"));
    pathBar_ = new QLabel(contentItemView_);
    pathBar_->setObjectName(QStringLiteral("treePathControl"));
    pathBar_->setFixedHeight(32);
    pathBar_->setContentsMargins(8, 0, 8, 0);
    pathBar_->setTextFormat(Qt::RichText);
    connect(pathBar_, &QLabel::linkActivated, this, [this](const QString& link) { pathCellClicked(link); });
    listTableView_ = new QTreeView(contentItemView_);
    listTableView_->setObjectName(QStringLiteral("listTableView"));
    listTableView_->setAccessibleName(QStringLiteral("Movies"));
    listTableView_->setUniformRowHeights(true);
    listTableView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listTableView_->setAlternatingRowColors(true);
    listTableView_->setModel(listModel_);
    // The header shows no selection: given one of its own, it never tests the list's, column by column, at each
    // paint.
    listTableView_->header()->setSelectionModel(new QItemSelectionModel(listModel_, listTableView_->header()));
    listTableView_->header()->setSectionsMovable(true);
    // Widths are the preset's: no column takes up the rest.
    listTableView_->header()->setStretchLastSection(false);
    listTableView_->header()->setDefaultSectionSize(kDefaultColumnWidth);
    listTableView_->header()->resizeSection(0, 320);
    auto* itemLayout = new QVBoxLayout(contentItemView_);
    itemLayout->setContentsMargins(0, 0, 0, 0);
    itemLayout->setSpacing(0);
    itemLayout->addWidget(pathBar_);
    buildImageViews();
    itemLayout->addWidget(imageViews_->pane());
    connect(listTableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        reloadSelectedItems_.clear();
        listSelectionChanged();
    });
    // New or moved rows may hold items the reload could not select: the restore selects them again.
    auto rowsChanged = [this] { reloadSelectedItems_.clear(); };
    connect(listModel_, &QAbstractItemModel::modelReset, this, rowsChanged);
    connect(listModel_, &QAbstractItemModel::layoutChanged, this, rowsChanged);
    connect(listModel_, &QAbstractItemModel::rowsInserted, this, rowsChanged);
    connect(listModel_, &QAbstractItemModel::rowsRemoved, this, rowsChanged);
    connect(listModel_, &QAbstractItemModel::rowsMoved, this, rowsChanged);
    connect(listTableView_, &QTreeView::doubleClicked, this,
            [this](const QModelIndex& index) { tableViewDidClick(index); });
    connect(listTableView_->header(), &QHeaderView::sectionResized, this, [this] { storeColumnLayout(); });
    listTableView_->header()->setSectionsClickable(true);
    connect(listTableView_->header(), &QHeaderView::sectionClicked, this,
            [this](int logical) { listHeaderClicked(logical); });

    detailView_ = new CBDetailsBrowser;
    detailView_->setObjectName(QStringLiteral("detailView"));
    detailView_->setAccessibleName(QStringLiteral("Details"));
    detailView_->setResourceRule([this](std::string_view address) -> std::optional<std::string> {
        return detailsPane_ ? detailsPane_->resourcePath(address) : std::nullopt;
    });
    detailView_->setLinkHandler([this](const std::string& address) {
        if (detailsPane_) (void)detailsPane_->linkClicked(address);
    });
    // A link asking for a window of its own opens in the user's browser; only web addresses go there.
    detailView_->setNewWindowHandler([](const std::string& address) {
        QUrl url(QString::fromStdString(address));
        if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
            CBApplicationDelegate::openWebPage(address);
        else
            CB_DEBUG("New window refused for " + address);
    });
    detailView_->setDropHandlers(
        [](const QUrl& first) {
            return CBCoverDrop::acceptsDraggedAddress(first.toString(QUrl::FullyEncoded).toStdString());
        },
        [this](const QList<QUrl>& urls) { return dropOnDetails(urls); });
    detailView_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(detailView_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { showDetailsMenu(position); });
    detailsMenu_ = new QMenu(this);
    detailsMenu_->setObjectName(QStringLiteral("detailsMenu"));
    buildStatisticsPane();

    folderSplitView_ = new QSplitter;
    folderSplitView_->setObjectName(QStringLiteral("folderSplitView"));
    folderSplitView_->setChildrenCollapsible(true);
    detailSplitView_ = new QSplitter;
    detailSplitView_->setObjectName(QStringLiteral("detailSplitView"));
    detailSplitView_->setChildrenCollapsible(true);
    // A divider the user moved stays where it was put.
    for (QSplitter* split : {folderSplitView_, detailSplitView_})
        connect(split, &QSplitter::splitterMoved, this, [this] { dividersFollowLayout_ = false; });

    placeholder_ = new QLabel;
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setWordWrap(true);
    placeholder_->setText(QStringLiteral("No collection is open. Choose New Database or Open in the File menu."));
    QPalette muted = placeholder_->palette();
    muted.setColor(QPalette::WindowText, muted.color(QPalette::PlaceholderText));
    placeholder_->setPalette(muted);

    // The alphabet bar spans the window under the panes; hidden, it leaves its room to them.
    alphabetBar_ = new CBAlphabetBarView;
    alphabetBar_->setObjectName(QStringLiteral("alphabetBar"));
    alphabetBar_->resized = [this](int width) {
        if (core_) core_->alphabetBar.resizeAlphabetBar(width);
    };
    browsingPane_ = new QWidget;
    auto* browsingLayout = new QVBoxLayout(browsingPane_);
    browsingLayout->setContentsMargins(0, 0, 0, 0);
    browsingLayout->setSpacing(0);
    browsingLayout->addWidget(folderSplitView_, 1);
    browsingLayout->addWidget(alphabetBar_);

    central_ = new QStackedWidget;
    central_->addWidget(placeholder_);
    central_->addWidget(browsingPane_);
    setCentralWidget(central_);

    // The bottom bar: status text, spinner, sync status and collection tabs.
    bottomTextField_ = new QLabel;
    bottomTextField_->setTextFormat(Qt::PlainText);
    bottomTextField_->setObjectName(QStringLiteral("bottomTextField"));
    statusBarLoadingSpinner_ = new QProgressBar;
    statusBarLoadingSpinner_->setRange(0, 0);
    statusBarLoadingSpinner_->setMaximumWidth(80);
    statusBarLoadingSpinner_->hide();
    syncStatusTextField_ = new QLabel;
    syncStatusTextField_->setTextFormat(Qt::PlainText);
    syncStatusTextField_->setObjectName(QStringLiteral("syncStatusTextField"));
    collectionBar_ = new QWidget;
    collectionBar_->setObjectName(QStringLiteral("collectionBar"));
    auto* collectionLayout = new QHBoxLayout(collectionBar_);
    collectionLayout->setContentsMargins(0, 0, 0, 0);
    collectionLayout->setSpacing(1);
    collectionsMenu_ = new QMenu(this);
    moveToCollectionMenu_ = new QMenu(QStringLiteral("Move to Collection"), this);
    for (int i = 0; i < 3; ++i) {
        auto* tab = new CMBackGroundButton;
        tab->setObjectName(QStringLiteral("collection%1Button").arg(i + 1));
        tab->setCheckable(true);
        tab->setTextColor(Qt::white);
        tab->setTextColorHover(Qt::white);
        tab->hide();
        connect(tab, &QPushButton::clicked, this, [this, tab] {
            if (core_) core_->collectionTabs.setCurrentCollectionClicked(tab->property("rank").toLongLong());
        });
        collectionLayout->addWidget(tab);
    }
    auto* menuButton = new QToolButton;
    menuButton->setObjectName(QStringLiteral("collectionsMenuButton"));
    // Only an arrow: named after the menu it opens, for a screen reader.
    menuButton->setAccessibleName(QStringLiteral("Collections"));
    menuButton->setIcon(SharedIcons::resource("ic_arrow_drop_up24.png"));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setMenu(collectionsMenu_);
    // Styled as the tabs beside it.
    menuButton->setStyleSheet(
        QStringLiteral("QToolButton { background: rgb(80, 80, 80); border: none; }"
                       "QToolButton:hover { background: rgb(120, 120, 120); }"
                       "QToolButton::menu-indicator { image: none; }"));
    menuButton->hide();
    collectionLayout->addWidget(menuButton);
    statusBar()->addWidget(bottomTextField_, 1);
    statusBar()->addWidget(collectionBar_);
    statusBar()->addPermanentWidget(syncStatusTextField_);
    statusBar()->addPermanentWidget(statusBarLoadingSpinner_);
}

QAction* CBLayoutWindowController::addWaiting(QMenu* menu, const QString& title, const std::string& action,
                                              const std::string& waitsFor) {
    QAction* item = menu->addAction(title);
    // The subsystem that provides the command registers it; until then the item says what it waits for.
    connect(item, &QAction::triggered, this, [action] { CBSubsystemSeams::shared().performWindowCommand(action); });
    waitingFor_.emplace_back(action, waitsFor);
    validated(item, action);
    return item;
}

void CBLayoutWindowController::validated(QAction* action, const std::string& name) {
    action->setProperty("command", QString::fromStdString(name));
    validatedActions_.emplace_back(action, name);
}

namespace {
bool isRemoveCommand(std::string_view name) {
    return name == "removeItem:" || name == "removeItem" || name == "tableMenuRemoveItems:";
}
}  // namespace

void CBLayoutWindowController::removeSelectedItems() {
    if (std::shared_ptr<CBDocument> open = document()) open->removeSelectedRootItems();
}

CBRootItemSelection CBLayoutWindowController::rootItemSelection() const {
    CBRootItemSelection out;
    QModelIndexList rows = CBListSelection::selectedRows(*listTableView_->selectionModel());
    if (rows.isEmpty()) return out;
    // In list order, as the rows stand.
    std::vector<std::pair<std::vector<int64_t>, QModelIndex>> ordered;
    for (const QModelIndex& row : rows) ordered.emplace_back(indexPathOf(row), row);
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [path, row] : ordered)
        if (platform::ObjectPtr object = listModel_->objectAt(row)) out.selected.push_back(object);
    out.lastIndexPath = ordered.back().first;
    // The rows beside the last one: its folder's when it lies in a folder row, else the top level's.
    QModelIndex group = ordered.back().second.parent();
    while (group.isValid() && !listModel_->folderAt(group)) group = group.parent();
    for (int row = 0, count = listModel_->rowCount(group); row < count; ++row)
        if (platform::ObjectPtr object = listModel_->objectAt(listModel_->index(row, 0, group)))
            out.listed.push_back(object);
    if (group.isValid()) out.folder = listModel_->objectAt(group);
    return out;
}

platform::ObjectPtr CBLayoutWindowController::selectIndexPath(const std::vector<int64_t>& path) {
    // A path names a row of the list a reload is about to fill.
    if (outlineReload_) outlineReload_->finishReload();
    QModelIndex index;
    for (int64_t row : path) {
        if (listModel_->canFetchMore(index)) listModel_->fetchMore(index);
        if (row < 0 || row >= listModel_->rowCount(index)) return nullptr;
        index = listModel_->index(static_cast<int>(row), 0, index);
    }
    if (!index.isValid()) return nullptr;
    listTableView_->selectionModel()->setCurrentIndex(index,
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    listTableView_->scrollTo(index);
    return listModel_->objectAt(index);
}

void CBLayoutWindowController::validateCommands() {
    CBValidationSelection selection;
    selection.items = selectedRowValues();
    selection.coverFlowActive = selectedItemView_ == 2;  // cover flow
    // Every command is validated for the same items: what one asks of all of them is asked once.
    selection.answers.emplace();
    std::shared_ptr<CBDocument> open = document();
    // Nothing is removed under an open edit window.
    const bool editing = open && open->editController();
    for (auto& [action, name] : validatedActions_) {
        CBValidation answer;
        if (core_) {
            answer = core_->validation.validate(name, selection);
            if (editing && isRemoveCommand(name)) answer.enabled = false;
        } else {
            // Without a database nothing is selected and nothing is waited for yet.
            answer.enabled = false;
            for (const auto& [waiting, waitsFor] : waitingFor_)
                if (waiting == name && !CBSubsystemSeams::shared().hasWindowCommand(name)) answer.reason = waitsFor;
        }
        action->setEnabled(answer.enabled);
        action->setVisible(!answer.hidden);
        if (action->isCheckable()) action->setChecked(answer.checked);
        QString toolTip = QString::fromStdString(answer.reason);
        // The sync item tells, once it works, whether changes wait.
        if (toolTip.isEmpty())
            toolTip = action == syncStatusItem_ && !syncStatusToolTip_.empty()
                          ? QString::fromStdString(syncStatusToolTip_)
                          : action->text();
        action->setToolTip(plainToolTip(toolTip));
        action->setStatusTip(QString::fromStdString(answer.reason));
    }
    // The scanners may register their pairing window after the toolbar was built.
    if (pindleToolbarItem_)
        updatePindleScannerIcons(CBSubsystemSeams::shared().scannerStatus ? CBSubsystemSeams::shared().scannerStatus()
                                                                          : 0);
}

std::vector<Value> CBLayoutWindowController::selectedRowValues() const {
    std::vector<Value> rows;
    for (const QModelIndex& index : CBListSelection::selectedRows(*listTableView_->selectionModel()))
        if (platform::ObjectPtr object = listModel_->objectAt(index)) rows.emplace_back(object);
    return rows;
}

void CBLayoutWindowController::fillMenu(QMenu* menu, const std::vector<CBMenuEntry>& entries,
                                        const std::function<void(const CBMenuEntry&)>& chosen) {
    clearMenuAndSubmenus(menu);
    for (const CBMenuEntry& entry : entries) {
        if (entry.separator) {
            menu->addSeparator();
            continue;
        }
        if (!entry.submenu.empty()) {
            fillMenu(menu->addMenu(QString::fromStdString(entry.title)), entry.submenu, chosen);
            continue;
        }
        QAction* item = menu->addAction(QString::fromStdString(entry.title));
        item->setProperty("command", QString::fromStdString(entry.action));
        item->setCheckable(entry.checked);
        item->setChecked(entry.checked);
        item->setEnabled(!entry.action.empty());
        connect(item, &QAction::triggered, this, [chosen, entry] { chosen(entry); });
    }
}

void CBLayoutWindowController::tableMenuMoveToStatus(int64_t status) {
    if (!core_) return;
    (void)core_->services.setCollectionStatus(status, selectedRowValues());
}

QModelIndex CBLayoutWindowController::lastSelectedRow() const {
    QItemSelectionModel* selection = listTableView_->selectionModel();
    QModelIndex current = listTableView_->currentIndex().siblingAtColumn(0);
    if (current.isValid() && selection->isRowSelected(current.row(), current.parent())) return current;
    QModelIndexList rows = CBListSelection::selectedRows(*selection);
    return rows.isEmpty() ? QModelIndex() : rows.back();
}

void CBLayoutWindowController::tableMenuSelectAll() {
    QItemSelection all;
    int rows = listModel_->rowCount();
    if (rows > 0) all.select(listModel_->index(0, 0), listModel_->index(rows - 1, 0));
    listTableView_->selectionModel()->select(all, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void CBLayoutWindowController::tableMenuSelectRandom() {
    if (!core_) return;
    QItemSelectionModel* selection = listTableView_->selectionModel();
    QModelIndex last = lastSelectedRow();
    QModelIndex parent = last.isValid() ? last.parent() : QModelIndex();
    std::optional<int64_t> row = core_->services.randomRow(listModel_->rowCount(parent));
    if (!row) return;
    // The row among its siblings, so a random pick below an opened folder stays in that folder.
    QModelIndex chosen = listModel_->index(static_cast<int>(*row), 0, parent);
    selection->setCurrentIndex(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    listTableView_->scrollTo(chosen);
}

void CBLayoutWindowController::selectAllItems() {
    QItemSelectionModel* selection = listTableView_->selectionModel();
    // The folder group of the selected row: the row itself when it is a folder, else its nearest folder above.
    QModelIndex group = lastSelectedRow();
    while (group.isValid() && !listModel_->folderAt(group)) group = group.parent();
    if (!group.isValid()) {
        listTableView_->selectAll();
        return;
    }
    if (listModel_->canFetchMore(group)) listModel_->fetchMore(group);
    int rows = listModel_->rowCount(group);
    QItemSelection children;
    if (rows > 0) children.select(listModel_->index(0, 0, group), listModel_->index(rows - 1, 0, group));
    selection->select(children, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool CBLayoutWindowController::dropOnDetails(const QList<QUrl>& urls) {
    if (!coverDrop_) return false;
    // The first address that can be handed on ends the drop.
    for (const QUrl& url : urls) {
        if (url.isLocalFile()) {
            (void)coverDrop_->didDroppedFile(url.toLocalFile().toStdString());
            return true;
        }
        if ((url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
            coverDrop_->didDroppedWebAddress(url.toString(QUrl::FullyEncoded).toStdString()))
            return true;
    }
    return false;
}

void CBLayoutWindowController::showImageDroppedActionPopup() {
    if (!imageDroppedActionPopup_) {
        // A small window of its own over the main window: it stays until one of its buttons is pressed.
        auto* popup = new QFrame(this, Qt::Tool | Qt::FramelessWindowHint);
        popup->setObjectName(QStringLiteral("ImageDroppedAction"));
        popup->setFrameShape(QFrame::StyledPanel);
        auto* layout = new QVBoxLayout(popup);
        layout->addWidget(new QLabel(QStringLiteral("Use the dropped image as the front cover:")));
        auto* buttons = new QHBoxLayout;
        struct Choice {
            const char* title;
            int64_t tag;
        };
        for (const Choice& choice :
             {Choice{"Copy to Image Folder", 1}, Choice{"Link to File", 2}, Choice{"Cancel", 0}}) {
            auto* button = new QPushButton(QString::fromUtf8(choice.title));
            button->setProperty("tag", QVariant::fromValue<qlonglong>(choice.tag));
            connect(button, &QPushButton::clicked, this, [this, tag = choice.tag] {
                if (coverDrop_) coverDrop_->processDroppedImageFile(tag);
                if (imageDroppedActionPopup_) imageDroppedActionPopup_->hide();
            });
            buttons->addWidget(button);
        }
        layout->addLayout(buttons);
        auto* dontAsk = new QCheckBox(QStringLiteral("Don't ask again"));
        dontAsk->setObjectName(QStringLiteral("dontAskAgainForDropFileAction"));
        connect(dontAsk, &QCheckBox::toggled, this, [this](bool on) {
            if (coverDrop_) coverDrop_->setDontAskAgainForDropFileAction(on);
        });
        layout->addWidget(dontAsk);
        imageDroppedActionPopup_ = popup;
    }
    if (auto* dontAsk = imageDroppedActionPopup_->findChild<QCheckBox*>()) {
        QSignalBlocker quiet(dontAsk);
        dontAsk->setChecked(coverDrop_ && coverDrop_->dontAskAgainForDropFileAction());
    }
    imageDroppedActionPopup_->adjustSize();
    // Below the centre of the details pane, 8 points down.
    QPoint centre = detailView_->mapToGlobal(detailView_->rect().center());
    imageDroppedActionPopup_->move(centre.x() - imageDroppedActionPopup_->width() / 2, centre.y() + 8);
    imageDroppedActionPopup_->show();
    imageDroppedActionPopup_->raise();
    imageDroppedActionPopup_->activateWindow();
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
        viewSwitch_.documentHandedOver(*document);
        // An older version's folder list becomes the current folder preset before the loaded database
        // removes that list.
        CBFolderGroupSet::convertSelectedFolderGroup(*document, delegate_.registries());
        // A collection without column or sort presets starts from the default ones.
        CBDefaultPresets::storeWhenNoneStored(*document, delegate_.registries());
        document->setApplicationPreference(Value(), kPreferencesSearchString);
        CBLayoutSizes::shared().loadIfNeeded(*document);
        coreView_ = std::make_unique<CoreView>(*this);
        std::function<uint32_t()> random = random_;
        if (!random) random = [] { return QRandomGenerator::global()->generate(); };
        core_ = std::make_unique<CBMainWindowCore>(*document, delegate_, *coreView_, std::move(random));
        makeBrowsing(*document);
        for (const auto& [action, waitsFor] : waitingFor_)
            if (!CBSubsystemSeams::shared().hasWindowCommand(action)) core_->validation.setWaitingFor(action, waitsFor);
        paneHost_ = std::make_unique<PaneHost>(*this);
        detailsPane_ = std::make_unique<CBDetailsPane>(*detailView_, *paneHost_, CBTemplateManager::sharedManager());
        coverDrop_ = std::make_unique<CBCoverDrop>(*detailsPane_, *paneHost_);
        core_->collectionTabs.selectCollectionWithRank(
            document->applicationPreferenceForKey("kPreferencesRankOfCurrentCollection").integerValue());
        installSeams();
        updateCustomFoldersMenu();
        updateCustomSortMenu();
        updateCustomColumnFieldsMenu();
        updateFolderSortButton();
        listEdit_->documentChanged();
        startStatistics(*document);
        initQuickSearch(*document);
        core_->quickSearch.selectQuickSearchField(std::nullopt);
        core_->alphabetBar.updateAlphabetBar();
        core_->alphabetBar.resizeAlphabetBar(alphabetBar_->width());
        isStartingUp_ = true;
        searchField_->clear();
        // Without a grouping the folder pane would show only the collection's row.
        viewSwitch_.shouldAutoShowFolders = !currentFolderStructure().empty();
        switchToLayout(layout_, false);
        updateCollectionStatusMenu();
        // The opening's own backup announces itself later; the copies made before are listed now.
        updateBackupsMenu(document->backups());
        applyItemViewPreferences(*document);
    }
    refresh();
    validateCommands();
}

void CBLayoutWindowController::showLoadingProgress() {
    std::shared_ptr<CBDocument> open = document();
    if (!open || !open->managedObjectContext()) return;
    platform::StoreError error;
    size_t count = open->managedObjectContext()->countForFetchRequest(
        platform::FetchRequest(delegate_.collectibleEntityName()), &error);
    bottomTextField_->setText(QString::fromStdString(
        CBWindowServices::loadingText(static_cast<int64_t>(count), delegate_.collectiblesName())));
}

namespace {

// Watches the bottom bar's label: its first paint means the window, progress line and all, is on screen.
class FirstPaintWatcher : public QObject {
public:
    FirstPaintWatcher(QWidget* watched, std::function<void()> shown) : QObject(watched), shown_(std::move(shown)) {
        watched->installEventFilter(this);
        checkLater();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Queued: the painted frame is flushed to the screen before the long turns start.
        if (event->type() == QEvent::Paint) QTimer::singleShot(0, this, [this] { fire(); });
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr int kNotExposedWaitMs = 1000;
    static constexpr int kMostChecks = 10;
    std::function<void()> shown_;
    int checks_ = 0;
    // A window that is never exposed gets no paint; its loading still goes on. An exposed one is painted as
    // soon as the event loop gets to it, however long the turns before took, so it is given more time.
    void checkLater() {
        QTimer::singleShot(kNotExposedWaitMs, this, [this] {
            QWindow* handle = static_cast<QWidget*>(parent())->window()->windowHandle();
            if (!handle || !handle->isExposed() || ++checks_ >= kMostChecks)
                fire();
            else
                checkLater();
        });
    }
    void fire() {
        if (!shown_) return;
        std::function<void()> shown = std::exchange(shown_, nullptr);
        parent()->removeEventFilter(this);
        deleteLater();
        shown();
    }
};

}  // namespace

void CBLayoutWindowController::whenFirstPainted(std::function<void()> shown) {
    new FirstPaintWatcher(bottomTextField_, std::move(shown));
}

std::shared_ptr<CBDocument> CBLayoutWindowController::document() const {
    std::shared_ptr<CBDocument> document = document_.lock();
    return document && !document->isClosed() ? document : nullptr;
}

void CBLayoutWindowController::tearDown() {
    // A printing under way stops with the list it reads, leaving no file behind.
    printJob_.reset();
    if (!handedOver_) return;
    // While the database is still open it keeps the window's sizes and drops the search text.
    if (std::shared_ptr<CBDocument> open = document()) {
        saveLayout();
        open->setApplicationPreference(Value(), kPreferencesSearchString);
    }
    showRegenerateStringsWindow(false);
    listEdit_->tearDown();
    clearSeams();
    tearDownImageViews();
    if (progressWindow_) progressWindow_->endSheet();
    clearSeams();
    stopStatistics();
    dropBrowsing();
    listModel_->setColumns({});
    columnKeys_.clear();
    detailView_->clear();
    if (backupsMenu_) {
        backupsMenu_->clear();
        backupsMenu_->setEnabled(false);
    }
    if (imageDroppedActionPopup_) imageDroppedActionPopup_->hide();
    coverDrop_.reset();
    detailsPane_.reset();
    paneHost_.reset();
    quickSearchPopup_.reset();
    core_.reset();
    coreView_.reset();
    handedOver_ = nullptr;
    document_.reset();
    setupTableColumns();
    CB_DEBUG("Deallocced LayoutWindowController");
}

// The core's view is this file's: the reload and the selection are made here.
void CBLayoutWindowController::makeBrowsing(CBDocument& document) {
    folderPanel_ = std::make_unique<FolderPanel>(*this);
    itemViews_ = std::make_unique<ItemViews>(*this);
    // Each reload builds the tree from the current grouping and the search, letter and collection filters.
    auto makeTree = [this, &document]() -> std::unique_ptr<CBFolderTree> {
        std::optional<std::vector<std::string>> structure =
            CBFolderGroupSet::currentFolderStructure(document, 0, delegate_.registries());
        CBFolderTreeSource source = CBFolderTreeSource::forDocument(document, delegate_);
        source.collectionPredicate = CBModelEnvironment::collectionPredicate();
        if (listModel_) source.itemOrder = listModel_->storeOrder();
        if (core_) {
            source.alphabetPredicate = core_->alphabetBar.alphabetBarPredicate();
            source.setAlphabetBarCollectibles = [this](const CBFolder::Items& items) {
                if (core_) core_->alphabetBar.setAlphabetBarCollectibles(items);
            };
        }
        return std::make_unique<CBFolderTree>(std::move(source), structure, true, false);
    };
    outlineReload_ = std::make_unique<CBOutlineReload>(document, *coreView_, *folderPanel_, core_->spinner,
                                                       core_->details, std::move(makeTree));
    itemViewsSelection_ = std::make_unique<CBItemViewsSelection>(*coreView_, *itemViews_, core_->details,
                                                                 outlineReload_->lastSelectedRowIndex);
}

void CBLayoutWindowController::installSeams() {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    CBBrowseSeams::installSeams(*core_);
    seams.terminateMainWindow = [this] { terminateApp(); };
    seams.invalidateDetailsViewTimer = [this] {
        if (core_) core_->details.invalidateDetailsViewTimer();
    };
    seams.refreshDetailView = [this] {
        if (detailsPane_) detailsPane_->refreshTemplate();
    };
    seams.refreshList = [this] { refreshList(); };
    seams.setupTableColumns = [this] { setupTableColumns(); };
    seams.selectAllItems = [this] { selectAllItems(); };
    seams.setQuickSearchPlaceholder = [this](const std::string& text) {
        searchField_->setPlaceholderText(QString::fromStdString(text));
    };
    seams.loadUserDefinedFields = [this] {
        removeAllColumnsFromListTable();
        addColumnsToListTable();
    };
    seams.mainWindowDidLoadDatabase = [this] { mainWindowDidLoadDatabase(); };
    seams.showAlphabetBar = [this](bool shown) {
        if (!core_ || core_->alphabetBar.hidden() == !shown) return;
        core_->alphabetBar.showAlphabetBar();
        showAlphabetBarAction_->setText(QString::fromStdString(core_->alphabetBar.menuItemTitle()));
    };
    seams.showRegenerateStringsWindow = [this](bool shown) { showRegenerateStringsWindow(shown); };
    seams.setRegenerateStringsProgress = [this](double progress) { setRegenerateStringsProgress(progress); };
    seams.beginProgressSheet = [this](const std::string& message, std::function<void()> cancel) {
        progressWindow()->beginSheet(QString::fromStdString(message), std::move(cancel));
    };
    seams.setProgress = [this](const Value::Dictionary& report) { progressWindow()->setProgress(report); };
    seams.endProgressSheet = [this] {
        if (progressWindow_) progressWindow_->endSheet();
    };
    seams.updateBackupsMenu = [this](const std::vector<CBBackupEntry>& backups) { updateBackupsMenu(backups); };
    seams.selectedRootItems = [this] { return rootItemSelection(); };
    seams.sortAsMainList = [this](std::vector<platform::ObjectPtr>& items) { listModel_->sortObjects(items); };
    seams.mainListItems = [this] {
        // Rows a reload is about to fill are not the list's yet.
        if (outlineReload_) outlineReload_->finishReload();
        return listModel_->topLevelItems();
    };
    seams.mainListStoreOrder = [this] { return listModel_->storeOrder(); };
    seams.selectIndexPath = [this](const std::vector<int64_t>& path) { return selectIndexPath(path); };
    seams.updateSelectionWhenEdit = [this](const std::vector<platform::ObjectPtr>& items) { selectListObjects(items); };
    seams.foldersInListPane = [this] { return CBLayouts::is2Layout(layout_) && !currentFolderStructure().empty(); };
    CBModelEnvironment::setListTableFirstColumnProvider([this]() -> std::optional<std::string> {
        // The column shown first, after the user's moves; without a preset the list's one column shows titles.
        if (columnKeys_.empty()) return std::string("Title");
        int logical = listTableView_->header()->logicalIndex(0);
        if (logical < 0 || logical >= static_cast<int>(columnKeys_.size())) return columnKeys_.front();
        return columnKeys_[static_cast<size_t>(logical)];
    });
    seamsInstalled_ = true;
}

void CBLayoutWindowController::clearSeams() {
    if (!seamsInstalled_) return;
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    CBBrowseSeams::clearSeams();
    seams.refreshDetailView = nullptr;
    seams.refreshList = nullptr;
    seams.setupTableColumns = nullptr;
    seams.selectAllItems = nullptr;
    seams.setQuickSearchPlaceholder = nullptr;
    seams.terminateMainWindow = nullptr;
    seams.invalidateDetailsViewTimer = nullptr;
    seams.loadUserDefinedFields = nullptr;
    seams.mainWindowDidLoadDatabase = nullptr;
    seams.showAlphabetBar = nullptr;
    seams.showRegenerateStringsWindow = nullptr;
    seams.setRegenerateStringsProgress = nullptr;
    seams.beginProgressSheet = nullptr;
    seams.setProgress = nullptr;
    seams.endProgressSheet = nullptr;
    seams.updateBackupsMenu = nullptr;
    seams.selectedRootItems = nullptr;
    seams.sortAsMainList = nullptr;
    seams.mainListItems = nullptr;
    seams.mainListStoreOrder = nullptr;
    seams.selectIndexPath = nullptr;
    seams.updateSelectionWhenEdit = nullptr;
    seams.foldersInListPane = nullptr;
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
    searchField_->setEnabled(open != nullptr);
    central_->setCurrentWidget(open ? browsingPane_ : static_cast<QWidget*>(placeholder_));
    if (!open) bottomTextField_->clear();
    // The commands follow at once: without a collection the toolbar offers nothing it cannot do.
    validateCommands();
}

void CBLayoutWindowController::closeEvent(QCloseEvent* event) {
    // Without a menu bar outside its windows, a program with no window could not be reached: closing
    // the main window quits (saving and closing the database in the usual order). The window stays until the
    // quit goes ahead, as the person may still cancel it when the database cannot be saved.
    if (!commands_.quit || property("quitting").toBool()) {  // (the shell marks a quit already decided)
        event->accept();
        return;
    }
    event->ignore();
    commands_.quit();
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
    // The cell being typed in belongs to the columns that go: the mode is left first, storing the text.
    if (listEdit_->editingListMode() != 0) listEdit_->setEditingListMode(0);
    columnKeys_.clear();
    listModel_->setColumns({});
}

bool CBLayoutWindowController::presetListColumns(std::vector<CBItemListModel::Column>& columns,
                                                 std::vector<std::string>& keys) const {
    std::shared_ptr<CBDocument> open = document();
    if (!open) return false;
    const CBRegistries& registries = delegate_.registries();
    Value uuid = open->applicationPreferenceForKey(CBApplicationDelegate::preferencesCurrentColumnSet());
    std::optional<CBTableColumnSet> preset =
        uuid.isString() ? CBTableColumnSet::columnSetInDocument(*open, uuid.string(), registries) : std::nullopt;
    if (!preset) return false;
    const bool counter = platform::UserDefaults::standard().integerForKey(kPreferencesCounterInTreeFolders) != 0;
    for (const CBTableColumn& column : preset->columns()) {
        CBTableColumnMetadata metadata = registries.tableColumnMetadataForKey(column.columnKey());
        if (CBTableColumnMetadataIsNull(metadata)) continue;
        if (column.columnKey() == "FolderCount" && !counter) continue;
        std::optional<std::string> name = column.displayName(registries);
        columns.push_back({metadata, QString::fromStdString(name.value_or(column.columnKey())), column.width()});
        keys.push_back(column.columnKey());
    }
    return true;
}

namespace {

// How the header sizes a column: fixed at its one width, or resizable from the preset's (or the usual) width.
bool hasFixedWidth(const CBItemListModel::Column& column) {
    return column.metadata.minWidth > 0 && column.metadata.minWidth == column.metadata.maxWidth;
}
int headerWidthOf(const CBItemListModel::Column& column) {
    if (hasFixedWidth(column)) return static_cast<int>(column.metadata.minWidth);
    return column.width > 0 ? static_cast<int>(column.width) : kDefaultColumnWidth;
}

}  // namespace

void CBLayoutWindowController::addColumnsToListTable() {
    std::vector<CBItemListModel::Column> columns;
    std::vector<std::string> keys;
    if (!presetListColumns(columns, keys)) return;
    applyingColumns_ = true;
    columnKeys_ = keys;
    listModel_->setColumns(columns);
    QHeaderView* header = listTableView_->header();
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        const CBItemListModel::Column& column = columns[static_cast<size_t>(i)];
        header->moveSection(header->visualIndex(i), i);
        header->setSectionResizeMode(i, hasFixedWidth(column) ? QHeaderView::Fixed : QHeaderView::Interactive);
        header->resizeSection(i, headerWidthOf(column));
    }
    applyingColumns_ = false;
}

bool CBLayoutWindowController::listShowsColumns(const std::vector<CBItemListModel::Column>& columns,
                                                const std::vector<std::string>& keys) const {
    const std::vector<CBItemListModel::Column>& shown = listModel_->columns();
    if (keys != columnKeys_ || shown.size() != columns.size()) return false;
    const QHeaderView* header = listTableView_->header();
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        const CBItemListModel::Column& column = columns[static_cast<size_t>(i)];
        const CBItemListModel::Column& now = shown[static_cast<size_t>(i)];
        if (!(now.metadata == column.metadata) || now.header != column.header || now.width != column.width ||
            header->visualIndex(i) != i || header->sectionSize(i) != headerWidthOf(column) ||
            header->sectionResizeMode(i) != (hasFixedWidth(column) ? QHeaderView::Fixed : QHeaderView::Interactive))
            return false;
    }
    return true;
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

void CBLayoutWindowController::applyPrefsSorting() {
    std::shared_ptr<CBDocument> open = document();
    if (!open) return;
    // The sort preset ("custom"), else the stored header sort, else by title; missing values sort last.
    std::vector<CBSortDescriptor> descriptors;
    if (std::optional<std::vector<platform::SortDescriptor>> preset =
            core_ ? core_->currentSortDescriptors(0) : std::nullopt)
        for (const platform::SortDescriptor& descriptor : *preset) descriptors.emplace_back(descriptor);
    if (descriptors.empty())
        if (std::optional<CBSortDescriptor> stored = CBListSort::storedSortDescriptor(*open, delegate_))
            descriptors.push_back(*stored);
    if (descriptors.empty()) descriptors.push_back(CBListComparators::fallbackSortDescriptor());
    sortListBy(std::move(descriptors));
}

void CBLayoutWindowController::sortListBy(std::vector<CBSortDescriptor> descriptors) {
    if (core_) {
        core_->listSortDescriptors.clear();
        for (const CBSortDescriptor& descriptor : descriptors)
            core_->listSortDescriptors.push_back(descriptor.descriptor());
    }
    listModel_->setSortDescriptors(std::move(descriptors));
}

void CBLayoutWindowController::updateCollectionsMenu() {
    if (core_) core_->collectionTabs.updateCollectionsMenu();
}

void CBLayoutWindowController::updateMoveToCollectionMenu() {
    if (core_) core_->collectionTabs.updateMoveToCollectionMenu();
}

void CBLayoutWindowController::updateQuickSearchMenu() {
    if (!core_) return;
    core_->quickSearch.updateQuickSearchMenu();
    core_->quickSearch.updateQuickSearchPlaceHolder();
}

void CBLayoutWindowController::applyAlphabetLabels() {
    alphabetBar_->setLabels(coreView_ ? coreView_->labels_ : std::vector<CBAlphabetLabel>{}, [this](int64_t tag) {
        if (core_) core_->alphabetBar.letterClicked(tag);
    });
}

void CBLayoutWindowController::applyCollectionButtons() {
    if (!coreView_) return;
    const CBCollectionButtons& buttons = coreView_->buttons_;
    for (int i = 0; i < 3; ++i) {
        auto* tab = collectionBar_->findChild<CMBackGroundButton*>(QStringLiteral("collection%1Button").arg(i + 1));
        const CBCollectionButtons::Tab& state = buttons.tabs[i];
        tab->setVisible(state.shown);
        tab->setText(QString::fromStdString(state.title));
        tab->setChecked(state.highlighted);
        tab->setBGColor(QColor(state.background.red, state.background.green, state.background.blue));
        tab->setBGColorHover(
            QColor(state.hoverBackground.red, state.hoverBackground.green, state.hoverBackground.blue));
        tab->setColorsToStandard();
        tab->updateAttributedString();
        tab->setProperty("rank", QVariant::fromValue<qlonglong>(state.tag));
    }
    collectionBar_->findChild<QToolButton*>(QStringLiteral("collectionsMenuButton"))
        ->setVisible(buttons.menuButtonShown);
}

void CBLayoutWindowController::updateCollectionStatusMenu() {
    int64_t group = core_ ? core_->services.collectionStatusGroup() : 0;
    for (QAction* item : collectionStatusMenu_->actions()) {
        item->setChecked(item->data().toLongLong() == group);
        item->setEnabled(core_ != nullptr);
    }
}

void CBLayoutWindowController::rebuildTemplateMenu() {
    std::string current, variant;
    if (auto name = platform::UserDefaults::standard().stringForKey("kPreferencesDefaultDetailTemplate"))
        current = *name;
    if (auto name = platform::UserDefaults::standard().stringForKey("kPreferencesDefaultDetailTemplateVariant"))
        variant = *name;
    fillTemplateMenu(templateMenu_, CBTemplateManager::sharedManager().templatesMenuWithType("view", current, variant));
}

void CBLayoutWindowController::fillTemplateMenu(QMenu* menu, const std::vector<CBTemplateMenuItem>& entries) {
    clearMenuAndSubmenus(menu);
    CBTemplateMenu::Choose choose;
    if (detailsPane_)
        choose = [this](const std::shared_ptr<const CBTemplateSubItem>& chosen) {
            if (detailsPane_) detailsPane_->didSelectTemplate(chosen);
        };
    CBTemplateMenu::fill(menu, entries, choose);
}

// ---- Selection ----

void CBLayoutWindowController::selectFolderRow(int row) {
    QModelIndex index = folderModel_->index(row, 0);
    if (!index.isValid()) return;
    outlineView_->setCurrentIndex(index);
    folderSelectionChanged();
}

void CBLayoutWindowController::folderSelectionChanged() {
    CBFolder* folder = folderModel_->folderAt(outlineView_->currentIndex());
    CBFolderTree* folders = tree();
    if (!folder || folder == currentFolder_ || !folders || !core_) return;
    coreView_->imagesNeedReload();
    core_->spinner.startLoadingSpinner();
    folders->buildSubFoldersIfNeeded(*folder);
    outlineReload_->folderWasSelected(*folder);
    justSwitchedFolder_ = true;
    showFolderInList(folder);
    core_->spinner.stopLoadingSpinner();
    if (!autoSwitchStatistics_) setSelectedDetailView(0);
    if (detailsPane_) detailsPane_->refreshTemplate();
}

void CBLayoutWindowController::refreshList() {
    listTableView_->viewport()->update();
    for (CBImageItemView* view : {static_cast<CBImageItemView*>(imageViews_->imageBrowser()),
                                  static_cast<CBImageItemView*>(imageViews_->coverFlow())})
        view->viewport()->update();
}

void CBLayoutWindowController::showFolderInList(CBFolder* folder) {
    currentFolder_ = folder;
    std::vector<platform::ObjectPtr> remembered = std::exchange(listSelectionBeforeReload_, {});
    if (listModel_->topLevelCount() > 0) {
        remembered.clear();
        for (const Value& row : selectedRowValues()) remembered.push_back(row.object());
    }
    // In the one-pane layouts the list browses the folders itself.
    const bool onePane = CBLayouts::is2Layout(layout_);
    listModel_->showFolder(tree(), folder, onePane);
    expandcurrentFolders();
    const bool showsFolders = onePane && listModel_->folderAt(listModel_->index(0, 0)) != nullptr;
    // A list of folders stands for the folder shown: none of its rows is chosen for the user.
    if (!showsFolders) {
        if (isStartingUp_) {
            selectItemByIdx(0);
            updateAlphabetClickedCurrentFolder();
            isStartingUp_ = false;
        } else if (!remembered.empty()) {
            selectListObjects(remembered);
        }
        if (!listTableView_->selectionModel()->hasSelection()) selectItemByIdx(0);
    }
    updatePathBar(folder);
    // New rows report no change of selection: the views follow the empty one here.
    if (!listTableView_->selectionModel()->hasSelection()) listSelectionChanged();
    // The counts follow the new rows whichever item view is shown (the loading line of an empty collection goes).
    updateStatusText();
    // A shown image view takes the new rows with the list's selection.
    markImagesNeedReload();
}

void CBLayoutWindowController::updatePathBar(CBFolder* folder) {
    // One cell per folder from the root down (the root as the home image); a cell selects its folder.
    QStringList cells;
    if (folder)
        for (const CBFolder::PathCell& cell : folder->pathCells()) {
            QString content = cell.title.empty() ? QString() : QString::fromStdString(cell.title).toHtmlEscaped();
            if (cell.image)
                content = QStringLiteral("<img src=\"%1\" width=\"16\" height=\"16\">")
                              .arg(QString::fromStdString(CBResources::resourcePath(*cell.image)).toHtmlEscaped()) +
                          content;
            cells << QStringLiteral("<a href=\"%1\" style=\"text-decoration:none\">%2</a>")
                         .arg(QString::fromStdString(cell.url).toHtmlEscaped(), content);
        }
    pathBar_->setText(cells.join(QStringLiteral(" &rsaquo; ")));
}

void CBLayoutWindowController::pathCellClicked(const QString& path) {
    if (!tree()) return;
    // The path holds the identifiers from the root down; the last names the folder.
    QString identifier = QUrl::fromPercentEncoding(path.section(QLatin1Char('/'), -1).toUtf8());
    CBFolder* folder = tree()->root().folderWithIdentifier(identifier.toStdString());
    QModelIndex index = folder && folderPanel_ ? folderPanel_->rowOf(*folder) : QModelIndex();
    if (index.isValid())
        outlineView_->setCurrentIndex(index);
    else if (folder)
        showFolderInList(folder);
}

void CBLayoutWindowController::updateStatusText() {
    CBFolderTree* folders = tree();
    // The loading line stays until the loading builds the list.
    if (std::shared_ptr<CBDocument> open = document(); open && open->isListLoadingPending()) return;
    if (!document() || !folders) {
        bottomTextField_->clear();
        return;
    }
    const int64_t total = static_cast<int64_t>(folders->root().rootItems().size());
    const int64_t selected = CBListSelection::selectedRowCount(*listTableView_->selectionModel());
    int64_t shown = listModel_->topLevelCount();
    // A grouped one-pane list counts the children of the selection's folder.
    if (CBLayouts::is2Layout(layout_) && !currentFolderStructure().empty()) {
        CBFolder* folder = itemViews_ ? itemViews_->selectedRowFolder() : nullptr;
        if (!folder) folder = currentFolder_;
        if (folder) shown = folders->childrenCount(*folder);
    }
    bottomTextField_->setText(QString::fromStdString(CBWindowServices::statusText(
        total, delegate_.collectiblesName(), selected, shown, delegate_.collectibleName())));
}

// ---- Layouts ----

void CBLayoutWindowController::switchToLayout(int layout, bool store, bool showFolders) {
    if (store) {
        layout_ = layout;
        platform::UserDefaults::standard().setObject(Value(int64_t(layout)), kPreferencesWindowLayout);
    }
    if (std::optional<CBLayouts::Layout> panes = CBLayouts::layoutFor(layout)) {
        if (!store) layout_ = layout;
        auto pane = [this](CBLayouts::Pane which) -> QWidget* {
            switch (which) {
                case CBLayouts::Pane::FolderPanel: return contentTreeView_;
                case CBLayouts::Pane::ItemViews: return contentItemView_;
                case CBLayouts::Pane::Details: return contentDetailView_;
                default: return detailSplitView_;
            }
        };
        auto orientation = [](const CBLayouts::Split& split) {
            return split.sideBySide ? Qt::Horizontal : Qt::Vertical;
        };
        // The inner split view first: the pane it gives up goes into the outer one next.
        putPanes(detailSplitView_, orientation(panes->inner), pane(panes->inner.first), pane(panes->inner.second));
        putPanes(folderSplitView_, orientation(panes->outer), pane(panes->outer.first), pane(panes->outer.second));
        // A growing window widens the list and the details; the folder panel keeps its size.
        for (QSplitter* split : {detailSplitView_, folderSplitView_})
            for (int i = 0; i < split->count(); ++i)
                split->setStretchFactor(i, split->widget(i) == contentTreeView_ ? 0 : 1);
        // In the one-pane layouts the folder panel is collapsed and cannot be dragged open.
        detailSplitView_->handle(1)->setEnabled(!panes->folderPanelCollapsed);
        if (panes->folderPanelCollapsed) contentTreeView_->hide();
        if (QAction* action = layoutActions_[static_cast<size_t>(layout)]) action->setChecked(true);
        orderKeyboardStops();
    }
    // The split views take their new panes' sizes first.
    QTimer::singleShot(10, this, [this, layout] { adjustViews(layout); });
    if (showFolders) QTimer::singleShot(20, this, [this] { autoShowFolders(viewSwitch_.shouldAutoShowFolders); });
    if (store) didSwitchLayout();
}

void CBLayoutWindowController::autoShowFolders(bool show) {
    viewSwitch_.shouldAutoShowFolders = show;
    if (CBLayouts::is2Layout(layout_)) return;
    if (show)
        switchToLayout(layout_, false, false);
    else
        collapseFolderPane();
}

void CBLayoutWindowController::collapseFolderPane() {
    CBLayouts::Collapse collapse = CBLayouts::collapseWhenHidingFolders(layout_);
    if (collapse == CBLayouts::Collapse::None) return;
    QSplitter* split = collapse == CBLayouts::Collapse::Outer ? folderSplitView_ : detailSplitView_;
    int total = split->orientation() == Qt::Horizontal ? split->width() : split->height();
    split->setSizes({0, std::max(total, 1000)});
}

void CBLayoutWindowController::didSwitchLayout() {
    if (!outlineReload_ || !document()) return;
    std::vector<platform::ObjectPtr> remembered;
    for (const Value& row : selectedRowValues()) remembered.push_back(row.object());
    // The folder browsed in the one-pane list goes to the panel; otherwise the panel starts at the top.
    const std::string from2Panels = std::exchange(itemViewsSelection_->currentFolderFrom2Panels, std::string());
    CBFolder* handed = from2Panels.empty() ? nullptr : tree()->root().folderWithIdentifier(from2Panels);
    if (handed) {
        justSelectedFolderFrom2Panels_ = true;
        folderPanel_->selectFolder(*handed);
    } else {
        folderPanel_->selectFirstFolderRow();
    }
    if (!isStartingUp_) outlineReload_->reloadOutlineViewWithRenewFolder(false);
    selectListObjects(remembered);
}

void CBLayoutWindowController::switchToNextLayout() {
    saveLayout();
    switchToLayout(static_cast<int>(CBLayouts::nextLayout(layout_, -1)), true);
}

void CBLayoutWindowController::saveLayout() {
    std::shared_ptr<CBDocument> open = document();
    if (!open || !CBLayouts::layoutFor(layout_)) return;
    CBLayoutSizes::shared().saveLayout(*open, layout_, firstPaneFraction(detailSplitView_),
                                       firstPaneFraction(folderSplitView_));
}

void CBLayoutWindowController::adjustViews(int layout) {
    std::optional<CBLayoutSizes::Fractions> stored = CBLayoutSizes::shared().storedFractions(layout);
    if (std::shared_ptr<CBDocument> open = document()) {
        CBViewSwitch::Adjustment adjustment = viewSwitch_.adjustViews(*open, layout, CBLayoutSizes::shared());
        stored = adjustment.fractions;
        QHeaderView* header = listTableView_->header();
        if (adjustment.widenFirstColumn && listModel_->columnCount() > 0 && header->sectionSize(0) < 100)
            header->resizeSection(0, 100);
    }
    // A layout whose dividers were never moved opens with its first fractions, not with equal panes.
    appliedFractions_ = CBLayoutSizes::withFirstFractions(layout, stored);
    applyDividerFractions(layout);
    dividersFollowLayout_ = true;
}

void CBLayoutWindowController::applyDividerFractions(int layout) {
    if (!appliedFractions_) return;
    auto apply = [](QSplitter* split, double fraction) {
        if (fraction <= 0 || fraction >= 1) return;
        int total = split->orientation() == Qt::Horizontal ? split->width() : split->height();
        if (total <= 0) total = 1000;
        int first = static_cast<int>(fraction * total + 0.5);
        split->setSizes({first, total - first});
    };
    // The outer divider first: it sizes the inner split view, whose folder panel then keeps its own size.
    apply(folderSplitView_, appliedFractions_->outer);
    if (std::optional<CBLayouts::Layout> panes = CBLayouts::layoutFor(layout); panes && panes->folderPanelCollapsed) {
        detailSplitView_->setSizes({0, std::max(detailSplitView_->width(), 1000)});
    } else {
        apply(detailSplitView_, appliedFractions_->inner);
    }
    // A hidden folder pane stays hidden as the window takes its size.
    if (!viewSwitch_.shouldAutoShowFolders) collapseFolderPane();
}

void CBLayoutWindowController::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow()) return;
    // Changes made in another window (or by a click in the list) are kept as soon as the person comes back.
    std::shared_ptr<CBDocument> open = document();
    if (!open || !open->managedObjectContext() || !commands_.saveDocument) return;
    // A window still open with its work in an open undo group (the edit window, also after the pick-list manager
    // or a scan over it) has confirmed none of it: its OK saves that work and its Cancel takes it back. Clicking
    // the main window meanwhile, or the window manager handing it the focus as a window over the edit closes,
    // stores nothing.
    if (open->undoManager().groupingLevel() > 0) return;
    if (!open->managedObjectContext()->hasChanges()) {
        activationSaveFailed_ = false;
        return;
    }
    if (activationSaveFailed_) return;
    commands_.saveDocument();
    activationSaveFailed_ = open->managedObjectContext() && open->managedObjectContext()->hasChanges();
}

void CBLayoutWindowController::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Until the user moves a divider, the panes keep the layout's fractions as the window takes its size (a
    // window shown and then maximized at the start).
    if (!dividersFollowLayout_) return;
    QTimer::singleShot(0, this, [this] {
        if (dividersFollowLayout_) applyDividerFractions(layout_);
    });
}

void CBLayoutWindowController::terminateApp() {
    saveLayout();
    if (std::shared_ptr<CBDocument> open = document())
        open->setApplicationPreference(Value(), kPreferencesSearchString);
}

// ---- Services ----

QFrame* CBLayoutWindowController::ratingWindow() const { return paneHost_ ? paneHost_->ratingPopup() : nullptr; }

QDialog* CBLayoutWindowController::regenerateStringsWindow() const { return progressWindow_; }

CBProgressWindow* CBLayoutWindowController::progressWindow() {
    if (!progressWindow_) progressWindow_ = new CBProgressWindow(this);
    return progressWindow_;
}

void CBLayoutWindowController::showRegenerateStringsWindow(bool shown) {
    regenerateStringsPending_ = shown;
    if (!shown) {
        if (progressWindow_ && progressWindow_->isVisible()) {
            progressWindow_->hide();
            // A window manager may have given it the keyboard all the same: the main window takes it back.
            if (isVisible()) activateWindow();
        }
        return;
    }
    progressWindow()->prepareNonCancellable(QStringLiteral("Regenerating Search Strings"),
                                            QStringLiteral("Regenerating search strings…"));
    // The window shows at a chunk's progress once the rebuild has run a moment: a rebuild with nothing to do (an
    // empty collection) or over at once shows none, since a window shown and hidden at once would leave a window
    // manager's keyboard focus on a window that is gone.
    regenerateStringsStarted_.start();
}

void CBLayoutWindowController::setRegenerateStringsWindowDelay(std::chrono::milliseconds delay) {
    regenerateStringsDelay_ = delay;
}

double CBLayoutWindowController::regenerateStringsProgress() const {
    return progressWindow_ ? progressWindow_->fraction() : 0;
}

void CBLayoutWindowController::setRegenerateStringsProgress(double progress) {
    if (!progressWindow_) return;
    if (regenerateStringsPending_ && !progressWindow_->isVisible() &&
        regenerateStringsStarted_.elapsed() >= regenerateStringsDelay_.count())
        progressWindow_->show();
    progressWindow_->setFraction(progress);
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
            // A failure to reopen the restored collection is told by the delegate, which handles it; a restore
            // refused before anything changed is told here.
            if (!open->restoreBackup(filename, &error) && error.code == CBDocumentError::RestoreFailed)
                CBFailureAlerts::showRestoreFailure(filename, error);
            // A restored copy is opened as a new document: this one's rows go with it.
            refresh();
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
}

void CBLayoutWindowController::applyDefaultFont(const QFont& font) {
    listTableView_->setFont(font);
    // The column headers are the window's, in the window's font, whatever size the rows' text is.
    listTableView_->header()->setFont(QApplication::font());
    outlineView_->setFont(font);
    detailView_->setFont(font);
    detailView_->document()->setDefaultFont(font);
    // The rows take their new heights.
    reloadOutlineView();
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
}

std::vector<std::string> CBLayoutWindowController::currentFolderStructure() const {
    std::shared_ptr<CBDocument> open = document();
    if (!open) return {};
    return CBFolderGroupSet::currentFolderStructure(*open, 0, delegate_.registries())
        .value_or(std::vector<std::string>{});
}

}  // namespace trovex::ui
