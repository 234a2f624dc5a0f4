/*
 * Derives the names of a pick-list value from one another, exports the value as XML and describes
 * its editing table. A display name is split into article and name, and the sort name is built
 * from those two parts; the reverse operation joins them into a display name again. Sorting, the
 * first letter and the XML export share one reading of the sort name, which falls back to the
 * display name and drops a leading article. Nothing here recomputes a name on its own when another
 * one changes, so callers must run the naming operations after an edit.
 */
#include "core/model/CBLookupItem.h"

#include "core/model/CBLookupItemDelegate.h"
#include "core/model/CBString.h"
#include "core/model/EscapedStrings.h"
#include "core/support/CBDebugger.h"
#include "platform/NamedOperations.h"

namespace trovex {

using platform::Value;

const platform::ClassInfo& CBLookupItem::staticClassInfo() {
    // The static reference makes define run once, on the first call. The parent's class info is an
    // argument of that call, so the parent is defined first.
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBLookupItem", &CBNamedItem::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBLookupItem>();
            registerNameKeys(c, {"Name"});
            c.getter("firstLetter", [](const CBLookupItem& self) { return self.firstLetter(); });
            c.getter("quickSearchTitle", &CBLookupItem::quickSearchTitle);
            c.getter("quickSearchBottomLine", &CBLookupItem::quickSearchBottomLine);
            c.getter("getImageKeywords", [](const CBLookupItem& self) { return self.getImageKeywords(); });
            c.getter("getAdditionalKeywords", [](const CBLookupItem& self) { return self.getAdditionalKeywords(); });
            c.getter("getImageParams", [](const CBLookupItem& self) { return self.getImageParams(); });
            c.getter("getNotificationParams", [](const CBLookupItem& self) { return self.getNotificationParams(); });
            c.getter("tempRank", [](const CBLookupItem& self) { return self.tempRank(); });
            c.setter("setTempRank:", [](CBLookupItem& self, const Value& v) { self.setTempRank(v); });
            c.getter("editLookupColumns", [](const CBLookupItem&) { return editLookupColumns(); });
            c.getter("editLookupKeys", [](const CBLookupItem&) { return editLookupKeys(); });
        });
    return info;
}

CBLookupItemDelegate* CBLookupItem::delegateRow() const { return relatedObjectAs<CBLookupItemDelegate>("Delegate"); }

// ---------------------------------------------------------------------------------------------------------------
// Naming

void CBLookupItem::generateFieldsFromDisplayName() {
    // Trimmed first, so that leading blanks cannot hide an article from the search below.
    std::string text = CBString::stringByTrimmingLeadingAndEndingWhiteSpace(displayName());
    // With "The" among the article words, "The Wire" gives The = "The" and Name = "Wire"; the
    // display name itself is left as it was.
    if (auto found = leadingArticle(text, articleWords())) {
        CB_DEBUG("Found THE field: '" + found->first + "' and NAME field: '" + found->second + "'");
        setThe(found->first);
        setName(found->second);
    } else {
        setName(text);
        // An article kept from an earlier name would come back in the sort and display names.
        setNameValue(Value(), "The");
    }
    // Must come last, because it reads the Name and The that were just set.
    updateSortName();
}

// Joins the parts with one space: The = "The" and Name = "Wire" give "The Wire". With an empty
// name the old display name stays, even if an article is set.
void CBLookupItem::generateDisplayNameFromFields() {
    std::string n = name();
    std::string t = the();
    if (n.empty()) return;
    setDisplayName(t.empty() ? n : t + " " + n);
}

// Moves the article behind the name: "Wire" with "The" is stored as "Wire, The", and "Wire" alone
// as "Wire".
void CBLookupItem::updateSortName() {
    std::string n = name();
    std::string t = the();
    if (!n.empty() && !t.empty()) {
        setSortName(n + ", " + t);
    } else if (!n.empty()) {
        setSortName(n);
    } else {
        // Reached whenever the name is empty, even if an article is set, so an article alone never
        // becomes the sort name.
        setSortName(displayName());
    }
}

std::string CBLookupItem::theSortName() const { return theSortNameOf(sortName(), displayName()); }

// The article is removed after the fallback is chosen. With no stored sort name, "The Wire" is
// therefore sorted as "Wire"; a stored "Wire, The" has its article at the end and does not start
// with one.
std::string CBLookupItem::theSortNameOf(const std::string& storedSortName, const std::string& displayName) const {
    return CBString::stringByRemovingFirstWordInArray(storedSortName.empty() ? displayName : storedSortName,
                                                      articleWords());
}

std::optional<std::string> CBLookupItem::firstLetter() const { return CBString::getFirstLetter(theSortName()); }

// ---------------------------------------------------------------------------------------------------------------
// Usage

Value CBLookupItem::collectibles() const { return valueForKey("Collectibles"); }

// ---------------------------------------------------------------------------------------------------------------
// XML

void CBLookupItem::exportXMLToString(std::string& out, std::string_view nodeName, bool withDisplayElement) const {
    out += '<';
    out += nodeName;
    out += '>';
    // The short form holds only the escaped display name as text; the long form below holds child
    // elements instead.
    if (!withDisplayElement) {
        out += EscapedStrings::exactlyEscapedXMLString(displayName());
    } else {
        appendXMLElement(out, "displayname", displayName());
        appendXMLElement(out, "sortname", theSortName());
        // Image paths are left out of an export meant for another computer, where paths from this
        // one would not apply.
        if (!writingForAnotherComputer()) {
            // The stored image decides whether the element appears, but the processed path is what
            // gets written.
            if (!image().empty()) appendXMLElement(out, "image", imageProcessedPath());
            if (!templateImage().empty()) appendXMLElement(out, "templateimage", templateImageProcessedPath());
        }
        if (const std::string address = url(); !address.empty()) appendXMLElement(out, "url", address);
    }
    out += "</";
    out += nodeName;
    out += '>';
}

std::vector<std::string> CBLookupItem::editLookupColumns() {
    return {"Sort Name", "Display Name", "Name", "The", "Used", "ID"};
}

// The first six keys match editLookupColumns by position; the four image keys after them have no
// column title, so new columns go before "Image" in this list.
std::vector<std::string> CBLookupItem::editLookupKeys() {
    return {"SortName",
            "DisplayName",
            "Name",
            "The",
            "used",
            "UniqueID",
            "Image",
            "TemplateImage",
            "ImageProcessedPath",
            "TemplateImageProcessedPath"};
}

}  // namespace trovex
