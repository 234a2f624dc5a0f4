#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace trovex {

// What the add window's shell does without a window: the connection test. The add window, the update windows
// and the account window run it.
class CBAddAutomatically {
public:
    static constexpr const char* kConnectionOK = "Connection OK";
    static constexpr const char* kConnectionTestFailed = "Testing connection failed";
    static constexpr const char* kConnectionBlocked =
        "Could not connect. Check your firewall settings and allow the Vantoria application to connect.";

    // Whether the maker's web host answers (within 5 seconds): "Connection OK" or a failure text; the system log
    // gets the outcome. Blocks the calling thread.
    static std::string testConnectionResult();
    // The text for what the reachability check reported (nullopt: the check itself failed), logging it.
    static std::string testConnectionResult(std::optional<uint32_t> flags);
    // The flags as "Reachability Flag Status: %c%c%c%c%c%c%c" shows them: R t r a i l d, '-' for each flag off.
    static std::string reachabilityFlagStatus(uint32_t flags);

    // The add window's test: "Connection OK" in the "Test Connection" sheet, any failure as the connection error
    // alert.
    static void testConnection();
    // The update windows' test: whatever the outcome, its text in the "Test Connection" sheet.
    static void showTestConnectionSheet();
    // "Internet Connection Error"; its first button opens the trouble-shooting page in the browser.
    static void showConnectionErrorAlert();
};

}  // namespace trovex
