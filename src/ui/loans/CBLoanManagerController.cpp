/*
 * Shows the loan manager window: a barcode entry with a Loan and a Return mode above tables of the
 * outstanding and the returned loans. The window decides little itself. Input goes to the
 * CBLoanManager, and showState then reads the manager's state back into the buttons, fields and
 * tables; the manager can ask for the same redraw through its changed callback. The table models
 * keep no rows but read the manager's lists directly, so a view is right only after a reload.
 * showing_ marks a redraw in progress and ignoreResize_ a width being copied, so that signals
 * caused by the code do not come back as input.
 */
#include "ui/loans/CBLoanManagerController.h"

#include <QAbstractTableModel>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <set>

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBLoan.h"
#include "platform/NotificationCenter.h"
#include "ui/SharedIcons.h"
#include "ui/editing/CBCalendarPopupController.h"
#include "ui/loans/CBDatePopupButton.h"

namespace trovex::ui {

namespace {

// The private drag type of outstanding rows: their row numbers, comma-separated.
const QString kDragType = QStringLiteral("outstandingLoansDragDrop");

// The key serves two ends: a cell asks its loan for the value under it, and the manager sorts by
// it. It must therefore be a key both of them know.
struct Column {
    const char* key;
    const char* title;  // nullptr: the application's word for it
};

// The history columns are the outstanding ones with the return date added at the end. Columns 0 to
// 4 thus mean the same in both tables, which coupleColumnWidths relies on; a new shared column
// belongs in the first list.
const std::vector<Column>& columnsOf(CBLoanTable table) {
    static const std::vector<Column> outstanding{{"Title", nullptr},
                                                 {"loanerString", "Loaned To"},
                                                 {"collectibleBarcode", nullptr},
                                                 {"loanDateString", "Loan Date"},
                                                 {"dueDateString", "Due Date"}};
    static const std::vector<Column> history = [] {
        std::vector<Column> columns = outstanding;
        columns.push_back({"returnDateString", "Return Date"});
        return columns;
    }();
    return table == CBLoanTable::Outstanding ? outstanding : history;
}

}  // namespace

// One table's rows: the manager's loans, a cell the loan's value for the column's key.
class CBLoanTableModel : public QAbstractTableModel {
public:
    // The model keeps a reference to the manager, which must outlive it.
    CBLoanTableModel(CBLoanManager& manager, CBLoanTable table, QObject* parent)
        : QAbstractTableModel(parent), manager_(manager), table_(table) {}

    // There is nothing to load, as the rows live in the manager. The reset makes the view ask for
    // everything again and also drops its selection, which showState then puts back.
    void reload() {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(manager_.loans(table_).size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(columnsOf(table_).size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // The manager's list can have become shorter since the view got this index, so the row is
        // checked against the present count.
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const platform::ObjectPtr& object = manager_.loans(table_)[static_cast<size_t>(index.row())];
        if (role == Qt::DisplayRole) {
            const char* key = columnsOf(table_)[static_cast<size_t>(index.column())].key;
            return QString::fromStdString(object->valueForKey(key).stringValue());
        }
        if (role == Qt::ForegroundRole && table_ == CBLoanTable::Outstanding) {
            // The list holds objects of a general type; one that is not a CBLoan keeps the normal
            // text colour.
            auto* loan = dynamic_cast<CBLoan*>(object.get());
            // Overdue outstanding loans are drawn in red.
            if (loan && loan->isOverdue()) return QColor(Qt::red);
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section >= columnCount()) return {};
        const Column& column = columnsOf(table_)[static_cast<size_t>(section)];
        if (column.title) return QString::fromUtf8(column.title);
        // Just two columns come without a title, "Title" and "collectibleBarcode", so a key other
        // than the first is taken for the barcode. A further untitled column would need a case of
        // its own here.
        std::string key = column.key;
        return QString::fromStdString(key == "Title" ? manager_.itemColumnTitle() : manager_.barcodeColumnTitle());
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags flags = QAbstractTableModel::flags(index);
        if (index.isValid() && table_ == CBLoanTable::Outstanding) flags |= Qt::ItemIsDragEnabled;
        // The flag is set for an invalid index too, which stands for the blank area of the table.
        // That lets an empty history, or the space below its last row, take a drop.
        if (table_ == CBLoanTable::History) flags |= Qt::ItemIsDropEnabled;
        return flags;
    }
    QStringList mimeTypes() const override { return {kDragType}; }
    // After a move Qt's view may ask the source model to remove the dragged rows. This model does
    // not override removeRows and the base version removes nothing, so the rows change only with
    // the manager's lists.
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override {
        return table_ == CBLoanTable::Outstanding ? Qt::MoveAction : Qt::IgnoreAction;
    }
    QMimeData* mimeData(const QModelIndexList& indexes) const override {
        if (table_ != CBLoanTable::Outstanding) return nullptr;
        // The view passes one index for each selected cell, so an outstanding row arrives five
        // times, once for each column. The set keeps it once and sorts the rows: rows 4 and 2 give
        // "2,4".
        std::set<int> rows;
        for (const QModelIndex& index : indexes) rows.insert(index.row());
        QStringList text;
        for (int row : rows) text << QString::number(row);
        auto* data = new QMimeData;
        data->setData(kDragType, text.join(QLatin1Char(',')).toUtf8());
        return data;
    }
    // The position is not looked at: a drop anywhere on the history counts, as the order there is
    // the manager's. Asking for the private type keeps out drags of other content.
    bool canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const override {
        return table_ == CBLoanTable::History && data && data->hasFormat(kDragType);
    }
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override {
        if (!canDropMimeData(data, action, row, column, parent)) return false;
        std::vector<size_t> rows;
        // Parts that are no number, or a negative one, are passed over: "2,x,-1" leaves row 2
        // alone. The ok flag is needed because toInt answers 0 for text it cannot read, which
        // would otherwise stand for the first row.
        for (const QByteArray& part : data->data(kDragType).split(','))
            if (bool ok = false; part.toInt(&ok) >= 0 && ok) rows.push_back(static_cast<size_t>(part.toInt()));
        // After the drag has ended: returning reloads both tables.
        QTimer::singleShot(0, this, [this, rows] { (void)manager_.dropOutstandingRows(CBLoanTable::History, rows); });
        return true;
    }

private:
    CBLoanManager& manager_;
    CBLoanTable table_;
};

CBLoanManagerController::CBLoanManagerController(CBLoanManager& manager) : manager_(manager) {
    setRootDocument(&manager.document());
}

// Both the notification centre and the manager hold a callback that uses this controller. The
// manager can live on after the window, so both are taken back here; otherwise the next change
// would call into a destroyed object.
CBLoanManagerController::~CBLoanManagerController() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    manager_.changed = nullptr;
}

// Builds either table with its caption and buttons. The table's enum value is also its place in
// tables_, models_ and the button arrays, so showState can go through both in one loop.
QWidget* CBLoanManagerController::buildTable(CBLoanTable which, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    bool outstanding = which == CBLoanTable::Outstanding;
    auto* caption = new QLabel(outstanding ? QStringLiteral("Outstanding Loans") : QStringLiteral("Loan History"), box);
    layout->addWidget(caption);
    auto* view = new QTableView(box);
    view->setAccessibleName(caption->text());
    view->setObjectName(outstanding ? QStringLiteral("outstandingLoansTableView")
                                    : QStringLiteral("loanHistoryTableView"));
    auto* model = new CBLoanTableModel(manager_, which, view);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->verticalHeader()->hide();
    // The header just reports clicks and draws the arrow. Sorting by the view is not switched on,
    // because the manager orders the rows and a row number must mean the same loan in the view and
    // in its list.
    view->horizontalHeader()->setSectionsClickable(true);
    view->horizontalHeader()->setSortIndicatorShown(true);
    view->horizontalHeader()->setStretchLastSection(true);
    // Dragging goes one way, from outstanding to history, where dropping a loan returns it.
    view->setDragEnabled(outstanding);
    view->setAcceptDrops(!outstanding);
    view->setDropIndicatorShown(!outstanding);
    view->setDragDropMode(outstanding ? QAbstractItemView::DragOnly : QAbstractItemView::DropOnly);
    view->setDefaultDropAction(Qt::MoveAction);
    layout->addWidget(view, 1);
    tables_[static_cast<size_t>(which)] = view;
    models_[static_cast<size_t>(which)] = model;

    auto* buttons = new QHBoxLayout;
    // The action is copied into the connection, as the lambda's own parameters are gone when the
    // click comes. The spoken name drops the ellipsis and adds the caption: "Edit…" becomes "Edit,
    // Outstanding Loans".
    auto button = [&](const QString& title, const QString& name, std::function<void()> action) {
        auto* b = new QPushButton(title, box);
        b->setObjectName(name);
        // Each table has these buttons: they are read with the table they act on.
        b->setAccessibleName(QString(title).remove(QChar(0x2026)) + QStringLiteral(", ") + caption->text());
        b->setAutoDefault(false);
        buttons->addWidget(b);
        QObject::connect(b, &QPushButton::clicked, context(), [action] { action(); });
        return b;
    };
    QString prefix = outstanding ? QStringLiteral("outstanding") : QStringLiteral("history");
    editButtons_[static_cast<size_t>(which)] = button(QStringLiteral("Edit…"), prefix + QStringLiteral("EditButton"),
                                                      [this, which] { manager_.editSelectedLoan(which); });
    removeButtons_[static_cast<size_t>(which)] =
        button(QStringLiteral("Remove"), prefix + QStringLiteral("RemoveButton"),
               [this, which] { manager_.removeSelectedLoans(which); });
    if (outstanding)
        returnSelectedButton_ = button(QStringLiteral("Return"), QStringLiteral("returnSelectedButton"),
                                       [this] { manager_.returnSelectedOutstandingLoans(); });
    // This changes only the view's selection; the manager hears of it through the selectionChanged
    // handler below.
    button(QStringLiteral("Select All"), prefix + QStringLiteral("SelectAllButton"), [view] { view->selectAll(); });
    buttons->addStretch(1);
    layout->addLayout(buttons);

    QObject::connect(view->horizontalHeader(), &QHeaderView::sectionClicked, context(), [this, which](int section) {
        const auto& columns = columnsOf(which);
        if (section < 0 || section >= static_cast<int>(columns.size())) return;
        // The manager sorts its own list, so the rows and the arrow are both drawn anew
        // afterwards.
        manager_.sortTable(which, std::string(columns[static_cast<size_t>(section)].key));
        showState();
    });
    QObject::connect(view->horizontalHeader(), &QHeaderView::sectionResized, context(),
                     [this, which](int column, int, int width) { coupleColumnWidths(which, column, width); });
    QObject::connect(view, &QTableView::doubleClicked, context(), [this, which](const QModelIndex& index) {
        if (!index.isValid()) return;
        // The loan under the pointer is looked up by its row and edited directly, whatever else is
        // selected.
        manager_.editLoan(manager_.loans(which)[static_cast<size_t>(index.row())]);
    });
    // This has to come after setModel, which gives the view a new selection model. The test of
    // showing_ is vital: showState clears and rebuilds the selection, and without it each step
    // would send a half-built selection to the manager and start another redraw.
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, context(), [this, which, view] {
        if (showing_) return;
        // The rows are gathered before showState runs, because its reload empties the view's
        // selection and restores it from what the manager was given.
        std::vector<size_t> rows;
        for (const QModelIndex& index : view->selectionModel()->selectedRows())
            rows.push_back(static_cast<size_t>(index.row()));
        manager_.setSelectedRows(which, std::move(rows));
        showState();
    });
    return box;
}

QWidget* CBLoanManagerController::buildWindow() {
    auto* w = new QWidget(nullptr, Qt::Dialog);
    w->setObjectName(QStringLiteral("loanManagerWindow"));
    w->setWindowTitle(QStringLiteral("Loan Manager"));
    w->resize(860, 640);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(14, 14, 14, 12);

    auto* top = new QHBoxLayout;
    auto* modes = new QButtonGroup(w);
    const char* modeTitles[] = {"Loan", "Return"};
    // The number is the button's ID in the group, its place in modeButtons_ and the screen mode
    // the manager is given: 0 for Loan, 1 for Return. The three have to stay in step.
    for (int mode = 0; mode < 2; ++mode) {
        auto* b = new QPushButton(QString::fromUtf8(modeTitles[mode]), w);
        b->setObjectName(mode == 0 ? QStringLiteral("loanModeButton") : QStringLiteral("returnModeButton"));
        b->setAccessibleName(QString::fromUtf8(modeTitles[mode]) + QStringLiteral(" Mode"));
        b->setCheckable(true);
        b->setAutoDefault(false);
        modes->addButton(b, mode);
        modeButtons_[static_cast<size_t>(mode)] = b;
        top->addWidget(b);
    }
    modeTitle_ = new QLabel(w);
    QFont big = modeTitle_->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    modeTitle_->setFont(big);
    top->addSpacing(12);
    top->addWidget(modeTitle_, 1);
    layout->addLayout(top);

    auto* entry = new QHBoxLayout;
    barcodeLabel_ = new QLabel(w);
    // The label's text comes from the manager, so it is shown as it stands and not read as markup.
    barcodeLabel_->setTextFormat(Qt::PlainText);
    barcodeField_ = new QLineEdit(w);
    barcodeField_->setObjectName(QStringLiteral("barcodeField"));
    barcodeLabel_->setBuddy(barcodeField_);
    entry->addWidget(barcodeLabel_);
    entry->addWidget(barcodeField_, 1);
    // The fields that only a loan needs share one widget, so showState can hide them for returns
    // with a single call.
    loanRow_ = new QWidget(w);
    auto* loanRow = new QHBoxLayout(loanRow_);
    loanRow->setContentsMargins(0, 0, 0, 0);
    auto* loanerCaption = new QLabel(QStringLiteral("Loaned To:"), loanRow_);
    loanRow->addWidget(loanerCaption);
    loanerCombo_ = new QComboBox(loanRow_);
    loanerCaption->setBuddy(loanerCombo_);
    loanerCombo_->setObjectName(QStringLiteral("loanerCombo"));
    loanerCombo_->setEditable(true);
    loanerCombo_->setInsertPolicy(QComboBox::NoInsert);
    loanerCombo_->setMinimumWidth(180);
    // In an editable combo box the inner line edit takes the typing, so it carries the name.
    loanerCombo_->lineEdit()->setAccessibleName(QStringLiteral("Loaned To"));
    loanRow->addWidget(loanerCombo_);
    auto* dueCaption = new QLabel(QStringLiteral("Due:"), loanRow_);
    loanRow->addWidget(dueCaption);
    dueDatePicker_ = new CBDatePopupButton(loanRow_);
    dueCaption->setBuddy(dueDatePicker_);
    dueDatePicker_->setObjectName(QStringLiteral("dueDatePicker"));
    loanRow->addWidget(dueDatePicker_);
    nrDaysField_ = new QSpinBox(loanRow_);
    nrDaysField_->setObjectName(QStringLiteral("nrDaysField"));
    // The spin box brings a value outside this range to the nearer end: 4000 would be shown as
    // 3650.
    nrDaysField_->setRange(0, 3650);
    nrDaysField_->setSuffix(QStringLiteral(" days"));
    nrDaysField_->setAccessibleName(QStringLiteral("Days Lent"));
    loanRow->addWidget(nrDaysField_);
    entry->addWidget(loanRow_);
    loanButton_ = new QPushButton(QStringLiteral("Loan"), w);
    loanButton_->setObjectName(QStringLiteral("loanButton"));
    returnButton_ = new QPushButton(QStringLiteral("Return"), w);
    returnButton_->setObjectName(QStringLiteral("returnButton"));
    entry->addWidget(loanButton_);
    entry->addWidget(returnButton_);
    layout->addLayout(entry);

    searchField_ = new QLineEdit(w);
    searchField_->setObjectName(QStringLiteral("searchField"));
    searchField_->setPlaceholderText(QStringLiteral("Search"));
    searchField_->setAccessibleName(QStringLiteral("Search"));
    SharedIcons::enableClearButton(searchField_);
    layout->addWidget(searchField_);
    auto* split = new QSplitter(Qt::Vertical, w);
    split->addWidget(buildTable(CBLoanTable::Outstanding, split));
    split->addWidget(buildTable(CBLoanTable::History, split));
    layout->addWidget(split, 1);

    auto* bottom = new QHBoxLayout;
    pindleButton_ = new QPushButton(w);
    pindleButton_->setObjectName(QStringLiteral("pindleButton"));
    // Its picture shows the phone link; its name says what it opens.
    pindleButton_->setAccessibleName(QStringLiteral("Phone Scanner"));
    pindleButton_->setFlat(true);
    // The command is looked up once, while the window is being built.
    if (!CBSubsystemSeams::shared().hasWindowCommand("openKWOPindle:")) {
        pindleButton_->setEnabled(false);
        pindleButton_->setToolTip(QStringLiteral("Waits for the scanners"));
    }
    QObject::connect(pindleButton_, &QPushButton::clicked, context(),
                     [] { CBSubsystemSeams::shared().performWindowCommand("openKWOPindle:"); });
    bottom->addWidget(pindleButton_);
    scannerStatus_ = new QPushButton(w);
    scannerStatus_->setObjectName(QStringLiteral("scannerStatus"));
    scannerStatus_->setFlat(true);
    scannerStatus_->setAutoDefault(false);
    scannerStatus_->setToolTip(QStringLiteral("Open the barcode scanner page"));
    QObject::connect(scannerStatus_, &QPushButton::clicked, context(), [this] { manager_.visitWebsite(); });
    bottom->addWidget(scannerStatus_);
    auto* findScanner = new QPushButton(QStringLiteral("Find Scanner"), w);
    findScanner->setObjectName(QStringLiteral("findScannerButton"));
    findScanner->setAutoDefault(false);
    bottom->addWidget(findScanner);
    bottom->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), w);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAutoDefault(false);
    bottom->addWidget(close);
    layout->addLayout(bottom);

    // idClicked comes from a click and not from setChecked, so the buttons showState sets do not
    // lead back here and showing_ need not be tested.
    QObject::connect(modes, &QButtonGroup::idClicked, context(), [this](int mode) {
        manager_.setScreenMode(mode);
        showState();
    });
    // textChanged also comes when showState writes the field, hence the test; the same holds for
    // the borrower and the days below, which awakeFromNib fills.
    QObject::connect(barcodeField_, &QLineEdit::textChanged, context(), [this](const QString& text) {
        if (showing_) return;
        manager_.setBarcode(text.toStdString());
        showState();
    });
    // Return in the barcode field and both buttons do the same thing. No mode is passed, so the
    // manager goes by its own state, and the redraw is left to its changed callback.
    auto process = [this] { manager_.processItem(); };
    QObject::connect(barcodeField_, &QLineEdit::returnPressed, context(), process);
    QObject::connect(loanButton_, &QPushButton::clicked, context(), process);
    QObject::connect(returnButton_, &QPushButton::clicked, context(), process);
    QObject::connect(loanerCombo_, &QComboBox::editTextChanged, context(), [this](const QString& text) {
        if (showing_) return;
        manager_.setLoanerText(text.toStdString());
        showState();
    });
    QObject::connect(nrDaysField_, &QSpinBox::valueChanged, context(), [this](int days) {
        if (showing_) return;
        manager_.setNrDays(days);
        showState();
    });
    dueDatePicker_->setAction([this] { runDatePanel(); });
    // No test of showing_ is needed here, as showState does not write to the search field.
    QObject::connect(searchField_, &QLineEdit::textChanged, context(),
                     [this](const QString& text) { manager_.setCurrentSearchString(text.toStdString()); });
    // The status line is read again at once; later changes arrive through the notification that
    // awakeFromNib subscribes to.
    QObject::connect(findScanner, &QPushButton::clicked, context(), [this] {
        if (CBApplicationDelegate* delegate = CBApplicationDelegate::shared()) delegate->findScanner();
        refreshScannerStatus();
    });
    QObject::connect(close, &QPushButton::clicked, context(), [this] { commitWindow(); });
    return w;
}

void CBLoanManagerController::awakeFromNib() {
    manager_.changed = [this] { showState(); };
    // The first name added to the empty combo box also lands in its edit field. Without the flag
    // that name would replace the manager's borrower text before it is read two steps later.
    showing_ = true;
    barcodeLabel_->setText(QString::fromStdString(manager_.barcodeTextFieldTitle()));
    for (const std::string& name : manager_.borrowerNames()) loanerCombo_->addItem(QString::fromStdString(name));
    loanerCombo_->setEditText(QString::fromStdString(manager_.loanerText()));
    nrDaysField_->setValue(static_cast<int>(manager_.nrDays()));
    showing_ = false;
    refreshScannerStatus();
    // The observer is registered under this controller, which is how the destructor finds it
    // again.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, [this](const platform::Notification&) { refreshScannerStatus(); }, "kPindleScannerChangeStatus");
    // The handlers kept quiet while the fields were filled, so the first full draw happens here.
    showState();
}

// A missing status function counts as status 0. The icon changes only when the manager names an
// image for the status, and otherwise the last one stays; a name "a" would load "a-16x16.png".
void CBLoanManagerController::refreshScannerStatus() {
    scannerStatus_->setText(QString::fromStdString(manager_.scannerStatusLine()));
    scannerStatus_->adjustSize();
    int64_t status = CBSubsystemSeams::shared().scannerStatus ? CBSubsystemSeams::shared().scannerStatus() : 0;
    if (std::optional<std::string> image = CBLoanManager::phoneScannerImage(status))
        pindleButton_->setIcon(SharedIcons::resource(*image + "-16x16.png"));
}

void CBLoanManagerController::showState() {
    // Everything below uses widgets that exist only once the window has been built.
    if (!isWindowLoaded()) return;
    showing_ = true;
    bool loanMode = manager_.inLoanMode();
    modeButtons_[0]->setChecked(loanMode);
    modeButtons_[1]->setChecked(!loanMode);
    modeTitle_->setText(QString::fromStdString(loanMode ? manager_.loanItemTitle() : manager_.returnItemTitle()));
    loanRow_->setVisible(loanMode);
    loanButton_->setVisible(loanMode);
    returnButton_->setVisible(!loanMode);
    loanButton_->setEnabled(manager_.loanButtonEnabled());
    returnButton_->setEnabled(manager_.returnButtonEnabled());
    // The text is written only when it differs, because setText moves the cursor to the end, which
    // would disturb someone typing in the middle of a barcode.
    if (barcodeField_->text().toStdString() != manager_.barcode())
        barcodeField_->setText(QString::fromStdString(manager_.barcode()));
    std::vector<std::string> dates = manager_.loanDates();
    // The button shows the first of the manager's loan dates, and stays blank when there are none.
    dueDatePicker_->setText(dates.empty() ? QString() : QString::fromStdString(dates.front()));
    for (CBLoanTable which : {CBLoanTable::Outstanding, CBLoanTable::History}) {
        size_t i = static_cast<size_t>(which);
        QTableView* view = tables_[i];
        // The order counts: the reload comes first, as a reset drops the selection and row numbers
        // refer to the new rows. Each row is then added to the selection through its first column,
        // and the Rows flag extends it over the full width.
        models_[i]->reload();
        view->clearSelection();
        for (size_t row : manager_.selectedRows(which))
            view->selectionModel()->select(models_[i]->index(static_cast<int>(row), 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const auto& columns = columnsOf(which);
        // The arrow goes to the column whose key the manager sorts by. Setting it does not raise
        // sectionClicked, so no new sort starts; when no column matches, the arrow stays where it
        // was.
        for (size_t column = 0; column < columns.size(); ++column)
            if (manager_.sortKey(which) == columns[column].key)
                view->horizontalHeader()->setSortIndicator(
                    static_cast<int>(column), manager_.sortAscending(which) ? Qt::AscendingOrder : Qt::DescendingOrder);
        editButtons_[i]->setEnabled(manager_.editEnabled(which));
        removeButtons_[i]->setEnabled(manager_.removeEnabled(which));
    }
    // Return and Remove both act on the selected outstanding rows, so they share one test.
    returnSelectedButton_->setEnabled(manager_.removeEnabled(CBLoanTable::Outstanding));
    showing_ = false;
}

// Keeps the shared columns equally wide in both tables. Resizing the other header raises its own
// sectionResized, which calls this method again with the tables swapped; ignoreResize_ ends that
// second call at once.
void CBLoanManagerController::coupleColumnWidths(CBLoanTable from, int column, int width) {
    if (ignoreResize_) return;
    ignoreResize_ = true;
    QTableView* other = table(from == CBLoanTable::Outstanding ? CBLoanTable::History : CBLoanTable::Outstanding);
    // The return date is column 5 of the history, while the outstanding table has five columns, 0
    // to 4, so its width is not passed on. The null test covers a resize that comes before both
    // tables are there.
    if (other && column < other->model()->columnCount()) other->horizontalHeader()->resizeSection(column, width);
    ignoreResize_ = false;
}

void CBLoanManagerController::runDatePanel() {
    auto calendar = CBWindowController::modalWindowWithSubClass<CBCalendarPopupController>();
    calendar->setClearHidden(true);
    // The calendar gets its starting day before its window loads; without a due date it is left to
    // its own default.
    if (manager_.dueDate())
        calendar->setDate(
            QDateTime::fromSecsSinceEpoch(static_cast<qint64>(manager_.dueDate()->timeIntervalSince1970())).date());
    calendar->loadWindow();
    centerWindowInCurrentWindow(*calendar);
    calendar->showModal();
    // Any other return code, or no chosen day, leaves the due date as it was.
    if (calendar->returnCode() != 1 || !calendar->date()) return;
    // The chosen day at the time of day of the due date it replaces.
    QDateTime due =
        manager_.dueDate()
            ? QDateTime::fromSecsSinceEpoch(static_cast<qint64>(manager_.dueDate()->timeIntervalSince1970()))
            : QDateTime::currentDateTime();
    // A due date of 5 May 18:00 with 12 May chosen becomes 12 May 18:00. Without a due date the
    // present time of day is used.
    due.setDate(*calendar->date());
    manager_.setDueDate(platform::Date(static_cast<double>(due.toSecsSinceEpoch())));
    showState();
}

// The manager must outlive the controller, which keeps a reference to it and clears its changed
// callback on destruction. The window is loaded before it is centred and shown.
void CBLoanManagerController::runModal(CBLoanManager& manager) {
    auto controller = CBWindowController::modalWindowWithSubClass<CBLoanManagerController>(manager);
    controller->loadWindow();
    controller->centerOnMainWindow();
    controller->showModal();
}

}  // namespace trovex::ui
