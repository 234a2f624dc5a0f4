// The rows of the whole-collection exchange: comparing, ordering and applying one proposed action.
#include "core/sync/CBConnectSyncItemBase.h"

#include <filesystem>
#include <fstream>

#include "core/document/CBDocument.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBImageFiles.h"
#include "core/support/CBDebugger.h"
#include "core/support/NSFileManagerAdditions.h"
#include "platform/Text.h"
#include "platform/TextFolding.h"
#include "platform/store/FetchRequest.h"

namespace trovex {

namespace fs = std::filesystem;

// The row shares ownership of the XML document for as long as it lives, next to the node it reads
// from. The context is not set here, and collectible() answers null until it is.
CBConnectSyncItemBase::CBConnectSyncItemBase(std::optional<platform::ManagedObjectID> collectibleID_, int syncType_,
                                             int direction_, platform::xml::XmlNode xmlNode_,
                                             std::shared_ptr<const platform::xml::XmlDocument> owner,
                                             std::string connectHash_, bool isChecked_)
    : collectibleID(std::move(collectibleID_)),
      syncType(syncType_),
      direction(direction_),
      xmlNode(xmlNode_),
      connectHash(std::move(connectHash_)),
      isChecked(isChecked_),
      xmlDocument_(std::move(owner)) {
    tableColumnValuesDict["SyncType"] = syncTypeStringForType(syncType);
}

std::string CBConnectSyncItemBase::syncTypeStringForType(int type) {
    switch (type) {
        case Remove: return "Remove";
        case Add: return "Add";
        case Update: return "Update";
        case UploadCover: return "Upload Cover";
        case DownloadCover: return "Download Cover";
        case Unknown: return "Unknown";
        default: return "";
    }
}

std::string CBConnectSyncItemBase::iconName() const {
    switch (syncType) {
        case Remove: return "icon_remove_item.png";
        case Add: return "icon_add_manually.png";
        case Update: return "icon_edit_item.png";
        default: return "";
    }
}

std::string CBConnectSyncItemBase::textColor() const {
    switch (syncType) {
        case Remove: return "red";
        case Add: return "green";
        case Update: return "orange";
        default: return "controlText";
    }
}

// Needs both an id and a context, and answers null for an object of another type. Each call looks
// the object up again and runs loadFromUDFXML on it before handing it out.
std::shared_ptr<CBCollectible> CBConnectSyncItemBase::collectible() const {
    if (!collectibleID || !context) return nullptr;
    auto item = std::dynamic_pointer_cast<CBCollectible>(context->objectWithID(*collectibleID));
    if (item) item->loadFromUDFXML();
    return item;
}

std::string CBConnectSyncItemBase::stringFromXMLNodeForXPath(std::string_view path) const {
    if (!xmlNode) return "";
    std::vector<platform::xml::XmlNode> nodes = xmlNode.xpath(path);
    // When a path matches several nodes, the last one is taken. A missing node and an empty one
    // both read as empty text.
    return nodes.empty() ? "" : nodes.back().text();
}

// For elements read as numbers: a missing one gives "0". An element that is present but empty
// still gives empty text.
std::string CBConnectSyncItemBase::valuestringFromXMLNodeForXPath(std::string_view path) const {
    if (!xmlNode) return "0";
    std::vector<platform::xml::XmlNode> nodes = xmlNode.xpath(path);
    return nodes.empty() ? "0" : nodes.back().text();
}

std::set<std::string> CBConnectSyncItemBase::stringSetFromXMLNodeForXPath(std::string_view path) const {
    std::set<std::string> texts;
    if (!xmlNode) return texts;
    for (const platform::xml::XmlNode& node : xmlNode.xpath(path))
        texts.insert(platform::TextFolding::composed(node.text()));
    return texts;
}

// Both texts are lowercased, trimmed and composed first, and a missing one counts as empty, so "
// Alien" equals "alien". Answers -1, 0 or 1, where 0 also stands for a pair that the mode leaves
// out of the comparison.
int CBConnectSyncItemBase::compareLocalStringWithConnectString(const std::optional<std::string>& local,
                                                               const std::optional<std::string>& connect,
                                                               int comparisonMode) {
    // Composed: the two forms of one text ("Ame\u0301lie", "Am\u00e9lie") are no difference.
    auto prepare = [](const std::optional<std::string>& text) -> std::string {
        return text ? platform::TextFolding::composed(
                          platform::Text::trimWhitespaceAndNewlines(platform::Text::toLower(*text)))
                    : std::string();
    };
    const std::string a = prepare(local);
    const std::string b = prepare(connect);
    bool compared = true;
    // Mode 1 compares only when the local text is set, 2 only when the cloud's is, 3 only when the
    // local one is empty and 4 only when both are set; other values, 0 included, compare in any
    // case. Emptiness is judged after trimming, so a text of spaces counts as empty.
    switch (comparisonMode) {
        case 1: compared = !a.empty(); break;
        case 2: compared = !b.empty(); break;
        case 3: compared = a.empty(); break;
        case 4: compared = !a.empty() && !b.empty(); break;
        default: break;
    }
    if (!compared) return 0;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

int CBConnectSyncItemBase::compareLocalStringWithConnectStringWithLength(const std::optional<std::string>& local,
                                                                         const std::optional<std::string>& connect,
                                                                         int comparisonMode, size_t length) {
    // Characters, not bytes: a cut never splits a letter.
    auto cut = [length](const std::optional<std::string>& given) -> std::optional<std::string> {
        if (!given) return std::nullopt;
        // Counted in the composed form, which both sides are compared in.
        const std::optional<std::string> text = platform::TextFolding::composed(*given);
        size_t count = 0;
        for (size_t i = 0; i < text->size(); ++i) {
            // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. The cut
            // falls before the first byte of the character after the allowed ones: with a length
            // of 2, "éab" is cut at byte 3, since é takes two bytes, and gives "éa".
            if ((static_cast<unsigned char>((*text)[i]) & 0xC0) != 0x80 && count++ == length) return text->substr(0, i);
        }
        return text;
    };
    return compareLocalStringWithConnectString(cut(local), cut(connect), comparisonMode);
}

// The elements come in the set's sorted order, each followed by a separator, the last one too: A
// and B give "A, B, ".
std::string CBConnectSyncItemBase::stringFromSet(const std::set<std::string>& set) {
    std::string text;
    for (const std::string& element : set) text += element + ", ";
    return text;
}

std::optional<std::string> CBConnectSyncItemBase::differenceLogPath() {
    std::optional<std::string> support = NSFileManagerAdditions::applicationSupportDirectory();
    if (!support) return std::nullopt;
    return (fs::path(*support) / "connectsynch.log").string();
}

// Empties the log or creates it. compareWithCollectible appends only to a file that already
// exists, so this has to run first for differences to be written on a machine that has no log yet.
void CBConnectSyncItemBase::startDifferenceLog() {
    if (std::optional<std::string> path = differenceLogPath()) std::ofstream(*path, std::ios::trunc);
}

// Counts the pieces of updatesList between line breaks. The header line alone makes two, which
// means no difference; the header and one difference line make three, which answers -1. The text
// therefore has to be built before this call, as the derived class does.
int CBConnectSyncItemBase::compareWithCollectible() {
    size_t pieces = 1;
    for (char c : updatesList)
        if (c == '\n') ++pieces;
    if (pieces < 3) return 0;
    // The log is optional: without a support folder or an existing file nothing is written, and
    // the answer is still -1.
    if (std::optional<std::string> path = differenceLogPath(); path && fs::exists(*path)) {
        std::ofstream log(*path, std::ios::app | std::ios::binary);
        log << updatesList;
    }
    return -1;
}

int CBConnectSyncItemBase::sortCompare(const CBConnectSyncItemBase& other) const {
    // Rows are grouped by the numeric values of the action constants, so changing those values
    // changes the order of the table.
    return syncType < other.syncType ? -1 : (syncType == other.syncType ? 0 : 1);
}

bool CBConnectSyncItemBase::canUploadCover() const {
    std::shared_ptr<CBCollectible> item = collectible();
    if (!item) return false;
    std::optional<std::string> path = item->frontCoverImageLocationForUpload();
    // With the error code, a path that cannot be examined gives false instead of throwing.
    std::error_code error;
    return path && fs::is_regular_file(*path, error);
}

// Applies a checked download row to the given context and answers whether it did. Nothing is saved
// here; that is left to the caller.
bool CBConnectSyncItemBase::processIntoLocalCollection(
    const std::shared_ptr<platform::ManagedObjectContext>& newContext) {
    // Stored before the checks because collectible() looks the item up in it, so the row keeps the
    // new context even when the answer is false.
    context = newContext;
    if (!isChecked || direction != Down || !context) return false;
    switch (syncType) {
        case Remove: {
            std::shared_ptr<CBCollectible> item = collectible();
            if (!item) return false;
            context->deleteObject(*item);
            // The id is dropped with the object, so collectible() answers null afterwards instead
            // of looking up a deleted item.
            collectibleID.reset();
            return true;
        }
        case Add: {
            auto item = std::dynamic_pointer_cast<CBCollectible>(context->insertNewObject(collectibleEntityName()));
            if (!item) return false;
            item->autoSetIncrementedIndex();
            item->autoSetUniqueID();
            item->setConnectHash(connectHash);
            item->loadFromXMLRootItemNodeandOverrideFlag(xmlNode, queryTypeForConnectXML(), true);
            // From here on the row refers to the new item, and collectible() finds it.
            collectibleID = item->objectID();
            // Cleared after the load, since values that came from the cloud are not local changes
            // waiting to be uploaded. The update below does the same.
            item->setDirty(false);
            return true;
        }
        case Update: {
            std::shared_ptr<CBCollectible> item = collectible();
            if (!item) return false;
            item->loadFromXMLRootItemNodeandOverrideFlag(xmlNode, queryTypeForConnectXML(), true);
            item->setDirty(false);
            return true;
        }
        // Cover rows are not applied here: planCoverDownload and storeDownloadedCover handle the
        // picture on their own.
        default: return false;
    }
}

// Finds the item by its hash in the document's own context, independently of collectibleID and
// context. If several items share the hash, the first one fetched is used.
std::shared_ptr<CBCollectible> CBConnectSyncItemBase::localItemWithHash(CBDocument& document) const {
    platform::FetchRequest request(collectibleEntityName(),
                                   platform::Predicate::parse("ConnectHash = %@", {platform::Value(connectHash)}));
    std::vector<platform::ManagedObjectPtr> found = document.managedObjectContext()->executeFetchRequest(request);
    return found.empty() ? nullptr : std::dynamic_pointer_cast<CBCollectible>(found.front());
}

// Decides without any download. A row without a hash or a local item is finished with false, a
// cover that need not be fetched is finished with true, and otherwise the plan is unfinished and
// carries the address to fetch.
CBConnectSyncItemBase::CoverDownloadPlan CBConnectSyncItemBase::planCoverDownload(CBDocument& document) const {
    if (connectHash.empty()) return {true, false, {}};
    std::shared_ptr<CBCollectible> item = localItemWithHash(document);
    if (!item) return {true, false, {}};
    std::error_code error;
    std::optional<std::string> file = item->frontCoverImageLocationForUpload();
    uintmax_t localSize = file && fs::is_regular_file(*file, error) ? fs::file_size(*file, error) : 0;
    // file_size answers the largest uintmax_t when it fails, so the size is put back to 0, which
    // stands for no usable local cover.
    if (error) localSize = 0;
    const int64_t cloudSize = platform::integerFromText(valuestringFromXMLNodeForXPath("coverfrontfilesize"));
    // Equal sizes are taken as the same picture: 48213 bytes on both sides end the plan here. A
    // size of 0 means unknown or missing and does not count as a match.
    if (localSize != 0 && cloudSize != 0 && static_cast<int64_t>(localSize) == cloudSize) return {true, true, {}};
    std::string address = valuestringFromXMLNodeForXPath("coverfront");
    if (address.empty()) return {true, true, {}};
    return {false, false, address};
}

bool CBConnectSyncItemBase::storeDownloadedCover(CBDocument& document, const std::optional<std::vector<uint8_t>>& bytes,
                                                 std::string* failure, const std::string& whyNoBytes) const {
    auto fail = [failure](std::string reason) {
        if (failure) *failure = std::move(reason);
        return false;
    };
    // Looked up again because the item may have been deleted while the picture was being fetched.
    std::shared_ptr<CBCollectible> item = localItemWithHash(document);
    if (!item) return fail("The movie is no longer in the collection.");
    std::string reason;
    // Prepared before the bytes are looked at, so a storage problem is the reason reported even
    // when no picture came.
    std::optional<CBImageFiles::Storage> storage = CBImageFiles::preparedStorage(&reason);
    if (!storage) return fail(reason);
    bool stored = true;
    if (!bytes || bytes->empty()) {
        CB_DEBUG("No cover data received for " + connectHash);
        // fail answers false but does not leave the method here, so the dirty flag below is
        // cleared after a failed store as well.
        stored = fail(whyNoBytes.empty() ? std::string("KWO Cloud sent no picture.") : whyNoBytes);
    } else if (!item->saveCoverData(*bytes, storage->folder, 1, storage->internal, &reason)) {
        CB_DEBUG("Cover not stored: " + reason);
        stored = fail(reason);
    }
    item->setDirty(false);
    return stored;
}

// Does the whole download in one call: plan, fetch, store. fetch is called only for an unfinished
// plan; when it brings no bytes, storeDownloadedCover turns that into false.
bool CBConnectSyncItemBase::downloadCover(
    CBDocument& document, const std::function<std::optional<std::vector<uint8_t>>(const std::string&)>& fetch) const {
    CoverDownloadPlan plan = planCoverDownload(document);
    if (plan.finished) return plan.answer;
    return storeDownloadedCover(document, fetch(plan.address));
}

}  // namespace trovex
