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
    // The methods that trim would take away the space just typed: the text's own white space at either end
    // stays, the rest is capitalised.
    const QString typed = text();
    qsizetype start = 0, end = typed.size();
    while (start < end && typed.at(start).isSpace()) ++start;
    while (end > start && typed.at(end - 1).isSpace()) --end;
    if (start == end) return;
    std::string capitalised = CBString::makeCapitalizedTitleWithMethod(
        typed.mid(start, end - start).toStdString(), defaults.integerForKey("kPreferencesCapitalizationMethod"),
        exceptionWords());
    if (capitalised.empty()) return;
    int caret = cursorPosition();
    setText(typed.left(start) + QString::fromStdString(capitalised) + typed.mid(end));
    setCursorPosition(caret);
}

void CBClearableTextField::capitalizeText() {
    const std::string typed = text().toStdString();
    if (typed.empty()) return;
    std::string capitalised = CBString::makeCapitalizedTitleWithMethod(
        typed, platform::UserDefaults::standard().integerForKey("kPreferencesCapitalizationMethod"), exceptionWords());
    // A method the program does not know gives no text: the typed one is kept rather than lost.
    if (capitalised.empty() || capitalised == typed) return;
    setText(QString::fromStdString(capitalised));
    // As if typed: in a multiple edit the field now writes its text.
    emit textEdited(text());
}

}  // namespace trovex::ui
