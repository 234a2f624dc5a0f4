#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace trovex::testsupport {

// Runs one case of this test program in a child of its own, for work that must end the way a crash ends it (the
// child kills itself with SIGKILL at the moment that matters). The program is started again at once (exec) with
// only that case (a disabled one is run all the same), the calling case's environment plus env, and its output in
// log. The child's private home is made inside folder, so what a killed child leaves there goes with the caller's.
// Answers the child's exit status, 128 + the number of the signal that ended it, or -1 when it could not start or
// did not end within limit (it is then killed).
int runCaseInChild(const std::string& suiteAndName, const std::vector<std::pair<std::string, std::string>>& env,
                   const std::string& folder, const std::string& log,
                   std::chrono::seconds limit = std::chrono::seconds(120));

// Ends this process at once, as a crash or a kill by another program would: nothing of it runs afterwards.
[[noreturn]] void killSelf();

}  // namespace trovex::testsupport
