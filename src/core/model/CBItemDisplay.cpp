// What the outline's first column and the quick search show of any item.
#include <thread>

#include "core/model/CBItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBString.h"
#include "core/model/transformers/CBNameTableTransformer.h"
#include "core/registry/CBRegistries.h"
#include "core/support/CBDebugger.h"
#include "platform/MainQueue.h"
#include "platform/NamedOperations.h"
#include "platform/NotificationCenter.h"
#include "platform/Thread.h"
#include "platform/ValueTransformer.h"
#include "platform/image/ImageCodec.h"

namespace trovex {

using platform::Value;

namespace {

// Posted by storeQuickSearchImage with the item's unique id as its object, or null for an item
// without one.
constexpr const char* kQuickSearchImageDownloaded = "CBQuickSearchImageDownloaded";

// Whether object answers key as a message of its own: a registered operation, or an attribute or
// relationship of its entity.
bool answersKey(const platform::Object& object, std::string_view key) {
    // Callers test a key here before valueForKey, so that an item class lacking it yields an empty
    // result. "self" is accepted without asking the object.
    if (key == "self" || object.respondsToSelector(key)) return true;
    if (auto* managed = dynamic_cast<const platform::ManagedObject*>(&object)) {
        const platform::EntityDescription& entity = managed->entity();
        return entity.hasAttribute(key) || entity.hasRelationship(key);
    }
    return false;
}

// The getters are const while self() is called on a mutable item, hence the cast.
Value selfValue(const CBItem& item) { return Value(const_cast<CBItem&>(item).self()); }

// The text of the main list's first column for the item: its binding key path followed part by part, a part
// the current object does not answer skipped.
std::string firstColumnText(const CBItem& item) {
    // No configured column or no registries gives an empty text, not an error.
    std::optional<std::string> identifier = CBModelEnvironment::listTableFirstColumnIdentifier();
    if (!identifier || identifier->empty()) return {};
    const CBRegistries* registries = CBModelEnvironment::registries();
    if (!registries) return {};
    CBTableColumnMetadata record = registries->tableColumnMetadataForKey(*identifier);
    Value current = selfValue(item);
    if (record.columnBindingKeyPath) {
        // With "mainParent.Title", the mainParent getter registered below answers the item itself
        // and Title is then read from it. If an object in "A.B.C" does not answer B, C is asked of
        // that same object.
        for (const std::string& part : CBString::componentsSeparatedByCharacter(*record.columnBindingKeyPath, '.')) {
            // Once a part has led to a text, a number or null, the remaining parts change nothing.
            if (!current.isObject() || !current.object()) continue;
            if (answersKey(*current.object(), part)) current = current.object()->valueForKey(part);
        }
    }
    // Texts and numbers are shown; a path ending at null, an object or any other kind of value
    // gives an empty text.
    if (current.isString()) return current.string();
    if (current.isNumber()) return current.stringValue();
    return {};
}

}  // namespace

void CBItem::registerDisplayOperations(platform::ClassInfo& c) {
    c.getter("collectibleDefaultItemSmallIcon", &CBItem::collectibleDefaultItemSmallIcon);
    // An item is its own main parent here. CBItemSupport::mainParent asks for this key by name.
    c.getter("mainParent", [](const CBItem& self) { return selfValue(self); });
    c.getter("mainContent", &CBItem::mainContent);
    c.operation("alphaNumericCompare:",
                [](const CBItem& self, const std::string& text) { return self.alphaNumericCompare(text); });
    // An argument that is not a text counts as an empty one, which gives an empty result.
    c.operation("reverseBack:", [](const CBItem&, const Value& text) {
        return reverseBack(text.isString() ? std::string_view(text.string()) : std::string_view());
    });
    c.getter("localImageFilePath", [](const CBItem& self) { return self.localImageFilePath(); });
    c.getter("quickSearchTitle", [](const CBItem& self) { return self.quickSearchTitle(); });
    c.getter("quickSearchBottomLine", [](const CBItem& self) { return self.quickSearchBottomLine(); });
    c.getter("quickSearchImageURL", [](const CBItem& self) { return self.quickSearchImageURL(); });
    c.getter("quickSearchNrCollectibles", &CBItem::quickSearchNrCollectibles);
    c.getter("quickSearchNrCollectiblesInCurrentCollection", &CBItem::quickSearchNrCollectiblesInCurrentCollection);
    c.getter("quickSearchNrValue", &CBItem::quickSearchNrValue);
    c.operation("downloadQuickSearchImage:",
                [](CBItem& self, const std::string& url) { self.downloadQuickSearchImage(url); });
}

Value CBItem::collectibleDefaultItemSmallIcon() const { return valueForKey("defaultItemSmallIcon"); }

// The result has four places in a fixed order: icon, first-column text, status icon, the item. A
// missing icon becomes an empty text, so that no place is null.
Value CBItem::mainContent() const {
    Value icon = collectibleDefaultItemSmallIcon();
    Value status;
    if (answersKey(*this, "CollectionStatus")) {
        // The transformer is found by name, so its class has to be registered before the look-up.
        // When none is found, status stays null.
        CBNameTableTransformer::registerClasses();
        if (auto transformer = platform::ValueTransformer::named("CBNumberCollectionStatusIconTransformer"))
            status = transformer->transformedValue(valueForKey("CollectionStatus"));
    }
    return Value(Value::Array{icon.isNull() ? Value(std::string()) : icon, Value(firstColumnText(*this)),
                              status.isNull() ? Value(std::string()) : status, selfValue(*this)});
}

// A title that is missing or not a text is compared as an empty text.
int CBItem::alphaNumericCompare(std::string_view text) const {
    Value title = valueForKey("Title");
    return CBString::alphaNumericCompare(title.isString() ? title.string() : std::string(), text);
}

// Turns the parts around ", " back to front by putting each new part before what is built so far:
// "Matrix, The" gives "Matrix ", then "The Matrix ", and at last "The Matrix". A comma without a
// space after it does not split.
std::string CBItem::reverseBack(std::string_view text) {
    if (text.empty()) return {};
    std::string built;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(", ", start);
        std::string_view part = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
        built = std::string(part) + " " + built;
        if (comma == std::string_view::npos) break;
        start = comma + 2;
    }
    // Every part was added with a space behind it. The loop has run at least once, so there is a
    // last character to drop.
    built.pop_back();
    return built;
}

std::string CBItem::quickSearchTitle() const {
    if (!answersKey(*this, "DisplayName")) return {};
    Value name = valueForKey("DisplayName");
    return name.isString() ? name.string() : std::string();
}

int64_t CBItem::quickSearchNrCollectibles() const {
    Value items = collectibles();
    return items.isArray() ? static_cast<int64_t>(items.array().size()) : 0;
}

int64_t CBItem::quickSearchNrCollectiblesInCurrentCollection() const {
    // Without a current collection every collectible counts; with one, only those its predicate
    // accepts.
    std::optional<platform::Predicate> collection = CBModelEnvironment::collectionPredicate();
    if (!collection) return quickSearchNrCollectibles();
    Value items = collectibles();
    if (!items.isArray()) return 0;
    int64_t count = 0;
    for (const Value& item : items.array()) {
        if (collection->evaluate(item)) ++count;
    }
    return count;
}

std::string CBItem::quickSearchNrValue() const {
    int64_t count = quickSearchNrCollectiblesInCurrentCollection();
    // A count of zero is shown as nothing, not as "0".
    return count < 1 ? std::string() : std::to_string(count);
}

// ---------------------------------------------------------------------------------------------------------------
// Quick-search picture

CBItem::QuickSearchPicture& CBItem::quickSearchPicture() {
    // Created on the first write, so items whose picture was never asked for carry only a null
    // pointer. keptQuickSearchImage reads without creating it.
    if (!quickSearchPicture_) quickSearchPicture_ = std::make_unique<QuickSearchPicture>();
    return *quickSearchPicture_;
}

std::optional<platform::Image> CBItem::keptQuickSearchImage() const {
    return quickSearchPicture_ ? quickSearchPicture_->image : std::nullopt;
}

// Tries the kept picture, then the URL, then the local file. A non-empty URL decides alone: when
// its download fails, the local file is not tried. On the main thread nullopt can also mean that
// the picture is still on its way.
std::optional<platform::Image> CBItem::quickSearchImage() {
    if (quickSearchPicture_ && quickSearchPicture_->image) return quickSearchPicture_->image;
    std::string url = quickSearchImageURL();
    if (!url.empty()) {
        // A failed address is not fetched again on each redraw; if the item's URL changes, the new
        // one is tried.
        if (quickSearchPicture_ && url == quickSearchPicture_->failedURL) return std::nullopt;
        if (!platform::isMainThread()) {
            // A background context's item: this thread may block, and the picture must stay on it.
            downloadQuickSearchImage(url);
            return keptQuickSearchImage();
        }
        // Set while a fetch is under way, so repeated calls for a visible row do not start one
        // thread each.
        if (quickSearchImageDownloading_) return std::nullopt;
        CBModelEnvironment::Downloader downloader = CBModelEnvironment::quickSearchImageDownloader();
        // Tested before the flag is set: returning after that would leave the flag on with no
        // thread to clear it.
        if (!downloader) return std::nullopt;
        quickSearchImageDownloading_ = true;
        // A weak pointer, so that a slow download does not keep the item alive.
        std::weak_ptr<platform::Object> weak = weak_from_this();
        // The fetch and the decoding run on a thread of their own; the item is only touched back on the main
        // thread, and only while it still exists.
        std::thread([weak, url, downloader = std::move(downloader)] {
            std::optional<std::vector<uint8_t>> data = downloader(url);
            std::optional<platform::Image> image;
            // Only the size travels on to the main thread, for the log line; the raw bytes end
            // with this thread.
            size_t byteCount = data ? data->size() : 0;
            if (byteCount > 0) image = platform::decodeImage(*data);
            platform::MainQueue::async([weak, url, image = std::move(image), byteCount]() mutable {
                std::shared_ptr<platform::Object> object = weak.lock();
                auto* item = dynamic_cast<CBItem*>(object.get());
                if (!item) return;
                // Cleared after success and failure alike; left set, it would block every later
                // download for this item.
                item->quickSearchImageDownloading_ = false;
                if (image) {
                    item->storeQuickSearchImage(std::move(*image), byteCount);
                } else {
                    item->quickSearchPicture().failedURL = url;
                }
            });
        }).detach();
        // The caller gets nothing now; the notification tells when to ask again.
        return std::nullopt;
    }
    std::string path = localImageFilePath();
    if (!path.empty()) {
        if (std::optional<platform::Image> image = platform::decodeImageFile(path))
            quickSearchPicture().image = std::move(image);
        return keptQuickSearchImage();
    }
    return std::nullopt;
}

// Blocks the calling thread until the downloader returns. It leaves either a kept picture or the
// failed URL; an empty URL or a missing downloader leaves no trace.
void CBItem::downloadQuickSearchImage(const std::string& url) {
    if (url.empty()) return;
    CBModelEnvironment::Downloader downloader = CBModelEnvironment::quickSearchImageDownloader();
    if (!downloader) return;
    std::optional<std::vector<uint8_t>> data = downloader(url);
    std::optional<platform::Image> image;
    if (data && !data->empty()) image = platform::decodeImage(*data);
    if (!image) {
        quickSearchPicture().failedURL = url;
        return;
    }
    // An image exists only if data did, so data can be dereferenced here.
    storeQuickSearchImage(std::move(*image), data->size());
}

void CBItem::storeQuickSearchImage(platform::Image image, size_t byteCount) {
    // Kept before the notification is posted, so an observer that asks quickSearchImage at once
    // gets it.
    quickSearchPicture().image = std::move(image);
    std::optional<int64_t> id = uniqueID();
    platform::NotificationCenter::defaultCenter().postNotificationName(kQuickSearchImageDownloaded,
                                                                       id ? Value(*id) : Value());
    CB_DEBUG("downloading quick search image finished: (size: " + std::to_string(byteCount) + ") " +
             quickSearchTitle());
}

}  // namespace trovex
