#pragma once

#include <string>
#include <string_view>

namespace trovex {

class CBCast;
class CBCrew;
class CBDisc;
class CBEpisode;

// The file and cloud XML of what a movie holds: its credits, its discs and their episodes. The movie writers
// call these for every object of their lists; each appends to the caller's text. Every text value is escaped,
// so whatever the user typed gives well-formed XML that the import reads back unchanged.
namespace CBDiscEpisodeXML {

// "<star>": the actor role, the actor as a "person" element and the character.
void exportCastXMLToString(std::string& out, const CBCast& cast);
// "<crewmember>": the credit's role (identifier and current caption) and the person as a "person" element.
void exportCrewXMLToString(std::string& out, const CBCrew& crew);
// "<disc>": title, extra features, format, features, storage device and slot, then its episodes in rank
// order.
void exportDiscXMLToString(std::string& out, const CBDisc& disc);
// "<episode>" of the file form, with its dates, links, seen-it state and credits.
void exportEpisodeXMLToString(std::string& out, const CBEpisode& episode);
// "<episode>" of the cloud form: the viewing date and, when set, the seen-it state.
void exportEpisodeConnectXMLToString(std::string& out, const CBEpisode& episode);

// The file form's long texts (plot, notes, extra features): every line feed becomes "<br>" (a "<br>" or
// "<br/>" already before it absorbs it, any case), except a line feed that is the very first character;
// the result is a CDATA section.
std::string lineBreakCDATA(std::string_view text);

// "<name boolvalue="1">Yes</name>" or "<name boolvalue="0">No</name>".
void appendYesNo(std::string& out, std::string_view name, bool value);

}  // namespace CBDiscEpisodeXML
}  // namespace trovex
