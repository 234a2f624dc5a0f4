// The XML of cast and crew credits: the file form written inside a movie's or an episode's <cast> and
// <crew> elements, and the phone form.

#include "core/model/CBModelEnvironment.h"
#include "core/model/EscapedStrings.h"
#include "core/moviemodel/CBActor.h"
#include "core/moviemodel/CBCast.h"
#include "core/moviemodel/CBCreditPerson.h"
#include "core/moviemodel/CBCrew.h"
#include "core/registry/CBRegistries.h"

namespace trovex {

namespace {

using EscapedStrings::exactlyEscapedXMLString;

constexpr std::string_view kActorIdentifier = "dfActor";
constexpr std::string_view kActorCaption = "Actor";

// "<role id="...">caption</role><roleid>...</roleid>". A caption is the user's text, so it is escaped like
// every other text.
std::string roleElements(std::string_view identifier, std::string_view caption) {
    std::string id = EscapedStrings::exactlyEscapedXMLString(identifier);
    return "<role id=\"" + id + "\">" + exactlyEscapedXMLString(caption) + "</role><roleid>" +
           exactlyEscapedXMLString(identifier) + "</roleid>";
}

std::string crewRoleElements(const CBCrew& credit) {
    const CBRegistries* registries = CBModelEnvironment::registries();
    if (!registries) return roleElements("", "");
    return roleElements(registries->roleIdentifierForRoleID(credit.roleIDValue()),
                        registries->roleForRoleID(credit.roleIDValue()));
}

// The phone form's person: identifier, display name and sort name (each name only when not empty).
std::string phonePerson(const CBPerson* person) {
    std::string out = "<person><id>";
    if (person) out += std::to_string(person->uniqueIDValue());
    out += "</id>";
    if (person) {
        if (!person->displayName().empty())
            out += "<displayname>" + exactlyEscapedXMLString(person->displayName()) + "</displayname>";
        std::string sortName = person->theSortName();
        if (!sortName.empty()) out += "<sortname>" + exactlyEscapedXMLString(sortName) + "</sortname>";
    }
    return out + "</person>";
}

std::string wrapped(const std::string& body, std::string_view elementName) {
    if (elementName.empty()) return body;
    std::string name(elementName);
    return "<" + name + ">" + body + "</" + name + ">";
}

}  // namespace

void CBCast::exportXMLToString(std::string& out) const {
    out += "<star>";
    out += roleElements(kActorIdentifier, kActorCaption);
    if (const CBActor* person = actor()) person->exportXMLToString(out, "person");
    if (!valueForKey("Character").isNull())
        out += "<character>" + exactlyEscapedXMLString(character()) + "</character>";
    out += "</star>";
}

std::string CBCast::toXML(std::string_view elementName) const {
    std::string body = roleElements(kActorIdentifier, kActorCaption) + phonePerson(actor());
    if (!character().empty()) body += "<character>" + exactlyEscapedXMLString(character()) + "</character>";
    return wrapped(body, elementName);
}

void CBCrew::exportXMLToString(std::string& out) const {
    out += "<crewmember>";
    out += crewRoleElements(*this);
    if (const CBCreditPerson* person = creditPerson()) person->exportXMLToString(out, "person");
    out += "</crewmember>";
}

std::string CBCrew::toXML(std::string_view elementName) const {
    return wrapped(crewRoleElements(*this) + phonePerson(creditPerson()), elementName);
}

}  // namespace trovex
