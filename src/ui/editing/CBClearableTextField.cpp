#include "ui/editing/CBClearableTextField.h"

#include "core/model/CBString.h"
#include "platform/UserDefaults.h"

namespace trovex::ui {

namespace {

CBString::WordList exceptionWords() {
    CBString::WordList words;
    platform::Value list = platform::UserDefaults::standard().arrayForKey("kPreferencesCapitalizationExceptions");
    if (list.isArray())
        for (const platform::Value& word : list.array())
            if (word.isString()) words.push_back(word.string());
    return words;
}

}  // namespace

CBClearableTextField::CBClearableTextField(QWidget* parent) : CBClearableControl<QLineEdit>(parent) {
    watch(this);
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (!userChanged()) textTyped();
    });
}

bool CBClearableTextField::isEmptyValue() const { return CBString::isBlank(text().toStdString()); }

void CBClearableTextField::textTyped() {
    if (!autoCapitalise_) return;
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    if (!defaults.boolForKey("kPreferencesAutoCapTyping")) return;
    std::string capitalised = CBString::makeCapitalizedTitleWithMethod(
        text().toStdString(), defaults.integerForKey("kPreferencesCapitalizationMethod"), exceptionWords());
    if (capitalised.empty()) return;
    int caret = cursorPosition();
    setText(QString::fromStdString(capitalised));
    setCursorPosition(caret);
}

}  // namespace trovex::ui
