#pragma once

#include <QComboBox>

#include "ui/editing/CBClearableControl.h"

namespace trovex::ui {

// A clearable editable combo box; in the clear state it also drops its frame.
class CBClearableComboBox : public CBClearableControl<QComboBox> {
public:
    explicit CBClearableComboBox(QWidget* parent = nullptr);

protected:
    bool isEmptyValue() const override;
    void setEditorText(const QString& text) override { setEditText(text); }
    void showClearState(bool clear) override;
};

}  // namespace trovex::ui
