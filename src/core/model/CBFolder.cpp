/*
 * Answers what a node of the folder tree shows and how it is identified, working from the grouping
 * value, the metadata record and the parent chain. Names, identifiers and paths are computed at
 * each request, so a changed title, value or id shows in the next answer, and in the identifiers
 * of the nodes below. A fixed title, an own icon or a nonzero folderID goes before what the
 * grouping value would give. The names and counts also serve displayValueForKey, which supplies
 * the sort values for the graph data.
 */
#include "core/model/CBFolder.h"

#include <algorithm>
#include <cstdio>

#include "core/model/CBCollectible.h"
#include "core/model/CBItem.h"
#include "core/support/CBDebugger.h"
#include "platform/ValueTransformer.h"

namespace trovex {

// alwaysBuild is copied from the parent here once; setting it on the parent later does not reach
// nodes that exist already.
CBFolder::CBFolder(CBFolder* parentFolder, platform::Value folderItem, CBFolderMetadata metadata, int64_t level,
                   platform::ManagedObjectContext* context)
    : parentFolder_(parentFolder),
      folderItem_(std::move(folderItem)),
      folderMetadata_(std::move(metadata)),
      folderLevel_(level),
      context_(context),
      alwaysBuild_(parentFolder && parentFolder->alwaysBuild()) {}

void CBFolder::setCollectibles(const Items& items) {
    // Built apart from rootItems_, because the caller may pass this node's own collectibles(). A,
    // B, A becomes A, B.
    Items unique;
    unique.reserve(items.size());
    for (const platform::ManagedObjectPtr& item : items) {
        if (std::find(unique.begin(), unique.end(), item) == unique.end()) unique.push_back(item);
    }
    rootItems_ = std::move(unique);
}

void CBFolder::setChildFolders(const std::vector<Ptr>& children) {
    childFolders_.reset();
    // Only the last node is tested, and a null one passes, so code that walks childFolders_ has to
    // check each child for null.
    if (!children.empty() && children.back() && children.back()->theCollectible()) return;
    childFolders_ = children;
}

// ---- What the node shows ----

namespace {

using platform::Value;

// The grouping value as a stored item; nullptr for texts, numbers and no value.
const CBItem* storedFolderItem(const Value& folderItem) {
    // An object of another class gives nullptr too and is then treated like a plain value. The
    // pointer is borrowed from folderItem, which has to stay alive while it is used.
    return folderItem.isObject() ? dynamic_cast<const CBItem*>(folderItem.object().get()) : nullptr;
}

std::string folderCountText(const std::string& name, int64_t count) {
    return name + " (" + std::to_string(count) + ")";
}

// Ordering of two display values as the graphs sort them: numbers by value, anything else by its text.
int compareFolderValues(const Value& a, const Value& b) {
    if (auto order = Value::compareNumbers(a, b)) return *order;
    // Texts compare by their bytes, so capitals come before small letters: "Zoo" before "apple".
    std::string left = a.stringValue(), right = b.stringValue();
    return left < right ? -1 : left > right ? 1 : 0;
}

// UTF-8 bytes outside the unreserved characters of an address as %XX.
std::string percentEscapedFolderPath(std::string_view text) {
    std::string out;
    // The byte has to be unsigned: a negative char would print as more than two hex digits and be
    // cut off by the buffer. 0xC3 gives "%C3", which with its terminator fills the four chars.
    for (unsigned char c : text) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

}  // namespace

std::string CBFolder::folderDisplayName() const {
    if (folderTitle_) return *folderTitle_;
    if (folderItem_.isNull() || CBFolderMetadataIsNull(folderMetadata_)) return "Unknown";
    if (const CBItem* item = storedFolderItem(folderItem_))
        return item->valueForKeyPath(folderMetadata_.folderTitleKeyPath.value_or("")).stringValue();
    // A transformer name that finds no transformer falls through to the plain text below.
    if (folderMetadata_.valueTransformerClass)
        if (auto transformer = platform::ValueTransformer::named(*folderMetadata_.valueTransformerClass))
            return transformer->transformedValue(folderItem_).stringValue();
    return folderItem_.stringValue();
}

std::string CBFolder::folderSortName() const {
    if (folderTitleSort_) return *folderTitleSort_;
    if (folderItem_.isNull()) return "Unknown";
    if (const CBItem* item = storedFolderItem(folderItem_)) {
        if (CBFolderMetadataIsNull(folderMetadata_) || !folderMetadata_.sortKeyPath) return "Unknown";
        Value sortName = item->valueForKeyPath(*folderMetadata_.sortKeyPath);
        return sortName.isNull() ? "Unknown" : sortName.stringValue();
    }
    // The value transformer is not applied here, so a transformed value sorts by its untransformed
    // text.
    return folderItem_.stringValue();
}

std::string CBFolder::folderDisplayNameCount() const { return folderCountText(folderDisplayName(), folderCount()); }

int64_t CBFolder::numberOfChildFolders() const {
    size_t count = childFolders_ ? childFolders_->size() : 0;
    if (count > 0) return static_cast<int64_t>(count);
    return isLeaf_ ? 0 : 1;
}

Value CBFolder::folderIcon() const {
    if (!theFolderIcon_.isNull()) return theFolderIcon_;
    if (const CBItem* item = storedFolderItem(folderItem_)) return item->defaultItemSmallIcon();
    return Value(kSystemFolderIcon);
}

Value CBFolder::displayValueForKey(std::string_view key) const {
    if (key == "folderDisplayName" || key == "Title" || key == "imageTitle") return Value(folderDisplayName());
    if (key == "folderSortName" || key == "theSortTitle") return Value(folderSortName());
    // Counts are returned as numbers, not texts, so the graphs sort 9 before 10.
    if (key == "folderCount" || key == "numberOfCollectibles" || key == "folderCountNumber")
        return Value(folderCount());
    if (key == "folderDisplayNameCount") return Value(folderDisplayNameCount());
    if (key == "numberOfChildFolders") return Value(numberOfChildFolders());
    if (key == "folderIcon" || key == "defaultItemSmallIcon" || key == "collectibleDefaultItemSmallIcon")
        return folderIcon();
    if (key == "defaultFolderIcon" || key == "imageRepresentation") return Value(kSystemFolderIcon);
    if (key == "imageUID") return Value("DefaultImage");
    if (key == "CollectionStatus") return Value("-1");
    return Value();
}

std::string CBFolder::description() const {
    return folderDisplayName() + " (" + folderSortName() + ") - " + std::to_string(folderCount());
}

// ---- Identifiers ----

int64_t CBFolder::folderItemUniqueID() const {
    // Zero stands for "no number set", so a folderID of 0 cannot override the id taken from the
    // value.
    if (folderID_ != 0) return folderID_;
    if (folderItem_.isNull()) return 0;
    if (const CBItem* item = storedFolderItem(folderItem_)) return item->uniqueIDValue();
    // folderSortName looks at the fixed sort title first, so a node whose fixed sort title is
    // "Yes" gets 1 as well.
    if (folderSortName() == "Yes") return 1;
    return folderItem_.integerValue();
}

std::string CBFolder::identifier() const {
    std::string own = std::to_string(folderItemUniqueID());
    return parentFolder_ ? parentFolder_->identifier() + "_" + own : own;
}

CBFolder* CBFolder::folderWithIdentifier(std::string_view identifier) {
    // The first number stands for this node and is not compared. "0_3_1" on the root leaves "3_1"
    // and looks for child 3; that child leaves "1" and looks for child 1, which gets "1", finds no
    // underscore and returns itself.
    size_t first = identifier.find('_');
    if (first == std::string_view::npos) return this;
    std::string_view rest = identifier.substr(first + 1);
    int64_t wanted = platform::integerFromText(rest.substr(0, rest.find('_')));
    CB_DEBUG("uniqueID " + std::to_string(wanted));
    if (!childFolders_) return nullptr;
    // The first child with the wanted id decides the result; a later sibling with the same id is
    // not tried, even when the search below the first one fails.
    for (const Ptr& child : *childFolders_)
        if (child && child->folderItemUniqueID() == wanted) return child->folderWithIdentifier(rest);
    return nullptr;
}

std::string CBFolder::path() const {
    std::string own = percentEscapedFolderPath(identifier());
    return parentFolder_ ? parentFolder_->path() + "/" + own : own;
}

std::vector<CBFolder::PathCell> CBFolder::pathCells() const {
    // The parent's cells are fetched first, which puts the root at the front and this node last.
    std::vector<PathCell> cells = parentFolder_ ? parentFolder_->pathCells() : std::vector<PathCell>{};
    if (parentFolder_)
        cells.push_back(PathCell{std::nullopt, path(), folderDisplayName()});
    else
        cells.push_back(PathCell{"icon_home.png", path(), ""});
    return cells;
}

// ---- Graph data ----

std::optional<platform::Value::Dictionary> CBFolder::statisticsForMaxItem(int64_t maxItems, std::string_view sortKey,
                                                                          bool ascending, bool groupOthers) const {
    if (!childFolders_ || childFolders_->empty()) return std::nullopt;
    std::vector<std::pair<Value, const CBFolder*>> keyed;
    // Each sort value is computed once per child before sorting, not at each comparison. The plain
    // pointers stay valid because childFolders_ owns the nodes throughout.
    for (const Ptr& child : *childFolders_)
        if (child) keyed.emplace_back(child->displayValueForKey(sortKey), child.get());
    // Children with equal sort values keep their order in the tree. Both directions use a strict
    // comparison, as the sort requires; negating the ascending one would call equal values out of
    // order.
    std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto& a, const auto& b) {
        int order = compareFolderValues(a.first, b.first);
        return ascending ? order < 0 : order > 0;
    });
    // Grouping reserves one place for "Others". With counts 9, 5, 3, 2 in descending order and
    // maxItems 3, the limit is 2: 2 and 3 are taken off and the values become 9, 5, 5. Without
    // grouping, 9, 5, 3 remain. Exactly maxItems children still lose their last one to "Others".
    int64_t limit = groupOthers ? maxItems - 1 : maxItems;
    int64_t others = 0;
    // The limit can be negative (maxItems 0 with grouping gives -1), hence the signed comparison
    // and the test for an empty list, which ends the loop.
    while (!keyed.empty() && static_cast<int64_t>(keyed.size()) > limit) {
        others += keyed.back().second->folderCount();
        keyed.pop_back();
    }
    Value::Array values, texts, textsOnly;
    for (const auto& [key, folder] : keyed) {
        values.emplace_back(folder->folderCount());
        texts.emplace_back(folder->folderDisplayNameCount());
        textsOnly.emplace_back(folder->folderDisplayName());
    }
    // When the folders left out hold no items, the sum is 0 and no "Others" entry is added.
    if (groupOthers && others > 0) {
        values.emplace_back(others);
        texts.emplace_back(folderCountText("Others", others));
        textsOnly.emplace_back("Others");
    }
    return Value::Dictionary{{"values", Value(std::move(values))},
                             {"texts", Value(std::move(texts))},
                             {"textsOnly", Value(std::move(textsOnly))}};
}

}  // namespace trovex
