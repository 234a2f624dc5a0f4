#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trovex::testsupport {

// Changes to this program's environment for a child: each name set to its value, or removed when the value is
// empty.
using EnvironmentChanges = std::vector<std::pair<std::string, std::string>>;

// Starts argv (argv[0] looked up on PATH when it has no "/") in a child process, exec'd at once after the fork
// (nothing else runs there first, as a child of a program with threads requires), with this program's environment
// changed by changes, its input from /dev/null and its output and errors in log. The child's process id; -1 when it
// could not start.
pid_t startProgram(const std::vector<std::string>& argv, const EnvironmentChanges& changes, const std::string& log);

// Whether the disabled cases the filter names run too.
enum class DisabledCases { Leave, Run };

// Starts this test program again, as startProgram does, for the cases filter names (a googletest filter). The child
// runs those cases whichever share of the cases this program runs, and writes no report of its own.
pid_t startThisProgram(const std::string& filter, const EnvironmentChanges& changes, const std::string& log,
                       DisabledCases disabled);

// The exit status of a child that has ended (128 + the number of the signal that ended it), which is then gone;
// nullopt while it runs.
std::optional<int> statusIfEnded(pid_t child);

// Waits for the child to end; its exit status as statusIfEnded answers it, or nullopt when it did not end within
// limit (it is then killed) or cannot be waited for.
std::optional<int> waitForProgram(pid_t child, std::chrono::milliseconds limit);

// Kills the child at once (SIGKILL) and waits for it to go.
void killProgram(pid_t child);

// startProgram and waitForProgram together: the exit status, or -1 when the child could not start or did not end
// within limit.
int runProgram(const std::vector<std::string>& argv, const EnvironmentChanges& changes, const std::string& log,
               std::chrono::milliseconds limit);

// startThisProgram and waitForProgram together, answering as runProgram does.
int runThisProgram(const std::string& filter, const EnvironmentChanges& changes, const std::string& log,
                   DisabledCases disabled, std::chrono::milliseconds limit);

}  // namespace trovex::testsupport
