/*
 * Finds the suggestions for the typed text and hands them to the popup of the base class. A
 * keystroke enters at doInstantSearchWithString, and filterList gathers the candidates, passes
 * them through a plain-text title test where they are the document's items, then through the
 * seams' predicate, and sorts what is left. The document's items are kept between keystrokes
 * together with their lined-up titles and the last text without a match. These three belong
 * together: when the store or its pending changes make the items stale, collectionCandidates drops
 * them in one go.
 */
#include "core/online/CBQuickInstantSearch.h"

#include <algorithm>

#include "core/browse/CBQuickSearch.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBItem.h"
#include "core/online/CBQuickSearchTitles.h"
#include "core/support/CBDebugger.h"
#include "platform/SortDescriptor.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

using platform::ManagedObjectPtr;
using platform::Value;

CBQuickInstantSearch::CBQuickInstantSearch(CBDocument& document, const CBApplicationDelegate& delegate)
    : document_(document), delegate_(delegate) {
    // The document's handler outlives this controller, so it holds only a weak token: once the
    // controller is gone the lock fails and the event does nothing.
    std::weak_ptr<CBInstantSearchBase*> alive = aliveToken();
    CBDocument::setQuickSearchMouseEvent([alive] {
        if (auto self = alive.lock()) (*self)->removeMouseMonitor();
    });
}

void CBQuickInstantSearch::shutDown() {
    matchList_.clear();
    candidates_.clear();
    titles_.reset();
    lineUp_.clear();
    lineUpTried_ = false;
    CBInstantSearchBase::shutDown();
}

// The column key decides the source. A plain key without a lookup entity takes the document's
// items, one with a lookup entity takes that entity's rows, and a user-defined key takes the rows
// of its own field. The array is appended to, so a caller that wants a fresh list clears it first.
void CBQuickInstantSearch::getQuickSearchItemsForArray(std::vector<ManagedObjectPtr>& array) {
    const CBRegistries& registries = delegate_.registries();
    std::string key = registries.quickSearchColumnKey();
    std::string entityName;
    std::optional<platform::Predicate> predicate;
    if (key.find(CBQuickSearchKeys::kUserDefinedMarker) == std::string::npos) {
        CBQuickSearchFieldsMetadata record = registries.quickSearchFieldsMetadataForColumnKey(key);
        if (CBQuickSearchFieldsMetadataIsNull(record) || !record.lookupEntityName || record.lookupEntityName->empty()) {
            document_.getQuickSearchItemsForArray(array);
            return;
        }
        entityName = *record.lookupEntityName;
    } else {
        std::string metaKey = key;
        // The metadata is registered under the key without the sort marker, so the marker is cut
        // out before the lookup and before the key goes into the predicate.
        if (size_t at = metaKey.find(CBQuickSearchKeys::kSortStringMarker); at != std::string::npos)
            metaKey.erase(at, CBQuickSearchKeys::kSortStringMarker.size());
        CBEditLookupMetadata record = registries.editLookupItemMetadataForKey(metaKey);
        if (!record.entityName || record.entityName->empty()) return;
        entityName = *record.entityName;
        // The entity alone does not tell the fields apart here, so the predicate keeps only the
        // rows that carry this field's key.
        predicate = platform::Predicate::parse("FieldMetaKey = %@", {Value(metaKey)});
    }
    std::shared_ptr<platform::ManagedObjectContext> context = document_.managedObjectContext();
    if (!context) return;
    platform::StoreError error;
    std::vector<ManagedObjectPtr> values =
        context->executeFetchRequest(platform::FetchRequest(entityName, predicate), &error);
    const CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    bool inCollection = seams.currentCollection && seams.currentCollection();
    // Values no item uses are never offered; the most used come first.
    std::vector<std::pair<int64_t, ManagedObjectPtr>> used;
    for (const ManagedObjectPtr& value : values) {
        auto* item = dynamic_cast<CBItem*>(value.get());
        if (!item) continue;
        int64_t count =
            inCollection ? item->quickSearchNrCollectiblesInCurrentCollection() : item->quickSearchNrCollectibles();
        if (count > 0) used.emplace_back(count, value);
    }
    // The sort is stable, so values with equal counts keep the order of the fetch: counts 3, 7, 3
    // become 7, 3, 3 with the earlier 3 still first.
    std::stable_sort(used.begin(), used.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& [count, value] : used) array.push_back(std::move(value));
}

// Must stay in step with the branch of getQuickSearchItemsForArray that asks the document:
// filterList relies on it to choose the title test and the kept candidates, which hold for the
// document's items only.
bool CBQuickInstantSearch::suggestsCollectibles() const {
    const CBRegistries& registries = delegate_.registries();
    std::string key = registries.quickSearchColumnKey();
    if (key.find(CBQuickSearchKeys::kUserDefinedMarker) != std::string::npos) return false;
    CBQuickSearchFieldsMetadata record = registries.quickSearchFieldsMetadataForColumnKey(key);
    return CBQuickSearchFieldsMetadataIsNull(record) || !record.lookupEntityName || record.lookupEntityName->empty();
}

const std::vector<ManagedObjectPtr>& CBQuickInstantSearch::collectionCandidates() {
    std::shared_ptr<platform::ManagedObjectContext> context = document_.managedObjectContext();
    const platform::SQLiteStore* store = context ? context->store().get() : nullptr;
    // The document's items stand while nothing waits to be saved and the store was not written since.
    const bool kept = context && store && !context->hasChanges() && candidatesContext_ == context.get() &&
                      candidatesStore_ == store && candidatesCommits_ == store->commitCount();
    // The line-up refers to candidates by position and the text without a match was tried on the
    // old ones, so both go when the candidates are read anew.
    if (!kept) {
        candidates_.clear();
        noMatchText_.reset();
        lineUp_.clear();
        lineUpTried_ = false;
        getQuickSearchItemsForArray(candidates_);
        // With unsaved changes the context is recorded as null. The next call then reads the items
        // again, and linedUpCandidates and the memory of a text without a match stay out of use
        // meanwhile.
        candidatesContext_ = context && store && !context->hasChanges() ? context.get() : nullptr;
        candidatesStore_ = store;
        candidatesCommits_ = store ? store->commitCount() : 0;
    }
    return candidates_;
}

const CBQuickSearchLineUp* CBQuickInstantSearch::linedUpCandidates() {
    // Only kept candidates: their titles cannot change while they are kept.
    if (!candidatesContext_ || candidates_.empty()) return nullptr;
    if (!lineUpTried_) {
        // Set before the work, so that a failed line-up is not tried again at each keystroke. A
        // failure clears the line-up, complete() answers false, and filterList tests the
        // candidates one by one instead.
        lineUpTried_ = true;
        lineUp_.start(candidates_.size());
        std::string title;
        for (const ManagedObjectPtr& candidate : candidates_) {
            if (!titles_.foldedTitle(*candidate, title) || !lineUp_.append(title)) {
                lineUp_.clear();
                break;
            }
        }
    }
    return lineUp_.complete() ? &lineUp_ : nullptr;
}

void CBQuickInstantSearch::filterList(std::vector<ManagedObjectPtr>& list, const std::string& text) {
    // The document's items when no candidates are given: the popup's predicate tests each word at the start of a
    // word of their outline titles (CBQuickSearch::wordPredicate), which their kept titles tell as plain text
    // first, so that an item is read only when its title may match.
    const bool ownCandidates = list.empty() && suggestsCollectibles();
    std::vector<ManagedObjectPtr> given;
    if (!ownCandidates) {
        // Copied because the list is cleared below to receive the matches.
        given = list;
        if (given.empty()) getQuickSearchItemsForArray(given);
    }
    const std::vector<ManagedObjectPtr>& candidates = ownCandidates ? collectionCandidates() : given;
    // Leaves before the list is cleared, which is what keeps a given list as it was on an empty
    // text.
    if (text.empty()) return;
    list.clear();
    const CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    // A longer text than one nothing matched, in the same field and collection, matches nothing either: each word
    // only narrows.
    const platform::ManagedObject* collection = seams.currentCollection ? seams.currentCollection().get() : nullptr;
    // The collection's address only serves for comparison and is not followed; the line break
    // keeps the key and the number apart.
    const std::string scope =
        delegate_.registries().quickSearchColumnKey() + "\n" + std::to_string(reinterpret_cast<uintptr_t>(collection));
    // If "star wr" matched nothing, "star wra" ends here with an empty list and no candidate is
    // tested.
    if (ownCandidates && noMatchText_ && noMatchScope_ == scope && text.starts_with(*noMatchText_)) return;
    std::optional<platform::Predicate> predicate;
    if (seams.quickSearchPredicate) predicate = seams.quickSearchPredicate(text);
    const std::vector<std::string> words =
        ownCandidates ? CBQuickSearchTitles::foldedWords(text) : std::vector<std::string>{};
    // Answers false once the fifth match is in, which ends either loop below. Without a predicate
    // each candidate that gets this far is taken.
    auto take = [&](const ManagedObjectPtr& candidate) {
        if (!predicate || predicate->evaluate(Value(candidate))) list.push_back(candidate);
        return list.size() < kMaxMatches;
    };
    if (const CBQuickSearchLineUp* lineUp = ownCandidates ? linedUpCandidates() : nullptr) {
        lineUp->forEachThatMayMatch(words, [&](size_t index) { return take(candidates[index]); });
    } else {
        for (const ManagedObjectPtr& candidate : candidates) {
            if (ownCandidates && !titles_.mayMatch(*candidate, words)) continue;
            if (!take(candidate)) break;
        }
    }
    // Remembered only for kept candidates, since others are read again at the next keystroke and
    // might then hold a match.
    if (ownCandidates && list.empty() && candidatesContext_) {
        noMatchText_ = text;
        noMatchScope_ = scope;
    }
    // Sorting comes after the cut at five: with eight possible matches, the first five found are
    // put in order and the other three are not considered.
    std::optional<std::vector<platform::SortDescriptor>> sorts;
    if (seams.currentSortDescriptors) sorts = seams.currentSortDescriptors(1);
    if (sorts && !sorts->empty()) {
        std::vector<platform::ObjectPtr> objects(list.begin(), list.end());
        platform::sortObjects(objects, *sorts);
        for (size_t i = 0; i < objects.size(); ++i)
            list[i] = std::static_pointer_cast<platform::ManagedObject>(objects[i]);
    }
}

void CBQuickInstantSearch::doInstantSearchWithString(const std::string& text) {
    // Cleared first because filterList takes a non-empty list as its candidates; otherwise a new
    // text would be looked for only among the previous matches.
    matchList_.clear();
    filterList(matchList_, text);
    updateInstantSearchViewPopupWithResults(Results(matchList_.begin(), matchList_.end()));
}

CBItem* CBQuickInstantSearch::currentItem() const { return dynamic_cast<CBItem*>(currentInstantResult().get()); }

void CBQuickInstantSearch::quickSearchImageDownloadFinished(const std::string& uniqueID) {
    CB_DEBUG("image download finished. " + std::to_string(instantResults().size()) + " results [" + uniqueID + "]");
    instantSearchCoverDownloadFinished(uniqueID);
}

void CBQuickInstantSearch::showPopupWindow() {
    CBInstantSearchBase::showPopupWindow();
    // Written after the base has shown its window; an empty search string leaves the label alone.
    if (!curSearchString().empty()) setSearchStringLabel(curSearchString());
}

std::optional<std::string> CBQuickInstantSearch::identifierOf(const platform::ObjectPtr& result) const {
    // Pick-list values pass the same cast as the items do, so both get an identifier, while an
    // empty result or another kind of object gets none.
    auto* item = dynamic_cast<CBItem*>(result.get());
    return item ? std::optional<std::string>(std::to_string(item->uniqueIDValue())) : std::nullopt;
}

// The field keeps the typed text: walking the cards does not put an item's title into it.
void CBQuickInstantSearch::collectionViewSelectionDidChange() {
    CBInstantSearchBase::collectionViewSelectionDidChange();
    takeSelectedResult(identifierOf(currentInstantResult()));
}

}  // namespace trovex
