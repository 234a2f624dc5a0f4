#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/registry/CBQueryType.h"
#include "platform/Object.h"
#include "platform/Value.h"
#include "platform/xml/XmlDocument.h"

namespace trovex {

// Plain fields with a getter and a setter, for the result classes.
#define CB_RESULT_FIELD(Type, getter, setter, initial)        \
public:                                                       \
    const Type& getter() const { return getter##_; }          \
    void setter(Type value) { getter##_ = std::move(value); } \
                                                              \
private:                                                      \
    Type getter##_ = initial;

// One node of the tree of on-line results: a found item, one of its editions, or the placeholder row shown
// while a node's children load. It holds the fields parsed from the reply (resultDetails, filled through
// the XML-parsing registry's search rows by loadXML), the detail XML of its item once fetched, its children
// and check box, and the image addresses and downloaded files an item takes from it.
//
// This is the data and the tree only: the searches a node runs, its window and the image downloads belong
// to the on-line layer, which sets these fields.
class CBSearchResult : public platform::Object {
    TROVEX_CLASS_INFO
public:
    using Ptr = std::shared_ptr<CBSearchResult>;
    using List = std::vector<Ptr>;

    CBSearchResult();
    ~CBSearchResult() override;

    // ---- Parsed fields ----
    const platform::Value::Dictionary& resultDetails() const { return resultDetails_; }
    void setResultDetails(platform::Value::Dictionary details) { resultDetails_ = std::move(details); }
    // One detail as text; nullopt when the details hold nothing under the key.
    std::optional<std::string> detail(std::string_view key) const;
    // Stores the text under the key; nullopt removes the key.
    void setDetail(std::string_view key, std::optional<std::string> text);

    CB_RESULT_FIELD(bool, isLoaded, setIsLoaded, false)
    CB_RESULT_FIELD(bool, collectibleHandlesResultXML, setCollectibleHandlesResultXML, false)
    CB_RESULT_FIELD(bool, retrieved, setRetrieved, false)
    CB_RESULT_FIELD(CBQueryType, queryType, setQueryType, CBQueryType{0})
    CB_RESULT_FIELD(std::optional<std::string>, detailXML, setDetailXML, std::nullopt)
    CB_RESULT_FIELD(int32_t, returnCode, setReturnCode, 0)
    CB_RESULT_FIELD(bool, isLoadingCell, setIsLoadingCell, false)
    CB_RESULT_FIELD(Ptr, loadingChild, setLoadingChild, nullptr)
    CB_RESULT_FIELD(bool, loadingFailed, setLoadingFailed, false)
    CB_RESULT_FIELD(bool, shouldHideCheckBox, setShouldHideCheckBox, false)
    CB_RESULT_FIELD(List, preFilterchildren, setPreFilterchildren, {})
    CB_RESULT_FIELD(bool, hasChildren, setHasChildren, false)
    CB_RESULT_FIELD(bool, isLeaf, setIsLeaf, false)
    CB_RESULT_FIELD(int64_t, childrenCount, setChildrenCount, 0)
    CB_RESULT_FIELD(bool, existsInDatabase, setExistsInDatabase, false)
    CB_RESULT_FIELD(std::optional<std::string>, localFrontCover, setLocalFrontCover, std::nullopt)
    CB_RESULT_FIELD(std::optional<std::string>, localBackCover, setLocalBackCover, std::nullopt)
    CB_RESULT_FIELD(std::optional<std::string>, localPreviewArt, setLocalPreviewArt, std::nullopt)
    CB_RESULT_FIELD(std::optional<std::string>, localMoviePoster, setLocalMoviePoster, std::nullopt)
    CB_RESULT_FIELD(std::optional<std::string>, localBackdrop, setLocalBackdrop, std::nullopt)
    CB_RESULT_FIELD(std::optional<std::string>, localSeriesBackdrop, setLocalSeriesBackdrop, std::nullopt)
    CB_RESULT_FIELD(std::optional<std::string>, remoteFrontCover, setRemoteFrontCover, std::nullopt)
    CB_RESULT_FIELD(std::optional<std::string>, remoteBackCover, setRemoteBackCover, std::nullopt)
    CB_RESULT_FIELD(std::optional<std::string>, remotePreviewArt, setRemotePreviewArt, std::nullopt)
    CB_RESULT_FIELD(std::optional<std::string>, remoteMoviePoster, setRemoteMoviePoster, std::nullopt)
    CB_RESULT_FIELD(std::optional<std::string>, remoteBackdrop, setRemoteBackdrop, std::nullopt)
    CB_RESULT_FIELD(std::optional<std::string>, remoteSeriesBackdrop, setRemoteSeriesBackdrop, std::nullopt)
    // The image kind the download chain fetches: 1 front cover, 2 back cover, 3 preview art, 4 poster,
    // 5 backdrop, 8 series backdrop.
    CB_RESULT_FIELD(int64_t, coverType, setCoverType, 0)
    CB_RESULT_FIELD(std::optional<std::string>, kwoID, setKwoID, std::nullopt)
    CB_RESULT_FIELD(bool, didAdd, setDidAdd, false)
    CB_RESULT_FIELD(bool, isPopular, setIsPopular, false)
    CB_RESULT_FIELD(bool, addBoxsetAsMovie, setAddBoxsetAsMovie, false)
    CB_RESULT_FIELD(bool, newFrontCoverWasSet, setNewFrontCoverWasSet, false)

public:
    // ---- Check box ----
    bool isChecked() const { return isChecked_; }
    void setIsChecked(bool checked) { isChecked_ = checked; }
    // Unchecks the node and, recursively, all its children.
    void clearSelection();

    // ---- Tree ----
    // The parent is not owned; null for a top-level node.
    CBSearchResult* parent() const { return parent_.lock().get(); }
    void setParent(const Ptr& parent) { parent_ = parent; }
    const List& children() const { return children_; }
    // The children, each with this node as parent; with filtered, the list also becomes preFilterchildren.
    void setChildren(List children, bool filtered = true);
    // Only when the node has no children yet: each new child gets this node as parent and this node's check
    // state, then setChildren.
    virtual void addChildren(List children);
    // The child at the index; null when there is none.
    virtual Ptr resultAtIndex(size_t index) const;
    virtual size_t filteredCount() const { return children_.size(); }

    // ---- Texts ----
    // The details' "identifier".
    std::optional<std::string> identifier() const { return detail("identifier"); }
    // The details' "title".
    virtual std::optional<std::string> resultDescription() const { return detail(titleKey()); }
    virtual std::optional<std::string> previewDescription() const { return detail(titleKey()); }
    std::optional<std::string> addDescription() const { return detail(titleKey()); }
    static std::string titleKey() { return "title"; }
    // The details hold a value under "clickRow".
    bool isClickRow() const { return resultDetails_.count("clickRow") != 0; }
    bool canPreview() const { return true; }

    // ---- Image addresses below one item node of the details XML (none here) ----
    virtual std::optional<std::string> relativeFrontCoverXPath() const { return std::nullopt; }
    virtual std::optional<std::string> relativeBackCoverXPath() const { return std::nullopt; }
    virtual std::optional<std::string> relativePreviewArtXPath() const { return std::nullopt; }
    virtual std::optional<std::string> relativeMoviePosterXPath() const { return std::nullopt; }
    virtual std::optional<std::string> relativeBackdropXPath() const { return std::nullopt; }
    virtual std::optional<std::string> relativeSeriesBackdropXPath() const { return std::nullopt; }
    virtual std::optional<std::string> seriesBackdropXPath() const { return std::nullopt; }

    // ---- Loading ----
    // queryType := the type; then, for each key of the type's list that has a row, the last node of the
    // row's XPath below node: its text goes into the details under the row's result key, and the row's
    // parse hook, when this class answers it, receives the node (null when there is none).
    void loadXML(const platform::xml::XmlNode& node, CBQueryType queryType);

    // Whether the open collection already holds an item with this result's on-line id. The document
    // installs the answer (nullopt where it cannot tell, such as off the main thread); without it nothing is
    // known and existsInDatabase is left as it is.
    using ExistsInDatabase = std::function<std::optional<bool>(const CBSearchResult&)>;
    static void setExistsInDatabaseResolver(ExistsInDatabase resolver);
    static std::optional<bool> resultExistsInDatabase(const CBSearchResult& result);

    // ---- Pictures the added item did not get ----
    // Noted where a download or a cover file failed, so that the add can tell the person which item lacks
    // which picture and why; the add clears the list before it fetches.
    struct MissingImage {
        std::string item;    // the item's title
        std::string kind;    // "front cover", "back cover", ...
        std::string reason;  // why, as the failing step said it
    };
    const std::vector<MissingImage>& imagesNotStored() const { return imagesNotStored_; }
    void noteImageNotStored(std::string item, int64_t kind, std::string reason);
    void clearImagesNotStored() { imagesNotStored_.clear(); }
    // The picture kind as a person names it: 1 "front cover", 2 "back cover", 3 "preview art", 4 "poster",
    // 5 to 7 "backdrop", 8 "series backdrop".
    static std::string imageKindName(int64_t kind);
    // What an alert says of pictures not stored: one line per item with the kinds it lacks, then each distinct
    // reason once. done says what happened to the items ("added", "updated", "saved").
    static std::string describeImagesNotStored(const std::vector<MissingImage>& missing, std::string_view done);

private:
    std::vector<MissingImage> imagesNotStored_;
    platform::Value::Dictionary resultDetails_;
    bool isChecked_ = false;
    std::weak_ptr<CBSearchResult> parent_;
    List children_;
};

}  // namespace trovex
