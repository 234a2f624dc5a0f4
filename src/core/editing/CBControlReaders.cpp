#include "core/editing/CBControlReaders.h"

#include <algorithm>

#include "core/model/CBItem.h"
#include "core/model/CBString.h"
#include "core/model/transformers/CBNumberCurrencyTransformer.h"
#include "core/support/CBKwoUtils.h"
#include "platform/Text.h"

namespace trovex::CBControlReaders {

using platform::Value;

namespace {

bool hasZeroRule(CBControlKind kind) { return kind == CBControlKind::TextField || kind == CBControlKind::ComboBox; }

void empty(CBControlValue& control) { control.text.clear(); }

void writeAll(const Objects& items, const Value& value, std::string_view property) {
    for (const platform::ObjectPtr& item : items)
        if (item) item->setValueForKey(value, property);
}

// A combo box's text differing from the item's current text marks the key as changed, once.
void markChange(platform::Object& item, std::string_view property, const Value& value) {
    auto* edited = dynamic_cast<CBItem*>(&item);
    if (!edited) return;
    Value current = item.valueForKey(property);
    bool changed = (current.isNull() && !value.isNull()) ||
                   (current.isString() && (value.isNull() || current.stringValue() != value.stringValue()));
    if (!changed) return;
    std::vector<std::string> keys = edited->transientChanged();
    if (std::find(keys.begin(), keys.end(), property) != keys.end()) return;
    keys.emplace_back(property);
    edited->setTransientChanged(std::move(keys));
}

}  // namespace

std::string getStringValue(std::string_view text) {
    if (text.size() < 2) return std::string(text);
    std::string out(1, text[0]);
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::optional<Value> valueOf(const CBControlValue& control, bool allowBlank, bool allowZero) {
    if (CBString::isBlank(control.text)) {
        if (!allowBlank) return std::nullopt;
        return Value();
    }
    if (!allowZero && hasZeroRule(control.kind) && platform::integerFromText(control.text) == 0)
        return allowBlank ? Value() : Value(std::string());
    if (control.kind == CBControlKind::PopUpButton) return Value(control.text);
    return Value(getStringValue(control.text));
}

void setStringValueFromControl(CBControlValue& control, const Objects& items, std::string_view property,
                               bool allowBlank, bool allowZero) {
    if (std::optional<Value> value = valueOf(control, allowBlank, allowZero)) writeAll(items, *value, property);
    empty(control);
}

void setStringValueFromControl(CBControlValue& control, platform::Object& item, std::string_view property,
                               bool allowBlank, bool allowZero) {
    if (std::optional<Value> value = valueOf(control, allowBlank, allowZero)) {
        if (control.kind == CBControlKind::ComboBox) markChange(item, property, *value);
        item.setValueForKey(*value, property);
    }
    empty(control);
}

void setStringValueFromControl(CBControlValue& control, std::optional<std::string>& out, bool allowBlank,
                               bool allowZero) {
    if (std::optional<Value> value = valueOf(control, allowBlank, allowZero))
        out = value->isNull() ? std::nullopt : std::optional<std::string>(value->stringValue());
    empty(control);
}

void setStringValueFromClearable(CBControlValue& control, const Objects& items, std::string_view property,
                                 bool allowZero) {
    setStringValueFromControl(control, items, property, false, allowZero);
    if (control.clearFlag)
        writeAll(items, control.kind == CBControlKind::ComboBox ? Value() : Value(std::string()), property);
}

void setValueFromClearableTextValueField(const CBControlValue& control, const Value& value, const Objects& items,
                                         std::string_view property) {
    if (control.clearFlag)
        writeAll(items, Value(0.0), property);
    else if (!value.isNull() && value.doubleValue() > 0)
        writeAll(items, value, property);
}

void setValueFromClearableIntValueField(const CBControlValue& control, const Value& value, const Objects& items,
                                        std::string_view property) {
    writeAll(items, control.clearFlag ? Value(int64_t{0}) : value, property);
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A blank or an apostrophe groups thousands, as the currency reader takes them.
bool isGroupBlank(std::string_view text, size_t pos, size_t* next) {
    *next = pos;
    const char32_t cp = platform::Text::nextCodePoint(text, *next);
    return platform::Text::isWhitespace(cp) || cp == U'\'' || cp == U'\u2019';
}

bool hasMinus(std::string_view text) {
    return text.find('-') != std::string_view::npos || text.find("\u2212") != std::string_view::npos ||
           text.find('(') != std::string_view::npos;
}

}  // namespace

NumberReading readAmount(std::string_view text) {
    NumberReading reading;
    if (CBString::isBlank(text)) return reading;
    reading.kind = NumberReading::Kind::NotANumber;
    const size_t first = static_cast<size_t>(std::find_if(text.begin(), text.end(), isDigit) - text.begin());
    if (first == text.size()) return reading;
    const std::string_view before = text.substr(0, first);
    // ".50" is no amount the run would read as a whole: it would become 50.
    if (before.find_first_of(".,") != std::string_view::npos) return reading;
    // The run: groups of digits with single separators between them.
    std::vector<size_t> groups;  // the digits of each group
    std::vector<bool> marks;     // the separator before each later group is "." or ","
    size_t pos = first;
    while (true) {
        size_t digits = 0;
        while (pos < text.size() && isDigit(text[pos])) ++pos, ++digits;
        groups.push_back(digits);
        if (pos == text.size()) break;
        size_t next = pos + 1;
        const bool mark = text[pos] == '.' || text[pos] == ',';
        if (!mark && !isGroupBlank(text, pos, &next)) break;
        if (next == text.size() || !isDigit(text[next])) break;
        marks.push_back(mark);
        pos = next;
    }
    const std::string_view after = text.substr(pos);
    if (std::any_of(after.begin(), after.end(), isDigit) || after.find_first_of(".,") != std::string_view::npos)
        return reading;
    // A last "." or "," before one or two digits is the decimal separator; every other separator groups three
    // digits.
    size_t grouped = marks.size();
    if (!marks.empty() && marks.back() && groups.back() <= 2) --grouped;
    for (size_t i = 1; i <= grouped; ++i)
        if (groups[i] != 3) return reading;
    reading.kind = NumberReading::Kind::Number;
    reading.value = CBKwoUtils::parseCurrency(text.substr(first, pos - first));
    if (hasMinus(before) || hasMinus(after)) reading.value = -reading.value;
    return reading;
}

NumberReading readWholeNumber(std::string_view text) {
    NumberReading reading;
    const std::string trimmed = CBString::stringByTrimmingLeadingAndEndingWhiteSpace(text);
    if (trimmed.empty()) return reading;
    reading.kind = NumberReading::Kind::NotANumber;
    std::string_view digits = trimmed;
    const bool minus = digits.front() == '-';
    if (minus || digits.front() == '+') digits.remove_prefix(1);
    // Eighteen digits still fit a 64-bit number.
    if (digits.empty() || digits.size() > 18 || !std::all_of(digits.begin(), digits.end(), isDigit)) return reading;
    reading.kind = NumberReading::Kind::Number;
    reading.value = static_cast<double>(platform::integerFromText(digits));
    if (minus) reading.value = -reading.value;
    return reading;
}

std::optional<double> readPrice(std::string_view text) {
    NumberReading reading = readAmount(text);
    if (reading.kind != NumberReading::Kind::Number) return std::nullopt;
    return reading.value;
}

std::string priceText(const Value& price) {
    // The XML writer's transformer, so that every shown price reads back.
    Value text = CBNumberCurrencyTransformer().transformedValue(price);
    return text.isString() ? text.stringValue() : std::string();
}

}  // namespace trovex::CBControlReaders
