// The document's add of on-line results and of blank items.
#include <algorithm>
#include <atomic>

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBDocumentSupport.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/document/CBWindowController.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBCollection.h"
#include "core/model/CBItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBSearchResult.h"
#include "core/support/AssertIsMainThread.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/Thread.h"
#include "platform/UserDefaults.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectModel.h"

namespace trovex {

using CBDocumentSupport::kPreferencesIndexNumber;
using platform::Value;

namespace {

// Shared by every document of the process; survives closing one.
std::atomic<int32_t> gAddCount{0};

// The count compared with this is process-wide, so adds made in different documents together bring
// on the periodic save, which goes to the document whose add reaches the limit.
constexpr int32_t kSaveEveryAdds = 300;

// The insert lock and the count of inserts under way, for one insert.
class InsertScope {
public:
    // Members are built in declaration order, so the lock is held before the count goes up. The
    // destructor lowers the count in its body, before guard_ releases the lock. Swapping the two
    // members would not change that, but raising the count ahead of the lock would also count
    // inserts still waiting.
    InsertScope(std::mutex& lock, std::atomic<int64_t>& count) : guard_(lock), count_(count) { ++count_; }
    ~InsertScope() { --count_; }
    InsertScope(const InsertScope&) = delete;
    InsertScope& operator=(const InsertScope&) = delete;

private:
    std::lock_guard<std::mutex> guard_;
    std::atomic<int64_t>& count_;
};

// A missing detail and an empty one both come back as an empty string, so callers have one case to
// test.
std::string detailText(const CBSearchResult& result, std::string_view key) {
    return result.detail(key).value_or(std::string());
}

}  // namespace

int32_t CBDocument::addCount() { return gAddCount.load(); }
// Sets how near the next periodic save is: after setAddCount(299), the next add that gets through
// the insert step reaches 300 and saves.
void CBDocument::setAddCount(int32_t count) { gAddCount.store(count); }

// Runs in three stages: the questions without the lock, the insert under it, and the periodic save
// after it is released. The closing test is repeated at each stage, because the state can change
// while the user answers or while this call waits for the lock.
CBAddOutcome CBDocument::addRootItemWithResultMain(CBSearchResult& result) {
    assertIsMainThread();
    // Counts attempts, not successes: closing, declined and failed adds raise it too.
    ++gAddCount;
    CB_DEBUG("Adding");
    if (closed_ || shouldStopInserting()) return CBAddOutcome::Closing;
    result.setExistsInDatabase(true);

    // The question comes before the insert lock: closing must not wait on the user.
    const bool declined =
        (equivalentInDatabase(&result) &&
         !confirmDuplicate("This item already exists in your collection. Would you like to add it anyway?")) ||
        !confirmDuplicateParts(result);
    if (declined) {
        result.setDidAdd(false);
        CB_DEBUG(result.addDescription().value_or("(untitled)") + " already in DB!!!");
        return CBAddOutcome::DeclinedDuplicate;
    }
    // A close may have run while a question was up.
    if (closed_ || shouldStopInserting()) return CBAddOutcome::Closing;

    CBAddOutcome outcome;
    {
        InsertScope scope(insertLock_, insertThreadCount_);
        // A close may have begun while this call waited for the lock. From here on the insert is
        // counted in insertThreadCount_ until the scope ends.
        if (shouldStopInserting()) return CBAddOutcome::Closing;
        outcome = insertResult(result);
    }
    // The test is "at least", not "equal", because declined adds raise the count and return before
    // reaching it. With 299 counted, a declined add makes 300 unseen, and the next inserted one
    // sees 301 and saves.
    if (gAddCount.load() >= kSaveEveryAdds) {
        gAddCount.store(0);
        platform::StoreError error;
        // Adding goes on; the next save (the add window's, or the next 300) tries these again.
        if (!managedObjectContext()->save(&error)) {
            CBDocumentSupport::systemLog("Save error: " + CBApplicationDelegate::detailedErrorString(error));
            CB_DEBUG("Save error: " + error.message);
        }
    }
    return outcome;
}

// An answer of 0 stands for Yes, the first entry in buttons, and anything else counts as
// declining. Reordering the buttons would therefore reverse the meaning.
bool CBDocument::confirmDuplicate(const std::string& informativeText) {
    CBAlert question;
    question.message = "Already in Collection";
    question.informativeText = informativeText;
    question.buttons = {"Yes", "No"};
    return CBMessageService::shared().runAlert(question) == 0;
}

// This body asks nothing and lets the add go on. The caller reaches it only when the title
// question was not needed or was answered with Yes.
bool CBDocument::confirmDuplicateParts(CBSearchResult&) { return true; }

// The item has to exist in the context before it can be loaded, so a failed load is undone by
// deleting it. Defaults, collection and status are set only after the load has succeeded.
CBAddOutcome CBDocument::insertResult(CBSearchResult& result) {
    std::shared_ptr<CBCollectible> item = insertNewCollectible();
    if (!item) return CBAddOutcome::LoadFailed;
    const bool loaded = item->loadWithSearchResult(result, platform::xml::XmlNode(), true);
    addSearchValues(result.resultDetails(), *item);
    item->updateSearchField();
    if (!loaded) {
        deleteFailedItem(*item);
        return CBAddOutcome::LoadFailed;
    }
    item->setFieldDefaults();
    // Comes after the failure test, so a deleted item never enters lastCollectiblesToSelect_.
    acceptAddedItem(*item);
    // Clears the result's detail XML, so it must stay behind the steps that read the result.
    markResultAdded(result);
    // Only a stored preference of exactly 1 gives status 1; every other value gives 2.
    item->setCollectionStatus(platform::UserDefaults::standard().integerForKey("kSearchPreferencesAddTo") == 1 ? 1 : 2);
    return CBAddOutcome::Added;
}

// Shared by on-line and blank adds. Returns null when there is no delegate, or when the new object
// is not a CBCollectible; callers must test for it before going on.
std::shared_ptr<CBCollectible> CBDocument::insertNewCollectible() {
    CBApplicationDelegate* d = delegate();
    if (!d) return nullptr;
    auto item = std::dynamic_pointer_cast<CBCollectible>(
        CBItem::newObjectWithEntityName(d->collectibleEntityName(), managedObjectContext().get()));
    if (!item) {
        CB_DEBUG("No item of entity " + d->collectibleEntityName() + " could be inserted");
        return nullptr;
    }
    item->autoSetIncrementedIndex();
    (void)item->autoSetUniqueID();
    return item;
}

// The shown collection wins, and the document's default one is used when the seam is not installed
// or returns nothing. If the object found is not a CBCollection, the cast passes null to
// initializeCollection.
void CBDocument::joinShownCollection(CBCollectible& item) {
    platform::ManagedObjectPtr collection;
    if (CBSubsystemSeams::shared().currentCollection) collection = CBSubsystemSeams::shared().currentCollection();
    if (!collection) collection = defaultCollection();
    item.initializeCollection(dynamic_cast<CBCollection*>(collection.get()));
}

void CBDocument::acceptAddedItem(CBCollectible& item) {
    joinShownCollection(item);
    CB_DEBUG("Successfully added collectible");
    // The list only grows here. It may still hold items of earlier adds, which is why
    // addItemsAutomatically compares sizes before and after.
    lastCollectiblesToSelect_.push_back(item.as<platform::Object>());
}

void CBDocument::markResultAdded(CBSearchResult& result) {
    result.setDetailXML(std::nullopt);
    result.setDidAdd(true);
    result.setExistsInDatabase(true);
    result.setIsChecked(false);
}

void CBDocument::deleteFailedItem(CBCollectible& item) {
    CB_DEBUG("The on-line details did not load; the new item is removed");
    managedObjectContext()->deleteObject(item);
}

// Only fills a gap: a barcode the load has already set is kept, and a missing or null detail
// leaves the item as it was.
void CBDocument::addSearchValues(const Value::Dictionary& details, CBCollectible& item) {
    if (!item.getBarcode().empty()) return;
    auto found = details.find("barcode");
    if (found == details.end() || found->second.isNull()) return;
    item.setBarcode(found->second.stringValue());
}

// Compares titles alone, so two different items sharing a title count as equivalent; that is why
// the user is asked rather than refused. Only a count is fetched.
bool CBDocument::equivalentInDatabase(const CBSearchResult* result) {
    CBApplicationDelegate* d = delegate();
    if (!result || !d) return false;
    const std::string text = detailText(*result, "title");
    if (text.empty()) return false;  // an empty title names no stored item
    std::optional<platform::Predicate> title = platform::Predicate::parse("Title == %@", {Value(text)});
    return title &&
           managedObjectContext()->countForFetchRequest(platform::FetchRequest(d->collectibleEntityName(), title)) > 0;
}

// Matches on the linked KWOID, not the title as equivalentInDatabase does, so a result without
// that ID is reported as not stored.
bool CBDocument::resultExistsInDatabase(const CBSearchResult* result) {
    CBApplicationDelegate* d = delegate();
    if (!result || !d || !result->kwoID()) return false;
    std::optional<platform::Predicate> linked = platform::Predicate::parse("KWOID == %@", {Value(*result->kwoID())});
    return linked &&
           managedObjectContext()->countForFetchRequest(platform::FetchRequest(d->collectibleEntityName(), linked)) > 0;
}

void CBDocument::installExistsResolver() {
    // The resolver is set on the class and can outlive this document, so it holds a weak pointer.
    // Once the document is gone or closed it returns nullopt, meaning no answer, which differs
    // from false.
    std::weak_ptr<CBDocument> weak = weak_from_this();
    CBSearchResult::setExistsInDatabaseResolver([weak](const CBSearchResult& result) -> std::optional<bool> {
        // The main context answers on the main thread only.
        if (!platform::isMainThread()) return std::nullopt;
        std::shared_ptr<CBDocument> document = weak.lock();
        if (!document || document->isClosed()) return std::nullopt;
        return document->resultExistsInDatabase(&result);
    });
}

void CBDocument::numberNewItemsAfterHighestIndex() {
    // The delegate keeps the counter at the level it reads it from; it answers for this document only while this
    // is its open database.
    CBApplicationDelegate* d = delegate();
    // Read before the next line may clear d, so the right entity is still used when this document
    // is not the delegate's current one.
    const std::string entity = d ? d->collectibleEntityName() : std::string("Collectible");
    if (d && d->currentDocument() != this) d = nullptr;
    const platform::EntityDescription* described = managedObjectModel()->entity(entity);
    const platform::AttributeDescription* index = described ? described->attribute("Index") : nullptr;
    std::shared_ptr<platform::ManagedObjectContext> context = managedObjectContext();
    if (!index || !context) return;
    // The store answers (its MAX), so no item is read for it.
    std::optional<int64_t> highest;
    platform::StoreError storeError;
    if (!context->highestInteger(*described, *index, highest, &storeError)) {
        CB_DEBUG("The highest index number could not be read: " + storeError.message);
        return;
    }
    // No highest value means no stored number to follow, so the counter stays as it is.
    if (!highest) return;
    const int64_t number = *highest;
    const int64_t current = d ? d->currentIndexNumber() : preferenceForKey(kPreferencesIndexNumber).integerValue();
    // The counter holds the next number to give out, so equality must also advance it. With a
    // highest index of 41, a counter of 10 or 41 becomes 42, while one of 42 is left alone.
    if (number < current) return;
    if (d)
        d->setCurrentIndexNumber(number + 1);
    else
        setPreference(Value(number + 1), kPreferencesIndexNumber);
}

// Blank items skip the duplicate questions and do not raise gAddCount, so they never bring on the
// periodic save.
std::shared_ptr<CBCollectible> CBDocument::addCollectible() {
    std::shared_ptr<CBCollectible> item = insertNewCollectible();
    if (!item) return nullptr;
    updateNewObject(*item);
    item->setFieldDefaults();
    joinShownCollection(*item);
    if (CBSubsystemSeams::shared().showNewItem)
        CBSubsystemSeams::shared().showNewItem(item->as<platform::ManagedObject>());
    else
        CB_DEBUG("The main window's list is not available; the new item is not shown");
    lastCollectiblesToSelect_.push_back(item->as<platform::Object>());
    return item;
}

}  // namespace trovex

namespace trovex {

namespace {

// Each arrival restarts this wait, in seconds. Scans at 0 and 0.6 are handled as one batch at 1.6.
constexpr double kBarcodeBatchDelay = 1.0;

// Asks a taker when it is installed; an empty one is logged and passed over.
template <class Seam, class... Args>
bool offer(const Seam& seam, const char* name, Args&&... args) {
    if (!seam) {
        CB_DEBUG(std::string("No ") + name + " to take scanned barcodes");
        return false;
    }
    // A batch passed by name is forwarded as an lvalue, so offer does not move from it and the
    // next taker can still be given it after a refusal.
    return seam(std::forward<Args>(args)...);
}

}  // namespace

void CBDocument::receiveBarcodes(const std::vector<std::string>& barcodes) {
    for (std::string barcode : barcodes) {
        // Printed spacing is dropped so the text can equal a stored barcode: "0 12345 67890 5"
        // becomes "012345678905". Only the space character is removed, not tabs or hyphens.
        barcode.erase(std::remove(barcode.begin(), barcode.end(), ' '), barcode.end());
        newBarcodes_.push_back(std::move(barcode));
    }
    if (pindleTimer_) pindleTimer_->invalidate();
    std::weak_ptr<CBDocument> weak = weak_from_this();
    pindleTimer_ = platform::Timer::scheduled(kBarcodeBatchDelay, false, [weak] {
        if (std::shared_ptr<CBDocument> document = weak.lock()) document->processBarcodes();
    });
}

bool CBDocument::hasPendingBarcodeBatch() const { return pindleTimer_ && pindleTimer_->isValid(); }

// The field to compare is named by the delegate, so it goes in through %K as a key, while the
// barcode goes in through %@ as a value.
bool CBDocument::holdsBarcode(const std::string& barcode) {
    CBApplicationDelegate* d = delegate();
    std::shared_ptr<platform::ManagedObjectContext> context = managedObjectContext();
    if (!d || !context || barcode.empty()) return false;
    // The store's barcode index answers; no item is read for it.
    std::optional<platform::Predicate> sameBarcode =
        platform::Predicate::parse("%K == %@", {platform::Value(d->dbBarcodeField()), platform::Value(barcode)});
    return sameBarcode &&
           context->countForFetchRequest(platform::FetchRequest(d->collectibleEntityName(), *sameBarcode)) > 0;
}

void CBDocument::processBarcodes() {
    // The timer is dropped first, so hasPendingBarcodeBatch is false during handling, and a direct
    // call does not leave a second run waiting.
    if (pindleTimer_) pindleTimer_->invalidate();
    pindleTimer_.reset();
    if (closed_) {
        newBarcodes_.clear();
        return;
    }
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (platform::UserDefaults::standard().integerForKey("kSearchPreferencesPlaySoundAfterScanningBarcode") == 1 &&
        seams.beep)
        seams.beep();
    // Whichever taker gets the batch, the queue is empty afterwards.
    std::vector<std::string> batch = std::move(newBarcodes_);
    // A moved-from vector has no guaranteed content, so it is cleared explicitly. Barcodes
    // arriving while a taker runs then start a fresh batch.
    newBarcodes_.clear();
    // A stored item's barcode finds it in the main list, unless a window has the scanner: a modal one, or the edit
    // sheet, which runs a modal session on the main window.
    if (batch.size() == 1 && !CBWindowController::isModalWindowRunning() && !editController_ &&
        holdsBarcode(batch.front())) {
        if (offer(seams.quickSearchTakesBarcodes, "quick search", batch.front())) return;
    }
    // The order is the priority: the first taker to return true ends the search. The add window
    // comes last and its answer is ignored, so a batch it refuses is not queued again.
    if (offer(seams.editWindowTakesBarcodes, "edit window", batch)) return;
    if (offer(seams.loanManagerTakesBarcodes, "loan manager", batch)) return;
    if (!batch.empty()) (void)offer(seams.addWindowTakesBarcodes, "add window", *this, batch);
}

void CBDocument::addItemsAutomatically() {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (seams.endEditInList) seams.endEditInList();
    if (!mayAddToThisDatabase()) return;
    if (!seams.runAddWindow) {
        CB_DEBUG("The add window is not available; the command does nothing");
        return;
    }
    seams.callBlockAutoSync();
    // Marks where this add's items begin: 2 before and 5 after gives 3 added. Should the list
    // shrink to 2 from 5 meanwhile, the min below gives 0 instead of wrapping the unsigned
    // subtraction.
    const size_t before = lastCollectiblesToSelect_.size();
    (void)seams.runAddWindow(*this);
    if (!lastCollectiblesToSelect_.empty()) {
        // This add's items, counted before the main window takes the list to select them.
        const size_t added = lastCollectiblesToSelect_.size() - std::min(before, lastCollectiblesToSelect_.size());
        if (seams.sourceListSelectionDidChange)
            seams.sourceListSelectionDidChange();
        else
            CB_DEBUG("The main window is not available; the added items are not selected");
        if (added > 0) showSynchronizeSuggestionMessage(added);
    }
    // Pairs with callBlockAutoSync above. A return placed between the two would leave automatic
    // syncing blocked.
    seams.callUnblockAutoSync(false);
}

}  // namespace trovex
