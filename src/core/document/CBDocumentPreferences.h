#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"

namespace trovex {

// The two levels of a database's settings: its own preferences (the package's "preferences.plist", held in
// memory between reads and writes) above the user defaults; and, kept among them, the sync hashes of the
// items deleted since the last sync.
//
// The value calls are safe from any thread (the backup thread reads through them); the rest belongs to the
// main thread. Writing the file is the document's call: it knows where the package is.
class CBDocumentPreferences {
public:
    static constexpr const char* kPreferencesFileName = "preferences.plist";
    static constexpr const char* kUserTemplateName = "User.plist";

    // ---- The two levels ----
    // The database's value, else the user default.
    platform::Value preferenceForKey(std::string_view key) const;
    // The user default, else the database's value.
    platform::Value applicationPreferenceForKey(std::string_view key) const;
    // A value goes into the database's preferences only (none are held: nowhere); null removes the key at
    // both levels.
    void setPreference(const platform::Value& value, std::string_view key);
    // A value goes into the user defaults only; null removes the key at both levels.
    void setApplicationPreference(const platform::Value& value, std::string_view key);
    // Removes the key from the database's preferences only.
    void removePreferenceForKey(std::string_view key);

    // ---- What is held ----
    // A copy of the database's preferences; nullopt while none are held.
    std::optional<platform::Value::Dictionary> documentPreferences() const;
    bool isHeld() const;
    void forget();
    // A settings file that could not be used: one that could not be read at all (a disk error, no permission),
    // left as it is; or one that was read and is no settings file, kept aside.
    struct SetAside {
        std::string file;          // the file that could not be used
        std::string why;           // why not
        std::string aside;         // where it was kept; empty when it was left as it is
        std::string asideFailure;  // why it could not be kept there; empty when it was
        bool leftAsItIs = false;   // it could not be read: nothing was moved, nothing is held (isLeftUnread)
    };
    // Holds those of "preferences.plist" in packagePath, or a copy of the "User.plist" template (with the
    // program's version) when there is no such file or no path. A file that was read and holds no settings is
    // moved aside (its name gains ".corrupt-<UTC time>", numbered when taken) and the template used instead. A
    // file that could not be read may hold every setting of the database: it stays where it is and nothing is
    // held in its place, so that nothing can be written over it. Either is answered, for the person to be told.
    std::optional<SetAside> readOrCreate(const std::optional<std::string>& packagePath,
                                         const std::string& applicationVersion);
    // Whether the last read found a file it could not read: the database's own settings are unknown (nothing is
    // held, reads answer the user defaults) and the file must not be written.
    bool isLeftUnread() const;
    // Writes what is held to file, atomically; false with the reason when nothing is held or the write fails.
    [[nodiscard]] bool writeToFile(const std::string& file, std::string* reason) const;

    // Records the program's versions, gives a database its sync bookkeeping when missing and takes back the
    // deleted items' sync hashes stored in it.
    void recordInitialValues(const std::string& databaseVersion, const std::string& applicationVersion);
    // Gives the database its sync identity (kSyncPersistDBGUID) when it has none.
    void giveSyncIdentity();

    // ---- Items deleted since the last sync ----
    // Each change is stored at once as the preference kPreferencesDeletedGUIDs; the caller writes the file.
    const std::vector<std::string>& deletedCollectibles() const { return deletedCollectibles_; }
    // False when nothing changed (an empty hash, or one not in the list).
    [[nodiscard]] bool addDeletedCollectible(std::string connectHash);
    // False when none of them was recorded (all empty).
    [[nodiscard]] bool addDeletedCollectibles(std::vector<std::string> connectHashes);
    [[nodiscard]] bool removeDeletedCollectible(std::string_view connectHash);
    void setDeletedCollectibles(std::vector<std::string> connectHashes);
    void storeDeletedCollectibles();
    // The title a removed item had, kept beside its hash (preference kPreferencesDeletedTitles) so the sync can
    // name the removal it sends; "" when none was kept. Dropped with the hash.
    void setDeletedTitle(const std::string& connectHash, const std::string& title);
    std::string deletedTitle(std::string_view connectHash) const;

private:
    static platform::Value::Dictionary templatePreferences();
    platform::Value heldValue(std::string_view key) const;

    mutable std::mutex mutex_;
    std::optional<platform::Value::Dictionary> held_;
    bool leftUnread_ = false;
    std::vector<std::string> deletedCollectibles_;
};

}  // namespace trovex
