#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Value.h"

namespace trovex {

class CBCollectible;

// How the numbers and date parts a person types are read, wherever they are typed (the edit window, Edit
// Multiple, the list's cells, the user-defined fields): one reader per kind of value, with its range and the
// reason it gives when it refuses a text. The imports and the sync read their own way.
namespace CBTypedValues {

// The years a date part takes, wherever it comes from: typed, read from a file or from the cloud.
inline constexpr int64_t kFirstYear = 1;
inline constexpr int64_t kLastYear = 9999;

enum class Kind {
    Whole,    // a whole number of either sign (an index, a user-defined whole number)
    Count,    // a whole number, 0 or more (a running time, a quantity, chapters, votes)
    Amount,   // an amount of money as typed in any locale, 0 or more
    Decimal,  // a decimal number of either sign, in the locale's form (a user-defined decimal)
    Rating,   // a decimal number of either sign, stored as its text with "." as the decimal point
    Year,     // kFirstYear to kLastYear
    Month,    // 1 to 12
    Day,      // 1 to 31
};

// What a typed text holds for its kind.
struct Reading {
    enum class State {
        Blank,     // nothing typed
        NoValue,   // a date part typed as 0 ("0", "00"): no part
        Accepted,  // value holds it
        Refused,   // reason says why
    };
    State state = State::Blank;
    // Whole numbers and date parts as integers, amounts and decimals as doubles, a rating as its text.
    platform::Value value;
    // The typed text quoted and what is wrong with it ("\"-5\" is negative; it must be 0 or more."), or a date
    // part's range ("Year must be in range 1 to 9999").
    std::string reason;

    bool accepted() const { return state == State::Accepted; }
    bool refused() const { return state == State::Refused; }
};

// A date part, as every date box reads it: blanks of every kind around it are dropped; blank or 0 is no part; a
// whole number in its range is the part; any other text ("abc", "x1999", "1h45") is refused, so that a typo never
// empties the part it replaces. Every reader here reads the locale's own digits and the full-width digits ("１２００")
// as the digits 0 to 9, and refuses a text holding any other numeral ("1२", "12½", "12²"), which it would otherwise
// pass over.
Reading read(Kind kind, std::string_view text);
// Where a date part is typed: a date box refuses a text that is no number; a list's year cell takes a text
// without a leading number as no change (NoValue), without a word.
enum class DateInput { Box, Cell };
// What a list cell takes. A price, decimal or rating cell reads its text as its box does (read), so that a text the
// box refuses ("12-", "12%", "12 EUR" in a decimal cell) is refused. A whole-number or year cell takes what its box
// takes, else the number a text begins with, when the text after it holds no further digit and no minus sign ("110
// mins" is 110, "1999ab" the year 1999, "12-" is refused). A text whose digits that number would drop ("1h45") is
// refused, as is a value outside the kind's range; a year cell given no digits at all ("abc") reads no part. A year
// is read against the item's own range for the key.
Reading readLeading(Kind kind, std::string_view text, const CBCollectible* item = nullptr, std::string_view key = {});
// A date part of the item at key: the part's range, narrowed or widened where the item gives the key a range of
// its own (and its message).
Reading readDatePart(Kind kind, std::string_view text, const CBCollectible* item, std::string_view key,
                     DateInput input);
// Why the day typed with its month and year cannot be ("February 2019 has no day 31."); nullopt when it can, and
// when the day or the month is blank, 0 or refused on its own. Without a year, February has 29 days.
std::optional<std::string> refusalOfDay(std::string_view year, std::string_view month, std::string_view day);
// A date part of one of several items edited at once: the text typed in its box, whether the box was cleared, and
// the item's own part.
struct EditedPart {
    std::string_view typed;
    bool cleared = false;
    std::string_view own;
};
// Whether any part was typed or cleared; when none was, every item keeps its whole date and needs no check.
bool isDateEdited(const EditedPart& year, const EditedPart& month, const EditedPart& day);
// refusalOfDay of the date the item gets: a cleared part is none, a part left blank keeps the item's own, a typed one
// replaces it. nullopt when no part was typed or cleared, as the item then keeps its whole date.
std::optional<std::string> refusalOfEditedDay(const EditedPart& year, const EditedPart& month, const EditedPart& day);
// The text an accepted date part or rating is stored as ("7" for "07", "7.5" for "7,5").
std::string storedText(const Reading& reading);

// The kind of a key whose values are typed as numbers or date parts (movies, discs and episodes); nullopt for
// the other keys.
std::optional<Kind> kindOfKey(std::string_view key);
bool isDatePart(Kind kind);

// ---- The plain readers under them ----

// How a typed number reads: no text, a number (its value, which may be negative), a text that is no number
// of the kind as a whole ("abc", "1h45", "12.5.6"), or a number with more digits than a double holds.
struct NumberReading {
    enum class Kind { Blank, Number, NotANumber, OutOfRange };
    Kind kind = Kind::Blank;
    double value = 0;
    bool negative() const { return kind == Kind::Number && value < 0; }
};
// An amount as typed or shown in any locale ("12.50", "19,99", "1 250,50", "1.234,56 €", "١٢٫٥٠", "-12.50"): one run
// of digits (0 to 9 or the locale's own) whose separators group by three after a first group of one to three (in
// India also by two before the last three: "1,25,000"; "143299,999" is none where "," groups), a last "." or ","
// before one or two digits being the decimal separator, as is the locale's own decimal separator standing once
// ("1.500" is 1.5 where the locale writes "1.5", 1500 where it writes "1,5"), and a "." or "," standing once after a
// leading zero ("0.500" and "0,125" everywhere: no locale groups after a zero). A separator that is neither the
// locale's decimal nor its grouping separator, alone before three digits, could mean two numbers ("1.234" in
// France) and makes the text no amount. What stands around the run is a currency (a minus sign there makes the
// amount negative; zero has no sign; a separator followed by dashes writes a whole amount: "12,-", "12:-"), whose
// letters are a currency's code, a name of the locale's own currency or the symbol of a common one ("kr", "EUR",
// "円", "Fr."): a text with another letter ("5k", "1O" with a letter O, "2,5 Mio") is no amount. The value is kept in
// whole cents, half a cent away from zero ("12.345" is 12.35), as every file and the cloud carry an amount.
NumberReading readAmount(std::string_view text);
// A whole number: digits, with a sign before them, and blanks around (of any length: the value of a very long
// one is only near it, enough to tell it is out of range). The boxes (read) also take the locale's grouping.
NumberReading readWholeNumber(std::string_view text);
// A price as typed or shown in any locale ("12.50", "1.234,56 €"); nullopt for a text that is no amount.
std::optional<double> readPrice(std::string_view text);
// A decimal number, its separators read as an amount's are (readAmount) where decimalSeparator is the decimal point
// and the other of "." and "," groups, or as the person's locale writes them. A grouping separator out of its place
// ("-,123", "1.5,000", "143299,999" where "," groups) makes the text no number. nullopt when the text is empty or
// no number.
std::optional<double> readDecimal(std::string_view text, char decimalSeparator);
std::optional<double> readDecimal(std::string_view text);
// The decimal separator of the person's locale: "." or ",".
char localeDecimalSeparator();

}  // namespace CBTypedValues

}  // namespace trovex
