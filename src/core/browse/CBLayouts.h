#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Value.h"

namespace trovex {

class CBDocument;

// The seven layouts of the main window's panes and the divider positions kept for each. The window arranges
// its two split views from layoutFor and restores and stores the fractions through CBLayoutSizes.
namespace CBLayouts {

enum class Pane { FolderPanel, ItemViews, Details, InnerSplit };

// One split view: side by side (vertical divider) or stacked, its first (left or top) and second pane.
struct Split {
    bool sideBySide = true;
    Pane first = Pane::FolderPanel;
    Pane second = Pane::ItemViews;
    bool operator==(const Split&) const = default;
};

// The outer split view (folderSplitView) and the inner one (detailSplitView); in layouts 5 and 6 the folder
// panel is collapsed to width 0 and stays so.
struct Layout {
    Split outer, inner;
    bool folderPanelCollapsed = false;
    bool operator==(const Layout&) const = default;
};

inline constexpr int64_t kLayoutCount = 7;

// The panes of a layout 0-6; nullopt above 6 (the panes are left as they are).
std::optional<Layout> layoutFor(int64_t layout);
// The layout a switch goes to: the tag, or after a negative tag the next one (6 wraps to 0).
int64_t nextLayout(int64_t current, int64_t tag);
// Layouts 5 and 6 show folders inside the list (one item pane).
inline bool is2Layout(int64_t layout) { return layout == 5 || layout == 6; }

// Which divider collapses when the folder pane is hidden: the inner one in layouts 1-4, the outer one in layout
// 0, none in layouts 5 and 6.
enum class Collapse { None, Inner, Outer };
Collapse collapseWhenHidingFolders(int64_t layout);

}  // namespace CBLayouts

// The divider fractions of every layout, shared by the process: created from kPreferencesLayoutSizes the first
// time a document is handed to a window. Each layout n has an entry "n" {"d": inner fraction, "f": outer
// fraction} and "n_toggles" {"d": NO, "f": NO}. Main thread only.
class CBLayoutSizes {
public:
    static CBLayoutSizes& shared();
    // Fills the table from the document's kPreferencesLayoutSizes, once per process.
    void loadIfNeeded(const CBDocument& document);
    void resetForTesting();

    // Stores the measured fractions of a layout (0 keeps the stored value, so a collapsed pane keeps its
    // position) and writes the table to kPreferencesLayoutSizes.
    void saveLayout(CBDocument& document, int64_t layout, double innerFraction, double outerFraction);

    struct Fractions {
        double inner = 0;
        double outer = 0;
    };
    // The stored fractions of a layout; nullopt when it has no entry. A 0 fraction is never applied.
    std::optional<Fractions> storedFractions(int64_t layout) const;
    // The fractions a layout opens with before the user has moved its dividers: the folder panel narrow (or
    // low), the item list the larger share beside or above the details.
    static Fractions firstFractions(int64_t layout);
    // The fractions with every unmeasured (0) one taken from firstFractions.
    static Fractions withFirstFractions(int64_t layout, const std::optional<Fractions>& fractions);
    const platform::Value& table() const { return table_; }

private:
    platform::Value table_;
    bool loaded_ = false;
};

}  // namespace trovex
