#include "core/document/CBBackups.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

#include "core/document/CBDocumentPackage.h"
#include "core/support/CBDebugger.h"
#include "platform/DateFormat.h"
#include "platform/LockBesideFile.h"
#include "platform/PropertyList.h"
#include "platform/Text.h"
#include "platform/store/SQLiteStore.h"
#include "platform/xml/XmlDocument.h"

namespace trovex {

namespace fs = std::filesystem;
using platform::xml::XmlDocument;
using platform::xml::XmlNode;

std::string CBBackupEntry::menuTitle(const std::string& collectiblesName) const {
    return filename + " " + std::to_string(nritems) + " " + collectiblesName;
}

namespace CBBackups {

namespace {

void systemLog(const std::string& text) { std::cerr << text << std::endl; }

std::mutex& registerMutex() {
    static std::mutex mutex;
    return mutex;
}

// The register's lock across every running copy of the program: the lock on "backups.xml.lock" beside it, held
// from reading the register to writing it back.
class RegisterLock {
public:
    explicit RegisterLock(const std::string& registerPath) : lock_(registerPath, 0644) {
        if (!lock_.isOpen())
            failure_ = "the backup register's lock " + lock_.lockPath() + " cannot be made: " + lock_.failure();
        // One that another program keeps (it may have stopped while it held it): this change is not made.
        else if (lock_.isBusy())
            failure_ = "the backup register " + registerPath + " cannot be changed now: its lock " + lock_.lockPath() +
                       " is busy (" + lock_.failure() + ")";
        // A file system that cannot lock files leaves the register as unguarded as it always was there.
        else if (!lock_.isHeld())
            CB_DEBUG("The backup register's lock " + lock_.lockPath() + " is not held: " + lock_.failure());
    }

    // Why the lock could not be taken; empty when it is held.
    const std::string& failure() const { return failure_; }

private:
    platform::LockBesideFile lock_;
    std::string failure_;
};

// Whether name can only name a file inside the backup folder: not empty, no "/" and not "." or "..".
bool isNameInFolder(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The register's document, or a new one when there is no file; null when the file cannot be read as a
// register (it is then left as it is).
std::unique_ptr<XmlDocument> readRegister(const std::string& path, std::string* reason) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return XmlDocument::create("backups");
    platform::xml::XmlParseResult parsed = XmlDocument::parseFile(path);
    if (!parsed) {
        *reason = "the backup register " + path + " cannot be read: " + parsed.error;
        return nullptr;
    }
    if (parsed.document->root().name() != "backups") {
        *reason = "the backup register " + path + " holds no backups element";
        return nullptr;
    }
    return std::move(parsed.document);
}

XmlNode databaseElement(const XmlDocument& document, const std::string& databaseID) {
    for (const XmlNode& node : document.root().childElements())
        if (node.name() == "database" && node.attribute("id") == databaseID) return node;
    return XmlNode();
}

// The text of the last child element of that name (several: the last counts); nullopt without one.
std::optional<std::string> childText(const XmlNode& node, const std::string& name) {
    std::optional<std::string> text;
    for (const XmlNode& child : node.childElements())
        if (child.name() == name) text = child.text();
    return text;
}

CBBackupEntry entryOf(const XmlNode& backup) {
    CBBackupEntry entry;
    entry.filename = childText(backup, "filename").value_or("");
    entry.appversion = childText(backup, "appversion").value_or("");
    entry.date = childText(backup, "date").value_or("");
    std::string count = childText(backup, "nritems").value_or("0");
    char* end = nullptr;
    entry.nritems = std::strtoll(count.c_str(), &end, 10);
    return entry;
}

std::vector<XmlNode> backupElements(const XmlNode& database) {
    std::vector<XmlNode> out;
    if (!database) return out;
    for (const XmlNode& child : database.childElements())
        if (child.name() == "backup") out.push_back(child);
    return out;
}

// A copy is listed with this mark before it is made, and the mark goes once the copy is whole and checked: a
// run cut short leaves it on the entry, so the next run finds that copy and removes it.
constexpr const char* kPendingElement = "pending";

bool isPending(const XmlNode& backup) { return static_cast<bool>(backup.firstChildElement(kPendingElement)); }

// A copy being renamed (a restore's) has this mark, naming the name it is to take (its folder in the attribute),
// before its file is renamed; the mark goes with the entry's new name. A run cut short in between leaves it, and the
// next run gives the entry the name the file has.
constexpr const char* kRenamingElement = "renaming";
constexpr const char* kRenamingFolderAttribute = "folder";

// Removes the copy at path (with any side files of its store), whether or not it is there.
void removeCopy(const std::string& path) {
    for (const std::string& file : platform::SQLiteStore::filesOfStoreAt(path)) {
        std::error_code ignored;
        fs::remove(file, ignored);
    }
}

// The entries a menu may offer: finished copies whose file name stays inside the backup folder.
std::vector<CBBackupEntry> entriesOf(const XmlNode& database) {
    std::vector<CBBackupEntry> out;
    for (const XmlNode& backup : backupElements(database)) {
        if (isPending(backup)) continue;
        CBBackupEntry entry = entryOf(backup);
        // A rename cut short after the file took its new name: the copy is offered under that name (the next run
        // writes it into the register).
        if (XmlNode renaming = backup.firstChildElement(kRenamingElement)) {
            const std::string folder = renaming.attribute(kRenamingFolderAttribute).value_or("");
            const std::string renamed = renaming.text();
            if (!folder.empty() && isNameInFolder(entry.filename) && isNameInFolder(renamed) &&
                !CBDocumentPackage::existsAt((fs::path(folder) / entry.filename).string()) &&
                CBDocumentPackage::existsAt((fs::path(folder) / renamed).string()))
                entry.filename = renamed;
        }
        if (isNameInFolder(entry.filename)) out.push_back(std::move(entry));
    }
    return out;
}

// Written next to its place under a temporary name of its own and renamed over it, so a reader never sees half a
// register and two writers never write into one file.
bool writeRegister(const XmlDocument& document, const std::string& path, std::string* reason) {
    platform::PropertyList::removeStaleTemporaryFiles(path);
    std::string failure = platform::PropertyList::writeFileAtomically(path, document.serialise(true));
    if (failure.empty()) return true;
    *reason = "the backup register " + path + " could not be written: " + failure;
    return false;
}

bool existsAt(const std::string& path) { return CBDocumentPackage::existsAt(path); }

// Whether the copy at path passes the full check; false with the reason.
bool isSoundCopy(const std::string& path, const Request& request, std::string* reason) {
    platform::StoreError error;
    bool sound = platform::SQLiteStore::checkStoreAt(path, request.modelForVersion, &error);
    if (!sound && reason) *reason = error.message;
    return sound;
}

// Whether cp is "/" or one of the characters that FAT (and the file systems of many removable disks) refuse in a
// file name.
bool isRefusedByRemovableDisks(char32_t cp) {
    return cp == '/' || cp == '\\' || cp == ':' || cp == '*' || cp == '?' || cp == '"' || cp == '<' || cp == '>' ||
           cp == '|';
}

// The folder the copy of a pending entry is made in: the one the entry names, else (entries of earlier versions)
// folder.
std::string pendingFolder(const XmlNode& backup, const std::string& folder) {
    std::string named = backup.firstChildElement(kPendingElement).text();
    return named.empty() ? folder : named;
}

// A copy that pruning looks at.
struct PrunedCopy {
    XmlNode node;
    CBBackupEntry entry;
    std::string path;
};

// For each copy (oldest first), the date its age is counted from: the first date, its own or that of a copy made
// after it, that is in order (not before an earlier date in order, and not after now); none when there is none.
std::vector<std::optional<platform::Date>> ageDates(const std::vector<PrunedCopy>& copies, const platform::Date& now) {
    std::vector<std::optional<platform::Date>> dates(copies.size());
    std::optional<platform::Date> latest;
    for (size_t i = 0; i < copies.size(); ++i) {
        std::optional<platform::Date> made = platform::parseDate(copies[i].entry.date, kDateFormat);
        if (!made || *made > now || (latest && *made < *latest)) continue;
        dates[i] = made;
        latest = made;
    }
    std::optional<platform::Date> next;
    for (size_t i = copies.size(); i-- > 0;) {
        if (dates[i]) next = dates[i];
        dates[i] = next;
    }
    return dates;
}

// The last step of the clock longer than the limit: between two copies in order (as ageDates takes them), or
// between the newest of them and now. before: the date just before the step (none when there is no such step).
struct ClockStep {
    std::optional<platform::Date> before;
    platform::Date after;
};

ClockStep lastClockStep(const std::vector<PrunedCopy>& copies, const platform::Date& now, int64_t dayLimit) {
    std::vector<platform::Date> inOrder;
    for (const PrunedCopy& copy : copies) {
        std::optional<platform::Date> made = platform::parseDate(copy.entry.date, kDateFormat);
        if (made && *made <= now && (inOrder.empty() || *made >= inOrder.back())) inOrder.push_back(*made);
    }
    inOrder.push_back(now);
    ClockStep step{std::nullopt, now};
    for (size_t i = 1; i < inOrder.size(); ++i)
        if (daysBetweenDate(inOrder[i - 1], inOrder[i]) > dayLimit) step = ClockStep{inOrder[i - 1], inOrder[i]};
    return step;
}

// The side files of the store renamed from from to to (an opened copy's write-ahead log and its index) follow it:
// left under the old name they would be strays, and a log that still held pages would be lost to the copy. One that
// cannot follow is logged.
void finishRenamingSideFiles(const std::string& from, const std::string& to) {
    const std::vector<std::string> sideFrom = platform::SQLiteStore::filesOfStoreAt(from);
    const std::vector<std::string> sideTo = platform::SQLiteStore::filesOfStoreAt(to);
    for (size_t i = 1; i < sideFrom.size(); ++i) {
        std::error_code sideError;
        if (existsAt(sideFrom[i]) && !existsAt(sideTo[i])) fs::rename(sideFrom[i], sideTo[i], sideError);
        if (sideError) systemLog("Error: " + sideFrom[i] + " -> " + sideTo[i] + ": " + sideError.message());
    }
}

// Gives the entry the file name name (every filename element: the last counts when read).
void setFilename(const XmlNode& backup, const std::string& name) {
    for (const XmlNode& child : backup.childElements())
        if (child.name() == "filename") XmlNode(child).setText(name);
}

// Lists entry again in database, before the copies listed there (it is one of the oldest).
void listAgain(XmlNode& database, const CBBackupEntry& entry) {
    XmlNode backup = database.prependChild("backup");
    backup.appendChild("filename", entry.filename);
    backup.appendChild("appversion", entry.appversion);
    backup.appendChild("date", entry.date);
    backup.appendChild("nritems", std::to_string(entry.nritems));
}

}  // namespace

std::string cleanFileName(std::string_view name, size_t maxBytes) {
    std::string clean;
    size_t pos = 0;
    while (pos < name.size()) {
        size_t start = pos;
        char32_t cp = platform::Text::nextCodePoint(name, pos);
        std::string_view piece = name.substr(start, pos - start);
        // An invalid sequence decodes as U+FFFD; a real U+FFFD is three bytes that encode it.
        bool valid = cp != 0xFFFD || piece == "\xEF\xBF\xBD";
        // Control characters, and the two that XML cannot hold, would be lost on their way through the register.
        bool plain = cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0) && cp != 0xFFFE && cp != 0xFFFF;
        std::string character = valid && plain && !isRefusedByRemovableDisks(cp) ? std::string(piece) : "_";
        if (clean.size() + character.size() > maxBytes) break;
        clean += character;
    }
    return clean;
}

bool makeBackupFolder(const std::string& folder, std::string* reason) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::string parent = fs::path(path).parent_path().string();
    std::error_code ec;
    if (!parent.empty() && !fs::is_directory(parent, ec) && !CBDocumentPackage::createDirectory(parent, reason))
        return false;
    if (::mkdir(path.c_str(), 0700) == 0) return true;
    const int error = errno;
    if (error == EEXIST && fs::is_directory(path, ec)) return true;
    if (reason) *reason = error == EEXIST ? "something that is not a folder is in the way" : std::strerror(error);
    return false;
}

int64_t daysBetweenDate(const platform::Date& from, const platform::Date& to) {
    auto startOfDay = [](const platform::Date& date) {
        auto seconds = static_cast<std::time_t>(date.timeIntervalSince1970());
        std::tm local{};
        localtime_r(&seconds, &local);
        local.tm_hour = 0;
        local.tm_min = 0;
        local.tm_sec = 0;
        local.tm_isdst = -1;
        return std::mktime(&local);
    };
    // Days are counted by the calendar: a day of a clock change is still one day.
    double difference = std::difftime(startOfDay(to), startOfDay(from)) / 86400.0;
    return static_cast<int64_t>(difference < 0 ? difference - 0.5 : difference + 0.5);
}

namespace {

std::function<void()>& copyHook() {
    static std::function<void()> hook;
    return hook;
}

// The copies this program is making (their paths), each while its run holds no lock of the register.
struct CopiesUnderWay {
    std::mutex mutex;
    std::set<std::string> paths;
};

CopiesUnderWay& copiesUnderWay() {
    static CopiesUnderWay under;
    return under;
}

// The file whose lock a run holds while it makes and checks its copy (name) with no lock of the register held:
// "<register>.copying-<name>.lock" beside the register, in the program's own folder.
std::string copyLockBase(const std::string& registerPath, const std::string& name) {
    return registerPath + ".copying-" + name;
}

// A copy being made and checked outside the register's locks: known to this program, and its copy lock held, until
// finish (with the register's locks held, where they can be had).
class CopyUnderWay {
public:
    CopyUnderWay(const std::string& registerPath, const std::string& path, const std::string& name)
        : path_(path), lock_(std::make_unique<platform::LockBesideFile>(copyLockBase(registerPath, name), 0600)) {
        std::lock_guard<std::mutex> guard(copiesUnderWay().mutex);
        copiesUnderWay().paths.insert(path_);
    }
    ~CopyUnderWay() { finish(); }
    CopyUnderWay(const CopyUnderWay&) = delete;
    CopyUnderWay& operator=(const CopyUnderWay&) = delete;

    // The lock file goes while its lock is still held: no other run is waiting for it, as only a run holding the
    // register's locks asks for it.
    void finish() {
        if (!lock_) return;
        {
            std::lock_guard<std::mutex> guard(copiesUnderWay().mutex);
            copiesUnderWay().paths.erase(path_);
        }
        if (lock_->isOpen()) ::unlink(lock_->lockPath().c_str());
        lock_.reset();
    }

private:
    std::string path_;
    std::unique_ptr<platform::LockBesideFile> lock_;
};

// Whether the pending copy name at path is still being made, by a run of this program or of another that is still
// going. Asked with the register's locks held. The copy lock of a run that ended is free: its file goes.
bool isUnderWay(const std::string& registerPath, const std::string& path, const std::string& name) {
    {
        std::lock_guard<std::mutex> guard(copiesUnderWay().mutex);
        if (copiesUnderWay().paths.count(path)) return true;
    }
    platform::LockBesideFile lock(copyLockBase(registerPath, name), 0600, std::chrono::milliseconds(0));
    if (lock.isBusy()) return true;
    // A lock file that cannot be opened (another account's, or something else in its place) says nothing of the run
    // that made it: its copy is left as it is.
    if (!lock.isOpen()) {
        CB_DEBUG("The lock of the backup copy " + path + " cannot be opened (" + lock.failure() +
                 "): it is left alone");
        return true;
    }
    if (lock.isHeld()) ::unlink(lock.lockPath().c_str());
    return false;
}

// The database's pending entry of the copy name made in folder; null without one.
XmlNode pendingEntryNamed(const XmlNode& database, const std::string& name, const std::string& folder) {
    for (const XmlNode& backup : backupElements(database))
        if (isPending(backup) && entryOf(backup).filename == name && pendingFolder(backup, folder) == folder)
            return backup;
    return XmlNode();
}

// Whether any database's pending entry names a copy called name (one being made, whose file may not be there yet).
bool isNamePending(const XmlDocument& document, const std::string& name) {
    for (const XmlNode& database : document.root().childElements()) {
        if (database.name() != "database") continue;
        for (const XmlNode& backup : backupElements(database))
            if (isPending(backup) && entryOf(backup).filename == name) return true;
    }
    return false;
}

XmlNode databaseFor(XmlDocument& document, const Request& request, const std::string& stem) {
    XmlNode database = databaseElement(document, request.databaseID);
    if (!database) {
        database = document.root().appendChild("database");
        database.setAttribute("id", request.databaseID);
    }
    database.setAttribute("name", stem);
    return database;
}

// What earlier runs left half done: copies cut short go with their entries, and renames cut short are finished.
void tidyCutShort(XmlDocument& document, const Request& request) {
    // A copy still marked pending whose run is not going on was cut short by a run that ended: it was never checked,
    // so it goes with its entry. Every database's are looked at: the one that left it may not open again. Each is
    // looked for in the folder it was made in; while that folder is not there (its disk away), the entry waits.
    for (const XmlNode& other : document.root().childElements()) {
        if (other.name() != "database") continue;
        for (XmlNode& backup : backupElements(other)) {
            if (!isPending(backup)) continue;
            std::string folder = pendingFolder(backup, request.folder);
            std::error_code folderError;
            if (!fs::is_directory(folder, folderError)) continue;
            std::string file = entryOf(backup).filename;
            if (isNameInFolder(file)) {
                const std::string path = (fs::path(folder) / file).string();
                if (isUnderWay(request.registerPath, path, file)) continue;
                removeCopy(path);
            }
            CB_DEBUG("A backup copy cut short was removed: " + (fs::path(folder) / file).string());
            backup.remove();
        }
    }

    // The lock of a copy that no pending entry names was left by a run that ended between taking it and listing its
    // copy, or between recording the copy and letting the lock go: it goes, once it is had (no run holds it).
    const fs::path registerFile(request.registerPath);
    const std::string lockPrefix = registerFile.filename().string() + ".copying-";
    const std::string lockSuffix = ".lock";
    std::vector<std::string> strayNames;
    std::error_code listError;
    const fs::path registerFolder = registerFile.has_parent_path() ? registerFile.parent_path() : fs::path(".");
    for (fs::directory_iterator it(registerFolder, listError); !listError && it != fs::directory_iterator();
         it.increment(listError)) {
        const std::string fileName = it->path().filename().string();
        if (fileName.size() <= lockPrefix.size() + lockSuffix.size() || !fileName.starts_with(lockPrefix) ||
            !fileName.ends_with(lockSuffix))
            continue;
        const std::string name =
            fileName.substr(lockPrefix.size(), fileName.size() - lockPrefix.size() - lockSuffix.size());
        if (!isNamePending(document, name)) strayNames.push_back(name);
    }
    for (const std::string& name : strayNames) {
        platform::LockBesideFile lock(copyLockBase(request.registerPath, name), 0600, std::chrono::milliseconds(0));
        if (lock.isHeld()) ::unlink(lock.lockPath().c_str());
    }

    // A rename of a copy that was cut short: the entry takes the name its file has (its side files follow).
    for (const XmlNode& other : document.root().childElements()) {
        if (other.name() != "database") continue;
        for (XmlNode& backup : backupElements(other)) {
            XmlNode renaming = backup.firstChildElement(kRenamingElement);
            if (!renaming) continue;
            std::string folder = renaming.attribute(kRenamingFolderAttribute).value_or("");
            if (folder.empty()) folder = request.folder;
            std::error_code folderError;
            if (!fs::is_directory(folder, folderError)) continue;  // its disk away: the mark waits
            const std::string from = entryOf(backup).filename;
            const std::string to = renaming.text();
            if (isNameInFolder(from) && isNameInFolder(to) && !existsAt((fs::path(folder) / from).string()) &&
                existsAt((fs::path(folder) / to).string())) {
                finishRenamingSideFiles((fs::path(folder) / from).string(), (fs::path(folder) / to).string());
                setFilename(backup, to);
                CB_DEBUG("A backup copy's rename cut short was finished: " + (fs::path(folder) / to).string());
            }
            renaming.remove();
        }
    }
}

// The newest of the database's finished copies that passes the full check, looked for with no lock of the register
// held (the checks read whole copies); "" when none does, nullopt when the register cannot be read.
std::optional<std::string> newestSoundCopy(const Request& request) {
    std::optional<std::vector<CBBackupEntry>> listed = entries(request.registerPath, request.databaseID);
    if (!listed) return std::nullopt;
    for (auto it = listed->rbegin(); it != listed->rend(); ++it)
        if (isSoundCopy((fs::path(request.folder) / it->filename).string(), request, nullptr)) return it->filename;
    return std::string();
}

// The end of a run, with the register's locks held and its document read: the new copy's entry (made, null when no
// copy was made) is written into the register, and then the database's copies are pruned (see the header). soundest:
// the newest copy that passed the full check when no copy was made (see newestSoundCopy); nullopt: it is looked for
// here.
void recordAndPrune(const Request& request, XmlDocument& document, XmlNode database, XmlNode made,
                    const std::string& target, bool folderUsable, const std::optional<std::string>& soundest,
                    Outcome& outcome) {
    std::string reason;
    if (!outcome.failure.empty()) systemLog("Error: " + outcome.failure);
    // Without the folder (a drive not there, a file in its place) no copy can be judged gone: all stay listed.
    if (!outcome.copied && (request.pruneOnlyAfterCopy || !folderUsable)) {
        // What this run found cut short leaves the register.
        if (!writeRegister(document, request.registerPath, &reason))
            systemLog("Could not write document out... " + reason);
        outcome.entries = entriesOf(database);
        return;
    }

    // Entries whose file is gone go; then the oldest copies that are old enough.
    std::vector<PrunedCopy> copies;
    for (XmlNode& backup : backupElements(database)) {
        if (isPending(backup)) continue;
        CBBackupEntry entry = entryOf(backup);
        if (entry.filename.empty()) continue;
        if (!isNameInFolder(entry.filename)) {
            // No copy of ours: a name that leads out of the backup folder is never followed, and its entry goes.
            CB_DEBUG("A backup entry naming a file outside the backup folder was dropped: " + entry.filename);
            backup.remove();
            continue;
        }
        std::string path = (fs::path(request.folder) / entry.filename).string();
        if (!existsAt(path)) {
            backup.remove();
            continue;
        }
        copies.push_back(PrunedCopy{backup, std::move(entry), std::move(path)});
    }
    // The newest good copy: the new one, else the newest still on disk that passes the full check (else the newest
    // still on disk: a damaged copy may still hold the most).
    std::optional<size_t> newest;
    if (outcome.copied) {
        for (size_t i = 0; i < copies.size(); ++i)
            if (copies[i].entry.filename == outcome.copyName) newest = i;
    } else if (soundest) {
        for (size_t i = 0; i < copies.size(); ++i)
            if (!soundest->empty() && copies[i].entry.filename == *soundest) newest = i;
    } else {
        for (size_t i = copies.size(); i-- > 0 && !newest;)
            if (isSoundCopy(copies[i].path, request, nullptr)) newest = i;
    }
    if (!newest && !copies.empty()) newest = copies.size() - 1;
    const size_t kept = static_cast<size_t>(std::max<int64_t>(request.dayLimit, 1));
    const std::vector<std::optional<platform::Date>> agedFrom = ageDates(copies, request.now);
    // Ages are counted up to now, except across the last step of the clock longer than the limit between two copies
    // in order (or between the newest copy and now): a clock that ran ahead (a year, say) would otherwise age every
    // copy of the days before at once. That step is not taken on the clock's word: a copy made before it is aged up
    // to the copy just before the step, plus the days the clock has gone on since the step, as a right clock reading
    // those days would count them.
    const ClockStep step = lastClockStep(copies, request.now, request.dayLimit);
    auto ageOf = [&](const platform::Date& made) {
        if (step.before && made <= *step.before)
            return daysBetweenDate(made, *step.before) + daysBetweenDate(step.after, request.now);
        return daysBetweenDate(made, request.now);
    };
    std::vector<PrunedCopy> going;
    for (size_t i = 0; i < copies.size(); ++i) {
        bool ofTheNewest = newest && i <= *newest && *newest - i < kept;
        if (ofTheNewest || copies[i].entry.filename == request.keep) continue;
        if (!agedFrom[i] || ageOf(*agedFrom[i]) < request.dayLimit) break;
        going.push_back(copies[i]);
    }
    for (PrunedCopy& copy : going) copy.node.remove();

    // The register goes first: when it cannot be written, no copy is pruned, and the new one, which it cannot list,
    // goes again (its pending entry on disk is then cleaned up by the next run).
    if (!writeRegister(document, request.registerPath, &reason)) {
        systemLog("Could not write document out... " + reason);
        if (outcome.copied) {
            removeCopy(target);
            outcome.copied = false;
            outcome.copyName.clear();
            if (made) made.remove();
            reason += "; the copy that was made was removed again";
        }
        if (outcome.failure.empty()) outcome.failure = reason;
        // The entries are those the register on disk still holds.
        std::string unread;
        if (std::unique_ptr<XmlDocument> onDisk = readRegister(request.registerPath, &unread))
            outcome.entries = entriesOf(databaseElement(*onDisk, request.databaseID));
        return;
    }
    bool relisted = false;
    for (auto it = going.rbegin(); it != going.rend(); ++it) {
        std::error_code removeError;
        fs::remove(it->path, removeError);
        if (removeError) {
            // Still on disk: it is listed again, so the copy is not lost track of.
            CB_DEBUG("Error: " + removeError.message() + " " + it->path);
            listAgain(database, it->entry);
            relisted = true;
            continue;
        }
        // Its side files go with it.
        for (const std::string& side : platform::SQLiteStore::filesOfStoreAt(it->path)) {
            std::error_code ignored;
            if (side != it->path) fs::remove(side, ignored);
        }
    }
    if (relisted && !writeRegister(document, request.registerPath, &reason))
        systemLog("Could not write document out... " + reason);
    outcome.entries = entriesOf(database);
}

}  // namespace

void setCopyHookForTesting(std::function<void()> hook) { copyHook() = std::move(hook); }

Outcome update(const Request& request) {
    Outcome outcome;
    // The register and the file system hold any name the copies get.
    const std::string stem = cleanFileName(request.displayName, kMaxNameStemBytes);
    const std::string date = platform::formatDate(request.now, kDateFormat);
    std::string name;
    std::string target;
    std::unique_ptr<CopyUnderWay> underWay;

    // 1. With the register's locks held: what earlier runs left half done is tidied, and the new copy is listed as
    // pending, in its folder, before it is made: a run that ends while it makes it (a crash, a kill) leaves an entry
    // that finds it.
    {
        std::lock_guard<std::mutex> lock(registerMutex());
        RegisterLock registerLock(request.registerPath);
        std::string reason = registerLock.failure();
        std::unique_ptr<XmlDocument> document = reason.empty() ? readRegister(request.registerPath, &reason) : nullptr;
        if (!document) {
            // Nothing is pruned or copied against a register that cannot be read.
            outcome.failure = reason;
            systemLog(reason);
            return outcome;
        }
        outcome.registerUsable = true;
        XmlNode database = databaseFor(*document, request, stem);
        tidyCutShort(*document, request);

        // Two copies in one second (a collection opened again at once, or two programs opening collections of one
        // name) each keep their own file: a later one takes the next free name, one no copy being made has either.
        name = stem + "_" + date;
        for (int n = 2;
             n < 100 && (existsAt((fs::path(request.folder) / name).string()) || isNamePending(*document, name)); ++n)
            name = stem + "_" + date + "-" + std::to_string(n);
        target = (fs::path(request.folder) / name).string();
        std::string why;
        bool folderUsable = true;
        if (!request.mayMakeFolder && !existsAt(request.folder)) {
            outcome.failure = "the backup folder " + request.folder +
                              " is not there (is the disk that holds it connected?); it was not made anew, and the "
                              "copies kept in it stay listed";
            folderUsable = false;
        } else if (std::error_code ec;
                   !fs::is_directory(request.folder, ec) && !makeBackupFolder(request.folder, &why)) {
            systemLog("Error: Create folder failed " + request.folder);
            outcome.failure = "the backup folder " + request.folder + " could not be made: " + why;
            folderUsable = false;
        } else {
            XmlNode backup = database.appendChild("backup");
            backup.appendChild("filename", name);
            backup.appendChild("appversion", request.appVersion);
            backup.appendChild("date", date);
            backup.appendChild("nritems", std::to_string(request.itemCount));
            backup.appendChild(kPendingElement, request.folder);
            // Held before the entry is on disk: no other run takes the copy for one cut short while it is made.
            underWay = std::make_unique<CopyUnderWay>(request.registerPath, target, name);
            std::string listing;
            if (!writeRegister(*document, request.registerPath, &listing)) {
                // A copy that no register lists would be found by nothing, and pruned by nothing: none is made.
                backup.remove();
                underWay->finish();
                underWay.reset();
                outcome.failure = listing + "; no copy was made";
            }
        }
        if (!underWay) {
            recordAndPrune(request, *document, database, XmlNode(), target, folderUsable, std::nullopt, outcome);
            return outcome;
        }
    }

    // 2. The copy, made and checked with no lock of the register held: readers of the register (the window that
    // lists the copies) and other runs go on meanwhile, and see the copy only once it is recorded.
    if (copyHook()) copyHook()();
    std::string why;
    if (!request.copyStore || !request.copyStore(target, &why)) {
        removeCopy(target);
        outcome.failure = "the store could not be copied to " + target + ": " + why;
    } else if (!isSoundCopy(target, request, &why)) {
        removeCopy(target);
        outcome.failure = "the copy " + target + " failed its check and was removed: " + why;
    } else {
        outcome.copied = true;
        outcome.copyName = name;
    }
    // Without a new copy the newest sound one stays whatever its age; it is looked for here, outside the locks.
    std::optional<std::string> soundest;
    if (!outcome.copied && !request.pruneOnlyAfterCopy) soundest = newestSoundCopy(request).value_or(std::string());

    // 3. With the register's locks held again: the copy is recorded (its pending mark goes) in the register as it is
    // now, which other runs may have changed meanwhile, and then the older copies are pruned.
    std::lock_guard<std::mutex> lock(registerMutex());
    RegisterLock registerLock(request.registerPath);
    struct FinishUnderTheLocks {
        CopyUnderWay& copy;
        ~FinishUnderTheLocks() { copy.finish(); }
    } finishing{*underWay};
    std::string reason = registerLock.failure();
    std::unique_ptr<XmlDocument> document = reason.empty() ? readRegister(request.registerPath, &reason) : nullptr;
    XmlNode backup =
        document ? pendingEntryNamed(databaseElement(*document, request.databaseID), name, request.folder) : XmlNode();
    if (!backup) {
        // A copy that cannot be recorded is not kept; its pending entry (if still there) goes at the next run.
        if (document) reason = "the backup register " + request.registerPath + " no longer lists the copy " + name;
        if (outcome.copied) {
            removeCopy(target);
            reason += "; the copy that was made was removed again";
        }
        outcome.copied = false;
        outcome.copyName.clear();
        outcome.failure = outcome.failure.empty() ? reason : outcome.failure + "; " + reason;
        systemLog("Error: " + outcome.failure);
        outcome.registerUsable = document != nullptr;
        if (document) outcome.entries = entriesOf(databaseElement(*document, request.databaseID));
        return outcome;
    }
    XmlNode database = databaseFor(*document, request, stem);
    XmlNode made;
    if (outcome.copied) {
        backup.firstChildElement(kPendingElement).remove();
        made = backup;
    } else {
        backup.remove();
    }
    recordAndPrune(request, *document, database, made, target, true, soundest, outcome);
    return outcome;
}

std::optional<std::vector<CBBackupEntry>> entries(const std::string& registerPath, const std::string& databaseID) {
    std::lock_guard<std::mutex> lock(registerMutex());
    std::string reason;
    std::unique_ptr<XmlDocument> document = readRegister(registerPath, &reason);
    if (!document) return std::nullopt;
    return entriesOf(databaseElement(*document, databaseID));
}

namespace {

std::function<void(const std::string& step)>& renameStepHook() {
    static std::function<void(const std::string& step)> hook;
    return hook;
}

void renameStep(const std::string& step) {
    if (renameStepHook()) renameStepHook()(step);
}

// The entry of the database's finished copy named name; null without one.
XmlNode finishedEntryNamed(const XmlNode& database, const std::string& name) {
    for (const XmlNode& backup : backupElements(database))
        if (!isPending(backup) && entryOf(backup).filename == name) return backup;
    return XmlNode();
}

}  // namespace

void setRenameStepHookForTesting(std::function<void(const std::string& step)> hook) {
    renameStepHook() = std::move(hook);
}

namespace {

// Runs change on the register as it is on disk, with this process's lock and the register's file lock held; false,
// with the reason, when either lock or the reading fails.
bool withRegisterHeld(const std::string& registerPath, std::string* reason,
                      const std::function<bool(XmlDocument& document)>& change) {
    std::lock_guard<std::mutex> lock(registerMutex());
    RegisterLock registerLock(registerPath);
    if (!registerLock.failure().empty()) {
        *reason = registerLock.failure();
        return false;
    }
    std::unique_ptr<XmlDocument> document = readRegister(registerPath, reason);
    return document && change(*document);
}

}  // namespace

bool renameCopy(const std::string& registerPath, const std::string& databaseID, const std::string& folder,
                const std::string& oldName, const std::string& newName, std::string* reason) {
    if (!isNameInFolder(oldName) || !isNameInFolder(newName)) {
        *reason = "a copy's name cannot lead out of the backup folder";
        return false;
    }
    return withRegisterHeld(registerPath, reason, [&](XmlDocument& document) {
        XmlNode backup = finishedEntryNamed(databaseElement(document, databaseID), oldName);
        if (!backup) {
            *reason = "the backup register lists no copy " + oldName;
            return false;
        }
        const std::string from = (fs::path(folder) / oldName).string();
        const std::string to = (fs::path(folder) / newName).string();
        for (const std::string& file : platform::SQLiteStore::filesOfStoreAt(to))
            if (existsAt(file)) {
                *reason = file + " is in the way";
                return false;
            }
        // Marked on disk first: a run that ends between the rename and the entry's new name leaves the mark, and the
        // next run finds the copy by it.
        XmlNode renaming = backup.appendChild(kRenamingElement, newName);
        renaming.setAttribute(kRenamingFolderAttribute, folder);
        if (!writeRegister(document, registerPath, reason)) return false;
        renameStep("marked");
        std::error_code ec;
        fs::rename(from, to, ec);
        if (ec) {
            *reason = from + " could not be renamed to " + to + ": " + ec.message();
            renaming.remove();
            std::string unmarked;
            if (!writeRegister(document, registerPath, &unmarked)) systemLog(unmarked);  // the next run takes it off
            return false;
        }
        renameStep("renamed");
        finishRenamingSideFiles(from, to);
        setFilename(backup, newName);
        renaming.remove();
        // Not written: the mark on disk lets the next run give the entry its new name.
        return writeRegister(document, registerPath, reason);
    });
}

bool renameEntry(const std::string& registerPath, const std::string& databaseID, const std::string& oldName,
                 const std::string& newName, std::string* reason) {
    return withRegisterHeld(registerPath, reason, [&](XmlDocument& document) {
        for (const XmlNode& backup : backupElements(databaseElement(document, databaseID))) {
            XmlNode filename;
            for (const XmlNode& child : backup.childElements())
                if (child.name() == "filename") filename = child;  // several: the last counts, as when reading
            if (!filename || filename.text() != oldName) continue;
            filename.setText(newName);
            return writeRegister(document, registerPath, reason);
        }
        *reason = "the backup register lists no copy " + oldName;
        return false;
    });
}

}  // namespace CBBackups

}  // namespace trovex
