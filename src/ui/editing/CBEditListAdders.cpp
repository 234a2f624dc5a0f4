#include "ui/editing/CBEditListAdders.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "core/editing/CBEditItemWithOutlets.h"
#include "core/editing/CBEditLists.h"
#include "ui/editing/CBEditItemWindow.h"

namespace trovex::ui {

QWidget* CBEditListAdders::makeRow(const std::string& listKey, QWidget* parent) {
    const CBEditLists::PickList* list = CBEditLists::pickList(listKey);
    if (!list) return nullptr;
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* field = new QLineEdit(row);
    field->setObjectName(QString::fromUtf8(list->addField));
    field->setPlaceholderText(QStringLiteral("New %1").arg(QString::fromUtf8(list->kind)));
    auto* addButton = new QPushButton(QStringLiteral("Add"), row);
    addButton->setObjectName(QString::fromUtf8(list->addField) + QStringLiteral("Button"));
    addButton->setAutoDefault(false);
    auto* edit = new QPushButton(QStringLiteral("Edit List…"), row);
    edit->setObjectName(QStringLiteral("editLookup_") + QString::fromStdString(listKey));
    edit->setAutoDefault(false);
    edit->setVisible(CBEditLists::canOpenEditLookup());
    layout->addWidget(field, 1);
    layout->addWidget(addButton);
    layout->addWidget(edit);
    fields_[listKey] = field;
    QObject::connect(addButton, &QPushButton::clicked, context_, [this, listKey] { add(listKey); });
    // Return adds the value rather than pressing OK.
    QObject::connect(field, &QLineEdit::returnPressed, context_, [this, listKey] { add(listKey); });
    QObject::connect(edit, &QPushButton::clicked, context_, [this, listKey] { openEditLookup(listKey); });
    return row;
}

QLineEdit* CBEditListAdders::field(const std::string& listKey) const {
    auto found = fields_.find(listKey);
    return found == fields_.end() ? nullptr : found->second;
}

void CBEditListAdders::add(const std::string& listKey) {
    QLineEdit* typed = field(listKey);
    CBEditItemWithOutlets* window = window_.movieWindow();
    if (!typed || !window) return;
    const std::string text = typed->text().trimmed().toStdString();
    if (text.empty()) return;
    typed->clear();
    (void)CBEditLists::addValue(*window, listKey, text);
}

void CBEditListAdders::openEditLookup(const std::string& listKey) {
    // A list's button opens the manager on the kind alone; it points at no value.
    if (CBEditItemWithOutlets* window = window_.movieWindow())
        (void)CBEditLists::openEditLookup(*window, listKey, std::nullopt);
}

}  // namespace trovex::ui
