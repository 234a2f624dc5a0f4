#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trovex::testsupport {

// One case of this test program run again in a child process of its own (exec'd at once), so that a test can kill
// it (SIGKILL) at a chosen moment while it runs the program's real code, and then look at what it left on disk.
//
// The case is a disabled one ("Suite.DISABLED_Name"), so the ordinary run leaves it out; it reads what it needs from
// the environment given here, and skips itself when isChildCase() is false. Its output goes to log; its temporary
// files go into a folder of its own (TMPDIR). A child still running when the object goes is killed, and that folder
// removed.
class CaseInChild {
public:
    CaseInChild(const std::string& testCase, const std::vector<std::pair<std::string, std::string>>& environment,
                const std::string& log);
    ~CaseInChild();
    CaseInChild(const CaseInChild&) = delete;
    CaseInChild& operator=(const CaseInChild&) = delete;

    bool started() const { return pid_ > 0; }
    // Waits until something is at path; false when the child ended first or the time ran out.
    bool waitForFile(const std::string& path, std::chrono::seconds limit);
    // Waits for the child to end by itself; its exit status (128 + signal when a signal ended it), nullopt when the
    // time ran out (the child is then killed).
    std::optional<int> wait(std::chrono::seconds limit);
    // Kills the child at once (SIGKILL) and waits for it to go.
    void kill();
    std::string log() const;

private:
    pid_t pid_ = -1;
    std::string log_;
    std::string temporary_;  // the child's TMPDIR
};

// Whether this program is such a child.
bool isChildCase();

// In a child case: tells the test that started it that the moment has come (makes the file at path) and waits for
// the kill, never returning.
[[noreturn]] void signalAndWaitForKill(const std::string& path);

}  // namespace trovex::testsupport
