#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/CBItem.h"

// A text accessor pair over the name row, for use inside the class body of a named item.
#define CB_NAME_PROPERTY(getter, setter, key)                           \
    std::string getter() const { return nameValue(key).stringValue(); } \
    void setter(std::string_view v) { setNameValue(::trovex::platform::Value(v), key); }

namespace trovex {

class CBNameRow;

// What pick-list values (CBLookupItem) and persons (CBPerson) share: their names live in a name row (the
// to-one "Delegate", a CBNameRow) created when the item is inserted, and the name accessors read and
// write that row; the naming operations of the pick-list manager; the image paths; the template XML.
class CBNamedItem : public CBItem {
    TROVEX_CLASS_INFO
public:
    void awakeFromInsert() override;
    // The entity of the name row made at insertion.
    virtual std::string_view nameRowEntity() const = 0;

    CBNameRow* nameRow() const;
    // A name attribute of the row (null without the row or the attribute); writes are ignored without the row.
    platform::Value nameValue(std::string_view key) const;
    void setNameValue(const platform::Value& value, std::string_view key);

    CB_NAME_PROPERTY(displayName, setDisplayName, "DisplayName")
    CB_NAME_PROPERTY(the, setThe, "The")
    CB_NAME_PROPERTY(sortName, setSortName, "SortName")
    CB_NAME_PROPERTY(image, setImage, "Image")
    CB_NAME_PROPERTY(templateImage, setTemplateImage, "TemplateImage")
    CB_NAME_PROPERTY(imageUrl, setImageUrl, "ImageUrl")
    CB_NAME_PROPERTY(url, setURL, "URL")

    // ---- Naming (the pick-list manager's operations) ----
    // The parts from DisplayName, then the sort name.
    virtual void generateFieldsFromDisplayName() = 0;
    virtual void generateDisplayNameFromFields() = 0;
    virtual void updateSortName() = 0;
    // The name lists, folders and exports sort on.
    virtual std::string theSortName() const = 0;
    // What theSortName answers for a row holding these stored names, so that names read from the store
    // without making the value sort as the value does.
    virtual std::string theSortNameOf(const std::string& storedSortName, const std::string& displayName) const = 0;

    // ---- Usage ----
    // The number of items that use the value: the relationship "Collectibles" here.
    virtual int64_t used() const;
    // What used() counts, so that a list can count the uses of all its values in one read of the store: the
    // members of the to-many relationship named, each once, or, where countedToOnes is not empty, each once for
    // every one of those to-one relationships of it that is set.
    struct UsageCount {
        std::string_view relationship;
        std::vector<std::string_view> countedToOnes;
    };
    virtual UsageCount usageCount() const { return {"Collectibles", {}}; }

    // ---- Display ----
    // The image file: the generic folder icon for none, a bare name inside the open database's image folder,
    // any other path unchanged. The template image has no icon for none.
    std::string imageProcessedPath() const;
    std::string templateImageProcessedPath() const;
    std::string localImageFilePath() const { return image(); }
    // The image at imageProcessedPath.
    platform::Value defaultItemSmallIcon() const override { return platform::Value(imageProcessedPath()); }

    // ---- XML ----
    // The template form: the item part, the name elements, wrapped in elementName when it is not empty.
    std::string toXML(std::string_view elementName) const override;
    // One element of the export and template XML; without the display element only the escaped display name.
    virtual void exportXMLToString(std::string& out, std::string_view nodeName, bool withDisplayElement) const = 0;

    // The leading article of text and the remainder, both trimmed, when one of words (tried in order,
    // compared without regard to case) starts text and is followed by a space.
    static std::optional<std::pair<std::string, std::string>> leadingArticle(std::string_view text,
                                                                             const std::vector<std::string>& words);
    // The user's article words (kPreferencesTitleSort).
    static std::vector<std::string> articleWords();
    // The image rule of imageProcessedPath; genericIconWhenEmpty chooses the folder icon for no image.
    static std::string processedImagePath(std::string_view image, bool genericIconWhenEmpty);

    // "<name>text</name>" with the text escaped for XML.
    static std::string xmlElement(std::string_view name, std::string_view text);
    // xmlElement appended to out, without the element's own string (an export writes millions of them).
    static void appendXMLElement(std::string& out, std::string_view name, std::string_view text);
    // The body in an element of that name, or the body alone for an empty name.
    static std::string wrapped(std::string body, std::string_view elementName);

protected:
    // The template form without the enclosing element: the item part, then "displayname", "sortname",
    // "image" and "templateimage", each left out when its source is empty. Kinds append their own elements.
    virtual std::string templateXMLBody() const;

    // Key-value coding of name keys a kind adds to the shared ones: each key reads and writes the row.
    static void registerNameKeys(platform::ClassInfo& c, std::initializer_list<const char*> keys);
};

}  // namespace trovex
