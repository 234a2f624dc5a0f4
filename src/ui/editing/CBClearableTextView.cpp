/*
 * Ties the editor's change signal to the shared clear state.
 */
#include "ui/editing/CBClearableTextView.h"

#include "core/model/CBString.h"

namespace trovex::ui {

CBClearableTextView::CBClearableTextView(QWidget* parent) : CBClearableControl<QPlainTextEdit>(parent) {
    watch(this);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!settingText_) userChanged();
    });
}

bool CBClearableTextView::isEmptyValue() const { return CBString::isBlank(toPlainText().toStdString()); }

void CBClearableTextView::setEditorText(const QString& text) {
    // setPlainText emits textChanged too; without the flag, entering the clear state would count
    // as typing and leave it again at once.
    settingText_ = true;
    setPlainText(text);
    settingText_ = false;
}

}  // namespace trovex::ui
