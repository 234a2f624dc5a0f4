#include "ui/document/CBPanel.h"

#include "ui/document/CBAccessibleWindows.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTextEdit>

namespace trovex::ui {

CBPanel::CBPanel(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
    CBAccessibleWindows::announceAsDialog(this);
    // The user moves the focus too, not only the window's code.
    focusConnection_ =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusMoved(now); });
}

// Closing the window in QWidget's destructor moves the focus; by then this panel's own part is gone, so it must
// not hear of it.
CBPanel::~CBPanel() { disconnect(focusConnection_); }

QWidget* CBPanel::rememberedResponderFor(QWidget* focused) {
    if (!focused) return nullptr;
    if (auto* combo = qobject_cast<QComboBox*>(focused->parentWidget()); combo && qobject_cast<QLineEdit*>(focused))
        return combo;
    if (qobject_cast<QAbstractSpinBox*>(focused->parentWidget())) return nullptr;
    if (qobject_cast<QComboBox*>(focused) || qobject_cast<QLineEdit*>(focused) || qobject_cast<QTextEdit*>(focused) ||
        qobject_cast<QPlainTextEdit*>(focused) || qobject_cast<QTableView*>(focused))
        return focused;
    return nullptr;
}

void CBPanel::focusMoved(QWidget* now) {
    if (!now || now->window() != this) return;
    if (selectWhenFocused_ && now == theFirstResponder_)
        if (auto* field = qobject_cast<QLineEdit*>(now)) field->selectAll();
    selectWhenFocused_ = false;
    if (QWidget* remembered = rememberedResponderFor(now)) theFirstResponder_ = remembered;
}

bool CBPanel::makeFirstResponder(QWidget* widget) {
    if (!widget || widget->window() != this || !widget->isEnabled() || widget->focusPolicy() == Qt::NoFocus)
        return false;
    widget->setFocus(Qt::OtherFocusReason);
    if (QWidget* remembered = rememberedResponderFor(widget)) theFirstResponder_ = remembered;
    return true;
}

void CBPanel::restoreResponder() {
    if (!theFirstResponder_) return;
    theFirstResponder_->setFocus(Qt::OtherFocusReason);
    // A text field given the keys again comes with its text selected, so that typing replaces it. A window not
    // shown yet may still fill the field: the text is selected when the keys arrive.
    if (auto* field = qobject_cast<QLineEdit*>(theFirstResponder_.data())) {
        field->selectAll();
        selectWhenFocused_ = !field->hasFocus();
    }
}

}  // namespace trovex::ui
