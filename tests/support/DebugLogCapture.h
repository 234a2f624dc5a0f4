/*
 * Switches the shared CBDebugger to a file of this process while a DebugLogCapture lives, and
 * reads that file afresh for each question.
 */
#pragma once

#include "core/support/CBDebugger.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace trovex::testsupport {

// Routes the debug log to a temporary file for one test and counts what was written.
class DebugLogCapture {
public:
    DebugLogCapture() : path_(testing::TempDir() + "debug-capture-" + std::to_string(getpid()) + ".txt") {
        // A file left by an earlier process with the same id would otherwise add to the counts.
        std::filesystem::remove(path_);
        CBDebugger::closeSharedDebugger();
        CBDebugger::setLogPathOverride(path_);
        CBDebugger::enableDebugger(true);
    }
    ~DebugLogCapture() {
        CBDebugger::closeSharedDebugger();
        CBDebugger::enableDebugger(false);
        CBDebugger::setLogPathOverride(std::nullopt);
        std::filesystem::remove(path_);
    }
    // A copy's destructor would turn the log off and remove the file while the other still uses
    // it.
    DebugLogCapture(const DebugLogCapture&) = delete;
    DebugLogCapture& operator=(const DebugLogCapture&) = delete;

    // Everything written so far.
    std::string text() const {
        std::ifstream in(path_);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    int count(const std::string& needle) const {
        std::string s = text();
        int n = 0;
        // Moving on by one character counts overlapping matches too: "aa" is found twice in "aaa".
        for (size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1)) ++n;
        return n;
    }

private:
    std::string path_;
};

}  // namespace trovex::testsupport
