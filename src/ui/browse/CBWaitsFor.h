#pragma once

#include <string>

namespace trovex::ui {

// What the main window's commands wait for until their subsystem registers them (CBSubsystemSeams'
// window commands); the item stays disabled with this text as its reason.
inline const std::string kWaitsEditing = "Waits for item editing";
inline const std::string kWaitsPickLists = "Waits for pick lists and collections";
inline const std::string kWaitsLoans = "Waits for loans";
inline const std::string kWaitsOnline = "Waits for the on-line database";
inline const std::string kWaitsSync = "Waits for sync and the account";
inline const std::string kWaitsScanners = "Waits for the scanners";
inline const std::string kWaitsExchange = "Waits for import and export";
inline const std::string kWaitsMedia = "Waits for media files";
inline const std::string kWaitsPreferences = "Waits for the preferences window";

}  // namespace trovex::ui
