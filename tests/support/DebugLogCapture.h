#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/support/CBDebugger.h"
#include "support/TestFiles.h"

namespace trovex::testsupport {

// Switches the debug log on and routes it to a file (in a folder of its own unless a path is given) for the
// life of the object; then switches it off and points it back at its usual place.
class DebugLogCapture {
public:
    DebugLogCapture() : DebugLogCapture(std::nullopt) {}
    explicit DebugLogCapture(std::optional<std::string> path) {
        if (path) {
            path_ = std::move(*path);
        } else {
            folder_.emplace("trovex-debug-log");
            path_ = folder_->file("debug.txt");
        }
        CBDebugger::closeSharedDebugger();
        CBDebugger::setLogPathOverride(path_);
        CBDebugger::enableDebugger(true);
    }
    ~DebugLogCapture() {
        CBDebugger::closeSharedDebugger();
        CBDebugger::enableDebugger(false);
        CBDebugger::setLogPathOverride(std::nullopt);
    }
    DebugLogCapture(const DebugLogCapture&) = delete;
    DebugLogCapture& operator=(const DebugLogCapture&) = delete;

    const std::string& path() const { return path_; }
    // Everything written so far; closes the log first, so the next entry starts a new run in the file.
    std::string text() const {
        CBDebugger::closeSharedDebugger();
        return readFile(path_);
    }
    // How often needle occurs in what was written so far.
    int count(const std::string& needle) const {
        std::string s = readFile(path_);
        int n = 0;
        for (size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1)) ++n;
        return n;
    }

private:
    std::optional<TemporaryFolder> folder_;
    std::string path_;
};

}  // namespace trovex::testsupport
