/*
 * Registers the base link class with the platform and turns a link's type number, URL and
 * description into names, file kind, icon and XML. One name table serves both directions, number
 * to name and name to number, and the XML writer takes its type text from it too. File kind and
 * icon are worked out by CBString from the URL on each call, not stored.
 */
#include "core/model/CBLink.h"

#include <array>

#include "core/model/CBCollectible.h"
#include "core/model/CBString.h"
#include "core/model/EscapedStrings.h"
#include "platform/NamedOperations.h"

namespace trovex {

namespace {

// The position in this table is the stored TypeID, so reordering or inserting a name changes the
// meaning of saved links.
constexpr std::array<std::string_view, 10> kTypeNames = {"Other", "Image",      "Movie",    "Trailer URL", "URL",
                                                         "eBook", "Audio Book", "Playlist", "Other Image", "Trailer"};

}  // namespace

const platform::ClassInfo& CBLink::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBLink", &CBItem::staticClassInfo(), [](platform::ClassInfo& c) {
            c.getter("TypeIDString", &CBLink::typeIDString);
            c.getter("Type", &CBLink::type);
            c.getter("Icon", &CBLink::icon);
            c.operation("updateSortName", &CBLink::updateSortName);
        });
    return info;
}

CB_TO_ONE_DEF(CBLink, CBCollectible, movie, setMovie, "Movie")

std::string CBLink::typeIDString() const {
    int64_t id = typeID();
    // The upper bound goes with the table's ten entries: a name added there stays unreachable
    // until 9 is raised too.
    if (id < 1 || id > 9) return std::string(kTypeNames[0]);
    return std::string(kTypeNames[static_cast<size_t>(id)]);
}

int64_t CBLink::typeIDFromString(std::string_view name) {
    // Starts at 1 because "Other" gets its 0 from the fall-through, like unknown text; "Movie"
    // gives 2.
    for (size_t i = 1; i < kTypeNames.size(); ++i) {
        if (kTypeNames[i] == name) return static_cast<int64_t>(i);
    }
    return 0;
}

std::string CBLink::type() const {
    if (valueForKey("URL").isNull()) return {};
    return CBString::humanReadableFiletype(url()).value_or("File not exists");
}

platform::Value CBLink::icon() const {
    if (valueForKey("URL").isNull()) return {};
    return platform::Value(CBString::iconRepresentation(url()));
}

std::string CBLink::description() const { return className() + " (" + url() + ") " + linkDescription(); }

void CBLink::exportXMLToString(std::string& out, bool isLocal) const {
    out += "<link>";
    std::string text = linkDescription();
    out += "<description>" +
           (text.empty() ? std::string("No Description") : EscapedStrings::exactlyEscapedXMLString(text)) +
           "</description>";
    out += "<url>" + EscapedStrings::fileAddressXMLString(url()) + "</url>";
    std::string kind = typeIDString();
    if (isLocal) {
        out += "<urltype>" + EscapedStrings::exactlyEscapedXMLString(kind) + "</urltype>";
    } else {
        // Other kinds collapse to "URL" here, so even type 9, "Trailer", is written as "URL" when
        // isLocal is false.
        out += kind == "Trailer URL" ? "<urltype>Trailer URL</urltype>" : "<urltype>URL</urltype>";
    }
    out += "</link>";
}

}  // namespace trovex
