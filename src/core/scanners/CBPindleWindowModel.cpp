#include "core/scanners/CBPindleWindowModel.h"

#include "core/scanners/CBSettingsManager.h"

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
    if (hasPindleID_) {
        pindleID_.clear();
        hasPindleID_ = false;
        applyButtonText_ = "Apply";
        settings_.setObject(platform::Value(), kPreferencesBuddyID);
        return;
    }
    pindleID_ = typedID;
    if (typedID.empty()) {
        applyButtonText_ = "Apply";
        return;
    }
    applyButtonText_ = "Clear";
    hasPindleID_ = true;
    settings_.setObject(platform::Value(typedID), kPreferencesBuddyID);
}

bool CBPindleWindowModel::updateWithStatus(int status, const std::string& problem) {
    std::optional<CBPindleStatusDisplay> display = displayForStatus(status);
    if (!display) return false;
    status_ = *display;
    if (status == 2) status_.problem = problem;
    return true;
}

}  // namespace trovex
