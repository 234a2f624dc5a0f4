/*
 * Gives named items their names and image values, which are kept in a related name row and not on
 * the item itself. The registered name keys read and write that row through nameValue and
 * setNameValue, so it must exist before a name can be stored; awakeFromInsert creates it. The
 * other methods split a leading article off a text, turn a stored image value into a path and
 * write the item as XML, where toXML wraps what templateXMLBody assembles.
 */
#include "core/model/CBNamedItem.h"

#include <filesystem>

#include "core/model/CBModel.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBNameRow.h"
#include "core/model/CBStoredValues.h"
#include "core/model/CBString.h"
#include "core/model/EscapedStrings.h"
#include "core/support/CBResources.h"
#include "platform/NamedOperations.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/TextFolding.h"
#include "platform/UserDefaults.h"

namespace trovex {

using platform::Value;

const platform::ClassInfo& CBNamedItem::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBNamedItem", &CBItem::staticClassInfo(), [](platform::ClassInfo& c) {
            registerNameKeys(c, {"DisplayName", "The", "SortName", "Image", "TemplateImage", "ImageUrl", "URL"});
            c.operation("generateFieldsFromDisplayName",
                        [](CBNamedItem& self) { self.generateFieldsFromDisplayName(); });
            c.operation("generateDisplayNameFromFields",
                        [](CBNamedItem& self) { self.generateDisplayNameFromFields(); });
            c.operation("updateSortName", [](CBNamedItem& self) { self.updateSortName(); });
            c.getter("theSortName", [](const CBNamedItem& self) { return self.theSortName(); });
            c.getter("used", [](const CBNamedItem& self) { return self.used(); });
            c.getter("ImageProcessedPath", &CBNamedItem::imageProcessedPath);
            c.getter("TemplateImageProcessedPath", &CBNamedItem::templateImageProcessedPath);
            c.getter("localImageFilePath", &CBNamedItem::localImageFilePath);
        });
    return info;
}

void CBNamedItem::registerNameKeys(platform::ClassInfo& c, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        std::string k = key;
        // Both accessors capture their own copy of the key, since they outlive the loop pass in
        // which k exists.
        c.property(
            k, [k](const CBNamedItem& self) { return self.nameValue(k); },
            [k](CBNamedItem& self, const Value& v) { self.setNameValue(v, k); });
    }
}

// The base class does its own setup first. An item without a context gets no name row here.
void CBNamedItem::awakeFromInsert() {
    CBItem::awakeFromInsert();
    if (platform::ManagedObjectContext* context = managedObjectContext()) {
        if (auto row = context->insertNewObject(nameRowEntity()))
            setRelatedObject(row.get(), CBModel::kNameRowRelationship);
    }
}

CBNameRow* CBNamedItem::nameRow() const { return relatedObjectAs<CBNameRow>(CBModel::kNameRowRelationship); }

// Without a row a name reads as null, and setNameValue leaves the value unstored instead of
// creating a row.
Value CBNamedItem::nameValue(std::string_view key) const {
    platform::ManagedObject* row = relatedObject(CBModel::kNameRowRelationship);
    return row ? CBStoredValues::get(*row, key) : Value();
}

void CBNamedItem::setNameValue(const Value& value, std::string_view key) {
    if (platform::ManagedObject* row = relatedObject(CBModel::kNameRowRelationship))
        CBStoredValues::set(*row, value, key);
}

// ---------------------------------------------------------------------------------------------------------------
// Naming

std::vector<std::string> CBNamedItem::articleWords() {
    std::vector<std::string> words;
    // Read afresh on each call. A missing list gives no words, and leadingArticle then finds no
    // article.
    Value list = platform::UserDefaults::standard().arrayForKey("kPreferencesTitleSort");
    if (list.isArray()) {
        for (const Value& v : list.array()) {
            if (v.isString()) words.push_back(v.string());
        }
    }
    return words;
}

// Tries the words in list order and the first match wins. For the word "the" and the text "The
// Matrix", the candidate is "the " with 4 code points, the prefix taken is "The ", and the result
// is "The" and "Matrix".
std::optional<std::pair<std::string, std::string>> CBNamedItem::leadingArticle(std::string_view text,
                                                                               const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        std::string candidate = CBString::stringByTrimmingLeadingAndEndingWhiteSpace(word);
        if (candidate.empty()) continue;
        // The added space makes the match end at a word boundary: "Theory" gives the prefix
        // "Theo", which differs from "the ". The text "The" alone has too few code points and does
        // not match.
        candidate += " ";
        // Counted in code points because upper and lower case forms of a letter can differ in byte
        // length; pos ends as the prefix's length in bytes.
        size_t wanted = platform::Text::codePointCount(candidate);
        size_t pos = 0;
        size_t taken = 0;
        while (taken < wanted && pos < text.size()) {
            platform::Text::nextCodePoint(text, pos);
            ++taken;
        }
        if (taken < wanted) continue;
        std::string_view prefix = text.substr(0, pos);
        if (platform::TextFolding::prepared(prefix, true, false) !=
            platform::TextFolding::prepared(candidate, true, false)) {
            continue;
        }
        // Taken from the text, not the word list, so it keeps the text's own spelling and its byte
        // size is the right place to cut.
        std::string article = CBString::stringByTrimmingLeadingAndEndingWhiteSpace(prefix);
        std::string rest = CBString::stringByTrimmingLeadingAndEndingWhiteSpace(text.substr(article.size()));
        return std::make_pair(article, rest);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------------
// Usage and display

int64_t CBNamedItem::used() const { return static_cast<int64_t>(relatedObjects("Collectibles").size()); }

std::string CBNamedItem::processedImagePath(std::string_view image, bool genericIconWhenEmpty) {
    if (image.empty()) {
        return genericIconWhenEmpty ? CBResources::resourcePath("GenericFolderIcon-16x16.png") : std::string();
    }
    std::filesystem::path expanded(platform::Paths::expandTilde(image));
    // One component means a bare file name, which is looked for in the image folder. "a.png"
    // counts 1; "/x/a.png" counts 3, as the root is a component too.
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

std::string CBNamedItem::imageProcessedPath() const { return processedImagePath(image(), true); }
std::string CBNamedItem::templateImageProcessedPath() const { return processedImagePath(templateImage(), false); }

// ---------------------------------------------------------------------------------------------------------------
// XML

std::string CBNamedItem::xmlElement(std::string_view name, std::string_view text) {
    std::string n(name);
    return "<" + n + ">" + EscapedStrings::exactlyEscapedXMLString(text) + "</" + n + ">";
}

void CBNamedItem::appendXMLElement(std::string& out, std::string_view name, std::string_view text) {
    EscapedStrings::appendExactlyEscapedXMLElement(out, name, text);
}

std::string CBNamedItem::wrapped(std::string body, std::string_view elementName) {
    // The body is already markup, so it goes in unescaped, unlike the text given to xmlElement.
    if (elementName.empty()) return body;
    std::string n(elementName);
    return "<" + n + ">" + body + "</" + n + ">";
}

std::string CBNamedItem::templateXMLBody() const {
    std::string out = CBItem::toXML("");
    std::string name = displayName();
    std::string sort = theSortName();
    if (!name.empty()) out += xmlElement("displayname", name);
    if (!sort.empty()) out += xmlElement("sortname", sort);
    // Tests the stored value, not the processed path: that path falls back to the generic icon, so
    // an item without an image would otherwise write the icon as its own.
    if (!image().empty()) out += xmlElement("image", imageProcessedPath());
    if (!templateImage().empty()) out += xmlElement("templateimage", templateImageProcessedPath());
    return out;
}

std::string CBNamedItem::toXML(std::string_view elementName) const { return wrapped(templateXMLBody(), elementName); }

}  // namespace trovex
