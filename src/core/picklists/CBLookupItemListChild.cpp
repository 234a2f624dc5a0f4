/*
 * Adds the movie-specific part to a generic pick-list manager: which movies and box sets a value
 * touches, and the box-set panel with its covers, prices, pick lists and ranked movies. The base
 * class drives it through overridden hooks: opening a panel loads the extras, OK first asks
 * whether a price text is refused and later commits the extras, and a selection change reloads
 * them. A chosen cover is written to the box set at once, while typed prices wait in the two price
 * boxes until the commit. The box set itself is looked up again from the last selected row at each
 * step.
 */
#include "core/picklists/CBLookupItemListChild.h"

#include <algorithm>

#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBImageFiles.h"
#include "core/model/CBString.h"
#include "core/model/CBTypedValues.h"
#include "core/model/CBUserDefinedLookupItem.h"
#include "core/model/transformers/CBValueTransformers.h"
#include "core/moviemodel/CBActor.h"
#include "core/moviemodel/CBBoxset.h"
#include "core/moviemodel/CBCreditPerson.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBLookupItemMovie.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBStorageDevice.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/NumberText.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/image/ImageCodec.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

using platform::ManagedObject;
using platform::ManagedObjectPtr;
using platform::Value;

namespace lookuplistchild {

// The box-set panel's tab with the covers and the price boxes.
constexpr int64_t kPricesTab = 1;

// A price as the person writes one: their locale's decimal style with the cents ("2.500,50" in German). What
// is stored keeps its own form; a box left as shown is not read back.
std::string priceShown(double amount) { return CBValueTransformers::amountText(amount); }

// Without a context the list is empty. With sorted false no sort descriptor is passed, so the
// names come in whatever order the fetch yields.
std::vector<std::string> displayNames(platform::ManagedObjectContext* context, const std::string& entity, bool sorted) {
    std::vector<std::string> names;
    if (!context) return names;
    std::vector<platform::SortDescriptor> order;
    if (sorted) order.emplace_back("SortName", true);
    for (const ManagedObjectPtr& object : context->executeFetchRequest(platform::FetchRequest(entity, {}, order)))
        names.push_back(object->valueForKey("DisplayName").stringValue());
    return names;
}

// A cover the person gave the box set that could not be stored: said with the reason.
void tellCoverNotStored(int tag, const std::string& why) {
    CBMessageService::showAlertWithMsg("The " + std::string(tag == 1 ? "front" : "back") +
                                       " cover was not stored: " + why);
}

}  // namespace lookuplistchild

using namespace lookuplistchild;

// ---------------------------------------------------------------------------------------------------------------
// Movie hooks

std::vector<ManagedObject*> CBLookupItemListChild::getAffectedItems(const ManagedObject& value) const {
    // The class of the value decides which relationship leads to its users; a value of another
    // class gives an empty list. Box sets are not looked up here, prepareForRemoval adds them.
    if (dynamic_cast<const CBLookupItemMovie*>(&value)) return value.relatedObjects("Movies");
    if (dynamic_cast<const CBUserDefinedLookupItem*>(&value)) return value.relatedObjects("Collectibles");
    if (dynamic_cast<const CBStorageDevice*>(&value)) {
        // A movie's cloud copy names the storage device of its first disc only.
        std::vector<ManagedObject*> movies;
        for (ManagedObject* object : value.relatedObjects("Discs")) {
            auto* disc = dynamic_cast<CBDisc*>(object);
            CBMovie* movie = disc ? disc->movie() : nullptr;
            // A movie with discs ranked 1 and 2 counts for the device of disc 1 and is skipped for
            // the device of disc 2. The find keeps a movie from being listed twice.
            if (movie && movie->discWithLowestRank() == disc &&
                std::find(movies.begin(), movies.end(), movie) == movies.end())
                movies.push_back(movie);
        }
        return movies;
    }
    return {};
}

// The two empty results differ: nullopt makes removeSelectedObjects skip the detaching of this
// value altogether, while an empty list still gets the value's ID recorded for the check lists.
std::optional<std::vector<ManagedObject*>> CBLookupItemListChild::prepareForRemoval(const ManagedObject& value,
                                                                                    std::vector<ManagedObjectPtr>&) {
    CBEditLookupMetadata m = currentMetadata();
    if (CBEditLookupMetadataIsNull(m)) return std::nullopt;
    std::vector<ManagedObject*> items;
    if (m.metadataKey == "dfStore" || m.metadataKey == "dfCondition") items = value.relatedObjects("Boxsets");
    for (ManagedObject* item : getAffectedItems(value)) items.push_back(item);
    return items;
}

// Called for every CBItem that prepareForRemoval listed, so movies arrive here too and are left as
// they are.
void CBLookupItemListChild::removeSelectedObject(const ManagedObject&, ManagedObject& item) {
    auto* boxset = dynamic_cast<CBBoxset*>(&item);
    if (!boxset) return;
    CBEditLookupMetadata m = currentMetadata();
    // The current key tells which reference goes: a box set that loses its store keeps its
    // condition.
    if (m.metadataKey == "dfStore") boxset->setStore(nullptr);
    if (m.metadataKey == "dfCondition") boxset->setCondition(nullptr);
}

// The base class decides first; an actor or a credit person then overrules it. The credit person
// is matched by its exact class name, the actor through isKindOf.
void CBLookupItemListChild::updateIsImageUrlHidden() {
    CBLookupItemList::updateIsImageUrlHidden();
    const ManagedObjectPtr value = currentSelectedItem() ? currentSelectedItem()->item() : nullptr;
    if (value && (value->isKindOf("CBActor") || value->className() == "CBCreditPerson")) setImageUrlHidden(false);
}

// ---------------------------------------------------------------------------------------------------------------
// Covers

CBBoxset* CBLookupItemListChild::boxset() const {
    // The pointer is borrowed from the selected row's item, so it is fetched anew by each method
    // instead of being kept across a selection change.
    CBProxyLookupListItemPtr row = lastSelectedObject();
    return row ? dynamic_cast<CBBoxset*>(row->item().get()) : nullptr;
}

// An empty stored string means no cover and becomes nullopt, the form loadBoxsetCover shows as "No
// image".
std::optional<std::string> CBLookupItemListChild::boxsetCoverPath(int tag) const {
    CBBoxset* b = boxset();
    if (!b) return std::nullopt;
    std::string value = tag == 1 ? b->frontCover() : b->backCover();
    if (value.empty()) return std::nullopt;
    return value;
}

// Fills only what the panel displays; the box set is not changed.
void CBLookupItemListChild::loadBoxsetCover(int tag, const std::optional<std::string>& path) {
    CoverShown& shown = tag == 2 ? backCover_ : frontCover_;
    // Reset first, so that the early returns below cannot leave the picture of the box set shown
    // before.
    shown = {std::nullopt, "No image"};
    if (!path || path->empty()) return;
    std::optional<std::string> full = CBImageFiles::resolveStoredValue(*path);
    bool bare = path->find('/') == std::string::npos;
    // A bare name such as "a.jpg" is shown as it is; a value with a slash is shown as the resolved
    // path, or as stored when it does not resolve.
    shown.message = bare ? *path : full.value_or(*path);
    // The decoded picture is thrown away, the call only tests that the file can be read. On
    // failure imagePath stays nullopt and the text set above is replaced.
    if (!full || !platform::decodeImageFile(*full)) {
        shown.message = messageForMissingCover();
        return;
    }
    shown.imagePath = full;
}

// Writes the value as given, without copying a file; nullopt is stored as the empty string, which
// boxsetCoverPath reads back as no cover. Copying, where wanted, waits for commitPanelExtras.
void CBLookupItemListChild::setBoxsetCover(int tag, const std::optional<std::string>& path) {
    CBBoxset* b = boxset();
    if (!b) return;
    if (tag == 1) b->setFrontCover(path.value_or(""));
    if (tag == 2) b->setBackCover(path.value_or(""));
    loadBoxsetCover(tag, path);
    view().valuesChanged();
}

void CBLookupItemListChild::clearBoxsetCover(int tag) {
    if (tag == 1 || tag == 2) setBoxsetCover(tag, std::nullopt);
}

void CBLookupItemListChild::browseForBoxsetCover(int tag) {
    if (tag != 1 && tag != 2) return;
    if (std::optional<std::string> path = view().chooseImageFile()) setBoxsetCover(tag, *path);
}

void CBLookupItemListChild::didDroppedFile(const std::string& path, int tag) {
    if (tag != 1 && tag != 2) return;
    if (platform::UserDefaults::standard().integerForKey("kPreferencesDroppingCoverImage") == 2)
        setBoxsetCover(tag, path);
    else
        setBoxsetCoverFromFile(tag, path);
}

void CBLookupItemListChild::setBoxsetCoverFromFile(int tag, const std::string& path) {
    CBBoxset* b = boxset();
    if (!b || (tag != 1 && tag != 2)) return;
    // A copy in the image folder under the box set's own name, so the cover does not hang on the file.
    std::string error;
    // On failure the method leaves before the display is reloaded, so the panel goes on showing
    // the earlier cover under the alert.
    if (!b->loadCoverFromFile(path, tag, &error)) {
        CB_DEBUG(error);
        tellCoverNotStored(tag, error);
        return;
    }
    // Read back from the box set instead of using path, because the cover is now the copy and not
    // the file that was handed in.
    loadBoxsetCover(tag, boxsetCoverPath(tag));
    view().valuesChanged();
}

bool CBLookupItemListChild::canFindBoxsetCover() { return static_cast<bool>(CBSubsystemSeams::shared().findCover); }

void CBLookupItemListChild::findBoxsetCover(int tag) {
    CBBoxset* b = boxset();
    const auto& findCover = CBSubsystemSeams::shared().findCover;
    if (!b || !findCover) return;
    std::optional<std::string> path = findCover(b->self(), tag);
    if (!path) return;
    if (tag == 1 || tag == 2) setBoxsetCoverFromFile(tag, *path);
    // Must follow the copying above, which reads this file. It also runs for other tags and after
    // a failed copy, so a search result does not stay behind.
    std::remove(path->c_str());
}

void CBLookupItemListChild::processDroppedImageData(std::span<const uint8_t> data, int tag) {
    CBBoxset* b = boxset();
    if (!b || data.empty()) return;
    std::string error;
    // The folder is settled before any data is written; without one the data is dropped and the
    // reason is told.
    std::optional<CBImageFiles::Storage> storage = CBImageFiles::preparedStorage(&error);
    if (!storage) {
        CB_DEBUG(error);
        tellCoverNotStored(tag, error);
        return;
    }
    // The cover's file goes into the folder under the box set's own generated name; the stored value is
    // the bare name for the database's folder.
    if (!b->saveCoverData(data, storage->folder, tag, storage->internal, &error)) {
        CB_DEBUG(error);
        tellCoverNotStored(tag, error);
        return;
    }
    loadBoxsetCover(tag, boxsetCoverPath(tag));
    view().valuesChanged();
}

// Has three outcomes at commit: a cover already in the image folder is left alone, a temporary one
// (or any, with preference 1) is copied, and another one is stored as a plain link by the last two
// lines.
void CBLookupItemListChild::setCoverForItems(const std::string& path, int tag) {
    if (CBString::isBlank(path)) return;
    int64_t preference = platform::UserDefaults::standard().integerForKey("kPreferencesDroppingCoverImage");
    CB_DEBUG("coverpref: " + std::to_string(preference));
    CBBoxset* b = boxset();
    if (!b) return;
    // Inside the temporary folder by whole folder names: "/tmpfiles" is no temporary folder.
    bool temporary = CBImageFiles::isInsideFolder(path, platform::Paths::temporaryFolder());
    if (temporary || platform::UserDefaults::standard().integerForKey("kPreferencesSaveImageIn") == 1) {
        // A cover the image folder holds already is not copied again under another name.
        std::optional<CBImageFiles::Storage> storage = CBImageFiles::chooseStorage();
        std::optional<std::string> file = CBImageFiles::resolveStoredValue(path);
        // A value without a slash is the bare name of a stored picture. A full path is resolved
        // and compared with the chosen folder; when no folder can be chosen, only the bare-name
        // test can stop the copy.
        if (path.find('/') == std::string::npos ||
            (storage && file && CBImageFiles::isInsideFolder(*file, storage->folder)))
            return;
        std::string error;
        if (!b->loadCoverFromFile(path, tag, &error)) {
            CB_DEBUG(error);
            // The cover stays linked to the file where it lies.
            CBMessageService::showAlertWithMsg("The " + std::string(tag == 1 ? "front" : "back") +
                                               " cover could not be copied into the image folder: " + error);
        }
        return;
    }
    if (tag == 1) b->setFrontCover(path);
    if (tag == 2) b->setBackCover(path);
}

// ---------------------------------------------------------------------------------------------------------------
// Prices, lists and movies

CBTypedValues::Reading CBLookupItemListChild::readPrice(std::string_view text) {
    return CBTypedValues::read(CBTypedValues::Kind::Amount, text);
}

// Both texts are set to the same string, so touched() is false until the person types, and an
// unedited price is not parsed at commit.
void CBLookupItemListChild::loadPricesInBoxset() {
    CBBoxset* b = boxset();
    if (!b) return;
    purchasePrice_.text = purchasePrice_.shown = priceShown(b->purchasePrice());
    currentValue_.text = currentValue_.shown = priceShown(b->currentValue());
}

void CBLookupItemListChild::loadStores() {
    // The flag is set before the fetch and not cleared here, so the names are fetched once per
    // manager, even when the result is empty.
    if (storesLoaded_) return;
    storesLoaded_ = true;
    storeNames_ = displayNames(context(), "Store", true);
}

void CBLookupItemListChild::loadConditions() {
    if (conditionsLoaded_) return;
    conditionsLoaded_ = true;
    conditionNames_ = displayNames(context(), "Condition", false);
}

void CBLookupItemListChild::loadMoviesInBoxset() {
    CBBoxset* b = boxset();
    if (!b) {
        boxsetMoviesContent_.clear();
        return;
    }
    // Ranks are renumbered before the list is read, so the order shown and the stored ranks agree.
    // This writes to the movies even when the panel is merely loading.
    b->renumberMovies();
    boxsetMoviesContent_ = b->moviesByBoxsetRank();
}

// The target row is counted before the removal and may equal the size, meaning the end. With A, B,
// C, D, from 0 and to 3: A is taken out, at becomes 2, and the result is B, C, A, D. Moving 3 to 1
// needs no shift and gives A, D, B, C.
void CBLookupItemListChild::moveBoxsetMovie(size_t from, size_t to) {
    if (from >= boxsetMoviesContent_.size() || to > boxsetMoviesContent_.size()) return;
    CBMovie* movie = boxsetMoviesContent_[from];
    boxsetMoviesContent_.erase(boxsetMoviesContent_.begin() + static_cast<std::ptrdiff_t>(from));
    size_t at = from < to ? to - 1 : to;
    boxsetMoviesContent_.insert(boxsetMoviesContent_.begin() + static_cast<std::ptrdiff_t>(at), movie);
    for (size_t i = 0; i < boxsetMoviesContent_.size(); ++i)
        boxsetMoviesContent_[i]->setValueForKey(Value(static_cast<int64_t>(i + 1)), "boxsetRank");
    view().valuesChanged();
}

// ---------------------------------------------------------------------------------------------------------------
// The panel's steps

void CBLookupItemListChild::preparePanelItemForBeginEdit() {
    // openPanelWithCurrentSelection calls this before it opens the undo group, so the renumbering
    // done by the load is not part of what Cancel takes back.
    boxsetMoviesContent_.clear();
    loadMoviesInBoxset();
}

void CBLookupItemListChild::loadPanelExtras(const std::string& panelName) {
    if (panelName != "boxsetPanel") return;
    loadBoxsetCover(1, boxsetCoverPath(1));
    loadBoxsetCover(2, boxsetCoverPath(2));
    loadStores();
    loadConditions();
    loadMoviesInBoxset();
    loadPricesInBoxset();
}

// Called by commitPanel after the value was accepted and before the save, so covers and prices are
// saved together with it.
void CBLookupItemListChild::commitPanelExtras(ManagedObject& value) {
    auto* b = dynamic_cast<CBBoxset*>(&value);
    // The price texts belong to the selected box set; committing another value with them would
    // give it the wrong prices.
    if (!b || b != boxset()) return;
    b->updateSortNameIfEmpty();
    setCoverForItems(b->frontCover(), 1);
    setCoverForItems(b->backCover(), 2);
    for (const PriceBox* box : {&purchasePrice_, &currentValue_}) {
        if (!box->touched()) continue;
        // A refused text never gets here: the commit stopped at it.
        const CBTypedValues::Reading reading = readPrice(box->text);
        if (reading.refused()) continue;
        // A blank box is neither refused nor accepted and writes a null value, which clears the
        // price.
        b->setValueForKey(reading.accepted() ? reading.value : Value(), box->key);
    }
}

// commitPanel asks this before it changes anything. The first refused box wins, purchase price
// before current value, and its caption leads the message, as in "Purchase Price: " and the
// reason.
std::optional<std::string> CBLookupItemListChild::refusalOfPanelExtras(const ManagedObject& value) {
    const auto* b = dynamic_cast<const CBBoxset*>(&value);
    if (!b || b != boxset()) return std::nullopt;
    for (const PriceBox* box : {&purchasePrice_, &currentValue_}) {
        if (!box->touched()) continue;
        const CBTypedValues::Reading reading = readPrice(box->text);
        if (!reading.refused()) continue;
        view().selectBoxsetTab(kPricesTab);
        return std::string(box->caption) + ": " + reading.reason;
    }
    return std::nullopt;
}

void CBLookupItemListChild::selectionDidChangeExtras() {
    // With no single box set selected, the movie list is emptied unless a panel is open, which may
    // still be showing it.
    if (selectedObjects().size() != 1 || !boxset()) {
        if (!isPanelOpen()) boxsetMoviesContent_.clear();
        return;
    }
    loadBoxsetCover(1, boxsetCoverPath(1));
    loadBoxsetCover(2, boxsetCoverPath(2));
    loadMoviesInBoxset();
    loadPricesInBoxset();
}

}  // namespace trovex
