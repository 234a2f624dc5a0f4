#pragma once

#include <QLineEdit>

#include "ui/editing/CBClearableControl.h"

namespace trovex::ui {

// A clearable field of an amount: it counts as empty at 0 and shows "0.00" on entering or leaving the clear
// state. A text that reads as no amount is marked.
class CBClearableTextValueField : public CBClearableControl<QLineEdit> {
public:
    explicit CBClearableTextValueField(QWidget* parent = nullptr);
    // Marks the field as holding a text that is no amount.
    void setInvalid(bool invalid);
    bool isInvalid() const { return invalid_; }

protected:
    bool isEmptyValue() const override;
    QString clearEditorText() const override { return QStringLiteral("0.00"); }
    void setEditorText(const QString& text) override { setText(text); }

private:
    bool invalid_ = false;
};

}  // namespace trovex::ui
