#pragma once

#include <QColor>
#include <QEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QString>
#include <QWidget>

namespace trovex::ui {

// What every clearable control shares. In a multiple edit, Delete (backward or forward) on an empty control
// switches it into the clear state, shown light grey: the field is to be emptied in every item. Delete again
// or typing leaves that state; so does switching the control out of the multiple edit. The edit window reads
// the state once, when the user confirms.
//
// Base is the Qt widget; a subclass says when it counts as empty, what text its editor takes on entering or
// leaving the state, and passes its editor's key presses (watch) and the user's changes (userChanged) here.
template <class Base>
class CBClearableControl : public Base {
public:
    using Base::Base;

    bool isEditingMultipleValues() const { return multiple_; }
    void setIsEditingMultipleValues(bool multiple) {
        if (multiple == multiple_) return;
        multiple_ = multiple;
        if (clearAll_) setClearState(false);
    }
    bool isClearMultipleValuesSet() const { return clearAll_; }
    // Sets the clear state directly (the window restores it; the drag-drop field's own setter).
    void setClearAll(bool clear) {
        if (clear != clearAll_) setClearState(clear);
    }

protected:
    virtual bool isEmptyValue() const = 0;
    virtual QString clearEditorText() const { return QString(); }
    virtual void setEditorText(const QString& text) = 0;
    // The look of either state; the default paints the editor's background.
    virtual void showClearState(bool clear) {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Base, clear ? QColor(Qt::lightGray) : QColor(Qt::white));
        this->setPalette(palette);
    }

    // The editor's key presses come here first.
    void watch(QObject* editor) { editor->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event))) return true;
        return Base::eventFilter(watched, event);
    }
    // Answers whether the key was consumed.
    virtual bool handleKey(QKeyEvent* event) {
        if (!multiple_ || !isDeleteKey(event)) return false;
        if (clearAll_) {
            setClearState(false);
            return true;
        }
        if (!isEmptyValue()) return false;
        setClearState(true);
        return true;
    }
    static bool isDeleteKey(const QKeyEvent* event) {
        return event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
    }
    // A change the user typed; answers true when it left the clear state (the typed text is dropped).
    bool userChanged() {
        if (!multiple_ || !clearAll_) return false;
        setClearState(false);
        return true;
    }

private:
    void setClearState(bool clear) {
        clearAll_ = clear;
        showClearState(clear);
        setEditorText(clearEditorText());
    }

    bool multiple_ = false;
    bool clearAll_ = false;
};

}  // namespace trovex::ui
