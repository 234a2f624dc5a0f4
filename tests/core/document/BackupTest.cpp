// Automatic backups: the register, copying, pruning by day, restoring a copy into the open database.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "DocumentTestSupport.h"
#include "core/document/CBApplication.h"
#include "core/document/CBBackups.h"
#include "core/document/CBDocumentPackage.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBMovieDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/moviemodel/CBMovieModelVersions.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/DateFormat.h"
#include "platform/MainQueue.h"
#include "platform/PropertyList.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/SQLiteStore.h"
#include "support/ChildCase.h"
#include "support/LockHolder.h"
#include "support/ScriptedMessageService.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"

namespace trovex {
namespace {

namespace fs = std::filesystem;
using documenttest::addMovie;
using documenttest::movieTitles;
using platform::Date;
using platform::Value;

Date at(const std::string& text) {
    std::optional<Date> date = platform::parseDate(text, "dd-MM-yyyy-HH_mm_ss");
    EXPECT_TRUE(date) << text;
    return date.value_or(Date());
}

using testsupport::readFile;

std::vector<std::string> names(const std::vector<CBBackupEntry>& entries) {
    std::vector<std::string> out;
    for (const CBBackupEntry& e : entries) out.push_back(e.filename);
    return out;
}

TEST(CBBackupDays, CountsDayBoundariesOfTheLocalCalendar) {
    struct Case {
        const char* from;
        const char* to;
        int64_t days;
    };
    for (const Case& c :
         {Case{"01-02-2020-10_11_12", "01-02-2020-23_59_59", 0}, Case{"01-02-2020-23_59_00", "02-02-2020-00_01_00", 1},
          Case{"28-02-2020-12_00_00", "02-03-2020-08_00_00", 3}, Case{"31-12-2019-22_00_00", "01-01-2020-01_00_00", 1},
          Case{"05-02-2020-10_00_00", "01-02-2020-10_00_00", -4}}) {
        EXPECT_EQ(CBBackups::daysBetweenDate(at(c.from), at(c.to)), c.days) << c.from << " -> " << c.to;
    }
}

// A run of the backups on a thread of its own whose copy, once begun, waits until it is let go (20 seconds at the
// most: a fault that makes the others wait for this copy must fail the test, not hang it). Once made, the run's copy
// is under way.
class RunHeldInItsCopy {
public:
    explicit RunHeldInItsCopy(CBBackups::Request request) : request_(std::move(request)) {
        request_.copyStore = [this, copy = request_.copyStore](const std::string& target, std::string* reason) {
            copying_.set_value();
            (void)released_.wait_for(std::chrono::seconds(20));
            return copy(target, reason);
        };
        run_ = std::async(std::launch::async, [this] { return CBBackups::update(request_); });
        copying_.get_future().wait();
    }
    ~RunHeldInItsCopy() {
        letGo();
        if (run_.valid()) run_.wait();
    }
    RunHeldInItsCopy(const RunHeldInItsCopy&) = delete;
    RunHeldInItsCopy& operator=(const RunHeldInItsCopy&) = delete;

    void letGo() {
        if (letGo_) return;
        letGo_ = true;
        release_.set_value();
    }
    // What the run did, once it is done.
    CBBackups::Outcome outcome() { return run_.get(); }

private:
    CBBackups::Request request_;
    std::promise<void> copying_;
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
    bool letGo_ = false;
    std::future<CBBackups::Outcome> run_;
};

// The register and the copying, on a real store file standing in for a database's store.
class CBBackupsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        work_ = fs::path(std::getenv("HOME")) / "backups" / info->name();
        fs::remove_all(work_);
        fs::create_directories(work_);
        auto model = std::make_shared<platform::ManagedObjectModel>(1);
        model->addEntity("Movie").addAttribute("Title", platform::AttributeType::String);
        std::string error;
        ASSERT_TRUE(model->finalize(&error)) << error;
        model_ = model;
        platform::PersistentStoreCoordinator coordinator(model);
        store_ = (work_ / "store").string();
        ASSERT_TRUE(coordinator.addStore(store_, platform::StoreCreation::IfMissing));
        coordinator.removeStore();
    }

    CBBackups::Request request(const std::string& id, const std::string& now, int64_t days) {
        CBBackups::Request r;
        r.registerPath = (work_ / "backups.xml").string();
        r.folder = (work_ / "Backup").string();
        r.databaseID = id;
        r.displayName = "Films";
        r.dayLimit = days;
        r.appVersion = "3.1.0";
        r.now = at(now);
        r.itemCount = 250;
        r.copyStore = [this](const std::string& target, std::string* reason) {
            if (copyFails_) {
                *reason = "no room";
                return false;
            }
            std::error_code ec;
            fs::copy_file(copyJunk_ ? (work_ / "junk").string() : store_, target, ec);
            return !ec;
        };
        r.modelForVersion = [model = model_](int64_t version) { return version == 1 ? model : nullptr; };
        return r;
    }
    std::string copyPath(const std::string& name) const { return (work_ / "Backup" / name).string(); }

    fs::path work_;
    std::shared_ptr<const platform::ManagedObjectModel> model_;
    std::string store_;
    bool copyFails_ = false;
    bool copyJunk_ = false;
};

TEST_F(CBBackupsTest, CopiesAreRecordedAndPrunedByDayButTheNewestGoodCopyStays) {
    CBBackups::Outcome first = CBBackups::update(request("db-1", "01-02-2020-10_11_12", 1));
    ASSERT_TRUE(first.copied) << first.failure;
    EXPECT_EQ(first.copyName, "Films_01-02-2020-10_11_12");
    ASSERT_EQ(first.entries.size(), 1u);
    EXPECT_EQ(first.entries[0], (CBBackupEntry{"Films_01-02-2020-10_11_12", "3.1.0", "01-02-2020-10_11_12", 250}));
    EXPECT_EQ(first.entries[0].menuTitle("Movies"), "Films_01-02-2020-10_11_12 250 Movies");
    EXPECT_TRUE(fs::is_regular_file(work_ / "Backup" / first.copyName));
    // A copy is one file: checking it leaves nothing beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(work_ / "Backup"), fs::directory_iterator()), 1);

    // Same day: still younger than one day.
    CBBackups::Outcome second = CBBackups::update(request("db-1", "01-02-2020-23_00_00", 1));
    EXPECT_EQ(names(second.entries),
              (std::vector<std::string>{"Films_01-02-2020-10_11_12", "Films_01-02-2020-23_00_00"}));
    // Next morning: a day boundary has passed, so both older copies reach the limit of one day.
    CBBackups::Outcome third = CBBackups::update(request("db-1", "02-02-2020-00_30_00", 1));
    EXPECT_EQ(names(third.entries), std::vector<std::string>{"Films_02-02-2020-00_30_00"});
    EXPECT_FALSE(fs::exists(work_ / "Backup" / "Films_01-02-2020-10_11_12"));
    EXPECT_EQ(CBBackups::entries((work_ / "backups.xml").string(), "db-1").value(), third.entries);

    // A copy that fails is not recorded, and the newest good copy is kept however old it is.
    copyFails_ = true;
    CBBackups::Outcome failed = CBBackups::update(request("db-1", "20-02-2020-10_00_00", 0));
    EXPECT_FALSE(failed.copied);
    EXPECT_NE(failed.failure.find("no room"), std::string::npos);
    EXPECT_EQ(names(failed.entries), std::vector<std::string>{"Films_02-02-2020-00_30_00"});
    EXPECT_TRUE(fs::exists(work_ / "Backup" / "Films_02-02-2020-00_30_00"));

    // A copy that does not read as a store is removed and not recorded; older ones stay.
    copyFails_ = false;
    copyJunk_ = true;
    std::ofstream(work_ / "junk") << "not a store at all, only some words";
    CBBackups::Outcome junk = CBBackups::update(request("db-1", "21-02-2020-10_00_00", 0));
    EXPECT_FALSE(junk.copied);
    EXPECT_FALSE(fs::exists(work_ / "Backup" / "Films_21-02-2020-10_00_00"));
    EXPECT_EQ(names(junk.entries), std::vector<std::string>{"Films_02-02-2020-00_30_00"});

    // With a limit of 0 every older copy goes once a new one is made.
    copyJunk_ = false;
    CBBackups::Outcome zero = CBBackups::update(request("db-1", "21-02-2020-11_00_00", 0));
    EXPECT_EQ(names(zero.entries), std::vector<std::string>{"Films_21-02-2020-11_00_00"});
}

TEST_F(CBBackupsTest, EntriesWithoutFilesGoTheKeptCopyStaysAndSameNamedDatabasesStayApart) {
    ASSERT_TRUE(CBBackups::update(request("db-1", "01-02-2020-10_00_00", 30)).copied);
    ASSERT_TRUE(CBBackups::update(request("db-1", "02-02-2020-10_00_00", 30)).copied);
    ASSERT_TRUE(CBBackups::update(request("db-1", "03-02-2020-10_00_00", 30)).copied);
    // Another database of the same display name.
    ASSERT_TRUE(CBBackups::update(request("db-2", "01-02-2020-11_00_00", 30)).copied);

    fs::remove(work_ / "Backup" / "Films_02-02-2020-10_00_00");  // deleted by the user
    CBBackups::Request r = request("db-1", "04-02-2020-10_00_00", 1);
    r.keep = "Films_01-02-2020-10_00_00";  // being restored
    CBBackups::Outcome outcome = CBBackups::update(r);
    EXPECT_EQ(names(outcome.entries),
              (std::vector<std::string>{"Films_01-02-2020-10_00_00", "Films_04-02-2020-10_00_00"}));
    // The other database's copy was neither pruned nor listed.
    EXPECT_EQ(names(CBBackups::entries(r.registerPath, "db-2").value()),
              std::vector<std::string>{"Films_01-02-2020-11_00_00"});
    EXPECT_TRUE(fs::exists(work_ / "Backup" / "Films_01-02-2020-11_00_00"));

    std::string reason;
    EXPECT_TRUE(CBBackups::renameEntry(r.registerPath, "db-1", "Films_01-02-2020-10_00_00", "renamed", &reason))
        << reason;
    EXPECT_EQ(names(CBBackups::entries(r.registerPath, "db-1").value()),
              (std::vector<std::string>{"renamed", "Films_04-02-2020-10_00_00"}));
    EXPECT_FALSE(CBBackups::renameEntry(r.registerPath, "db-2", "Films_04-02-2020-10_00_00", "x", &reason));
}

// Copies made in the same second (a collection opened again at once, another database of the same name) are all
// kept, each under a name of its own.
TEST_F(CBBackupsTest, CopiesMadeInOneSecondEachKeepTheirOwnFile) {
    const CBBackups::Outcome first = CBBackups::update(request("db-1", "01-02-2020-10_00_00", 30));
    const CBBackups::Outcome again = CBBackups::update(request("db-1", "01-02-2020-10_00_00", 30));
    const CBBackups::Outcome other = CBBackups::update(request("db-2", "01-02-2020-10_00_00", 30));
    ASSERT_TRUE(first.copied && again.copied && other.copied) << again.failure << other.failure;
    EXPECT_EQ(names(again.entries),
              (std::vector<std::string>{"Films_01-02-2020-10_00_00", "Films_01-02-2020-10_00_00-2"}));
    EXPECT_EQ(other.copyName, "Films_01-02-2020-10_00_00-3");
    for (const std::string& name : {first.copyName, again.copyName, other.copyName})
        EXPECT_TRUE(fs::is_regular_file(copyPath(name))) << name;
}

// A store damaged on disk gives damaged copies: none of them may count as good, and none may push the last
// sound copy out.
TEST_F(CBBackupsTest, ADamagedStoreGivesNoGoodCopyAndTheNewestSoundCopyStays) {
    ASSERT_TRUE(CBBackups::update(request("db-1", "01-02-2020-10_00_00", 30)).copied);
    ASSERT_TRUE(CBBackups::update(request("db-1", "02-02-2020-10_00_00", 30)).copied);
    ASSERT_TRUE(CBBackups::update(request("db-1", "03-02-2020-10_00_00", 30)).copied);
    // The newest copy decayed on disk since it was made; then the store itself is damaged.
    testsupport::damageStoreFile(copyPath("Films_03-02-2020-10_00_00"));
    testsupport::damageStoreFile(store_);

    CBBackups::Outcome outcome = CBBackups::update(request("db-1", "04-02-2020-10_00_00", 1));
    EXPECT_FALSE(outcome.copied);
    EXPECT_NE(outcome.failure.find("damaged"), std::string::npos) << outcome.failure;
    EXPECT_FALSE(fs::exists(copyPath("Films_04-02-2020-10_00_00")));
    EXPECT_EQ(names(outcome.entries), std::vector<std::string>{"Films_02-02-2020-10_00_00"});
    EXPECT_TRUE(fs::exists(copyPath("Films_02-02-2020-10_00_00")));
}

// A restore's copy of the present state that fails changes nothing: no copy is pruned, the register stays.
TEST_F(CBBackupsTest, AFailedCopyThatMustComeFirstPrunesNothing) {
    ASSERT_TRUE(CBBackups::update(request("db-1", "01-02-2020-10_00_00", 30)).copied);
    ASSERT_TRUE(CBBackups::update(request("db-1", "02-02-2020-10_00_00", 30)).copied);
    const std::string before = readFile(work_ / "backups.xml");
    copyFails_ = true;
    CBBackups::Request r = request("db-1", "20-02-2020-10_00_00", 0);
    r.pruneOnlyAfterCopy = true;
    CBBackups::Outcome outcome = CBBackups::update(r);
    EXPECT_FALSE(outcome.copied);
    EXPECT_EQ(names(outcome.entries),
              (std::vector<std::string>{"Films_01-02-2020-10_00_00", "Films_02-02-2020-10_00_00"}));
    EXPECT_TRUE(fs::exists(copyPath("Films_01-02-2020-10_00_00")));
    EXPECT_EQ(readFile(work_ / "backups.xml"), before);
}

// Set in the child of a killed backup run: the folder it works in, and when it dies ("copying": with half of
// its copy written; "checking": with its copy whole, while it is checked).
constexpr const char* kKilledRunFolder = "TROVEX_KILLED_BACKUP_FOLDER";
constexpr const char* kKilledRunMoment = "TROVEX_KILLED_BACKUP_MOMENT";

// In the child: a backup run of the store in the folder it is given, killed at the moment it is given.
TEST(CBBackupsKilled, DISABLED_DiesWhileItCopies) {
    const char* folder = std::getenv(kKilledRunFolder);
    if (!folder) GTEST_SKIP() << "runs in the child its test starts";
    const fs::path work(folder);
    const bool whole = std::string(std::getenv(kKilledRunMoment)) == "checking";
    CBBackups::Request r;
    r.registerPath = (work / "backups.xml").string();
    r.folder = (work / "Backup").string();
    r.databaseID = "db-1";
    r.displayName = "Films";
    r.appVersion = "3.1.0";
    r.now = at("03-02-2020-10_00_00");
    r.copyStore = [&](const std::string& target, std::string*) {
        std::string bytes = readFile(work / "store");
        if (!whole) {
            EXPECT_TRUE(testsupport::writeFile(target, bytes.substr(0, bytes.size() / 2)));
            testsupport::killSelf();
        }
        return testsupport::writeFile(target, bytes);
    };
    r.modelForVersion = [](int64_t) -> std::shared_ptr<const platform::ManagedObjectModel> { testsupport::killSelf(); };
    (void)CBBackups::update(r);
    ADD_FAILURE() << "the run was to be killed";
}

// A backup run killed while it copies, or once its copy is whole but not yet listed as done, leaves a copy that
// the next run finds and removes: after it, every copy in the folder is listed.
TEST_F(CBBackupsTest, ACopyOfAKilledRunDoesNotStayUnlisted) {
    ASSERT_TRUE(CBBackups::update(request("db-1", "01-02-2020-10_00_00", 30)).copied);
    const std::string earlier = "Films_01-02-2020-10_00_00";
    int day = 4;
    for (const char* moment : {"copying", "checking"}) {
        SCOPED_TRACE(moment);
        const std::string log = (work_ / (std::string(moment) + ".log")).string();
        ASSERT_EQ(testsupport::runCaseInChild("CBBackupsKilled.DISABLED_DiesWhileItCopies",
                                              {{kKilledRunFolder, work_.string()}, {kKilledRunMoment, moment}},
                                              work_.string(), log),
                  128 + SIGKILL)
            << readFile(log);
        ASSERT_TRUE(fs::exists(copyPath("Films_03-02-2020-10_00_00")));
        // Only finished copies are offered.
        std::optional<std::vector<CBBackupEntry>> offered =
            CBBackups::entries((work_ / "backups.xml").string(), "db-1");
        ASSERT_TRUE(offered);
        const std::vector<std::string> offeredNames = names(*offered);
        ASSERT_FALSE(offeredNames.empty());
        EXPECT_EQ(offeredNames.front(), earlier);
        EXPECT_EQ(std::count(offeredNames.begin(), offeredNames.end(), "Films_03-02-2020-10_00_00"), 0);

        CBBackups::Outcome next =
            CBBackups::update(request("db-1", "0" + std::to_string(day++) + "-02-2020-10_00_00", 30));
        EXPECT_TRUE(next.copied) << next.failure;
        std::vector<std::string> onDisk;
        for (const auto& entry : fs::directory_iterator(work_ / "Backup")) onDisk.push_back(entry.path().filename());
        std::sort(onDisk.begin(), onDisk.end());
        std::vector<std::string> listed = names(next.entries);
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(onDisk, listed);
        EXPECT_EQ(std::count(listed.begin(), listed.end(), "Films_03-02-2020-10_00_00"), 0);
        // Nor does the lock the killed run held on its copy.
        for (const auto& entry : fs::directory_iterator(work_))
            EXPECT_FALSE(entry.path().filename().string().starts_with("backups.xml.copying-")) << entry.path();
    }
}

// Set in the child of a killed rename of a copy (a restore's): the folder it works in, and the step after which it
// dies ("marked": the register names the name the copy is to take; "renamed": the copy's file has that name).
constexpr const char* kKilledRenameFolder = "TROVEX_KILLED_RENAME_FOLDER";
constexpr const char* kKilledRenameStep = "TROVEX_KILLED_RENAME_STEP";

std::string restoredNameOf(const std::string& copy) { return copy + " 250 Movies-RESTORED"; }

// In the child: the copy of the database named after the step is renamed as a restore renames it, and the program
// dies after that step.
TEST(CBBackupsKilled, DISABLED_DiesWhileACopyIsRenamed) {
    const char* folder = std::getenv(kKilledRenameFolder);
    if (!folder) GTEST_SKIP() << "runs in the child its test starts";
    const std::string step = std::getenv(kKilledRenameStep);
    const fs::path work(folder);
    CBBackups::setRenameStepHookForTesting([&](const std::string& now) {
        if (now == step) testsupport::killSelf();
    });
    const std::string copy = step + "_01-02-2020-10_00_00";
    std::string reason;
    (void)CBBackups::renameCopy((work / "backups.xml").string(), step, (work / "Backup").string(), copy,
                                restoredNameOf(copy), &reason);
    ADD_FAILURE() << "the rename was to be killed: " << reason;
}

// A restore's rename of the chosen copy killed before its entry has the new name, or right after it was marked
// with it, leaves no copy that nothing lists: after the next backup every copy in the folder is listed, the chosen
// one under the name its file has.
TEST_F(CBBackupsTest, ARenameOfACopyKilledHalfWayLeavesNoCopyUnlisted) {
    for (const std::string step : {"marked", "renamed"}) {
        SCOPED_TRACE(step);
        for (const char* when : {"01-02-2020-10_00_00", "02-02-2020-10_00_00"}) {
            CBBackups::Request r = request(step, when, 30);
            r.displayName = step;
            ASSERT_TRUE(CBBackups::update(r).copied);
        }
        const std::string log = (work_ / (step + ".log")).string();
        ASSERT_EQ(testsupport::runCaseInChild("CBBackupsKilled.DISABLED_DiesWhileACopyIsRenamed",
                                              {{kKilledRenameFolder, work_.string()}, {kKilledRenameStep, step}},
                                              work_.string(), log),
                  128 + SIGKILL)
            << readFile(log);

        const std::string chosen = step + "_01-02-2020-10_00_00";
        const std::string chosenNow = step == "marked" ? chosen : restoredNameOf(chosen);
        // Offered under the name its file has, even before the next backup.
        std::optional<std::vector<CBBackupEntry>> offered = CBBackups::entries((work_ / "backups.xml").string(), step);
        ASSERT_TRUE(offered);
        EXPECT_EQ(names(*offered).front(), chosenNow);

        CBBackups::Request next = request(step, "03-02-2020-10_00_00", 30);
        next.displayName = step;
        CBBackups::Outcome outcome = CBBackups::update(next);
        ASSERT_TRUE(outcome.copied) << outcome.failure;
        std::vector<std::string> onDisk;
        for (const auto& entry : fs::directory_iterator(work_ / "Backup"))
            if (entry.path().filename().string().starts_with(step + "_")) onDisk.push_back(entry.path().filename());
        std::sort(onDisk.begin(), onDisk.end());
        std::vector<std::string> listed = names(outcome.entries);
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(onDisk, listed);
        EXPECT_EQ(listed.size(), 3u);
        EXPECT_EQ(names(outcome.entries).front(), chosenNow);
    }
}

// Copies taken at openings whose clock was wrong: none that a right clock would keep is pruned, since the order in
// which the copies were made stands above the dates they carry. Each case opens one collection at the times given
// (what its clock read), in order, then lists what is left.
TEST_F(CBBackupsTest, AWrongClockNeverPrunesACopyThatARightClockWouldKeep) {
    struct Case {
        const char* what;
        int64_t days;
        std::vector<std::string> openings;
        std::vector<std::string> left;  // the dates of the copies left
    };
    const std::vector<Case> cases = {
        {"a clock a year ahead at one opening keeps the copies of the days before it",
         7,
         {"01-02-2020-10_00_00", "02-02-2020-10_00_00", "03-02-2020-10_00_00", "04-02-2020-10_00_00",
          "05-02-2020-10_00_00", "06-02-2021-10_00_00"},
         {"01-02-2020-10_00_00", "02-02-2020-10_00_00", "03-02-2020-10_00_00", "04-02-2020-10_00_00",
          "05-02-2020-10_00_00", "06-02-2021-10_00_00"}},
        {"the copy made a year ahead goes with those of its week once the clock is right again",
         7,
         {"01-02-2020-10_00_00", "02-02-2020-10_00_00", "03-02-2020-10_00_00", "04-02-2020-10_00_00",
          "05-02-2020-10_00_00", "06-02-2021-10_00_00", "07-02-2020-10_00_00", "08-02-2020-10_00_00",
          "09-02-2020-10_00_00", "10-02-2020-10_00_00", "11-02-2020-10_00_00", "12-02-2020-10_00_00",
          "13-02-2020-10_00_00", "14-02-2020-10_00_00"},
         {"08-02-2020-10_00_00", "09-02-2020-10_00_00", "10-02-2020-10_00_00", "11-02-2020-10_00_00",
          "12-02-2020-10_00_00", "13-02-2020-10_00_00", "14-02-2020-10_00_00"}},
        {"copies made while the clock read 1970 hold the newest contents and stay with the days after them",
         3,
         {"01-02-2020-10_00_00", "02-02-2020-10_00_00", "03-02-2020-10_00_00", "01-01-1970-00_00_05",
          "01-01-1970-00_10_00", "04-02-2020-10_00_00", "04-02-2020-11_00_00", "04-02-2020-12_00_00"},
         {"02-02-2020-10_00_00", "03-02-2020-10_00_00", "01-01-1970-00_00_05", "01-01-1970-00_10_00",
          "04-02-2020-10_00_00", "04-02-2020-11_00_00", "04-02-2020-12_00_00"}},
        {"a copy made while the clock was a day behind stays as long as the one made after it",
         2,
         {"02-02-2020-09_00_00", "02-02-2020-09_30_00", "04-02-2020-08_00_00"},
         {"02-02-2020-09_30_00", "04-02-2020-08_00_00"}},
        {"a clock a year ahead keeps the copies of as many days before it as the limit has",
         5,
         {"01-02-2020-10_00_00", "02-02-2020-10_00_00", "03-02-2020-10_00_00", "04-02-2020-10_00_00",
          "05-02-2020-10_00_00", "05-02-2021-11_00_00"},
         {"01-02-2020-10_00_00", "02-02-2020-10_00_00", "03-02-2020-10_00_00", "04-02-2020-10_00_00",
          "05-02-2020-10_00_00", "05-02-2021-11_00_00"}},
        {"with a right clock and a copy a day, copies go when their age reaches the limit",
         2,
         {"01-02-2020-10_00_00", "02-02-2020-10_00_00", "03-02-2020-10_00_00", "04-02-2020-10_00_00"},
         {"03-02-2020-10_00_00", "04-02-2020-10_00_00"}},
        {"with copies further apart than a day, the last ones stay as many as the limit has days",
         2,
         {"01-02-2020-10_00_00", "08-02-2020-10_00_00", "15-02-2020-10_00_00"},
         {"08-02-2020-10_00_00", "15-02-2020-10_00_00"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = "db-" + std::to_string(++n);
        const std::string name = "Case" + std::to_string(n);
        CBBackups::Outcome outcome;
        for (const std::string& when : c.openings) {
            CBBackups::Request r = request(id, when, c.days);
            r.displayName = name;
            outcome = CBBackups::update(r);
            ASSERT_TRUE(outcome.copied) << when << ": " << outcome.failure;
        }
        std::vector<std::string> expected;
        for (const std::string& when : c.left) expected.push_back(name + "_" + when);
        EXPECT_EQ(names(outcome.entries), expected);
        for (const std::string& file : expected) EXPECT_TRUE(fs::is_regular_file(copyPath(file))) << file;
        size_t onDisk = 0;
        for (const auto& entry : fs::directory_iterator(work_ / "Backup"))
            onDisk += entry.path().filename().string().starts_with(name + "_");
        EXPECT_EQ(onDisk, expected.size());
    }
}

// A clock a year ahead for two openings of the same day: the second one must not take the first one's copy, made on
// the wrong clock, as the day from which the copies of the days before are aged. A right clock would keep them all.
TEST_F(CBBackupsTest, AClockAYearAheadAtTwoOpeningsOfADayKeepsTheDaysBefore) {
    const std::vector<std::string> openings = {"01-02-2020-10_00_00", "02-02-2020-10_00_00", "03-02-2020-10_00_00",
                                               "04-02-2020-10_00_00", "05-02-2020-10_00_00", "05-02-2021-11_00_00",
                                               "05-02-2021-12_00_00"};
    CBBackups::Outcome outcome;
    for (const std::string& when : openings) {
        outcome = CBBackups::update(request("db-1", when, 5));
        ASSERT_TRUE(outcome.copied) << when << ": " << outcome.failure;
    }
    std::vector<std::string> expected;
    for (const std::string& when : openings) expected.push_back("Films_" + when);
    EXPECT_EQ(names(outcome.entries), expected);
}

// The backup folder is on a disk that is away while its mount point stays: nothing is made in its place, every
// entry stays listed, and once the disk is back the copies are all there and the next one joins them.
TEST_F(CBBackupsTest, AFolderWhoseDiskIsAwayIsNotMadeAnewAndKeepsItsEntries) {
    const fs::path mountPoint = work_ / "Stick";
    const fs::path folder = mountPoint / "Vantoria" / "Backup";
    fs::create_directories(folder);
    auto onTheStick = [&](const std::string& when) {
        CBBackups::Request r = request("db-1", when, 30);
        r.folder = folder.string();
        r.mayMakeFolder = false;
        return r;
    };
    ASSERT_TRUE(CBBackups::update(onTheStick("01-02-2020-10_00_00")).copied);
    ASSERT_TRUE(CBBackups::update(onTheStick("02-02-2020-10_00_00")).copied);
    const std::vector<std::string> before = {"Films_01-02-2020-10_00_00", "Films_02-02-2020-10_00_00"};
    const std::string registerBefore = readFile(work_ / "backups.xml");

    // The stick is pulled out: its folder goes, the empty mount point stays.
    fs::rename(mountPoint, work_ / "Stick away");
    fs::create_directories(mountPoint);
    for (const char* when : {"10-02-2020-10_00_00", "11-02-2020-10_00_00"}) {
        CBBackups::Outcome away = CBBackups::update(onTheStick(when));
        EXPECT_FALSE(away.copied);
        EXPECT_NE(away.failure.find("the backup folder " + folder.string() + " is not there"), std::string::npos)
            << away.failure;
        EXPECT_EQ(names(away.entries), before);
        EXPECT_TRUE(fs::is_empty(mountPoint)) << "nothing is made beside the mount point";
        EXPECT_EQ(readFile(work_ / "backups.xml"), registerBefore);
    }

    // Back: the earlier copies are listed and found, and the new copy is on the stick.
    fs::remove(mountPoint);
    fs::rename(work_ / "Stick away", mountPoint);
    CBBackups::Outcome back = CBBackups::update(onTheStick("12-02-2020-10_00_00"));
    ASSERT_TRUE(back.copied) << back.failure;
    EXPECT_TRUE(fs::is_regular_file(folder / back.copyName));
    // A folder that may be made (the program's own) is made with the folders above it.
    CBBackups::Request own = request("db-2", "12-02-2020-10_00_00", 1);
    own.folder = (work_ / "Documents" / "Vantoria" / "Backup").string();
    ASSERT_TRUE(CBBackups::update(own).copied);
}

// In the child: a backup run into the folder it is given, killed while its copy is half written.
TEST(CBBackupsKilled, DISABLED_DiesWhileItCopiesIntoItsFolder) {
    const char* folder = std::getenv(kKilledRunFolder);
    if (!folder) GTEST_SKIP() << "runs in the child its test starts";
    const fs::path work(folder);
    CBBackups::Request r;
    r.registerPath = (work / "backups.xml").string();
    r.folder = std::getenv(kKilledRunMoment);
    r.databaseID = "db-other";
    r.displayName = "Other";
    r.appVersion = "3.1.0";
    r.now = at("03-02-2020-10_00_00");
    r.copyStore = [&](const std::string& target, std::string*) {
        std::string bytes = readFile(work / "store");
        EXPECT_TRUE(testsupport::writeFile(target, bytes.substr(0, bytes.size() / 2)));
        testsupport::killSelf();
        return false;
    };
    (void)CBBackups::update(r);
    ADD_FAILURE() << "the run was to be killed";
}

// A run cut short while it copied into a folder other than the one the next run uses (another collection's own
// folder, or a folder changed since): its half copy is removed from the folder it was made in, once that folder is
// there.
TEST_F(CBBackupsTest, ACopyCutShortIsRemovedFromTheFolderItWasMadeIn) {
    const fs::path otherFolder = work_ / "Other folder";
    fs::create_directories(otherFolder);
    const std::string log = (work_ / "killed.log").string();
    ASSERT_EQ(testsupport::runCaseInChild(
                  "CBBackupsKilled.DISABLED_DiesWhileItCopiesIntoItsFolder",
                  {{kKilledRunFolder, work_.string()}, {kKilledRunMoment, otherFolder.string()}}, work_.string(), log),
              128 + SIGKILL)
        << readFile(log);
    const fs::path half = otherFolder / "Other_03-02-2020-10_00_00";
    ASSERT_TRUE(fs::exists(half));

    // While that folder is away, its entry waits; the run in this folder goes on.
    fs::rename(otherFolder, work_ / "Other folder away");
    ASSERT_TRUE(CBBackups::update(request("db-1", "04-02-2020-10_00_00", 30)).copied);
    EXPECT_NE(readFile(work_ / "backups.xml").find("Other_03-02-2020-10_00_00"), std::string::npos);
    fs::rename(work_ / "Other folder away", otherFolder);

    ASSERT_TRUE(CBBackups::update(request("db-1", "05-02-2020-10_00_00", 30)).copied);
    EXPECT_FALSE(fs::exists(half));
    EXPECT_EQ(readFile(work_ / "backups.xml").find("Other_03-02-2020-10_00_00"), std::string::npos);
}

// The register's disk is full, before the copy or once it is made: no copy stays that the register does not list,
// nothing is pruned, and the reason is the disk's.
TEST_F(CBBackupsTest, WithTheRegistersDiskFullNoCopyStaysUnlistedAndNoneIsPruned) {
    testsupport::SmallDisk disk(1 << 20);
    if (!disk.available()) GTEST_SKIP() << disk.whyNot();
    int day = 10;
    for (const char* moment : {"before the copy", "while the copy is made"}) {
        SCOPED_TRACE(moment);
        CBBackups::Request first = request("db-1", "01-02-2020-10_00_00", 0);
        first.registerPath = disk.file(std::string("backups-") + std::to_string(day) + ".xml");
        ASSERT_TRUE(CBBackups::update(first).copied);
        const std::string registerBefore = readFile(first.registerPath);

        CBBackups::Request r = request("db-1", std::to_string(day) + "-02-2020-10_00_00", 0);
        r.registerPath = first.registerPath;
        if (std::string(moment) == "before the copy") {
            disk.fillLeaving(0);
        } else {
            auto copy = r.copyStore;
            r.copyStore = [&disk, copy](const std::string& target, std::string* reason) {
                disk.fillLeaving(0);
                return copy(target, reason);
            };
        }
        CBBackups::Outcome full = CBBackups::update(r);
        EXPECT_FALSE(full.copied);
        EXPECT_NE(full.failure.find("No space left on device"), std::string::npos) << full.failure;
        EXPECT_EQ(full.failure.find("was made but"), std::string::npos) << full.failure;
        EXPECT_FALSE(fs::exists(copyPath("Films_" + std::to_string(day) + "-02-2020-10_00_00")));
        // The earlier copy is kept and listed, the limit of 0 days notwithstanding.
        EXPECT_TRUE(fs::is_regular_file(copyPath("Films_01-02-2020-10_00_00")));
        EXPECT_EQ(names(full.entries), std::vector<std::string>{"Films_01-02-2020-10_00_00"});
        if (std::string(moment) == "before the copy") {
            EXPECT_EQ(readFile(first.registerPath), registerBefore);
        }
        disk.freeFiller();
        // With room again, what the run left is cleaned up and the next copy is listed.
        CBBackups::Request next = request("db-1", std::to_string(day) + "-02-2020-11_00_00", 0);
        next.registerPath = first.registerPath;
        CBBackups::Outcome again = CBBackups::update(next);
        ASSERT_TRUE(again.copied) << again.failure;
        EXPECT_EQ(names(again.entries), std::vector<std::string>{again.copyName});
        EXPECT_EQ(readFile(first.registerPath).find("<pending"), std::string::npos);
        fs::remove_all(work_ / "Backup");
        ++day;
    }
}

TEST(CBBackupNames, AreValidUtf8WithoutControlsOrSlashesAndCutOnACharacterBoundary) {
    struct Case {
        std::string name;
        size_t max;
        std::string clean;
    };
    for (const Case& c : {Case{"My Films", 100, "My Films"}, Case{"Films\xff\xfe!", 100, "Films__!"},
                          Case{"a/b\x01"
                               "c\x7f",
                               100, "a_b_c_"},
                          Case{"\xc3\xa9t\xc3\xa9", 4, "\xc3\xa9t"}, Case{"\xef\xbf\xbd\xe2\x82", 100, "\xef\xbf\xbd_"},
                          // What the disks of cameras and sticks (FAT) refuse in a name.
                          Case{"Films: \"Best\" <of> a|b\\c? *", 100, "Films_ _Best_ _of_ a_b_c_ _"},
                          Case{std::string(223, 'n'), 100, std::string(100, 'n')}}) {
        std::string clean = CBBackups::cleanFileName(c.name, c.max);
        EXPECT_EQ(clean, c.clean) << c.name;
        EXPECT_TRUE(platform::Text::isValidUtf8(clean)) << c.name;
    }
}

// Copies of databases whose names are not valid UTF-8, or long, are named so that the register can list
// them and a restore can rename them.
TEST_F(CBBackupsTest, CopiesOfOddlyNamedDatabasesAreRecordedUnderTheirRealFileNames) {
    for (const std::string& displayName : {std::string("Films\xff\xfe"), std::string(223, 'n')}) {
        CBBackups::Request r = request("db-" + std::to_string(displayName.size()), "01-02-2020-10_00_00", 30);
        r.displayName = displayName;
        CBBackups::Outcome outcome = CBBackups::update(r);
        ASSERT_TRUE(outcome.copied) << outcome.failure;
        EXPECT_TRUE(platform::Text::isValidUtf8(outcome.copyName));
        EXPECT_LE(outcome.copyName.size(), CBBackups::kMaxNameStemBytes + 20);
        EXPECT_TRUE(fs::is_regular_file(copyPath(outcome.copyName)));
        // The register reads back and names the file that is there.
        std::optional<std::vector<CBBackupEntry>> listed = CBBackups::entries(r.registerPath, r.databaseID);
        ASSERT_TRUE(listed);
        EXPECT_EQ(names(*listed), std::vector<std::string>{outcome.copyName});
    }
}

TEST_F(CBBackupsTest, AnUnreadableRegisterStopsTheBackup) {
    for (const char* text : {"<backups><database", "<other/>"}) {
        std::ofstream(work_ / "backups.xml") << text;
        CBBackups::Outcome outcome = CBBackups::update(request("db-1", "01-02-2020-10_00_00", 1));
        EXPECT_FALSE(outcome.registerUsable) << text;
        EXPECT_FALSE(outcome.copied) << text;
        EXPECT_FALSE(fs::exists(work_ / "Backup" / "Films_01-02-2020-10_00_00")) << text;
        EXPECT_EQ(readFile(work_ / "backups.xml"), text);
        EXPECT_FALSE(CBBackups::entries((work_ / "backups.xml").string(), "db-1")) << text;
    }
}

// Another program holds the register's lock and does not let it go: the backup waits a bounded time, then copies
// nothing and changes nothing, and its failure names the lock; a rename of an entry likewise.
TEST_F(CBBackupsTest, ARegisterLockHeldByAnotherProgramStopsTheChangeAfterABoundedWait) {
    ASSERT_TRUE(CBBackups::update(request("db-1", "01-02-2020-10_00_00", 1)).copied);
    const std::string before = readFile(work_ / "backups.xml");
    testsupport::LockHolder other((work_ / "backups.xml.lock").string());
    ASSERT_TRUE(other.holds());

    const auto started = std::chrono::steady_clock::now();
    CBBackups::Outcome outcome = CBBackups::update(request("db-1", "02-02-2020-10_00_00", 1));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    EXPECT_FALSE(outcome.registerUsable);
    EXPECT_FALSE(outcome.copied);
    EXPECT_NE(outcome.failure.find("backups.xml.lock"), std::string::npos) << outcome.failure;
    EXPECT_FALSE(fs::exists(work_ / "Backup" / "Films_02-02-2020-10_00_00"));

    std::string reason;
    EXPECT_FALSE(CBBackups::renameEntry((work_ / "backups.xml").string(), "db-1", "Films_01-02-2020-10_00_00",
                                        "Films_01-02-2020-10_00_00-RESTORED", &reason));
    EXPECT_NE(reason.find("backups.xml.lock"), std::string::npos) << reason;
    EXPECT_EQ(readFile(work_ / "backups.xml"), before);
}

// A register entry whose file name leads out of the backup folder (absolute, or through "..") is old enough to be
// pruned: the file it names, and that file's side files, stay where they are; the entry goes and is never listed.
TEST_F(CBBackupsTest, PruningNeverFollowsANameOutOfTheBackupFolder) {
    const fs::path outside = work_ / "outside";
    fs::create_directories(outside);
    const fs::path absolute = outside / "absolute";
    std::vector<fs::path> victims;
    for (const fs::path& store : {work_ / "Films_data", absolute})
        for (const char* side : {"", "-wal", "-shm", "-journal"}) victims.push_back(store.string() + side);
    for (const fs::path& victim : victims) std::ofstream(victim) << "not a copy";
    fs::create_directories(work_ / "Backup");
    std::ofstream(work_ / "Backup" / "Films_31-01-2020-10_00_00") << "a copy";
    std::string entries;
    for (const std::string& name :
         {std::string("../Films_data"), absolute.string(), std::string(".."), std::string("Films_31-01-2020-10_00_00")})
        entries += "<backup><filename>" + name +
                   "</filename><appversion>3.1.0</appversion><date>31-01-2020-10_00_00</date><nritems>1</nritems>"
                   "</backup>";
    std::ofstream(work_ / "backups.xml") << "<backups><database id=\"db-1\" name=\"Films\">" + entries +
                                                "</database></backups>";
    EXPECT_EQ(names(CBBackups::entries((work_ / "backups.xml").string(), "db-1").value()),
              std::vector<std::string>{"Films_31-01-2020-10_00_00"});

    CBBackups::Outcome outcome = CBBackups::update(request("db-1", "01-02-2020-10_00_00", 1));
    ASSERT_TRUE(outcome.copied) << outcome.failure;
    EXPECT_EQ(names(outcome.entries), std::vector<std::string>{"Films_01-02-2020-10_00_00"});
    EXPECT_EQ(names(CBBackups::entries((work_ / "backups.xml").string(), "db-1").value()),
              std::vector<std::string>{"Films_01-02-2020-10_00_00"});
    for (const fs::path& victim : victims) EXPECT_EQ(readFile(victim), "not a copy") << victim;
    EXPECT_FALSE(fs::exists(work_ / "Backup" / "Films_31-01-2020-10_00_00"));
    EXPECT_EQ(readFile(work_ / "backups.xml").find(".."), std::string::npos);
}

// Two running copies of the program back up their collections at the same time, each many times over, in real
// processes: the register ends up listing every copy each of them made, and it still reads.
TEST_F(CBBackupsTest, TwoProgramsBackingUpAtOnceKeepEveryEntryOfBoth) {
    constexpr int kCopiesEach = 40;
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> programs;
    for (const char* id : {"db-a", "db-b"}) {
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(start[1]);
            char go = 0;
            (void)!::read(start[0], &go, 1);  // both begin together
            bool all = true;
            for (int i = 0; i < kCopiesEach; ++i) {
                CBBackups::Request r = request(id, "01-02-2020-10_00_00", 100000);
                r.displayName = id;
                r.now = r.now.addingTimeInterval(i);
                all = CBBackups::update(r).copied && all;
            }
            std::fflush(nullptr);
            _exit(all ? 0 : 1);
        }
        programs.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);  // the start for both
    for (pid_t child : programs) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::string registerPath = (work_ / "backups.xml").string();
    for (const char* id : {"db-a", "db-b"}) {
        std::optional<std::vector<CBBackupEntry>> listed = CBBackups::entries(registerPath, id);
        ASSERT_TRUE(listed) << readFile(registerPath);
        EXPECT_EQ(listed->size(), static_cast<size_t>(kCopiesEach)) << id;
        for (const CBBackupEntry& entry : *listed) EXPECT_TRUE(fs::is_regular_file(copyPath(entry.filename)));
    }
    for (const auto& entry : fs::directory_iterator(work_))
        EXPECT_TRUE(entry.path().filename() == "backups.xml" || entry.path().filename() == "backups.xml.lock" ||
                    entry.is_directory() || entry.path() == store_)
            << entry.path();
}

// A run making its copy holds no lock of the register: meanwhile the list is read, and a run of another program and
// one of this program take their copies, neither taking the copy under way for one cut short nor its name; once it is
// made, every copy is listed and no lock of a copy stays behind.
TEST_F(CBBackupsTest, WhileACopyIsMadeTheListIsReadAndOtherRunsGoOnAndLeaveItAlone) {
    ASSERT_TRUE(CBBackups::update(request("db-1", "01-02-2020-10_00_00", 30)).copied);
    const std::string registerPath = (work_ / "backups.xml").string();
    RunHeldInItsCopy held(request("db-1", "02-02-2020-10_00_00", 30));

    std::future<std::optional<std::vector<CBBackupEntry>>> reading =
        std::async(std::launch::async, [&] { return CBBackups::entries(registerPath, "db-1"); });
    const bool readWhileHeld = reading.wait_for(std::chrono::seconds(5)) == std::future_status::ready;

    std::fflush(nullptr);
    const pid_t otherProgram = fork();
    ASSERT_GE(otherProgram, 0);
    if (otherProgram == 0) {
        // A lock the held run kept is kept in this copy of the program for ever: it is not waited for without end.
        ::alarm(15);
        CBBackups::Request r = request("db-2", "02-02-2020-10_00_00", 30);
        r.displayName = "Other";
        const bool copied = CBBackups::update(r).copied;
        std::fflush(nullptr);
        _exit(copied ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(otherProgram, &status, 0), otherProgram);
    // In this program, a collection of the same name backed up in the same second.
    std::future<CBBackups::Outcome> sameName = std::async(
        std::launch::async, [this] { return CBBackups::update(request("db-3", "02-02-2020-10_00_00", 30)); });
    const bool sameNameWhileHeld = sameName.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    held.letGo();

    EXPECT_TRUE(readWhileHeld);
    EXPECT_EQ(names(reading.get().value_or(std::vector<CBBackupEntry>())),
              std::vector<std::string>{"Films_01-02-2020-10_00_00"});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(sameNameWhileHeld);
    CBBackups::Outcome same = sameName.get();
    EXPECT_TRUE(same.copied) << same.failure;
    EXPECT_EQ(same.copyName, "Films_02-02-2020-10_00_00-2");
    CBBackups::Outcome done = held.outcome();
    EXPECT_TRUE(done.copied) << done.failure;
    EXPECT_EQ(done.copyName, "Films_02-02-2020-10_00_00");

    const std::vector<std::string> films{"Films_01-02-2020-10_00_00", "Films_02-02-2020-10_00_00"};
    EXPECT_EQ(names(CBBackups::entries(registerPath, "db-1").value()), films);
    EXPECT_EQ(names(CBBackups::entries(registerPath, "db-2").value()),
              std::vector<std::string>{"Other_02-02-2020-10_00_00"});
    EXPECT_EQ(names(CBBackups::entries(registerPath, "db-3").value()),
              std::vector<std::string>{"Films_02-02-2020-10_00_00-2"});
    std::vector<std::string> onDisk;
    for (const auto& entry : fs::directory_iterator(work_ / "Backup")) onDisk.push_back(entry.path().filename());
    std::sort(onDisk.begin(), onDisk.end());
    EXPECT_EQ(onDisk, (std::vector<std::string>{"Films_01-02-2020-10_00_00", "Films_02-02-2020-10_00_00",
                                                "Films_02-02-2020-10_00_00-2", "Other_02-02-2020-10_00_00"}));
    for (const auto& entry : fs::directory_iterator(work_))
        EXPECT_TRUE(entry.path().filename() == "backups.xml" || entry.path().filename() == "backups.xml.lock" ||
                    entry.is_directory() || entry.path() == store_)
            << entry.path();
}

// Set in the child that is another program backing up its collection ("Other", db-2) into the register of this folder.
constexpr const char* kOtherProgramFolder = "TROVEX_OTHER_BACKUP_FOLDER";

// In the child: the other program's backup run, which must make its copy.
TEST_F(CBBackupsTest, DISABLED_AnotherProgramBacksUp) {
    const char* folder = std::getenv(kOtherProgramFolder);
    if (!folder) GTEST_SKIP() << "runs in the child its test starts";
    CBBackups::Request r = request("db-2", "02-02-2020-10_00_00", 30);
    r.registerPath = (fs::path(folder) / "backups.xml").string();
    r.folder = (fs::path(folder) / "Backup").string();
    r.displayName = "Other";
    CBBackups::Outcome outcome = CBBackups::update(r);
    EXPECT_TRUE(outcome.copied) << outcome.failure;
}

// Another program (started anew, so that nothing of this one's memory tells it which copies are being made) leaves a
// copy under way alone, whether it finds its lock held or cannot open it (one another account made, or something
// else in its place: that does not say the copy is no longer being made); the copy is recorded once made.
TEST_F(CBBackupsTest, AnotherProgramLeavesACopyUnderWayAloneWhateverItsLock) {
    const std::string registerPath = (work_ / "backups.xml").string();
    ASSERT_TRUE(CBBackups::update(request("db-1", "01-02-2020-10_00_00", 30)).copied);
    for (const bool openable : {true, false}) {
        SCOPED_TRACE(openable ? "its lock held" : "its lock not to be opened");
        const std::string name = openable ? "Films_02-02-2020-10_00_00" : "Films_03-02-2020-10_00_00";
        if (!openable) fs::create_directories(work_ / ("backups.xml.copying-" + name + ".lock"));
        RunHeldInItsCopy held(request("db-1", openable ? "02-02-2020-10_00_00" : "03-02-2020-10_00_00", 30));
        const std::string log = (work_ / "other.log").string();
        const int status = testsupport::runCaseInChild("CBBackupsTest.DISABLED_AnotherProgramBacksUp",
                                                       {{kOtherProgramFolder, work_.string()}}, work_.string(), log,
                                                       std::chrono::seconds(30));
        held.letGo();

        EXPECT_EQ(status, 0) << readFile(log);
        CBBackups::Outcome done = held.outcome();
        EXPECT_TRUE(done.copied) << done.failure;
        EXPECT_TRUE(fs::exists(copyPath(name)));
    }
    EXPECT_EQ(names(CBBackups::entries(registerPath, "db-1").value()),
              (std::vector<std::string>{"Films_01-02-2020-10_00_00", "Films_02-02-2020-10_00_00",
                                        "Films_03-02-2020-10_00_00"}));
}

// A run killed between taking its copy's lock and listing the copy, or between recording the copy and letting the lock
// go, leaves a lock that no pending entry names beside the register: the next run removes it, and the copies stay.
TEST_F(CBBackupsTest, ACopysLockThatNoPendingEntryNamesGoesAtTheNextRun) {
    ASSERT_TRUE(CBBackups::update(request("db-1", "01-02-2020-10_00_00", 30)).copied);
    const std::vector<std::string> strays{"Films_01-02-2020-10_00_00", "Films_05-02-2020-10_00_00"};
    for (const std::string& name : strays)
        ASSERT_TRUE(testsupport::writeFile((work_ / ("backups.xml.copying-" + name + ".lock")).string(), ""));
    CBBackups::Outcome next = CBBackups::update(request("db-1", "02-02-2020-10_00_00", 30));
    EXPECT_TRUE(next.copied) << next.failure;
    EXPECT_EQ(names(next.entries),
              (std::vector<std::string>{"Films_01-02-2020-10_00_00", "Films_02-02-2020-10_00_00"}));
    for (const std::string& name : strays)
        EXPECT_FALSE(fs::exists(work_ / ("backups.xml.copying-" + name + ".lock"))) << name;
}

// The whole road with the movie database: backups at opening, the list, and a restore.
class DocumentBackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // What earlier tests left for the main thread is theirs; what this one's backups tell reaches its own panel.
        while (platform::MainQueue::processPending()) {}
        messages_.emplace();
        documenttest::freshDefaults();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        work_ = fs::path(std::getenv("HOME")) / "backup-documents" / info->name();
        fs::remove_all(work_);
        fs::create_directories(work_);
        delegate_.init();
        defaults().setObject(Value(true), "kPreferencesAutomaticallyBackup");
        // A folder the person chose, which is there.
        fs::create_directories(work_ / "Backup");
        defaults().setObject(Value((work_ / "Backup").string()), "kPreferencesBackupFolder");
        CBDocument::setBackupClock([this] { return now_; });
    }
    void TearDown() override {
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        // The menu a test watched is gone with its body.
        CBSubsystemSeams::shared().updateBackupsMenu = nullptr;
        while (platform::MainQueue::processPending()) {}
        messages_.reset();
        CBDocument::setBackupClock(nullptr);
    }

    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
    CBDocument* open(const fs::path& package) {
        CBDocumentError error;
        EXPECT_TRUE(delegate_.openDatabaseAtPath(package.string(), &error)) << error.message;
        CBDocument* document = delegate_.currentDocument();
        if (document) document->waitForBackup();
        return document;
    }
    // A new database at package holding one movie of that title, closed, then opened (taking its backup).
    CBDocument* databaseWith(const fs::path& package, const std::string& title) {
        EXPECT_TRUE(delegate_.newDBWithFilePath(package.string()));
        addMovie(*delegate_.currentDocument(), title);
        EXPECT_TRUE(delegate_.currentDocument()->saveDocument());
        delegate_.currentDocument()->close();
        return open(package);
    }

    std::optional<testsupport::ScriptedMessageService> messages_;
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    fs::path work_;
    Date now_ = at("01-02-2020-10_11_12");
};

TEST_F(DocumentBackupTest, OpeningBacksUpListsAndRestoringBringsTheCopyBack) {
    fs::path package = work_ / "My Films.tqbx";
    ASSERT_TRUE(delegate_.newDBWithFilePath(package.string()));
    CBDocument* created = delegate_.currentDocument();
    addMovie(*created, "Alien");
    ASSERT_TRUE(created->saveDocument());
    EXPECT_TRUE(created->backups().empty());  // making a database takes no copy
    created->close();

    std::vector<std::vector<CBBackupEntry>> menus;
    CBSubsystemSeams::shared().updateBackupsMenu = [&](const std::vector<CBBackupEntry>& e) { menus.push_back(e); };

    // First opening: one copy, with the item count.
    CBDocument* document = open(package);
    ASSERT_NE(document, nullptr);
    std::vector<CBBackupEntry> listed = document->backups();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].filename, "My Films_01-02-2020-10_11_12");
    EXPECT_EQ(listed[0].nritems, 1);
    EXPECT_TRUE(fs::is_regular_file(work_ / "Backup" / listed[0].filename));
    while (platform::MainQueue::processPending()) {}
    ASSERT_FALSE(menus.empty());
    EXPECT_EQ(menus.back(), listed);

    addMovie(*document, "Brazil");
    ASSERT_TRUE(document->saveDocument());
    document->close();

    // Next day: the default limit keeps yesterday's copy.
    now_ = at("02-02-2020-09_00_00");
    document = open(package);
    EXPECT_EQ(names(document->backups()),
              (std::vector<std::string>{"My Films_01-02-2020-10_11_12", "My Films_02-02-2020-09_00_00"}));
    EXPECT_EQ(document->backups()[1].nritems, 2);

    // Restoring yesterday's copy: the present state is copied first, the restored copy keeps its file
    // under its new name, and the database opens again with the copy's contents.
    now_ = at("03-02-2020-09_00_00");
    std::string yesterday = "My Films_01-02-2020-10_11_12";
    CBDocumentError error;
    std::shared_ptr<CBDocument> before = document->shared_from_this();
    ASSERT_TRUE(document->restoreBackup(yesterday, &error)) << error.message;
    EXPECT_TRUE(before->isClosed());
    CBDocument* restored = delegate_.currentDocument();
    ASSERT_NE(restored, nullptr);
    ASSERT_NE(restored, before.get());
    EXPECT_EQ(movieTitles(*restored), std::vector<std::string>{"Alien"});
    std::string restoredName = yesterday + " 1 Movies-RESTORED";
    EXPECT_TRUE(fs::is_regular_file(work_ / "Backup" / restoredName));
    EXPECT_FALSE(fs::exists(work_ / "Backup" / yesterday));
    // The reopening took no copy of its own; the copy taken before the restore is listed.
    restored->waitForBackup();
    EXPECT_EQ(names(restored->backups()),
              (std::vector<std::string>{restoredName, "My Films_02-02-2020-09_00_00", "My Films_03-02-2020-09_00_00"}));
    EXPECT_EQ(restored->preferenceForKey("kPreferenceJustRestored"), Value());
    // The store left no side file of the replaced store and no temporary file behind.
    for (const auto& entry : fs::directory_iterator(package))
        EXPECT_EQ(entry.path().filename().string().find(".restoring"), std::string::npos) << entry.path();

    // Changes after the restore are saved into the restored store.
    addMovie(*restored, "Casablanca");
    ASSERT_TRUE(restored->saveDocument());
    restored->close();
    now_ = at("04-02-2020-09_00_00");
    CBDocument* again = open(package);
    EXPECT_EQ(movieTitles(*again), (std::vector<std::string>{"Alien", "Casablanca"}));
}

// Openings on five days in a row with a five-day limit, then one whose clock is a year ahead: every copy a right
// clock would keep (that one reading the day of the last copy) is still listed and on the disk.
TEST_F(DocumentBackupTest, AnOpeningWithAClockAYearAheadKeepsTheCopiesOfTheDaysBefore) {
    defaults().setObject(Value(5), "kPreferencesBackupDays");
    const fs::path package = work_ / "Films.tqbx";
    now_ = at("01-02-2020-10_00_00");
    CBDocument* document = databaseWith(package, "Alien");
    ASSERT_NE(document, nullptr);
    for (const char* day : {"02-02-2020-10_00_00", "03-02-2020-10_00_00", "04-02-2020-10_00_00", "05-02-2020-10_00_00",
                            "05-02-2021-11_00_00"}) {
        document->close();
        now_ = at(day);
        document = open(package);
        ASSERT_NE(document, nullptr) << day;
    }
    const std::vector<std::string> listed = names(document->backups());
    ASSERT_EQ(listed.size(), 6u);
    EXPECT_EQ(listed.front(), "Films_01-02-2020-10_00_00");
    for (const std::string& copy : listed) EXPECT_TRUE(fs::is_regular_file(work_ / "Backup" / copy)) << copy;
}

TEST_F(DocumentBackupTest, ARestoreRefusesCopiesOfOtherDatabasesAndUnknownNames) {
    // Two databases of the same name in different folders.
    fs::path a = work_ / "a" / "Films.tqbx";
    fs::path b = work_ / "b" / "Films.tqbx";
    ASSERT_TRUE(delegate_.newDBWithFilePath(a.string()));
    ASSERT_TRUE(delegate_.newDBWithFilePath(b.string()));
    delegate_.currentDocument()->close();
    std::string ofA = open(a)->backups().at(0).filename;
    delegate_.currentDocument()->close();
    now_ = at("01-02-2020-11_00_00");
    CBDocument* document = open(b);
    ASSERT_EQ(document->backups().size(), 1u);
    EXPECT_NE(document->backups()[0].filename, ofA);

    for (const std::string& name : {ofA, std::string("../Films.tqbx"), std::string("nothing")}) {
        CBDocumentError error;
        EXPECT_FALSE(document->restoreBackup(name, &error)) << name;
        EXPECT_EQ(error.code, CBDocumentError::RestoreFailed) << name;
        EXPECT_FALSE(document->isClosed()) << name;
    }
    EXPECT_TRUE(fs::is_regular_file(work_ / "Backup" / ofA));
}

// At the swap itself the copy is checked again: one that is damaged or not a store of this database is not
// swapped in.
TEST_F(DocumentBackupTest, AnUnsoundCopyLeavesTheStoreAsItWasAndReopensIt) {
    fs::path package = work_ / "Kept.tqbx";
    ASSERT_TRUE(delegate_.newDBWithFilePath(package.string()));
    addMovie(*delegate_.currentDocument(), "Kept");
    ASSERT_TRUE(delegate_.currentDocument()->saveDocument());
    std::ofstream(work_ / "broken copy") << "this is no store, only text long enough to be looked at";
    std::string damaged = (work_ / "damaged copy").string();
    ASSERT_TRUE(delegate_.currentDocument()->persistentStoreCoordinator()->copyStoreTo(damaged));
    testsupport::damageStoreFile(damaged);
    for (const fs::path& copy : {work_ / "broken copy", fs::path(damaged)}) {
        now_ = now_.addingTimeInterval(60);  // each reopening's backup has a name of its own
        CBDocumentError error;
        EXPECT_FALSE(delegate_.closeAndOpenDocument(copy.string(), &error)) << copy;
        EXPECT_EQ(error.code, CBDocumentError::RestoreFailed) << copy;
        CBDocument* reopened = delegate_.currentDocument();
        ASSERT_NE(reopened, nullptr);
        EXPECT_EQ(movieTitles(*reopened), std::vector<std::string>{"Kept"});
        EXPECT_EQ(reopened->preferenceForKey("kPreferenceJustRestored"), Value());
    }
}

// A damaged copy is refused before anything happens: no copy of the present state, no rename, no swap.
TEST_F(DocumentBackupTest, ADamagedCopyIsRefusedWhileTheDatabaseStaysOpen) {
    CBDocument* document = databaseWith(work_ / "Films.tqbx", "Alien");
    std::string copy = document->backups().at(0).filename;
    testsupport::damageStoreFile((work_ / "Backup" / copy).string());

    now_ = at("02-02-2020-09_00_00");
    CBDocumentError error;
    EXPECT_FALSE(document->restoreBackup(copy, &error));
    EXPECT_EQ(error.code, CBDocumentError::RestoreFailed);
    EXPECT_NE(error.message.find("damaged"), std::string::npos) << error.message;
    EXPECT_FALSE(document->isClosed());
    EXPECT_EQ(names(document->backups()), std::vector<std::string>{copy});
    EXPECT_TRUE(fs::is_regular_file(work_ / "Backup" / copy));
}

// Without a copy of the present state, what was saved since the chosen copy would be lost: the restore is
// refused and nothing changes.
TEST_F(DocumentBackupTest, ARestoreIsRefusedWhenThePresentStateCannotBeCopied) {
    CBDocument* document = databaseWith(work_ / "My Films.tqbx", "Alien");
    addMovie(*document, "Brazil");
    ASSERT_TRUE(document->saveDocument());
    std::vector<CBBackupEntry> before = document->backups();
    ASSERT_EQ(before.size(), 1u);

    // Something already has every name the copy of the present state could get.
    now_ = at("03-02-2020-09_00_00");
    std::ofstream(work_ / "Backup" / "My Films_03-02-2020-09_00_00") << "in the way";
    for (int n = 2; n < 100; ++n)
        std::ofstream(work_ / "Backup" / ("My Films_03-02-2020-09_00_00-" + std::to_string(n))) << "in the way";
    CBDocumentError error;
    EXPECT_FALSE(document->restoreBackup(before[0].filename, &error));
    EXPECT_EQ(error.code, CBDocumentError::RestoreFailed);
    EXPECT_NE(error.message.find("could not be backed up"), std::string::npos) << error.message;
    EXPECT_FALSE(document->isClosed());
    EXPECT_EQ(delegate_.currentDocument(), document);
    EXPECT_EQ(movieTitles(*document), (std::vector<std::string>{"Alien", "Brazil"}));
    EXPECT_EQ(document->backups(), before);
    EXPECT_TRUE(fs::is_regular_file(work_ / "Backup" / before[0].filename));
}

// Database names that are not valid UTF-8, or long, still give copies that are listed and can be restored.
TEST_F(DocumentBackupTest, CopiesOfOddlyNamedDatabasesAreListedAndRestored) {
    for (const std::string& name : {std::string("Films\xff\xfe"), std::string(223, 'n')}) {
        now_ = at("01-02-2020-10_11_12");
        CBDocument* document = databaseWith(work_ / (name + ".tqbx"), "Alien");
        ASSERT_NE(document, nullptr);
        std::vector<CBBackupEntry> listed = document->backups();
        ASSERT_EQ(listed.size(), 1u) << name.size();
        EXPECT_TRUE(fs::is_regular_file(work_ / "Backup" / listed[0].filename));
        addMovie(*document, "Brazil");
        ASSERT_TRUE(document->saveDocument());

        now_ = at("02-02-2020-10_11_12");
        CBDocumentError error;
        ASSERT_TRUE(document->restoreBackup(listed[0].filename, &error)) << error.message;
        CBDocument* restored = delegate_.currentDocument();
        ASSERT_NE(restored, nullptr);
        EXPECT_EQ(movieTitles(*restored), std::vector<std::string>{"Alien"});
        restored->close();
    }
}

// A store that is to be migrated is copied as it is before the migration, and that copy is the opening's
// backup: the migration does not prune it, and restoring it brings the old store back to be migrated again.
TEST_F(DocumentBackupTest, AStoreIsCopiedAsItWasBeforeItIsMigrated) {
    CBMovieModel::registerClasses();
    fs::path package = work_ / "Old.tqbx";
    fs::create_directories(package);
    {
        auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(CBMovieModelVersions::model(8));
        ASSERT_TRUE(coordinator->addStore((package / "Movie_data").string(), platform::StoreCreation::IfMissing));
        platform::ManagedObjectContext context(coordinator);
        context.insertNewObject("Movie")->setValueForKey(Value("Old"), "Title");
        ASSERT_TRUE(context.save());
        coordinator->removeStore();
    }
    defaults().setObject(Value(0), "kPreferencesBackupDays");  // every older copy goes at the next backup
    CBDocument* document = open(package);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(movieTitles(*document), std::vector<std::string>{"Old"});
    std::vector<CBBackupEntry> listed = document->backups();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].nritems, 1);
    std::string copy = (work_ / "Backup" / listed[0].filename).string();
    EXPECT_EQ(platform::SQLiteStore::modelVersionOfStoreAt(copy), 8);
    EXPECT_EQ(platform::SQLiteStore::modelVersionOfStoreAt((package / "Movie_data").string()),
              CBMovieModel::kModelVersion);

    addMovie(*document, "New");
    ASSERT_TRUE(document->saveDocument());
    now_ = at("01-02-2020-10_30_00");
    CBDocumentError error;
    ASSERT_TRUE(document->restoreBackup(listed[0].filename, &error)) << error.message;
    EXPECT_EQ(movieTitles(*delegate_.currentDocument()), std::vector<std::string>{"Old"});
}

// A restore whose copy cannot be written into the package (its disk full) says why in the disk's own words, leaves
// the store as it was and the chosen copy under its own name, still listed.
TEST_F(DocumentBackupTest, ARestoreOntoAFullDiskSaysSoAndLeavesTheChosenCopyAsItWas) {
    testsupport::SmallDisk disk(8 << 20);
    if (!disk.available()) GTEST_SKIP() << disk.whyNot();
    const fs::path package = fs::path(disk.path()) / "Films.tqbx";
    CBDocument* document = databaseWith(package, "Alien");
    ASSERT_NE(document, nullptr);
    const std::string chosen = document->backups().at(0).filename;
    addMovie(*document, "Brazil");
    ASSERT_TRUE(document->saveDocument());
    const uintmax_t storeSize = fs::file_size(package / "Movie_data");

    now_ = at("02-02-2020-09_00_00");
    disk.fillLeaving(storeSize / 2);
    messages_->acceptAlertsByDefault();  // what else the full disk refuses (the settings at closing) is told too
    CBDocumentError error;
    EXPECT_FALSE(document->restoreBackup(chosen, &error));
    EXPECT_EQ(error.code, CBDocumentError::RestoreFailed);
    EXPECT_NE(error.message.find("No space left on device"), std::string::npos) << error.message;
    EXPECT_EQ(error.message.find("Input/output error"), std::string::npos) << error.message;
    EXPECT_TRUE(fs::is_regular_file(work_ / "Backup" / chosen));
    EXPECT_FALSE(fs::exists(work_ / "Backup" / (chosen + " 1 Movies-RESTORED")));
    disk.freeFiller();
    CBDocument* reopened = delegate_.currentDocument();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(movieTitles(*reopened), (std::vector<std::string>{"Alien", "Brazil"}));
    std::vector<std::string> listed = names(reopened->backups());
    EXPECT_NE(std::find(listed.begin(), listed.end(), chosen), listed.end());
    EXPECT_FALSE(fs::exists(package / "Movie_data.restoring"));
}

// Set in the child of a killed restore: the package whose store it replaces, and the copy it restores.
constexpr const char* kKilledRestorePackage = "TROVEX_KILLED_RESTORE_PACKAGE";
constexpr const char* kKilledRestoreCopy = "TROVEX_KILLED_RESTORE_COPY";

// In the child: the store of the package is being replaced by the copy, and the program dies while the copy is
// checked, before it takes the store's place.
TEST(DocumentBackupKilled, DISABLED_DiesBeforeTheRestoredCopyTakesItsPlace) {
    const char* package = std::getenv(kKilledRestorePackage);
    if (!package) GTEST_SKIP() << "runs in the child its test starts";
    std::string reason;
    (void)CBDocumentPackage::replaceStoreFile(
        (fs::path(package) / "Movie_data").string(), std::getenv(kKilledRestoreCopy),
        [](int64_t) -> std::shared_ptr<const platform::ManagedObjectModel> { testsupport::killSelf(); }, &reason);
    ADD_FAILURE() << "the restore was to be killed: " << reason;
}

// A restore killed before its copy took the store's place leaves the copy beside the store: the next opening
// removes it, so it stays neither in the package nor in a copy made with Save As.
TEST_F(DocumentBackupTest, WhatAKilledRestoreLeftInThePackageGoesAtTheNextOpening) {
    const fs::path package = work_ / "Films.tqbx";
    CBDocument* document = databaseWith(package, "Alien");
    ASSERT_NE(document, nullptr);
    const std::string copy = (work_ / "Backup" / document->backups().at(0).filename).string();
    document->close();
    const std::string log = (work_ / "restore.log").string();
    ASSERT_EQ(testsupport::runCaseInChild("DocumentBackupKilled.DISABLED_DiesBeforeTheRestoredCopyTakesItsPlace",
                                          {{kKilledRestorePackage, package.string()}, {kKilledRestoreCopy, copy}},
                                          work_.string(), log),
              128 + SIGKILL)
        << readFile(log);
    ASSERT_TRUE(fs::exists(package / "Movie_data.restoring"));

    now_ = at("02-02-2020-09_00_00");
    document = open(package);
    ASSERT_NE(document, nullptr);
    EXPECT_FALSE(fs::exists(package / "Movie_data.restoring"));
    EXPECT_EQ(movieTitles(*document), std::vector<std::string>{"Alien"});
    const fs::path saved = work_ / "Saved.tqbx";
    CBDocumentError error;
    ASSERT_TRUE(document->writeSafelyToURL(saved.string(), "Movie", CBDocument::SaveOperation::SaveAs, &error))
        << error.message;
    EXPECT_FALSE(fs::exists(saved / "Movie_data.restoring"));
}

// An opening's backup that fails is told for each collection it fails for, and again for one collection when it
// fails for another reason; the same failure of the same collection is told once.
TEST_F(DocumentBackupTest, AnOpeningsBackupFailureIsToldForEachCollection) {
    const fs::path first = work_ / "Films: Best?.tqbx";
    const fs::path second = work_ / "Other \"Films\".tqbx";
    for (const fs::path& package : {first, second}) {
        ASSERT_TRUE(delegate_.newDBWithFilePath(package.string()));
        delegate_.currentDocument()->close();
    }
    // The folder cannot be used: a plain file stands in its place.
    fs::remove_all(work_ / "Backup");
    ASSERT_TRUE(testsupport::writeFile((work_ / "Backup").string(), "not a folder"));
    auto toldFor = [&](const std::string& collection) {
        size_t n = 0;
        for (const CBAlert& alert : messages_->alerts())
            n += alert.informativeText.find("No backup copy of \"" + collection + "\"") != std::string::npos;
        return n;
    };
    struct Step {
        fs::path package;
        size_t toldFirst;
        size_t toldSecond;
    };
    for (const Step& step : {Step{first, 1, 0}, Step{first, 1, 0}, Step{second, 1, 1}, Step{second, 1, 1}}) {
        if (toldFor(step.package.stem()) < (step.package == first ? step.toldFirst : step.toldSecond))
            messages_->answerAlert(0);
        now_ = now_.addingTimeInterval(60);
        CBDocument* document = open(step.package);
        ASSERT_NE(document, nullptr);
        while (platform::MainQueue::processPending()) {}
        EXPECT_EQ(toldFor(first.stem()), step.toldFirst) << step.package;
        EXPECT_EQ(toldFor(second.stem()), step.toldSecond) << step.package;
        document->close();
    }
    // Another reason for the first: told again.
    fs::remove(work_ / "Backup");
    defaults().setObject(Value((work_ / "Stick" / "Backup").string()), "kPreferencesBackupFolder");
    messages_->answerAlert(0);
    ASSERT_NE(open(first), nullptr);
    while (platform::MainQueue::processPending()) {}
    EXPECT_EQ(toldFor(first.stem()), 2u);
    EXPECT_NE(messages_->alerts().back().informativeText.find("the backup folder " +
                                                              (work_ / "Stick" / "Backup").string() + " is not there"),
              std::string::npos)
        << messages_->alerts().back().informativeText;
    EXPECT_FALSE(fs::exists(work_ / "Stick"));
    EXPECT_EQ(messages_->unansweredCount(), 0u);
}

TEST_F(DocumentBackupTest, OneFolderRuleAndASoundDefaultNumberOfDays) {
    fs::path package = work_ / "Rules.tqbx";
    ASSERT_TRUE(delegate_.newDBWithFilePath(package.string()));
    CBDocument* document = delegate_.currentDocument();
    EXPECT_EQ(document->backupDays(), CBBackups::kDefaultBackupDays);
    EXPECT_GT(CBBackups::kDefaultBackupDays, 0);
    document->setPreference(Value(3), "kPreferencesBackupDays");
    EXPECT_EQ(document->backupDays(), 3);
    document->setPreference(Value(-2), "kPreferencesBackupDays");
    EXPECT_EQ(document->backupDays(), 0);

    // The database's own folder wins over the user default; without either the default folder is stored.
    document->setPreference(Value((work_ / "Own").string()), "kPreferencesBackupFolder");
    EXPECT_EQ(document->backupFolder(), (work_ / "Own").string());
    document->setApplicationPreference(Value(), "kPreferencesBackupFolder");
    std::string folder = document->backupFolder();
    EXPECT_NE(folder.find("/Vantoria/Movie Trovex/Backup/"), std::string::npos) << folder;
    EXPECT_EQ(defaults().stringForKey("kPreferencesBackupFolder").value_or(""), folder);
}

TEST_F(DocumentBackupTest, OldBackupsMoveOutOfThePackageButTheStoresOwnFilesStay) {
    fs::path package = work_ / "Old.tqbx";
    ASSERT_TRUE(delegate_.newDBWithFilePath(package.string()));
    delegate_.currentDocument()->close();
    std::ofstream(package / "Movie_data_backup1") << "old";
    std::ofstream(package / "Movie_data-wal") << "";
    std::ofstream(package / "notes.txt") << "mine";
    auto stored = platform::PropertyList::readFromFile((package / "preferences.plist").string());
    ASSERT_TRUE(stored.ok());
    Value::Dictionary preferences = stored.value.dictionary();
    preferences["kPreferenceOldBackupsHasMoved"] = Value(false);
    ASSERT_TRUE(platform::PropertyList::writeToFile(Value(preferences), (package / "preferences.plist").string()).ok());

    CBDocument* document = open(package);
    EXPECT_EQ(readFile(work_ / "Backup" / "old_Old_Movie_data_backup1"), "old");
    EXPECT_FALSE(fs::exists(package / "Movie_data_backup1"));
    EXPECT_TRUE(fs::exists(package / "notes.txt"));
    EXPECT_FALSE(fs::exists(work_ / "Backup" / "old_Old_Movie_data-wal"));
    EXPECT_TRUE(document->preferenceForKey("kPreferenceOldBackupsHasMoved").boolValue());
}

}  // namespace
}  // namespace trovex
