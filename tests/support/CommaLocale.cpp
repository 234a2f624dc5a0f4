#include "support/CommaLocale.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>
#include <utility>
#include <vector>

#include <unicode/locid.h>

#include "support/TestFiles.h"

extern char** environ;

namespace trovex::testsupport {

namespace {

namespace fs = std::filesystem;

constexpr const char* kCommaLocale = "de_DE.UTF-8";
// Set in the child: "icu:" and the name of ICU's default locale in the program that started it.
constexpr const char* kCommaLocaleMarker = "TROVEX_UNDER_COMMA_LOCALE";
constexpr std::string_view kIcuPrefix = "icu:";

// Runs argv (looked up on PATH when it has no "/") with this program's environment changed by `changes` (an
// empty value removes the name), its output in log. Its exit status; -1 when it could not start or did not end
// within ten minutes.
int runWithOutputIn(const std::vector<std::string>& argv,
                    const std::vector<std::pair<std::string, std::string>>& changes, const fs::path& log) {
    // Made before the fork: the child of a program with threads may only call what is safe there until exec.
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool changed = false;
        for (const auto& change : changes) changed = changed || name == change.first;
        if (!changed) entries.emplace_back(text);
    }
    for (const auto& [name, value] : changes)
        if (!value.empty()) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> arguments;
    for (std::string& arg : args) arguments.push_back(arg.data());
    arguments.push_back(nullptr);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0) return -1;

    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execvpe(arguments[0], arguments.data(), envp.data());
        _exit(127);
    }
    ::close(out);
    ::close(in);
    if (child < 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The folder the locale is generated into, once for the program; empty, with the reason in why, when localedef
// cannot make it.
std::string commaLocaleFolder(std::string* why) {
    static std::string folder;
    static std::string failure;
    if (folder.empty() && failure.empty()) {
        const char* home = std::getenv("HOME");
        const fs::path root = fs::path(home ? home : fs::temp_directory_path().string()) / "c-library-locales";
        std::error_code error;
        fs::create_directories(root, error);
        const fs::path log = root / "localedef.log";
        const int status =
            runWithOutputIn({"localedef", "-i", "de_DE", "-f", "UTF-8", (root / kCommaLocale).string()}, {}, log);
        // localedef answers 1 for warnings about its sources while it still writes the locale.
        if (fs::exists(root / kCommaLocale / "LC_NUMERIC"))
            folder = root.string();
        else
            failure =
                "localedef could not generate " + std::string(kCommaLocale) + " (status " + std::to_string(status) +
                "; scripts/install-deps installs its sources, the package \"locales\")\n" + readFile(log.string());
    }
    *why = failure;
    return folder;
}

// In the child, before its first case: the environment's locale, as the program takes it at its start.
class TakeTheCommaLocale : public ::testing::Environment {
public:
    void SetUp() override {
        if (!underCommaLocale()) return;
        std::setlocale(LC_ALL, "");
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(std::getenv(kCommaLocaleMarker) + kIcuPrefix.size()), status);
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        ASSERT_STREQ(text, "1,5") << "the C library's locale is not " << kCommaLocale << " (LOCPATH "
                                  << (std::getenv("LOCPATH") ? std::getenv("LOCPATH") : "unset") << ")";
    }
};

// Registered before main() runs, as googletest allows.
[[maybe_unused]] const ::testing::Environment* const takeTheCommaLocale =
    ::testing::AddGlobalTestEnvironment(new TakeTheCommaLocale);

}  // namespace

bool underCommaLocale() {
    const char* marker = std::getenv(kCommaLocaleMarker);
    return marker && std::string_view(marker).starts_with(kIcuPrefix);
}

void runUnderCommaLocale(const std::string& filter) {
    ASSERT_FALSE(underCommaLocale()) << "the filter names the case that runs it";
    std::string why;
    const std::string folder = commaLocaleFolder(&why);
    if (folder.empty()) GTEST_SKIP() << why;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string self = std::string(test->test_suite_name()) + "." + test->name();
    const fs::path log = fs::path(folder) / (self + ".log");
    const std::string withoutSelf = filter + (filter.find('-') == std::string::npos ? "-" : ":") + self;
    const int status =
        runWithOutputIn({fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + withoutSelf},
                        {{"LANG", kCommaLocale},
                         {"LC_ALL", kCommaLocale},
                         {"LOCPATH", folder},
                         {kCommaLocaleMarker, std::string(kIcuPrefix) + icu::Locale::getDefault().getName()},
                         // The child runs the cases named, whichever share of the cases this program runs.
                         {"GTEST_TOTAL_SHARDS", ""},
                         {"GTEST_SHARD_INDEX", ""},
                         {"GTEST_SHARD_STATUS_FILE", ""}},
                        log);
    const std::string output = readFile(log.string());
    ASSERT_EQ(status, 0) << "under " << kCommaLocale << ":\n" << output;
    std::smatch passed;
    ASSERT_TRUE(std::regex_search(output, passed, std::regex(R"(\[  PASSED  \] (\d+) test)"))) << output;
    EXPECT_GT(std::stoi(passed[1].str()), 0) << "no case is named " << filter << "\n" << output;
}

}  // namespace trovex::testsupport
