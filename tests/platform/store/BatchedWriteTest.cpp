#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "StoreTestModel.h"
#include "platform/store/FetchRequest.h"

// A save writes many rows to a statement and many links to a statement: rows of several tables in any mix,
// every kind of value, to-one keys and long link lists read back exactly, and a row that fails in the middle
// of such a statement leaves nothing written.

namespace trovex::platform {
namespace {

std::shared_ptr<const ManagedObjectModel> batchModel() {
    auto m = std::make_shared<ManagedObjectModel>(1);
    m->addEntity("Record")
        .addAttribute("order", AttributeType::Integer)
        .addAttribute("number", AttributeType::Double)
        .addAttribute("date", AttributeType::Date)
        .addAttribute("data", AttributeType::Data)
        .addAttribute("text", AttributeType::String)
        .addAttribute("flag", AttributeType::Boolean)
        .addToOne("owner", "Owner", "records")
        .addToMany("labels", "Label", "records");
    m->addEntity("Owner").addAttribute("name", AttributeType::String).addToMany("records", "Record", "owner");
    m->addEntity("Label").addAttribute("name", AttributeType::String).addToMany("records", "Record", "labels");
    std::string error;
    EXPECT_TRUE(m->finalize(&error)) << error;
    return m;
}

// The values record i is given; nulls, -0.0, NaN, empty data and empty text among them.
Value numberOf(int i) {
    switch (i % 5) {
        case 0: return Value(-0.0);
        case 1: return Value(std::numeric_limits<double>::quiet_NaN());
        case 2: return Value();
        case 3: return Value(i * 0.5);
        default: return Value(-1e300);
    }
}
Value dataOf(int i) { return i % 3 == 0 ? Value(Bytes{}) : i % 3 == 1 ? Value() : Value(Bytes{1, 0, uint8_t(i)}); }
Value textOf(int i) {
    return i % 4 == 0 ? Value(std::string()) : i % 4 == 1 ? Value() : Value("text " + std::to_string(i));
}

class BatchedWriteTest : public ::testing::Test {
protected:
    std::shared_ptr<const ManagedObjectModel> model = batchModel();
    std::string path = storetest::freshStorePath("batched");
    static constexpr int kRecords = 150;

    std::shared_ptr<SQLiteStore> open() {
        StoreError error;
        auto store = SQLiteStore::open(path, model, StoreCreation::IfMissing, &error);
        EXPECT_NE(store, nullptr) << error.message;
        return store;
    }

    // Makes the file, then has SQLite refuse the insert of the record whose order is `order`, as a failing disk
    // or constraint would.
    void makeStoreRefusingRecord(int order) {
        open();
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        ASSERT_EQ(sqlite3_exec(db,
                               ("CREATE TRIGGER refuse BEFORE INSERT ON \"Record\" WHEN NEW.\"order\" = " +
                                std::to_string(order) + " BEGIN SELECT RAISE(ABORT, 'refused by test'); END")
                                   .c_str(),
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }

    // Records, owners and labels inserted in runs of different lengths, so statements of several rows and of one
    // row, of each table, follow each other.
    void insertAll(ManagedObjectContext& ctx) {
        std::vector<ManagedObjectPtr> owners, labels;
        for (int i = 0; i < kRecords; ++i) {
            if (i % 37 == 0 || i == 1 || i == 2) {
                owners.push_back(ctx.insertNewObject("Owner"));
                owners.back()->setValueForKey(Value("owner " + std::to_string(owners.size())), "name");
            }
            if (i % 50 < 3) {
                labels.push_back(ctx.insertNewObject("Label"));
                labels.back()->setValueForKey(Value("label " + std::to_string(labels.size())), "name");
            }
            auto r = ctx.insertNewObject("Record");
            r->setValueForKey(Value(i), "order");
            r->setValueForKey(numberOf(i), "number");
            if (i % 7) r->setValueForKey(Value(Date(i * 10.0)), "date");
            r->setValueForKey(dataOf(i), "data");
            r->setValueForKey(textOf(i), "text");
            r->setValueForKey(Value(i % 2 == 0), "flag");
            if (i % 6) r->setRelatedObject(owners[static_cast<size_t>(i) % owners.size()].get(), "owner");
            for (size_t l = 0; l < labels.size(); l += 1 + static_cast<size_t>(i) % 3) {
                r->addRelatedObject(labels[l].get(), "labels");
            }
        }
    }

    // Each row of sql's answer as its columns' texts joined by "|" (NULL as "-").
    std::vector<std::string> rowsOf(const std::string& sql) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_stmt* s = nullptr;
        std::vector<std::string> rows;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        while (s && sqlite3_step(s) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                auto text = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
                row += (c ? "|" : "") + std::string(text ? text : "-");
            }
            rows.push_back(row);
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
        return rows;
    }

    int64_t count(const std::string& sql) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_stmt* s = nullptr;
        int64_t n = -1;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
            n = sqlite3_column_int64(s, 0);
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
        return n;
    }
};

TEST_F(BatchedWriteTest, RowsAndLinksOfManyStatementsReadBackExactly) {
    // What the objects hold before saving, by record order: owner name and label names in list order.
    std::vector<std::string> ownerOf(kRecords);
    std::vector<std::vector<std::string>> labelsOf(kRecords);
    {
        auto store = open();
        ManagedObjectContext ctx(model, store);
        insertAll(ctx);
        for (const auto& r : ctx.objectsOfEntity("Record")) {
            auto i = static_cast<size_t>(r->integerForKey("order"));
            if (ManagedObject* o = r->relatedObject("owner")) ownerOf[i] = o->stringForKey("name");
            for (ManagedObject* l : r->relatedObjects("labels")) labelsOf[i].push_back(l->stringForKey("name"));
        }
        StoreError error;
        ASSERT_TRUE(ctx.save(&error)) << error.message;
    }
    auto store = open();
    ManagedObjectContext ctx(model, store);
    auto records = ctx.executeFetchRequest(FetchRequest("Record", std::nullopt, {SortDescriptor("order")}));
    ASSERT_EQ(records.size(), static_cast<size_t>(kRecords));
    size_t links = 0;
    for (int i = 0; i < kRecords; ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        const ManagedObject& r = *records[static_cast<size_t>(i)];
        Value number = r.valueForKey("number"), wanted = numberOf(i);
        ASSERT_EQ(number.type(), wanted.type());
        if (wanted.isDouble()) {
            EXPECT_EQ(bitsOf(number.doubleValue()), bitsOf(wanted.doubleValue()));
        }
        Value date = r.valueForKey("date");
        if (i % 7) {
            ASSERT_TRUE(date.isDate());
            EXPECT_EQ(date.date().timeIntervalSince1970(), i * 10.0);
        } else {
            EXPECT_TRUE(date.isNull());
        }
        for (const auto& [key, value] : {std::pair{"data", dataOf(i)}, std::pair{"text", textOf(i)}}) {
            Value got = r.valueForKey(key);
            EXPECT_EQ(got.type(), value.type()) << key;
            EXPECT_TRUE(got.isEqual(value)) << key << " " << got.description();
        }
        EXPECT_EQ(r.valueForKey("flag").boolValue(), i % 2 == 0);
        ManagedObject* owner = r.relatedObject("owner");
        EXPECT_EQ(owner ? owner->stringForKey("name") : std::string(), ownerOf[static_cast<size_t>(i)]);
        std::vector<std::string> labels;
        for (ManagedObject* l : r.relatedObjects("labels")) labels.push_back(l->stringForKey("name"));
        EXPECT_EQ(labels, labelsOf[static_cast<size_t>(i)]);
        links += labels.size();
    }
    EXPECT_GT(links, 100u);  // enough for link statements of several rows
    EXPECT_EQ(count("SELECT count(*) FROM \"_link_Label_records\""), static_cast<int64_t>(links));
}

TEST_F(BatchedWriteTest, ARowFailingInsideAStatementOfManyRowsLeavesNothingWritten) {
    ASSERT_NO_FATAL_FAILURE(makeStoreRefusingRecord(100));
    auto store = open();
    ManagedObjectContext ctx(model, store);
    insertAll(ctx);
    StoreError error;
    EXPECT_FALSE(ctx.save(&error));
    EXPECT_NE(error.message.find("refused by test"), std::string::npos) << error.message;
    EXPECT_EQ(count("SELECT count(*) FROM \"Record\""), 0);
    EXPECT_EQ(count("SELECT count(*) FROM \"Owner\""), 0);
    EXPECT_EQ(count("SELECT count(*) FROM \"_link_Label_records\""), 0);
    for (const auto& r : ctx.insertedObjects()) EXPECT_TRUE(r->objectID().isTemporaryID());

    // Mended, the same changes save in full.
    for (const auto& r : ctx.objectsOfEntity("Record")) {
        if (r->integerForKey("order") == 100) r->setValueForKey(Value(1000), "order");
    }
    ASSERT_TRUE(ctx.save(&error)) << error.message;
    EXPECT_EQ(count("SELECT count(*) FROM \"Record\""), kRecords);
}

TEST_F(BatchedWriteTest, ALargeWriteGivesBackItsPageCacheWhetherItCommitsOrFails) {
    // Rows of about 1 kB: the write's pages are many times the connection's usual cache of about 2 MB, which a
    // large write may exceed until its end, but not after.
    constexpr int kMany = 12000;
    constexpr int64_t kUsualCacheAndSlack = 4 * 1024 * 1024;
    const std::string filler(1000, 'x');
    auto fill = [&](ManagedObjectContext& ctx, int first) {
        for (int i = first; i < first + kMany; ++i) {
            auto r = ctx.insertNewObject("Record");
            r->setValueForKey(Value(i), "order");
            r->setValueForKey(Value(filler + std::to_string(i)), "text");
        }
    };
    ASSERT_NO_FATAL_FAILURE(makeStoreRefusingRecord(-1));
    auto store = open();
    ManagedObjectContext ctx(model, store);
    StoreError error;
    const int64_t before = sqlite3_memory_used();
    fill(ctx, 0);
    ASSERT_TRUE(ctx.save(&error)) << error.message;
    EXPECT_LT(sqlite3_memory_used() - before, kUsualCacheAndSlack);

    fill(ctx, -kMany);  // the row of order -1 is refused at its insert, after most of the others
    EXPECT_FALSE(ctx.save(&error));
    EXPECT_LT(sqlite3_memory_used() - before, kUsualCacheAndSlack);
    EXPECT_EQ(count("SELECT count(*) FROM \"Record\""), kMany);
}

TEST_F(BatchedWriteTest, ALargeWritesHoldKeepsTheWritesPagesBetweenSavesUntilLetGo) {
    constexpr int kMany = 12000;
    constexpr int64_t kUsualCacheAndSlack = 4 * 1024 * 1024;
    const std::string filler(1000, 'x');
    auto store = open();
    ManagedObjectContext ctx(model, store);
    StoreError error;
    const int64_t before = sqlite3_memory_used();
    SQLiteStore::LargeWritesHold hold(store);
    for (int first : {0, kMany}) {
        for (int i = first; i < first + kMany; ++i) {
            auto r = ctx.insertNewObject("Record");
            r->setValueForKey(Value(i), "order");
            r->setValueForKey(Value(filler + std::to_string(i)), "text");
        }
        ASSERT_TRUE(ctx.save(&error)) << error.message;
        EXPECT_GT(sqlite3_memory_used() - before, kUsualCacheAndSlack) << "after the save of " << first;
    }
    SQLiteStore::LargeWritesHold moved = std::move(hold);
    hold.release();  // a moved-from hold holds nothing
    EXPECT_GT(sqlite3_memory_used() - before, kUsualCacheAndSlack);
    moved.release();
    EXPECT_LT(sqlite3_memory_used() - before, kUsualCacheAndSlack);
    EXPECT_EQ(count("SELECT count(*) FROM \"Record\""), 2 * kMany);
}

// An insert names only the columns its rows set; a column a later save sets for the first time is still
// written, and every column no row set is stored as NULL.
TEST_F(BatchedWriteTest, ColumnsALaterSaveSetsForTheFirstTimeAreWritten) {
    struct Save {
        const char* what;
        int records;  // more than a statement of many rows holds, so single-row statements follow
        bool text, number, owner;
    };
    const Save saves[] = {
        {"only the order", 40, false, false, false},
        {"text and an owner too", 40, true, false, true},
        {"a number instead of the text", 40, false, true, false},
        {"only the order again", 3, false, false, false},
    };
    auto store = open();
    ManagedObjectContext ctx(model, store);
    std::vector<std::string> wanted;
    int order = 0;
    for (const Save& save : saves) {
        SCOPED_TRACE(save.what);
        ManagedObjectPtr owner;
        if (save.owner) {
            owner = ctx.insertNewObject("Owner");
            owner->setValueForKey(Value("owner"), "name");
        }
        for (int i = 0; i < save.records; ++i, ++order) {
            auto r = ctx.insertNewObject("Record");
            r->setValueForKey(Value(order), "order");
            if (save.text) r->setValueForKey(Value("t" + std::to_string(order)), "text");
            if (save.number) r->setValueForKey(Value(order + 0.5), "number");
            if (owner) r->setRelatedObject(owner.get(), "owner");
            char number[32];
            std::snprintf(number, sizeof number, "%.1f", order + 0.5);
            wanted.push_back(std::to_string(order) + "|" + (save.number ? number : "-") + "|-|-|" +
                             (save.text ? "t" + std::to_string(order) : "-") + "|-|" + (owner ? "owner" : "-"));
        }
        StoreError error;
        ASSERT_TRUE(ctx.save(&error)) << error.message;
    }
    EXPECT_EQ(rowsOf("SELECT r.\"order\", r.\"number\", r.\"date\", r.\"data\", r.\"text\", r.\"flag\", o.\"name\" "
                     "FROM \"Record\" r LEFT JOIN \"Owner\" o ON o.\"_pk\" = r.\"_to_owner\" ORDER BY r.\"order\""),
              wanted);
}

// A column the file declares with a default would take it when an insert leaves the column out: such a column
// is always named, so a row that does not set it stores NULL there, as a full insert does.
TEST_F(BatchedWriteTest, AColumnWithADeclaredDefaultStaysNullWhenARowDoesNotSetIt) {
    open();
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA writable_schema = ON;"
                           "UPDATE sqlite_schema SET sql = replace(sql, '\"text\" TEXT', "
                           "'\"text\" TEXT DEFAULT ''left out''') WHERE name = 'Record';"
                           "PRAGMA writable_schema = OFF;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    ASSERT_EQ(rowsOf("SELECT count(*) FROM pragma_table_info('Record') WHERE dflt_value IS NOT NULL"),
              std::vector<std::string>{"1"});

    auto store = open();
    ManagedObjectContext ctx(model, store);
    for (int i = 0; i < 40; ++i) ctx.insertNewObject("Record")->setValueForKey(Value(i), "order");
    StoreError error;
    ASSERT_TRUE(ctx.save(&error)) << error.message;
    EXPECT_EQ(rowsOf("SELECT count(*), count(\"text\") FROM \"Record\""), std::vector<std::string>{"40|0"});
}

// A long import saves chunk after chunk while it goes on: written behind, each chunk stores exactly what a plain
// save stores (rows, to-one keys, links, and the updates and deletions of objects saved before), whatever the
// objects do while it is written.
TEST_F(BatchedWriteTest, ChunksWrittenBehindStoreExactlyWhatPlainSavesStore) {
    auto run = [&](const std::string& file, bool behind) {
        path = file;
        auto store = open();
        ManagedObjectContext ctx(model, store);
        StoreError error;
        auto saveChunk = [&] { return behind ? ctx.saveWritingBehind(&error) : ctx.save(&error); };
        insertAll(ctx);
        EXPECT_TRUE(saveChunk()) << error.message;
        // Changed at once, while the chunk before may still be being written.
        auto records = ctx.executeFetchRequest(FetchRequest("Record", std::nullopt, {SortDescriptor("order")}));
        auto owners = ctx.executeFetchRequest(FetchRequest("Owner"));
        auto labels = ctx.executeFetchRequest(FetchRequest("Label"));
        for (size_t i = 0; i < records.size(); ++i) {
            ManagedObject& r = *records[i];
            if (i % 10 == 0) r.setValueForKey(Value("changed " + std::to_string(i)), "text");
            if (i % 15 == 1) r.setRelatedObject(i % 2 ? owners.front().get() : nullptr, "owner");
            if (i % 20 == 2) r.addRelatedObject(labels.back().get(), "labels");
            if (i % 20 == 3 && !r.relatedObjects("labels").empty())
                r.removeRelatedObject(r.relatedObjects("labels").front(), "labels");
            if (i % 25 == 4) ctx.deleteObject(r);
        }
        for (int i = 0; i < 30; ++i) {
            auto r = ctx.insertNewObject("Record");
            r->setValueForKey(Value(kRecords + i), "order");
            r->addRelatedObject(labels[static_cast<size_t>(i) % labels.size()].get(), "labels");
        }
        EXPECT_TRUE(saveChunk()) << error.message;
        EXPECT_TRUE(ctx.save(&error)) << error.message;
        EXPECT_FALSE(ctx.hasChanges());
        // Labels added to lists a new context never read: the stored links stay and the new ones join them.
        ManagedObjectContext later(model, store);
        auto label = later.executeFetchRequest(FetchRequest("Label")).front();
        for (const auto& r : later.executeFetchRequest(FetchRequest("Record")))
            if (r->integerForKey("order") % 7 == 0) r->addRelatedObject(label.get(), "labels");
        EXPECT_TRUE(behind ? later.saveWritingBehind(&error) : later.save(&error)) << error.message;
        EXPECT_TRUE(later.endWriteBehind(&error)) << error.message;
        std::vector<std::string> stored;
        for (const char* table : {"Record", "Owner", "Label", "_link_Label_records"})
            for (const std::string& row : rowsOf(std::string("SELECT * FROM \"") + table + "\" ORDER BY rowid"))
                stored.push_back(table + std::string(": ") + row);
        return stored;
    };
    const std::string file = path;
    const std::vector<std::string> plain = run(file + "-plain", false);
    const std::vector<std::string> behind = run(file + "-behind", true);
    EXPECT_GT(plain.size(), static_cast<size_t>(kRecords));
    EXPECT_EQ(behind, plain);
}

// What a write behind stores is what any read of the store sees once the save has returned; a write that fails
// leaves the store as it was, is told when it ends, and is stored by the next save that can, before that save's
// own changes.
TEST_F(BatchedWriteTest, AWriteBehindIsReadOnceBegunAndOneThatFailedIsStoredByTheNextSave) {
    ASSERT_NO_FATAL_FAILURE(makeStoreRefusingRecord(-1));
    auto store = open();
    ManagedObjectContext ctx(model, store);
    StoreError error;
    insertAll(ctx);
    ASSERT_TRUE(ctx.saveWritingBehind(&error)) << error.message;
    EXPECT_TRUE(ctx.writeBehindUnderWay());
    EXPECT_TRUE(ctx.hasChanges());
    ManagedObjectContext reader(model, store);
    EXPECT_EQ(reader.countForFetchRequest(FetchRequest("Record")), static_cast<size_t>(kRecords));
    EXPECT_TRUE(ctx.endWriteBehind(&error)) << error.message;
    EXPECT_FALSE(ctx.hasChanges());

    std::vector<ManagedObjectPtr> added;
    for (int order : {1000, -1, 1001}) {
        added.push_back(ctx.insertNewObject("Record"));
        added.back()->setValueForKey(Value(order), "order");
    }
    ASSERT_TRUE(ctx.saveWritingBehind(&error)) << error.message;
    EXPECT_FALSE(ctx.endWriteBehind(&error));
    EXPECT_NE(error.message.find("refused by test"), std::string::npos) << error.message;
    EXPECT_TRUE(ctx.hasChanges());
    EXPECT_EQ(count("SELECT count(*) FROM \"Record\""), kRecords);
    // Still refused: the next save fails as a plain one, and keeps it.
    error = {};
    EXPECT_FALSE(ctx.saveWritingBehind(&error));
    EXPECT_FALSE(ctx.writeBehindUnderWay());
    EXPECT_NE(error.message.find("refused by test"), std::string::npos) << error.message;

    added.front()->setValueForKey(Value(2000), "order");  // changed after the failed write
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    ASSERT_EQ(sqlite3_exec(db, "DROP TRIGGER refuse", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ASSERT_TRUE(ctx.save(&error)) << error.message;
    EXPECT_FALSE(ctx.hasChanges());
    EXPECT_EQ(rowsOf("SELECT \"order\" FROM \"Record\" WHERE \"order\" < 0 OR \"order\" >= 1000 ORDER BY rowid"),
              (std::vector<std::string>{"2000", "-1", "1001"}));
}

}  // namespace
}  // namespace trovex::platform
