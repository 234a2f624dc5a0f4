#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/document/CBSubsystemSeams.h"
#include "platform/SecretStore.h"

namespace trovex {

class CBDocument;

// The account of the on-line services: the one in-memory holder of its user name, password and signed-in flag.
// The user name is the application preference ConnectUserName; the password lives in the desktop's secret
// store under the service "Movie Trovex Connect Sync" and the user name, never in a file. Where no secret store
// answers, a password typed at Login is kept in memory until the program quits. Any thread.
class CBAccountManager {
public:
    static constexpr const char* kConnectUserNameKey = "ConnectUserName";

    // The process's manager, made on first use and never destroyed.
    static CBAccountManager& sharedManager();
    // The secret store's service name of the account's password.
    static std::string serviceName();

    std::optional<std::string> kwouserName() const;
    void setKwouserName(std::optional<std::string> name);
    std::optional<std::string> kwopassword() const;
    void setKwopassword(std::optional<std::string> password);
    bool signedIn() const;
    // Tests: forgets the account held in memory (user name, password, signed in); the stored one stays.
    void resetForTesting();
    // The user name and password while a user name is held; what every request of the services carries.
    std::optional<CBAccountCredentials> credentials() const;

    // Loads the account stored for the document's ConnectUserName (no document: none); true when its password
    // was found, the fields then hold it. Signed in when both are non-empty.
    [[nodiscard]] bool retrieveLogin(const CBDocument* document);
    // Writes the user name to ConnectUserName (an absent one removes it) and the password to the secret store
    // for that user name (nothing when either is absent).
    void saveLogin(CBDocument* document);
    // The account window's Login, after the connection test passed: holds and stores the typed credentials;
    // signed in when both are non-empty.
    void login(CBDocument* document, const std::string& userName, const std::string& password);
    // Login in two halves, so the secret store is asked away from the main thread. storeSecret (any thread)
    // stores the password for the user name when a secret store answers; applyLogin (main thread) then holds the
    // credentials, writes the user name to ConnectUserName, keeps the password for this run where the store did
    // not answer, and sets the signed-in flag.
    platform::SecretStore::Status storeSecret(const std::string& userName, const std::string& password);
    void applyLogin(CBDocument* document, const std::string& userName, const std::string& password,
                    platform::SecretStore::Status stored);

    // The user name stored in the document's ConnectUserName when a password is stored for it and it is not
    // empty; the cloud menu item and its command ask. The account held in memory answers without the secret store,
    // and so does the last answer of a store that did not answer, so a menu never waits for it.
    std::optional<std::string> storedAccountName(const CBDocument* document) const;
    // The user name in the document's ConnectUserName, whether or not a password is stored for it: the name is
    // no secret and is kept where the password cannot be.
    static std::optional<std::string> storedUserName(const CBDocument* document);
    // Whether the last use of the secret store found none answering, so a typed password lasts for this run only.
    bool passwordKeptForThisRunOnly() const;
    // Asks the secret store whether it answers now (and remembers the answer for passwordKeptForThisRunOnly);
    // waits at most a few seconds. Any thread.
    bool secretStoreAnswers();

private:
    // The password stored for a user name: from the secret store, else from this run's memory.
    std::optional<std::string> findPassword(const std::string& userName) const;
    // The password kept in memory for this run: the account held, else one typed while no store answered.
    std::optional<std::string> passwordInMemory(const std::string& userName) const;

    mutable std::mutex mutex_;
    std::optional<std::string> userName_;
    std::optional<std::string> password_;
    bool signedIn_ = false;
    mutable bool storeUnavailable_ = false;
    // Passwords typed while no secret store answered, by user name.
    std::map<std::string, std::string> passwordsForThisRun_;
};

}  // namespace trovex
