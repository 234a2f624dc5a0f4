/*
 * Holds the state behind the pairing window: the scanner ID with its button text, and the link
 * status. load fills the ID from the settings and saveIDClicked switches between storing and
 * removing it, while updateWithStatus maps a status number to its display through
 * displayForStatus. The two halves share no state. The constructor only sets up status 0, so a
 * stored ID appears after load.
 */
#include "core/scanners/CBPindleWindowModel.h"

#include "core/scanners/CBSettingsManager.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"

namespace trovex {

CBPindleWindowModel::CBPindleWindowModel(CBSettingsManager& settings) : settings_(settings) {
    status_ = *displayForStatus(0);
}

std::optional<CBPindleStatusDisplay> CBPindleWindowModel::displayForStatus(int status) {
    switch (status) {
        case 0: return CBPindleStatusDisplay{"Not Connected", "icon_status_inactive", false, ""};
        case 1: return CBPindleStatusDisplay{"Connected to Pindle", "icon_status_active", true, ""};
        case 2: return CBPindleStatusDisplay{"Disconnected", "icon_status_inactive", false, ""};
        case 3: return CBPindleStatusDisplay{"Connected to Server", "icon_status_half", true, ""};
        case 5: return CBPindleStatusDisplay{"Wrong Pindle ID", "icon_status_inactive", false, ""};
        default: return std::nullopt;
    }
}

void CBPindleWindowModel::load() {
    pindleID_ = settings_.getObjectForKey(kPreferencesBuddyID).value_or("");
    hasPindleID_ = !pindleID_.empty();
    applyButtonText_ = hasPindleID_ ? "Clear" : "Apply";
}

void CBPindleWindowModel::saveIDClicked(const std::string& typedID) {
    std::string failure;
    // hasPindleID_, not the typed text, picks the action: with an ID in use the click clears it
    // and typedID is ignored.
    if (hasPindleID_) {
        pindleID_.clear();
        hasPindleID_ = false;
        applyButtonText_ = "Apply";
        if (!settings_.setObject(platform::Value(), kPreferencesBuddyID, &failure))
            tellIDNotSaved("The scanner ID could not be removed from the settings.", failure,
                           "It is not used any more now, but at the next start the scanner is paired with it again.");
        return;
    }
    pindleID_ = typedID;
    // Nothing is written to the settings for an empty field, and the button stays at Apply.
    if (typedID.empty()) {
        applyButtonText_ = "Apply";
        return;
    }
    applyButtonText_ = "Clear";
    hasPindleID_ = true;
    if (!settings_.setObject(platform::Value(typedID), kPreferencesBuddyID, &failure))
        tellIDNotSaved("The scanner ID could not be saved.", failure,
                       "It is used until the program quits; at the next start the scanner is not paired.");
}

void CBPindleWindowModel::tellIDNotSaved(const std::string& headline, const std::string& reason,
                                         const std::string& consequence) {
    CB_DEBUG("The scanner ID was not saved: " + reason);
    CBAlert alert;
    alert.message = headline;
    // Joins reason and consequence as sentences: "Disk full" gets ". " while "Disk full." gets
    // only a space. The empty test must come first, since back() needs a character.
    alert.informativeText = reason + (reason.empty() || reason.back() == '.' ? " " : ". ") + consequence;
    alert.buttons = {"OK"};
    alert.style = CBAlertStyle::Warning;
    (void)CBMessageService::shared().runAlert(alert);
}

bool CBPindleWindowModel::updateWithStatus(int status, const std::string& problem) {
    std::optional<CBPindleStatusDisplay> display = displayForStatus(status);
    if (!display) return false;
    // The whole display is replaced, so a problem text from an earlier disconnect does not linger.
    status_ = *display;
    if (status == 2) status_.problem = problem;
    return true;
}

}  // namespace trovex
