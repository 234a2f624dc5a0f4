#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/browse/CBMainWindowView.h"
#include "platform/Value.h"

namespace trovex {

class CBDocument;

// The status-bar spinner shared by overlapping users: it turns until the last of them stops it.
class CBSpinner {
public:
    explicit CBSpinner(CBMainWindowView& view) : view_(view) {}
    void startLoadingSpinner();
    // Never lets the counter fall below 0.
    void stopLoadingSpinner();
    int64_t spinnerStarted() const { return started_; }

private:
    CBMainWindowView& view_;
    int64_t started_ = 0;
};

// The item context menu's own commands and the list's status filter. Main thread only.
class CBWindowServices {
public:
    // random answers a uniformly random unsigned 32-bit number (injected so tests can choose).
    CBWindowServices(CBDocument& document, CBMainWindowView& view, std::function<uint32_t()> random);

    // The five status commands: every distinct top-level item (mainParent) of the selected rows that is a
    // collectible gets the status and is marked edited; disc and episode rows change their movie, folder rows
    // nothing. Saves and rebuilds the list. False when nothing was changed or the save failed (then the
    // changes stay pending).
    bool setCollectionStatus(int64_t status, const std::vector<platform::Value>& selectedRows);

    // Duplicate: a copy of the item (a collectible; anything else does nothing) in the main context with its
    // own UniqueID and sync hash and its search text, saved; the list reloads and selects it. The copy, or null
    // when none was made; a failed save is told and leaves the copy pending.
    platform::ObjectPtr duplicateItem(const platform::Value& item);

    // The list's status filter (kPreferencesCollectionStatusGroup): 0 all, 1 statuses 2 or 3, 2 statuses 1 or
    // 4, 10 + n status n. Setting the value in use does nothing; otherwise it is stored and the list rebuilt.
    int64_t collectionStatusGroup() const;
    bool setCollectionStatusGroup(int64_t group);

    // The bottom bar's text: "Total: <total> <items name>      Selected: <selected> of <shown>"; one item is
    // counted with the singular name ("Total: 1 Movie").
    static std::string statusText(int64_t total, const std::string& itemsName, int64_t selected, int64_t shown,
                                  const std::string& itemName);
    // The bottom bar while a database's list is being loaded: "Loading 100,000 movies…".
    static std::string loadingText(int64_t count, const std::string& itemsName);
    // How long the details wait after a selection: 0.86 s in cover flow (item view 2), none elsewhere.
    static double detailsDelay(int64_t selectedItemView) { return selectedItemView == 2 ? 0.86 : 0.0; }

    // A random row among childCount rows; nullopt for none.
    std::optional<int64_t> randomRow(int64_t childCount) const;

private:
    CBDocument& document_;
    CBMainWindowView& view_;
    std::function<uint32_t()> random_;
};

}  // namespace trovex
