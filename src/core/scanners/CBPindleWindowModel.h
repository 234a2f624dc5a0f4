#pragma once

#include <optional>
#include <string>

namespace trovex {

class CBSettingsManager;

// How the pairing window shows one link status.
struct CBPindleStatusDisplay {
    std::string text;
    std::string image;  // resource name without extension
    bool scanEnabled = false;
    std::string problem;  // why the link is down, shown under the status; empty when nothing is to be said
};

// What the pairing window decides without a window: the scanner ID it shows and stores, its Apply/Clear
// button and the status display. Main thread only.
class CBPindleWindowModel {
public:
    // The phone application's page that the window's link opens.
    static constexpr const char* kPindleWebPage = "https://www.vantoria.example/pindle";

    explicit CBPindleWindowModel(CBSettingsManager& settings);

    // nullopt for a status the window does not show (it keeps what it shows).
    static std::optional<CBPindleStatusDisplay> displayForStatus(int status);

    // Reads the stored ID.
    void load();
    // The Apply/Clear button with what the ID field holds. The ID (or its removal) counts for this run at once;
    // when the settings file does not take it the person is told.
    void saveIDClicked(const std::string& typedID);

    const std::string& pindleID() const { return pindleID_; }
    bool hasPindleID() const { return hasPindleID_; }
    const std::string& applyButtonText() const { return applyButtonText_; }

    // Shows a status with the link's reason for being down (kept only for "Disconnected"); false when it is not
    // a status the window shows.
    bool updateWithStatus(int status, const std::string& problem = {});
    const CBPindleStatusDisplay& status() const { return status_; }

private:
    // An ID the settings file did not take: the person is told what that means for the next start.
    static void tellIDNotSaved(const std::string& headline, const std::string& reason, const std::string& consequence);

    CBSettingsManager& settings_;
    std::string pindleID_;
    bool hasPindleID_ = false;
    std::string applyButtonText_ = "Apply";
    CBPindleStatusDisplay status_;
};

}  // namespace trovex
