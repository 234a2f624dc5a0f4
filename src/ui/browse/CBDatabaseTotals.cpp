#include "ui/browse/CBDatabaseTotals.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex::ui {

void CBDatabaseTotals::showDatabaseTotals(CBDocument& document) {
    if (document.dbTotalsWindow()) return;
    auto totals = CBWindowController::modalWindowWithSubClass<CBDatabaseTotals>();
    document.setDbTotalsWindow(totals);
    totals->setRootDocument(&document);
    totals->loadWindow();
    // The window is up at once; the figures follow when the count is done (at once when it is counted here).
    totals->setKeyValuePairArray({{"Counting…", ""}});
    std::weak_ptr<CBDatabaseTotals> shown = totals;
    document.countDatabaseTotals([shown](std::vector<CBKeyValuePair> rows) {
        if (std::shared_ptr<CBDatabaseTotals> window = shown.lock()) window->setKeyValuePairArray(std::move(rows));
    });
    totals->centerOnMainWindow();
    (void)totals->showModal();
    document.stopCountingDatabaseTotals();
    // However the window went, the document lets it go.
    if (document.dbTotalsWindow() == totals) document.releaseDatabaseTotalsWindow();
}

QWidget* CBDatabaseTotals::buildWindow() {
    auto* w = new QWidget(nullptr, Qt::Dialog);
    w->setObjectName(QStringLiteral("databaseTotalsWindow"));
    w->setWindowTitle(QStringLiteral("Database Totals"));
    auto* layout = new QVBoxLayout(w);
    mainTableView_ = new QTableWidget(0, 2, w);
    mainTableView_->setObjectName(QStringLiteral("mainTableView"));
    mainTableView_->setHorizontalHeaderLabels({QStringLiteral("Total"), QStringLiteral("Value")});
    mainTableView_->verticalHeader()->hide();
    mainTableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mainTableView_->setSelectionMode(QAbstractItemView::NoSelection);
    mainTableView_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    mainTableView_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    mainTableView_->setMinimumSize(340, 345);
    layout->addWidget(mainTableView_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    okButton_ = new QPushButton(QStringLiteral("OK"), w);
    okButton_->setDefault(true);
    okButton_->setMinimumWidth(96);
    buttons->addWidget(okButton_);
    layout->addLayout(buttons);
    QObject::connect(okButton_, &QPushButton::clicked, context(), [this] { mainOKButtonClicked(); });
    // A plain window has no default button of its own: Return (Enter) is OK and Escape the close box, wherever the
    // focus is in it.
    for (QKeySequence key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* ok = new QShortcut(key, w);
        ok->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(ok, &QShortcut::activated, okButton_, &QPushButton::click);
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), w);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(escape, &QShortcut::activated, w, &QWidget::close);
    return w;
}

void CBDatabaseTotals::setKeyValuePairArray(std::vector<CBKeyValuePair> rows) {
    keyValuePairArray_ = std::move(rows);
    if (mainTableView_) awakeFromNib();
}

void CBDatabaseTotals::awakeFromNib() {
    mainTableView_->setRowCount(static_cast<int>(keyValuePairArray_.size()));
    for (int row = 0; row < static_cast<int>(keyValuePairArray_.size()); ++row) {
        const CBKeyValuePair& pair = keyValuePairArray_[static_cast<size_t>(row)];
        mainTableView_->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(pair.keyString)));
        auto* value = new QTableWidgetItem(QString::fromStdString(pair.valueString));
        value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        mainTableView_->setItem(row, 1, value);
    }
}

void CBDatabaseTotals::mainOKButtonClicked() {
    // The window only counts: OK saves what waits to be saved, and with nothing waiting it writes nothing (a store
    // another program holds would otherwise be told as a failed save of nothing).
    CBDocument* document = rootDocument();
    if (document && document->managedObjectContext() && document->managedObjectContext()->hasChanges())
        (void)CBFailureAlerts::saveDocument(*document);
    if (QWidget* w = window()) w->close();
}

void CBDatabaseTotals::windowWillClose() {
    QtWindowController::windowWillClose();
    if (CBDocument* document = rootDocument(); document && document->dbTotalsWindow().get() == this) {
        document->stopCountingDatabaseTotals();
        document->releaseDatabaseTotalsWindow();
    }
}

}  // namespace trovex::ui
