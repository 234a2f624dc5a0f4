#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Value.h"

namespace trovex {

// The answer for one menu item or toolbar item.
struct CBValidation {
    bool enabled = true;
    bool hidden = false;
    bool checked = false;
    std::string reason{};  // why it is disabled when its command waits for a subsystem; empty otherwise
    bool operator==(const CBValidation&) const = default;
};

// What the main window shows selected when an item is validated.
struct CBValidationSelection {
    // The selected rows of the item view shown (the list's selected objects, or the image views' items at
    // their selected indexes): collectibles, disc and episode rows, folder rows (CBFolderRow).
    std::vector<platform::Value> items{};
    // Cover flow is the item view shown.
    bool coverFlowActive = false;
    // The field the statistics pane shows (a statistics item is checked when its title equals it).
    std::string statisticsKey{};
    // Set by a caller that validates many commands for items that do not change meanwhile (the window after a
    // change of selection): the answers of questions that look at every item are kept here for the commands that
    // ask them again (the menus and the toolbar ask the same ones).
    mutable std::optional<std::unordered_map<std::string_view, bool>> answers{};
};

// The one place that decides which command of the main menu, the list's context menu and the toolbar is
// enabled, hidden or checked for a selection. Menu items are named by their action ("editItem:",
// "tableMenuLinkItems:"), toolbar items by their identifier ("editItem", "loanItem"). Rules shared by menu and
// toolbar:
//   - Edit: exactly one row; Edit Multiple: more than one. The menus want the last a collectible, the toolbar
//     any item row (a collectible, disc or episode).
//   - Link: a selected collectible not linked ("-999" counts as not linked); Unlink: a linked one; the last
//     selected row must be a collectible.
//   - Loan: one collectible whose last loan is absent or returned; Return: one whose last loan is open.
//   - Select All: not while cover flow is shown. Cover upload: never from here.
//   - Play: some selected movie has a movie file or disc folder it can play.
// A command whose target is not installed yet answers disabled, with what it waits for as the reason.
class CBMenuValidation {
public:
    // The commands whose subsystem has not installed its target yet, with what each waits for ("editing",
    // "loans", ...). The window fills it from what it has wired.
    void setWaitingFor(const std::string& action, const std::string& waitsFor) { waiting_[action] = waitsFor; }
    void setInstalled(const std::string& action) { waiting_.erase(action); }

    // The answer for an item with that action (or toolbar identifier) and title.
    CBValidation validate(std::string_view action, const CBValidationSelection& selection,
                          std::string_view itemTitle = {}) const;

    // Whether the selection holds a collectible that can be linked to, or unlinked from, the on-line database.
    static bool isLinkItemEnabled(const std::vector<platform::Value>& items);
    static bool isUnlinkItemEnabled(const std::vector<platform::Value>& items);

private:
    std::map<std::string, std::string, std::less<>> waiting_;
};

}  // namespace trovex
