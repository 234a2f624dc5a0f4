#include "support/TimeZoneChild.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/store/SQLiteStore.h"
#include "support/ChildProgram.h"
#include "support/TestFiles.h"

namespace trovex::testsupport {

namespace {

namespace fs = std::filesystem;

// Set in the child: the file that holds its plan.
constexpr const char* kPlanVariable = "TROVEX_TIME_ZONE_CHILD";
// How long a child may take, in seconds; TROVEX_TIME_ZONE_CHILD_SECONDS sets another limit.
constexpr int kTimeLimitSeconds = 120;
constexpr const char* kTimeLimitVariable = "TROVEX_TIME_ZONE_CHILD_SECONDS";

std::chrono::seconds timeLimit() {
    int seconds = kTimeLimitSeconds;
    if (const char* text = std::getenv(kTimeLimitVariable)) {
        const std::string_view given(text);
        int read = 0;
        auto [end, error] = std::from_chars(given.data(), given.data() + given.size(), read);
        if (error == std::errc() && end == given.data() + given.size() && read > 0) seconds = read;
    }
    return std::chrono::seconds(seconds);
}

// What the child is to do: the call it answers, in which zone, what the calls before it answered, the folders
// that stand for the parent's, and where its answer goes.
struct Plan {
    std::string zone;
    size_t call = 0;
    std::vector<std::string> answers;
    std::vector<FolderStandIn> folders;
    std::string answerPath;
};

// The plan's file is a run of texts, each written as its length, ":", and the text.
void putText(std::string& out, std::string_view text) {
    out += std::to_string(text.size());
    out += ':';
    out += text;
}

void putCount(std::string& out, size_t count) { putText(out, std::to_string(count)); }

bool takeText(std::string_view& in, std::string& text) {
    size_t length = 0;
    auto [end, error] = std::from_chars(in.data(), in.data() + in.size(), length);
    if (error != std::errc() || end == in.data() + in.size() || *end != ':') return false;
    in.remove_prefix(static_cast<size_t>(end - in.data()) + 1);
    if (length > in.size()) return false;
    text.assign(in.substr(0, length));
    in.remove_prefix(length);
    return true;
}

bool takeCount(std::string_view& in, size_t& count) {
    std::string text;
    if (!takeText(in, text)) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    return error == std::errc() && end == text.data() + text.size();
}

std::string encoded(const Plan& plan) {
    std::string out;
    putText(out, plan.zone);
    putCount(out, plan.call);
    putText(out, plan.answerPath);
    putCount(out, plan.answers.size());
    for (const std::string& answer : plan.answers) putText(out, answer);
    putCount(out, plan.folders.size());
    for (const FolderStandIn& folder : plan.folders) {
        putText(out, folder.parent);
        putCount(out, folder.own.size());
        for (const std::string& name : folder.own) putText(out, name);
    }
    return out;
}

std::optional<Plan> decoded(std::string_view in) {
    Plan plan;
    size_t count = 0;
    if (!takeText(in, plan.zone) || !takeCount(in, plan.call) || !takeText(in, plan.answerPath) ||
        !takeCount(in, count))
        return std::nullopt;
    plan.answers.resize(count);
    for (std::string& answer : plan.answers)
        if (!takeText(in, answer)) return std::nullopt;
    if (!takeCount(in, count)) return std::nullopt;
    plan.folders.resize(count);
    for (FolderStandIn& folder : plan.folders) {
        size_t names = 0;
        if (!takeText(in, folder.parent) || !takeCount(in, names)) return std::nullopt;
        for (size_t i = 0; i < names; ++i) {
            std::string name;
            if (!takeText(in, name)) return std::nullopt;
            folder.own.insert(name);
        }
    }
    return plan;
}

// This program's plan when it is such a child, read once.
const std::optional<Plan>& childPlan() {
    static const std::optional<Plan> plan = []() -> std::optional<Plan> {
        const char* path = std::getenv(kPlanVariable);
        if (!path) return std::nullopt;
        std::optional<Plan> read = decoded(readFile(path));
        if (!read) {
            std::fprintf(stderr, "The time-zone child cannot read its plan %s\n", path);
            std::_Exit(3);
        }
        return read;
    }();
    return plan;
}

// In the child, the folders stand in from the start, before the case makes its first.
[[maybe_unused]] const bool foldersStandIn = [] {
    if (const std::optional<Plan>& plan = childPlan()) standInForFolders(plan->folders);
    return true;
}();

// The calls of runInTimeZone in the running case so far and what they answered (here), or how many were made (in
// the child).
struct CaseCalls {
    std::vector<std::string> answers;
    size_t made = 0;
};

CaseCalls& callsOfThisCase() {
    static CaseCalls calls;
    return calls;
}

// Each case counts its calls from the first, also when the program runs it again.
class ForgetTheCallsOfTheCaseBefore : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { callsOfThisCase() = CaseCalls(); }
};

[[maybe_unused]] const bool forgettingCalls = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetTheCallsOfTheCaseBefore);
    return true;
}();

// Writes text to path beside it first, so that a reader finds the whole text or none.
bool writeWhole(const std::string& path, const std::string& text) {
    const std::string part = path + ".part";
    if (!writeFile(part, text)) return false;
    std::error_code error;
    fs::rename(part, path, error);
    return !error;
}

std::string answerInChild(const Plan& plan, size_t call, const char* zone, const std::function<std::string()>& work) {
    if (call < plan.call) return call < plan.answers.size() ? plan.answers[call] : std::string();
    std::string answer;
    if (call > plan.call || plan.zone != zone) {
        answer = "<the case reached another call in the child: call " + std::to_string(call) + " in " + zone + ">";
    } else {
        // TZ was set before the program started; ICU's default zone is made to follow it all the same.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
        try {
            answer = work();
        } catch (const std::exception& e) {
            answer = std::string("<exception: ") + e.what() + ">";
        }
    }
    const bool written = writeWhole(plan.answerPath, answer);
    std::fflush(nullptr);
    std::_Exit(written ? 0 : 2);
}

// Whether the entry is a store this program holds open, or a folder (a collection's package) that holds one.
bool holdsStoreInUse(const fs::path& entry) {
    std::error_code error;
    if (!fs::is_directory(entry, error)) return platform::SQLiteStore::isInUse(entry.string());
    for (auto it = fs::recursive_directory_iterator(entry, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code ignored;
        if (it->is_regular_file(ignored) && platform::SQLiteStore::isInUse(it->path().string())) return true;
    }
    return false;
}

// The folders made so far in this case, each with the names in it that this program holds open as stores (and
// their journals) or that hold such a store, which the child keeps apart.
std::vector<FolderStandIn> foldersToShare() {
    std::vector<FolderStandIn> folders;
    for (const std::string& path : temporaryFoldersOfThisCase()) {
        FolderStandIn folder{path, {}};
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(path, error)) {
            const std::string name = entry.path().filename().string();
            if (!holdsStoreInUse(entry.path())) continue;
            for (const char* suffix : {"", "-wal", "-shm", "-journal"}) folder.own.insert(name + suffix);
        }
        folders.push_back(std::move(folder));
    }
    return folders;
}

// Runs this program for the case under the plan, in zone, its output in log. Its exit status; -1 when it could
// not start or did not end within the time limit (it is then stopped).
int runChild(const std::string& testCase, const char* zone, const std::string& planPath, const std::string& tmp,
             const std::string& log) {
    return runThisProgram(testCase, {{"TZ", zone}, {kPlanVariable, planPath}, {"TMPDIR", tmp}}, log,
                          DisabledCases::Leave, timeLimit());
}

std::string lastPart(const std::string& text) { return text.size() > 4000 ? text.substr(text.size() - 4000) : text; }

}  // namespace

std::string runInTimeZone(const char* zone, const std::function<std::string()>& work) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test) return "<runInTimeZone is called outside a case>";
    const std::string testCase = std::string(test->test_suite_name()) + "." + test->name();
    CaseCalls& calls = callsOfThisCase();
    const size_t call = calls.made++;
    if (const std::optional<Plan>& plan = childPlan()) return answerInChild(*plan, call, zone, work);

    // Not a TemporaryFolder: the case's own folders are counted, and this one is none of them.
    std::string pattern = (fs::temp_directory_path() / "trovex-zone-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return "<no folder for the child>";
    const fs::path folder = pattern;
    std::error_code error;
    fs::create_directories(folder / "tmp", error);
    Plan plan{zone, call, calls.answers, foldersToShare(), (folder / "answer").string()};
    std::string answer;
    if (error || !writeFile((folder / "plan").string(), encoded(plan))) {
        answer = "<no plan for the child>";
    } else {
        const int status =
            runChild(testCase, zone, (folder / "plan").string(), (folder / "tmp").string(), (folder / "log").string());
        if (fs::exists(folder / "answer") && status == 0) {
            answer = readFile((folder / "answer").string());
        } else {
            answer = "<child in " + std::string(zone) + " ended with status " + std::to_string(status) +
                     (status == -1 ? " (not started, or stopped at the time limit)" : "") + " without an answer>\n" +
                     lastPart(readFile((folder / "log").string()));
        }
    }
    fs::remove_all(folder, error);
    calls.answers.push_back(answer);
    return answer;
}

}  // namespace trovex::testsupport
