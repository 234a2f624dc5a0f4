#include "platform/PropertyList.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>

#include "support/FailingFlushes.h"
#include "support/FailingReads.h"
#include "support/TestFiles.h"

namespace trovex::platform {
namespace {

namespace fs = std::filesystem;

// Equality that also demands the same kinds (Value's own equality treats 1, 1.0 and true alike)
// and bit-identical reals.
::testing::AssertionResult sameValue(const Value& a, const Value& b, const std::string& where = "value") {
    if (a.type() != b.type())
        return ::testing::AssertionFailure()
               << where << ": kind differs: " << a.description() << " vs " << b.description();
    switch (a.type()) {
        case Value::Type::Double: {
            double x = a.doubleValue(), y = b.doubleValue();
            if ((std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, sizeof x) == 0)
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << where << ": " << x << " vs " << y;
        }
        case Value::Type::Array:
            if (a.count() != b.count()) return ::testing::AssertionFailure() << where << ": sizes differ";
            for (size_t i = 0; i < a.count(); ++i) {
                auto r = sameValue(a.array()[i], b.array()[i], where + "[" + std::to_string(i) + "]");
                if (!r) return r;
            }
            return ::testing::AssertionSuccess();
        case Value::Type::Dictionary:
            if (a.count() != b.count()) return ::testing::AssertionFailure() << where << ": sizes differ";
            for (const auto& [k, v] : a.dictionary()) {
                auto r = sameValue(v, b.objectForKey(k), where + "." + k);
                if (!r) return r;
            }
            return ::testing::AssertionSuccess();
        default:
            if (a.isEqual(b)) return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << where << ": " << a.description() << " vs " << b.description();
    }
}

Value roundTrip(const Value& v) {
    auto w = PropertyList::writeToText(v);
    EXPECT_TRUE(w.ok()) << w.error;
    auto r = PropertyList::readFromText(w.text);
    EXPECT_TRUE(r.ok()) << r.error << "\n" << w.text;
    return r.value;
}

using testsupport::readFile;

class PropertyListFile : public ::testing::Test {
protected:
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    testsupport::TemporaryFolder folder{"trovex-plist"};
    std::string dir = folder.path();
};

TEST(PropertyList, RoundTripsEveryKindNested) {
    Bytes allBytes;
    for (int i = 0; i < 256; ++i) allBytes.push_back(uint8_t(i));
    Value::Dictionary inner{
        {"empty array", Value::emptyArray()},
        {"empty dict", Value::emptyDictionary()},
        {"list", Value::array({Value(1), Value("two"), Value(3.5), Value(false),
                               Value::array({Value(Value::Dictionary{{"deep", Value(true)}})})})},
    };
    Value::Dictionary top{
        {"string", Value("plain")},
        {"empty string", Value("")},
        {"spaces", Value("  padded  \t")},
        {"unicode", Value("Amélie 日本語 😀 \u00A0")},
        {"markup", Value("<a href=\"x\">&amp; 'q' ]]> </a>")},
        {"line breaks", Value("a\nb\r\nc\rd")},
        {"int max", Value(std::numeric_limits<int64_t>::max())},
        {"int min", Value(std::numeric_limits<int64_t>::min())},
        {"zero", Value(0)},
        {"negative", Value(-42)},
        {"tenth", Value(0.1)},
        {"third", Value(1.0 / 3.0)},
        {"huge", Value(1.7976931348623157e308)},
        {"tiny", Value(5e-324)},
        {"minus zero", Value(-0.0)},
        {"whole real", Value(2.0)},
        {"inf", Value(std::numeric_limits<double>::infinity())},
        {"minus inf", Value(-std::numeric_limits<double>::infinity())},
        {"yes", Value(true)},
        {"no", Value(false)},
        {"date", Value(Date(1700000000.0))},
        {"old date", Value(Date(-2208988800.0))},  // 1900-01-01
        {"bytes", Value(allBytes)},
        {"no bytes", Value(Bytes{})},
        {"inner", Value(inner)},
        {"key <&> ü", Value("odd key")},
        {"", Value("empty key")},
    };
    EXPECT_TRUE(sameValue(roundTrip(Value(top)), Value(top)));

    // a top level that is not a dictionary
    EXPECT_TRUE(sameValue(roundTrip(Value::array({Value("a")})), Value::array({Value("a")})));
    EXPECT_TRUE(sameValue(roundTrip(Value("solo")), Value("solo")));

    Value nan = roundTrip(Value(std::nan("")));
    ASSERT_TRUE(nan.isDouble());
    EXPECT_TRUE(std::isnan(nan.doubleValue()));
}

TEST(PropertyList, WritesStandardHeaderAndLayout) {
    auto w = PropertyList::writeToText(Value(Value::Dictionary{{"k", Value(1)}}));
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(w.text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<plist version=\"1.0\">\n<dict>\n\t<key>k</key>\n\t<integer>1</integer>\n</dict>\n</plist>\n");
}

TEST(PropertyList, TextXmlCannotHoldStillReadsBack) {
    // C0 controls are dropped, invalid UTF-8 becomes U+FFFD, tab and line feed stay.
    Value v = roundTrip(Value(Value::Dictionary{{"bad\x01key", Value("a\x01\x08\x1F"
                                                                     "b\tc\xFF"
                                                                     "d\xEF\xBF\xBF")}}));
    EXPECT_TRUE(sameValue(v, Value(Value::Dictionary{{"badkey", Value("ab\tc\xEF\xBF\xBD"
                                                                      "d")}})));
}

TEST(PropertyList, ReadsHandWrittenDocument) {
    const char* text = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist SYSTEM "http://127.0.0.1/plist.dtd">
<!-- settings -->
<plist version="1.0">
<dict>
    <key>cdata</key><string><![CDATA[<raw> & ]]>text</string>
    <key>entities</key><string>&lt;&amp;&gt;&#233;&#x1F600;</string>
    <key>int</key><integer> -17 </integer>
    <key>plus</key><integer>+5</integer>
    <key>real</key><real>1e3</real>
    <key>inf</key><real>+infinity</real>
    <key>date</key><date>2024-02-29T23:59:58Z</date>
    <key>frac</key><date>1970-01-01T00:00:01.5Z</date>
    <key>data</key><data>
        AAEC
        /w==
    </data>
    <key>empty</key><string/>
    <key>dup</key><integer>1</integer>
    <key>dup</key><integer>2</integer>
</dict>
</plist>)";
    auto r = PropertyList::readFromText(text);
    ASSERT_TRUE(r.ok()) << r.error;
    const Value& v = r.value;
    EXPECT_EQ(v.objectForKey("cdata").string(), "<raw> & text");
    EXPECT_EQ(v.objectForKey("entities").string(), "<&>é😀");
    EXPECT_TRUE(sameValue(v.objectForKey("int"), Value(-17)));
    EXPECT_TRUE(sameValue(v.objectForKey("plus"), Value(5)));
    EXPECT_TRUE(sameValue(v.objectForKey("real"), Value(1000.0)));
    EXPECT_TRUE(std::isinf(v.objectForKey("inf").doubleValue()));
    EXPECT_EQ(v.objectForKey("date").date().timeIntervalSince1970(), 1709251198.0);
    EXPECT_EQ(v.objectForKey("frac").date().timeIntervalSince1970(), 1.5);
    EXPECT_EQ(v.objectForKey("data").data(), (Bytes{0, 1, 2, 255}));
    EXPECT_TRUE(sameValue(v.objectForKey("empty"), Value("")));
    EXPECT_TRUE(sameValue(v.objectForKey("dup"), Value(2)));
}

TEST(PropertyList, MalformedInputGivesAnError) {
    const char* cases[] = {
        "",
        "not xml at all",
        "<plist><dict><key>a</key></dict></plist>",        // key without value
        "<plist><dict><string>x</string></dict></plist>",  // value without key
        "<plist><array><key>a</key></array></plist>",
        "<plist><integer>12x</integer></plist>",
        "<plist><integer>9223372036854775808</integer></plist>",  // past 64 bits
        "<plist><integer></integer></plist>",
        "<plist><real>1.5.2</real></plist>",
        "<plist><real>1e400</real></plist>",
        "<plist><date>2023-02-30T00:00:00Z</date></plist>",
        "<plist><date>2023-01-01 10:00:00</date></plist>",
        "<plist><data>!!!</data></plist>",
        "<plist><data>QQ=A</data></plist>",
        "<plist><true>x</true></plist>",
        "<plist><widget/></plist>",
        "<plist><string>a</string><string>b</string></plist>",
        "<plist></plist>",
        "<plist><string>unclosed</plist>",
        "<plist><string><b>bold</b></string></plist>",
        "<plist><string>&undefined;</string></plist>",
        "<!DOCTYPE plist SYSTEM \"http://127.0.0.1/plist.dtd\">"
        "<plist><string>&undefined;</string></plist>",  // the external subset is never fetched
        // entity expansion and external entities are refused, not followed
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
        "<plist><string>&b;</string></plist>",
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<plist><string>&x;</string></plist>",
    };
    for (const char* text : cases) {
        auto r = PropertyList::readFromText(text);
        EXPECT_EQ(r.status, PropertyList::ReadStatus::Malformed) << text;
        EXPECT_FALSE(r.error.empty()) << text;
        EXPECT_TRUE(r.value.isNull()) << text;
    }
}

TEST(PropertyList, RefusesValuesItCannotHold) {
    EXPECT_FALSE(PropertyList::writeToText(Value()).ok());
    EXPECT_FALSE(PropertyList::writeToText(Value::array({Value("a"), Value()})).ok());
    auto w = PropertyList::writeToText(Value(Value::Dictionary{{"gap", Value()}}));
    EXPECT_FALSE(w.ok());
    EXPECT_NE(w.error.find("gap"), std::string::npos);
}

TEST(PropertyList, DateText) {
    EXPECT_EQ(PropertyList::formatDate(Date(0)), "1970-01-01T00:00:00Z");
    EXPECT_EQ(PropertyList::formatDate(Date(1709251198.9)), "2024-02-29T23:59:58Z");
    EXPECT_EQ(PropertyList::formatDate(Date(-1)), "1969-12-31T23:59:59Z");
    Date d;
    ASSERT_TRUE(PropertyList::parseDate("1969-12-31T23:59:59Z", d));
    EXPECT_EQ(d.timeIntervalSince1970(), -1.0);
}

TEST_F(PropertyListFile, FileRoundTripAndReadStatus) {
    const std::string path = dir + "/prefs.plist";
    Value v(Value::Dictionary{{"a", Value(1)}, {"b", Value("ü")}});
    ASSERT_TRUE(PropertyList::writeToFile(v, path).ok());
    auto r = PropertyList::readFromFile(path);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(sameValue(r.value, v));
    EXPECT_EQ(entries(), std::vector<std::string>{"prefs.plist"});  // no temporary file left

    EXPECT_EQ(PropertyList::readFromFile(dir + "/missing.plist").status, PropertyList::ReadStatus::NotFound);
    EXPECT_EQ(PropertyList::readFromFile(dir).status, PropertyList::ReadStatus::Unreadable);
    std::ofstream(dir + "/junk.plist") << "<plist><dict>";
    auto bad = PropertyList::readFromFile(dir + "/junk.plist");
    EXPECT_EQ(bad.status, PropertyList::ReadStatus::Malformed);
    EXPECT_NE(bad.error.find("junk.plist"), std::string::npos);
}

// A read that fails is told as such, with the system's reason: never taken for an empty or broken document,
// which a caller may set aside or write over.
TEST_F(PropertyListFile, AFailedReadIsUnreadableWithItsReasonNeverMalformed) {
    const std::string whole = dir + "/whole.plist";
    ASSERT_TRUE(PropertyList::writeToFile(Value(Value::Dictionary{{"kept", Value(1)}}), whole).ok());
    const std::string folder = dir + "/folder.plist";
    fs::create_directory(folder);
    struct Case {
        const char* what;
        std::string path;
        int failing;  // an error every read of path fails with; 0: none
        PropertyList::ReadStatus status;
        const char* reason;
    };
    const Case cases[] = {
        {"a disk error on a whole file", whole, EIO, PropertyList::ReadStatus::Unreadable, "Input/output error"},
        {"a folder in the file's place", folder, 0, PropertyList::ReadStatus::Unreadable, "Is a directory"},
        {"no file", dir + "/none.plist", 0, PropertyList::ReadStatus::NotFound, "No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<testsupport::FailingReads> failing;
        if (c.failing) failing.emplace(std::vector<std::string>{c.path}, c.failing);
        auto r = PropertyList::readFromFile(c.path);
        EXPECT_EQ(r.status, c.status) << r.error;
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
        EXPECT_NE(r.error.find(c.path), std::string::npos) << r.error;
        if (failing) {
            EXPECT_GT(failing->failures(), 0);
        }
    }
    // Once the disk reads again, the same file is whole.
    auto again = PropertyList::readFromFile(whole);
    ASSERT_TRUE(again.ok()) << again.error;
    EXPECT_EQ(again.value.dictionary().at("kept").integerValue(), 1);
}

TEST_F(PropertyListFile, OverwriteKeepsPermissions) {
    const std::string path = dir + "/p.plist";
    ASSERT_TRUE(PropertyList::writeToFile(Value(1), path).ok());
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(PropertyList::writeToFile(Value(2), path).ok());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(sameValue(PropertyList::readFromFile(path).value, Value(2)));
}

// In a folder a group shares, one member's rewrite leaves the file to the group as it was: its bits and its group,
// whatever the writer's umask and own group.
TEST_F(PropertyListFile, ARewriteKeepsTheFilesGroupAndBits) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files another group needs the superuser";
    constexpr gid_t kShared = 4242;  // a group that is not this process's own
    const std::string path = dir + "/preferences.plist";
    ASSERT_TRUE(PropertyList::writeToFile(Value(1), path).ok());
    for (mode_t mask : {mode_t{022}, mode_t{077}}) {
        for (mode_t mode : {mode_t{0660}, mode_t{0640}, mode_t{0600}}) {
            SCOPED_TRACE(::testing::Message() << std::oct << "umask " << mask << ", file " << mode);
            ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), kShared), 0);
            ASSERT_EQ(::chmod(path.c_str(), mode), 0);
            {
                testsupport::UmaskScope umask(mask);
                ASSERT_TRUE(PropertyList::writeToFile(Value(int64_t{mode}), path).ok());
            }
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_gid, kShared);
            EXPECT_EQ(st.st_mode & 07777, mode);
            EXPECT_TRUE(sameValue(PropertyList::readFromFile(path).value, Value(int64_t{mode})));
        }
    }
}

// A writer no longer in the file's group cannot give the new file that group: it then keeps the writer's own group,
// which must not be handed the rights the old group had (nobody of the old group can use them any more either).
TEST_F(PropertyListFile, ARewriteByAWriterOutsideTheFilesGroupOpensItToNoOtherGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files another group needs the superuser";
    constexpr gid_t kShared = 4242;  // a group that is not this process's own
    const std::string path = dir + "/preferences.plist";
    ASSERT_TRUE(PropertyList::writeToFile(Value(1), path).ok());
    struct Case {
        mode_t before;
        mode_t after;
    };
    for (const Case& c : {Case{0660, 0600}, Case{0644, 0604}, Case{02670, 0600}}) {
        SCOPED_TRACE(::testing::Message() << std::oct << "file " << c.before);
        ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), kShared), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
        {
            testsupport::OwnGroupsOnly groups;
            ASSERT_TRUE(PropertyList::writeToFile(Value(int64_t{c.before}), path).ok());
        }
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_gid, ::getegid());
        EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << (st.st_mode & 07777);
        EXPECT_TRUE(sameValue(PropertyList::readFromFile(path).value, Value(int64_t{c.before})));
    }
}

TEST_F(PropertyListFile, FailedWriteLeavesOldFile) {
    const std::string path = dir + "/p.plist";
    ASSERT_TRUE(PropertyList::writeToFile(Value("old"), path).ok());
    const std::string before = readFile(path);

    // a value that cannot be written
    EXPECT_FALSE(PropertyList::writeToFile(Value::array({Value()}), path).ok());
    EXPECT_EQ(readFile(path), before);

    // a target that is a folder stays a folder with its contents
    fs::create_directory(dir + "/folder.plist");
    std::ofstream(dir + "/folder.plist/inside") << "x";
    auto w = PropertyList::writeToFile(Value("new"), dir + "/folder.plist");
    EXPECT_FALSE(w.ok());
    EXPECT_TRUE(fs::exists(dir + "/folder.plist/inside"));

    // a folder that does not exist, and one whose "folder" is a file
    EXPECT_FALSE(PropertyList::writeToFile(Value("new"), dir + "/nowhere/p.plist").ok());
    EXPECT_FALSE(PropertyList::writeToFile(Value("new"), path + "/p.plist").ok());
    EXPECT_EQ(readFile(path), before);

    // a folder that cannot be written (root may write anyway)
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(dir.c_str(), 0500), 0);
        EXPECT_FALSE(PropertyList::writeToFile(Value("new"), path).ok());
        ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
        EXPECT_EQ(readFile(path), before);
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"folder.plist", "p.plist"}));  // no temporary file left
}

TEST_F(PropertyListFile, AFileIsWholeUnderItsNameAtOnceWhetherFlushedNowOrLater) {
    for (PropertyList::FlushToDisk flush :
         {PropertyList::FlushToDisk::BeforeAnswering, PropertyList::FlushToDisk::Later}) {
        const std::string path = dir + "/cover.jpg";
        ASSERT_EQ(PropertyList::writeFileAtomically(path, "old", flush), "");
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        ASSERT_EQ(PropertyList::writeFileAtomically(path, std::string(100000, 'x'), flush), "");
        EXPECT_EQ(readFile(path), std::string(100000, 'x'));
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        EXPECT_EQ(PropertyList::flushToDisk(path), "");
        EXPECT_EQ(entries(), std::vector<std::string>{"cover.jpg"});  // no temporary file left
        fs::remove(path);
        EXPECT_EQ(PropertyList::flushToDisk(path), "");  // gone by the time it is flushed: nothing happens
        EXPECT_TRUE(entries().empty());
    }
}

// A disk that takes the bytes but fails to keep them (an input/output error on fsync): a write flushed before it
// answers says so and leaves the file as it was; one flushed later is told by flushToDisk, file or folder; a file that
// replaces another is flushed before its rename whatever the caller asked, so the name keeps the old, whole file.
TEST_F(PropertyListFile, AFlushThatFailsIsReportedAndTheOldFileStays) {
    using testsupport::FailingFlushes;
    const std::string path = dir + "/cover.jpg";
    ASSERT_EQ(PropertyList::writeFileAtomically(path, "old"), "");
    for (PropertyList::FlushToDisk flush :
         {PropertyList::FlushToDisk::BeforeAnswering, PropertyList::FlushToDisk::Later}) {
        FailingFlushes failing({dir});
        const std::string error = PropertyList::writeFileAtomically(path, "new", flush);
        EXPECT_NE(error.find(std::strerror(EIO)), std::string::npos) << error;
        EXPECT_EQ(readFile(path), "old");
        EXPECT_EQ(entries(), std::vector<std::string>{"cover.jpg"});  // no temporary file left
        EXPECT_GT(failing.failures(), 0);
    }

    const std::string added = dir + "/added.jpg";
    {
        FailingFlushes failing({dir});
        ASSERT_EQ(PropertyList::writeFileAtomically(added, "added", PropertyList::FlushToDisk::Later), "");
        EXPECT_EQ(readFile(added), "added");
        const std::string error = PropertyList::flushToDisk(added);
        EXPECT_NE(error.find(std::strerror(EIO)), std::string::npos) << error;
        EXPECT_NE(error.find(added), std::string::npos) << error;
    }
    EXPECT_EQ(PropertyList::flushToDisk(added), "");
    {
        // Only the folder's own flush fails: the name of the file may not be on the disk.
        FailingFlushes failing({dir}, EIO, std::chrono::milliseconds(0), FailingFlushes::Scope::PathsOnly);
        EXPECT_NE(PropertyList::flushToDisk(added).find(std::strerror(EIO)), std::string::npos);
        const std::string error = PropertyList::writeFileAtomically(dir + "/settings.plist", "s");
        EXPECT_NE(error.find("fsync of its folder"), std::string::npos) << error;
    }
}

// A writer killed between making its temporary file and renaming it (here by the file-size limit, half-way through
// its write) leaves that file behind. The next write of the same file removes it once it is over a minute old;
// a temporary file another live writer holds stays, however old, and so does one only just left.
TEST_F(PropertyListFile, TemporaryFilesOfWritesCutShortGoWithTheNextWriteButNotThoseOfLiveWriters) {
    const std::string path = dir + "/preferences.plist";
    ASSERT_TRUE(PropertyList::writeToFile(Value("kept"), path).ok());
    auto temporaries = [&] {
        std::vector<std::string> names;
        for (const std::string& name : entries())
            if (name.starts_with(".preferences.plist.tmp-")) names.push_back(name);
        return names;
    };
    auto age = [&](const std::string& name, std::chrono::minutes by) {
        fs::last_write_time(dir + "/" + name, fs::file_time_type::clock::now() - by);
    };

    // A write cut short by a real kill.
    std::fflush(nullptr);
    const pid_t killed = fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 4096;
        ::signal(SIGXFSZ, SIG_DFL);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        (void)PropertyList::writeToFile(Value(std::string(1 << 20, 'n')), path);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    ASSERT_EQ(temporaries().size(), 1u);
    const std::string leftByTheKill = temporaries().front();
    EXPECT_TRUE(sameValue(PropertyList::readFromFile(path).value, Value("kept")));

    // Another writer, alive, in the middle of its write: it holds its temporary file.
    int ready[2], finish[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(finish), 0);
    const std::string live = ".preferences.plist.tmp-0123456789abcdef";
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        const int fd = ::open((dir + "/" + live).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(fd, "<?xml", 5) != 5) _exit(3);
        (void)!::write(ready[1], "r", 1);
        char done = 0;
        (void)!::read(finish[0], &done, 1);
        _exit(0);
    }
    ::close(ready[1]);
    ::close(finish[0]);
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    // And one left a moment ago, by a writer that may be between its last write and its rename.
    const std::string justLeft = ".preferences.plist.tmp-fedcba9876543210";
    std::ofstream(dir + "/" + justLeft) << "<?xml";
    age(leftByTheKill, std::chrono::minutes(10));
    age(live, std::chrono::minutes(10));

    ASSERT_TRUE(PropertyList::writeToFile(Value("next"), path).ok());
    EXPECT_TRUE(sameValue(PropertyList::readFromFile(path).value, Value("next")));
    std::vector<std::string> expected{live, justLeft};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(temporaries(), expected);

    // Once that writer is killed too, and a while has passed, the next write removes what both left.
    ASSERT_EQ(::kill(writer, SIGKILL), 0);
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ::close(ready[0]);
    ::close(finish[1]);
    age(justLeft, std::chrono::minutes(2));
    ASSERT_TRUE(PropertyList::writeToFile(Value("last"), path).ok());
    EXPECT_TRUE(temporaries().empty());
    EXPECT_EQ(entries(), std::vector<std::string>{"preferences.plist"});
}

}  // namespace
}  // namespace trovex::platform
