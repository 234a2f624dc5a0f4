// A store on a real disk that goes away or has no room: what a save called done keeps, and an opening that never
// ends the program.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "StoreTestModel.h"
#include "platform/store/FetchRequest.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"

namespace trovex::platform {
namespace {

namespace fs = std::filesystem;
using testsupport::SmallDisk;

std::set<std::string> genreNames(ManagedObjectContext& ctx) {
    std::set<std::string> names;
    for (const ManagedObjectPtr& genre : ctx.executeFetchRequest(FetchRequest("Genre")))
        names.insert(genre->valueForKey("Name").stringValue());
    return names;
}

void makeStoreWithGenres(const std::string& path, const std::shared_ptr<const ManagedObjectModel>& model,
                         std::initializer_list<const char*> names) {
    StoreError error;
    auto store = SQLiteStore::open(path, model, StoreCreation::IfMissing, &error);
    ASSERT_NE(store, nullptr) << error.message;
    ManagedObjectContext ctx(model, store);
    for (const char* name : names) ctx.insertNewObject("Genre")->setValueForKey(Value(name), "Name");
    ASSERT_TRUE(ctx.save(&error)) << error.message;
    store->close();
}

// The integrity check of the store file as it lies on the disk (opened immutable, which needs no side files, so it
// can be read on a full disk too).
std::string integrityOf(const std::string& path) {
    sqlite3* db = nullptr;
    std::string answer;
    const std::string uri = "file:" + path + "?immutable=1";
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            answer = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
    }
    if (answer.empty()) answer = sqlite3_errmsg(db);
    sqlite3_close_v2(db);
    return answer;
}

// Each save returns only once what it stored is on the disk: a stick pulled out (the file system stopped with
// nothing more flushed) right after the saves loses none of them.
TEST(StoreDiskTest, SavesCalledDoneAreKeptWhenTheDiskIsPulledOutRightAfter) {
    SmallDisk disk(16 << 20, SmallDisk::Kind::Ext4SmallBlocks);
    if (!disk.available()) GTEST_SKIP() << disk.whyNot();
    auto model = storetest::makeModel();
    const std::string path = disk.file("store.sqlite");
    makeStoreWithGenres(path, model, {"Before"});
    {
        StoreError error;
        auto store = SQLiteStore::open(path, model, &error);
        ASSERT_NE(store, nullptr) << error.message;
        ManagedObjectContext ctx(model, store);
        for (const char* name : {"First save", "Second save"}) {
            ctx.insertNewObject("Genre")->setValueForKey(Value(name), "Name");
            ASSERT_TRUE(ctx.save(&error)) << error.message;
        }
        // An edit saved last, over a value the file already held.
        auto before = ctx.executeFetchRequest(FetchRequest("Genre", Predicate::parse("Name == 'Before'")));
        ASSERT_EQ(before.size(), 1u);
        before.front()->setValueForKey(Value("Edited"), "Name");
        ASSERT_TRUE(ctx.save(&error)) << error.message;
        ASSERT_TRUE(disk.pullOut()) << disk.whyNot();
        store->close();
    }
    ASSERT_TRUE(disk.putBack()) << disk.whyNot();
    EXPECT_EQ(integrityOf(path), "ok");
    StoreError error;
    auto store = SQLiteStore::open(path, model, &error);
    ASSERT_NE(store, nullptr) << error.message;
    ManagedObjectContext ctx(model, store);
    EXPECT_EQ(genreNames(ctx), (std::set<std::string>{"Edited", "First save", "Second save"}));
}

// On a disk with small blocks and almost no room, the index SQLite maps beside the store cannot get its blocks:
// the opening (run in a child, so that a crash fails the test and ends nothing else) then fails or goes on with
// the disk's reason, never with a signal, and the store keeps everything it held.
TEST(StoreDiskTest, OpeningAStoreOnANearlyFullDiskNeverCrashes) {
    SmallDisk disk(4 << 20, SmallDisk::Kind::Ext4SmallBlocks);
    if (!disk.available()) GTEST_SKIP() << disk.whyNot();
    auto model = storetest::makeModel();
    const std::string path = disk.file("store.sqlite");
    makeStoreWithGenres(path, model, {"Kept"});
    const std::string reasonFile = storetest::freshStorePath("opening-reason");

    // What the child did: opened and saved, opened and refused the save (with the disk's reason), refused to open.
    enum Outcome { Saved = 10, SaveRefused = 11, OpeningRefused = 12 };
    for (uint64_t freeKiB = 0; freeKiB <= 40; freeKiB += 1) {
        disk.fillLeaving(freeKiB * 1024);
        SCOPED_TRACE(std::to_string(disk.freeBytes()) + " bytes free");
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            StoreError error;
            auto store = SQLiteStore::open(path, model, &error);
            int outcome = OpeningRefused;
            if (store) {
                ManagedObjectContext ctx(model, store);
                ctx.insertNewObject("Genre")->setValueForKey(Value("Added"), "Name");
                outcome = ctx.save(&error) ? Saved : SaveRefused;
                store->close();
            }
            // A store opened read-only for want of room says so in its refusal's message.
            std::ofstream(reasonFile) << (error.reason.empty() ? error.message : error.reason);
            _exit(outcome);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_FALSE(WIFSIGNALED(status)) << "the opening was ended by " << strsignal(WTERMSIG(status));
        ASSERT_TRUE(WIFEXITED(status));
        std::ifstream in(reasonFile);
        const std::string reason((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (WEXITSTATUS(status) != Saved) {
            EXPECT_TRUE(WEXITSTATUS(status) == SaveRefused || WEXITSTATUS(status) == OpeningRefused)
                << WEXITSTATUS(status);
            EXPECT_NE(reason.find(std::strerror(ENOSPC)), std::string::npos) << reason;
        }
        EXPECT_EQ(integrityOf(path), "ok");
    }
    disk.freeFiller();
    StoreError error;
    auto store = SQLiteStore::open(path, model, &error);
    ASSERT_NE(store, nullptr) << error.message;
    ManagedObjectContext ctx(model, store);
    EXPECT_TRUE(genreNames(ctx).count("Kept"));
    std::error_code ec;
    fs::remove(reasonFile, ec);
}

}  // namespace
}  // namespace trovex::platform
