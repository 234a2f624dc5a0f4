/*
 * Shows named rows with checkboxes and copies the ticks back into dataSource_ on commit; until
 * commitWindow() runs, changes live only in the list widget. Position is the sole link between an
 * item and its row, so neither side may be reordered in between.
 */
#include "ui/editing/CBCheckboxTablePopupController.h"

#include "ui/editing/CBDialogButtons.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace trovex::ui {

QWidget* CBCheckboxTablePopupController::buildWindow() {
    auto* w = new QWidget(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
    w->setObjectName(QStringLiteral("checkboxTablePopup"));
    w->resize(240, 260);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    table_ = new QListWidget(w);
    table_->setObjectName(QStringLiteral("checkboxTable"));
    layout->addWidget(table_, 1);
    CBDialogButtons::addOkCancelRow(
        w, layout, context(), [this] { commitWindow(); }, [this] { cancelWindow(); });
    return w;
}

void CBCheckboxTablePopupController::awakeFromNib() {
    table_->clear();
    for (const Row& row : dataSource_) {
        // Giving table_ as the parent appends the item and makes the list its owner.
        auto* item = new QListWidgetItem(QString::fromStdString(row.name), table_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(row.ticked ? Qt::Checked : Qt::Unchecked);
    }
}

void CBCheckboxTablePopupController::commitWindow() {
    // Stops at the shorter side: with three items and two rows, only indexes 0 and 1 are written.
    for (int i = 0; i < table_->count() && i < static_cast<int>(dataSource_.size()); ++i)
        dataSource_[static_cast<size_t>(i)].ticked = table_->item(i)->checkState() == Qt::Checked;
    answer(1);
}

}  // namespace trovex::ui
