#include "support/CaseInChild.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include "support/ChildProgram.h"
#include "support/TestFiles.h"

namespace trovex::testsupport {

namespace {

constexpr const char* kChildMarker = "TROVEX_CASE_IN_CHILD";

using Clock = std::chrono::steady_clock;

}  // namespace

CaseInChild::CaseInChild(const std::string& testCase,
                         const std::vector<std::pair<std::string, std::string>>& environment, const std::string& log)
    : log_(log) {
    // The child's temporary files (its private home among them) go into a folder of its own, removed with this
    // object: a killed child cannot remove them itself.
    std::string temporary = (std::filesystem::temp_directory_path() / "trovex-child-XXXXXX").string();
    if (::mkdtemp(temporary.data())) temporary_ = temporary;
    EnvironmentChanges changes = environment;
    // Without a folder of its own the child has no TMPDIR rather than this program's.
    changes.emplace_back("TMPDIR", temporary_);
    changes.emplace_back(kChildMarker, "1");
    pid_ = startThisProgram(testCase, changes, log, DisabledCases::Run);
}

CaseInChild::~CaseInChild() {
    kill();
    std::error_code ignored;
    if (!temporary_.empty()) std::filesystem::remove_all(temporary_, ignored);
}

bool CaseInChild::waitForFile(const std::string& path, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    struct stat info {};
    while (pid_ > 0 && Clock::now() < deadline) {
        if (::lstat(path.c_str(), &info) == 0) return true;
        if (statusIfEnded(pid_)) {
            pid_ = -1;
            return ::lstat(path.c_str(), &info) == 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::optional<int> CaseInChild::wait(std::chrono::seconds limit) {
    if (pid_ <= 0) return std::nullopt;
    const std::optional<int> status = waitForProgram(pid_, limit);
    pid_ = -1;
    return status;
}

void CaseInChild::kill() {
    if (pid_ <= 0) return;
    killProgram(pid_);
    pid_ = -1;
}

std::string CaseInChild::log() const { return readFile(log_); }

bool isChildCase() { return std::getenv(kChildMarker) != nullptr; }

void signalAndWaitForKill(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
    // Not for ever: a test that lost track of its child must not leave it behind.
    for (int i = 0; i < 600; ++i) ::sleep(1);
    _exit(3);
}

}  // namespace trovex::testsupport
