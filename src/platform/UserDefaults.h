#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "platform/Value.h"

namespace trovex::platform {

// The application's settings: values the user stored (kept in a property-list file) above the
// registered defaults (registered at launch from the defaults list, never written to disk).
//
// Writes stay in memory until synchronize(), which writes the file atomically. A file that is not what it
// should be is never overwritten silently; the settings start from the registered defaults and loadStatus()
// says what went wrong:
// - one that was read and is not a dictionary of settings is kept aside at the next write, renamed to
//   "<file name>.corrupt-<yyyyMMdd-HHmmss>" (UTC, numbered when taken) beside it;
// - one that could not be read (a disk error, no permission) may be whole and sound: it is left exactly as
//   it is, and nothing is written to it by this object (isFileLeftUnread()).
//
// Every member is safe to call from any thread.
class UserDefaults {
public:
    struct Status {
        bool ok = true;
        std::string error;  // empty when ok
    };

    static constexpr const char* kFileName = "defaults.plist";

    // Settings kept in path; the file is read now (see loadStatus()).
    explicit UserDefaults(std::string path);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The application's settings: "defaults.plist" in the application's folder under the XDG config home.
    static UserDefaults& standard();
    static std::string standardFilePath();
    // The application's folder name. The application sets it before its first use of standard(); until
    // then it is the running program's file name.
    static void setStandardFolderName(std::string name);
    static std::string standardFolderName();
    // Points standard() at "defaults.plist" in folder, dropping every stored and registered value held
    // in memory and reading that file instead, so tests never touch the user's own settings.
    // References to standard() stay valid.
    static Status resetStandardForTesting(const std::string& folder);

    // The argument domain: values given on the command line ("-key value"), above the stored ones. They
    // last for the run and are never written to the file.
    void setArgumentDomain(Value::Dictionary arguments);
    // The "-key value" pairs of a command line (texts; other arguments are skipped).
    static Value::Dictionary argumentDomainFromArguments(int argc, const char* const* argv);

    // Registered values lie below the stored ones; a later registration replaces the same keys.
    // Non-dictionaries are ignored (false).
    bool registerDefaults(const Value& dictionary);
    // Registers the dictionary of a property-list file (the defaults list resource).
    Status registerDefaultsFromFile(const std::string& path);

    // Argument value, else stored value, else registered value, else null.
    Value objectForKey(std::string_view key) const;
    // Text as is and numbers in text form; nothing for other kinds or no value.
    std::optional<std::string> stringForKey(std::string_view key) const;
    // Numbers and number texts ("12", "YES", "2.5"); 0 / false for other kinds or no value.
    int64_t integerForKey(std::string_view key) const;
    bool boolForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    // The list / dictionary stored under key; null for other kinds or no value.
    Value arrayForKey(std::string_view key) const;
    Value dictionaryForKey(std::string_view key) const;

    // Stores value (a null value removes the stored one, uncovering the registered default).
    // A value a property list cannot hold (an object reference, a null inside a list) is refused: false.
    bool setObject(const Value& value, std::string_view key);
    void removeObjectForKey(std::string_view key);

    // Writes the stored values when they changed since the last write. Keys this instance did not
    // change are taken from the file as it is now, so another writer's changes to other keys survive:
    // every writer (in any running copy of the program) holds a lock on "<file>.lock" beside the file
    // from its read to its rename. One that keeps the lock longer than LockBesideFile::kLongestWait leaves the
    // file as it is: the answer is a failure saying so, and the changes are written with a later call (which waits
    // only briefly while the lock stays busy).
    Status synchronize();

    // Registered values with the stored ones, then the arguments, laid over them.
    Value::Dictionary dictionaryRepresentation() const;

    // What reading the file found: ok when it was read or did not exist yet.
    Status loadStatus() const;
    // Whether the file could not be read when it was loaded, so that the settings held are the defaults rather
    // than the person's, and synchronize() writes nothing (it answers why).
    bool isFileLeftUnread() const;
    std::string filePath() const;

private:
    void loadLocked();
    std::string moveAsideLocked();

    // Read far more often than written, from several threads at once (an export's formatting threads).
    mutable std::shared_mutex mutex_;
    std::string path_;
    Value::Dictionary registered_;
    Value::Dictionary arguments_;
    Value::Dictionary stored_;
    std::map<std::string, std::optional<Value>, std::less<>> pending_;  // unsaved changes; nullopt = removed
    Status loadStatus_;
    bool fileIsBad_ = false;       // the file at path_ was read, is no settings file and must be kept aside
    bool fileLeftUnread_ = false;  // the file at path_ could not be read: it is never written
    bool lockWasBusy_ = false;     // the last write found the lock beside the file held by another program
};

}  // namespace trovex::platform
