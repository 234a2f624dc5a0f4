#include "ui/document/CBAccessibleWindows.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>

namespace trovex::ui::CBAccessibleWindows {

namespace {

// The control of a field that takes the keyboard: the field itself, else its first such child.
QWidget* keyboardControlOf(QWidget* field) {
    if (!field) return nullptr;
    if (field->focusPolicy() & Qt::TabFocus) return field;
    for (QWidget* child : field->findChildren<QWidget*>())
        if (!child->isWindow() && (child->focusPolicy() & Qt::TabFocus)) return child;
    return field;
}

QWidget* keyboardControlOf(QLayoutItem* item) {
    if (!item) return nullptr;
    if (QWidget* widget = item->widget()) return keyboardControlOf(widget);
    if (QLayout* layout = item->layout())
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* widget = layout->itemAt(i)->widget();
            if (!widget) continue;
            if (QWidget* control = keyboardControlOf(widget); control && (control->focusPolicy() & Qt::TabFocus))
                return control;
        }
    return nullptr;
}

QString spokenCaption(const QLabel& label) {
    QString text = label.text();
    text.remove(QLatin1Char('&'));
    text = text.trimmed();
    if (text.endsWith(QLatin1Char(':'))) text.chop(1);
    return text;
}

void nameByCaption(QLabel* caption, QWidget* control) {
    if (!caption || !control || caption->buddy()) return;
    caption->setBuddy(control);
    // A screen reader looks for the caption beside the control; one inside a box of its own is named directly, as
    // is a list or table (read by its own name only).
    if ((control->parentWidget() != caption->parentWidget() || qobject_cast<QAbstractItemView*>(control)) &&
        control->accessibleName().isEmpty())
        control->setAccessibleName(spokenCaption(*caption));
    // The text field of an editable pop-up is read as the pop-up.
    if (auto* combo = qobject_cast<QComboBox*>(control);
        combo && combo->lineEdit() && combo->lineEdit()->accessibleName().isEmpty())
        combo->lineEdit()->setAccessibleName(spokenCaption(*caption));
}

void nameFormRows(QLayout* layout) {
    if (!layout) return;
    if (auto* form = qobject_cast<QFormLayout*>(layout))
        for (int row = 0; row < form->rowCount(); ++row)
            if (auto* caption = qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)
                                                          ? form->itemAt(row, QFormLayout::LabelRole)->widget()
                                                          : nullptr))
                nameByCaption(caption, keyboardControlOf(form->itemAt(row, QFormLayout::FieldRole)));
    for (int i = 0; i < layout->count(); ++i)
        if (QLayout* inner = layout->itemAt(i)->layout()) nameFormRows(inner);
}

QPushButton* shownDefaultButton(QWidget* window) {
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->isDefault() && button->window() == window && button->isVisible() && button->isEnabled())
            return button;
    return nullptr;
}

}  // namespace

void announceAsDialog(QWidget* window) {
    if (!window || qobject_cast<QDialog*>(window) || qobject_cast<QMainWindow*>(window)) return;
    if (QAccessibleInterface* current = QAccessible::queryAccessibleInterface(window)) {
        if (current->role() == QAccessible::Dialog || current->role() == QAccessible::Window) return;
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(current));
    }
    QAccessible::registerAccessibleInterface(new QAccessibleWidget(window, QAccessible::Dialog));
}

void widgetPolished(QWidget* widget) {
    if (auto* view = qobject_cast<QAbstractItemView*>(widget)) view->setTabKeyNavigation(false);
}

void widgetShown(QWidget* widget) {
    if (widget) nameFormRows(widget->layout());
}

bool returnNotTaken(QWidget* focused, const QKeyEvent& key) {
    if (!focused || (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) ||
        (key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    QWidget* window = focused->window();
    // A dialog of Qt's has done this already; a main window or a pop-up has no default button. A sheet is made with
    // the sheet and dialog flags together, which Qt counts as a window type of its own.
    const Qt::WindowType type = window->windowType();
    if (qobject_cast<QDialog*>(window) || (type != Qt::Dialog && type != Qt::Sheet && type != Qt::Drawer) ||
        !window->isEnabled())
        return false;
    QPushButton* button = qobject_cast<QPushButton*>(focused);
    // The window itself stands for no control only when none has the keyboard; a key sent to it past its focused
    // control (a field still being typed in) is not for the default button.
    const bool noControl = focused == window && !window->focusWidget();
    if (!button && (noControl || qobject_cast<QCheckBox*>(focused) || qobject_cast<QRadioButton*>(focused)))
        button = shownDefaultButton(window);
    if (!button || !button->isVisible() || !button->isEnabled()) return false;
    button->click();
    return true;
}

}  // namespace trovex::ui::CBAccessibleWindows
