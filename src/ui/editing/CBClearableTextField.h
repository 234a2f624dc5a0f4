#pragma once

#include <QLineEdit>

#include "ui/editing/CBClearableControl.h"

namespace trovex::ui {

// A clearable text field that can capitalise its text as the user types (when kPreferencesAutoCapTyping is on,
// by the method and exception words of the user's defaults).
class CBClearableTextField : public CBClearableControl<QLineEdit> {
public:
    explicit CBClearableTextField(QWidget* parent = nullptr);

    bool isAutoCapitalisating() const { return autoCapitalise_; }
    void setIsAutoCapitalisating(bool on) { autoCapitalise_ = on; }
    // Replaces a non-empty text by its capitalised form (kPreferencesCapitalizationMethod and its exceptions).
    void capitalizeText();

protected:
    bool isEmptyValue() const override;
    void setEditorText(const QString& text) override { setText(text); }
    // The text after the user typed, once the clear state had its say.
    virtual void textTyped();

private:
    bool autoCapitalise_ = false;
};

}  // namespace trovex::ui
