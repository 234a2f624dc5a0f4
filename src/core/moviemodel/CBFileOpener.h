#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace trovex {

// How an item's linked file or folder is opened for the user: the windows provide it. The model hands it
// only paths it has checked (an existing regular file that is no program, or an existing folder).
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
    // file that is no program (judged by what it is: its first bytes or a launcher's name, not its execute
    // permission). Answers nullopt for anything else (a missing file, a device, a program, a web address), with
    // a sentence for the person in whyNot.
    static std::optional<std::string> openablePath(const std::string& linkURL, bool* isFolder,
                                                   std::string* whyNot = nullptr);
    // Opens what the link names with the shared opener. One that cannot be opened is told to the person (an
    // alert with headline and the reason); false then, and when nothing took it.
    static bool openLink(const std::string& linkURL, std::string_view headline);
};

}  // namespace trovex
