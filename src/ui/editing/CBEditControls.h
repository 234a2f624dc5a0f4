#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QValidator>

#include <cstdint>
#include <functional>
#include <string_view>

namespace trovex::ui {

// A name box that fills its list while the user types. Every change of the text posts "PersonComboBoxCellTyped"
// on the default notification centre, with the object {"comboBox": the box's object name, "typedText": the
// text}; the observer fills the list (setListItems). The list opens at two characters and closes when the text
// is emptied. Return or Tab ends the typing: "PersonComboBoxEndEditing" is posted with the text; leaving the box
// otherwise (a click elsewhere) empties it. The list is emptied whenever editing ends.
class CBLazyComboBox : public QComboBox {
public:
    static constexpr const char* kCellTyped = "PersonComboBoxCellTyped";
    static constexpr const char* kEndEditing = "PersonComboBoxEndEditing";

    explicit CBLazyComboBox(QWidget* parent = nullptr);

    // Replaces the list without touching the typed text.
    void setListItems(const QStringList& items);
    // Called when the box is left without Return or Tab (its text emptied, nothing posted).
    void setAbandoned(std::function<void()> abandoned) { abandoned_ = std::move(abandoned); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // A click beside the open list onto a button of the window (Add Cast) closes the list and presses the
    // button, instead of only closing the list.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void typed(const QString& text);
    void endEditing(bool withMovement);

    std::function<void()> abandoned_;
};

// A combo box whose list opens at the first typed character; a text of one character is capitalised. The list
// opens as a completion list, so the keys typed after it go on into the text.
class CBAutocompleteComboBox : public QComboBox {
public:
    explicit CBAutocompleteComboBox(QWidget* parent = nullptr);
    bool firstType() const { return firstType_; }
    void setFirstType(bool first) { firstType_ = first; }
    // Opens the whole list below the text; once it closes, typing completes inline again.
    void showPopupList();

protected:
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool firstType_ = false;
};

// A whole-number field: a text with anything but digits brings the last accepted number back; the arrow keys
// step it by one without a lower bound. Every accepted number goes to the bound value (onValue).
class CBNumericTextField : public QLineEdit {
public:
    explicit CBNumericTextField(QWidget* parent = nullptr);
    void setCurrentValue(int64_t value);
    void increment();
    void decrement();
    int64_t currentNumber() const { return currentNumber_; }
    void setCurrentNumber(int64_t number) { currentNumber_ = number; }
    void setOnValue(std::function<void(int64_t)> onValue) { onValue_ = std::move(onValue); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int64_t currentNumber_ = 0;
    std::function<void(int64_t)> onValue_;
};

// A validator over one of the formatters' text rules: a partial text the rule refuses is not typed, and a
// text the rule does not accept as a value (an empty title) cannot end the edit.
class CBFormatterValidator : public QValidator {
public:
    using Rule = std::function<bool(std::string_view)>;
    CBFormatterValidator(Rule partialValid, Rule acceptable, QObject* parent = nullptr)
        : QValidator(parent), partialValid_(std::move(partialValid)), acceptable_(std::move(acceptable)) {}
    State validate(QString& input, int& position) const override;

    // CBNoEmptyTextFormatter, CBNumberFormatter, CBNumberStringFormatter, CBNumberNoSymbolsStringFormatter.
    static CBFormatterValidator* noEmptyText(QObject* parent);
    static CBFormatterValidator* number(QObject* parent);
    static CBFormatterValidator* numberString(QObject* parent);
    static CBFormatterValidator* numberNoSymbolsString(QObject* parent);

private:
    Rule partialValid_;
    Rule acceptable_;
};

}  // namespace trovex::ui
