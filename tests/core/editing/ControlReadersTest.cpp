#include <gtest/gtest.h>

#include "EditingTestSupport.h"
#include "core/editing/CBControlReaders.h"

namespace trovex {
namespace {

using platform::Value;
namespace R = CBControlReaders;

struct ReaderCase {
    CBControlKind kind;
    std::string text;
    bool allowBlank;
    bool allowZero;
    std::optional<Value> expected;  // nullopt: nothing written
};

TEST(ControlReaders, BlankAndZeroRules) {
    const ReaderCase cases[] = {
        {CBControlKind::TextField, "", false, true, std::nullopt},
        {CBControlKind::TextField, "  ", false, true, std::nullopt},
        {CBControlKind::TextField, "", true, true, Value()},
        {CBControlKind::ComboBox, "0", true, false, Value()},
        {CBControlKind::ComboBox, "0", false, false, Value(std::string())},
        {CBControlKind::ComboBox, "abc", true, false, Value()},  // no number counts as zero
        {CBControlKind::ComboBox, "1999", true, false, Value("1999")},
        {CBControlKind::TextField, "0", true, true, Value("0")},
        {CBControlKind::PopUpButton, "0", true, false, Value("0")},  // no zero rule
        {CBControlKind::TextView, "0", true, false, Value("0")},
        {CBControlKind::TextView, "a\r\nb\rc", false, true, Value("a\nb\nc")},
        {CBControlKind::PopUpButton, "a\r\nb", false, true, Value("a\r\nb")},  // titles as they are
    };
    for (const ReaderCase& c : cases) {
        CBControlValue control{c.kind, c.text, false};
        std::optional<Value> got = R::valueOf(control, c.allowBlank, c.allowZero);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << "\"" << c.text << "\"";
        if (got) {
            EXPECT_TRUE(*got == *c.expected) << "\"" << c.text << "\" gave " << got->stringValue();
        }
    }
    // A line end in the first character stays.
    EXPECT_EQ(R::getStringValue("\rab\r\ncd\r"), "\rab\ncd\n");
}

class ControlReadersOnItems : public editingtest::EditingTest {};

TEST_F(ControlReadersOnItems, SingleAndMultipleWrites) {
    CBMovie* a = movie("Action Town");
    CBMovie* b = movie("Blue Summer");
    ASSERT_TRUE(a && b);
    std::vector<platform::ObjectPtr> both = {a->as<platform::Object>(), b->as<platform::Object>()};
    a->setValueForKey(Value("old"), "SeenWhere");
    b->setValueForKey(Value("other"), "SeenWhere");

    // Blank keeps every item's value; every reader empties its control, also when it writes nothing.
    CBControlValue field{CBControlKind::TextField, "", false};
    R::setStringValueFromClearable(field, both, "SeenWhere");
    EXPECT_EQ(a->valueForKey("SeenWhere").stringValue(), "old");
    EXPECT_EQ(b->valueForKey("SeenWhere").stringValue(), "other");
    // The clear flag of a text field writes the empty text, of a combo box nil.
    field.clearFlag = true;
    R::setStringValueFromClearable(field, both, "SeenWhere");
    EXPECT_TRUE(a->valueForKey("SeenWhere") == Value(std::string()));
    CBControlValue box{CBControlKind::ComboBox, "", true};
    R::setStringValueFromClearable(box, both, "locationString");
    EXPECT_TRUE(b->valueForKey("locationString").isNull());
    // A typed text goes to every item, and the control is emptied.
    field = {CBControlKind::TextField, "cinema", false};
    R::setStringValueFromClearable(field, both, "SeenWhere");
    EXPECT_EQ(b->valueForKey("SeenWhere").stringValue(), "cinema");
    EXPECT_EQ(field.text, "");

    // Whole numbers: the clear flag writes 0, a value goes as given; decimals only above 0.
    CBControlValue number{CBControlKind::TextField, "", true};
    R::setValueFromClearableIntValueField(number, Value(5), both, "Chapters");
    EXPECT_EQ(a->valueForKey("Chapters").integerValue(), 0);
    number.clearFlag = false;
    R::setValueFromClearableIntValueField(number, Value(5), both, "Chapters");
    EXPECT_EQ(b->valueForKey("Chapters").integerValue(), 5);
    a->setValueForKey(Value(3.5), "PurchasePrice");
    R::setValueFromClearableTextValueField(number, Value(0.0), both, "PurchasePrice");
    EXPECT_DOUBLE_EQ(a->valueForKey("PurchasePrice").doubleValue(), 3.5);
    number.clearFlag = true;
    R::setValueFromClearableTextValueField(number, Value(0.0), both, "PurchasePrice");
    EXPECT_DOUBLE_EQ(a->valueForKey("PurchasePrice").doubleValue(), 0.0);
}

TEST_F(ControlReadersOnItems, ComboBoxMarksAChangedKeyOnce) {
    CBMovie* a = movie("Action Town");
    ASSERT_TRUE(a);
    a->setTransientChanged({});
    a->setValueForKey(Value("Shelf"), "locationString");
    CBControlValue box{CBControlKind::ComboBox, "Shelf", false};
    R::setStringValueFromControl(box, *a, "locationString", true);
    EXPECT_TRUE(a->transientChanged().empty());
    for (const char* text : {"Attic", "Cellar"}) {
        box.text = text;
        R::setStringValueFromControl(box, *a, "locationString", true);
    }
    EXPECT_EQ(a->transientChanged(), std::vector<std::string>{"locationString"});
    // A text field never marks.
    a->setTransientChanged({});
    CBControlValue field{CBControlKind::TextField, "Garage", false};
    R::setStringValueFromControl(field, *a, "locationString", true);
    EXPECT_TRUE(a->transientChanged().empty());
    // Into a string: left as it was for a blank text.
    std::optional<std::string> out = "kept";
    CBControlValue blank{CBControlKind::TextField, " ", false};
    R::setStringValueFromControl(blank, out, false, true);
    EXPECT_EQ(out, "kept");
}

}  // namespace
}  // namespace trovex
