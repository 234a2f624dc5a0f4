/*
 * Lets a plain text editor take part in the clear state.
 */
#pragma once

#include <QPlainTextEdit>

#include "ui/editing/CBClearableControl.h"

namespace trovex::ui {

// A clearable multi-line text.
class CBClearableTextView : public CBClearableControl<QPlainTextEdit> {
public:
    explicit CBClearableTextView(QWidget* parent = nullptr);

protected:
    bool isEmptyValue() const override;
    void setEditorText(const QString& text) override;

private:
    // True while setEditorText() runs, when a change is not the user's.
    bool settingText_ = false;
};

}  // namespace trovex::ui
