#include "support/CommaLocale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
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
// Set in a child of runUnderLocale: the locale's name ("fr_FR").
constexpr const char* kLocaleMarker = "TROVEX_UNDER_LOCALE";
constexpr std::string_view kIcuPrefix = "icu:";

// How long a child may take: localedef, or the cases run under the locale.
constexpr std::chrono::minutes kTimeLimit(10);

// The folder the locale ("de_DE") is generated into as "<locale>.UTF-8", once for the program; empty, with the
// reason in why, when localedef cannot make it.
std::string localeFolder(const std::string& locale, std::string* why) {
    static std::map<std::string, std::pair<std::string, std::string>> made;  // folder, failure
    auto& [folder, failure] = made[locale];
    if (folder.empty() && failure.empty()) {
        const char* home = std::getenv("HOME");
        const fs::path root = fs::path(home ? home : fs::temp_directory_path().string()) / "c-library-locales";
        std::error_code error;
        fs::create_directories(root, error);
        const std::string name = locale + ".UTF-8";
        const fs::path log = root / ("localedef-" + locale + ".log");
        const int status = runProgram({"localedef", "-i", locale, "-f", "UTF-8", (root / name).string()}, {},
                                      log.string(), kTimeLimit);
        // localedef answers 1 for warnings about its sources while it still writes the locale.
        if (fs::exists(root / name / "LC_NUMERIC"))
            folder = root.string();
        else
            failure = "localedef could not generate " + name + " (status " + std::to_string(status) +
                      "; scripts/install-deps installs its sources, the package \"locales\")\n" +
                      readFile(log.string());
    }
    *why = failure;
    return folder;
}

std::string commaLocaleFolder(std::string* why) { return localeFolder("de_DE", why); }

// Runs the cases filter names (but the calling one) in a child with the environment changes; expects at least one
// to run and every one to pass.
void runChild(const std::string& filter, const EnvironmentChanges& changes, const std::string& folder,
              const std::string& under) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string self = std::string(test->test_suite_name()) + "." + test->name();
    const fs::path log = fs::path(folder) / (self + "-" + under + ".log");
    const std::string withoutSelf = filter + (filter.find('-') == std::string::npos ? "-" : ":") + self;
    const int status = runThisProgram(withoutSelf, changes, log.string(), DisabledCases::Leave, kTimeLimit);
    const std::string output = readFile(log.string());
    ASSERT_EQ(status, 0) << "under " << under << ":\n" << output;
    std::smatch passed;
    ASSERT_TRUE(std::regex_search(output, passed, std::regex(R"(\[  PASSED  \] (\d+) test)"))) << output;
    EXPECT_GT(std::stoi(passed[1].str()), 0) << "no case is named " << filter << "\n" << output;
}

// In the child, before its first case: the environment's locale, as the program takes it at its start.
class TakeTheCommaLocale : public ::testing::Environment {
public:
    void SetUp() override {
        if (const std::string locale = underLocale(); !locale.empty()) {
            // As the program starts: the C library, ICU and Qt take the environment's locale.
            std::setlocale(LC_ALL, "");
            UErrorCode status = U_ZERO_ERROR;
            icu::Locale::setDefault(icu::Locale(locale.c_str()), status);
            const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
            ASSERT_TRUE(numeric && std::string_view(numeric).starts_with(locale))
                << "the C library's locale is not " << locale << " (LOCPATH "
                << (std::getenv("LOCPATH") ? std::getenv("LOCPATH") : "unset") << ")";
            return;
        }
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
    runChild(filter,
             {{"LANG", kCommaLocale},
              {"LC_ALL", kCommaLocale},
              {"LOCPATH", folder},
              {kCommaLocaleMarker, std::string(kIcuPrefix) + icu::Locale::getDefault().getName()}},
             folder, kCommaLocale);
}

std::string underLocale() {
    const char* marker = std::getenv(kLocaleMarker);
    return marker ? marker : "";
}

void runUnderLocale(const std::string& locale, const std::string& filter) {
    ASSERT_TRUE(underLocale().empty() && !underCommaLocale()) << "the filter names the case that runs it";
    std::string why;
    const std::string folder = localeFolder(locale, &why);
    if (folder.empty()) GTEST_SKIP() << why;
    const std::string name = locale + ".UTF-8";
    runChild(filter, {{"LANG", name}, {"LC_ALL", name}, {"LOCPATH", folder}, {kLocaleMarker, locale}}, folder, name);
}

}  // namespace trovex::testsupport
