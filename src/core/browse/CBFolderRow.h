#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "core/model/CBFolder.h"
#include "platform/Object.h"

namespace trovex {

// A folder as a row of the item list and the folder panel, which read their rows by key: "mainContent" (the
// icon, the title, with the item count when kPreferencesCounterInTreeFolders is on, and the image "transp"),
// the folder's display answers ("folderDisplayName", "folderCount", "Title", ...), the row itself for any key
// holding "_columnKey" (the list's columns sort on their key path followed by it and compare the rows), and
// nothing for any other key. Item rows are the items themselves.
class CBFolderRow : public platform::Object {
public:
    // parentRow: the folder row this one is shown below in the list (none at the top).
    explicit CBFolderRow(CBFolder::Ptr folder, std::shared_ptr<const CBFolderRow> parentRow = nullptr)
        : folder_(std::move(folder)), parentRow_(std::move(parentRow)) {}

    const CBFolder::Ptr& folder() const { return folder_; }
    // Kept by the row itself: a row outlives the list it was shown in (a selection kept over a rebuild), and the
    // old folder's own parent goes with the old tree.
    const std::shared_ptr<const CBFolderRow>& parentRow() const { return parentRow_; }

    platform::Value valueForKey(std::string_view key) const override;
    // Rows never take values.
    void setValueForKey(const platform::Value&, std::string_view) override {}
    // The count badge of a folder in the folder panel: none for a folder that never shows one; otherwise the
    // number of its items, on every folder when kPreferencesCounterInTreeFolders is on, else on the root alone.
    static std::optional<int64_t> panelBadge(const CBFolder& folder, bool isRoot);

    // The order of two folder rows: their titles, compared as plain text.
    int compare(const CBFolderRow& other) const;
    std::string description() const override { return folder_ ? folder_->description() : std::string(); }

private:
    CBFolder::Ptr folder_;
    std::shared_ptr<const CBFolderRow> parentRow_;
};

}  // namespace trovex
