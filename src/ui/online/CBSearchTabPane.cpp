#include "ui/online/CBSearchTabPane.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include "core/document/CBSubsystemSeams.h"
#include "core/online/CBFindCover.h"
#include "core/online/CBMovieSearchController.h"
#include "core/online/CBSearchPreview.h"
#include "core/online/CBSearchTabQueue.h"
#include "core/support/CBDebugger.h"
#include "ui/CBWorkspace.h"
#include "ui/MenuRefill.h"
#include "ui/browse/CBDetailsBrowser.h"
#include "ui/browse/CBTemplateMenu.h"
#include "ui/document/CBLinkLabel.h"
#include "ui/online/CBOutlineView.h"
#include "ui/online/CBReloadCell.h"
#include "ui/online/CBResultTextCell.h"
#include "ui/online/CBSearchResultModel.h"
#include "ui/online/CBTableView.h"

namespace trovex::ui {

CBSearchTabPane::CBSearchTabPane(CBSearchTab& tab, CBSearchTabQueue* queue, QWidget* parent)
    : QWidget(parent), tab_(tab), queue_(queue) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    queueSplit_ = new QSplitter(Qt::Vertical, this);
    layout->addWidget(queueSplit_, 1);

    if (queue_) {
        queuePane_ = new QWidget(queueSplit_);
        auto* queueLayout = new QVBoxLayout(queuePane_);
        queueLayout->setContentsMargins(0, 0, 0, 0);
        queueTable_ = new CBTableView(queuePane_);
        queueTable_->setSearchTab(queue_);
        queueModel_ = new CBSearchQueueModel(*queue_, this);
        queueTable_->setModel(queueModel_);
        queueTable_->setObjectName(QStringLiteral("searchTableView"));
        queueTable_->setAccessibleName(QStringLiteral("Queue"));
        queueTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
        queueTable_->horizontalHeader()->setStretchLastSection(true);
        queueTable_->verticalHeader()->hide();
        queueLayout->addWidget(queueTable_, 1);
        auto* buttons = new QHBoxLayout;
        auto* searchAll = new QPushButton(QStringLiteral("Search All"), queuePane_);
        searchAll->setObjectName(QStringLiteral("searchAll"));
        auto* searchSelected = new QPushButton(QStringLiteral("Search Selected"), queuePane_);
        searchSelected->setObjectName(QStringLiteral("searchSelected"));
        auto* addAll = new QPushButton(QStringLiteral("Add All"), queuePane_);
        addAll->setObjectName(QStringLiteral("addAll"));
        auto* remove = new QPushButton(QStringLiteral("Remove"), queuePane_);
        remove->setObjectName(QStringLiteral("removeSearch"));
        for (QPushButton* b : {searchAll, searchSelected, addAll, remove}) buttons->addWidget(b);
        buttons->addStretch(1);
        queueLayout->addLayout(buttons);
        connect(searchAll, &QPushButton::clicked, this, [this] { queue_->searchAll(); });
        connect(searchSelected, &QPushButton::clicked, this, [this] { queue_->searchSelected(); });
        connect(addAll, &QPushButton::clicked, this, [this] { queue_->addAll(); });
        // The button gives the table the focus first: removing acts on the table's selection.
        connect(remove, &QPushButton::clicked, this, [this] {
            queueTable_->setFocus(Qt::OtherFocusReason);
            queue_->removeSearch();
        });
        // The queue's menu: a click on a row that is not selected selects it first.
        queueTable_->setContextMenuPolicy(Qt::CustomContextMenu);
        queueMenu_ = new QMenu(this);
        queueMenu_->setObjectName(QStringLiteral("queueMenu"));
        QAction* reset = queueMenu_->addAction(QStringLiteral("Reset Search"), this, [this] { queue_->resetSearch(); });
        queueMenu_->addAction(QStringLiteral("Reset All Searches"), this, [this] { queue_->resetAllSearches(); });
        QAction* addChosen =
            queueMenu_->addAction(QStringLiteral("Add Selected"), this, [this] { queue_->addSelectedSearches(); });
        connect(queueTable_, &QWidget::customContextMenuRequested, this, [this, reset, addChosen](const QPoint& at) {
            QModelIndex clicked = queueTable_->indexAt(at);
            if (clicked.isValid() && !queueTable_->selectionModel()->isRowSelected(clicked.row(), {}))
                queueTable_->selectRow(clicked.row());
            const bool selected = queueTable_->selectionModel()->hasSelection();
            reset->setEnabled(selected);
            addChosen->setEnabled(queue_->canAddSelectedSearches());
            queueMenu_->popup(queueTable_->viewport()->mapToGlobal(at));
        });
        connect(queueTable_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
            queue_->queueSelectionDidChange();
            // Missing results are reported for a queued request: the link waits for one to be selected.
            coreMissingSearchButton_->setVisible(!selectedQueueRows().empty());
        });
        connect(queueTable_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
            if (auto* movie = dynamic_cast<CBMovieSearchController*>(&tab_); movie && index.isValid())
                movie->searchDoubleClicked(static_cast<size_t>(index.row()));
        });
    }

    auto* split = new QSplitter(Qt::Horizontal, queueSplit_);
    // The outline with the two report links under it.
    auto* results = new QWidget(split);
    auto* resultsLayout = new QVBoxLayout(results);
    resultsLayout->setContentsMargins(0, 0, 0, 0);
    outline_ = new CBOutlineView(results);
    outline_->setObjectName(QStringLiteral("resultOutlineView"));
    outline_->setAccessibleName(QStringLiteral("Results"));
    resultsLayout->addWidget(outline_, 1);
    auto* links = new QHBoxLayout;
    coreMissingSearchButton_ = new CBLinkLabel(results);
    coreMissingSearchButton_->setObjectName(QStringLiteral("coreMissingSearchButton"));
    coreMissingSearchButton_->setText(QStringLiteral("Report missing results"));
    corePreviewButton_ = new CBLinkLabel(results);
    corePreviewButton_->setObjectName(QStringLiteral("corePreviewButton"));
    corePreviewButton_->setText(QStringLiteral("Report an error in this result"));
    corePreviewButton_->hide();
    links->addWidget(coreMissingSearchButton_);
    links->addStretch(1);
    links->addWidget(corePreviewButton_);
    resultsLayout->addLayout(links);
    model_ = new CBSearchResultModel(tab_, this);
    outline_->setModel(model_);
    model_->setCheckToggler([this](const CBSearchResult::Ptr& result) { itemChecked(result); });
    // Space toggles the check boxes of the selected rows, or of the focused row when none is selected.
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), outline_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(space, &QShortcut::activated, this, [this] {
        if (outline_->selectionModel()->hasSelection())
            itemChecked(nullptr);
        else if (CBSearchResult::Ptr focused = model_->resultAt(outline_->currentIndex()))
            itemChecked(focused);
    });
    outline_->setItemDelegate(new CBResultTextCell(outline_));
    // The title of a failed or loading row is a reload cell.
    outline_->setItemDelegateForColumn(
        1, new CBReloadCell([this](const QModelIndex& index) { return model_->resultAt(index); }, outline_));
    outline_->setSelectionBehavior(QAbstractItemView::SelectRows);
    outline_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    outline_->header()->setSectionsMovable(true);
    outline_->header()->setSectionsClickable(true);
    // The arrows and the indentation go with the titles, so that every row's check box lines up in its
    // own column, editions' as well.
    outline_->setTreePosition(1);
    outline_->setColumnWidth(0, 28);
    outline_->setColumnWidth(1, 220);
    preview_ = new CBDetailsBrowser(split);
    preview_->setObjectName(QStringLiteral("previewWebView"));
    preview_->setAccessibleName(QStringLiteral("Preview"));
    preview_->setMinimumWidth(280);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    if (queuePane_) {
        // The queue as the tab starts: shown ("Add To Queue") or shut.
        queueSplit_->setSizes(queue_->searchAllHidden() ? QList<int>{0, 1} : QList<int>{150, 300});
        queuePane_->setEnabled(!queue_->searchAllHidden());
        // The divider dragged shut or open switches the mode, as the Queue button does.
        connect(queueSplit_, &QSplitter::splitterMoved, this, [this] {
            queue_->splitViewDidResizeSubviews(queueSplit_->sizes().value(0));
            queuePane_->setEnabled(!queue_->searchAllHidden());
            if (queueModeHandler_) queueModeHandler_();
        });
    }

    connect(outline_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!reloading_) tab_.selectionDidChange();
        updateReportLinks();
    });
    connect(outline_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == 0) return;
        clicked_ = model_->resultAt(index);
        tab_.doubleClicked();
        clicked_.reset();
    });
    connect(outline_, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { tab_.didExpand(model_->resultAt(index)); });
    connect(outline_->header(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section > 0) tab_.sortByColumn(CBSearchResultModel::columns()[static_cast<size_t>(section)].identifier);
    });
    connect(outline_->header(), &QHeaderView::sectionMoved, this, [this](int, int from, int to) {
        if (CBSearchTab::mayMoveColumn(from, to)) return;
        QSignalBlocker block(outline_->header());
        outline_->header()->moveSection(to, from);
    });

    preview_->setResourceRule([this](std::string_view address) { return previewResource(std::string(address)); });
    preview_->setLinkHandler([this](const std::string& address) { previewLinkClicked(address); });
    preview_->setNewWindowHandler([](const std::string& address) {
        if (CBSearchPreview::decideLink(address, "", false).action == CBSearchPreview::LinkAction::OpenInBrowser)
            (void)CBWorkspace::openURL(QUrl(QString::fromStdString(address)));
    });
    preview_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(preview_, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        QMenu* menu = previewMenu();
        menu->popup(preview_->viewport()->mapToGlobal(position));
    });
    images_.setArrivalHandler([this] {
        // The page is laid out again with the image that has come in.
        preview_->showDetailsPage(lastPage_);
    });
    tab_.setView(this);
}

CBSearchTabPane::~CBSearchTabPane() { tab_.setView(nullptr); }

void CBSearchTabPane::setReportActions(std::function<void()> reportError, std::function<void()> reportMissing) {
    corePreviewButton_->setAction(std::move(reportError));
    coreMissingSearchButton_->setAction(std::move(reportMissing));
}

void CBSearchTabPane::itemChecked(const CBSearchResult::Ptr& clicked) {
    std::vector<CBSearchResult::Ptr> selected = selectedItems();
    const bool inSelection = !clicked || std::find(selected.begin(), selected.end(), clicked) != selected.end();
    if (!inSelection) {
        tab_.toggleChecked(clicked);
        return;
    }
    // Every selected row in turn, top to bottom; rows without a check box stay as they are.
    for (const CBSearchResult::Ptr& result : selected)
        if (result) tab_.toggleChecked(result);
}

void CBSearchTabPane::updateReportLinks() {
    // An error is reported on a result; missing results from any row, the placeholder row too.
    bool result = false;
    for (const QModelIndex& index : outline_->selectionModel()->selectedRows())
        if (model_->resultAt(index)) result = true;
    corePreviewButton_->setVisible(result);
    // With the queue shown, missing results are reported for the selected queued request only.
    const bool requestChosen = !queue_ || queue_->searchAllHidden() || !selectedQueueRows().empty();
    coreMissingSearchButton_->setVisible(requestChosen && outline_->selectionModel()->hasSelection());
}

std::optional<std::string> CBSearchTabPane::previewResource(const std::string& address) {
    return images_.pageResource(address, lastPage_.baseFolder);
}

void CBSearchTabPane::previewLinkClicked(const std::string& address) {
    std::string imageAddress = CBSearchPreview::imageOfLink(linkImages_, address);
    CBSearchPreview::LinkDecision decision =
        CBSearchPreview::decideLink(address, imageAddress, tab_.isDownloadingCover());
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    switch (decision.action) {
        case CBSearchPreview::LinkAction::DownloadImage: {
            CBSearchResult::Ptr result = tab_.selectedSearchResult();
            tab_.setIsDownloadingCover(true);
            tab_.setEnableSearchButton(false);
            tab_.host().setShowStatus(true);
            tab_.host().setStatusValue("Downloading image");
            tab_.host().setIsSpinning(true);
            std::string kind = decision.kind;
            images_.download(decision.address, [this, result, kind](const std::optional<std::string>& path) {
                if (path && result) {
                    if (kind == "Front") result->setLocalFrontCover(*path);
                    if (kind == "Back") result->setLocalBackCover(*path);
                }
                tab_.host().setShowStatus(false);
                tab_.host().setIsSpinning(false);
                tab_.setEnableSearchButton(true);
                tab_.setIsDownloadingCover(false);
                // The picture clicked, large, in the single-image window (it runs modally: the status is reset
                // first).
                CBSubsystemSeams& popups = CBSubsystemSeams::shared();
                if (path && popups.showSingleImagePopup)
                    popups.showSingleImagePopup(*path);
                else if (path)
                    CB_DEBUG("No image pop-up yet: " + *path);
            });
            break;
        }
        case CBSearchPreview::LinkAction::SearchImages: searchImages(); break;
        case CBSearchPreview::LinkAction::FetchSelected:
            if (auto* row = dynamic_cast<CBSearchResultMovieOnline*>(tab_.selectedSearchResult().get()))
                row->fetchResult();
            break;
        case CBSearchPreview::LinkAction::OpenInBrowser:
            (void)CBWorkspace::openURL(QUrl(QString::fromStdString(decision.address)));
            break;
        case CBSearchPreview::LinkAction::ShowImagePopup:
            if (seams.showSingleImagePopup) seams.showSingleImagePopup(decision.address);
            break;
        case CBSearchPreview::LinkAction::Ignore: break;
    }
}

void CBSearchTabPane::searchImages() {
    if (CBSearchResult::Ptr result = tab_.selectedSearchResult(); CBFindCover::searchImagesForResult(result))
        tab_.showPreview(result.get());
}

QMenu* CBSearchTabPane::previewMenu() {
    if (!previewMenu_) previewMenu_ = new QMenu(this);
    clearMenuAndSubmenus(previewMenu_);
    CBTemplateMenu::fill(
        previewMenu_, tab_.previewMenuItems(), [this](const auto& variant) { tab_.didSelectTemplate(variant); },
        [this](const std::string& action) {
            if (action == "searchImages:") searchImages();
        });
    return previewMenu_;
}

// ---- CBSearchTabView ----

void CBSearchTabPane::reloadOutline() {
    // Like the rows, the selection and the expanded rows stay where their results are still shown.
    reloadKeepingState();
    outline_->scrollToTop();
}

void CBSearchTabPane::reloadKeepingState() {
    std::vector<CBSearchResult::Ptr> expanded;
    std::function<void(const QModelIndex&)> collect = [&](const QModelIndex& parent) {
        for (int row = 0; row < model_->rowCount(parent); ++row) {
            QModelIndex index = model_->index(row, 0, parent);
            if (outline_->isExpanded(index)) {
                if (CBSearchResult::Ptr result = model_->resultAt(index)) expanded.push_back(result);
                collect(index);
            }
        }
    };
    collect({});
    std::vector<CBSearchResult::Ptr> selected = selectedItems();
    // The keyboard's row too: after a tick with Space, Down goes on from it.
    CBSearchResult::Ptr current = model_->resultAt(outline_->currentIndex());
    reloading_ = true;
    model_->reload();
    // The old selection first: a row expanded again may pick its own (a lone child is chosen), and then that
    // one alone is selected, not it and the old row both.
    for (const CBSearchResult::Ptr& result : selected)
        if (QModelIndex index = model_->indexOf(result.get()); index.isValid())
            outline_->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    for (const CBSearchResult::Ptr& result : expanded) outline_->setExpanded(model_->indexOf(result.get()), true);
    if (QModelIndex index = model_->indexOf(current.get()); current && index.isValid())
        outline_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    reloading_ = false;
    if (selectedItems() != selected) tab_.selectionDidChange();
    updateReportLinks();
}

void CBSearchTabPane::reloadItem(const CBSearchResult*) { reloadKeepingState(); }

CBSearchResult::Ptr CBSearchTabPane::clickedItem() const { return clicked_; }

std::vector<CBSearchResult::Ptr> CBSearchTabPane::selectedItems() const {
    std::vector<CBSearchResult::Ptr> out;
    QModelIndexList rows = outline_->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex& a, const QModelIndex& b) {
        return outline_->visualRect(a).top() < outline_->visualRect(b).top();
    });
    for (const QModelIndex& index : rows) out.push_back(model_->resultAt(index));
    return out;
}

size_t CBSearchTabPane::selectedRowCount() const {
    return static_cast<size_t>(outline_->selectionModel()->selectedRows().size());
}

void CBSearchTabPane::selectItem(const CBSearchResult::Ptr& item) {
    QModelIndex index = model_->indexOf(item.get());
    if (!index.isValid()) {
        outline_->selectionModel()->clearSelection();
        return;
    }
    outline_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    outline_->setCurrentIndex(index);
}

void CBSearchTabPane::expandItem(const CBSearchResult::Ptr& item) {
    QModelIndex index = model_->indexOf(item.get());
    if (index.isValid()) outline_->expand(index);
}

void CBSearchTabPane::showPreviewPage(const CBDetailsPage& page) {
    lastPage_ = page;
    linkImages_ = CBSearchPreview::imagesInLinks(page.html);
    preview_->showDetailsPage(page);
}

void CBSearchTabPane::outlineBusyEnded() {
    outline_->setIsSearching(false);
    outline_->hideProgressIndicator();
}

void CBSearchTabPane::setMenuEnabled(bool enabled) { outline_->setMenuEnabled(enabled); }

void CBSearchTabPane::reloadQueue() {
    if (!queueModel_) return;
    std::vector<std::shared_ptr<CBSearch>> selected;
    for (size_t row : selectedQueueRows())
        if (row < queueModel_->shownSearches().size()) selected.push_back(queueModel_->shownSearches()[row]);
    if (!queueModel_->reload()) return;
    // The requests still queued stay selected: a running queue goes by the selection. Nothing changed for the
    // tab, so it is not told.
    std::vector<size_t> rows;
    const std::vector<std::shared_ptr<CBSearch>>& shown = queueModel_->shownSearches();
    for (const std::shared_ptr<CBSearch>& search : selected) {
        auto at = std::find(shown.begin(), shown.end(), search);
        if (at != shown.end()) rows.push_back(static_cast<size_t>(at - shown.begin()));
    }
    QSignalBlocker quiet(queueTable_->selectionModel());
    selectQueueRows(rows);
}

std::vector<size_t> CBSearchTabPane::selectedQueueRows() const {
    std::vector<size_t> rows;
    if (!queueTable_) return rows;
    for (const QModelIndex& index : queueTable_->selectionModel()->selectedRows())
        rows.push_back(static_cast<size_t>(index.row()));
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CBSearchTabPane::selectQueueRows(const std::vector<size_t>& rows) {
    if (!queueTable_) return;
    QItemSelection selection;
    for (size_t row : rows) {
        QModelIndex index = queueModel_->index(static_cast<int>(row), 0);
        if (index.isValid()) selection.select(index, queueModel_->index(static_cast<int>(row), 1));
    }
    queueTable_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

bool CBSearchTabPane::queueHasFocus() const { return queueTable_ && queueTable_->hasFocus(); }

void CBSearchTabPane::queueModeChanged() {
    if (!queue_ || !queuePane_) return;
    bool shown = !queue_->searchAllHidden();
    QList<int> sizes = queueSplit_->sizes();
    if (shown && sizes.value(0) <= 0) queueSplit_->setSizes({150, std::max(1, sizes.value(1) - 150)});
    if (!shown && sizes.value(0) > 0) queueSplit_->setSizes({0, sizes.value(0) + sizes.value(1)});
    // A queue pane pushed shut keeps its controls out of the Tab order: they would take the focus unseen.
    queuePane_->setEnabled(shown);
    if (queueModeHandler_) queueModeHandler_();
}

}  // namespace trovex::ui
