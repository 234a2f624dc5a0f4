#pragma once

#include <string>
#include <string_view>

namespace trovex::CBMovieXMLText {

// The file form's long texts (plot, notes, extra features): every line feed becomes "<br>" (a "<br>" or
// "<br/>" already before it absorbs it, any case), except a line feed that is the very first character;
// the result is a CDATA section, so the templates show the text's lines.
std::string lineBreakCDATA(std::string_view text);

// "<name boolvalue="1">Yes</name>" or "<name boolvalue="0">No</name>".
void appendYesNo(std::string& out, std::string_view name, bool value);

}  // namespace trovex::CBMovieXMLText
