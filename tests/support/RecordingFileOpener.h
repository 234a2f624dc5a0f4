#pragma once

#include <string>
#include <vector>

#include "core/moviemodel/CBFileOpener.h"

namespace trovex::testsupport {

// A file opener that records what it was asked to open ("folder <path>", "file <path>") and takes everything.
struct RecordingFileOpener : CBFileOpener {
    bool openFolderInPlayer(const std::string& folderPath) override {
        opened.push_back("folder " + folderPath);
        return true;
    }
    bool openFile(const std::string& filePath) override {
        opened.push_back("file " + filePath);
        return true;
    }
    std::vector<std::string> opened;
};

}  // namespace trovex::testsupport
