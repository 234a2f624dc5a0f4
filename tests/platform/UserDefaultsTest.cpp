/*
 * Drives UserDefaults through layered reads, conversion, saving and failure, often by writing with
 * one instance and reading the result with a fresh one on the same path. A read looks in the
 * argument domain first, then in the stored values, then in the registered ones, and only stored
 * values reach the file. The failure cases compare the file's bytes before and after, then check
 * whether a later synchronize still carries the change. Sharing is tried between instances,
 * threads and child processes, where each writer has keys of its own, so a lost update shows up as
 * a wrong last value.
 */
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/LockBesideFile.h"
#include "platform/Object.h"
#include "platform/PropertyList.h"
#include "support/CaseInChild.h"
#include "support/FailingReads.h"
#include "support/LockHolder.h"
#include "support/TestFiles.h"

namespace trovex::platform {
namespace {

namespace fs = std::filesystem;

using testsupport::readFile;

// Each case gets a fixture object of its own and with it a fresh TemporaryFolder, so settings,
// lock files and copies left by one case do not change what another loads or counts.
class UserDefaultsTest : public ::testing::Test {
protected:
    // Finds the copies by name prefix. rfind with position 0 can match only at the very start, so
    // defaults.plist itself and defaults.plist.lock are not counted.
    std::vector<std::string> corruptCopies() const {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind("defaults.plist.corrupt-", 0) == 0) found.push_back(e.path());
        return found;
    }
    // These three initialise in declaration order, and each uses the one before it: folder must
    // stay first, then dir, then path.
    testsupport::TemporaryFolder folder{"trovex-defaults"};
    std::string dir = folder.path();
    std::string path = dir + "/defaults.plist";
};

TEST_F(UserDefaultsTest, StoredValuesLieAboveRegisteredOnes) {
    UserDefaults d(path);
    EXPECT_TRUE(d.loadStatus().ok);  // no file yet is fine
    EXPECT_TRUE(d.registerDefaults(Value(Value::Dictionary{{"a", Value(1)}, {"b", Value("reg")}})));
    EXPECT_FALSE(d.registerDefaults(Value("not a dictionary")));
    // Registering merges key by key: this dictionary holds only b, so a keeps 1 from the first
    // call while b goes from reg to reg2.
    d.registerDefaults(Value(Value::Dictionary{{"b", Value("reg2")}}));  // later registration wins

    EXPECT_EQ(d.integerForKey("a"), 1);
    EXPECT_EQ(d.stringForKey("b"), "reg2");
    EXPECT_TRUE(d.objectForKey("none").isNull());

    d.setObject(Value(2), "a");
    EXPECT_EQ(d.integerForKey("a"), 2);
    d.setObject(Value(), "a");  // null removes the stored value, uncovering the registered one
    EXPECT_EQ(d.integerForKey("a"), 1);
    d.setObject(Value("mine"), "b");
    d.removeObjectForKey("b");
    EXPECT_EQ(d.stringForKey("b"), "reg2");

    d.setObject(Value(true), "c");
    auto all = d.dictionaryRepresentation();
    // The representation is the union of the layers: a and b now come from the registered values,
    // c from the stored ones.
    EXPECT_EQ(all.size(), 3u);
    EXPECT_TRUE(all.at("c").boolValue());
    EXPECT_EQ(all.at("b").string(), "reg2");
}

TEST_F(UserDefaultsTest, CommandLineArgumentsLieAboveStoredValuesAndAreNeverWritten) {
    const char* argv[] = {"movie-trovex", "-kHost", "http://127.0.0.1:1234", "--flag", "-lonely"};
    // The count of 5 includes the program name in argv[0]. Only -kHost is followed by a value, and
    // its key loses the leading dash.
    Value::Dictionary arguments = UserDefaults::argumentDomainFromArguments(5, argv);
    EXPECT_EQ(arguments.size(), 1u);  // "--flag" is no key, and "-lonely" has no value
    {
        UserDefaults d(path);
        d.setObject(Value("https://stored.example"), "kHost");
        d.setObject(Value(7), "other");
        d.setArgumentDomain(arguments);
        EXPECT_EQ(d.stringForKey("kHost"), "http://127.0.0.1:1234");
        EXPECT_EQ(d.dictionaryRepresentation().at("kHost").string(), "http://127.0.0.1:1234");
        ASSERT_TRUE(d.synchronize().ok);
    }
    // This instance is given no argument domain, so it shows what really went to disk: the stored
    // address, not the one from the command line that hid it.
    UserDefaults reread(path);
    EXPECT_EQ(reread.stringForKey("kHost"), "https://stored.example");
    EXPECT_EQ(reread.integerForKey("other"), 7);
}

TEST_F(UserDefaultsTest, TypedReadsConvert) {
    UserDefaults d(path);
    d.setObject(Value("12"), "text12");
    d.setObject(Value(" 2.5"), "text2.5");
    d.setObject(Value("YES"), "textYes");
    d.setObject(Value("no"), "textNo");
    d.setObject(Value(7), "int");
    d.setObject(Value(true), "bool");
    d.setObject(Value(0.25), "real");
    d.setObject(Value::array({Value(1)}), "list");
    d.setObject(Value(Value::Dictionary{{"k", Value(1)}}), "dict");

    // One expectation per typed getter for the same key. An empty text means that stringForKey
    // gives no string at all, which is different from an empty string.
    struct Row {
        const char* key;
        std::optional<std::string> text;
        int64_t integer;
        bool flag;
        double real;
    };
    // The getters convert independently. " 2.5" keeps its blank as text, is cut to 2 as an integer
    // and stays 2.5 as a real. YES holds no number, so it gives 0 and 0.0 but still true. 0.25 is
    // cut to the integer 0 yet its flag is true, so the flag must not be taken from the integer.
    const Row rows[] = {
        {"text12", "12", 12, true, 12.0},
        {"text2.5", " 2.5", 2, true, 2.5},
        {"textYes", "YES", 0, true, 0.0},
        {"textNo", "no", 0, false, 0.0},
        {"int", "7", 7, true, 7.0},
        {"bool", "1", 1, true, 1.0},
        {"real", "0.25", 0, true, 0.25},
        {"list", std::nullopt, 0, false, 0.0},
        {"dict", std::nullopt, 0, false, 0.0},
        {"missing", std::nullopt, 0, false, 0.0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(d.stringForKey(r.key), r.text) << r.key;
        EXPECT_EQ(d.integerForKey(r.key), r.integer) << r.key;
        EXPECT_EQ(d.boolForKey(r.key), r.flag) << r.key;
        EXPECT_DOUBLE_EQ(d.doubleForKey(r.key), r.real) << r.key;
    }
    // The container getters do not convert: a value of another kind reads as null, and a lone
    // string is not wrapped in an array.
    EXPECT_EQ(d.arrayForKey("list").count(), 1u);
    EXPECT_TRUE(d.arrayForKey("dict").isNull());
    EXPECT_TRUE(d.arrayForKey("text12").isNull());
    EXPECT_EQ(d.dictionaryForKey("dict").objectForKey("k").integerValue(), 1);
    EXPECT_TRUE(d.dictionaryForKey("list").isNull());
}

TEST_F(UserDefaultsTest, RefusesValuesAPropertyListCannotHold) {
    UserDefaults d(path);
    EXPECT_FALSE(d.setObject(Value(std::make_shared<Object>()), "obj"));
    // Null as the whole value means removal, but null inside an array has no form in a property
    // list, so the array is refused as a whole and not stored without its gap.
    EXPECT_FALSE(d.setObject(Value::array({Value(1), Value()}), "holey"));
    EXPECT_TRUE(d.objectForKey("obj").isNull());
    EXPECT_TRUE(d.objectForKey("holey").isNull());
    // A refused value leaves nothing behind that could make the next save fail.
    EXPECT_TRUE(d.synchronize().ok);
}

TEST_F(UserDefaultsTest, PersistsAcrossInstancesButNotRegisteredValues) {
    {
        UserDefaults d(path);
        d.registerDefaults(Value(Value::Dictionary{{"registered", Value(5)}}));
        EXPECT_TRUE(d.synchronize().ok);
        EXPECT_FALSE(fs::exists(path));  // nothing changed, nothing written
        d.setObject(Value("Amélie & <co>"), "name");
        // 2 to the power 40 does not fit in 32 bits, so a narrowing anywhere on the way to the
        // file and back would show here.
        d.setObject(Value(int64_t(1) << 40), "big");
        d.setObject(Value(Date(1700000000.0)), "when");
        d.setObject(Value(1), "gone");
        ASSERT_TRUE(d.synchronize().ok);
        // The key is already in the file from the save before. The second save has to carry the
        // removal as a change of its own, since merging with the file's keys would otherwise bring
        // it back.
        d.removeObjectForKey("gone");
        ASSERT_TRUE(d.synchronize().ok);
    }
    UserDefaults again(path);
    EXPECT_TRUE(again.loadStatus().ok);
    EXPECT_EQ(again.stringForKey("name"), "Amélie & <co>");
    EXPECT_EQ(again.integerForKey("big"), int64_t(1) << 40);
    EXPECT_EQ(again.objectForKey("when").date().timeIntervalSince1970(), 1700000000.0);
    EXPECT_TRUE(again.objectForKey("gone").isNull());
    EXPECT_TRUE(again.objectForKey("registered").isNull());
}

TEST_F(UserDefaultsTest, TwoWritersKeepEachOthersKeys) {
    UserDefaults first(path);
    // Both instances load before either one saves, so second knows nothing of a until its own
    // synchronize reads the file again and merges.
    UserDefaults second(path);
    first.setObject(Value("one"), "a");
    ASSERT_TRUE(first.synchronize().ok);
    second.setObject(Value("two"), "b");
    ASSERT_TRUE(second.synchronize().ok);
    // The merge also updates the instance that saved: a is visible in second without loading a new
    // one.
    EXPECT_EQ(second.stringForKey("a"), "one");

    UserDefaults reader(path);
    EXPECT_EQ(reader.stringForKey("a"), "one");
    EXPECT_EQ(reader.stringForKey("b"), "two");
}

TEST_F(UserDefaultsTest, CorruptFileIsKeptAsideAtTheNextWrite) {
    const std::string garbage = "<plist><dict><key>lost";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the next instance loads it.
    std::ofstream(path) << garbage;

    UserDefaults d(path);
    d.registerDefaults(Value(Value::Dictionary{{"a", Value(1)}}));
    EXPECT_FALSE(d.loadStatus().ok);
    EXPECT_NE(d.loadStatus().error.find(path), std::string::npos);
    EXPECT_EQ(d.integerForKey("a"), 1);  // still working on the registered defaults

    EXPECT_TRUE(d.synchronize().ok);
    EXPECT_EQ(readFile(path), garbage);  // untouched while nothing is written
    EXPECT_TRUE(corruptCopies().empty());

    // The first real change makes a write necessary, and only then is the broken file moved out of
    // the way, with its bytes unchanged.
    d.setObject(Value(2), "b");
    ASSERT_TRUE(d.synchronize().ok);
    auto copies = corruptCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readFile(copies[0]), garbage);

    UserDefaults again(path);
    EXPECT_TRUE(again.loadStatus().ok);
    EXPECT_EQ(again.integerForKey("b"), 2);

    // a file that is valid XML but not a dictionary counts as unreadable too
    ASSERT_TRUE(PropertyList::writeToFile(Value::array({Value(1)}), path).ok());
    UserDefaults notDict(path);
    EXPECT_FALSE(notDict.loadStatus().ok);
    notDict.setObject(Value(3), "c");
    ASSERT_TRUE(notDict.synchronize().ok);
    // The second broken file gets a name of its own beside the first copy. Reusing the name would
    // leave a count of 1 and lose the earlier content.
    EXPECT_EQ(corruptCopies().size(), 2u);
}

// A settings file that cannot be read may hold every setting the person made: the defaults used meanwhile never
// replace it, and it is not kept aside as if it were broken.
TEST_F(UserDefaultsTest, AnUnreadableFileIsLeftAsItIsAndNeverWrittenInThatRun) {
    {
        UserDefaults first(path);
        first.setObject(Value("/home/me/Movies.kwo"), "kPreferencesLastOpenFileURL");
        first.setObject(Value(true), "kPreferencesAutomaticallyBackup");
        ASSERT_TRUE(first.synchronize().ok);
    }
    const std::string before = readFile(path);
    {
        // Held in an optional so that the read failures can be ended by reset while d lives on. A
        // plain local would last until after d is destroyed.
        std::optional<testsupport::FailingReads> failing;
        failing.emplace(std::vector<std::string>{path});
        UserDefaults d(path);
        EXPECT_FALSE(d.loadStatus().ok);
        // This flag separates a file that could not be read from one that was read and found
        // broken. The broken one may be replaced after a copy is made, this one may not.
        EXPECT_TRUE(d.isFileLeftUnread());
        EXPECT_NE(d.loadStatus().error.find("Input/output error"), std::string::npos) << d.loadStatus().error;
        EXPECT_NE(d.loadStatus().error.find("left as it is"), std::string::npos) << d.loadStatus().error;
        EXPECT_TRUE(d.objectForKey("kPreferencesLastOpenFileURL").isNull());  // not known in this run

        d.setObject(Value("/home/me/New.kwo"), "kPreferencesLastOpenFileURL");
        UserDefaults::Status written = d.synchronize();
        EXPECT_FALSE(written.ok);
        EXPECT_NE(written.error.find(path), std::string::npos) << written.error;
        // Still nothing once the disk reads again: what this run holds is not the person's settings.
        failing.reset();
        EXPECT_FALSE(d.synchronize().ok);
    }
    EXPECT_EQ(readFile(path), before);
    EXPECT_TRUE(corruptCopies().empty());
    UserDefaults next(path);
    EXPECT_TRUE(next.loadStatus().ok);
    EXPECT_EQ(next.stringForKey("kPreferencesLastOpenFileURL"), "/home/me/Movies.kwo");
}

// A file read whole at start that fails a read at a later write: that write waits, the file is neither kept aside
// nor replaced, and the change is written once the file reads again, beside the other keys.
TEST_F(UserDefaultsTest, AReadErrorAtAWriteKeepsTheChangePendingAndTheFileWhole) {
    {
        UserDefaults first(path);
        first.setObject(Value("kept"), "other");
        ASSERT_TRUE(first.synchronize().ok);
    }
    const std::string before = readFile(path);
    // Loaded while reads still work. That is the difference from the case above: this instance
    // knows the file's content, so it may write later once reading succeeds again.
    UserDefaults d(path);
    ASSERT_TRUE(d.loadStatus().ok);
    d.setObject(Value(7), "changed");
    {
        testsupport::FailingReads failing({path});
        UserDefaults::Status written = d.synchronize();
        EXPECT_FALSE(written.ok);
        EXPECT_NE(written.error.find("Input/output error"), std::string::npos) << written.error;
    }
    EXPECT_EQ(readFile(path), before);
    EXPECT_TRUE(corruptCopies().empty());
    // No setObject comes before this retry, so the 7 can reach the file only if the failed save
    // left the change marked as pending.
    ASSERT_TRUE(d.synchronize().ok);
    UserDefaults next(path);
    EXPECT_EQ(next.integerForKey("changed"), 7);
    EXPECT_EQ(next.stringForKey("other"), "kept");
}

TEST_F(UserDefaultsTest, FailedWriteIsReportedAndKeptForRetry) {
    // A regular file where a folder is needed makes creating the path fail even for root, which
    // missing permissions would not do.
    std::ofstream(dir + "/blocker") << "a file, not a folder";
    UserDefaults d(dir + "/blocker/defaults.plist");
    d.setObject(Value(1), "a");
    auto status = d.synchronize();
    EXPECT_FALSE(status.ok);
    EXPECT_FALSE(status.error.empty());
    EXPECT_EQ(d.integerForKey("a"), 1);

    fs::remove(dir + "/blocker");  // the change is still pending, so the next synchronize writes it
    ASSERT_TRUE(d.synchronize().ok);
    EXPECT_EQ(UserDefaults(dir + "/blocker/defaults.plist").integerForKey("a"), 1);
}

// Another program holds the lock beside the file and does not let it go (it stopped while it wrote): a write
// waits a bounded time, then leaves the file as it is and says why; a second write while the lock stays busy waits
// only briefly; the change stays pending and is written by the next write once the lock is free.
TEST_F(UserDefaultsTest, ALockHeldByAnotherProgramIsWaitedForOnlyABoundedTime) {
    {
        UserDefaults first(path);
        first.setObject(Value(1), "a");
        ASSERT_TRUE(first.synchronize().ok);
    }
    const std::string before = readFile(path);
    UserDefaults d(path);
    d.setObject(Value(2), "a");
    {
        // Takes the same lock file that synchronize uses, the settings path with .lock appended.
        // The block's end destroys the holder, and the save after it relies on the lock being free
        // by then.
        testsupport::LockHolder other(path + ".lock");
        ASSERT_TRUE(other.holds());
        const auto started = std::chrono::steady_clock::now();
        const UserDefaults::Status status = d.synchronize();
        const auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_FALSE(status.ok);
        EXPECT_NE(status.error.find(path + ".lock"), std::string::npos) << status.error;
        // The first attempt must use up the whole wait. The second one below must return sooner
        // than that, so a program that saves repeatedly does not pause for the full time at each
        // save.
        EXPECT_GE(waited, LockBesideFile::kLongestWait);
        EXPECT_LT(waited, std::chrono::seconds(15));  // well under the half minute a person would wait
        EXPECT_EQ(readFile(path), before);
        // Giving up on the file does not roll back memory: readers of this instance go on seeing
        // the new value.
        EXPECT_EQ(d.integerForKey("a"), 2);

        const auto again = std::chrono::steady_clock::now();
        EXPECT_FALSE(d.synchronize().ok);
        EXPECT_LT(std::chrono::steady_clock::now() - again, LockBesideFile::kLongestWait);
        EXPECT_EQ(readFile(path), before);
    }
    ASSERT_TRUE(d.synchronize().ok);
    EXPECT_EQ(UserDefaults(path).integerForKey("a"), 2);
}

TEST_F(UserDefaultsTest, CreatesMissingFolders) {
    // Two folder levels are missing here, one with a space in its name, and synchronize has to
    // create both before it can write.
    const std::string nested = dir + "/config/Some App/defaults.plist";
    UserDefaults d(nested);
    d.setObject(Value("x"), "k");
    ASSERT_TRUE(d.synchronize().ok);
    EXPECT_EQ(UserDefaults(nested).stringForKey("k"), "x");
}

TEST_F(UserDefaultsTest, RegistersDefaultsFromFile) {
    ASSERT_TRUE(PropertyList::writeToFile(
                    Value(Value::Dictionary{{"kRunCount", Value(0)},
                                            {"kPreferencesTitleSort", Value::array({Value("The"), Value("A")})}}),
                    dir + "/Defaults.plist")
                    .ok());
    UserDefaults d(path);
    EXPECT_TRUE(d.registerDefaultsFromFile(dir + "/Defaults.plist").ok);
    EXPECT_EQ(d.arrayForKey("kPreferencesTitleSort").count(), 2u);
    // A missing file and, below, a readable one whose root is no dictionary both come back as a
    // failed status, not as an exception.
    EXPECT_FALSE(d.registerDefaultsFromFile(dir + "/missing.plist").ok);
    ASSERT_TRUE(PropertyList::writeToFile(Value("text"), dir + "/text.plist").ok());
    EXPECT_FALSE(d.registerDefaultsFromFile(dir + "/text.plist").ok);
}

TEST_F(UserDefaultsTest, StandardCanBePointedAtATestFolder) {
    // The reference is taken before the reset on purpose: resetting changes the one shared object
    // in place, so references held elsewhere stay valid. The address comparison at the end checks
    // this.
    UserDefaults& standard = UserDefaults::standard();
    ASSERT_TRUE(UserDefaults::resetStandardForTesting(dir).ok);
    EXPECT_EQ(standard.filePath(), path);
    standard.registerDefaults(Value(Value::Dictionary{{"r", Value(1)}}));
    standard.setObject(Value("v"), "k");
    ASSERT_TRUE(standard.synchronize().ok);
    EXPECT_EQ(UserDefaults(path).stringForKey("k"), "v");

    // Moving to another folder drops the registered values along with the stored ones, so a case
    // that resets must register its defaults again.
    ASSERT_TRUE(UserDefaults::resetStandardForTesting(dir + "/other").ok);
    EXPECT_TRUE(standard.objectForKey("k").isNull());
    EXPECT_TRUE(standard.objectForKey("r").isNull());
    EXPECT_EQ(&standard, &UserDefaults::standard());
}

TEST(UserDefaultsPath, StandardFileIsInTheApplicationFolderUnderXdgConfigHome) {
    const char* old = ::getenv("XDG_CONFIG_HOME");
    // The text is copied because setenv may invalidate the pointer that getenv returned.
    // Afterwards old serves only to tell whether the variable was set.
    std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/trovex-xdg", 1);
    // Until the application names its folder, the program's own name stands in.
    EXPECT_EQ(UserDefaults::standardFilePath(), "/tmp/trovex-xdg/test_platform/defaults.plist");
    // The folder name is static state that outlives this case, so it is set back below, as the
    // environment variable is.
    UserDefaults::setStandardFolderName("Some App");
    EXPECT_EQ(UserDefaults::standardFilePath(), "/tmp/trovex-xdg/Some App/defaults.plist");
    UserDefaults::setStandardFolderName("");
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(UserDefaultsTest, ConcurrentReadersAndWriters) {
    UserDefaults d(path);
    d.registerDefaults(Value(Value::Dictionary{{"shared", Value(0)}}));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // d is shared by reference, but t is captured by value, since the loop goes on changing it
        // while the threads run.
        threads.emplace_back([&d, t] {
            for (int i = 0; i < 200; ++i) {
                d.setObject(Value(i), "key" + std::to_string(t));
                (void)d.integerForKey("shared");
                (void)d.dictionaryRepresentation();
                // Saves fall at i = 0, 50, 100 and 150 in each thread, so they overlap with the
                // other threads' changes. The values after 150 are left for the synchronize that
                // follows the joins.
                if (i % 50 == 0) (void)d.synchronize();
            }
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_TRUE(d.synchronize().ok);
    UserDefaults again(path);
    // Each thread writes a key of its own, so its last value, 199, is certain however the threads
    // interleave.
    for (int t = 0; t < 4; ++t) EXPECT_EQ(again.integerForKey("key" + std::to_string(t)), 199);
}

// Two running copies of the program, each saving its own settings over and over into the same file: every last
// value of both is in the file afterwards, whichever write came last.
constexpr int kSavingRounds = 1500;
// Parent and child both use these two constants: the child writes the rounds 0 to 1499, and the
// parent expects 1499 under every key.
constexpr int kKeysPerWriter = 3;

TEST_F(UserDefaultsTest, TwoProgramsSavingTheirOwnKeysKeepEveryLastValue) {
    // Both children are created before either is waited for, so that their saves overlap. Waiting
    // inside the creating loop would run them one after the other and test nothing shared.
    std::vector<std::unique_ptr<testsupport::CaseInChild>> writers;
    for (const char* writer : {"first", "second"})
        writers.push_back(std::make_unique<testsupport::CaseInChild>(
            "UserDefaultsWriter.DISABLED_SavesItsOwnKeysOverAndOver",
            std::vector<std::pair<std::string, std::string>>{{"TROVEX_SETTINGS_FILE", path},
                                                             {"TROVEX_SETTINGS_WRITER", writer}},
            dir + "/" + writer + ".log"));
    for (auto& writer : writers) {
        ASSERT_TRUE(writer->started());
        std::optional<int> status = writer->wait(std::chrono::minutes(5));
        // An optional without a value does not equal 0, so a wait that yields no exit status fails
        // here too.
        ASSERT_EQ(status, 0) << writer->log();
        // Exit status 0 is not enough: a filter that matches no test, or a test that skips itself,
        // also ends with 0. The log line proves that the one case ran and passed.
        EXPECT_NE(writer->log().find("[  PASSED  ] 1 test"), std::string::npos) << writer->log();
    }
    UserDefaults saved(path);
    ASSERT_TRUE(saved.loadStatus().ok);
    // The keys are first.0 to first.2 and second.0 to second.2. One stale merge at the end of
    // either child's run would leave a number below 1499 or no value.
    for (const char* writer : {"first", "second"})
        for (int key = 0; key < kKeysPerWriter; ++key)
            EXPECT_EQ(saved.integerForKey(std::string(writer) + "." + std::to_string(key)), kSavingRounds - 1)
                << writer << " " << key;
}

// Run by the case above, in a child of its own.
TEST(UserDefaultsWriter, DISABLED_SavesItsOwnKeysOverAndOver) {
    // The DISABLED_ prefix keeps this case out of ordinary runs. This check also covers a run that
    // asks for disabled tests, where the two variables read below would not be set.
    if (!testsupport::isChildCase())
        GTEST_SKIP() << "runs in a child of TwoProgramsSavingTheirOwnKeysKeepEveryLastValue";
    UserDefaults defaults(std::getenv("TROVEX_SETTINGS_FILE"));
    const std::string writer = std::getenv("TROVEX_SETTINGS_WRITER");
    for (int round = 0; round < kSavingRounds; ++round) {
        // Every key gets a new number in each round, so each synchronize has changes to write and
        // has to merge them with whatever the other child saved in between.
        for (int key = 0; key < kKeysPerWriter; ++key)
            ASSERT_TRUE(defaults.setObject(Value(round), writer + "." + std::to_string(key)));
        UserDefaults::Status saved = defaults.synchronize();
        // A failed save ends the child's case at once. The child then exits with a nonzero status,
        // and the parent prints its log.
        ASSERT_TRUE(saved.ok) << saved.error;
    }
}

}  // namespace
}  // namespace trovex::platform
