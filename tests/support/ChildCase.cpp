/*
 * Runs one test case through runThisProgram with a TMPDIR inside the caller's folder, and ends a
 * process by SIGKILL.
 */
#include "support/ChildCase.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "support/ChildProgram.h"

namespace trovex::testsupport {

int runCaseInChild(const std::string& suiteAndName, const std::vector<std::pair<std::string, std::string>>& env,
                   const std::string& folder, const std::string& log, std::chrono::seconds limit) {
    namespace fs = std::filesystem;
    const fs::path temporary = fs::path(folder) / "child-tmp";
    std::error_code ec;
    fs::create_directories(temporary, ec);
    EnvironmentChanges changes = env;
    changes.emplace_back("TMPDIR", temporary.string());
    return runThisProgram(suiteAndName, changes, log, DisabledCases::Run, limit);
}

void killSelf() {
    ::kill(::getpid(), SIGKILL);
    // kill() can return before the signal ends this thread; the loop keeps the [[noreturn]]
    // promise until it does.
    for (;;) ::pause();
}

}  // namespace trovex::testsupport
