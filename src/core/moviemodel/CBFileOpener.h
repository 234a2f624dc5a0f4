#pragma once

#include <memory>
#include <optional>
#include <string>

namespace trovex {

// How an item's linked file or folder is opened for the user: the windows provide it. The model hands it
// only paths it has checked (an existing regular file that is not executable, or an existing folder).
class CBFileOpener {
public:
    virtual ~CBFileOpener() = default;
    // A disc folder goes to the disc player, a file to the application the system assigns to it. False when
    // nothing took it; the opener has then told the person why.
    virtual bool openFolderInPlayer(const std::string& folderPath) = 0;
    virtual bool openFile(const std::string& filePath) = 0;

    static std::shared_ptr<CBFileOpener> shared();
    static void setShared(std::shared_ptr<CBFileOpener> opener);

    // The path a link's address names when it is safe to open: an existing folder, or an existing regular
    // file without any execute permission. Answers nullopt for anything else (a missing file, a device, a
    // program, a web address).
    static std::optional<std::string> openablePath(const std::string& linkURL, bool* isFolder);
};

}  // namespace trovex
