// The time-zone child of the tests: a fresh run of the calling case in the zone, exec'd at once, with a time limit;
// what one call's work writes in the case's folders, a later call's work reads.
#include "support/TimeZoneChild.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/TestFiles.h"

namespace trovex::testsupport {
namespace {

// The program's arguments after its name, joined by spaces.
std::string arguments() {
    const std::string line = readFile("/proc/self/cmdline");
    std::string out;
    for (size_t at = line.find('\0'); at != std::string::npos && at + 1 < line.size(); at = line.find('\0', at + 1))
        out += (out.empty() ? "" : " ") + std::string(line.c_str() + at + 1);
    return out;
}

std::string zoneOfICU() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    std::string text;
    zone->getID(id).toUTF8String(text);
    return text;
}

TEST(TimeZoneChild, TheWorkRunsInAFreshRunOfTheCaseAndLaterCallsReadWhatItWrote) {
    TemporaryFolder folder("zone-child");
    const std::string first = runInTimeZone("Asia/Tokyo", [&] {
        if (!writeFile(folder.file("note"), "written in Tokyo")) return std::string("not written");
        // The work runs on the main thread of a program started for it: no thread of this one came along.
        return std::string(std::getenv("TZ")) + " " + zoneOfICU() + " " + arguments() + " " +
               (gettid() == getpid() ? "main thread" : "another thread");
    });
    EXPECT_EQ(first,
              "Asia/Tokyo Asia/Tokyo "
              "--gtest_filter=TimeZoneChild.TheWorkRunsInAFreshRunOfTheCaseAndLaterCallsReadWhatItWrote main thread");
    const std::string second =
        runInTimeZone("Pacific/Honolulu", [&] { return zoneOfICU() + ": " + readFile(folder.file("note")); });
    EXPECT_EQ(second, "Pacific/Honolulu: written in Tokyo");
    EXPECT_EQ(readFile(folder.file("note")), "written in Tokyo");
}

// A child that does not answer in time is stopped, and the answer says so.
TEST(TimeZoneChild, AChildThatDoesNotAnswerIsStoppedAtTheTimeLimit) {
    const char* before = std::getenv("TROVEX_TIME_ZONE_CHILD_SECONDS");
    const std::string saved = before ? before : "";
    setenv("TROVEX_TIME_ZONE_CHILD_SECONDS", "1", 1);
    const std::string answer = runInTimeZone("Europe/Berlin", [] {
        std::this_thread::sleep_for(std::chrono::hours(1));
        return std::string("answered");
    });
    if (before)
        setenv("TROVEX_TIME_ZONE_CHILD_SECONDS", saved.c_str(), 1);
    else
        unsetenv("TROVEX_TIME_ZONE_CHILD_SECONDS");
    EXPECT_NE(answer.find("stopped at the time limit"), std::string::npos) << answer;
}

}  // namespace
}  // namespace trovex::testsupport
