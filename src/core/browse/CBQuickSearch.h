#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/browse/CBMainWindowView.h"
#include "platform/Predicate.h"
#include "platform/store/ManagedObject.h"

namespace trovex {

// The markers in the key of a user-defined field's search ("UDFxUDFx") and of a sort-string search field.
namespace CBQuickSearchKeys {
inline constexpr std::string_view kUserDefinedMarker = "UDFxUDFx";
inline constexpr std::string_view kSortStringMarker = "xUDFxsortString";
}  // namespace CBQuickSearchKeys

class CBApplicationDelegate;
class CBDocument;
namespace platform {
class Timer;
}

// The main window's quick search, without a window: the "Search in" field choice and its menu, the
// placeholder, the typing timer, and applying or clearing the filter (kPreferencesSearchString, read by the
// folder tree when the view reloads it). Preferences: kPreferencesQuickSearchField (the chosen field: a
// quick-search column key or a user-defined field's MetaKey; empty = all search fields),
// kPreferencesQuickSearchUsage (1 suggestions while typing, 2 filter after a pause). Main thread only; the
// timer runs on the main queue.
class CBQuickSearch {
public:
    // The pause after the last keystroke before the filter runs.
    static constexpr double kTypingDelay = 1.0;
    // Menu tags: all search fields, and the offset of a user-defined field's UniqueID.
    static constexpr int64_t kAllFieldsTag = -1;
    static constexpr int64_t kUserDefinedTagOffset = 100000;

    CBQuickSearch(CBDocument& document, CBApplicationDelegate& delegate, CBMainWindowView& view);
    ~CBQuickSearch();
    CBQuickSearch(const CBQuickSearch&) = delete;
    CBQuickSearch& operator=(const CBQuickSearch&) = delete;

    // A "Search in" item chosen (its tag), or nullopt at start (the stored field): stores the field, rebuilds
    // the menu and placeholder and searches the current text in the new field.
    void selectQuickSearchField(std::optional<int64_t> tag);
    // The "Search in" menu for the stored field (also handed to the view by updateQuickSearchMenu).
    std::vector<CBMenuEntry> quickSearchMenu() const;
    void updateQuickSearchMenu();
    // "Search in: <field>".
    std::string placeholder() const;
    void updateQuickSearchPlaceHolder();
    // Suggestions while typing: usage 1 and a field that offers them.
    bool shouldInstantSearchBeActive() const;
    bool oneLineItems() const { return oneLineItems_; }

    // The field's text changed (the field shows it): an emptied text, and any text with usage 2, (re)starts the
    // timer.
    void setCurrentSearchString(const std::string& text);
    // A scanned barcode of a stored item becomes the field's text. A scan is whole, so unless the search waits for
    // the pause after typing (usage 2) it runs at once instead of waiting for Return.
    void searchScannedBarcode(const std::string& barcode);
    const std::string& currentSearchString() const { return currentSearchString_; }
    // Restarts the one-shot timer with the text of now.
    void startTimedQuickSearch(double interval);
    bool hasPendingSearch() const;
    // Stores the text as the filter (an empty text removes it) and reloads the list.
    void executeQuickSearchWithString(const std::string& text);
    // Removes a running filter; the field's text stays.
    void clearQuickSearch();
    // Whether the card grid is the item view (a cleared filter refills it once more).
    void setCardGridActive(bool active) { cardGridActive_ = active; }

    // The popup's predicate: the current collection's, then one "MATCHES[cd] .*\b<word>.*" per word of the
    // text (each word a regex literal) on quickSearchPredicateField. The always-true predicate for nothing.
    platform::Predicate quickSearchPredicate(const std::string& text,
                                             const platform::ManagedObjectPtr& currentCollection) const;
    // One word's term: keyPath MATCHES[cd] ".*\b<word as a regex literal>.*".
    static platform::Predicate wordPredicate(const std::string& keyPath, const std::string& word);
    // "DisplayName" for a user-defined field or a field whose suggestions are pick-list values, else
    // "outlineTitle".
    std::string quickSearchPredicateField() const;

private:
    std::string storedField() const;
    void performTimedQuickSearch(const std::shared_ptr<platform::Timer>& timer, const std::string& text);

    CBDocument& document_;
    CBApplicationDelegate& delegate_;
    CBMainWindowView& view_;
    std::string currentSearchString_;
    std::shared_ptr<platform::Timer> searchTimer_;
    bool oneLineItems_ = true;
    bool cardGridActive_ = false;
};

}  // namespace trovex
