/*
 * Works out the program's folders and creates those it owns on demand. The path functions build on
 * each other: the image folders ask for the sync folder, which asks for the application folder,
 * and each step passes through ensureFolder(), so a folder deleted during a run is made again at
 * the next request. Lookups of the system's standard folders go through existingFolder() instead,
 * which creates nothing. The only shared state is the application folder's name, guarded by a
 * mutex.
 */
#include "core/support/NSFileManagerAdditions.h"

#include "core/support/CBDebugger.h"
#include "platform/Paths.h"

#include <filesystem>
#include <iostream>
#include <mutex>
#include <system_error>

namespace trovex::NSFileManagerAdditions {

namespace {

std::mutex& nameMutex() {
    static std::mutex m;
    return m;
}

std::string& folderName() {
    static std::string name = "Movie Trovex";
    return name;
}

// An empty path, a missing folder and a failed check all give nullopt, with no log entry.
std::optional<std::string> existingFolder(const std::string& path) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_directory(path, ec)) return std::nullopt;
    return path;
}

// The folder at path, created with the folders above it when missing. A failure goes to the system log (standard
// error), and problem says it in a sentence for the person.
std::optional<std::string> ensureFolder(const std::string& path, std::string* problem = nullptr) {
    std::error_code ec;
    // A file in the folder's place is caught before creation, so that it gets its own message.
    if (std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec)) {
        std::cerr << "ERROR: " << path << " should be a directory" << std::endl;
        CB_DEBUG("ERROR: " + path + " should be a directory");
        if (problem) *problem = "\"" + path + "\" should be a folder, but a file is in its place";
        return std::nullopt;
    }
    // Creating a folder that already exists is not an error, so success is judged by ec and a
    // second look at the path, not by the return value.
    std::filesystem::create_directories(path, ec);
    if (!ec && std::filesystem::is_directory(path, ec)) return path;
    // An empty ec here means that creation reported no error, yet the path is still not a folder.
    const std::string reason = ec ? ec.message() : std::string("a file of that name is in the way");
    std::cerr << "ERROR: Unable to create directory at " << path << " (" << reason << ")" << std::endl;
    CB_DEBUG("ERROR: Unable to create directory at " + path + ": " + reason);
    if (problem) *problem = "the folder \"" + path + "\" could not be made: " + reason;
    return std::nullopt;
}

std::optional<std::string> subfolder(const std::optional<std::string>& parent, const char* name) {
    // A missing parent ends the chain quietly, since its failure was reported where it arose.
    if (!parent) return std::nullopt;
    return ensureFolder(*parent + "/" + name);
}

}  // namespace

std::optional<std::string> findSystemFolderType(uint32_t folderType, int16_t domain) {
    if (domain != kUserDomain) return std::nullopt;
    if (folderType == kApplicationSupportFolderType) return existingFolder(platform::Paths::dataHome());
    if (folderType == kDesktopFolderType) return existingFolder(platform::Paths::desktopFolder());
    return std::nullopt;
}

std::string applicationSupportFolderName() {
    // The name is returned as a copy made under the lock, so a later change cannot disturb a
    // caller.
    std::lock_guard lock(nameMutex());
    return folderName();
}

void setApplicationSupportFolderName(std::string name) {
    std::lock_guard lock(nameMutex());
    folderName() = std::move(name);
}

std::optional<std::string> applicationSupportDirectory() { return applicationSupportDirectory(nullptr); }

std::optional<std::string> applicationSupportDirectory(std::string* problem) {
    const std::string name = applicationSupportFolderName();
    // The name must be a single path component. With "" or "." the data home itself would become
    // the application folder, with ".." its parent, and "a/b" would nest folders. A refused name
    // leaves problem untouched.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        CB_DEBUG("No application support folder: the folder name \"" + name + "\" cannot be used");
        return std::nullopt;
    }
    // The data home itself may not exist yet on a new account; it is created along with the folder.
    return ensureFolder(platform::Paths::dataHome() + "/" + name, problem);
}

std::optional<std::string> syncTempFolder() { return subfolder(applicationSupportDirectory(), "synch"); }
std::optional<std::string> largeImageFolder() { return subfolder(syncTempFolder(), "large"); }
std::optional<std::string> smallImageFolder() { return subfolder(syncTempFolder(), "small"); }
std::optional<std::string> previewTempFolder() { return subfolder(applicationSupportDirectory(), "preview"); }

std::optional<std::string> desktopFolder() { return findSystemFolderType(kDesktopFolderType, kUserDomain); }

std::string defaultExportFolder() {
    if (std::optional<std::string> desktop = desktopFolder()) return *desktop;
    // Reached only without a Desktop folder, so a Documents folder is not created needlessly. The
    // home folder, the last resort, is returned unchecked.
    if (std::optional<std::string> documents = ensureFolder(platform::Paths::documentsFolder())) return *documents;
    return platform::Paths::homeFolder();
}

std::optional<std::string> exampleDBFilePathWithExtension(std::string_view extension) {
    // Asking for the path creates the application folder, though not the example file. The
    // extension comes without its dot: "tqbx" gives "Example.tqbx".
    std::optional<std::string> folder = applicationSupportDirectory();
    if (!folder) return std::nullopt;
    return *folder + "/Example." + std::string(extension);
}

}  // namespace trovex::NSFileManagerAdditions
