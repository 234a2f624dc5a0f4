#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/browse/CBMainWindowView.h"
#include "core/model/CBFolder.h"
#include "platform/Predicate.h"

namespace trovex {

class CBDocument;

// The alphabet bar without a window: its 28 labels ("All", "#", "A" … "Z"), their layout for a bar width,
// which are clickable (the letters the current items begin with) and which is chosen, the chosen letter's
// filter and hiding the bar. The view draws what setAlphabetLabels hands it. Main thread only.
class CBAlphabetBar {
public:
    static constexpr int64_t kAll = 0;
    static constexpr int64_t kNonLetter = 35;  // "#"
    // Each label sits this far above the bar's bottom, this high, its text in this point size.
    static constexpr double kLabelBottom = 4;
    static constexpr double kLabelHeight = 18;
    static constexpr double kLabelFontSize = 10;

    CBAlphabetBar(CBDocument& document, CBMainWindowView& view);
    ~CBAlphabetBar();
    CBAlphabetBar(const CBAlphabetBar&) = delete;
    CBAlphabetBar& operator=(const CBAlphabetBar&) = delete;

    // The labels, created on first use at their initial places.
    const std::vector<CBAlphabetLabel>& labels() const { return labels_; }
    void updateAlphabetBar();
    // Lays the labels out for a bar of that width (points).
    void resizeAlphabetBar(double width);
    // Marks the letters present in the current items, and the chosen label, and hands the labels to the view.
    void paintAlphabetBar();

    // The letters the items' first-letter values hold: "#" for anything that is not one of the 26 plain
    // letters (an accented capital included), else the upper-case letter.
    static std::set<std::string> presentLetters(const CBFolder::Items& items);

    // The items of the list before the letter filter (set by the list building); repaints. The letters of items
    // not read yet come from their saved titles, a run of rows per turn of the main queue, and are painted when
    // all are in; until the first letters are known every label is clickable.
    void setAlphabetBarCollectibles(CBFolder::Items items);
    // The items after a few of them changed (placed: those added or changed; formerLetters: the first letters the
    // removed and changed ones had, nullopt when not known): the letters are found again from the changed items
    // and, for a letter that may have gone (a former one, else any), from the first item found to have it,
    // instead of from every item (reading at most a few hundred items not read yet); where the letters are still
    // being read, or a letter would need more of the items not read, as setAlphabetBarCollectibles.
    void takeChangedCollectibles(CBFolder::Items items, const CBFolder::Items& placed,
                                 const std::optional<std::vector<std::string>>& formerLetters);
    // Whether the letters of the items are still being read.
    bool readingLetters() const { return reading_ != nullptr; }
    // Makes every run of the letter reading read this many rows (0: runs sized by their time); for tests of a
    // reading that takes many runs.
    static void setLetterRunRowsForTesting(size_t rows);
    const CBFolder::Items& alphabetBarCollectibles() const { return collectibles_; }

    int64_t currentAlphabetSelection() const { return selection_; }
    // A label clicked: its tag becomes the selection and the list is rebuilt with it (the same items, whose
    // letters are not found again while nothing waits to be saved).
    void letterClicked(int64_t tag);
    // The filter of the chosen letter; nullopt for "All".
    std::optional<platform::Predicate> alphabetBarPredicate() const;
    // Whether the card grid is the item view (its cached filtered list is refilled after a click).
    void setCardGridActive(bool active) { cardGridActive_ = active; }

    // Toggles the bar; hiding it removes the letter filter. Stores kPreferencesHideAlphabetBar.
    void showAlphabetBar();
    bool hidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }
    // The View menu item's title for the bar's state.
    std::string menuItemTitle() const { return hidden_ ? "Show Alphabet Bar" : "Hide Alphabet Bar"; }

private:
    struct LetterReading;
    // Finds the letters of collectibles_: at once for items in memory, else starts reading them.
    void findPresentLetters();
    void scheduleLetterRun();
    void readLetterRun();
    void lettersFound(std::set<std::string> letters);
    void showLabels();

    CBDocument& document_;
    CBMainWindowView& view_;
    std::vector<CBAlphabetLabel> labels_;
    CBFolder::Items collectibles_;
    // The letters of collectibles_ as last found, and how many more paints may use them: new items are painted
    // at once and again at the end of the same reload; any other paint looks at the items again.
    std::set<std::string> presentLetters_;
    int paintsWithPresentLetters_ = 0;
    bool lettersKnown_ = false;
    bool collectiblesSet_ = false;
    // While a click rebuilds the list.
    bool clicking_ = false;
    std::shared_ptr<LetterReading> reading_;
    std::shared_ptr<CBAlphabetBar*> alive_;
    int64_t selection_ = kAll;
    bool hidden_ = false;
    bool cardGridActive_ = false;
};

}  // namespace trovex
