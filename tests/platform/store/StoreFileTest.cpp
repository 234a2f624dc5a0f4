#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "StoreTestModel.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "support/FailingReads.h"
#include "support/TestFiles.h"

namespace trovex::platform {
namespace {

namespace fs = std::filesystem;

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class StoreFileTest : public ::testing::Test {
protected:
    std::shared_ptr<const ManagedObjectModel> model = storetest::makeModel();
    fs::path folder = fs::path(storetest::freshStorePath("folder"));
    std::string path;

    void SetUp() override {
        fs::create_directories(folder);
        path = (folder / "store.sqlite").string();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::shared_ptr<PersistentStoreCoordinator> coordinatorFor(const std::string& at) {
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
        StoreError error;
        EXPECT_TRUE(coordinator->addStore(at, StoreCreation::IfMissing, &error)) << error.message;
        return coordinator;
    }
    // What a separate process gets when it opens the store at path: the error code, or -1 when it opened it.
    int64_t openInAnotherProcess(const std::string& at) {
        pid_t child = fork();
        if (child == 0) {
            StoreError error;
            auto store = SQLiteStore::open(at, model, &error);
            _exit(store ? 200 : static_cast<int>(error.code));
        }
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status));
        int code = WEXITSTATUS(status);
        return code == 200 ? -1 : code;
    }
    // The names in a folder, sorted.
    static std::vector<std::string> namesIn(const fs::path& at) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(at)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // A closed store at the path, holding genres.
    void writeStore(const std::string& at, int genres = 3) {
        auto coordinator = coordinatorFor(at);
        ManagedObjectContext ctx(coordinator);
        storetest::insertNamed(ctx, "Genre", "g", genres);
        ASSERT_TRUE(ctx.save());
        coordinator->removeStore();
    }
    // Saves a movie with each title through the context.
    static void saveMovies(ManagedObjectContext& ctx, std::initializer_list<const char*> titles) {
        for (const char* title : titles) ctx.insertNewObject("Movie")->setValueForKey(Value(title), "Title");
        ASSERT_TRUE(ctx.save());
    }
    static size_t count(ManagedObjectContext& ctx, const char* entity) {
        StoreError error;
        size_t n = ctx.countForFetchRequest(FetchRequest(entity), &error);
        EXPECT_EQ(error.code, StoreError::None) << error.message;
        return n;
    }
};

// The names of the value, kind and listing indexes in the file and its schema version, read beside the store.
struct FileSchema {
    std::vector<std::string> valueIndexes;
    int64_t version = -1;
};
FileSchema fileSchemaAt(const std::string& path) {
    FileSchema schema;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(
        db,
        "SELECT name FROM sqlite_master WHERE type = 'index' AND (name LIKE '%\\_value\\_%' ESCAPE '\\' OR name LIKE "
        "'%\\_kind\\_%' ESCAPE '\\' OR name LIKE '%\\_listing\\_%' ESCAPE '\\') ORDER BY name",
        -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        schema.valueIndexes.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db, "PRAGMA schema_version", -1, &s, nullptr);
    if (sqlite3_step(s) == SQLITE_ROW) schema.version = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return schema;
}

// The attributes looked up one value at a time, the to-one keys read per kind of row and the keys a kind is listed by
// keep an index: made with a new store, added once to a store written before such indexes were kept (its rows read
// the same after), and not made again at later openings.
TEST_F(StoreFileTest, ValueIndexesAreMadeWithTheStoreAndAddedOnceToAnOlderOne) {
    const std::vector<std::string> expected = {"ItemDelegate_kind_UniqueID", "ItemDelegate_value_UniqueID",
                                               "Item_kind_to_Movie",         "Item_listing_Movie",
                                               "Item_value_RunningTime",     "Item_value_Title"};
    {
        auto store = SQLiteStore::open(path, model, StoreCreation::IfMissing);
        ASSERT_NE(store, nullptr);
        ManagedObjectContext ctx(model, store);
        saveMovies(ctx, {"Eve", "Zorro", "Amélie"});
    }
    EXPECT_EQ(fileSchemaAt(path).valueIndexes, expected);

    // As an older version left it: no value index.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    for (const std::string& name : expected)
        ASSERT_EQ(sqlite3_exec(db, ("DROP INDEX \"" + name + "\"").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ASSERT_TRUE(fileSchemaAt(path).valueIndexes.empty());

    int64_t versionAfterAdding = -1;
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE("opening " + std::to_string(opening));
        auto store = SQLiteStore::open(path, model);
        ASSERT_NE(store, nullptr);
        ManagedObjectContext ctx(model, store);
        auto found = ctx.executeFetchRequest(FetchRequest("Movie", Predicate::parse("Title == %@", {Value("Zorro")})));
        ASSERT_EQ(found.size(), 1u);
        store->close();
        FileSchema schema = fileSchemaAt(path);
        EXPECT_EQ(schema.valueIndexes, expected);
        if (opening == 0) versionAfterAdding = schema.version;
        EXPECT_EQ(schema.version, versionAfterAdding);  // the second opening changed nothing
    }

    // A store that cannot be written opens without them and still answers.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP INDEX \"Item_value_Title\"", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    auto readOnly = SQLiteStore::openReadOnly(path, model);
    ASSERT_NE(readOnly, nullptr);
    ManagedObjectContext ctx(model, readOnly);
    EXPECT_EQ(ctx.executeFetchRequest(FetchRequest("Movie", Predicate::parse("Title == 'Eve'"))).size(), 1u);
    readOnly->close();
    EXPECT_EQ(fileSchemaAt(path).valueIndexes,
              (std::vector<std::string>{"ItemDelegate_kind_UniqueID", "ItemDelegate_value_UniqueID",
                                        "Item_kind_to_Movie", "Item_listing_Movie", "Item_value_RunningTime"}));
}

// Texts kept by key in a table the model declares beside its entities: a store written before the table was declared
// gets it at its next opening; a version that does not know it still opens the store and reads its rows; a store that
// cannot be written keeps no such text and says why.
TEST_F(StoreFileTest, AKeyedTextTableIsAddedAtOpeningAndOlderReadersPassItOver) {
    const std::string table = "_agreed";
    auto declaring = storetest::makeModel(1, {table});
    {
        auto store = SQLiteStore::open(path, model, StoreCreation::IfMissing);
        ASSERT_NE(store, nullptr);
        ManagedObjectContext ctx(model, store);
        saveMovies(ctx, {"Eve", "Zorro"});
    }
    {
        auto store = SQLiteStore::open(path, declaring);
        ASSERT_NE(store, nullptr);
        StoreError error;
        EXPECT_EQ(store->keyedText(table, "k1", &error), std::nullopt);
        EXPECT_EQ(error.code, StoreError::None) << error.message;
        ASSERT_TRUE(store->setKeyedText(table, "k1", std::string("<movie>one</movie>"), &error)) << error.message;
        ASSERT_TRUE(store->setKeyedText(table, "k2", std::string("two"), &error)) << error.message;
        ASSERT_TRUE(store->setKeyedText(table, "k1", std::string("<movie>one again</movie>"), &error));
        ASSERT_TRUE(store->setKeyedText(table, "k2", std::nullopt, &error)) << error.message;
        EXPECT_EQ(store->keyedText(table, "k1"), "<movie>one again</movie>");
        EXPECT_EQ(store->keyedText(table, "k2"), std::nullopt);
        // Several at once, one replacing what was kept.
        ASSERT_TRUE(store->setKeyedTexts(table, {{"k3", "three"}, {"k1", "one at last"}}, &error)) << error.message;
        EXPECT_EQ(store->keyedText(table, "k1"), "one at last");
        EXPECT_EQ(store->keyedText(table, "k3"), "three");
        // A table the model does not declare is none of its business.
        EXPECT_FALSE(store->setKeyedText("Item", "k1", std::string("x"), &error));
        EXPECT_FALSE(store->setKeyedTexts("Item", {{"k1", "x"}}, &error));
    }
    // The version before: its rows as they were, the table passed over.
    {
        auto store = SQLiteStore::open(path, model);
        ASSERT_NE(store, nullptr);
        ManagedObjectContext ctx(model, store);
        EXPECT_EQ(count(ctx, "Movie"), 2u);
        saveMovies(ctx, {"Amélie"});
    }
    {
        auto store = SQLiteStore::open(path, declaring);
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->keyedText(table, "k1"), "one at last");
    }

    // Read-only, without the table: no text, and nothing can be kept.
    const std::string older = (folder / "older.sqlite").string();
    writeStore(older);
    auto readOnly = SQLiteStore::openReadOnly(older, declaring);
    ASSERT_NE(readOnly, nullptr);
    StoreError error;
    EXPECT_EQ(readOnly->keyedText(table, "k1", &error), std::nullopt);
    EXPECT_NE(error.code, StoreError::None);
    EXPECT_FALSE(readOnly->setKeyedText(table, "k1", std::string("x"), &error));
    EXPECT_EQ(error.code, StoreError::ReadOnly);
    error = {};
    EXPECT_FALSE(readOnly->setKeyedTexts(table, {{"k1", "x"}}, &error));
    EXPECT_EQ(error.code, StoreError::ReadOnly);
}

// A reader reads the open store's file through a connection of its own: each read answers what the store has
// committed by then (a list sorted in a text order and a count asked again see a later save), it writes nothing, and
// once it is closed the store is again the last to leave the file (its log ends with it).
TEST_F(StoreFileTest, AReaderAnswersWhatTheStoreCommittedAndWritesNothing) {
    auto store = SQLiteStore::open(path, model, StoreCreation::IfMissing);
    ASSERT_NE(store, nullptr);
    ManagedObjectContext writer(model, store);
    saveMovies(writer, {"Eve", "Zorro", "Amélie"});

    StoreError error;
    auto reader = store->openReader(&error);
    ASSERT_NE(reader, nullptr) << error.message;
    EXPECT_TRUE(reader->isReadOnly());
    EXPECT_EQ(reader->identifier(), store->identifier());
    FetchRequest byTitle("Movie", std::nullopt, {SortDescriptor("Title", true, "localizedCaseInsensitiveCompare:")});
    byTitle.setFetchBatchSize(2);
    auto titlesReadBy = [&](const std::shared_ptr<SQLiteStore>& through) {
        ManagedObjectContext ctx(model, through);
        std::vector<std::string> titles;
        for (const ManagedObjectPtr& movie : ctx.executeFetchRequest(byTitle))
            titles.push_back(movie->valueForKey("Title").stringValue());
        EXPECT_EQ(ctx.countForFetchRequest(FetchRequest("Movie")), titles.size());
        return titles;
    };
    EXPECT_EQ(titlesReadBy(reader), (std::vector<std::string>{"Amélie", "Eve", "Zorro"}));

    saveMovies(writer, {"Bambi"});
    const std::vector<std::string> now = {"Amélie", "Bambi", "Eve", "Zorro"};
    EXPECT_EQ(titlesReadBy(reader), now);
    EXPECT_EQ(titlesReadBy(store), now);

    {
        ManagedObjectContext ctx(model, reader);
        ctx.insertNewObject("Movie")->setValueForKey(Value("Heat"), "Title");
        StoreError refused;
        EXPECT_FALSE(ctx.save(&refused));
        EXPECT_EQ(refused.code, StoreError::ReadOnly);
    }
    EXPECT_EQ(titlesReadBy(store), now);

    reader->close();
    store->close();
    EXPECT_FALSE(fs::exists(path + "-wal"));
    EXPECT_EQ(store->openReader(&error), nullptr);
}

// A reader that keeps the rows of shared objects answers them as the file holds them, as a reader keeping nothing
// does: within a reading at one moment as at that moment, and after another connection's save or deletion, anew.
TEST_F(StoreFileTest, AReaderKeepingSharedRowsAnswersAsTheFileHoldsThem) {
    auto store = SQLiteStore::open(path, model, StoreCreation::IfMissing);
    ASSERT_NE(store, nullptr);
    ManagedObjectContext writer(model, store);
    ManagedObjectPtr ann = writer.insertNewObject("Actor");
    ManagedObjectPtr bob = writer.insertNewObject("Actor");
    ann->setValueForKey(Value("Ann"), "Name");
    bob->setValueForKey(Value("Bob"), "Name");
    ASSERT_TRUE(writer.save());
    const std::vector<int64_t> keys = {ann->objectID().primaryKey(), bob->objectID().primaryKey()};

    const EntityDescription& actor = *model->entity("Actor");
    const size_t name = actor.attribute("Name")->index;
    StoreError error;
    auto keeping = store->openReader(&error);
    auto plain = store->openReader(&error);
    ASSERT_NE(keeping, nullptr) << error.message;
    ASSERT_NE(plain, nullptr) << error.message;
    keeping->keepSharedRowsOf({&actor});
    auto namesReadBy = [&](const std::shared_ptr<SQLiteStore>& reader) {
        std::map<int64_t, std::string> names;
        EXPECT_TRUE(reader->readFamilyRowsWithKeys(
            actor, keys, [&](SQLiteStore::Row& row) { names[row.primaryKey] = row.values[name].stringValue(); }));
        return names;
    };
    auto expectNames = [&](const std::map<int64_t, std::string>& expected) {
        EXPECT_EQ(namesReadBy(keeping), expected);
        EXPECT_EQ(namesReadBy(keeping), expected);  // the second time from what it kept
        EXPECT_EQ(namesReadBy(plain), expected);
    };
    expectNames({{keys[0], "Ann"}, {keys[1], "Bob"}});

    ASSERT_TRUE(keeping->beginReading());
    ASSERT_TRUE(plain->beginReading());
    expectNames({{keys[0], "Ann"}, {keys[1], "Bob"}});
    ann->setValueForKey(Value("Anna"), "Name");
    ASSERT_TRUE(writer.save());
    expectNames({{keys[0], "Ann"}, {keys[1], "Bob"}});
    keeping->endReading();
    plain->endReading();
    expectNames({{keys[0], "Anna"}, {keys[1], "Bob"}});

    writer.deleteObject(*bob);
    ASSERT_TRUE(writer.save());
    expectNames({{keys[0], "Anna"}});
    ASSERT_TRUE(keeping->beginReading());
    ASSERT_TRUE(plain->beginReading());
    expectNames({{keys[0], "Anna"}});
    keeping->endReading();
    plain->endReading();
    keeping->close();
    plain->close();
}

// What was read of one store is kept by its address and commit count; a store opened after another was closed (the
// allocator may give it the same address) must not count as the closed one did, or the old rows would answer.
TEST_F(StoreFileTest, StoresOpenedOneAfterAnotherNeverCountCommitsAlike) {
    std::set<uint64_t> counts;
    for (int opening = 0; opening < 3; ++opening) {
        auto store = SQLiteStore::open(path, model, StoreCreation::IfMissing);
        ASSERT_NE(store, nullptr);
        EXPECT_TRUE(counts.insert(store->commitCount()).second) << "opening " << opening;
        ManagedObjectContext ctx(model, store);
        ctx.insertNewObject("Movie")->setValueForKey(Value("Eve"), "Title");
        ASSERT_TRUE(ctx.save());
        EXPECT_TRUE(counts.insert(store->commitCount()).second) << "opening " << opening << " after a save";
        store->close();
    }
}

// The file under an open store goes away or is swapped for another: the save must not pretend.
TEST_F(StoreFileTest, ASaveAfterTheStoreFileWentAwayFailsAndKeepsTheChanges) {
    struct Case {
        const char* what;
        std::function<void(const std::string&, const fs::path&)> act;
    };
    const std::vector<Case> cases = {
        {"file removed",
         [](const std::string& p, const fs::path&) {
             for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(p + suffix);
         }},
        {"file replaced",
         [](const std::string& p, const fs::path& dir) {
             std::ofstream(dir / "other") << "another file";
             fs::rename(dir / "other", p);
         }},
        {"folder removed", [](const std::string&, const fs::path& dir) { fs::remove_all(dir); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(folder);
        auto coordinator = coordinatorFor(path);
        ManagedObjectContext ctx(coordinator);
        ctx.insertNewObject("Genre")->setValueForKey(Value("Saved"), "Name");
        ASSERT_TRUE(ctx.save());

        c.act(path, folder);
        auto pending = ctx.insertNewObject("Genre");
        pending->setValueForKey(Value("Pending"), "Name");
        StoreError error;
        EXPECT_FALSE(ctx.save(&error));
        EXPECT_EQ(error.code, StoreError::FileMoved);
        EXPECT_NE(error.message.find(path), std::string::npos) << error.message;
        EXPECT_TRUE(ctx.hasChanges());
        EXPECT_TRUE(pending->isInserted());
        EXPECT_TRUE(pending->objectID().isTemporaryID());
        coordinator->removeStore();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
}

// A disk taken away and put back gives the store's file a new identity on disk. The file that holds exactly what the
// last commit wrote is this store again, and the next save goes into it; a copy from before the last commit (a
// backup put in its place, say) is not, and the save is refused with the changes kept.
TEST_F(StoreFileTest, TheSameStorePutBackTakesTheNextSaveAndAnOlderCopyDoesNot) {
    auto filesNow = [this](const fs::path& into) {
        fs::create_directories(into);
        for (const char* suffix : {"", "-wal"})
            if (fs::exists(path + suffix)) fs::copy_file(path + suffix, into / (std::string("store") + suffix));
    };
    // What a disk mounted anew shows: the same bytes under new inodes, the shared-memory index rebuilt.
    auto putBack = [this](const fs::path& from) {
        fs::remove(path + "-shm");
        for (const char* suffix : {"", "-wal"}) {
            fs::remove(path + suffix);
            if (fs::exists(from / (std::string("store") + suffix)))
                fs::copy_file(from / (std::string("store") + suffix), path + suffix);
        }
    };
    auto names = [this] {
        std::set<std::string> found;
        auto reader = SQLiteStore::openReadOnly(path, model, nullptr);
        if (!reader) return found;
        {
            ManagedObjectContext ctx(model, reader);
            for (const auto& genre : ctx.executeFetchRequest(FetchRequest("Genre")))
                found.insert(genre->valueForKey("Name").stringValue());
        }
        reader->close();
        return found;
    };
    auto coordinator = coordinatorFor(path);
    ManagedObjectContext ctx(coordinator);
    ctx.insertNewObject("Genre")->setValueForKey(Value("First"), "Name");
    ASSERT_TRUE(ctx.save());
    filesNow(folder / "older");
    ctx.insertNewObject("Genre")->setValueForKey(Value("Second"), "Name");
    ASSERT_TRUE(ctx.save());
    filesNow(folder / "same");

    putBack(folder / "same");
    ctx.insertNewObject("Genre")->setValueForKey(Value("After the disk came back"), "Name");
    StoreError error;
    ASSERT_TRUE(ctx.save(&error)) << error.message;
    EXPECT_FALSE(ctx.hasChanges());

    putBack(folder / "older");
    ctx.insertNewObject("Genre")->setValueForKey(Value("Pending"), "Name");
    EXPECT_FALSE(ctx.save(&error));
    EXPECT_EQ(error.code, StoreError::FileMoved);
    EXPECT_TRUE(ctx.hasChanges());
    EXPECT_EQ(names(), (std::set<std::string>{"First"})) << "the older copy was written to";
    coordinator->removeStore();

    putBack(folder / "same");
    EXPECT_EQ(names(), (std::set<std::string>{"First", "Second"}));
}

// The store's file under a new identity on disk whose first bytes cannot be read: the save is refused with the
// changes kept, and told as a read failure with the system's reason, not as a file moved or replaced. Once the
// file reads again, it is this store and takes the save.
TEST_F(StoreFileTest, AStoreFileWhoseHeaderFailsToReadIsToldAsUnreadableAndRefusesTheSave) {
    auto coordinator = coordinatorFor(path);
    ManagedObjectContext ctx(coordinator);
    ctx.insertNewObject("Genre")->setValueForKey(Value("Saved"), "Name");
    ASSERT_TRUE(ctx.save());
    // The same bytes under a new inode, as a disk mounted anew shows them.
    fs::copy_file(path, folder / "copy");
    fs::rename(folder / "copy", path);

    ctx.insertNewObject("Genre")->setValueForKey(Value("Pending"), "Name");
    StoreError error;
    {
        testsupport::FailingReads failing({path});
        EXPECT_FALSE(ctx.save(&error));
        EXPECT_GT(failing.failures(), 0);
    }
    EXPECT_NE(error.code, StoreError::FileMoved) << error.message;
    EXPECT_EQ(error.reason, std::strerror(EIO)) << error.message;
    EXPECT_NE(error.message.find(path), std::string::npos) << error.message;
    EXPECT_TRUE(ctx.hasChanges());

    ASSERT_TRUE(ctx.save(&error)) << error.message;
    coordinator->removeStore();
}

TEST_F(StoreFileTest, AnEmptyOrTruncatedFileIsRefusedAndLeftAsItWas) {
    // Zero bytes: refused even where a new store may be made.
    { std::ofstream touch(path); }
    StoreError error;
    PersistentStoreCoordinator coordinator(model);
    for (StoreCreation creation : {StoreCreation::Never, StoreCreation::IfMissing}) {
        error = StoreError();
        EXPECT_FALSE(coordinator.addStore(path, creation, &error));
        EXPECT_EQ(error.code, StoreError::NotAStore) << error.message;
        EXPECT_EQ(fs::file_size(path), 0u);
        EXPECT_FALSE(fs::exists(path + "-wal"));
    }

    // A store cut short after its data reached the main file.
    fs::remove(path);
    {
        auto c = coordinatorFor(path);
        ManagedObjectContext ctx(c);
        for (int i = 0; i < 2000; ++i) {
            ctx.insertNewObject("Genre")->setValueForKey(Value(std::string(200, 'x') + std::to_string(i)), "Name");
        }
        ASSERT_TRUE(ctx.save());
    }
    ASSERT_FALSE(fs::exists(path + "-wal"));  // checkpointed at close
    fs::resize_file(path, fs::file_size(path) / 2);
    const std::string before = fileBytes(path);
    error = StoreError();
    EXPECT_FALSE(coordinator.addStore(path, &error));
    EXPECT_NE(error.code, StoreError::None);
    EXPECT_TRUE(fileBytes(path) == before);
}

TEST_F(StoreFileTest, NothingAtThePathIsAStoreOnlyWhenCreationIsAsked) {
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
    StoreError error;
    EXPECT_FALSE(coordinator->addStore(path, &error));
    EXPECT_EQ(error.code, StoreError::NoStoreFile);
    EXPECT_FALSE(fs::exists(path));

    ASSERT_TRUE(coordinator->addStore(path, StoreCreation::IfMissing, &error)) << error.message;
    {
        ManagedObjectContext ctx(coordinator);
        ctx.insertNewObject("Genre")->setValueForKey(Value("Kept"), "Name");
        ASSERT_TRUE(ctx.save(&error)) << error.message;
    }
    coordinator->removeStore();
    // Asked again, the store that is there now is opened, not made anew.
    ASSERT_TRUE(coordinator->addStore(path, StoreCreation::IfMissing, &error)) << error.message;
    ManagedObjectContext again(coordinator);
    EXPECT_EQ(count(again, "Genre"), 1u);
}

TEST_F(StoreFileTest, AForeignDatabaseIsRefusedWithoutBeingChanged) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('keep me');", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const std::string before = fileBytes(path);

    StoreError error;
    PersistentStoreCoordinator coordinator(model);
    EXPECT_FALSE(coordinator.addStore(path, &error));
    EXPECT_EQ(error.code, StoreError::NotAStore) << error.message;
    EXPECT_TRUE(fileBytes(path) == before);  // still in its own journal mode, not switched to WAL
    EXPECT_FALSE(fs::exists(path + "-wal"));
}

// A second coordinator on the file would count primary keys of its own and collide with the first one's
// saves: it is refused, from this process or another, until the first one lets go.
TEST_F(StoreFileTest, AStoreFileHasOneOpenerAtATime) {
    auto first = coordinatorFor(path);
    {
        PersistentStoreCoordinator second(model);
        StoreError error;
        EXPECT_FALSE(second.addStore(path, &error));
        EXPECT_EQ(error.code, StoreError::InUse);
        EXPECT_NE(error.message.find(path), std::string::npos) << error.message;
        EXPECT_EQ(SQLiteStore::open(path, model, &error), nullptr);
        EXPECT_EQ(error.code, StoreError::InUse);
        // Another name for the same file is the same file.
        fs::create_symlink(path, folder / "alias.sqlite");
        EXPECT_FALSE(second.addStore((folder / "alias.sqlite").string(), &error));
        EXPECT_EQ(error.code, StoreError::InUse);
    }
    EXPECT_EQ(openInAnotherProcess(path), StoreError::InUse);

    // The first coordinator's contexts, on any thread, keep working through its one store.
    ManagedObjectContext one(first);
    auto side = std::make_shared<ManagedObjectContext>(first, ManagedObjectContext::ConcurrencyType::PrivateQueue);
    for (int round = 0; round < 3; ++round) {
        one.insertNewObject("Genre")->setValueForKey(Value("main"), "Name");
        ASSERT_TRUE(one.save());
        side->performAndWait([&] {
            side->insertNewObject("Genre")->setValueForKey(Value("side"), "Name");
            EXPECT_TRUE(side->save());
        });
    }
    EXPECT_EQ(count(one, "Genre"), 6u);

    first->removeStore();
    EXPECT_EQ(openInAnotherProcess(path), -1);
    auto second = coordinatorFor(path);
    ManagedObjectContext two(second);
    EXPECT_EQ(count(two, "Genre"), 6u);
}

TEST_F(StoreFileTest, ACopyOfAnOpenStoreHoldsItsSavedStateInOneFile) {
    auto coordinator = coordinatorFor(path);
    ManagedObjectContext ctx(coordinator);
    auto movie = ctx.insertNewObject("Movie");
    movie->setValueForKey(Value("Saved"), "Title");
    movie->addRelatedObject(ctx.insertNewObject("Genre").get(), "Genres");
    ASSERT_TRUE(ctx.save());
    ASSERT_TRUE(fs::exists(path + "-wal"));  // the saved rows are still in the journal
    ctx.insertNewObject("Movie")->setValueForKey(Value("Unsaved"), "Title");

    const std::string copy = (folder / "copy.sqlite").string();
    StoreError error;
    ASSERT_TRUE(coordinator->copyStoreTo(copy, &error)) << error.message;
    for (const std::string& side : SQLiteStore::filesOfStoreAt(copy)) {
        if (side != copy) {
            EXPECT_FALSE(fs::exists(side)) << side;
        }
    }
    // The original goes on; the copy opens (beside it) with what was saved.
    ASSERT_TRUE(ctx.save(&error)) << error.message;
    auto other = coordinatorFor(copy);
    ManagedObjectContext reader(other);
    auto movies = reader.executeFetchRequest(FetchRequest("Movie"));
    ASSERT_EQ(movies.size(), 1u);
    EXPECT_EQ(movies[0]->stringForKey("Title"), "Saved");
    EXPECT_EQ(movies[0]->relatedObjects("Genres").size(), 1u);

    // Nothing is written over, and without a store there is nothing to copy.
    const std::string before = fileBytes(copy);
    EXPECT_FALSE(coordinator->copyStoreTo(copy, &error));
    EXPECT_EQ(error.code, StoreError::FileExists);
    EXPECT_FALSE(coordinator->copyStoreTo(path, &error));
    EXPECT_EQ(error.code, StoreError::FileExists);
    EXPECT_TRUE(fileBytes(copy) == before);
    EXPECT_FALSE(coordinator->copyStoreTo((folder / "missing" / "copy.sqlite").string(), &error));
    EXPECT_EQ(error.code, StoreError::SQLite);
    PersistentStoreCoordinator empty(model);
    EXPECT_FALSE(empty.copyStoreTo((folder / "none.sqlite").string(), &error));
    EXPECT_EQ(error.code, StoreError::NoStore);
    EXPECT_FALSE(fs::exists(folder / "none.sqlite"));
}

// A commit that fills the log leaves the copy back into the file, and its sync, to a thread of its own; the
// store's own connection still ends the log when it closes.
TEST_F(StoreFileTest, ALongLogIsCopiedBackOffTheCommittingThread) {
    auto coordinator = coordinatorFor(path);
    ManagedObjectContext ctx(coordinator);
    const std::string name(2000, 'g');
    for (int n = 0; n < 3000; ++n)
        ctx.insertNewObject("Genre")->setValueForKey(Value(name + std::to_string(n)), "Name");
    ASSERT_TRUE(ctx.save());
    const SQLiteStore& store = *coordinator->store();
    for (int wait = 0; wait < 1000 && store.backgroundCheckpoints() == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(store.backgroundCheckpoints(), 1u);
    EXPECT_GT(fs::file_size(path), 3000u * name.size()) << "the rows are in the file itself";

    ctx.insertNewObject("Genre")->setValueForKey(Value("After"), "Name");
    ASSERT_TRUE(ctx.save());
    coordinator->removeStore();
    EXPECT_FALSE(fs::exists(path + "-wal"));
    auto reopened = coordinatorFor(path);
    ManagedObjectContext reader(reopened);
    EXPECT_EQ(count(reader, "Genre"), 3001u);
}

// After the file went away under the open store, its saved state can still be rescued by a copy.
TEST_F(StoreFileTest, AStoreWhoseFileWentAwayCanStillBeCopied) {
    auto coordinator = coordinatorFor(path);
    ManagedObjectContext ctx(coordinator);
    ctx.insertNewObject("Genre")->setValueForKey(Value("Saved"), "Name");
    ASSERT_TRUE(ctx.save());
    for (const std::string& file : SQLiteStore::filesOfStoreAt(path)) fs::remove(file);
    const std::string rescue = (folder / "rescue.sqlite").string();
    StoreError error;
    ASSERT_TRUE(coordinator->copyStoreTo(rescue, &error)) << error.message;
    coordinator->removeStore();
    auto reopened = coordinatorFor(rescue);
    ManagedObjectContext reader(reopened);
    EXPECT_EQ(count(reader, "Genre"), 1u);
}

// Looking at a closed store, to read its version or to check it, leaves its folder and file as they were.
TEST_F(StoreFileTest, LookingAtAStoreWritesNothing) {
    writeStore(path);
    ASSERT_EQ(namesIn(folder), std::vector<std::string>{"store.sqlite"});
    const std::string before = fileBytes(path);
    EXPECT_EQ(SQLiteStore::modelVersionOfStoreAt(path), model->version());
    StoreError error;
    EXPECT_TRUE(SQLiteStore::checkStoreAt(
        path, [&](int64_t) { return model; }, &error))
        << error.message;
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"store.sqlite"});
    EXPECT_TRUE(fileBytes(path) == before);
}

// The full check before a copy is trusted: SQLite's integrity check, then the model of the recorded version.
TEST_F(StoreFileTest, TheFullCheckRefusesDamagedForeignAndUnreadableStores) {
    auto smaller = std::make_shared<ManagedObjectModel>(1);
    smaller->addEntity("Note").addAttribute("Body", AttributeType::String);
    ASSERT_TRUE(smaller->finalize());
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        int64_t code;  // None: sound
    };
    const std::vector<Case> cases = {
        {"sound", [&](const std::string& at) { writeStore(at); }, StoreError::None},
        {"damaged",
         [&](const std::string& at) {
             writeStore(at);
             testsupport::damageStoreFile(at);
         },
         StoreError::NotAStore},
        {"text", [](const std::string& at) { ASSERT_TRUE(testsupport::writeFile(at, std::string(600, 'x'))); },
         StoreError::NotAStore},
        {"empty", [](const std::string& at) { ASSERT_TRUE(testsupport::writeFile(at, "")); }, StoreError::NotAStore},
        {"another model's store",
         [&](const std::string& at) {
             PersistentStoreCoordinator other(smaller);
             ASSERT_TRUE(other.addStore(at, StoreCreation::IfMissing));
         },
         StoreError::NotAStore},
        {"a version without a model",
         [&](const std::string& at) {
             PersistentStoreCoordinator other(storetest::makeModel(9));
             ASSERT_TRUE(other.addStore(at, StoreCreation::IfMissing));
         },
         StoreError::ModelVersionMismatch},
    };
    auto modelFor = [&](int64_t version) { return version == 1 ? model : nullptr; };
    for (const Case& c : cases) {
        const std::string at = (folder / c.what).string();
        c.make(at);
        const std::string before = fileBytes(at);
        StoreError error;
        EXPECT_EQ(SQLiteStore::checkStoreAt(at, modelFor, &error), c.code == StoreError::None) << c.what;
        EXPECT_EQ(error.code, c.code) << c.what << ": " << error.message;
        if (c.code != StoreError::None) {
            EXPECT_NE(error.message.find(at), std::string::npos) << error.message;
        }
        EXPECT_TRUE(fileBytes(at) == before) << c.what;
    }
    // The damage is of the kind that reading the version alone does not see.
    EXPECT_EQ(SQLiteStore::modelVersionOfStoreAt((folder / "damaged").string()), 1);
    std::vector<std::string> expected;
    for (const Case& c : cases) expected.push_back(c.what);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(folder), expected);  // no side file beside any of them
}

// A store this process cannot write (its file, or its folder) is read as it is: no side file is made, every
// write is refused with the reason, and a copy can still be taken.
TEST_F(StoreFileTest, AStoreThatCannotBeWrittenIsReadOnlyAndLeavesNoSideFiles) {
    struct Case {
        const char* what;
        fs::perms folder;
        fs::perms file;
    };
    for (const Case& c : {Case{"file", fs::perms::owner_all, fs::perms::owner_read},
                          Case{"folder", fs::perms::owner_read | fs::perms::owner_exec,
                               fs::perms::owner_read | fs::perms::owner_write}}) {
        const fs::path place = folder / c.what;
        fs::create_directories(place);
        const std::string at = (place / "store.sqlite").string();
        writeStore(at, 2);
        const std::string before = fileBytes(at);
        fs::permissions(at, c.file);
        fs::permissions(place, c.folder);
        {
            testsupport::PermissionsApply permissions;
            auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
            StoreError error;
            ASSERT_TRUE(coordinator->addStore(at, &error)) << c.what << ": " << error.message;
            ASSERT_TRUE(coordinator->store()->isReadOnly()) << c.what;
            EXPECT_NE(coordinator->store()->readOnlyReason().find(std::strerror(EACCES)), std::string::npos)
                << coordinator->store()->readOnlyReason();
            ManagedObjectContext ctx(coordinator);
            EXPECT_EQ(count(ctx, "Genre"), 2u) << c.what;
            ctx.insertNewObject("Genre")->setValueForKey(Value("new"), "Name");
            EXPECT_FALSE(ctx.save(&error)) << c.what;
            EXPECT_EQ(error.code, StoreError::ReadOnly) << c.what;
            EXPECT_NE(error.message.find(coordinator->store()->readOnlyReason()), std::string::npos) << error.message;
            EXPECT_TRUE(ctx.hasChanges());
            const std::string copy = (folder / (std::string(c.what) + "-copy")).string();
            EXPECT_TRUE(coordinator->copyStoreTo(copy, &error)) << error.message;
            coordinator->removeStore();
        }
        fs::permissions(place, fs::perms::owner_all);
        EXPECT_EQ(namesIn(place), std::vector<std::string>{"store.sqlite"}) << c.what;
        EXPECT_TRUE(fileBytes(at) == before) << c.what;
    }
}

TEST_F(StoreFileTest, AStoreIsInUseWhileAStoreObjectHasItOpen) {
    writeStore(path);
    EXPECT_FALSE(SQLiteStore::isInUse(path));
    EXPECT_FALSE(SQLiteStore::isInUse((folder / "none").string()));
    auto coordinator = coordinatorFor(path);
    EXPECT_TRUE(SQLiteStore::isInUse(path));
    // Asking kept the opener's locks: the store still saves.
    ManagedObjectContext ctx(coordinator);
    ctx.insertNewObject("Genre")->setValueForKey(Value("after"), "Name");
    EXPECT_TRUE(ctx.save());
    coordinator->removeStore();
    EXPECT_FALSE(SQLiteStore::isInUse(path));
}

// Another program's opener is seen too.
TEST_F(StoreFileTest, AStoreOpenInAnotherProcessIsInUse) {
    writeStore(path);
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t holder = fork();
    if (holder == 0) {
        close(ready[0]);
        close(done[1]);
        auto store = SQLiteStore::open(path, model);
        char byte = store ? 1 : 0;
        [[maybe_unused]] ssize_t n = write(ready[1], &byte, 1);
        n = read(done[0], &byte, 1);
        _exit(0);
    }
    close(ready[1]);
    close(done[0]);
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 1);
    EXPECT_TRUE(SQLiteStore::isInUse(path));
    close(done[1]);
    close(ready[0]);
    waitpid(holder, nullptr, 0);
    EXPECT_FALSE(SQLiteStore::isInUse(path));
}

// A copy is exactly as readable as the store, whatever the umask: never open to others or to a group the store was
// not. The person copying may always read and write the copy (that of a read-only store is one they can work in).
TEST_F(StoreFileTest, ACopyIsAsReadableAsTheStoreWhateverTheUmask) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files another group needs the superuser";
    const gid_t own = ::getegid();
    constexpr gid_t kOther = 4242;  // a group this process is not in
    struct Case {
        mode_t store;
        gid_t group;
        bool ownGroupsOnly;  // the copier may give only its own groups
        mode_t copy;
        gid_t copyGroup;
    };
    const Case cases[] = {
        {0600, own, false, 0600, own},
        {0640, kOther, false, 0640, kOther},
        {0660, kOther, false, 0660, kOther},
        {0644, own, false, 0644, own},
        {0400, own, false, 0600, own},
        // Not in the store's group: the copy cannot have it, so the group gets nothing of it.
        {0664, kOther, true, 0604, own},
    };
    coordinatorFor(path)->removeStore();
    for (mode_t mask : {mode_t{022}, mode_t{077}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << std::oct << "umask " << mask << ", store " << c.store << " of group "
                                              << std::dec << c.group);
            ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), c.group), 0);
            ASSERT_EQ(::chmod(path.c_str(), c.store), 0);
            const std::string copy = (folder / "copy.sqlite").string();
            SQLiteStore::removeFilesOfStoreAt(copy);
            auto store = SQLiteStore::open(path, model);
            ASSERT_TRUE(store);
            StoreError error;
            {
                testsupport::UmaskScope umask(mask);
                std::optional<testsupport::OwnGroupsOnly> groups;
                if (c.ownGroupsOnly) groups.emplace();
                ASSERT_TRUE(store->copyTo(copy, &error)) << error.message;
            }
            store->close();
            struct stat st {};
            ASSERT_EQ(::stat(copy.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.copy) << std::oct << (st.st_mode & 07777);
            EXPECT_EQ(st.st_gid, c.copyGroup);
            EXPECT_EQ(fileBytes(copy).substr(0, 16), std::string("SQLite format 3", 16));
        }
    }
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
}

// What the file system refused is given in its own words, without the path the message names.
TEST_F(StoreFileTest, FailuresOfTheFileSystemCarryTheSystemsReason) {
    std::ofstream(folder / "file") << "a file where a folder should be";
    const std::string inside = (folder / "file" / "store.sqlite").string();
    StoreError error;
    EXPECT_EQ(SQLiteStore::open(inside, model, StoreCreation::IfMissing, &error), nullptr);
    EXPECT_EQ(error.reason, std::strerror(ENOTDIR));
    EXPECT_NE(error.message.find(inside), std::string::npos) << error.message;

    // A copy that runs out of room (a file-size limit stands in for a full disk), in a process of its own.
    coordinatorFor(path)->removeStore();
    const std::string copy = (folder / "copy.sqlite").string();
    pid_t child = fork();
    if (child == 0) {
        auto store = SQLiteStore::open(path, model);
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        StoreError failure;
        bool copied = store && store->copyTo(copy, &failure);
        _exit(!store ? 3 : copied ? 2 : failure.reason == std::strerror(EFBIG) && !fs::exists(copy) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: not opened, 2: copied, 1: another reason or the copy left behind";
}

}  // namespace
}  // namespace trovex::platform
