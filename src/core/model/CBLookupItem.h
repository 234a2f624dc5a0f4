#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/CBItem.h"
#include "core/model/CBNameRow.h"

namespace trovex {

class CBLookupItemDelegate;

// The base of every pick-list value (genres, formats, countries ...). Its names live in a separate name row
// (entity "LookupItemDelegate", relationship "Delegate"), created when the value is inserted; the name
// accessors read and write that row. A leading article is split off the display name and a sort name
// derived from the parts, only when a naming operation is called.
class CBLookupItem : public CBItem {
    TROVEX_CLASS_INFO
public:
    void awakeFromInsert() override;

    CBLookupItemDelegate* delegateRow() const;
    // A name attribute of the row (null without the row or the attribute); writes are ignored without the row.
    platform::Value nameValue(std::string_view key) const;
    void setNameValue(const platform::Value& value, std::string_view key);

    CB_NAME_PROPERTY(displayName, setDisplayName, "DisplayName")
    CB_NAME_PROPERTY(name, setName, "Name")
    CB_NAME_PROPERTY(the, setThe, "The")
    CB_NAME_PROPERTY(sortName, setSortName, "SortName")
    CB_NAME_PROPERTY(image, setImage, "Image")
    CB_NAME_PROPERTY(templateImage, setTemplateImage, "TemplateImage")
    CB_NAME_PROPERTY(imageUrl, setImageUrl, "ImageUrl")
    CB_NAME_PROPERTY(url, setURL, "URL")

    // ---- Naming ----
    // The and Name from DisplayName, then the sort name. A display name without an article clears The.
    virtual void generateFieldsFromDisplayName();
    virtual void generateDisplayNameFromFields();
    virtual void updateSortName();
    // SortName, else DisplayName, without a leading article of kPreferencesTitleSort.
    virtual std::string theSortName() const;
    std::optional<std::string> firstLetter() const;

    // ---- Usage ----
    // The collectibles that use the value (the relationship "Collectibles" here; the movie kinds answer
    // their own) and their number.
    platform::Value collectibles() const override;
    virtual int64_t used() const;

    // ---- Display ----
    // The image file: the generic folder icon for none, a bare name inside the open database's image folder,
    // any other path unchanged.
    std::string imageProcessedPath() const;
    std::string templateImageProcessedPath() const;
    std::string localImageFilePath() const { return image(); }
    std::string quickSearchTitle() const { return displayName(); }
    std::string quickSearchBottomLine() const { return {}; }

    // ---- XML ----
    std::string toXML(std::string_view elementName) const override;
    virtual void exportXMLToString(std::string& out, std::string_view nodeName, bool withDisplayElement) const;

    // Temporary rank while the edit window orders multi-value pick lists; never saved.
    const platform::Value& tempRank() const { return tempRank_; }
    void setTempRank(platform::Value rank) { tempRank_ = std::move(rank); }

    // Columns and keys of the pick-list manager's table.
    static std::vector<std::string> editLookupColumns();
    static std::vector<std::string> editLookupKeys();

    // The leading article of text and the remainder, both trimmed, when one of words (tried in order,
    // compared without regard to case) starts text and is followed by a space.
    static std::optional<std::pair<std::string, std::string>> leadingArticle(std::string_view text,
                                                                             const std::vector<std::string>& words);
    // The user's article words (kPreferencesTitleSort).
    static std::vector<std::string> articleWords();
    // The image rule shared by pick-list values and persons.
    static std::string processedImagePath(std::string_view image, bool genericIconWhenEmpty);

private:
    platform::Value tempRank_;
};

}  // namespace trovex
