// The cloud sync controller as the engine's data delegate: the local change lists, applying downloaded items in
// the background context, acknowledgements of uploads and the cover decisions.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBCollection.h"
#include "core/model/CBItem.h"
#include "core/model/CBLoan.h"
#include "core/model/CBStoredDays.h"
#include "core/model/EscapedStrings.h"
#include "core/support/CBDebugger.h"
#include "core/sync/CBCloudAgreedCopies.h"
#include "core/sync/CBCloudCoversToFetch.h"
#include "core/sync/CBCloudFieldMerge.h"
#include "core/sync/CBCloudSync.h"
#include "core/sync/CBCloudSyncImpl.h"
#include "platform/CalendarDay.h"
#include "platform/Digest.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "platform/Thread.h"
#include "platform/UserDefaults.h"
#include "platform/store/FetchRequest.h"
#include "platform/xml/XmlDocument.h"

namespace trovex {

using platform::ManagedObjectContext;
using platform::ManagedObjectPtr;
using platform::Value;
using Result = KWOSyncServiceDataDelegateResult;

namespace {

namespace fs = std::filesystem;

// A collectible of the main context as the engine sees it; used on the main thread only. When the engine lets go
// of one the cloud has acknowledged, letSentGo is told.
class CollectibleSyncItem : public KWOSyncableItem {
public:
    using LetSentGo = std::function<void()>;
    CollectibleSyncItem(ManagedObjectPtr object, LetSentGo letSentGo)
        : object_(std::move(object)), item_(dynamic_cast<CBCollectible&>(*object_)), letSentGo_(std::move(letSentGo)) {}
    ~CollectibleSyncItem() override {
        object_.reset();
        if (sent_ && letSentGo_) letSentGo_();
    }
    void setSent() { sent_ = true; }
    CollectibleSyncItem(const CollectibleSyncItem&) = delete;
    CollectibleSyncItem& operator=(const CollectibleSyncItem&) = delete;
    int64_t getIndex() const override { return item_.getIndex(); }
    std::string getGUID() const override { return item_.getGUID(); }
    bool getIsDirty() const override { return item_.getIsDirty(); }
    std::string getCloudV2XML() override {
        sentXML_ = item_.getCloudV2XML();
        return sentXML_;
    }
    // The form last asked for, which is what the engine sends.
    const std::string& sentXML() const { return sentXML_; }
    // Set by the cover question of the update's reply: the cloud's front cover size then, and the size of this
    // item's cover when it is to go up next.
    void setCloudFrontCoverSize(int64_t size) { cloudFrontCoverSize_ = size; }
    std::optional<int64_t> cloudFrontCoverSize() const { return cloudFrontCoverSize_; }
    void setFrontCoverToFollow(std::optional<int64_t> size) { frontCoverToFollow_ = size; }
    std::optional<int64_t> frontCoverToFollow() const { return frontCoverToFollow_; }
    std::optional<std::string> getCoverPath() const override { return item_.getCoverPath(); }
    std::optional<std::vector<uint8_t>> getCoverData() override {
        std::optional<std::vector<uint8_t>> bytes = item_.getCoverData();
        // What goes up is what the cloud will hold: a picture too large for it goes scaled down.
        if (bytes && !bytes->empty() && frontCoverToFollow_) {
            frontCoverToFollow_ = static_cast<int64_t>(bytes->size());
            frontCoverDigestToFollow_ = platform::Digest::MD5DigestHex(*bytes);
        }
        return bytes;
    }
    // The MD5 of the cover bytes that go up ("" before they were read).
    const std::string& frontCoverDigestToFollow() const { return frontCoverDigestToFollow_; }
    std::optional<std::string> getBackCoverPath() const override { return item_.getBackCoverPath(); }
    std::optional<std::vector<uint8_t>> getBackCoverData() override { return item_.getBackCoverData(); }

private:
    ManagedObjectPtr object_;
    CBCollectible& item_;
    std::string sentXML_;
    std::optional<int64_t> cloudFrontCoverSize_;
    std::optional<int64_t> frontCoverToFollow_;
    std::string frontCoverDigestToFollow_;
    LetSentGo letSentGo_;
    bool sent_ = false;
};

Result success(std::string title = {}) { return Result::resultWithSuccess(true, 0, {}, std::move(title)); }
Result failure(int64_t code, std::string message, std::string title = {}) {
    return Result::resultWithSuccess(false, code, std::move(message), std::move(title));
}

int64_t fileSize(const std::string& path) {
    std::error_code error;
    auto size = fs::file_size(path, error);
    return error ? 0 : static_cast<int64_t>(size);
}

// The size the cloud knows of the item's front cover: its scaled upload size, else the file's.
int64_t localFrontCoverSize(CBCollectible& item) {
    std::optional<std::string> path = item.frontCoverImageLocationForUpload();
    if (!path || path->empty() || !fs::exists(*path)) return 0;
    int64_t scaled = item.getScaledImageSize();
    return scaled != 0 ? scaled : fileSize(*path);
}

CBApplicationDelegate* delegateOf(const std::shared_ptr<CBDocument>&) { return CBApplicationDelegate::shared(); }

constexpr std::string_view kFrontCoverSizeOpening = "<coverfrontfilesize>";
constexpr std::string_view kFrontCoverSizeClosing = "</coverfrontfilesize>";

// The front cover size a cloud form names (the cloud's cover when the form came from it, or as this computer and the
// cloud last agreed on it); nullopt when it names none.
std::optional<int64_t> namedFrontCoverSize(const std::string& xml) {
    if (xml.find(kFrontCoverSizeOpening) == std::string::npos) return std::nullopt;
    return std::atoll(CBCloudSync::valuestring("coverfrontfilesize", xml).c_str());
}

// The front cover size of a form the cloud sent: one that names none has no cover there.
std::optional<int64_t> cloudFrontCoverSize(const std::string& xml) { return namedFrontCoverSize(xml).value_or(0); }

// The form with the element name holding text (one of the cover facts an agreed form keeps), in place of any it
// held.
std::string withCoverFact(std::string xml, std::string_view name, const std::string& text) {
    const std::string opening = "<" + std::string(name) + ">", closing = "</" + std::string(name) + ">";
    for (size_t at = xml.find(opening); at != std::string::npos; at = xml.find(opening, at)) {
        const size_t end = xml.find(closing, at);
        if (end == std::string::npos) break;
        xml.erase(at, end + closing.size() - at);
    }
    const size_t close = xml.rfind("</");
    if (close == std::string::npos) return xml;
    xml.insert(close, opening + text + closing);
    return xml;
}

// The form naming size as its front cover size, in place of any it named.
std::string withFrontCoverSize(std::string xml, int64_t size) {
    return withCoverFact(std::move(xml), "coverfrontfilesize", std::to_string(size));
}

// The text of the last element name of a form, written by withCoverFact; nullopt without one.
std::optional<std::string> coverFactIn(const std::string& xml, std::string_view name) {
    const std::string opening = "<" + std::string(name) + ">", closing = "</" + std::string(name) + ">";
    const size_t at = xml.rfind(opening);
    if (at == std::string::npos) return std::nullopt;
    const size_t end = xml.find(closing, at);
    if (end == std::string::npos) return std::nullopt;
    return xml.substr(at + opening.size(), end - at - opening.size());
}

// Beside its size, an agreed form keeps the MD5 of the front cover's bytes as the cloud holds them (where known:
// one sent or fetched), and the update count of the item then, so that a cover of the very same byte size is told
// apart. A form kept by an earlier version has neither: its cover is told by its size alone.
constexpr std::string_view kAgreedFrontCoverDigest = "coverfrontdigest";
constexpr std::string_view kAgreedFrontCoverCount = "coverfrontusn";
// And, for a copy the download brought, its update count when it came with a front cover other than the one agreed
// before it (another computer's item and its cover: two counts), so that a run downloading the same copy again after
// one that stopped before judging it still tells.
constexpr std::string_view kAgreedFrontCoverCameAt = "coverfrontcameusn";

struct AgreedFrontCover {
    std::optional<int64_t> size;
    std::string digest;
    std::optional<int64_t> count;
    std::optional<int64_t> cameAt;

    // Whether the cloud's copy of the item, of that update count, may hold another cover of the agreed byte size:
    // the item changed since, and its count alone cannot tell a new cover from a change of its fields.
    bool mayHaveChangedAtSameSize(int64_t cloudSize, int64_t usn) const {
        return !digest.empty() && size && *size == cloudSize && cloudSize != 0 && (!count || *count != usn);
    }
};

AgreedFrontCover agreedFrontCoverOf(const std::optional<std::string>& form) {
    AgreedFrontCover cover;
    if (!form) return cover;
    cover.size = namedFrontCoverSize(*form);
    cover.digest = coverFactIn(*form, kAgreedFrontCoverDigest).value_or("");
    if (std::optional<std::string> count = coverFactIn(*form, kAgreedFrontCoverCount); count && !count->empty())
        cover.count = std::atoll(count->c_str());
    if (std::optional<std::string> at = coverFactIn(*form, kAgreedFrontCoverCameAt); at && !at->empty())
        cover.cameAt = std::atoll(at->c_str());
    return cover;
}

// The form with the digest of its front cover (none when "") and the item's update count (none when not known).
std::string withAgreedFrontCover(std::string form, const std::string& digest, std::optional<int64_t> count) {
    form = withCoverFact(std::move(form), kAgreedFrontCoverDigest, digest);
    return withCoverFact(std::move(form), kAgreedFrontCoverCount, count ? std::to_string(*count) : std::string());
}

// A form the cloud sent at update count usn, to keep as the agreed one: it names the cloud's front cover size, 0
// when it named none, so that an agreed form naming none is one kept by an earlier version, whose cover is not
// known; the cover's digest where known; and whether the copy came with a cover other than the one agreed before.
std::string agreedCloudForm(const std::string& xml, int64_t usn, const std::string& digest,
                            bool coverCameWithIt = false) {
    return withCoverFact(withAgreedFrontCover(namedFrontCoverSize(xml) ? xml : withFrontCoverSize(xml, 0), digest, usn),
                         kAgreedFrontCoverCameAt, coverCameWithIt ? std::to_string(usn) : std::string());
}

// Whether a form the cloud sent names a front cover it holds: another computer's new item that came with one took
// two counts, its update and its cover.
bool carriesFrontCover(const std::string& xml) {
    return !CBCloudSync::valuestring("coverfront", xml).empty() && cloudFrontCoverSize(xml).value_or(0) > 0;
}

// Whether the cloud's copy at update count usn, whose cover has cloudSize bytes and the digest digestAfter ("" when
// not known), came with a front cover other than the one agreed before it (before). Where before is that very copy,
// kept by a run that stopped before judging it, what that run found tells.
bool coverCameWith(const AgreedFrontCover& before, int64_t cloudSize, int64_t usn, const std::string& digestAfter) {
    if (before.count && *before.count == usn) return before.cameAt && *before.cameAt == usn;
    if (!before.size || cloudSize <= 0) return false;
    if (cloudSize != *before.size) return true;
    return !before.digest.empty() && !digestAfter.empty() && digestAfter != before.digest;
}

// The digest of the cloud's front cover once a download step of the item at count usn is done: the bytes fetched
// in it, else the one agreed before while the cloud's cover is surely still that one; "" when not known.
std::string cloudFrontCoverDigestAfter(const AgreedFrontCover& before, int64_t cloudSize, int64_t usn,
                                       const std::string& fetched) {
    if (!fetched.empty()) return fetched;
    if (before.digest.empty() || !before.size || *before.size != cloudSize) return {};
    return before.count && *before.count == usn ? before.digest : std::string();
}

// Said where the cloud's front cover replaced one here that may have been set since the last sync, as far as an agreed
// copy kept by an earlier version tells.
std::string coverTakenFromTheCloudNote(const std::string& title) {
    return "Front Cover of " + title +
           " differs from the one in KWO Cloud, and whether it was changed here since the last sync is not known: the "
           "one in KWO Cloud is taken; set this computer's again if it was the newer";
}

// The MD5 of the front cover bytes the item would send ("" without a cover).
std::string frontCoverUploadDigest(CBCollectible& item) {
    std::optional<std::vector<uint8_t>> bytes = item.getCoverData();
    return bytes && !bytes->empty() ? platform::Digest::MD5DigestHex(*bytes) : std::string();
}

// An agreed copy kept by an earlier version names its cover by its byte size alone, so another computer's cover of
// that very size would never come here. Where the cloud's copy (at count usn, not this computer's own upload coming
// back) names a cover of that size and this computer's has it too, this computer's stands for the agreed one: the
// agreed copy with the digest of its bytes, so that the cloud's is fetched once and told from it. Nothing otherwise,
// or where the bytes here cannot be read.
std::optional<std::string> agreedWithCoverHereBySizeAlone(const std::optional<std::string>& agreedCopy,
                                                          int64_t cloudSize, int64_t usn, CBCollectible& item,
                                                          std::string& digestHere) {
    digestHere.clear();
    const AgreedFrontCover kept = agreedFrontCoverOf(agreedCopy);
    if (!kept.digest.empty() || !kept.size || *kept.size != cloudSize || cloudSize <= 0 ||
        (kept.count && *kept.count == usn) || localFrontCoverSize(item) != cloudSize)
        return std::nullopt;
    digestHere = frontCoverUploadDigest(item);
    if (digestHere.empty()) return std::nullopt;
    return withAgreedFrontCover(*agreedCopy, digestHere, kept.count);
}

// Whether a form the cloud sent is the agreed one, its front cover included.
bool isAgreedCopy(const std::optional<std::string>& agreed, const KWOSyncItem& syncItem, const std::string& tag) {
    if (!agreed || !CBCloudFieldMerge::sameFields(*agreed, syncItem.xml, tag)) return false;
    const AgreedFrontCover cover = agreedFrontCoverOf(agreed);
    const int64_t cloudSize = cloudFrontCoverSize(syncItem.xml).value_or(0);
    return cover.size && *cover.size == cloudSize && !cover.mayHaveChangedAtSameSize(cloudSize, syncItem.usn);
}

// While the sync saves what arrived (its own context into the main one, and the main one), items inserted into the
// saving context skip their insert-time rows and defaults, so that what arrived keeps the values that came with it.
// Only that context, on its own queue: what the person adds on the main thread and an import's contexts make their
// items in full meanwhile.
class InsertsBlocked {
public:
    explicit InsertsBlocked(ManagedObjectContext& context)
        : context_(context), previous_(context.blocksInsertDefaults()) {
        context_.setBlocksInsertDefaults(true);
    }
    ~InsertsBlocked() { context_.setBlocksInsertDefaults(previous_); }
    InsertsBlocked(const InsertsBlocked&) = delete;
    InsertsBlocked& operator=(const InsertsBlocked&) = delete;

private:
    ManagedObjectContext& context_;
    bool previous_;
};

}  // namespace

// ---- Local lists ----

std::vector<std::string> CBCloudSync::getDirtyGUIDs() {
    std::vector<std::string> guids;
    std::shared_ptr<CBDocument> open = document();
    if (!open) return guids;
    for (std::string& key : open->dirtyCollectibleKeys()) {
        if (key.empty()) continue;
        if (holdsBackUndecidedDays(*open, key)) continue;
        guids.push_back(std::move(key));
    }
    return guids;
}

// A movie with a day that cannot be decided here stays changed and waits: sent now, the cloud would give the other
// computers, for good, a day its writer may not have seen.
bool CBCloudSync::holdsBackUndecidedDays(CBDocument& open, const std::string& guid) {
    if (!CBStoredDays::anyStoreUndecided()) return false;
    ManagedObjectPtr object = open.getCollectibleWithConnectHash(guid, *open.managedObjectContext());
    auto* collectible = dynamic_cast<CBCollectible*>(object.get());
    if (!collectible || !collectible->hasUndecidedDays()) return false;
    const std::string text = "\"" + collectible->outlineTitle() + "\" was not sent to KWO Cloud: " +
                             CBStoredDays::undecidedDaysExplained("the movie is then sent with them");
    // Asked at the start of a run and again before its uploads: told once.
    const std::vector<std::string> told = errorList();
    if (std::find(told.begin(), told.end(), text) == told.end()) noteError(text);
    return true;
}

std::vector<std::string> CBCloudSync::getDeletedGUIDs() {
    std::shared_ptr<CBDocument> open = document();
    return open ? open->deletedCollectibles() : std::vector<std::string>{};
}

KWOSyncableItemPtr CBCloudSync::getSyncableItemForGUID(const std::string& guid) {
    std::shared_ptr<CBDocument> open = document();
    if (!open || guid.empty()) return nullptr;
    ManagedObjectPtr object = open->getCollectibleWithConnectHash(guid, *open->managedObjectContext());
    if (!dynamic_cast<CBCollectible*>(object.get())) return nullptr;
    std::weak_ptr<CBCloudSync*> alive = impl_->alive;
    return std::make_shared<CollectibleSyncItem>(object, [alive] {
        if (auto self = alive.lock(); self && *self) (*self)->letGoOfSentItem();
    });
}

// What sending an item woke in the main context (the item, its pick-list values, its loans) is given back once the
// engine is done with it: a first upload reads every movie of the collection once, and would otherwise keep all of
// them. What only the context holds goes, every kReleaseEvery items sent and at the end of the run, and is read
// again when next used; whatever a window holds stays as it is.
void CBCloudSync::letGoOfSentItem() {
    if (++impl_->itemsLetGo >= kReleaseEvery) releaseItemsLetGo();
}

void CBCloudSync::releaseItemsLetGo() {
    if (impl_->itemsLetGo == 0 || !platform::isMainThread()) return;
    impl_->itemsLetGo = 0;
    std::shared_ptr<ManagedObjectContext> main;
    {
        std::lock_guard lock(impl_->mutex);
        main = impl_->mainManagedObjectContext;
    }
    if (main && main->store() && !main->parentContext()) (void)main->releaseUnusedObjects();
}

// ---- Saving one step ----

CBCloudSync::Result CBCloudSync::saveContextAndSyncVars(int64_t usn, int64_t newClearCount) {
    std::shared_ptr<ManagedObjectContext> background;
    {
        std::lock_guard lock(impl_->mutex);
        background = impl_->backgroundManagedObjectContext;
    }
    if (!background) return failure(3, "Database save error: no database is open");
    if (usn == 0) {
        background->performAndWait([&] { background->rollback(); });
        return failure(
            2, "Invalid USN returned from server, local: " + std::to_string(lastUpdateCount_.load()) + ", server: 0");
    }
    if (lastUpdateCount_.load() > 0 && newClearCount > clearCount_.load()) {
        background->performAndWait([&] { background->rollback(); });
        return failure(3, "Server clear count increased during sync");
    }
    return saveBackgroundContext();
}

CBCloudSync::Result CBCloudSync::saveBackgroundContext() {
    std::shared_ptr<ManagedObjectContext> background;
    {
        std::lock_guard lock(impl_->mutex);
        background = impl_->backgroundManagedObjectContext;
    }
    if (!background) return failure(3, "Database save error: no database is open");
    Result result = success();
    background->performAndWait([&] {
        platform::StoreError error;
        InsertsBlocked blocked(*background);
        if (background->save(&error)) return;
        CB_DEBUG("Sync step save error: " + error.message);
        background->rollback();
        result = failure(3, "Database save error: " + error.message);
    });
    return result;
}

bool CBCloudSync::saveToMainObjectContext() {
    if (cancelling_.load()) return false;
    std::shared_ptr<ManagedObjectContext> main;
    {
        std::lock_guard lock(impl_->mutex);
        main = impl_->mainManagedObjectContext;
    }
    if (!main) return false;
    bool saved = false;
    main->performAndWait([&] {
        platform::StoreError error;
        InsertsBlocked blocked(*main);
        saved = main->save(&error);
        if (!saved) CB_DEBUG("Save threadedContexterror: " + error.message);
    });
    return saved;
}

CBCloudAgreedCopies CBCloudSync::agreedCopies() const {
    std::lock_guard lock(impl_->mutex);
    return CBCloudAgreedCopies(impl_->mainManagedObjectContext ? impl_->mainManagedObjectContext->store() : nullptr);
}

CBCloudCoversToFetch CBCloudSync::coversToFetch() const {
    std::lock_guard lock(impl_->mutex);
    return CBCloudCoversToFetch(impl_->mainManagedObjectContext ? impl_->mainManagedObjectContext->store() : nullptr);
}

// ---- Downloaded items ----

namespace {

// An arriving movie whose cloud form names no collection goes into the first one, so that it is in a list at once.
void placeInFirstCollectionIfNone(CBCollectible& item, ManagedObjectContext& context) {
    if (item.collection()) return;
    platform::FetchRequest request("Collection", std::nullopt, {platform::SortDescriptor("rank", true)});
    platform::StoreError error;
    std::vector<ManagedObjectPtr> collections = context.executeFetchRequest(request, &error);
    if (error.code != platform::StoreError::None) CB_DEBUG("Fetching the collections failed: " + error.message);
    for (const ManagedObjectPtr& collection : collections)
        if (auto* first = dynamic_cast<CBCollection*>(collection.get())) {
            item.setCollection(first);
            return;
        }
}

// A movie the agreed copy puts in no collection was given one by each computer on its own, as it arrived there or
// as the database was opened: the other computer's copy naming the collection it is in here already is no change
// made there.
bool collectionGivenOnBothSides(const std::optional<std::string>& agreedCopy, const std::string& incoming,
                                const std::string& tag, const std::string& collectionHere) {
    if (!agreedCopy || collectionHere.empty() || CBCloudFieldMerge::collectionHash(*agreedCopy, tag)) return false;
    return CBCloudFieldMerge::collectionHash(incoming, tag) == collectionHere;
}

// The item wrapped the way the collectible's XML reader expects a document.
std::string wrappedItemXML(const std::string& tag, const std::string& itemXML) {
    return "<" + tag + "info><" + tag + "list>" + itemXML + "</" + tag + "list></" + tag + "info>";
}

std::string joinedParts(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : "; ") + part;
    return out;
}

std::string loanText(const CBLoan& loan) {
    const std::string borrower = loan.loanDescription();
    return borrower.empty() ? std::string("the loan to nobody named") : "the loan to " + borrower;
}

// What a person sees of a loan, to tell what an arriving copy changed.
struct LoanState {
    std::string text;
    bool returned = false;
};

std::map<std::string, LoanState> loanStates(CBCollectible& item) {
    std::map<std::string, LoanState> states;
    for (CBLoan* loan : item.loanHistory())
        if (std::string hash = loan->connectHashStringFromNotes(); !hash.empty())
            states[hash] = {loanText(*loan), loan->isReturned()};
    return states;
}

// The loans the other computer's copy added, returned, opened again or removed, as one log line; "" for none.
std::string loanChanges(const std::string& title, const std::map<std::string, LoanState>& before,
                        const std::map<std::string, LoanState>& after) {
    std::vector<std::string> parts;
    for (const auto& [hash, now] : after) {
        auto was = before.find(hash);
        if (was == before.end())
            parts.push_back(now.text + (now.returned ? " is added to the history" : " is added"));
        else if (now.returned && !was->second.returned)
            parts.push_back(now.text + " is returned into the history");
        else if (!now.returned && was->second.returned)
            parts.push_back(now.text + " is open again");
    }
    for (const auto& [hash, was] : before)
        if (!after.count(hash)) parts.push_back(was.text + " was removed on the other computer");
    return parts.empty() ? std::string()
                         : "Loans of " + title + " updated from the other computer: " + joinedParts(parts);
}

std::string notesOf(const CBCollectible& item) { return item.valueForKey("Notes").stringValue(); }

// The loans element of an item's XML, in a document the caller keeps alive.
platform::xml::XmlNode loansElement(const platform::xml::XmlDocument& document, const std::string& tag) {
    std::vector<platform::xml::XmlNode> items = document.xpath("//" + tag);
    if (items.empty()) return {};
    std::vector<platform::xml::XmlNode> loans = items.back().xpath("loans");
    return loans.empty() ? platform::xml::XmlNode() : loans.back();
}

// The keys of the loans in the form both computers last agreed on with the cloud: loans that were there already.
std::set<std::string> agreedLoanKeys(const std::string& agreed, const std::string& tag) {
    std::set<std::string> keys;
    if (agreed.empty()) return keys;
    auto parsed = platform::xml::XmlDocument::parse(wrappedItemXML(tag, agreed));
    if (!parsed.document) return keys;
    platform::xml::XmlNode loans = loansElement(*parsed.document, tag);
    if (!loans) return keys;
    for (const platform::xml::XmlNode& loan : loans.xpath("loan")) {
        std::vector<platform::xml::XmlNode> hashes = loan.xpath("hash");
        if (!hashes.empty() && !hashes.back().text().empty()) keys.insert(hashes.back().text());
    }
    return keys;
}

// Joins the other computer's loans (from its item document) into this item's kept version, so that no loan of
// either side is lost; what changed goes to notes as one line. The agreed form, when there is one, tells which
// loans both sides had already.
void joinLoans(CBCollectible& item, const platform::xml::XmlDocument& other, const std::string& tag,
               std::vector<std::string>& notes, const std::string& agreed = std::string()) {
    const CBCollectible::CloudLoanMerge merge =
        item.mergeCloudLoans(loansElement(other, tag), agreedLoanKeys(agreed, tag));
    std::vector<std::string> parts;
    for (const CBLoan* loan : merge.added) parts.push_back(loanText(*loan) + " made there is kept");
    for (const CBLoan* loan : merge.returned) parts.push_back(loanText(*loan) + " was returned there");
    for (const CBLoan* loan : merge.closed) parts.push_back(loanText(*loan) + " is returned into the history");
    if (merge.changed())
        notes.push_back("Loans of " + item.outlineTitle() + " merged with the other computer's: " + joinedParts(parts));
}

// The day values of an item and its loans that cannot be decided here, as they are stored, with the day their
// cloud form shows in this zone (not necessarily the day their writer saw).
struct UndecidedValue {
    const platform::ManagedObject* object;
    std::string attribute;
    platform::Date stored;
    platform::CalendarDay shownHere;
};

std::vector<const platform::ManagedObject*> objectsWithDays(CBCollectible& item) {
    std::vector<const platform::ManagedObject*> objects{&item};
    if (CBLoan* loan = item.lastLoan()) objects.push_back(loan);
    for (CBLoan* loan : item.loanHistory())
        if (std::find(objects.begin(), objects.end(), loan) == objects.end()) objects.push_back(loan);
    return objects;
}

std::vector<UndecidedValue> undecidedValues(CBCollectible& item) {
    std::vector<UndecidedValue> values;
    if (!item.hasUndecidedDays()) return values;
    for (const platform::ManagedObject* object : objectsWithDays(item))
        for (const std::string& attribute : CBStoredDays::undecidedDays(*object)) {
            const Value value = object->primitiveValueForKey(attribute);
            values.push_back({object, attribute, value.date(), platform::dayOf(value.date())});
        }
    return values;
}

// A merge reads this computer's version through its cloud form, which writes an undecided value as the day of
// this zone; loaded back, that day would replace the value here, and go up as a day its writer may not have seen.
// Such a value that came back as that same day is put back as it was: the movie stays undecided, and so stays
// back from the upload until its days are decided. A day the other computer gave is kept.
void keepUndecidedValues(CBCollectible& item, const std::vector<UndecidedValue>& before) {
    if (before.empty()) return;
    const std::vector<const platform::ManagedObject*> now = objectsWithDays(item);
    for (const UndecidedValue& kept : before) {
        if (std::find(now.begin(), now.end(), kept.object) == now.end()) continue;
        auto* object = const_cast<platform::ManagedObject*>(kept.object);
        const Value value = object->primitiveValueForKey(kept.attribute);
        if (!value.isDate() || value.date() == kept.stored) continue;
        if (platform::dayOf(value.date()) != kept.shownHere) continue;
        object->setValueForKey(Value(kept.stored), kept.attribute);
    }
}

// Merges the other computer's version into this one field by field, against the form both last agreed on with
// the cloud: a field changed on one side only takes that side's value; one changed on both keeps this computer's
// and is named (loans changed on both are joined instead). The item stays changed, to go up in this run. False
// when a version cannot be read: nothing is changed then.
bool mergeFieldByField(CBCollectible& item, const std::string& agreed, const KWOSyncItem& syncItem,
                       const std::string& tag, CBQueryType queryType, std::vector<std::string>& notes) {
    const CBCloudFieldMerge::Outcome merged = CBCloudFieldMerge::merge(agreed, item.getCloudV2XML(), syncItem.xml, tag);
    if (!merged.readable) return false;
    const std::map<std::string, LoanState> loansBefore = loanStates(item);
    if (!merged.takenFromOther.empty()) {
        (void)item.loadFromXML(wrappedItemXML(tag, merged.mergedXML), queryType, true);
        item.setConnectHash(syncItem.guid);
        item.loadTransients();
    }
    const std::string title = item.outlineTitle();
    if (std::string loans = loanChanges(title, loansBefore, loanStates(item)); !loans.empty()) notes.push_back(loans);
    std::vector<std::string> both;
    for (const std::string& field : merged.changedOnBoth) {
        if (field != "loans") {
            both.push_back(field);
        } else if (auto parsed = platform::xml::XmlDocument::parse(wrappedItemXML(tag, syncItem.xml));
                   parsed.document) {
            joinLoans(item, *parsed.document, tag, notes, agreed);
        }
    }
    if (!merged.takenFromOther.empty() || !both.empty()) {
        std::string summary = title + " merged with the other computer's version: ";
        if (!merged.takenFromOther.empty())
            summary += CBCloudFieldMerge::captionList(merged.takenFromOther) + " from the other computer";
        std::vector<std::string> fromHere = merged.keptFromHere;
        fromHere.insert(fromHere.end(), both.begin(), both.end());
        if (!fromHere.empty())
            summary += std::string(merged.takenFromOther.empty() ? "" : "; ") +
                       CBCloudFieldMerge::captionList(fromHere) + " from this computer";
        notes.insert(notes.begin(), summary);
    }
    for (const std::string& field : both)
        notes.push_back(CBCloudFieldMerge::fieldCaption(field) + " of " + title +
                        " was changed on both computers: this computer's is kept");
    item.setDirty(true, false);
    return true;
}

}  // namespace

std::string CBCloudSync::cloudItemTitle(const std::string& xml) {
    const std::string title = valuestring("title", xml);
    const std::string year = valuestring("releasedate/year/displayname", xml);
    return year.empty() ? title : title + " (" + year + ")";
}

std::string CBCloudSync::valuestring(const std::string& path, const std::string& xml) {
    if (xml.empty()) return {};
    auto parsed = platform::xml::XmlDocument::parse(xml);
    if (!parsed.document) return {};
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    std::string tag = delegate ? delegate->baseXMLTag() : "movie";
    std::vector<platform::xml::XmlNode> items = parsed.document->xpath("//" + tag);
    if (items.empty()) return {};
    std::vector<platform::xml::XmlNode> matches = items.back().xpath(path);
    return matches.empty() ? std::string() : matches.back().text();
}

void CBCloudSync::updateIndex(platform::ManagedObject& object) {
    auto* item = dynamic_cast<CBCollectible*>(&object);
    std::shared_ptr<CBDocument> open = document();
    CBApplicationDelegate* delegate = delegateOf(open);
    if (!item || !open || !delegate || !delegate->autoIncrementIndexNumber()) return;
    const int64_t index = item->getIndex();

    platform::MainQueue::sync([&] {
        Value counter = open->preferenceForKey("kPreferencesIndexNumber");
        if (!counter.isNull() && index >= counter.integerValue())
            open->setPreference(Value(index + 1), "kPreferencesIndexNumber");
    });
}

bool CBCloudSync::downloadCoverForCollectible(platform::ManagedObject& object, const std::string& title,
                                              const std::string& xml, const std::optional<std::string>& sameSizeUnless,
                                              std::string* fetchedDigest) {
    if (fetchedDigest) fetchedDigest->clear();
    auto* item = dynamic_cast<CBCollectible*>(&object);
    if (!item || item->connectHash().empty()) return false;
    const int64_t localSize = localFrontCoverSize(*item);
    const int64_t serverSize = std::atoll(valuestring("coverfrontfilesize", xml).c_str());
    const bool sameSize = serverSize == localSize;
    if (serverSize == 0 || (sameSize && !sameSizeUnless)) return true;
    const std::string coverFront = valuestring("coverfront", xml);
    if (sameSize && coverFront.empty()) return true;
    if (!sameSize) {
        addGUIMessage("Downloading front cover for " + title);
        setProgressMessageSub("Downloading front cover for " + title);
    }
    std::string url = coverFront;
    if (url.empty() && localSize == 0) url = valuestring("coverfrontdefault", xml);
    // Set once the cover is here: an item still waiting for the cloud's cover keeps what it had.
    const bool syncsFrontCover = !coverFront.empty() || localSize != 0;
    if (url.empty()) {
        item->autoSetSyncFrontCover(syncsFrontCover);
        return true;
    }
    setProgressSub(0.7);
    std::optional<std::vector<uint8_t>> bytes =
        fetchCover ? fetchCover(url) : KWOSyncService::fetchServerCover(url, getSyncParameters());
    if (!bytes || bytes->empty()) return false;
    const std::string digest = platform::Digest::MD5DigestHex(*bytes);
    if (fetchedDigest && !coverFront.empty()) *fetchedDigest = digest;
    // Fetched only to be told from the one here: the very same picture stays as it is.
    if (sameSize && digest == *sameSizeUnless) return true;
    if (sameSize) {
        addGUIMessage("Downloading front cover for " + title);
        setProgressMessageSub("Downloading front cover for " + title);
    }

    std::shared_ptr<CBDocument> open = document();
    if (!open) return false;
    std::string folder = open->internalCoverDirectory();
    bool internal = true;
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    Value saveIn = defaults.objectForKey("kPreferencesSaveImageIn");
    Value userFolder = defaults.objectForKey("kPreferencesSaveImageFolder");
    if (!saveIn.isNull() && saveIn.integerValue() == 2 && !userFolder.isNull() && !userFolder.stringValue().empty()) {
        folder = userFolder.stringValue();
        internal = false;
    }
    folder = platform::Paths::expandTilde(folder);
    std::error_code error;
    if (!fs::exists(folder, error)) {
        if (!CBDocument::createDirectory(folder)) {
            CB_DEBUG("Failed to create image folder!");
            return false;
        }
    } else if (!fs::is_directory(folder, error)) {
        CB_DEBUG("Image path is not a directory!");
        return false;
    }
    std::string reason;
    if (!item->saveCoverData(*bytes, folder, 1, internal, &reason)) {
        CB_DEBUG("Sync cover not stored: " + reason);
        return false;
    }
    item->autoSetSyncFrontCover(syncsFrontCover);
    setProgressSub(1.0);
    return true;
}

void CBCloudSync::fetchCloudCover(platform::ManagedObject& object, const std::string& title, const std::string& xml,
                                  const std::optional<std::string>& sameSizeUnless, std::string* fetchedDigest) {
    auto* item = dynamic_cast<CBCollectible*>(&object);
    if (!item) return;
    if (downloadCoverForCollectible(object, title, xml, sameSizeUnless, fetchedDigest)) {
        coversToFetch().forget(item->connectHash());
        return;
    }
    noteError("Error downloading cover for " + title);
    coversToFetch().keep(item->connectHash(), xml, localFrontCoverSize(*item));
    std::lock_guard lock(impl_->mutex);
    impl_->coversKeptThisRun.insert(item->connectHash());
}

void CBCloudSync::mergeFrontCover(platform::ManagedObject& object, const std::string& title, const std::string& agreed,
                                  const std::string& cloudXML, int64_t usn, std::vector<std::string>& notes,
                                  std::string& fetchedDigest) {
    fetchedDigest.clear();
    auto* item = dynamic_cast<CBCollectible*>(&object);
    if (!item) return;
    const std::optional<int64_t> agreedSize = namedFrontCoverSize(agreed);
    const AgreedFrontCover agreedCover = agreedFrontCoverOf(agreed);
    const std::string clashNote = "Front Cover of " + title + " was changed on both computers: this computer's is kept";
    if (agreedSize && !agreedCover.digest.empty()) {
        const int64_t cloudSize = cloudFrontCoverSize(cloudXML).value_or(0);
        const int64_t localSize = localFrontCoverSize(*item);
        const bool sameSizeChangeThere = agreedCover.mayHaveChangedAtSameSize(cloudSize, usn);
        if (cloudSize == 0 || (cloudSize == *agreedSize && !sameSizeChangeThere)) return;
        const bool changedHere = localSize != *agreedSize || frontCoverUploadDigest(*item) != agreedCover.digest;
        if (!changedHere) {
            // Changed on the other computer only, perhaps to a cover of the same byte size: the bytes tell.
            fetchCloudCover(object, title, cloudXML, agreedCover.digest, &fetchedDigest);
            return;
        }
        if (!sameSizeChangeThere) {
            if (localSize != cloudSize) notes.push_back(clashNote);
            return;
        }
        // Changed here; whether the cloud's, of the agreed byte size, was changed there too its bytes tell.
        const std::string url = valuestring("coverfront", cloudXML);
        std::optional<std::vector<uint8_t>> bytes =
            url.empty() ? std::nullopt
                        : (fetchCover ? fetchCover(url) : KWOSyncService::fetchServerCover(url, getSyncParameters()));
        if (!bytes || bytes->empty()) return;
        fetchedDigest = platform::Digest::MD5DigestHex(*bytes);
        if (fetchedDigest != agreedCover.digest && fetchedDigest != frontCoverUploadDigest(*item))
            notes.push_back(clashNote);
        return;
    }
    const std::optional<int64_t> cloudSize = cloudFrontCoverSize(cloudXML);
    const int64_t localSize = localFrontCoverSize(*item);
    // An agreed form kept by an earlier version names no cover: whether the one here is still the one last agreed
    // on is not known. The cloud's, which the other computers hold, is not sent over by a cover that may be older;
    // it comes here, and the person is told, since one set here since the last sync would be replaced.
    if (!agreedSize) {
        if (!cloudSize || *cloudSize == 0 || localSize == 0 || *cloudSize == localSize) return;
        fetchCloudCover(object, title, cloudXML, std::nullopt, &fetchedDigest);
        notes.push_back(coverTakenFromTheCloudNote(title));
        return;
    }
    if (!cloudSize || *cloudSize == *agreedSize) return;
    // Changed on the other computer only: its cover comes here and is not sent back over it.
    if (localSize == *agreedSize) {
        fetchCloudCover(object, title, cloudXML, std::nullopt, &fetchedDigest);
    } else if (localSize != *cloudSize) {
        notes.push_back(clashNote);
    }
}

bool CBCloudSync::isNewToCloud(KWOSyncableItem& item) { return !agreedCopies().copyOf(item.getGUID()); }

bool CBCloudSync::frontCoverChangedSince(const std::optional<std::string>& agreedBefore, const KWOSyncItem& syncItem) {
    // The step that applied the copy told it, by its size or by the bytes it fetched to compare, in the agreed form
    // it kept for the copy's count; one that did not apply it leaves the form agreed before.
    const AgreedFrontCover now = agreedFrontCoverOf(agreedCopies().copyOf(syncItem.guid));
    if (now.count && *now.count == syncItem.usn) return now.cameAt && *now.cameAt == syncItem.usn;
    const AgreedFrontCover before = agreedFrontCoverOf(agreedBefore);
    const int64_t cloudSize = cloudFrontCoverSize(syncItem.xml).value_or(0);
    return before.size && cloudSize > 0 && cloudSize != *before.size;
}

void CBCloudSync::fetchWaitingCovers() {
    const CBCloudCoversToFetch covers = coversToFetch();
    const std::vector<std::pair<std::string, std::string>> waiting = covers.waiting();
    if (waiting.empty()) return;
    std::shared_ptr<CBDocument> open = document();
    std::shared_ptr<ManagedObjectContext> background;
    {
        std::lock_guard lock(impl_->mutex);
        background = impl_->backgroundManagedObjectContext;
    }
    if (!open || !background) return;
    for (const auto& [guid, xml] : waiting) {
        if (cancelling_.load()) return;
        {
            // One that failed in this run's download already is not asked for twice.
            std::lock_guard lock(impl_->mutex);
            if (impl_->coversKeptThisRun.count(guid)) continue;
        }
        bool found = false;
        bool fetched = false;
        bool stillWanted = true;
        std::string title;
        std::string fetchedDigest;
        background->performAndWait([&] {
            ManagedObjectPtr object = open->getCollectibleWithConnectHash(guid, *background);
            auto* item = dynamic_cast<CBCollectible*>(object.get());
            if (!item) return;
            found = true;
            stillWanted = waitingCoverStillWanted(covers, guid, *item);
            if (!stillWanted) return;
            title = item->outlineTitle();
            const bool wasDirty = item->getIsDirty();
            // One of the byte size of the cover here (whose fetch to tell them apart was cut) is told by its bytes.
            fetched = downloadCoverForCollectible(*object, title, xml, frontCoverUploadDigest(*item), &fetchedDigest);
            // The cloud's own cover is nothing to send back up.
            if (!wasDirty) item->setDirty(false, false);
        });
        if (!found) {
            covers.forget(guid);
            continue;
        }
        if (!stillWanted) continue;
        if (!fetched) {
            noteError("Error downloading cover for " + title);
            continue;
        }
        if (!saveBackgroundContext().isSuccess || !saveToMainObjectContext()) {
            noteError("Error saving the cover of " + title);
            continue;
        }
        covers.forget(guid);
        // The cloud's cover, now here, is the one agreed on.
        const CBCloudAgreedCopies agreed = agreedCopies();
        const std::optional<std::string> form = agreed.copyOf(guid);
        const AgreedFrontCover agreedCover = agreedFrontCoverOf(form);
        if (!fetchedDigest.empty() && agreedCover.size && *agreedCover.size == cloudFrontCoverSize(xml).value_or(0))
            agreed.keep(guid, withAgreedFrontCover(*form, fetchedDigest, agreedCover.count));
    }
}

CBCloudSync::Result CBCloudSync::addWithSyncItem(const KWOSyncItem& syncItem, const KWOSyncMeta& meta) {
    std::shared_ptr<CBDocument> open = document();
    CBApplicationDelegate* delegate = delegateOf(open);
    std::shared_ptr<ManagedObjectContext> background;
    {
        std::lock_guard lock(impl_->mutex);
        background = impl_->backgroundManagedObjectContext;
    }
    if (!open || !delegate || !background) return failure(3, "Database save error: no database is open");
    const std::string tag = delegate->baseXMLTag();
    const std::string wrapped = wrappedItemXML(tag, syncItem.xml);
    std::string title;
    std::string fetchedDigest;
    bool made = false;
    background->performAndWait([&] {
        ManagedObjectPtr object = CBItem::newObjectWithEntityName(delegate->collectibleEntityName(), background.get());
        auto* item = dynamic_cast<CBCollectible*>(object.get());
        if (!item) return;
        made = true;
        item->autoSetIncrementedIndex();
        (void)item->autoSetUniqueID();
        item->setConnectHash(syncItem.guid);
        item->preloadIDsWithXML(wrapped);
        if (!item->kwoID().empty() && onlineRefresh) {
            addGUIMessage("Updating inserted items from Core");
            setProgressMessage("Updating inserted items from Core");
            OnlineRefresh refreshed = onlineRefresh(object);
            static const std::map<int64_t, std::string> failures = {
                {1, "Search failed"}, {2, "Search timed out"}, {3, "Search cancelled"}, {5, "Server error"}};
            if (auto f = failures.find(refreshed.returnCode); f != failures.end()) {
                setProgressMessageSub(f->second);
            } else if (!refreshed.resultXML.empty()) {
                if (downloadCoverForCollectible(*object, item->outlineTitle(), refreshed.resultXML)) {
                    setProgressSub(1.0);
                    setProgressMessageSub("Done");
                } else {
                    noteError("Error downloading cover for " + item->outlineTitle() + " [" +
                              valuestring("coverfront", refreshed.resultXML) + "]");
                }
            }
            item->loadTransients();
        }
        item->clearDateAdded();
        (void)item->loadFromXML(wrapped, delegate->queryTypeForConnectXML(), true);
        // The key the engine matched by stays the one stored, whatever else the item's text carries.
        item->setConnectHash(syncItem.guid);
        placeInFirstCollectionIfNone(*item, *background);
        item->loadTransients();
        title = item->outlineTitle();
        addGUIMessage("Inserting into local database: " + title);
        item->setDirty(false, false);
        fetchCloudCover(*object, title, syncItem.xml, std::nullopt, &fetchedDigest);
        setProgressMessageSub("");
        item->setDirty(false, false);
    });
    if (!made) return failure(3, "Database save error: the item could not be made");
    Result step = saveContextAndSyncVars(syncItem.usn, meta.clearCount);
    if (!step.isSuccess) return step;
    if (!saveToMainObjectContext())
        return cancelling_.load() ? success(title) : failure(3, "Database save error", title);
    agreedCopies().keep(syncItem.guid,
                        agreedCloudForm(syncItem.xml, syncItem.usn, fetchedDigest, carriesFrontCover(syncItem.xml)));
    background->performAndWait([&] {
        if (ManagedObjectPtr object = open->getCollectibleWithConnectHash(syncItem.guid, *background))
            updateIndex(*object);
    });
    lastUpdateCount_ = syncItem.usn;
    storePersistentSyncData(meta.clearCount);
    --numCloudChanges_;
    ++totalChangesDone_;
    return success(title);
}

CBCloudSync::Result CBCloudSync::updateWithSyncItem(const KWOSyncItem& syncItem, const KWOSyncMeta& meta) {
    std::shared_ptr<CBDocument> open = document();
    CBApplicationDelegate* delegate = delegateOf(open);
    std::shared_ptr<ManagedObjectContext> background;
    {
        std::lock_guard lock(impl_->mutex);
        background = impl_->backgroundManagedObjectContext;
    }
    if (!open || !delegate || !background) return failure(3, "Database save error: no database is open");
    const std::string tag = delegate->baseXMLTag();
    const std::string wrapped = wrappedItemXML(tag, syncItem.xml);
    const CBCloudAgreedCopies agreed = agreedCopies();
    std::optional<std::string> agreedCopy = agreed.copyOf(syncItem.guid);
    const int64_t cloudSize = cloudFrontCoverSize(syncItem.xml).value_or(0);
    // The digest is kept from then on (see agreedWithCoverHereBySizeAlone).
    std::string coverHereBySizeAlone;
    background->performAndWait([&] {
        ManagedObjectPtr object = open->getCollectibleWithConnectHash(syncItem.guid, *background);
        auto* item = dynamic_cast<CBCollectible*>(object.get());
        if (!item) return;
        if (std::optional<std::string> standIn =
                agreedWithCoverHereBySizeAlone(agreedCopy, cloudSize, syncItem.usn, *item, coverHereBySizeAlone))
            agreedCopy = std::move(standIn);
    });
    // The copy both last agreed on coming back (this computer's own upload, downloaded again from a count below it):
    // nothing changes here, and nothing is said.
    auto agreedCopyCameBack = [&]() -> Result {
        Result step = saveContextAndSyncVars(syncItem.usn, meta.clearCount);
        if (!step.isSuccess) return step;
        lastUpdateCount_ = syncItem.usn;
        storePersistentSyncData(meta.clearCount);
        --numCloudChanges_;
        ++totalChangesDone_;
        return success();
    };
    if (isAgreedCopy(agreedCopy, syncItem, tag)) return agreedCopyCameBack();
    // The fields the other computer changed since this one last agreed with the cloud (unknown without that copy).
    std::vector<std::string> changedThere;
    if (agreedCopy) changedThere = CBCloudFieldMerge::changedFields(*agreedCopy, syncItem.xml, tag);
    std::string title;
    std::string updateNotes;
    int64_t index = -1;
    bool found = false;
    // Another cover of the agreed byte size may have come with a change of the item: its bytes are fetched to tell.
    const AgreedFrontCover agreedCover = agreedFrontCoverOf(agreedCopy);
    const std::optional<std::string> sameSizeUnless = agreedCover.mayHaveChangedAtSameSize(cloudSize, syncItem.usn)
                                                          ? std::optional(agreedCover.digest)
                                                          : std::nullopt;
    std::string fetchedDigest;
    // This computer's own upload sent while another change landed (its count not known) comes back with the agreed
    // fields: it is the agreed copy when its cover has the agreed bytes.
    if (sameSizeUnless && !agreedCover.count && CBCloudFieldMerge::sameFields(*agreedCopy, syncItem.xml, tag)) {
        const std::string url = valuestring("coverfront", syncItem.xml);
        std::optional<std::vector<uint8_t>> bytes =
            url.empty() ? std::nullopt
                        : (fetchCover ? fetchCover(url) : KWOSyncService::fetchServerCover(url, getSyncParameters()));
        if (bytes && !bytes->empty() && platform::Digest::MD5DigestHex(*bytes) == *sameSizeUnless) {
            Result step = agreedCopyCameBack();
            if (step.isSuccess)
                agreed.keep(syncItem.guid, agreedCloudForm(syncItem.xml, syncItem.usn, *sameSizeUnless));
            return step;
        }
    }
    background->performAndWait([&] {
        ManagedObjectPtr object = open->getCollectibleWithConnectHash(syncItem.guid, *background);
        auto* item = dynamic_cast<CBCollectible*>(object.get());
        if (!item) return;
        found = true;
        const std::map<std::string, LoanState> loansBefore = loanStates(*item);
        std::vector<CBLoan*> unkeyedBefore;
        for (CBLoan* loan : item->loanHistory())
            if (loan->connectHashStringFromNotes().empty()) unkeyedBefore.push_back(loan);
        if (collectionGivenOnBothSides(agreedCopy, syncItem.xml, tag,
                                       item->collection() ? item->collection()->connectHash() : std::string()))
            std::erase(changedThere, "collection");
        (void)item->loadFromXML(wrapped, delegate->queryTypeForConnectXML(), true);
        item->setConnectHash(syncItem.guid);
        item->loadTransients();
        title = item->outlineTitle();
        // What this computer had and the other computer's copy replaced is said, naming the movie.
        std::map<std::string, LoanState> loansAfter = loanStates(*item);
        // A loan the cloud never saw (an import, an older database) is kept and given its key as the copy's loans
        // are read: it was here already, no loan the other computer added.
        for (CBLoan* loan : unkeyedBefore) loansAfter.erase(loan->connectHashStringFromNotes());
        updateNotes = loanChanges(title, loansBefore, loansAfter);
        fetchCloudCover(*object, title, syncItem.xml, sameSizeUnless, &fetchedDigest);
        item->setDirty(false, false);
        index = item->getIndex();
    });
    Result step = saveContextAndSyncVars(syncItem.usn, meta.clearCount);
    if (!step.isSuccess) return step;
    // Booked only once the store holds the step, so an item that did not reach it comes again next time.
    if (!saveToMainObjectContext())
        return cancelling_.load() ? success(title) : failure(3, "Database save error", title);
    if (found) {
        const std::string digestAfter = cloudFrontCoverDigestAfter(agreedCover, cloudSize, syncItem.usn, fetchedDigest);
        agreed.keep(syncItem.guid, agreedCloudForm(syncItem.xml, syncItem.usn, digestAfter,
                                                   coverCameWith(agreedCover, cloudSize, syncItem.usn, digestAfter)));
        if (!changedThere.empty())
            addGUIMessage(title + " updated from the other computer: " + CBCloudFieldMerge::captionList(changedThere));
        if (!coverHereBySizeAlone.empty() && !fetchedDigest.empty() && fetchedDigest != coverHereBySizeAlone)
            addGUIMessage(coverTakenFromTheCloudNote(title));
    }
    if (index >= 0)
        background->performAndWait([&] {
            if (ManagedObjectPtr object = open->getCollectibleWithConnectHash(syncItem.guid, *background))
                updateIndex(*object);
        });
    addGUIMessage(updateNotes);
    lastUpdateCount_ = syncItem.usn;
    storePersistentSyncData(meta.clearCount);
    --numCloudChanges_;
    ++totalChangesDone_;
    return success(title);
}

CBCloudSync::Result CBCloudSync::deleteWithSyncItem(const KWOSyncItem& syncItem, const KWOSyncMeta& meta) {
    std::shared_ptr<CBDocument> open = document();
    std::shared_ptr<ManagedObjectContext> background;
    {
        std::lock_guard lock(impl_->mutex);
        background = impl_->backgroundManagedObjectContext;
    }
    if (!open || !background) return failure(3, "Database save error: no database is open");
    std::string title;
    background->performAndWait([&] {
        ManagedObjectPtr object = open->getCollectibleWithConnectHash(syncItem.guid, *background);
        auto* item = dynamic_cast<CBCollectible*>(object.get());
        if (!item) return;
        title = item->outlineTitle();
        background->deleteObject(*object);
    });
    --numCloudDeletes_;
    ++totalChangesDone_;
    Result step = saveContextAndSyncVars(syncItem.usn, meta.clearCount);
    if (!step.isSuccess) return step;
    if (!saveToMainObjectContext())
        return cancelling_.load() ? success(title) : failure(3, "Database save error", title);
    agreedCopies().forget(syncItem.guid);
    coversToFetch().forget(syncItem.guid);
    lastUpdateCount_ = syncItem.usn;
    storePersistentSyncData(meta.clearCount);
    return success(title);
}

CBCloudSync::Result CBCloudSync::conflictWithSyncItem(const KWOSyncItem& syncItem, const KWOSyncMeta& meta) {
    std::shared_ptr<CBDocument> open = document();
    std::shared_ptr<ManagedObjectContext> background;
    {
        std::lock_guard lock(impl_->mutex);
        background = impl_->backgroundManagedObjectContext;
    }
    if (!open || !background) return failure(3, "Database save error: no database is open");
    CBApplicationDelegate* delegate = delegateOf(open);
    const std::string tag = delegate ? delegate->baseXMLTag() : std::string("movie");
    const CBCloudAgreedCopies agreed = agreedCopies();
    const std::optional<std::string> agreedCopy =
        syncItem.isDeleted || !delegate ? std::nullopt : agreed.copyOf(syncItem.guid);
    std::string title;
    std::vector<std::string> notes;
    std::string fetchedDigest;
    // The clash itself, in the background context.
    auto resolveClash = [&](CBCollectible* item) {
        // The cloud holding this computer's own form (an upload whose answer never came) or the form both last
        // agreed on means no other computer changed the movie: there is no clash to tell of.
        const bool changedElsewhere =
            syncItem.isDeleted || !(CBCloudFieldMerge::sameFields(item->getCloudV2XML(), syncItem.xml, tag) ||
                                    (agreedCopy && CBCloudFieldMerge::sameFields(*agreedCopy, syncItem.xml, tag)));
        if (agreedCopy &&
            mergeFieldByField(*item, *agreedCopy, syncItem, tag, delegate->queryTypeForConnectXML(), notes)) {
            title = item->outlineTitle();
            return;
        }
        // Without the agreed copy the local version wins; the on-line ids come from the cloud's copy. The item
        // stays dirty and goes up later in this run.
        item->updateConflictWithSyncItemWithXML(syncItem.xml);
        if (syncItem.isDeleted) {
            notes.push_back(title + " was deleted on the other computer and kept because it was changed here");
            return;
        }
        if (changedElsewhere)
            notes.push_back("Changed here and in KWO Cloud: this computer's version of " + title + " was kept");
        // Nothing a person made on the other computer is lost with its version: its loans join this version,
        // and its notes stay where this version has none.
        auto parsed = platform::xml::XmlDocument::parse(wrappedItemXML(tag, syncItem.xml));
        if (parsed.document) joinLoans(*item, *parsed.document, tag, notes);
        const std::string cloudNotes = valuestring("notes", syncItem.xml);
        const std::string localNotes = notesOf(*item);
        if (!cloudNotes.empty() && cloudNotes != localNotes) {
            if (localNotes.empty()) {
                item->setValueForKey(Value(cloudNotes), "Notes");
                notes.push_back("Notes of " + title + " written on the other computer are kept");
            } else {
                notes.push_back("Notes of " + title + " written on the other computer are replaced by this computer's");
            }
        }
    };
    bool found = false;
    background->performAndWait([&] {
        ManagedObjectPtr object = open->getCollectibleWithConnectHash(syncItem.guid, *background);
        auto* item = dynamic_cast<CBCollectible*>(object.get());
        if (!item) return;
        found = true;
        title = item->outlineTitle();
        if (agreedCopy) {
            // As where the movie was changed on the other computer alone (see agreedWithCoverHereBySizeAlone).
            std::string coverHereBySizeAlone;
            const std::optional<std::string> forCover = agreedWithCoverHereBySizeAlone(
                agreedCopy, cloudFrontCoverSize(syncItem.xml).value_or(0), syncItem.usn, *item, coverHereBySizeAlone);
            mergeFrontCover(*object, title, forCover.value_or(*agreedCopy), syncItem.xml, syncItem.usn, notes,
                            fetchedDigest);
            if (forCover && !fetchedDigest.empty() && fetchedDigest != coverHereBySizeAlone)
                notes.push_back(coverTakenFromTheCloudNote(title));
        }
        const std::vector<UndecidedValue> undecided = undecidedValues(*item);
        resolveClash(item);
        keepUndecidedValues(*item, undecided);
    });
    if (!found) return failure(5, "Error updating local clash");
    Result step = saveContextAndSyncVars(syncItem.usn, meta.clearCount);
    if (!step.isSuccess) return step;
    if (!saveToMainObjectContext())
        return cancelling_.load() ? success(title) : failure(3, "Database save error", title);
    // The cloud holds the other computer's version now; this one's changes are measured from it until it goes up.
    if (!syncItem.isDeleted) {
        const AgreedFrontCover agreedCover = agreedFrontCoverOf(agreedCopy);
        const int64_t cloudSize = cloudFrontCoverSize(syncItem.xml).value_or(0);
        const std::string digestAfter = cloudFrontCoverDigestAfter(agreedCover, cloudSize, syncItem.usn, fetchedDigest);
        agreed.keep(syncItem.guid, agreedCloudForm(syncItem.xml, syncItem.usn, digestAfter,
                                                   coverCameWith(agreedCover, cloudSize, syncItem.usn, digestAfter)));
    }
    for (const std::string& note : notes) addGUIMessage(note);
    lastUpdateCount_ = syncItem.usn;
    storePersistentSyncData(meta.clearCount);
    --numCloudChanges_;
    --numLocalChanges_;
    ++totalChangesDone_;
    return success(title);
}

void CBCloudSync::didSkipItemDeletedLocally(const KWOSyncItem& syncItem) {
    std::string title = cloudItemTitle(syncItem.xml);
    if (title.empty()) return;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->removedTitles[syncItem.guid] = title;
    }
    // The copy both last agreed on (this computer's own upload, downloaded again) was changed nowhere.
    CBApplicationDelegate* delegate = CBApplicationDelegate::shared();
    if (CBCloudFieldMerge::sameFields(agreedCopies().copyOf(syncItem.guid).value_or(""), syncItem.xml,
                                      delegate ? delegate->baseXMLTag() : std::string("movie")))
        return;
    addGUIMessage(title + " was changed on the other computer after it was removed here; it stays removed");
}

void CBCloudSync::didFindRemovalMadeElsewhere(const KWOSyncItem& syncItem) {
    std::shared_ptr<CBDocument> open = document();
    if (!open) return;
    const std::vector<std::string>& removed = open->deletedCollectibles();
    if (std::find(removed.begin(), removed.end(), syncItem.guid) == removed.end()) return;
    agreedCopies().forget(syncItem.guid);
    coversToFetch().forget(syncItem.guid);
    // Written to the preferences file (a failure is told by the document; the removal is then sent after all,
    // which changes nothing in the cloud).
    open->removeDeletedCollectible(syncItem.guid);
    --numLocalDeletes_;
}

CBCloudSync::Result CBCloudSync::refuseSyncItem(const KWOSyncItem& syncItem, const KWOSyncMeta& meta) {
    std::string title = valuestring("title", syncItem.xml);
    noteError("A movie from KWO Cloud was left out because its sync key is missing or not clear: " +
              (title.empty() ? std::string("(no title)") : title));
    Result step = saveContextAndSyncVars(syncItem.usn, meta.clearCount);
    if (!step.isSuccess) return step;
    lastUpdateCount_ = syncItem.usn;
    storePersistentSyncData(meta.clearCount);
    --numCloudChanges_;
    return success();
}

// ---- Acknowledgements of uploads (main thread, the engine waiting) ----

namespace {

CBCollectible* mainItem(const std::shared_ptr<CBDocument>& open, const std::string& guid, ManagedObjectPtr& holder) {
    if (!open || guid.empty()) return nullptr;
    holder = open->getCollectibleWithConnectHash(guid, *open->managedObjectContext());
    return dynamic_cast<CBCollectible*>(holder.get());
}

}  // namespace

CBCloudSync::Result CBCloudSync::serverDidUpdateSyncableItem(KWOSyncableItem& syncable, const KWOSyncMeta& meta) {
    CB_DEBUG("serverDidUpdateSyncableItem");
    std::shared_ptr<CBDocument> open = document();
    ManagedObjectPtr holder;
    CB_DEBUG("getCollectibleWithConnectHash");
    CBCollectible* item = mainItem(open, syncable.getGUID(), holder);
    if (!item) return failure(5, "Error after updating cloud item");
    const std::string title = item->outlineTitle();
    auto* sent = dynamic_cast<CollectibleSyncItem*>(&syncable);
    // An item whose cover goes up next stays marked as changed until the cloud has the cover too: a run that ends
    // in between sends both again.
    const bool coverFollows = sent && sent->frontCoverToFollow();
    // The main context is this thread's: the flag is cleared there and the step written by its own save.
    Result step = saveContextAndSyncVars(meta.updateCount, meta.clearCount);
    if (!step.isSuccess) return failure(step.code, step.errorMessage, title);
    if (!coverFollows) item->setDirty(false, false);
    if (!saveToMainObjectContext())
        return cancelling_.load() ? success(title) : failure(3, "Database save error", title);
    if (sent) sent->setSent();
    const CBCloudAgreedCopies agreed = agreedCopies();
    std::string form = sent && !sent->sentXML().empty() ? sent->sentXML() : item->getCloudV2XML();
    // The cover both agree on: the cloud's as the reply named it, or, while this item's is still to go up, the one
    // agreed before, where one was named. An agreed form naming no cover would leave whether a cover met later was
    // changed here unknown, and the person's next one given up for the cloud's.
    std::optional<int64_t> agreedCoverSize = sent ? sent->cloudFrontCoverSize() : std::nullopt;
    const std::optional<std::string> before = agreed.copyOf(item->connectHash());
    const AgreedFrontCover coverBefore = agreedFrontCoverOf(before);
    if (coverFollows && coverBefore.size) agreedCoverSize = coverBefore.size;
    if (agreedCoverSize) {
        form = withFrontCoverSize(std::move(form), *agreedCoverSize);
        // The cloud's cover is still the one agreed before while it has its byte size, unless another change landed
        // since this run's download (the update's count is then not the next one): the item's count is then left
        // unknown, so that the next download that brings it tells that cover by its bytes.
        const bool nothingElseLanded = meta.updateCount == lastUpdateCount_.load() + 1;
        const std::string digest = coverBefore.size == agreedCoverSize ? coverBefore.digest : std::string();
        // A cloud cover of another byte size than the one agreed before, and than this computer's, reached the cloud
        // after this computer last agreed on the item and before this update, which left it in place: another
        // computer's, sent with a change of its own (its update, then its cover). The form keeps that it came so.
        const bool coverCameElsewhere = !coverFollows && coverBefore.size && *agreedCoverSize > 0 &&
                                        *agreedCoverSize != *coverBefore.size &&
                                        *agreedCoverSize != localFrontCoverSize(*item);
        form = withAgreedFrontCover(
            std::move(form), digest,
            nothingElseLanded || coverCameElsewhere ? std::optional(meta.updateCount) : std::nullopt);
        if (coverCameElsewhere)
            form = withCoverFact(std::move(form), kAgreedFrontCoverCameAt, std::to_string(meta.updateCount));
    }
    agreed.keep(item->connectHash(), form);
    CB_DEBUG("savePersistentSyncDataWithSyncItem");
    lastUpdateCount_ = meta.updateCount;
    savePersistentSyncDataWithSyncItem(meta);
    --numLocalChanges_;
    ++totalChangesDone_;
    return success(title);
}

CBCloudSync::Result CBCloudSync::serverDidDeleteItemWithGUID(const std::string& guid, const KWOSyncMeta& meta) {
    std::string title;
    {
        std::lock_guard lock(impl_->mutex);
        if (auto it = impl_->removedTitles.find(guid); it != impl_->removedTitles.end()) title = it->second;
    }
    std::shared_ptr<CBDocument> removedFrom = document();
    if (title.empty() && removedFrom)
        platform::MainQueue::sync([&] { title = removedFrom->deletedCollectibleTitle(guid); });
    Result step = saveContextAndSyncVars(meta.updateCount, meta.clearCount);
    if (!step.isSuccess) return step;
    if (!saveToMainObjectContext()) return cancelling_.load() ? success(title) : failure(3, "Database save error");
    agreedCopies().forget(guid);
    coversToFetch().forget(guid);
    lastUpdateCount_ = meta.updateCount;
    savePersistentSyncDataWithSyncItem(meta);
    if (std::shared_ptr<CBDocument> open = document()) open->removeDeletedCollectible(guid);
    --numLocalDeletes_;
    ++totalChangesDone_;
    return success(title);
}

CBCloudSync::Result CBCloudSync::serverDidReceiveCoverForSyncableItem(KWOSyncableItem& syncable,
                                                                      const KWOSyncMeta& meta) {
    ManagedObjectPtr holder;
    CBCollectible* item = mainItem(document(), syncable.getGUID(), holder);
    if (!item) return failure(5, "Error after uploading cover for cloud item");
    const std::string title = item->outlineTitle();
    auto* sent = dynamic_cast<CollectibleSyncItem*>(&syncable);
    const std::optional<int64_t> coverSent = sent ? sent->frontCoverToFollow() : std::nullopt;
    Result step = saveContextAndSyncVars(meta.updateCount, meta.clearCount);
    if (!step.isSuccess) return failure(step.code, step.errorMessage, title);
    // Sent in full now, unless the person changed the movie or its cover while it went up.
    if (coverSent && item->getCloudV2XML() == sent->sentXML() && localFrontCoverSize(*item) == *coverSent)
        item->setDirty(false, false);
    if (!saveToMainObjectContext())
        return cancelling_.load() ? success(title) : failure(3, "Database save error", title);
    if (coverSent) {
        // The cloud holds this cover now, whatever reached it before: its bytes are the ones agreed on.
        const CBCloudAgreedCopies agreed = agreedCopies();
        if (std::optional<std::string> form = agreed.copyOf(item->connectHash()))
            agreed.keep(item->connectHash(), withAgreedFrontCover(withFrontCoverSize(*form, *coverSent),
                                                                  sent->frontCoverDigestToFollow(), meta.updateCount));
    }
    lastUpdateCount_ = meta.updateCount;
    savePersistentSyncDataWithSyncItem(meta);
    return success(title);
}

CBCloudSync::Result CBCloudSync::didReceiveErrorWhileUploadingCoverForItem(KWOSyncableItem& syncable,
                                                                           const KWOSyncMeta& meta,
                                                                           const std::string&) {
    ManagedObjectPtr holder;
    CBCollectible* item = mainItem(document(), syncable.getGUID(), holder);
    std::string text = "Error uploading cover";
    std::string title;
    if (item) {
        title = item->outlineTitle();
        // Dirty again, so the next sync sends the item and its cover once more.
        item->setDirty(true, false);
        text = "Error uploading cover for " + title;
    }
    noteError(text);
    if (!item) return failure(5, "Error while handling cover upload error");
    Result step = saveContextAndSyncVars(meta.updateCount, meta.clearCount);
    if (!step.isSuccess) return failure(step.code, step.errorMessage, title);
    return success(title);
}

CBCloudSync::Result CBCloudSync::serverDidReceiveBackCoverForSyncableItem(KWOSyncableItem& syncable,
                                                                          const KWOSyncMeta& meta) {
    return serverDidReceiveCoverForSyncableItem(syncable, meta);
}

CBCloudSync::Result CBCloudSync::didReceiveErrorWhileUploadingBackCoverForItem(KWOSyncableItem& syncable,
                                                                               const KWOSyncMeta& meta,
                                                                               const std::string& message) {
    return didReceiveErrorWhileUploadingCoverForItem(syncable, meta, message);
}

// ---- Cover upload decisions (main thread) ----

bool CBCloudSync::shouldUploadCoverForSyncableItem(KWOSyncableItem& syncable, const KWOSyncCoverInfo& info) {
    ManagedObjectPtr holder;
    const std::string guid = syncable.getGUID();
    CBCollectible* item = mainItem(document(), guid, holder);
    if (!item) return false;
    auto* sent = dynamic_cast<CollectibleSyncItem*>(&syncable);
    if (sent) sent->setCloudFrontCoverSize(info.coverFrontFileSize);
    const CBCloudCoversToFetch covers = coversToFetch();
    if (waitingCoverStillWanted(covers, guid, *item)) return false;
    Value syncFront = item->valueForKey("syncFrontCover");
    const bool syncFrontCover = !syncFront.isNull() && syncFront.boolValue();
    if (!syncFrontCover && !info.coverFrontNeeded && !info.coverFrontDefault.empty()) return false;
    std::optional<std::string> path = item->frontCoverImageLocationForUpload();
    if (!path || path->empty()) return false;
    int64_t size = item->getScaledImageSize();
    if (size == 0) size = fileSize(*path);
    if (size == 0) return false;
    const AgreedFrontCover agreedCover = agreedFrontCoverOf(agreedCopies().copyOf(guid));
    // Whether the cover here is the one last agreed on with the cloud: by its bytes where the agreed form keeps their
    // digest, else by its size.
    std::optional<bool> unchangedHere;
    auto isUnchangedHere = [&] {
        if (!unchangedHere)
            unchangedHere = agreedCover.size && *agreedCover.size == size &&
                            (agreedCover.digest.empty() || frontCoverUploadDigest(*item) == agreedCover.digest);
        return *unchangedHere;
    };
    // A cloud cover of this one's byte size is taken for it, unless it is the one agreed on and the person set
    // another of that size here since.
    if (!info.coverFrontNeeded && info.coverFrontFileSize != 0 && info.coverFrontFileSize == size &&
        (agreedCover.digest.empty() || agreedCover.size != size || isUnchangedHere()))
        return false;
    // A cover this computer did not change since it last agreed with the cloud never goes up over the one another
    // computer sent since: that one is fetched by the next sync.
    if (!info.coverFrontNeeded && info.coverFrontFileSize != 0 && info.coverFrontFileSize != size &&
        !info.coverFront.empty()) {
        if (isUnchangedHere()) {
            const std::string tag =
                CBApplicationDelegate::shared() ? CBApplicationDelegate::shared()->baseXMLTag() : std::string("movie");
            covers.keep(guid,
                        "<" + tag + "><coverfront>" + EscapedStrings::escapedXMLString(info.coverFront) +
                            "</coverfront><coverfrontfilesize>" + std::to_string(info.coverFrontFileSize) +
                            "</coverfrontfilesize></" + tag + ">",
                        size);
            return false;
        }
    }
    if (sent) sent->setFrontCoverToFollow(size);
    return true;
}

bool CBCloudSync::waitingCoverStillWanted(const CBCloudCoversToFetch& covers, const std::string& guid,
                                          CBCollectible& item) {
    const std::optional<std::string> kept = covers.keptText(guid);
    if (!kept) return false;
    // A cover the person set after the cloud's was kept waiting is the newer choice: it stays, and goes up.
    const std::optional<int64_t> sizeThen = CBCloudCoversToFetch::localFrontCoverSizeWhenKept(*kept);
    if (sizeThen && *sizeThen != localFrontCoverSize(item)) {
        covers.forget(guid);
        return false;
    }
    // Else the cover here is older than the cloud's, which did not arrive yet: it never goes up over it.
    return true;
}

bool CBCloudSync::shouldUploadBackCoverForSyncableItem(KWOSyncableItem&, const KWOSyncCoverInfo&) { return false; }

// ---- Progress-delegate reactions ----

void CBCloudSync::syncServiceDidSyncOneItem(KWOSyncService&) {
    std::shared_ptr<ManagedObjectContext> background;
    {
        std::lock_guard lock(impl_->mutex);
        background = impl_->backgroundManagedObjectContext;
    }
    // Each item starts from a clean context.
    if (background) background->performAndWait([&] { background->reset(); });
}

}  // namespace trovex
