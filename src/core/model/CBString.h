#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The program's shared text operations: identifiers, title capitalisation and article
// removal, the text order of lists and folders, trimming, the storage compression of
// user-defined values. All are pure functions of their arguments and safe on any thread.
// The web-traffic encoding lives with the on-line code (core/model/CBWebTraffic.h).
namespace trovex::CBString {

using WordList = std::vector<std::string>;

// 32 lower-case hexadecimal characters, new on every call.
std::string UUID();

// Title capitalisation.
std::string capitalizedStringWithExceptions(std::string_view text, const WordList& exceptions);
std::string capitalizedFirstLetterString(std::string_view text);
std::string capitalizedFirstLetterStringWithExceptions(std::string_view text, const WordList& exceptions);
std::string capitalizedStringWithoutNumbers(std::string_view text);
// Method 1 upper case, 2 lower case, 3 first letter, 4 first letter with exceptions,
// 5 every word except those starting with a digit, 6 every word with exceptions;
// any other method gives "".
std::string makeCapitalizedTitleWithMethod(std::string_view text, int64_t method, const WordList& exceptions);

// Article removal: drops a leading listed word (compared in lower case) when at
// least one more word follows.
std::string stringByRemovingFirstWordInArray(std::string_view text, const WordList& words);
std::string makeTitleSortWithExceptions(std::string_view text, const WordList& words);

// A kind description of the file at this path ("JPEG image", "Folder"...), from its
// extension; nullopt when nothing exists at the path or its kind is not known.
std::optional<std::string> humanReadableFiletype(std::string_view path);

// The icon of a file by its path's extension alone (the file need not exist): the name of an image resource
// under the icons folder ("icons/filetype-movie.png", "icons/filetype-image.png"...), "icons/filetype-document.png"
// for an unknown or missing extension.
std::string iconRepresentation(std::string_view path);

// The program's text order: "[None]" below every other text, otherwise
// case-insensitive with digit runs compared by value. Answers -1, 0 or 1.
int alphaNumericCompare(std::string_view a, std::string_view b);

// Storage form of user-defined values: Base64 of the raw deflate of the UTF-8 text. Invalid UTF-8
// sequences are stored as U+FFFD, so that unzippedString always reads the value back.
std::optional<std::string> zippedString(std::string_view text);
// nullopt (and a debug entry "unzipping UDF Values XML failed") for corrupt data.
std::optional<std::string> unzippedString(std::string_view text);

// Small clean-ups.
bool isBlank(std::string_view text);  // nothing but U+0020, or empty
std::string removeCurrency(std::string_view text);
std::string stringWithoutNewLine(std::string_view text);               // line feeds removed
std::string stringByTrimmingLeadingWhitespace(std::string_view text);  // spaces and tabs
std::string_view withoutLeadingWhitespace(std::string_view text);      // the same, as a part of text
std::string stringByTrimmingEndingWhitespace(std::string_view text);
std::string stringByTrimmingLeadingAndEndingWhiteSpace(std::string_view text);
std::optional<std::string> getFirstLetter(std::string_view text);  // first character; nullopt when empty
std::string_view firstCharacter(std::string_view text);            // the same, as a part of text; "" when empty
std::string removeFileString(std::string_view text);
// The parts between the separators, empty parts included ("a;;b" gives "a", "", "b"; "" gives one empty part).
std::vector<std::string> componentsSeparatedByCharacter(std::string_view text, char separator);
// The parts with the separator between each two ({"a", "", "b"} and ";" give "a;;b").
std::string componentsJoinedByString(const std::vector<std::string>& parts, std::string_view separator);
// The value a text answers for the key "Title": always "".
std::string Title(std::string_view text);

}  // namespace trovex::CBString
