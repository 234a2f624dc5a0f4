/*
 * Builds the row for typing a new pick-list value and passes that value on to CBEditLists. A click
 * on Add and Return in the field both end in add, which finds the field through fields_, so
 * makeRow has to run for a list key before add can do anything for it.
 */
#include "ui/editing/CBEditListAdders.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "core/editing/CBEditItemWithOutlets.h"
#include "core/editing/CBEditLists.h"
#include "ui/editing/CBEditItemWindow.h"

namespace trovex::ui {

namespace {

// Return in an add field adds its value and goes no further, so it never presses the window's OK.
class ReturnAdds : public QObject {
public:
    ReturnAdds(QObject* parent, std::function<void()> add) : QObject(parent), add_(std::move(add)) {}

protected:
    // Return arrives first as a ShortcutOverride, and accepting that makes Qt deliver it as an
    // ordinary key press instead of firing a shortcut. The value is added on the KeyPress alone,
    // so once per press, and returning true there keeps the key from the field and the dialog.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                if (event->type() == QEvent::KeyPress) add_();
                event->accept();
                return event->type() == QEvent::KeyPress;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> add_;
};

}  // namespace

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
    addButton->setAccessibleName(QStringLiteral("Add %1").arg(QString::fromUtf8(list->kind)));
    field->setAccessibleName(field->placeholderText());
    auto* edit = new QPushButton(QStringLiteral("Edit List…"), row);
    edit->setAccessibleName(QStringLiteral("Edit the %1 list").arg(QString::fromUtf8(list->kind)));
    edit->setObjectName(QStringLiteral("editLookup_") + QString::fromStdString(listKey));
    edit->setAutoDefault(false);
    // Asked once, when the row is made; the button does not follow a later change.
    edit->setVisible(CBEditLists::canOpenEditLookup());
    layout->addWidget(field, 1);
    layout->addWidget(addButton);
    layout->addWidget(edit);
    // A second row for the same key replaces this entry, and add then reads the newer field.
    fields_[listKey] = field;
    QObject::connect(addButton, &QPushButton::clicked, context_, [this, listKey] { add(listKey); });
    // The filter is a child of the field and is deleted with it.
    field->installEventFilter(new ReturnAdds(field, [this, listKey] { add(listKey); }));
    QObject::connect(edit, &QPushButton::clicked, context_, [this, listKey] { openEditLookup(listKey); });
    return row;
}

QLineEdit* CBEditListAdders::field(const std::string& listKey) const {
    auto found = fields_.find(listKey);
    return found == fields_.end() ? nullptr : found->second;
}

// Without a field or movie window the typed text stays where it is, and blank text is ignored.
// Otherwise the field is emptied before addValue runs, whatever that returns.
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
