/*
 * Runs one in-place text edit: keystrokes and focus changes refresh the completion list, and
 * Return, Enter, Tab, Escape or loss of focus end the edit through end(). After that, finished_
 * holds back further reports until resumeEditing() clears it; gaining the focus again does not.
 */
#include "ui/editing/CBAutocompleteTextField.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QStringListModel>
#include <QTimer>

namespace trovex::ui {

CBAutocompleteTextField::CBAutocompleteTextField(bool shouldTypeFilter, QWidget* parent)
    : QLineEdit(parent), shouldTypeFilter_(shouldTypeFilter) {
    model_ = new QStringListModel(this);
    completer_ = new QCompleter(model_, this);
    // The list comes ordered (matches first): the completer shows it as it is.
    completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer_->setCaseSensitivity(Qt::CaseInsensitive);
    completer_->setWidget(this);
    QObject::connect(completer_, qOverload<const QString&>(&QCompleter::activated), this,
                     [this](const QString& text) { setText(text); });
}

void CBAutocompleteTextField::showCompletions() {
    if (!completions_) return;
    QStringList entries = completions_(text());
    model_->setStringList(entries);
    if (entries.isEmpty()) {
        completer_->popup()->hide();
        return;
    }
    completer_->complete();
}

void CBAutocompleteTextField::keyPressEvent(QKeyEvent* event) {
    bool popupShown = completer_->popup() && completer_->popup()->isVisible();
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
            // A completion chosen in the list has been taken by the completer already.
            if (popupShown) completer_->popup()->hide();
            wasKeyDown_ = true;
            end(true);
            return;
        case Qt::Key_Escape:
            // The old text goes back before end(false), so the callback already finds it in the
            // field.
            setText(oldText_);
            end(false);
            return;
        default: break;
    }
    QLineEdit::keyPressEvent(event);
    QString typed = text();
    // With the filter on, "a b" stops here, while a lone space, being one character, still gets a
    // list.
    if (shouldTypeFilter_ && typed.size() > 1 && typed.contains(QLatin1Char(' '))) return;
    switch (event->key()) {
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_F5: return;
        default: showCompletions();
    }
}

void CBAutocompleteTextField::focusInEvent(QFocusEvent* event) {
    wasKeyDown_ = false;
    QLineEdit::focusInEvent(event);
    // The focus may have moved on within the 100 ms, so it is checked again; with the field as
    // context, the timer does nothing once the field is destroyed.
    QTimer::singleShot(100, this, [this] {
        if (hasFocus()) showCompletions();
    });
}

void CBAutocompleteTextField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // The completion list takes the focus while it is shown; only a real departure ends the edit.
    if (completer_->popup() && completer_->popup()->isVisible()) return;
    end(true);
}

void CBAutocompleteTextField::end(bool commit) {
    if (finished_) return;
    // Set before the callback runs: a focus loss it causes cannot report a second end, and a
    // resumeEditing() called inside it stays in effect.
    finished_ = true;
    if (ended_) ended_(commit);
}

}  // namespace trovex::ui
