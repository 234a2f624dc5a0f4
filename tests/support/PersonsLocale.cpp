/*
 * Runs chosen test cases a second time in a child of the same program, under a locale generated
 * for it. The parent makes or reuses the locale folder, starts the child with the locale variables
 * and a marker, then judges it by its exit status and by the passed count in its log. The marker
 * is how the child knows what it is.
 */
#include "support/PersonsLocale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "support/ChildProgram.h"
#include "support/TestFiles.h"

namespace trovex::testsupport {

namespace {

namespace fs = std::filesystem;

constexpr const char* kPersonsLocaleMarker = "TROVEX_UNDER_PERSONS_LOCALE";
constexpr std::chrono::minutes kPersonsLocaleTimeLimit(10);

// The folder the locale is generated into; empty, with the reason in why, when localedef cannot make it.
std::string personsLocaleFolder(const std::string& locale, std::string* why) {
    const char* home = std::getenv("HOME");
    const fs::path root = fs::path(home ? home : fs::temp_directory_path().string()) / "c-library-locales";
    std::error_code error;
    fs::create_directories(root, error);
    // A folder that already holds LC_TIME counts as generated, so later calls skip localedef for
    // as long as root keeps it.
    if (fs::exists(root / locale / "LC_TIME")) return root.string();
    // "ja_JP.UTF-8" splits into "ja_JP" and "UTF-8"; a name without a dot is used whole, with
    // UTF-8 as its charset.
    const std::string name = locale.substr(0, locale.find('.'));
    const std::string charset = locale.find('.') == std::string::npos ? "UTF-8" : locale.substr(locale.find('.') + 1);
    const fs::path log = root / (locale + ".localedef.log");
    const int status = runProgram({"localedef", "-i", name, "-f", charset, (root / locale).string()}, {}, log.string(),
                                  kPersonsLocaleTimeLimit);
    // localedef answers 1 for warnings about its sources while it still writes the locale.
    if (fs::exists(root / locale / "LC_TIME")) return root.string();
    *why = "localedef could not generate " + locale + " (status " + std::to_string(status) +
           "; scripts/install-deps installs its sources, the package \"locales\")\n" + readFile(log.string());
    return {};
}

// In the child, before its first case: the environment's locale, as the program takes it at its start.
class TakeThePersonsLocale : public ::testing::Environment {
public:
    void SetUp() override {
        if (personsLocale().empty()) return;
        ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr) << "the C library cannot take " << personsLocale();
    }
};

// Registered during static initialisation, so it is in place before the tests run; googletest owns
// the object and deletes it.
[[maybe_unused]] const ::testing::Environment* const takeThePersonsLocale =
    ::testing::AddGlobalTestEnvironment(new TakeThePersonsLocale);

}  // namespace

std::string personsLocale() {
    const char* marker = std::getenv(kPersonsLocaleMarker);
    return marker ? marker : "";
}

void runUnderPersonsLocale(const std::string& locale, const std::string& filter) {
    // Ends a recursion: a child that got past this would start a child of its own.
    ASSERT_TRUE(personsLocale().empty()) << "the filter names the case that runs it";
    std::string why;
    const std::string folder = personsLocaleFolder(locale, &why);
    if (folder.empty()) GTEST_SKIP() << why;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string self = std::string(test->test_suite_name()) + "." + test->name();
    const fs::path log = fs::path(folder) / (self + "." + locale + ".log");
    // Googletest reads what follows the first '-' as exclusions, parted by ':'. "Dates.*" becomes
    // "Dates.*-Suite.Case", while "Dates.*-Dates.Slow" gains ":Suite.Case".
    const std::string withoutSelf = filter + (filter.find('-') == std::string::npos ? "-" : ":") + self;
    const int status = runThisProgram(
        withoutSelf,
        {{"LANG", locale}, {"LC_ALL", locale}, {"LANGUAGE", ""}, {"LOCPATH", folder}, {kPersonsLocaleMarker, locale}},
        log.string(), DisabledCases::Leave, kPersonsLocaleTimeLimit);
    const std::string output = readFile(log.string());
    ASSERT_EQ(status, 0) << "under " << locale << ":\n" << output;
    std::smatch passed;
    // A run whose filter matches nothing can also exit with 0, so the number of passed cases is
    // taken from the log.
    ASSERT_TRUE(std::regex_search(output, passed, std::regex(R"(\[  PASSED  \] (\d+) test)"))) << output;
    EXPECT_GT(std::stoi(passed[1].str()), 0) << "no case is named " << filter << "\n" << output;
}

}  // namespace trovex::testsupport
