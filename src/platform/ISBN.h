#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trovex::platform::ISBN {

// The ISBN-13 for an ISBN text, decided by the number of characters left after trimming white space and
// line ends and removing every "-":
// - 13: an ISBN-13, kept as it is when it starts with 978 or 979 and its check digit is right;
// - 12: an ISBN-13 without its check digit (978 or 979 first), which is appended;
// - 10: an ISBN-10; its first nine digits get "978" in front and a new check digit (the ISBN-10 check
//   character, such as "X", falls away);
// - 9: an ISBN-10 without its check character, treated the same way.
// Anything else gives nullopt, with a line in the system log saying why.
[[nodiscard]] std::optional<std::string> ISBN13String(std::string_view text);

// The EAN-13 check digit of twelve decimal digits: weights 1 and 3 alternate from the left.
char ean13CheckDigit(std::string_view twelveDigits);

}  // namespace trovex::platform::ISBN
