#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Object.h"
#include "platform/Value.h"

namespace trovex {

// The kinds of control the readers tell apart: text fields and combo boxes have the zero rule, pop-up
// buttons and text views do not; only a combo box marks a changed transient key.
enum class CBControlKind { TextField, ComboBox, PopUpButton, TextView };

// What a reader sees of one control: its text (a pop-up's selected title) and, for the clearable kinds,
// the clear flag that Delete on the empty control sets in a multiple edit. The window layer fills it from
// its widget and takes the emptied text back.
struct CBControlValue {
    CBControlKind kind = CBControlKind::TextField;
    std::string text;
    bool clearFlag = false;
    // The text could not be read (a price in no form the readers know); the window shows the control so.
    bool invalid = false;
};

// How the edit window writes its controls into the edited items, for one item or for all of them: a blank
// text keeps the value unless blanks are allowed (then nil), a text whose whole-number value is 0 is no value
// unless zero is allowed, line ends become LF. Every reader empties its control, also when it writes nothing.
namespace CBControlReaders {

using Objects = std::vector<platform::ObjectPtr>;

// Every "\r\n" and then every lone "\r" after the first character becomes "\n".
std::string getStringValue(std::string_view text);
// The value a control gives under the blank and zero rules; nullopt: nothing is written.
std::optional<platform::Value> valueOf(const CBControlValue& control, bool allowBlank, bool allowZero);

// To every item (forItems), or to one item (forItem, which also marks a changed combo-box key in the item's
// transientChanged).
void setStringValueFromControl(CBControlValue& control, const Objects& items, std::string_view property,
                               bool allowBlank = false, bool allowZero = true);
void setStringValueFromControl(CBControlValue& control, platform::Object& item, std::string_view property,
                               bool allowBlank = false, bool allowZero = true);
// Into a string: left as it was when nothing is written.
void setStringValueFromControl(CBControlValue& control, std::optional<std::string>& out, bool allowBlank,
                               bool allowZero);

// Multiple edit: blank keeps, a text goes to every item, and the clear flag then writes the empty value
// (nil for a combo box, the empty text otherwise).
void setStringValueFromClearable(CBControlValue& control, const Objects& items, std::string_view property,
                                 bool allowZero = true);
// Multiple edit, numbers: the clear flag writes 0.0 (0); else a decimal is written only above 0, a whole
// number as given.
void setValueFromClearableTextValueField(const CBControlValue& control, const platform::Value& value,
                                         const Objects& items, std::string_view property);
// A stored price as the money fields show it: the person's decimal form with two fraction digits, without a
// currency ("12,50" in German), which the price readers take back; empty for none or 0.
std::string priceText(const platform::Value& price);

void setValueFromClearableIntValueField(const CBControlValue& control, const platform::Value& value,
                                        const Objects& items, std::string_view property);

}  // namespace CBControlReaders

}  // namespace trovex
