/*
 * Builds the window that matches searches, in the upper table, with the candidates found for them,
 * in the lower outline, and shows a page for each side. The controller holds the data and makes
 * the decisions: user actions are passed to it, and it calls back through the reload, show and
 * stateChanged methods, which read its state afresh. Outline items carry an index into rows_,
 * which is rebuilt together with them. The reloading_ flag marks changes made by the code, so that
 * their signals are not taken for the user's. Closing goes through ending_, so that a window is
 * not cancelled twice.
 */
#include "ui/online/CBLinkWindow.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

#include "core/online/CBSearchPreview.h"
#include "ui/MenuRefill.h"
#include "ui/browse/CBDetailsBrowser.h"
#include "ui/browse/CBTemplateMenu.h"
#include "ui/online/CBMissingBarcodeWindow.h"
#include "ui/online/CBStatusSpinner.h"

namespace trovex::ui {

namespace {

// The order follows the table's columns, and the strings are also the keys given to
// searchCellText. A change here needs the header labels, the column count and the loop in
// reloadSearches to change with it.
const char* const kSearchColumns[] = {"Title", "Barcode", "Matches"};
// The outline's columns: the check, the candidate's title (the placeholder's text), a failed search's text,
// the year.
const char* const kResultColumns[] = {"isChecked", "title", "seriesTitle", "releasedate"};
// Holds the item's index into rows_, stored in column 0 and read back by resultOf.
constexpr int kRowIndexRole = Qt::UserRole + 1;

// Tells where the left mouse button was let go over the watched widget.
class ReleaseWatcher : public QObject {
public:
    ReleaseWatcher(QWidget* watched, std::function<void(const QPoint&)> released)
        : QObject(watched), released_(std::move(released)) {
        // The watcher is also the child of the widget it watches, so it needs no other owner and
        // goes with that widget.
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) released_(mouse->position().toPoint());
        }
        // The release is passed on after the callback, so the widget still handles its own click.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(const QPoint&)> released_;
};

CBDetailsBrowser* makePane(QWidget* parent, const char* name) {
    auto* pane = new CBDetailsBrowser(parent);
    pane->setObjectName(QString::fromLatin1(name));
    // The folder is read from the property at each request, so the rule follows the page that
    // showPage stored last. buildWindow then gives each of its panes a rule of its own.
    pane->setResourceRule([pane](std::string_view address) {
        return CBSearchPreview::localResource(address, {pane->property("baseFolder").toString().toStdString()});
    });
    pane->setContextMenuPolicy(Qt::CustomContextMenu);
    return pane;
}

// A pane under a button that chooses its template.
QWidget* paneWithTemplateButton(QWidget* parent, CBDetailsBrowser*& pane, const char* paneName, QToolButton*& button,
                                const char* buttonName) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    button = new QToolButton(box);
    button->setObjectName(QString::fromLatin1(buttonName));
    button->setText(QStringLiteral("Template"));
    button->setPopupMode(QToolButton::InstantPopup);
    // The menu stays empty here; buildWindow connects the code that fills it whenever it is about
    // to open.
    button->setMenu(new QMenu(button));
    layout->addWidget(button, 0, Qt::AlignRight);
    // pane and button are results for the caller, set here; the returned box is the parent of
    // both.
    pane = makePane(box, paneName);
    layout->addWidget(pane, 1);
    return box;
}

void showPage(CBDetailsBrowser* pane, const CBDetailsPage& page) {
    // Stored before the page is shown, because showing it may ask at once for files from this
    // folder.
    pane->setProperty("baseFolder", QString::fromStdString(page.baseFolder));
    pane->showDetailsPage(page);
}

QLabel* makeLinkLabel(QWidget* parent, const char* name, const QString& text) {
    // The address is a mere placeholder that makes the text clickable: a click arrives as
    // linkActivated, and the handlers ignore the address. Escaping keeps characters such as & or <
    // in the text from being read as markup.
    auto* label = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(text.toHtmlEscaped()), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::RichText);
    return label;
}

}  // namespace

CBLinkWindow::CBLinkWindow(std::shared_ptr<CBLinkWindowController> controller) : controller_(std::move(controller)) {
    controller_->setView(this);
}

// The controller is shared and may outlive this window, so it must not keep a pointer to it.
CBLinkWindow::~CBLinkWindow() { controller_->setView(nullptr); }

// Finds a button by the object name given in buildWindow and returns null for an unknown one.
// stateChanged uses the result unchecked, so the names there and in buildWindow must stay the
// same.
QPushButton* CBLinkWindow::button(const char* name) const {
    for (QPushButton* b : buttons_)
        if (b->objectName() == QLatin1String(name)) return b;
    return nullptr;
}

// Makes the widgets first, then connects them, and fills them from the controller only at the end.
// The reload methods do nothing while their widgets are null, so whatever changed before this call
// is picked up by that last step.
QWidget* CBLinkWindow::buildWindow() {
    auto* window = new QDialog(nullptr, Qt::Dialog);
    window->setObjectName(QString::fromStdString(windowNibName()));
    window->setWindowTitle(QString::fromStdString(controller_->windowTitle()));
    window->resize(1000, 640);
    auto* layout = new QVBoxLayout(window);

    auto* mainSplitter = new QSplitter(Qt::Vertical, window);
    mainSplitter->setObjectName(QStringLiteral("mainSplitter"));
    auto* localSplitter = new QSplitter(Qt::Horizontal, mainSplitter);
    localSplitter->setObjectName(QStringLiteral("localIssueSplitter"));
    searchTable_ = new QTableWidget(0, 3, localSplitter);
    searchTable_->setObjectName(QStringLiteral("searchTableView"));
    searchTable_->setHorizontalHeaderLabels(
        {QStringLiteral("Title"), QStringLiteral("Barcode"), QStringLiteral("Matches")});
    searchTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    searchTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    searchTable_->horizontalHeader()->setStretchLastSection(true);
    searchTable_->verticalHeader()->hide();
    QToolButton* searchTemplates = nullptr;
    paneWithTemplateButton(localSplitter, searchPane_, "searchWebView", searchTemplates, "searchTemplateButton");
    // The item's own pictures may be shown beside the template's files.
    searchPane_->setResourceRule([this](std::string_view address) { return controller_->localPaneFile(address); });
    auto* onlineSplitter = new QSplitter(Qt::Horizontal, mainSplitter);
    onlineSplitter->setObjectName(QStringLiteral("onlineIssueSplitter"));
    resultOutline_ = new QTreeWidget(onlineSplitter);
    resultOutline_->setObjectName(QStringLiteral("resultTableView"));
    resultOutline_->setHeaderLabels({QString(), QStringLiteral("Title"), QString(), QStringLiteral("Year")});
    QToolButton* resultTemplates = nullptr;
    paneWithTemplateButton(onlineSplitter, resultPane_, "resultWebView", resultTemplates, "resultTemplateButton");
    // lastResultPage_ is read when a resource is asked for, not when the rule is set, so the base
    // folder is that of the page now shown.
    resultPane_->setResourceRule(
        [this](std::string_view address) { return resultImages_.pageResource(address, lastResultPage_.baseFolder); });
    // The page is laid out again with each image that comes in.
    resultImages_.setArrivalHandler([this] { showPage(resultPane_, lastResultPage_); });
    layout->addWidget(mainSplitter, 1);

    auto* labels = new QHBoxLayout;
    missingLabel_ = makeLinkLabel(window, "coreMissingSearchButton", QStringLiteral("Report missing results"));
    previewLabel_ = makeLinkLabel(window, "corePreviewButton", QStringLiteral("Report an error in this result"));
    labels->addWidget(missingLabel_);
    labels->addStretch(1);
    labels->addWidget(previewLabel_);
    layout->addLayout(labels);

    auto* row = new QHBoxLayout;
    spinner_ = makeStatusSpinner(window);
    status_ = new QLabel(window);
    status_->setTextFormat(Qt::PlainText);
    status_->setObjectName(QStringLiteral("statusValue"));
    row->addWidget(spinner_);
    row->addWidget(status_, 1);
    // Adds the buttons to the row in the order of the calls and records each in buttons_, where
    // button() looks for it.
    auto add = [&](const char* name, const QString& title, auto action) {
        auto* b = new QPushButton(title, window);
        b->setObjectName(QString::fromLatin1(name));
        QObject::connect(b, &QPushButton::clicked, context(), action);
        buttons_.push_back(b);
        row->addWidget(b);
    };
    add("criteriaButton", QStringLiteral("Edit Criteria…"), [this] { editSearchCriteria(); });
    add("searchButton", QStringLiteral("Search"), [this] { controller_->searchSelected(); });
    add("searchAllButton", QStringLiteral("Search All"), [this] { controller_->searchAll(); });
    add("stopButton", QStringLiteral("Stop"), [this] { controller_->stopAction(); });
    add("skipButton", QStringLiteral("Skip"), [this] { controller_->skipSelected(); });
    add("linkButton", QString::fromStdString(controller_->linkButtonTitle()), [this] { controller_->linkSelected(); });
    add("linkAllButton", QString::fromStdString(controller_->addFilesMode() ? "Update All" : "Link All"),
        [this] { controller_->linkAll(); });
    add("cancelButton", QStringLiteral("Cancel"), [this] { controller_->cancel(); });
    layout->addLayout(row);

    QObject::connect(searchTable_, &QTableWidget::itemSelectionChanged, context(), [this] {
        // Rebuilding the table or selecting a row in code also emits this signal; the flag keeps
        // that from reaching the controller as a choice by the user.
        if (!reloading_) controller_->searchSelectionChanged();
    });
    // Delete and Backspace remove the selected items from the list.
    for (QKeySequence key : {QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)}) {
        // With WidgetShortcut the key works only while the table itself has the focus, so Delete
        // pressed elsewhere in the window removes no search.
        auto* shortcut = new QShortcut(key, searchTable_, nullptr, nullptr, Qt::WidgetShortcut);
        QObject::connect(shortcut, &QShortcut::activated, context(), [this] { controller_->removeSelected(); });
    }
    QObject::connect(searchTable_, &QTableWidget::cellDoubleClicked, context(),
                     [this](int r, int) { controller_->searchDoubleClicked(static_cast<size_t>(r)); });
    QObject::connect(resultOutline_, &QTreeWidget::itemSelectionChanged, context(), [this] {
        if (reloading_) return;
        QList<QTreeWidgetItem*> chosen = resultOutline_->selectedItems();
        // An empty selection is passed on as null.
        controller_->checkResult(chosen.isEmpty() ? nullptr : resultOf(chosen.front()));
    });
    // A click shows the candidate (checked by the selection just before) in the result pane. The check rebuilds
    // the rows, so the click is taken from the place the button is let go, not from the row pressed.
    new ReleaseWatcher(resultOutline_->viewport(),
                       [this](const QPoint& at) { controller_->resultClicked(resultOf(resultOutline_->itemAt(at))); });
    QObject::connect(resultOutline_, &QTreeWidget::itemDoubleClicked, context(),
                     [this](QTreeWidgetItem* item, int) { controller_->resultDoubleClicked(resultOf(item)); });
    QObject::connect(resultOutline_, &QTreeWidget::itemExpanded, context(), [this](QTreeWidgetItem* item) {
        // reloadResults opens rows again with setExpanded, which emits this signal too; only an
        // expansion by the user should reach willExpand.
        if (!reloading_) controller_->willExpand(resultOf(item));
    });
    QObject::connect(missingLabel_, &QLabel::linkActivated, context(), [this] { controller_->reportMissingResults(); });
    QObject::connect(previewLabel_, &QLabel::linkActivated, context(), [this] { controller_->reportErrorToCore(); });
    searchPane_->setLinkHandler([this](const std::string& address) { controller_->linkClicked(address, false); });
    resultPane_->setLinkHandler([this](const std::string& address) { controller_->linkClicked(address, true); });
    for (CBDetailsBrowser* pane : {searchPane_, resultPane_}) {
        // Both panes share these handlers, whereas the link handlers above tell the controller by
        // their flag which pane was clicked.
        pane->setNewWindowHandler([this](const std::string& address) { controller_->newWindowRequested(address); });
        QObject::connect(pane, &QWidget::customContextMenuRequested, context(),
                         [this, pane](const QPoint& at) { paneMenu()->popup(pane->viewport()->mapToGlobal(at)); });
    }
    // The buttons over the panes choose the template of their own pane.
    auto templateButton = [this](QToolButton* button,
                                 void (CBLinkWindowController::*choose)(std::shared_ptr<const CBTemplateSubItem>)) {
        QMenu* menu = button->menu();
        // Filled each time it opens, so it offers the templates the controller has at that moment.
        // choose is a pointer to the controller method for this button's pane, which lets one
        // lambda serve both buttons.
        QObject::connect(menu, &QMenu::aboutToShow, context(), [this, menu, choose] {
            clearMenuAndSubmenus(menu);
            CBTemplateMenu::fill(menu, controller_->templateMenuItems(),
                                 [this, choose](const auto& variant) { (controller_.get()->*choose)(variant); });
        });
    };
    templateButton(searchTemplates, &CBLinkWindowController::didSelectSearchTemplate);
    templateButton(resultTemplates, &CBLinkWindowController::didSelectResultTemplate);
    searchTable_->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(searchTable_, &QWidget::customContextMenuRequested, context(),
                     [this](const QPoint& at) { searchTableMenu()->popup(searchTable_->viewport()->mapToGlobal(at)); });
    // stateChanged must run after the buttons have been added, because it looks them up by name.
    reloadSearches();
    reloadResults();
    stateChanged();
    return window;
}

// Rebuilds all cells from the controller. It does nothing until buildWindow has made the table.
void CBLinkWindow::reloadSearches() {
    if (!searchTable_) return;
    reloading_ = true;
    // Read before the table changes. Rows are remembered by number, not by search, so a number
    // beyond the new end is dropped below: with 3 searches left, row 4 is not selected again.
    const std::vector<size_t> keep = selectedSearchRows();
    const size_t count = controller_->searches().size();
    searchTable_->setRowCount(static_cast<int>(count));
    for (size_t r = 0; r < count; ++r)
        for (int c = 0; c < 3; ++c)
            searchTable_->setItem(
                static_cast<int>(r), c,
                new QTableWidgetItem(QString::fromStdString(controller_->searchCellText(r, kSearchColumns[c]))));
    for (size_t r : keep)
        if (r < count) searchTable_->selectRow(static_cast<int>(r));
    reloading_ = false;
}

void CBLinkWindow::selectSearchRow(size_t row) {
    if (!searchTable_) return;
    // Keeps the selection handler quiet, so a row selected from code is not reported back as a
    // choice by the user.
    reloading_ = true;
    searchTable_->clearSelection();
    searchTable_->selectRow(static_cast<int>(row));
    reloading_ = false;
}

std::vector<size_t> CBLinkWindow::selectedSearchRows() const {
    std::vector<size_t> rows;
    if (!searchTable_ || !searchTable_->selectionModel()) return rows;
    for (const QModelIndex& index : searchTable_->selectionModel()->selectedRows())
        rows.push_back(static_cast<size_t>(index.row()));
    // The selection model promises no order, so the rows are sorted to give callers the list from
    // top to bottom.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Turns an outline item into its result through the index in column 0. The answer is null for no
// item, for an item without a valid index, and for the placeholder row, whose entry in rows_ is
// itself null.
CBSearchResult::Ptr CBLinkWindow::resultOf(QTreeWidgetItem* item) const {
    if (!item) return nullptr;
    bool ok = false;
    const int index = item->data(0, kRowIndexRole).toInt(&ok);
    return ok && index >= 0 && static_cast<size_t>(index) < rows_.size() ? rows_[static_cast<size_t>(index)] : nullptr;
}

// Adds the rows under one result, or the top level for null, and calls itself for loaded children.
// Each index is the size of rows_ before the row is appended, so it counts in display order: a
// first row with two children takes 0, 1 and 2, and the next top row takes 3. It must run with
// reloading_ set, since it selects items.
void CBLinkWindow::addRows(QTreeWidgetItem* parent, const CBSearchResult* under) {
    for (const CBSearchResult::Ptr& row : controller_->rowsUnder(under)) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(resultOutline_);
        item->setData(0, kRowIndexRole, static_cast<int>(rows_.size()));
        rows_.push_back(row);
        if (!row || !row->shouldHideCheckBox())
            item->setText(0, controller_->resultChecked(row.get()) ? QStringLiteral("✓") : QString());
        for (int c = 1; c < 4; ++c)
            item->setText(c, QString::fromStdString(controller_->resultCellText(
                                 row.get(), !row && c == 1 ? "description" : kResultColumns[c])));
        if (row && row->hasChildren()) {
            // Children not yet asked for get only the expansion arrow, and opening it leads to
            // willExpand. Once they are loading or loaded, their rows are added instead.
            if (row->children().empty() && !row->loadingChild())
                item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
            else
                addRows(item, row.get());
        }
        // The new items start unselected, so the controller's chosen result is marked again here.
        if (row && row == controller_->selectedSearchResult()) item->setSelected(true);
    }
}

// Rebuilds the outline while keeping open the rows that were open. The open results are noted
// before clear deletes their items, and resultOf must still find them in the old rows_ at that
// point.
void CBLinkWindow::reloadResults() {
    if (!resultOutline_) return;
    reloading_ = true;
    // Rows are recognised by the result object, not by position, so one that moves in the list
    // stays open. The pointers are only compared, never dereferenced.
    std::vector<const CBSearchResult*> expanded;
    for (QTreeWidgetItemIterator it(resultOutline_); *it; ++it)
        if ((*it)->isExpanded())
            if (CBSearchResult::Ptr row = resultOf(*it)) expanded.push_back(row.get());
    resultOutline_->clear();
    rows_.clear();
    addRows(nullptr, nullptr);
    // A second pass over the finished tree, so nested rows are found as well as top ones.
    for (QTreeWidgetItemIterator it(resultOutline_); *it; ++it)
        if (CBSearchResult::Ptr row = resultOf(*it);
            row && std::find(expanded.begin(), expanded.end(), row.get()) != expanded.end())
            (*it)->setExpanded(true);
    resultOutline_->resizeColumnToContents(0);
    reloading_ = false;
}

void CBLinkWindow::showLocalPage(const CBDetailsPage& page) {
    if (searchPane_) showPage(searchPane_, page);
}

void CBLinkWindow::showResultPage(const CBDetailsPage& page) {
    // Stored even when there is no pane yet, and before the page is shown: the resource rule and
    // the image arrival handler both work from this copy.
    lastResultPage_ = page;
    if (resultPane_) showPage(resultPane_, page);
}

void CBLinkWindow::stateChanged() {
    // status_ stands for the whole window here: while it is null, there are no widgets to update.
    if (!status_) return;
    const CBLinkWindowController::Buttons b = controller_->buttons();
    button("searchButton")->setEnabled(b.search);
    button("skipButton")->setEnabled(b.skip);
    button("linkButton")->setEnabled(b.link);
    button("linkAllButton")->setEnabled(b.linkAll);
    button("stopButton")->setEnabled(b.stop);
    // This button is never disabled here; only its title follows the state. The criteria and
    // cancel buttons are left alone entirely.
    button("searchAllButton")->setText(QString::fromStdString(b.searchAllTitle));
    status_->setText(QString::fromStdString(controller_->statusValue()));
    spinner_->setVisible(controller_->isSpinning());
    missingLabel_->setVisible(controller_->showMissingSearchLabel());
    previewLabel_->setVisible(controller_->showPreviewLabel());
}

void CBLinkWindow::editSearchCriteria() {
    // Without a selected search there are no criteria to edit, so no panel opens.
    if (!controller_->selectedSearch()) return;
    const auto [title, barcode] = controller_->searchCriteria();
    // The panel lives on the stack and owns its fields, so they can still be read after exec
    // returns and go when this method ends.
    QDialog panel(window());
    panel.setObjectName(QStringLiteral("criteriaPanel"));
    auto* form = new QFormLayout(&panel);
    auto* titleField = new QLineEdit(QString::fromStdString(title), &panel);
    titleField->setObjectName(QStringLiteral("titleTextField"));
    auto* barcodeField = new QLineEdit(QString::fromStdString(barcode), &panel);
    barcodeField->setObjectName(QStringLiteral("barcodeTextField"));
    form->addRow(QStringLiteral("Title:"), titleField);
    form->addRow(QStringLiteral("Barcode:"), barcodeField);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &panel);
    form->addRow(box);
    QObject::connect(box, &QDialogButtonBox::accepted, &panel, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &panel, &QDialog::reject);
    // Cancel and the panel's close button leave the criteria as they were. With OK both texts are
    // handed over, whether changed or not.
    if (panel.exec() == QDialog::Accepted)
        (void)controller_->updateSearchCriteria(titleField->text().toStdString(), barcodeField->text().toStdString());
}

// One menu serves both panes. It is made once and refilled at each request, and its choice goes to
// didSelectTemplate without naming a pane, unlike the buttons above the panes.
QMenu* CBLinkWindow::paneMenu() {
    if (!paneMenu_) {
        paneMenu_ = new QMenu(window());
        paneMenu_->setObjectName(QStringLiteral("previewMenu"));
    }
    clearMenuAndSubmenus(paneMenu_);
    CBTemplateMenu::fill(paneMenu_, controller_->templateMenuItems(),
                         [this](const auto& variant) { controller_->didSelectTemplate(variant); });
    return paneMenu_;
}

QMenu* CBLinkWindow::searchTableMenu() {
    if (!searchTableMenu_) {
        searchTableMenu_ = new QMenu(window());
        searchTableMenu_->setObjectName(QStringLiteral("searchTableMenu"));
    }
    // Clearing deletes the old actions and with them their connections, so opening the menu again
    // does not make a command run twice.
    searchTableMenu_->clear();
    struct Command {
        const char* action;
        const char* title;
        std::function<void()> perform;
    };
    // The action names are also what validateMenuItem is asked about, so they must match the names
    // the controller knows.
    const Command commands[] = {
        {"searchSelected:", "Search", [this] { controller_->searchSelected(); }},
        {"linkSelected:", "Link", [this] { controller_->linkSelected(); }},
        {"skipSelected:", "Skip", [this] { controller_->skipSelected(); }},
        {"resetSelected:", "Reset", [this] { controller_->resetSelected(); }},
        {"removeSelected:", "Remove", [this] { controller_->removeSelected(); }},
        {"selectAll:", "Select All", [this] { searchTable_->selectAll(); }},
    };
    for (const Command& command : commands) {
        QAction* item = searchTableMenu_->addAction(QString::fromLatin1(command.title));
        item->setObjectName(QString::fromLatin1(command.action));
        // Asked each time the menu opens, so the commands follow the state at that moment.
        item->setEnabled(controller_->validateMenuItem(command.action));
        // The connection keeps its own copy of perform, because the commands array is gone by the
        // time an entry is chosen.
        QObject::connect(item, &QAction::triggered, context(), command.perform);
    }
    return searchTableMenu_;
}

int64_t CBLinkWindow::runSubmissionWindow(const std::shared_ptr<CBSearchMovie>& search) {
    return CBMissingBarcodeWindow::run(rootDocument(), search);
}

void CBLinkWindow::endWindow(int64_t returnCode) {
    // Set before the window is committed or cancelled, so that windowWillClose knows the end was
    // already decided and does not cancel the controller. A return code of 1 commits; any other
    // cancels.
    ending_ = true;
    if (returnCode == 1)
        commitWindow();
    else
        cancelWindow();
}

void CBLinkWindow::windowWillClose() {
    // The close button cancels like the Cancel button.
    if (!ending_) {
        ending_ = true;
        // Detached before cancel, so the controller cannot call back into a window that is already
        // closing.
        controller_->setView(nullptr);
        controller_->cancel();
    }
    // The base class is called in either case, whether the window was ended by endWindow or by its
    // close button.
    QtWindowController::windowWillClose();
}

}  // namespace trovex::ui
