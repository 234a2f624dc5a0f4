#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CBItem.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectID.h"
#include "platform/xml/XmlDocument.h"

namespace trovex {

class CBCollectible;
class CBDocument;

// One proposed action of the whole-collection exchange: a local item (by object ID), a cloud item (an element
// of the service's reply), what is to be done and in which direction. The movie rows are CBConnectSyncItem.
// A row is used by one thread at a time; its context belongs to that thread.
class CBConnectSyncItemBase {
public:
    enum SyncType : int { Unknown = -1, Remove = 0, Add = 1, Update = 2, UploadCover = 3, DownloadCover = 4 };
    enum Direction : int { Up = 0, Down = 1 };

    CBConnectSyncItemBase(std::optional<platform::ManagedObjectID> collectibleID, int syncType, int direction,
                          platform::xml::XmlNode xmlNode, std::shared_ptr<const platform::xml::XmlDocument> owner,
                          std::string connectHash, bool isChecked);
    virtual ~CBConnectSyncItemBase() = default;

    static std::string syncTypeStringForType(int syncType);
    std::string iconName() const;
    // "red", "green", "orange", or "controlText" for the standard control text colour.
    std::string textColor() const;

    // ---- Fields ----
    std::optional<platform::ManagedObjectID> collectibleID;
    int syncType = Unknown;
    int direction = Up;
    platform::xml::XmlNode xmlNode;
    std::string connectHash;
    bool isChecked = true;
    std::map<std::string, std::string> tableColumnValuesDict;
    std::shared_ptr<platform::ManagedObjectContext> context;
    std::string lastError;
    std::string updatesList;

    const std::shared_ptr<const platform::xml::XmlDocument>& xmlDocument() const { return xmlDocument_; }

    // The local item in context with its user-defined values loaded; null when it cannot be found.
    std::shared_ptr<CBCollectible> collectible() const;

    // The text of the last node at the path below xmlNode; "" (or "0") when there is no element or no match.
    std::string stringFromXMLNodeForXPath(std::string_view path) const;
    std::string valuestringFromXMLNodeForXPath(std::string_view path) const;
    // The texts of every node at the path below xmlNode.
    std::set<std::string> stringSetFromXMLNodeForXPath(std::string_view path) const;

    // 0 when equal under the mode (0 always compared, 1 local non-empty, 2 cloud non-empty, 3 local empty,
    // 4 both non-empty), non-zero when different. Both texts are lower-cased and trimmed first.
    static int compareLocalStringWithConnectString(const std::optional<std::string>& local,
                                                   const std::optional<std::string>& connect, int comparisonMode);
    // The same on the first length characters of both texts.
    static int compareLocalStringWithConnectStringWithLength(const std::optional<std::string>& local,
                                                             const std::optional<std::string>& connect,
                                                             int comparisonMode, size_t length);
    static std::string stringFromSet(const std::set<std::string>& set);

    // 0 when the local and the cloud item agree, -1 when not; the differences are in updatesList. The base
    // reads the list the subclass wrote and appends it to the difference log (when there is one).
    virtual int compareWithCollectible();
    // Ordering by action; the subclass orders rows of one action further. Negative, 0 or positive.
    virtual int sortCompare(const CBConnectSyncItemBase& other) const;
    virtual void addTableColumnValuesToDict() = 0;
    virtual CBQueryType queryTypeForConnectXML() const = 0;

    bool canUploadCover() const;
    // Applies a ticked down row in that context: remove, add or update the local item. False for anything else.
    bool processIntoLocalCollection(const std::shared_ptr<platform::ManagedObjectContext>& newContext);

    // The cloud cover download, split so that the network fetch can run away from the main thread:
    // plan (main thread) → fetch (any thread) → store (main thread).
    struct CoverDownloadPlan {
        bool finished = false;  // nothing (more) to do; answer is the row's result
        bool answer = false;
        std::string address;
    };
    CoverDownloadPlan planCoverDownload(CBDocument& document) const;
    // Stores the fetched bytes as the local item's front cover. False, with a sentence for the person in
    // failure, when nothing came (why the fetch gave none, else that the service sent no picture) or the picture
    // could not be stored; the dirty flag is cleared either way once the image folder is there.
    bool storeDownloadedCover(CBDocument& document, const std::optional<std::vector<uint8_t>>& bytes,
                              std::string* failure = nullptr, const std::string& whyNoBytes = {}) const;
    // The whole download on the calling thread (the main thread), fetching with fetch.
    bool downloadCover(CBDocument& document,
                       const std::function<std::optional<std::vector<uint8_t>>(const std::string&)>& fetch) const;

    std::string getLastError() const { return lastError; }

    // The file the differences of a comparison are appended to, whenever it exists: "connectsynch.log" in the
    // application-support folder (the window's Details button opens it); nullopt without that folder.
    static std::optional<std::string> differenceLogPath();
    // Empties (creates anew) the difference log when there is one.
    static void startDifferenceLog();

protected:
    // The application's collectible entity for new items.
    virtual std::string collectibleEntityName() const = 0;

private:
    std::shared_ptr<CBCollectible> localItemWithHash(CBDocument& document) const;

    std::shared_ptr<const platform::xml::XmlDocument> xmlDocument_;
};

}  // namespace trovex
