#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trovex {

// The optional support log: when enabled for a run, every entry is appended with a
// time stamp to "<desktop>/<application long name> - Debug.txt". While disabled an
// entry costs one flag test. Entries from any thread reach the file whole.
//
// Enabling at start-up: the program entry calls enableDebugger(true) early in start-up
// when the user holds exactly Shift and Alt while the program starts, or when the
// environment variable MOVIE_TROVEX_DEBUG_LOG (CBProductNames) is set to "1" (see
// requestedByEnvironment()).
class CBDebugger {
public:
    static void enableDebugger(bool enabled);
    static bool isEnabled();

    // True when MOVIE_TROVEX_DEBUG_LOG=1 is set in the environment.
    static bool requestedByEnvironment();

    // The shared instance, created on first use while enabled; nullptr while disabled.
    // The pointer stays valid until closeSharedDebugger().
    static CBDebugger* sharedDebugger();

    // Appends one entry when the log is enabled; never fails towards the caller.
    static void addDebug(std::string_view text);
    // Appends "<source file name> [<line>]: <message>", the form every caller uses.
    static void addDebugAt(const char* sourceFile, long line, std::string_view message);

    // Writes the stop banner and closes the shared instance; a later entry (while still
    // enabled) opens the file again with a new start banner.
    static void closeSharedDebugger();

    // The application's long name used in the file name (CBProductNames::kApplicationLongName unless set).
    static void setApplicationLongName(std::string name);
    // Tests point the log elsewhere; nullopt restores the desktop path.
    static void setLogPathOverride(std::optional<std::string> path);

    void writeDebug(std::string_view text);
    void close();
    std::string filePath() const;
    bool hasOpenFile() const { return fd_ >= 0; }
    // The open log file (a file descriptor); -1 before the first entry and after close().
    int fileHandler() const;
    // Makes fd the log file, which the log then owns: entries go to its end from now on, without a new
    // start banner. The file held before is closed. -1 leaves the log without a file, so that the next entry
    // opens it again.
    void setFileHandler(int fd);

    ~CBDebugger();
    CBDebugger(const CBDebugger&) = delete;
    CBDebugger& operator=(const CBDebugger&) = delete;

private:
    CBDebugger() = default;
    void writeLocked(std::string_view text);
    void closeLocked();
    bool openLocked();
    std::string filePathLocked() const;

    int fd_ = -1;
};

}  // namespace trovex

// Adds a debug entry prefixed with this source file's name and line.
#define CB_DEBUG(message)                                                                                       \
    do {                                                                                                        \
        if (::trovex::CBDebugger::isEnabled()) ::trovex::CBDebugger::addDebugAt(__FILE__, __LINE__, (message)); \
    } while (0)
