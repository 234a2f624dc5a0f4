/*
 * Compares versions of one item's XML form field by field and builds a merged form from them. Each
 * public comparison first has ItemFields parse its texts, which groups the elements under the item
 * by name and gives every field a canonical text; from there on, fields are compared as plain
 * strings. merge sets two versions against the agreed one, sorts the differing fields into three
 * lists and then writes the local form again with the taken fields swapped in. No state is shared
 * between calls, since each parses its own input. The captions are a separate lookup for showing
 * field names to a person.
 */
#include "core/sync/CBCloudFieldMerge.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "core/model/EscapedStrings.h"
#include "platform/xml/XmlDocument.h"

namespace trovex {

namespace {

using platform::xml::XmlDocument;
using platform::xml::XmlNode;

// What is no field of the item: its keys and what the service adds to an item it sends.
bool isField(const std::string& name) {
    static const std::set<std::string> notFields = {"id", "hash", "usn", "deleted"};
    // The cover names are matched by their beginning, so a longer name that starts with coverfront
    // or coverback is left out as well.
    return !notFields.contains(name) && name.rfind("coverfront", 0) != 0 && name.rfind("coverback", 0) != 0;
}

bool isBlank(const std::string& text) {
    // Empty text counts as blank too, because all_of is true for an empty range.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// The node as a text that is the same for the same elements, attributes and texts, however the texts were written.
void appendCanonical(std::string& out, const XmlNode& node) {
    if (node.isText()) {
        // Escaping the plain text again gives CDATA and escaped text the same spelling.
        out += EscapedStrings::exactlyEscapedXMLString(node.text());
        return;
    }
    // Comments and other nodes that are neither text nor element add nothing, so they never make
    // two values differ.
    if (!node.isElement()) return;
    out += "<" + node.name();
    std::vector<std::pair<std::string, std::string>> attributes = node.attributes();
    // XML gives the order of attributes no meaning, so they are sorted before they are written.
    std::sort(attributes.begin(), attributes.end());
    for (const auto& [name, value] : attributes)
        out += " " + name + "=\"" + EscapedStrings::exactlyEscapedXMLString(value) + "\"";
    out += ">";
    const std::vector<XmlNode> children = node.children();
    // White space is dropped only beside child elements. In an element that holds nothing but
    // text, a value of two spaces stays a value.
    const bool holdsElements =
        std::any_of(children.begin(), children.end(), [](const XmlNode& c) { return c.isElement(); });
    // A date's "date" is the text its year, month and day are shown as, written in the language of the computer
    // that wrote it by older versions: the parts beside it are the value.
    const bool holdsDateParts = holdsElements && static_cast<bool>(node.firstChildElement("year"));
    for (const XmlNode& child : children) {
        // The white space that lays elements out is no value.
        if (holdsElements && child.isText() && isBlank(child.text())) continue;
        // Two dates with the same year, month and day therefore compare equal even when one shows
        // the month's name in another language.
        if (holdsDateParts && child.isElement() && child.name() == "date") continue;
        appendCanonical(out, child);
    }
    out += "</" + node.name() + ">";
}

// One version of the item: its fields in order, each with its elements and their canonical text.
struct ItemFields {
    // Kept after reading, because merge walks the local item's children a second time to write the
    // merged form.
    std::unique_ptr<XmlDocument> document;
    // Each field name once, where it first occurs.
    std::vector<std::string> order;
    std::map<std::string, std::vector<XmlNode>> elements;
    // The texts of all occurrences joined in document order, so swapping two tags elements changes
    // the value of that field.
    std::map<std::string, std::string> canonical;

    // Fills an object that is still empty: the maps are added to and not cleared first, so each
    // version needs an ItemFields of its own. False means that the text was empty, was not XML or
    // held no item element.
    bool read(const std::string& text, const std::string& itemTag) {
        if (text.empty()) return false;
        platform::xml::XmlParseResult parsed = XmlDocument::parse(text);
        if (!parsed) return false;
        document = std::move(parsed.document);
        XmlNode item = document->root();
        // The item may be the root itself or lie deeper, inside a wrapping element.
        if (item.name() != itemTag) item = document->firstXPath("//" + itemTag);
        if (!item) return false;
        for (const XmlNode& child : item.childElements()) {
            const std::string name = child.name();
            if (!isField(name)) continue;
            // Tested before the element is added on the next line, or the name would never get
            // into the order.
            if (!elements.contains(name)) order.push_back(name);
            elements[name].push_back(child);
            if (name == "collection") {
                // A collection is found by its hash; its name and place are each database's own.
                XmlNode hash = child.firstChildElement("hash");
                // A collection without a hash gets the same text as one with an empty hash. Either
                // still differs from a form with no collection element, whose value is empty.
                canonical[name] +=
                    "<hash>" + EscapedStrings::exactlyEscapedXMLString(hash ? hash.text() : "") + "</hash>";
            } else {
                appendCanonical(canonical[name], child);
            }
        }
        return true;
    }
    // The empty string stands for an absent field. An element that is present always has at least
    // its own tags as text, so adding or removing a field shows up as a change.
    std::string value(const std::string& name) const {
        auto found = canonical.find(name);
        return found == canonical.end() ? std::string() : found->second;
    }
};

// The field names of the versions, in the order of the first, then those only the later ones hold.
std::vector<std::string> fieldNames(const std::vector<const ItemFields*>& versions) {
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const ItemFields* version : versions)
        for (const std::string& name : version->order)
            if (seen.insert(name).second) names.push_back(name);
    return names;
}

}  // namespace

CBCloudFieldMerge::Outcome CBCloudFieldMerge::merge(const std::string& agreed, const std::string& here,
                                                    const std::string& other, const std::string& itemTag) {
    Outcome outcome;
    ItemFields base, local, remote;
    // A text that cannot be read ends the merge with readable false, empty lists and no merged
    // form; the caller has to look at readable first.
    if (!base.read(agreed, itemTag) || !local.read(here, itemTag) || !remote.read(other, itemTag)) return outcome;
    outcome.readable = true;
    std::set<std::string> taken;
    // The agreed version comes last, so a field that both sides removed is still visited. It
    // counts as changed on both to the same value and lands in no list.
    for (const std::string& name : fieldNames({&local, &remote, &base})) {
        const std::string was = base.value(name);
        const bool changedHere = local.value(name) != was;
        const bool changedThere = remote.value(name) != was;
        // With A agreed: A here and B there is taken, B here and A there is kept, B here and C
        // there is listed as changed on both. B on both sides needs no entry, since the local form
        // already holds it.
        if (changedThere && !changedHere) {
            outcome.takenFromOther.push_back(name);
            taken.insert(name);
        } else if (changedHere && !changedThere) {
            outcome.keptFromHere.push_back(name);
        } else if (changedHere && changedThere && local.value(name) != remote.value(name)) {
            outcome.changedOnBoth.push_back(name);
        }
    }
    // This computer's form, each taken field's elements replaced by the other computer's where the first of them
    // stood (or added at the end when this form has none).
    XmlNode item = local.document->root();
    // Found the same way as in read, which has already succeeded on this document.
    if (item.name() != itemTag) item = local.document->firstXPath("//" + itemTag);
    std::string merged = "<" + itemTag + ">";
    std::set<std::string> placed;
    // Writes all the other computer's elements of a field in one go, and only on the first call
    // for that name. A field of three tags here and two there thus becomes the two from there, at
    // the place of the first tag. A field the other computer removed has no elements to write and
    // so disappears.
    auto placeTaken = [&](const std::string& name) {
        if (!placed.insert(name).second) return;
        auto found = remote.elements.find(name);
        if (found == remote.elements.end()) return;
        for (const XmlNode& element : found->second) merged += element.serialise();
    };
    // This walks every child element, not just the fields, so the local key, id and cover elements
    // are carried over unchanged.
    for (const XmlNode& child : item.childElements()) {
        const std::string name = child.name();
        if (taken.contains(name))
            placeTaken(name);
        else
            merged += child.serialise();
    }
    // Only fields without an element in the local form still add something here; those placed in
    // the loop above are passed over.
    for (const std::string& name : outcome.takenFromOther) placeTaken(name);
    merged += "</" + itemTag + ">";
    outcome.mergedXML = std::move(merged);
    return outcome;
}

std::vector<std::string> CBCloudFieldMerge::changedFields(const std::string& agreed, const std::string& other,
                                                          const std::string& itemTag) {
    ItemFields base, remote;
    if (!base.read(agreed, itemTag) || !remote.read(other, itemTag)) return {};
    std::vector<std::string> changed;
    // Fields that other no longer holds come after its own, in the order of the agreed form.
    for (const std::string& name : fieldNames({&remote, &base}))
        if (remote.value(name) != base.value(name)) changed.push_back(name);
    return changed;
}

bool CBCloudFieldMerge::sameFields(const std::string& one, const std::string& other, const std::string& itemTag) {
    ItemFields first, second;
    if (!first.read(one, itemTag) || !second.read(other, itemTag)) return false;
    // The names of both forms are needed: a field found only in the second must count as a
    // difference too.
    for (const std::string& name : fieldNames({&first, &second}))
        if (first.value(name) != second.value(name)) return false;
    return true;
}

std::optional<std::string> CBCloudFieldMerge::collectionHash(const std::string& form, const std::string& itemTag) {
    ItemFields fields;
    if (!fields.read(form, itemTag)) return std::nullopt;
    auto found = fields.elements.find("collection");
    if (found == fields.elements.end()) return std::nullopt;
    // Where a form has several collection elements, the first one decides.
    XmlNode hash = found->second.front().firstChildElement("hash");
    // An empty hash names no collection and is treated like a missing one.
    if (!hash || hash.text().empty()) return std::nullopt;
    return hash.text();
}

std::string CBCloudFieldMerge::fieldCaption(const std::string& element) {
    static const std::map<std::string, std::string> captions = {
        {"addeddate", "Added Date"},
        {"audiencerating", "Audience Rating"},
        {"boxset", "Box Set"},
        {"bpmediaid", "Kwo Media ID"},
        {"bpmovieid", "Kwo Movie ID"},
        {"collection", "Collection"},
        {"collectionstatus", "Collection Status"},
        {"condition", "Condition"},
        {"country", "Country"},
        {"currentvalue", "Current Value"},
        {"distributor", "Distributor"},
        {"edition", "Edition"},
        {"episodes", "Episodes"},
        {"formats", "Format"},
        {"genres", "Genre"},
        {"imdbnr", "IMDb Number"},
        {"imdbrating", "IMDb Rating"},
        {"imdburl", "IMDb URL"},
        {"imdbvotes", "IMDb Votes"},
        {"index", "Index"},
        {"istvseries", "TV Series"},
        {"language", "Language"},
        {"loans", "Loans"},
        {"location", "Location"},
        {"myrating", "My Rating"},
        {"notes", "Notes"},
        {"nrdiscs", "Number of Discs"},
        {"originaltitle", "Original Title"},
        {"owner", "Owner"},
        {"package", "Packaging"},
        {"plot", "Plot"},
        {"purchasedate", "Purchase Date"},
        {"purchaseprice", "Purchase Price"},
        {"quantity", "Quantity"},
        {"regions", "Region"},
        {"releasedate", "Movie Release Date"},
        {"runtime", "Running Time"},
        {"seenit", "Seen It"},
        {"seenwhere", "Seen Where"},
        {"series", "Series"},
        {"sorttitle", "Sort Title"},
        {"storagedevice", "Storage Device"},
        {"storageslot", "Slot"},
        {"store", "Store"},
        {"studios", "Studio"},
        {"subtitles", "Subtitles"},
        {"tags", "Tags"},
        {"title", "Title"},
        {"titleextension", "Title Extension"},
        {"upc", "Barcode"},
        {"viewingdate", "Viewing Date"},
    };
    auto found = captions.find(element);
    return found == captions.end() ? element : found->second;
}

std::string CBCloudFieldMerge::captionList(const std::vector<std::string>& elements) {
    std::string out;
    for (size_t i = 0; i < elements.size(); ++i) {
        // The separator goes in front of each caption but the first. For three fields, i = 1 gets
        // a comma and i = 2, the last, gets "and".
        if (i > 0) out += i + 1 == elements.size() ? " and " : ", ";
        out += fieldCaption(elements[i]);
    }
    return out;
}

}  // namespace trovex
