#pragma once

#include <optional>
#include <string>

namespace trovex::platform {

// The desktop's secret store (the Secret Service on the session bus, through libsecret): one password per
// service and account, kept in the user's default keyring. Any thread. A call waits for the service at most its
// time-out, then gives up (cancelling what it asked) and answers Unavailable: a keyring that never answers, or
// never shows its prompt, costs the caller that long and no longer.
namespace SecretStore {

// Whether the service answers at all: it answers at once when it runs.
inline constexpr double kAnswerTimeout = 5;
// A look-up or store may wait for the desktop's unlock prompt, which the person answers.
inline constexpr double kPromptTimeout = 30;

enum class Status {
    Ok,
    NotFound,
    // No Secret Service answered (no session bus, no keyring daemon, a locked keyring the user did not open).
    Unavailable,
};

struct Lookup {
    Status status = Status::NotFound;
    std::string password;
};

// Whether a Secret Service answers on the session bus.
[[nodiscard]] bool isAvailable(double timeoutSeconds = kAnswerTimeout);
[[nodiscard]] Lookup findPassword(const std::string& service, const std::string& account,
                                  double timeoutSeconds = kPromptTimeout);
// Adds the item, or replaces the password of the item of this service and account. label names it in the
// desktop's keyring manager.
[[nodiscard]] Status storePassword(const std::string& service, const std::string& account, const std::string& password,
                                   const std::string& label, double timeoutSeconds = kPromptTimeout);
// Drops the process's connection, so the next call connects to the session bus named by the environment then
// (tests start and stop their own bus).
void disconnect();

}  // namespace SecretStore

}  // namespace trovex::platform
