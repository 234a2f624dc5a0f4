#include "core/document/CBBackups.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/document/CBDocumentPackage.h"
#include "core/support/CBDebugger.h"
#include "platform/DateFormat.h"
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

std::vector<CBBackupEntry> entriesOf(const XmlNode& database) {
    std::vector<CBBackupEntry> out;
    for (const XmlNode& backup : backupElements(database)) out.push_back(entryOf(backup));
    return out;
}

// Written next to its place and renamed over it, so a reader never sees half a register.
bool writeRegister(const XmlDocument& document, const std::string& path, std::string* reason) {
    std::string temporary = path + ".writing";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << document.serialise(true);
        out.flush();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            *reason = "the backup register " + path + " could not be written";
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        *reason = "the backup register " + path + " could not be written: " + ec.message();
        return false;
    }
    return true;
}

bool existsAt(const std::string& path) { return CBDocumentPackage::existsAt(path); }

}  // namespace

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

Outcome update(const Request& request) {
    Outcome outcome;
    std::lock_guard<std::mutex> lock(registerMutex());
    std::string reason;
    std::unique_ptr<XmlDocument> document = readRegister(request.registerPath, &reason);
    if (!document) {
        // Nothing is pruned or copied against a register that cannot be read.
        outcome.failure = reason;
        systemLog(reason);
        return outcome;
    }
    outcome.registerUsable = true;
    XmlNode database = databaseElement(*document, request.databaseID);
    if (!database) {
        database = document->root().appendChild("database");
        database.setAttribute("id", request.databaseID);
    }
    database.setAttribute("name", request.displayName);

    // 1. The copy, checked before anything older may go.
    std::string date = platform::formatDate(request.now, kDateFormat);
    std::string name = request.displayName + "_" + date;
    std::string target = (fs::path(request.folder) / name).string();
    std::error_code ec;
    if (!fs::is_directory(request.folder, ec) && !CBDocumentPackage::createDirectory(request.folder))
        systemLog("Error: Create folder failed " + request.folder);
    std::string why;
    if (!request.copyStore || !request.copyStore(target, &why)) {
        outcome.failure = "The store could not be copied to " + target + ": " + why;
    } else {
        bool readable = platform::SQLiteStore::modelVersionOfStoreAt(target).has_value();
        // Reading the copy may leave journals beside it; the copy is complete without them.
        CBDocumentPackage::removeStoreSideFiles(target);
        if (!readable) {
            std::error_code ignored;
            fs::remove(target, ignored);
            outcome.failure = "The copy " + target + " does not read as a store; it was removed.";
        } else {
            XmlNode backup = database.appendChild("backup");
            backup.appendChild("filename", name);
            backup.appendChild("appversion", request.appVersion);
            backup.appendChild("date", date);
            backup.appendChild("nritems", std::to_string(request.itemCount));
            outcome.copied = true;
            outcome.copyName = name;
        }
    }
    if (!outcome.failure.empty()) systemLog("Error: " + outcome.failure);

    // 2. Pruning. The newest good copy stays whatever its age: the new one, else the newest still on disk.
    std::vector<XmlNode> backups = backupElements(database);
    std::string newest = outcome.copyName;
    if (newest.empty()) {
        for (auto it = backups.rbegin(); it != backups.rend() && newest.empty(); ++it) {
            std::string file = entryOf(*it).filename;
            if (!file.empty() && existsAt((fs::path(request.folder) / file).string())) newest = file;
        }
    }
    for (XmlNode& backup : backups) {
        CBBackupEntry entry = entryOf(backup);
        if (entry.filename.empty()) continue;
        std::string path = (fs::path(request.folder) / entry.filename).string();
        if (!existsAt(path)) {
            backup.remove();
            continue;
        }
        if (entry.filename == newest || entry.filename == request.keep) continue;
        std::optional<platform::Date> made = platform::parseDate(entry.date, kDateFormat);
        int64_t age = made ? daysBetweenDate(*made, request.now) : 0;
        if (age < request.dayLimit) continue;
        std::error_code removeError;
        fs::remove(path, removeError);
        if (removeError) {
            // Still on disk: the entry stays, so the copy is not lost track of.
            CB_DEBUG("Error: " + removeError.message() + " " + path);
            continue;
        }
        backup.remove();
    }

    if (!writeRegister(*document, request.registerPath, &reason)) {
        systemLog("Could not write document out... " + reason);
        if (outcome.failure.empty()) outcome.failure = reason;
    }
    outcome.entries = entriesOf(database);
    return outcome;
}

std::optional<std::vector<CBBackupEntry>> entries(const std::string& registerPath, const std::string& databaseID) {
    std::lock_guard<std::mutex> lock(registerMutex());
    std::string reason;
    std::unique_ptr<XmlDocument> document = readRegister(registerPath, &reason);
    if (!document) return std::nullopt;
    return entriesOf(databaseElement(*document, databaseID));
}

bool renameEntry(const std::string& registerPath, const std::string& databaseID, const std::string& oldName,
                 const std::string& newName, std::string* reason) {
    std::lock_guard<std::mutex> lock(registerMutex());
    std::unique_ptr<XmlDocument> document = readRegister(registerPath, reason);
    if (!document) return false;
    for (const XmlNode& backup : backupElements(databaseElement(*document, databaseID))) {
        XmlNode filename;
        for (const XmlNode& child : backup.childElements())
            if (child.name() == "filename") filename = child;  // several: the last counts, as when reading
        if (!filename || filename.text() != oldName) continue;
        filename.setText(newName);
        return writeRegister(*document, registerPath, reason);
    }
    *reason = "the backup register lists no copy " + oldName;
    return false;
}

}  // namespace CBBackups

}  // namespace trovex
