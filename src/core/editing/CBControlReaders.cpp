/*
 * Turns the text of edit controls into values and writes them to one item, many items or a string.
 * valueOf decides between three results: nothing to write, a null value, or a text; the
 * setStringValueFromControl overloads differ in where that result goes and clear the control's
 * text afterwards. The clearable variants also obey the control's clear flag, and the two numeric
 * ones take a value already parsed and leave the control alone.
 */
#include "core/editing/CBControlReaders.h"

#include <algorithm>

#include "core/model/CBItem.h"
#include "core/model/CBString.h"
#include "core/model/transformers/CBValueTransformers.h"

namespace trovex::CBControlReaders {

using platform::Value;

namespace {

bool hasZeroRule(CBControlKind kind) { return kind == CBControlKind::TextField || kind == CBControlKind::ComboBox; }

// Only the text goes; clearFlag and invalid keep their state, which setStringValueFromClearable
// relies on when it reads the flag afterwards.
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
    // Null to any non-null value counts as a change, and so does a string to null or to a
    // different string. A current value that is neither null nor a string is not marked.
    bool changed = (current.isNull() && !value.isNull()) ||
                   (current.isString() && (value.isNull() || current.stringValue() != value.stringValue()));
    if (!changed) return;
    std::vector<std::string> keys = edited->transientChanged();
    if (std::find(keys.begin(), keys.end(), property) != keys.end()) return;
    keys.emplace_back(property);
    edited->setTransientChanged(std::move(keys));
}

}  // namespace

// "a\r\nb\rc" becomes "a\nb\nc". The first character is copied without a test, and a text shorter
// than two characters comes back as it is.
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
        // The two blank results differ: nullopt leaves the target untouched, while a null Value is
        // written over it.
        if (!allowBlank) return std::nullopt;
        return Value();
    }
    // A text field holding "0" with zero not allowed gives null if blanks are allowed, otherwise
    // the empty text. Both are written, unlike a blank text that is not allowed.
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
        // Must run before the write below, because it compares the new value with the one the item
        // still holds.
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
    // Blanks are not allowed here, so an empty control writes nothing. The flag is tested
    // afterwards and wins over any text just written.
    setStringValueFromControl(control, items, property, false, allowZero);
    if (control.clearFlag)
        writeAll(items, control.kind == CBControlKind::ComboBox ? Value() : Value(std::string()), property);
}

void setValueFromClearableTextValueField(const CBControlValue& control, const Value& value, const Objects& items,
                                         std::string_view property) {
    // Without the flag, null, zero and negative values leave the items as they are.
    if (control.clearFlag)
        writeAll(items, Value(0.0), property);
    else if (!value.isNull() && value.doubleValue() > 0)
        writeAll(items, value, property);
}

void setValueFromClearableIntValueField(const CBControlValue& control, const Value& value, const Objects& items,
                                        std::string_view property) {
    // Unlike the decimal writer it tests nothing: the value reaches the items as given.
    writeAll(items, control.clearFlag ? Value(int64_t{0}) : value, property);
}

std::string priceText(const Value& price) {
    // The negated comparison also turns NaN into the empty text.
    if (price.isNull() || !(price.doubleValue() > 0)) return {};
    return CBValueTransformers::amountText(price.doubleValue());
}

}  // namespace trovex::CBControlReaders
