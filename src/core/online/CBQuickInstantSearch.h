#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/online/CBInstantSearchBase.h"
#include "core/online/CBQuickSearchLineUp.h"
#include "core/online/CBQuickSearchTitles.h"
#include "platform/store/ManagedObject.h"

namespace trovex {

class CBApplicationDelegate;
class CBDocument;
class CBItem;

// The popup of the main window's quick-search field: at most five items of the open database (or pick-list
// values with the number of items using them) that match the typed text, in the list's order. Choosing one
// reports its UniqueID. Candidates are matched by the main window's quickSearchPredicate and sorted by its
// currentSortDescriptors (list type 1). Main thread only; nothing here touches the network.
class CBQuickInstantSearch : public CBInstantSearchBase {
public:
    static constexpr size_t kMaxMatches = 5;

    // Hands the document this controller's mouse monitor (the one before is removed).
    CBQuickInstantSearch(CBDocument& document, const CBApplicationDelegate& delegate);
    void shutDown() override;

    // Appends the candidates of the chosen quick-search field: pick-list values in use (most used first), or
    // every item of the collection.
    void getQuickSearchItemsForArray(std::vector<platform::ManagedObjectPtr>& array);
    // The list receives the first five candidates that match the text, sorted as the list is. An empty text
    // leaves the list as it was; a non-empty list is the candidates itself.
    void filterList(std::vector<platform::ManagedObjectPtr>& list, const std::string& text);
    const std::vector<platform::ManagedObjectPtr>& matchList() const { return matchList_; }
    // The current result when it is an item.
    CBItem* currentItem() const;
    // Any thread: an item's picture arrived (its UniqueID).
    void quickSearchImageDownloadFinished(const std::string& uniqueID);
    void showPopupWindow() override;

protected:
    void doInstantSearchWithString(const std::string& text) override;
    // An item's UniqueID as decimal text.
    std::optional<std::string> identifierOf(const platform::ObjectPtr& result) const override;
    void collectionViewSelectionDidChange() override;

private:
    // Whether the chosen field's suggestions are the document's items (not pick-list values).
    bool suggestsCollectibles() const;
    // The document's items, kept between keystrokes while the store is not written and nothing waits to be saved.
    const std::vector<platform::ManagedObjectPtr>& collectionCandidates();
    // The kept candidates' titles lined up, made at the first keystroke that needs them; null when they cannot be.
    const CBQuickSearchLineUp* linedUpCandidates();

    CBDocument& document_;
    const CBApplicationDelegate& delegate_;
    std::vector<platform::ManagedObjectPtr> matchList_;
    std::vector<platform::ManagedObjectPtr> candidates_;
    const platform::ManagedObjectContext* candidatesContext_ = nullptr;
    const platform::SQLiteStore* candidatesStore_ = nullptr;
    uint64_t candidatesCommits_ = 0;
    // The last text nothing matched among the kept candidates.
    std::optional<std::string> noMatchText_;
    std::string noMatchScope_;  // the field and collection it was tried in
    CBQuickSearchTitles titles_;
    CBQuickSearchLineUp lineUp_;
    bool lineUpTried_ = false;  // for the kept candidates
};

}  // namespace trovex
