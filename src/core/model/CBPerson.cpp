/*
 * Splits a person's display name into parts, joins parts back into a display name, derives the
 * sort name, and writes the person as XML. The names are read and written through the name row, so
 * the methods share their state there and keep none in the object. Two user preferences decide
 * whether lists show and sort by display name or last name first. Parts must be stored before
 * updateSortName runs, because it reads them back from the row.
 */
#include "core/model/CBPerson.h"

#include "core/model/CBPersonDelegate.h"
#include "core/model/CBString.h"
#include "core/model/EscapedStrings.h"
#include "core/support/CBDebugger.h"
#include "platform/NamedOperations.h"
#include "platform/UserDefaults.h"

namespace trovex {

using platform::Value;

namespace {

std::string trimmed(std::string_view text) { return CBString::stringByTrimmingLeadingAndEndingWhiteSpace(text); }

}  // namespace

const platform::ClassInfo& CBPerson::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBPerson", &CBNamedItem::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBPerson>();
            // These two keys join the shared name keys, so key-based reads and writes reach the
            // row as well.
            registerNameKeys(c, {"FirstName", "LastName"});
            c.getter("sortString", &CBPerson::sortString);
            c.getter("LastFirstName", &CBPerson::lastFirstName);
            c.getter("DisplayNameOrFirstLastName", &CBPerson::displayNameOrFirstLastName);
            c.setter("setDisplayNameOrFirstLastName:",
                     [](CBPerson& self, const std::string& text) { self.setDisplayNameOrFirstLastName(text); });
            c.getter("LastNameOrDisplayNameIfEmpty", &CBPerson::lastNameOrDisplayNameIfEmpty);
            c.getter("LastNameOrSortNameIfEmpty", &CBPerson::lastNameOrSortNameIfEmpty);
            c.getter("folderFirstLetter", &CBPerson::folderFirstLetter);
            c.getter("quickSearchImageURL", &CBPerson::quickSearchImageURL);
            c.getter("editLookupColumns", [](const CBPerson&) { return editLookupColumns(); });
            c.getter("editLookupKeys", [](const CBPerson&) { return editLookupKeys(); });
        });
    return info;
}

CBPersonDelegate* CBPerson::delegateRow() const { return relatedObjectAs<CBPersonDelegate>("Delegate"); }

// ---------------------------------------------------------------------------------------------------------------
// Naming

void CBPerson::generateFieldsFromDisplayName() {
    // "Tolkien, John" gives last name "Tolkien" and first name "John". Only the first comma
    // splits, so any later comma stays in the first name.
    std::string text = trimmed(displayName());
    size_t comma = text.find(',');
    if (comma != std::string::npos) {
        setLastName(trimmed(text.substr(0, comma)));
        setFirstName(trimmed(text.substr(comma + 1)));
        // This form has no article step, so an article left from an earlier name is cleared here;
        // otherwise updateSortName could still use it.
        setThe("");
        updateSortName();
        return;
    }
    Value article;
    // The article is taken off before the split at a space. With "The" among the user's words,
    // "The Beatles" leaves "Beatles" as the last name and sorts as "Beatles, The".
    if (auto found = leadingArticle(text, articleWords())) {
        CB_DEBUG("Found the: '" + found->first + "' remaining: '" + found->second + "'");
        article = Value(found->first);
        text = found->second;
    }
    // A single word becomes the last name. Otherwise the first space splits, so "John Ronald
    // Tolkien" gives "John" and "Ronald Tolkien".
    size_t space = text.find(' ');
    if (space == std::string::npos) {
        setLastName(text);
        setFirstName("");
    } else {
        setFirstName(trimmed(text.substr(0, space)));
        setLastName(trimmed(text.substr(space + 1)));
    }
    // The value is still null when no article was found, which replaces any earlier one.
    setNameValue(article, "The");
    updateSortName();
}

// Joins article, first name and last name with single spaces, skipping empty parts.
void CBPerson::generateDisplayNameFromFields() {
    std::string joined;
    for (const std::string& part : {the(), firstName(), lastName()}) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += " ";
        joined += part;
    }
    // With all parts empty the existing display name is kept, not blanked.
    if (!joined.empty()) setDisplayName(joined);
}

// Tries the pairs in order of preference, then single parts. When first and last name are both set
// the article is left out; it is appended only when one of them is missing. With neither, even if
// an article is set, the display name is used.
void CBPerson::updateSortName() {
    std::string last = lastName();
    std::string first = firstName();
    std::string t = the();
    if (!last.empty() && !first.empty()) {
        setSortName(last + ", " + first);
    } else if (!last.empty() && !t.empty()) {
        setSortName(last + ", " + t);
    } else if (!first.empty() && !t.empty()) {
        setSortName(first + ", " + t);
    } else if (!last.empty()) {
        setSortName(last);
    } else if (!first.empty()) {
        setSortName(first);
    } else {
        setSortName(displayName());
    }
}

std::string CBPerson::theSortName() const { return theSortNameOf(sortName(), displayName()); }

std::string CBPerson::theSortNameOf(const std::string& storedSortName, const std::string& displayName) const {
    return storedSortName.empty() ? displayName : storedSortName;
}

std::string CBPerson::sortString() const {
    return platform::UserDefaults::standard().boolForKey("kPreferencesSortOnPersonDisplayName") ? displayName()
                                                                                                : theSortName();
}

// Both parts are needed for the "Last, First" form; with only one of them the display name is
// returned.
std::string CBPerson::lastFirstName() const {
    std::string last = lastName();
    std::string first = firstName();
    if (!last.empty() && !first.empty()) return last + ", " + first;
    return displayName();
}

std::string CBPerson::displayNameOrFirstLastName() const {
    if (platform::UserDefaults::standard().integerForKey("kPreferencesShowLastFirstName") == 1) return lastFirstName();
    return displayName();
}

// The counterpart of displayNameOrFirstLastName: it reads the text in the form the same preference
// makes that getter show.
void CBPerson::setDisplayNameOrFirstLastName(std::string_view text) {
    if (platform::UserDefaults::standard().integerForKey("kPreferencesShowLastFirstName") != 1) {
        setDisplayName(text);
        return;
    }
    // The separator is a comma with a space, so "Tolkien,John" is not split and is stored whole as
    // the display name.
    size_t separator = text.find(", ");
    if (separator == std::string_view::npos) {
        setDisplayName(text);
        return;
    }
    std::string_view rest = text.substr(separator + 2);
    setLastName(text.substr(0, separator));
    // The first name ends at a second separator: "Tolkien, John, Jr." stores "John". Without one,
    // find returns npos and substr takes the whole rest.
    setFirstName(rest.substr(0, rest.find(", ")));
}

std::string CBPerson::lastNameOrDisplayNameIfEmpty() const {
    // The raw value is read instead of lastName() because the fallback depends on null, which the
    // text form would hide. A missing name row also reads as null.
    Value last = nameValue("LastName");
    return last.isNull() ? displayNameOrFirstLastName() : last.stringValue();
}

std::string CBPerson::lastNameOrSortNameIfEmpty() const {
    Value last = nameValue("LastName");
    return last.isNull() ? sortName() : last.stringValue();
}

// Uses the name as displayed, so the folder letter follows the last-name-first preference: "John
// Tolkien" files under the last name when it is on.
std::optional<std::string> CBPerson::folderFirstLetter() const {
    return CBString::getFirstLetter(displayNameOrFirstLastName());
}

std::string CBPerson::description() const { return className() + " (" + displayName() + ")"; }

// ---------------------------------------------------------------------------------------------------------------
// Display and XML

std::string CBPerson::templateXMLBody() const {
    std::string out = CBNamedItem::templateXMLBody();
    // Appended after the shared elements, and left out when there is no address.
    if (!imageUrl().empty()) out += xmlElement("imageurl", imageUrl());
    return out;
}

// Writes straight into the caller's string. Without the display element only the escaped display
// name goes between the tags.
void CBPerson::exportXMLToString(std::string& out, std::string_view nodeName, bool withDisplayElement) const {
    if (!nodeName.empty()) {
        out += '<';
        out += nodeName;
        out += '>';
    }
    if (!withDisplayElement) {
        out += EscapedStrings::exactlyEscapedXMLString(displayName());
    } else {
        appendXMLElement(out, "displayname", displayName());
        // Falls back to the display name when no sort name is stored, unlike the optional elements
        // below, which are skipped when empty.
        appendXMLElement(out, "sortname", theSortName());
        if (const std::string first = firstName(); !first.empty()) appendXMLElement(out, "firstname", first);
        if (const std::string last = lastName(); !last.empty()) appendXMLElement(out, "lastname", last);
        if (const std::string address = url(); !address.empty()) appendXMLElement(out, "url", address);
        // File paths are written only when the output is not meant for another computer; the web
        // addresses are written either way.
        const bool ownPaths = !writingForAnotherComputer();
        if (ownPaths && !image().empty()) appendXMLElement(out, "image", imageProcessedPath());
        // This element is present in both cases, empty when paths are withheld or there is no
        // template image.
        if (!ownPaths || templateImage().empty())
            out += "<templateimage></templateimage>";
        else
            appendXMLElement(out, "templateimage", templateImageProcessedPath());
        if (const std::string address = imageUrl(); !address.empty()) appendXMLElement(out, "imageurl", address);
    }
    if (!nodeName.empty()) {
        out += "</";
        out += nodeName;
        out += '>';
    }
}

std::vector<std::string> CBPerson::editLookupColumns() {
    return {"Sort Name", "Display Name", "First Name", "Last Name", "The", "URL", "Used", "ID", "Image URL"};
}

// The first nine keys match editLookupColumns position by position, so a column added there needs
// its key at the same place here. The remaining keys have no column title.
std::vector<std::string> CBPerson::editLookupKeys() {
    return {"SortName",
            "DisplayName",
            "FirstName",
            "LastName",
            "The",
            "URL",
            "used",
            "UniqueID",
            "ImageUrl",
            "Image",
            "TemplateImage",
            "ImageUrl",
            "ImageProcessedPath",
            "TemplateImageProcessedPath"};
}

}  // namespace trovex
