/*
 * Looks settings up in two levels, the dictionary held_ and the user defaults, and keeps the list
 * of deleted items' sync hashes in step with its stored form. readOrCreate fills held_ from the
 * package or the template; recordInitialValues comes after it, because it stamps the versions into
 * held_ and takes the stored hashes from there. Changes to the database's settings stay in memory
 * until writeToFile puts a snapshot on the disk. mutex_ guards held_ and leftUnread_ but not
 * deletedCollectibles_, which is left to the main thread.
 */
#include "core/document/CBDocumentPreferences.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "core/document/CBDocumentSupport.h"
#include "core/model/CBString.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBResources.h"
#include "platform/KeepAside.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

namespace trovex {

namespace fs = std::filesystem;
using platform::Value;

namespace {

using CBDocumentSupport::kPreferencesDatabaseVersion;
constexpr const char* kPreferencesApplicationVersion = "kPreferencesApplicationVersion";
constexpr const char* kSyncPersistLastUpdateCount = "kSyncPersistLastUpdateCount";
using CBDocumentSupport::kSyncPersistDBGUID;
// An array of hash strings, rewritten whole from deletedCollectibles_ by storeDeletedCollectibles.
constexpr const char* kPreferencesDeletedGUIDs = "kPreferencesDeletedGUIDs";
// A dictionary from hash to title, trimmed whenever the list of hashes is stored.
constexpr const char* kPreferencesDeletedTitles = "kPreferencesDeletedTitles";

using CBDocumentSupport::defaults;

}  // namespace

// ---- The two levels ----

Value CBDocumentPreferences::heldValue(std::string_view key) const {
    // The value is copied out under the lock, so callers go on without it. mutex_ is not
    // recursive: no caller may hold it already. A null answer means that the key is missing or
    // that nothing is held.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!held_) return Value();
    auto it = held_->find(key);
    return it == held_->end() ? Value() : it->second;
}

Value CBDocumentPreferences::preferenceForKey(std::string_view key) const {
    Value value = heldValue(key);
    // A null stored under the key counts as absent too. With 5 held and 7 in the user defaults
    // this answers 5, while applicationPreferenceForKey answers 7.
    return value.isNull() ? defaults().objectForKey(key) : value;
}

Value CBDocumentPreferences::applicationPreferenceForKey(std::string_view key) const {
    Value value = defaults().objectForKey(key);
    return value.isNull() ? heldValue(key) : value;
}

void CBDocumentPreferences::setPreference(const Value& value, std::string_view key) {
    // Handled before mutex_ is taken, because removePreferenceForKey locks it itself.
    if (value.isNull()) {
        defaults().removeObjectForKey(key);
        removePreferenceForKey(key);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // With nothing held the value is dropped without a word. Starting a dictionary here would give
    // writeToFile something to write over a file that was left unread.
    if (held_) (*held_)[std::string(key)] = value;
}

void CBDocumentPreferences::setApplicationPreference(const Value& value, std::string_view key) {
    if (value.isNull()) {
        removePreferenceForKey(key);
        defaults().removeObjectForKey(key);
        return;
    }
    // The database's own value stays, so preferenceForKey goes on answering that one where it
    // exists.
    defaults().setObject(value, key);
}

void CBDocumentPreferences::removePreferenceForKey(std::string_view key) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!held_) return;
    auto it = held_->find(key);
    if (it != held_->end()) held_->erase(it);
}

// ---- What is held ----

std::optional<Value::Dictionary> CBDocumentPreferences::documentPreferences() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

bool CBDocumentPreferences::isHeld() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_.has_value();
}

bool CBDocumentPreferences::isLeftUnread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return leftUnread_;
}

void CBDocumentPreferences::forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.reset();
    leftUnread_ = false;
}

Value::Dictionary CBDocumentPreferences::templatePreferences() {
    std::string path = (fs::path(CBResources::resourcesFolder()) / kUserTemplateName).string();
    platform::PropertyList::ReadResult read = platform::PropertyList::readFromFile(path);
    // A template that is missing or is no dictionary gives empty settings, not a failure; the
    // database then starts with just the values added afterwards.
    if (read.ok() && read.value.isDictionary()) return read.value.dictionary();
    return Value::Dictionary();
}

std::optional<CBDocumentPreferences::SetAside> CBDocumentPreferences::readOrCreate(
    const std::optional<std::string>& packagePath, const std::string& applicationVersion) {
    std::string file = packagePath ? (fs::path(*packagePath) / kPreferencesFileName).string() : std::string();
    std::optional<Value::Dictionary> read;
    std::optional<SetAside> setAside;
    std::error_code ec;
    // symlink_status does not follow a link, so a dangling one counts as present and goes to the
    // reader instead of being taken for a package without settings.
    if (packagePath && fs::exists(fs::symlink_status(file, ec))) {
        platform::PropertyList::ReadResult result = platform::PropertyList::readFromFile(file);
        // A file may be read without error and still hold something other than a dictionary, such
        // as an array; the first text is for that case.
        std::string what = result.ok() ? std::string("it holds no settings") : result.error;
        // The reader names the file first; the person is told its name already.
        for (const std::string& named : {"Cannot read \"" + file + "\": ", "\"" + file + "\": "})
            if (what.starts_with(named)) what.erase(0, named.size());
        if (result.ok() && result.value.isDictionary()) {
            read = result.value.dictionary();
        } else if (result.status == platform::PropertyList::ReadStatus::Unreadable) {
            // Perhaps whole, and only unreadable for now: whatever is held in its place would be written over it.
            std::string message = "Preference file could not be read (" + what + "): " + file + "; left as it is";
            CBDebugger::addDebugAt(__FILE__, __LINE__, message);
            std::cerr << message << std::endl;
            std::lock_guard<std::mutex> lock(mutex_);
            // Settings from an earlier read go as well: with held_ empty, writeToFile refuses and
            // the file on the disk stays untouched.
            held_.reset();
            leftUnread_ = true;
            return SetAside{file, what, std::string(), std::string(), true};
        } else {
            // Without preferences the database would never record its version, and its conversions would
            // run again at every opening; keep the bad file for inspection and start from the template.
            platform::KeptAside kept = platform::keepAside(file, "corrupt");
            std::string message =
                "Preference file unreadable (" + what + "): " + file +
                (kept.ok() ? "; moved to " + kept.path : "; it could not be moved aside: " + kept.error) +
                "; starting from the template";
            CBDebugger::addDebugAt(__FILE__, __LINE__, message);
            std::cerr << message << std::endl;
            // No return here, unlike the unreadable case: the template still has to be held below,
            // whether or not the move succeeded.
            setAside = SetAside{file, what, kept.path, kept.error};
        }
    } else {
        CB_DEBUG("Preference file not found! Create one!");
    }
    if (!read) {
        read = templatePreferences();
        (*read)[kPreferencesApplicationVersion] = Value(applicationVersion);
    }
    // Locked only now, so that the file work above keeps no other thread waiting, and held_ and
    // leftUnread_ change together for readers.
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = std::move(read);
    leftUnread_ = false;
    return setAside;
}

bool CBDocumentPreferences::writeToFile(const std::string& file, std::string* reason) const {
    // Works on a snapshot, so mutex_ is free during the write; a value set meanwhile waits for the
    // next one.
    std::optional<Value::Dictionary> preferences = documentPreferences();
    std::string why;
    if (!preferences) {
        why = "no preferences are held";
    } else {
        platform::PropertyList::WriteResult written = platform::PropertyList::writeToFile(Value(*preferences), file);
        // An empty why stands for success below, so a failure that brings no words must be given
        // some.
        if (!written.ok()) why = written.error.empty() ? std::string("the write failed") : written.error;
    }
    if (why.empty()) return true;
    if (reason) *reason = std::move(why);
    return false;
}

void CBDocumentPreferences::recordInitialValues(const std::string& databaseVersion,
                                                const std::string& applicationVersion) {
    CB_DEBUG("Set DB Version: " + preferenceForKey(kPreferencesDatabaseVersion).stringValue());
    setPreference(Value(databaseVersion), kPreferencesDatabaseVersion);
    setPreference(Value(applicationVersion), kPreferencesApplicationVersion);
    // A count found at either level is kept, unlike the two versions above, which are overwritten
    // at each call.
    if (preferenceForKey(kSyncPersistLastUpdateCount).isNull()) setPreference(Value(-1), kSyncPersistLastUpdateCount);
    giveSyncIdentity();

    // The hashes of deleted items not yet synchronised come back from the database's own preferences.
    Value stored = heldValue(kPreferencesDeletedGUIDs);
    if (!stored.isArray()) return;
    // Merges without duplicates: with "a" in memory and "a", "" and "b" stored, the list becomes
    // "a", "b". A second call adds nothing.
    for (const Value& hash : stored.array()) {
        if (!hash.isString() || hash.string().empty()) continue;
        if (std::find(deletedCollectibles_.begin(), deletedCollectibles_.end(), hash.string()) ==
            deletedCollectibles_.end())
            deletedCollectibles_.push_back(hash.string());
    }
}

void CBDocumentPreferences::giveSyncIdentity() {
    if (preferenceForKey(kSyncPersistDBGUID).isNull()) setPreference(Value(CBString::UUID()), kSyncPersistDBGUID);
}

// ---- Items deleted since the last sync ----

bool CBDocumentPreferences::addDeletedCollectible(std::string connectHash) {
    if (connectHash.empty()) return false;
    deletedCollectibles_.push_back(std::move(connectHash));
    storeDeletedCollectibles();
    return true;
}

bool CBDocumentPreferences::addDeletedCollectibles(std::vector<std::string> connectHashes) {
    bool added = false;
    for (std::string& hash : connectHashes) {
        if (hash.empty()) continue;
        deletedCollectibles_.push_back(std::move(hash));
        added = true;
    }
    // Stored once after the loop, because each store rebuilds the whole array and checks the
    // titles again.
    if (added) storeDeletedCollectibles();
    return added;
}

bool CBDocumentPreferences::removeDeletedCollectible(std::string_view connectHash) {
    auto it = std::find(deletedCollectibles_.begin(), deletedCollectibles_.end(), connectHash);
    if (it == deletedCollectibles_.end()) return false;
    deletedCollectibles_.erase(it);
    storeDeletedCollectibles();
    return true;
}

void CBDocumentPreferences::setDeletedCollectibles(std::vector<std::string> connectHashes) {
    deletedCollectibles_ = std::move(connectHashes);
    storeDeletedCollectibles();
}

void CBDocumentPreferences::storeDeletedCollectibles() {
    Value::Array hashes;
    hashes.reserve(deletedCollectibles_.size());
    for (const std::string& hash : deletedCollectibles_) hashes.emplace_back(hash);
    setPreference(Value(std::move(hashes)), kPreferencesDeletedGUIDs);
    // Titles go with their hashes.
    Value held = heldValue(kPreferencesDeletedTitles);
    if (!held.isDictionary()) return;
    Value::Dictionary titles;
    for (const auto& [hash, title] : held.dictionary())
        if (std::find(deletedCollectibles_.begin(), deletedCollectibles_.end(), hash) != deletedCollectibles_.end())
            titles.emplace(hash, title);
    // The new dictionary is a subset of the old, so equal sizes mean that nothing was dropped and
    // no store is needed. With "a" left in the list and titles for "a" and "b", 1 differs from 2
    // and the title of "b" goes.
    if (titles.size() != held.dictionary().size()) setPreference(Value(std::move(titles)), kPreferencesDeletedTitles);
}

void CBDocumentPreferences::setDeletedTitle(const std::string& connectHash, const std::string& title) {
    if (connectHash.empty() || title.empty()) return;
    Value held = heldValue(kPreferencesDeletedTitles);
    Value::Dictionary titles = held.isDictionary() ? held.dictionary() : Value::Dictionary();
    // Replaces an earlier title of the same hash. The hash should be in the list already: a title
    // without one is dropped the next time storeDeletedCollectibles runs.
    titles[connectHash] = Value(title);
    setPreference(Value(std::move(titles)), kPreferencesDeletedTitles);
}

std::string CBDocumentPreferences::deletedTitle(std::string_view connectHash) const {
    // Read from the database's own level alone, since a title in the user defaults would belong to
    // no particular database.
    Value held = heldValue(kPreferencesDeletedTitles);
    if (!held.isDictionary()) return {};
    auto it = held.dictionary().find(std::string(connectHash));
    return it == held.dictionary().end() ? std::string() : it->second.stringValue();
}

}  // namespace trovex
