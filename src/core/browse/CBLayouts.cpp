/*
 * Describes how the window's panes are split in each numbered layout and remembers where the user
 * left the dividers. The layout functions are pure lookups. CBLayoutSizes keeps one table for the
 * process, read from the preferences once and written back whole on each save. Fractions that are
 * not stored, or stored as 0, are filled in from the first fractions, which are worked out from
 * the layout's splits.
 */
#include "core/browse/CBLayouts.h"

#include "core/document/CBDocument.h"
#include "core/support/CBDebugger.h"
#include "platform/NumberText.h"

namespace trovex {

using platform::Value;

namespace CBLayouts {

std::optional<Layout> layoutFor(int64_t layout) {
    constexpr Split innerThenDetailsSide{true, Pane::InnerSplit, Pane::Details};
    constexpr Split innerThenDetailsStacked{false, Pane::InnerSplit, Pane::Details};
    constexpr Split foldersItemsSide{true, Pane::FolderPanel, Pane::ItemViews};
    constexpr Split foldersItemsStacked{false, Pane::FolderPanel, Pane::ItemViews};
    // The first split of each entry is the outer one, with InnerSplit as one of its panes; the
    // second says what fills that pane. An unknown number gives no layout, so callers must check
    // the result.
    switch (layout) {
        case 0: return Layout{{true, Pane::FolderPanel, Pane::InnerSplit}, {false, Pane::ItemViews, Pane::Details}};
        case 1: return Layout{innerThenDetailsSide, foldersItemsStacked};
        case 2: return Layout{innerThenDetailsSide, foldersItemsSide};
        case 3: return Layout{innerThenDetailsStacked, foldersItemsStacked};
        case 4: return Layout{innerThenDetailsStacked, foldersItemsSide};
        case 5: return Layout{innerThenDetailsSide, foldersItemsSide, true};
        case 6: return Layout{innerThenDetailsStacked, foldersItemsSide, true};
        default: return std::nullopt;
    }
}

int64_t nextLayout(int64_t current, int64_t tag) {
    // A tag of 0 or more is taken as it is, without a range check. A negative one steps on, and
    // the last layout wraps to 0.
    if (tag >= 0) return tag;
    return current >= kLayoutCount - 1 ? 0 : current + 1;
}

Collapse collapseWhenHidingFolders(int64_t layout) {
    // Picks the split that holds the folder panel in layoutFor: the outer one in layout 0, the
    // inner one in 1 to 4.
    if (layout == 0) return Collapse::Outer;
    if (layout >= 1 && layout <= 4) return Collapse::Inner;
    return Collapse::None;
}

}  // namespace CBLayouts

CBLayoutSizes& CBLayoutSizes::shared() {
    static CBLayoutSizes sizes;
    return sizes;
}

void CBLayoutSizes::loadIfNeeded(const CBDocument& document) {
    if (loaded_) return;
    loaded_ = true;
    Value stored = document.applicationPreferenceForKey("kPreferencesLayoutSizes");
    // Anything but a dictionary is replaced by an empty one, because saveLayout writes into the
    // table as a dictionary.
    table_ = stored.isDictionary() ? stored : Value(Value::Dictionary{});
}

void CBLayoutSizes::resetForTesting() {
    table_ = Value();
    loaded_ = false;
}

void CBLayoutSizes::saveLayout(CBDocument& document, int64_t layout, double innerFraction, double outerFraction) {
    loadIfNeeded(document);
    CB_DEBUG("Storing (" + platform::fixedText(innerFraction, 2) + ", " + platform::fixedText(outerFraction, 2) +
             ") for layout " + std::to_string(layout));
    std::string key = std::to_string(layout);
    // Starts from the stored entry, so its other keys survive the save.
    Value::Dictionary entry;
    if (auto it = table_.dictionary().find(key); it != table_.dictionary().end() && it->second.isDictionary())
        entry = it->second.dictionary();
    // A fraction of 0 means not known and never overwrites a stored one: with d at 0.3, saving 0
    // and 0.6 keeps d and sets f to 0.6, rounded to float precision.
    auto keep = [&entry](const char* name, double fraction) {
        if (fraction != 0)
            entry[name] = Value(static_cast<double>(static_cast<float>(fraction)));
        else if (!entry.contains(name))
            entry[name] = Value(0.0);
    };
    keep("d", innerFraction);
    keep("f", outerFraction);
    Value::Dictionary& all = table_.mutableDictionary();
    all[key] = Value(entry);
    // Each save also resets both toggles of the layout, under a key such as 3_toggles.
    all[key + "_toggles"] = Value(Value::Dictionary{{"d", Value(false)}, {"f", Value(false)}});
    document.setApplicationPreference(table_, "kPreferencesLayoutSizes");
}

CBLayoutSizes::Fractions CBLayoutSizes::firstFractions(int64_t layout) {
    std::optional<CBLayouts::Layout> panes = CBLayouts::layoutFor(layout);
    if (!panes) return {};
    // The share belongs to the split's first pane. Layout 1 gives 0.62 for the outer split and
    // 0.25 for the inner one, where the folders lie above the items.
    auto share = [](const CBLayouts::Split& split) {
        if (split.first == CBLayouts::Pane::FolderPanel) return split.sideBySide ? 0.22 : 0.25;
        return split.sideBySide ? 0.62 : 0.6;
    };
    return Fractions{share(panes->inner), share(panes->outer)};
}

CBLayoutSizes::Fractions CBLayoutSizes::withFirstFractions(int64_t layout, const std::optional<Fractions>& fractions) {
    Fractions first = firstFractions(layout);
    Fractions given = fractions.value_or(Fractions{});
    // Each fraction is replaced on its own: for layout 1, a stored 0 and 0.7 become 0.25 and 0.7.
    return Fractions{given.inner > 0 ? given.inner : first.inner, given.outer > 0 ? given.outer : first.outer};
}

// Reads the table as it stands, so loadIfNeeded has to come first. No entry gives nullopt; an
// entry without a key gives 0 for it, which withFirstFractions then fills.
std::optional<CBLayoutSizes::Fractions> CBLayoutSizes::storedFractions(int64_t layout) const {
    if (!table_.isDictionary()) return std::nullopt;
    auto it = table_.dictionary().find(std::to_string(layout));
    if (it == table_.dictionary().end()) return std::nullopt;
    auto read = [&](const char* name) {
        if (!it->second.isDictionary()) return 0.0;
        auto v = it->second.dictionary().find(name);
        return v == it->second.dictionary().end() ? 0.0 : v->second.doubleValue();
    };
    return Fractions{read("d"), read("f")};
}

}  // namespace trovex
