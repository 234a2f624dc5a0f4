#pragma once

#include <string>
#include <string_view>

namespace trovex::platform::Paths {

// The user's home folder: $HOME, else the password database's entry.
std::string homeFolder();

// A leading "~" (alone or followed by "/") becomes the home folder; other paths are unchanged.
std::string expandTilde(std::string_view path);

// Standard folders (none is created here).
// The XDG user folders come from $XDG_DOCUMENTS_DIR / $XDG_DESKTOP_DIR, else from
// user-dirs.dirs in the config home, else ~/Documents and ~/Desktop.
std::string documentsFolder();
std::string desktopFolder();
std::string dataHome();         // $XDG_DATA_HOME (when absolute), else ~/.local/share
std::string configHome();       // $XDG_CONFIG_HOME (when absolute), else ~/.config
std::string temporaryFolder();  // $TMPDIR, else /tmp

// A new path in the temporary folder named by a unique string; the file is not created.
std::string temporaryFilePath();

}  // namespace trovex::platform::Paths
