#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CBImageKeyword.h"
#include "core/model/CBImageParam.h"
#include "core/model/CBNamedItem.h"

namespace trovex {

class CBLookupItemDelegate;

// The base of every pick-list value (genres, formats, countries ...). Its names live in a name row of entity
// "LookupItemDelegate" (see CBNamedItem). A leading article is split off the display name and a sort name
// derived from the parts, only when a naming operation is called.
class CBLookupItem : public CBNamedItem {
    TROVEX_CLASS_INFO
public:
    std::string_view nameRowEntity() const override { return "LookupItemDelegate"; }
    CBLookupItemDelegate* delegateRow() const;

    CB_NAME_PROPERTY(name, setName, "Name")

    // ---- Naming ----
    // The and Name from DisplayName, then the sort name. A display name without an article clears The.
    void generateFieldsFromDisplayName() override;
    void generateDisplayNameFromFields() override;
    void updateSortName() override;
    // SortName, else DisplayName, without a leading article of kPreferencesTitleSort.
    std::string theSortName() const override;
    std::string theSortNameOf(const std::string& storedSortName, const std::string& displayName) const override;
    std::optional<std::string> firstLetter() const;

    // ---- Usage ----
    // The collectibles that use the value (the relationship "Collectibles" here; the movie kinds answer
    // their own).
    platform::Value collectibles() const override;

    // ---- Display ----
    std::string quickSearchTitle() const { return displayName(); }
    std::string quickSearchBottomLine() const { return {}; }

    // ---- Cover image search ----
    // A pick-list value takes no part in cover searches: none of these (box sets answer their own).
    virtual std::optional<CBImageKeywords> getImageKeywords() const { return std::nullopt; }
    virtual std::optional<CBImageKeywords> getAdditionalKeywords() const { return std::nullopt; }
    virtual std::optional<CBImageParams> getImageParams() const { return std::nullopt; }
    virtual std::optional<CBImageParams> getNotificationParams() const { return std::nullopt; }

    // ---- XML ----
    void exportXMLToString(std::string& out, std::string_view nodeName, bool withDisplayElement) const override;

    // Temporary rank while the edit window orders multi-value pick lists; never saved.
    const platform::Value& tempRank() const { return tempRank_; }
    void setTempRank(platform::Value rank) { tempRank_ = std::move(rank); }

    // Columns and keys of the pick-list manager's table.
    static std::vector<std::string> editLookupColumns();
    static std::vector<std::string> editLookupKeys();

private:
    platform::Value tempRank_;
};

}  // namespace trovex
