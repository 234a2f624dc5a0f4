#include "core/model/CBLookupItem.h"

#include <filesystem>

#include "core/support/CBDebugger.h"
#include "core/model/CBLookupItemDelegate.h"
#include "core/model/CBModelEnvironment.h"
#include "core/support/CBResources.h"
#include "core/model/CBNameRow.h"
#include "core/model/CBString.h"
#include "core/model/EscapedStrings.h"
#include "platform/NamedOperations.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/TextFolding.h"
#include "platform/UserDefaults.h"

namespace trovex {

using platform::Value;

using CBNameRow::element;

const platform::ClassInfo& CBLookupItem::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBLookupItem", &CBItem::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<CBLookupItem>();
            CBNameRow::registerKeys<CBLookupItem>(
                c, {"DisplayName", "Name", "The", "SortName", "Image", "TemplateImage", "ImageUrl", "URL"});
            c.operation("generateFieldsFromDisplayName", [](CBLookupItem& self) { self.generateFieldsFromDisplayName(); });
            c.operation("generateDisplayNameFromFields", [](CBLookupItem& self) { self.generateDisplayNameFromFields(); });
            c.operation("updateSortName", [](CBLookupItem& self) { self.updateSortName(); });
            c.getter("theSortName", [](const CBLookupItem& self) { return self.theSortName(); });
            c.getter("firstLetter", [](const CBLookupItem& self) { return self.firstLetter(); });
            c.getter("used", [](const CBLookupItem& self) { return self.used(); });
            c.getter("ImageProcessedPath", &CBLookupItem::imageProcessedPath);
            c.getter("TemplateImageProcessedPath", &CBLookupItem::templateImageProcessedPath);
            c.getter("localImageFilePath", &CBLookupItem::localImageFilePath);
            c.getter("quickSearchTitle", &CBLookupItem::quickSearchTitle);
            c.getter("quickSearchBottomLine", &CBLookupItem::quickSearchBottomLine);
            c.getter("tempRank", [](const CBLookupItem& self) { return self.tempRank(); });
            c.setter("setTempRank:", [](CBLookupItem& self, const Value& v) { self.setTempRank(v); });
            c.getter("editLookupColumns", [](const CBLookupItem&) { return editLookupColumns(); });
            c.getter("editLookupKeys", [](const CBLookupItem&) { return editLookupKeys(); });
        });
    return info;
}

void CBLookupItem::awakeFromInsert() {
    CBItem::awakeFromInsert();
    CBNameRow::insertFor(*this, "LookupItemDelegate");
}

CBLookupItemDelegate* CBLookupItem::delegateRow() const { return relatedObjectAs<CBLookupItemDelegate>("Delegate"); }

Value CBLookupItem::nameValue(std::string_view key) const { return CBNameRow::get(*this, key); }

void CBLookupItem::setNameValue(const Value& value, std::string_view key) { CBNameRow::set(*this, value, key); }

// ---------------------------------------------------------------------------------------------------------------
// Naming

std::vector<std::string> CBLookupItem::articleWords() {
    std::vector<std::string> words;
    Value list = platform::UserDefaults::standard().arrayForKey("kPreferencesTitleSort");
    if (list.isArray()) {
        for (const Value& v : list.array()) {
            if (v.isString()) words.push_back(v.string());
        }
    }
    return words;
}

std::optional<std::pair<std::string, std::string>> CBLookupItem::leadingArticle(std::string_view text,
                                                                               const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        std::string candidate = CBString::stringByTrimmingLeadingAndEndingWhiteSpace(word);
        if (candidate.empty()) continue;
        candidate += " ";
        size_t wanted = platform::Text::codePointCount(candidate);
        size_t pos = 0;
        size_t taken = 0;
        while (taken < wanted && pos < text.size()) {
            platform::Text::nextCodePoint(text, pos);
            ++taken;
        }
        if (taken < wanted) continue;
        std::string_view prefix = text.substr(0, pos);
        if (platform::TextFolding::prepared(prefix, true, false) != platform::TextFolding::prepared(candidate, true, false)) {
            continue;
        }
        std::string article = CBString::stringByTrimmingLeadingAndEndingWhiteSpace(prefix);
        std::string rest = CBString::stringByTrimmingLeadingAndEndingWhiteSpace(text.substr(article.size()));
        return std::make_pair(article, rest);
    }
    return std::nullopt;
}

void CBLookupItem::generateFieldsFromDisplayName() {
    std::string text = CBString::stringByTrimmingLeadingAndEndingWhiteSpace(displayName());
    if (auto found = leadingArticle(text, articleWords())) {
        CB_DEBUG("Found THE field: '" + found->first + "' and NAME field: '" + found->second + "'");
        setThe(found->first);
        setName(found->second);
    } else {
        setName(text);
        // An article kept from an earlier name would come back in the sort and display names.
        setNameValue(Value(), "The");
    }
    updateSortName();
}

void CBLookupItem::generateDisplayNameFromFields() {
    std::string n = name();
    std::string t = the();
    if (n.empty()) return;
    setDisplayName(t.empty() ? n : t + " " + n);
}

void CBLookupItem::updateSortName() {
    std::string n = name();
    std::string t = the();
    if (!n.empty() && !t.empty()) {
        setSortName(n + ", " + t);
    } else if (!n.empty()) {
        setSortName(n);
    } else {
        setSortName(displayName());
    }
}

std::string CBLookupItem::theSortName() const {
    std::string s = sortName();
    if (s.empty()) s = displayName();
    return CBString::stringByRemovingFirstWordInArray(s, articleWords());
}

std::optional<std::string> CBLookupItem::firstLetter() const { return CBString::getFirstLetter(theSortName()); }

// ---------------------------------------------------------------------------------------------------------------
// Usage and display

Value CBLookupItem::collectibles() const { return valueForKey("Collectibles"); }

int64_t CBLookupItem::used() const { return static_cast<int64_t>(relatedObjects("Collectibles").size()); }

std::string CBLookupItem::processedImagePath(std::string_view image, bool genericIconWhenEmpty) {
    if (image.empty()) {
        return genericIconWhenEmpty ? CBResources::resourcePath("GenericFolderIcon-16x16.png") : std::string();
    }
    std::filesystem::path expanded(platform::Paths::expandTilde(image));
    size_t components = 0;
    for (const auto& part : expanded) {
        (void)part;
        ++components;
    }
    if (components == 1) {
        if (auto folder = CBModelEnvironment::internalCoverDirectory()) {
            return (std::filesystem::path(*folder) / expanded).string();
        }
    }
    return std::string(image);
}

std::string CBLookupItem::imageProcessedPath() const { return processedImagePath(image(), true); }
std::string CBLookupItem::templateImageProcessedPath() const { return processedImagePath(templateImage(), false); }

// ---------------------------------------------------------------------------------------------------------------
// XML

std::string CBLookupItem::toXML(std::string_view elementName) const {
    std::string out = CBItem::toXML("") +
                      CBNameRow::templateNameElements(displayName(), theSortName(), image(), templateImage());
    return CBNameRow::wrapped(std::move(out), elementName);
}

void CBLookupItem::exportXMLToString(std::string& out, std::string_view nodeName, bool withDisplayElement) const {
    std::string n(nodeName);
    out += "<" + n + ">";
    if (!withDisplayElement) {
        out += EscapedStrings::escapedXMLString(displayName());
    } else {
        out += element("displayname", displayName());
        out += element("sortname", theSortName());
        if (!image().empty()) out += element("image", imageProcessedPath());
        if (!templateImage().empty()) out += element("templateimage", templateImageProcessedPath());
        if (!url().empty()) out += element("url", url());
    }
    out += "</" + n + ">";
}

std::vector<std::string> CBLookupItem::editLookupColumns() {
    return {"Sort Name", "Display Name", "Name", "The", "Used", "ID"};
}

std::vector<std::string> CBLookupItem::editLookupKeys() {
    return {"SortName", "DisplayName", "Name", "The", "used", "UniqueID",
            "Image", "TemplateImage", "ImageProcessedPath", "TemplateImageProcessedPath"};
}

}  // namespace trovex
