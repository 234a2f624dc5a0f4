#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trovex::NSFileManagerAdditions {

// The application's working folders, all below the user's application-support folder (the XDG data
// home here):
//   <application folder>            = <data home>/<support-folder name>
//   <application folder>/synch      the phone package is built here
//   <application folder>/synch/large, synch/small   scaled covers for the phone package
//   <application folder>/preview    downloaded preview images
// Each call answers an absolute path, creating the folder (with the folders above it) when missing, or
// nullopt with one system-log line giving the reason when it cannot ("ERROR: <path> should be a directory",
// "ERROR: Unable to create directory at <path>"). Callers treat nullopt as a missing
// folder and skip their work. Safe on any thread.

// Four-character folder type codes and the user domain, as findSystemFolderType takes them.
constexpr uint32_t fourCharCode(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
           uint32_t(uint8_t(code[3]));
}
inline constexpr uint32_t kApplicationSupportFolderType = fourCharCode("asup");
inline constexpr uint32_t kDesktopFolderType = fourCharCode("desk");
inline constexpr int16_t kUserDomain = -32763;

// The path of a standard folder of the user domain, looked up without creating it: the application-support
// folder (the XDG data home) or the Desktop folder. nullopt for other types or domains, or when the folder
// does not exist.
[[nodiscard]] std::optional<std::string> findSystemFolderType(uint32_t folderType, int16_t domain);

// The name of the application folder ("Movie Trovex" unless set). The application delegate installs its
// applicationSupportFolderName at launch; an empty name leaves the program without an application folder.
std::string applicationSupportFolderName();
void setApplicationSupportFolderName(std::string name);

[[nodiscard]] std::optional<std::string> applicationSupportDirectory();
// The same; when the folder cannot be used, problem (when given) says why in a sentence for the person ("…
// should be a folder, but a file is in its place", "… could not be made: <reason>"). An application without a
// folder name leaves problem empty.
[[nodiscard]] std::optional<std::string> applicationSupportDirectory(std::string* problem);
[[nodiscard]] std::optional<std::string> syncTempFolder();
[[nodiscard]] std::optional<std::string> largeImageFolder();
[[nodiscard]] std::optional<std::string> smallImageFolder();
[[nodiscard]] std::optional<std::string> previewTempFolder();

// The user's Desktop folder; nullopt when it does not exist. Never created.
[[nodiscard]] std::optional<std::string> desktopFolder();

// Where an export file goes unless the person chooses: the Desktop folder when it exists, else the Documents
// folder (created when missing), else the home folder.
[[nodiscard]] std::string defaultExportFolder();

// "<application folder>/Example.<extension>", whether or not that file exists; nullopt without an
// application folder.
[[nodiscard]] std::optional<std::string> exampleDBFilePathWithExtension(std::string_view extension);

}  // namespace trovex::NSFileManagerAdditions
