#include "support/CommaLocale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <utility>
#include <vector>

#include <unicode/locid.h>

#include "support/ChildProgram.h"
#include "support/TestFiles.h"

namespace trovex::testsupport {

namespace {

namespace fs = std::filesystem;

constexpr const char* kCommaLocale = "de_DE.UTF-8";
// Set in the child: "icu:" and the name of ICU's default locale in the program that started it.
constexpr const char* kCommaLocaleMarker = "TROVEX_UNDER_COMMA_LOCALE";
constexpr std::string_view kIcuPrefix = "icu:";

// How long a child may take: localedef, or the cases run under the locale.
constexpr std::chrono::minutes kTimeLimit(10);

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
        const int status = runProgram({"localedef", "-i", "de_DE", "-f", "UTF-8", (root / kCommaLocale).string()}, {},
                                      log.string(), kTimeLimit);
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
        runThisProgram(withoutSelf,
                       {{"LANG", kCommaLocale},
                        {"LC_ALL", kCommaLocale},
                        {"LOCPATH", folder},
                        {kCommaLocaleMarker, std::string(kIcuPrefix) + icu::Locale::getDefault().getName()}},
                       log.string(), DisabledCases::Leave, kTimeLimit);
    const std::string output = readFile(log.string());
    ASSERT_EQ(status, 0) << "under " << kCommaLocale << ":\n" << output;
    std::smatch passed;
    ASSERT_TRUE(std::regex_search(output, passed, std::regex(R"(\[  PASSED  \] (\d+) test)"))) << output;
    EXPECT_GT(std::stoi(passed[1].str()), 0) << "no case is named " << filter << "\n" << output;
}

}  // namespace trovex::testsupport
