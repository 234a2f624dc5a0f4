/*
 * Holds the account's credentials in memory and moves them between the document's user name
 * preference, the secret store and a map of passwords kept for this run. A login goes through
 * storeSecret and then applyLogin; retrieveLogin goes the other way, from the preference to the
 * password to the held fields. One non-recursive mutex guards the shared state, so a method must
 * release it before calling another that locks. The secret store and the document are called
 * without the lock, so a slow answer does not hold up other threads.
 */
#include "core/document/CBAccountManager.h"

#include "core/document/CBDocument.h"
#include "core/support/CBProductNames.h"
#include "platform/SecretStore.h"

namespace trovex {

namespace SecretStore = platform::SecretStore;

CBAccountManager& CBAccountManager::sharedManager() {
    static auto* manager = new CBAccountManager();
    return *manager;
}

std::string CBAccountManager::serviceName() {
    return std::string(CBProductNames::kApplicationLongName) + " Connect Sync";
}

std::optional<std::string> CBAccountManager::kwouserName() const {
    std::lock_guard lock(mutex_);
    return userName_;
}
void CBAccountManager::setKwouserName(std::optional<std::string> name) {
    // signedIn_ keeps its value here; retrieveLogin and applyLogin work it out anew.
    std::lock_guard lock(mutex_);
    userName_ = std::move(name);
}
std::optional<std::string> CBAccountManager::kwopassword() const {
    std::lock_guard lock(mutex_);
    return password_;
}
void CBAccountManager::setKwopassword(std::optional<std::string> password) {
    std::lock_guard lock(mutex_);
    password_ = std::move(password);
}
bool CBAccountManager::signedIn() const {
    std::lock_guard lock(mutex_);
    return signedIn_;
}
// passwordsForThisRun_ is not cleared, so a password typed while no store answered can still be
// found afterwards.
void CBAccountManager::resetForTesting() {
    std::lock_guard lock(mutex_);
    userName_.reset();
    password_.reset();
    signedIn_ = false;
}

bool CBAccountManager::passwordKeptForThisRunOnly() const {
    std::lock_guard lock(mutex_);
    return storeUnavailable_;
}

bool CBAccountManager::secretStoreAnswers() {
    const bool answers = SecretStore::isAvailable();
    std::lock_guard lock(mutex_);
    storeUnavailable_ = !answers;
    return answers;
}

std::optional<CBAccountCredentials> CBAccountManager::credentials() const {
    std::lock_guard lock(mutex_);
    if (!userName_) return std::nullopt;
    // Both are copied under one lock, so no change can fall between the two reads; a missing
    // password becomes an empty string.
    return CBAccountCredentials{*userName_, password_.value_or("")};
}

std::optional<std::string> CBAccountManager::storedUserName(const CBDocument* document) {
    if (!document) return std::nullopt;
    platform::Value name = document->applicationPreferenceForKey(kConnectUserNameKey);
    if (!name.isString()) return std::nullopt;
    return name.stringValue();
}

std::optional<std::string> CBAccountManager::passwordInMemory(const std::string& userName) const {
    std::lock_guard lock(mutex_);
    // An account held without a password falls through to the map, as does a different user name.
    if (userName_ == userName && password_) return password_;
    auto kept = passwordsForThisRun_.find(userName);
    if (kept != passwordsForThisRun_.end()) return kept->second;
    return std::nullopt;
}

std::optional<std::string> CBAccountManager::findPassword(const std::string& userName) const {
    // A store that does not answer costs the short question only, not a look-up's longer wait.
    SecretStore::Lookup found{SecretStore::Status::Unavailable, {}};
    if (SecretStore::isAvailable()) found = SecretStore::findPassword(serviceName(), userName);
    {
        std::lock_guard lock(mutex_);
        storeUnavailable_ = found.status == SecretStore::Status::Unavailable;
        // The store's password wins over the one kept for this run. A store that answers without
        // finding one leads on to the map, just as a store that does not answer.
        if (found.status == SecretStore::Status::Ok) return found.password;
        auto kept = passwordsForThisRun_.find(userName);
        if (kept != passwordsForThisRun_.end()) return kept->second;
    }
    return std::nullopt;
}

bool CBAccountManager::retrieveLogin(const CBDocument* document) {
    std::optional<std::string> name = storedUserName(document);
    if (!name) return false;
    std::optional<std::string> password = findPassword(*name);
    // On failure the fields are left untouched, so an account already held stays as it was.
    if (!password) return false;
    std::lock_guard lock(mutex_);
    userName_ = name;
    password_ = password;
    signedIn_ = !name->empty() && !password->empty();
    return true;
}

SecretStore::Status CBAccountManager::storeSecret(const std::string& userName, const std::string& password) {
    // One item per service and user name: storing again replaces its password.
    SecretStore::Status status = SecretStore::Status::Unavailable;
    if (SecretStore::isAvailable())
        status = SecretStore::storePassword(serviceName(), userName, password, serviceName());
    std::lock_guard lock(mutex_);
    storeUnavailable_ = status == SecretStore::Status::Unavailable;
    return status;
}

void CBAccountManager::applyLogin(CBDocument* document, const std::string& userName, const std::string& password,
                                  SecretStore::Status stored) {
    if (document) document->setApplicationPreference(platform::Value(userName), kConnectUserNameKey);
    std::lock_guard lock(mutex_);
    userName_ = userName;
    password_ = password;
    storeUnavailable_ = stored == SecretStore::Status::Unavailable;
    // Once a store has answered, the copy kept for this run is dropped; left behind, it could let
    // passwordInMemory answer with an outdated password after another one was stored.
    if (storeUnavailable_)
        passwordsForThisRun_[userName] = password;
    else
        passwordsForThisRun_.erase(userName);
    signedIn_ = !userName.empty() && !password.empty();
}

void CBAccountManager::saveLogin(CBDocument* document) {
    std::optional<std::string> name = kwouserName();
    std::optional<std::string> password = kwopassword();
    if (document)
        document->setApplicationPreference(name ? platform::Value(*name) : platform::Value(), kConnectUserNameKey);
    // The preference is already written by now, so a name without a password is still remembered.
    if (!name || !password) return;
    SecretStore::Status status = storeSecret(*name, *password);
    std::lock_guard lock(mutex_);
    if (status == SecretStore::Status::Unavailable)
        passwordsForThisRun_[*name] = *password;
    else
        passwordsForThisRun_.erase(*name);
}

void CBAccountManager::login(CBDocument* document, const std::string& userName, const std::string& password) {
    // The argument is evaluated first, so the store has been asked and the mutex released before
    // applyLogin locks it.
    applyLogin(document, userName, password, storeSecret(userName, password));
}

std::optional<std::string> CBAccountManager::storedAccountName(const CBDocument* document) const {
    std::optional<std::string> name = storedUserName(document);
    if (!name || name->empty()) return std::nullopt;
    if (passwordInMemory(*name)) return name;
    // After a use of the store found none answering, this gives up without asking until another
    // call, such as secretStoreAnswers, records that it answers again.
    if (passwordKeptForThisRunOnly()) return std::nullopt;
    if (!findPassword(*name)) return std::nullopt;
    return name;
}

}  // namespace trovex
