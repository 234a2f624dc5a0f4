// An update writes only the columns that changed since the object's last save; the row must still read back as
// the object holds it, whatever happened to the object in between.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "StoreTestModel.h"
#include "platform/UndoManager.h"
#include "platform/store/FetchRequest.h"

namespace trovex::platform {
namespace {

// A row value as SQLite holds it, quoted: NULL, 12, 'text', X'00FF'.
std::string storedColumn(const std::string& path, const std::string& sql, int64_t key) {
    // A separate read-only connection sees only committed data, so the answer is what a save left
    // in the file, not what some context still holds in memory.
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    std::string out = "(no row)";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(s, 1, key);
        // The text must be copied before the statement is finalized, and it must not be a null
        // pointer, which std::string cannot take. Callers therefore wrap each column in quote(),
        // which turns an SQL NULL into the text NULL.
        if (sqlite3_step(s) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    } else {
        // The error text is returned as if it were the value, so a misspelt column shows up in the
        // failed comparison instead of looking like a missing row.
        out = sqlite3_errmsg(db);
    }
    // The statement goes first because sqlite3_close refuses to close a connection that still has
    // one open. Finalizing the null pointer left by a failed prepare does nothing.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

class ChangedColumnsTest : public ::testing::Test {
protected:
    std::shared_ptr<const ManagedObjectModel> model = storetest::makeModel();
    std::string path = storetest::freshStorePath("columns");
    std::shared_ptr<SQLiteStore> store;
    std::unique_ptr<ManagedObjectContext> ctx;
    UndoManager undo;

    // Seeds two movies that differ only in title and share one series and one genre. The seeding
    // is done by a context of its own, so ctx starts with nothing loaded and its movies come from
    // rows, giving each later save a stored state to differ from.
    void SetUp() override {
        StoreError error;
        store = SQLiteStore::open(path, model, StoreCreation::IfMissing, &error);
        ASSERT_NE(store, nullptr) << error.message;
        auto writer = std::make_unique<ManagedObjectContext>(model, store);
        auto series = writer->insertNewObject("Series");
        series->setValueForKey(Value("Saga"), "Name");
        auto genre = writer->insertNewObject("Genre");
        genre->setValueForKey(Value("Drama"), "Name");
        for (const char* title : {"First", "Second"}) {
            auto m = writer->insertNewObject("Movie");
            m->setValueForKey(Value(title), "Title");
            m->setValueForKey(Value(120), "RunningTime");
            m->setValueForKey(Value(7.5), "Rating");
            m->setValueForKey(Value(Bytes{0, 1, 2}), "FormatRank");
            m->setRelatedObject(series.get(), "Series");
            m->addRelatedObject(genre.get(), "Genres");
        }
        ASSERT_TRUE(writer->save(&error)) << error.message;
        ctx = std::make_unique<ManagedObjectContext>(model, store);
    }
    std::vector<ManagedObjectPtr> fetch(ManagedObjectContext& context, const char* entity) {
        return context.executeFetchRequest(FetchRequest(entity));
    }
    // Compares the title the object holds now, so a step must ask for a movie by the name an
    // earlier step gave it: after the first step "First" finds nothing and "First (edited)" does.
    ManagedObjectPtr movie(const char* title) {
        for (const ManagedObjectPtr& m : fetch(*ctx, "Movie"))
            if (m->stringForKey("Title") == title) return m;
        return nullptr;
    }
    ManagedObjectPtr named(const char* entity, const char* name) {
        for (const ManagedObjectPtr& o : fetch(*ctx, entity))
            if (o->stringForKey("Name") == name) return o;
        return nullptr;
    }
    // ASSERT_TRUE can only be used in a function returning void, hence a helper that reports the
    // failure itself instead of returning a bool.
    void save() {
        StoreError error;
        ASSERT_TRUE(ctx->save(&error)) << error.message;
    }
    // Every movie's row holds what the saving context holds: each stored attribute read back by another context,
    // each to-one key straight from its column.
    void expectRowsMatchObjects(const std::string& step) {
        // A new context for each check has no objects from an earlier one, so the values it
        // returns have to come from the rows as they are now.
        auto reader = std::make_unique<ManagedObjectContext>(model, store);
        for (const ManagedObjectPtr& held : fetch(*ctx, "Movie")) {
            ManagedObjectPtr read = reader->objectWithID(held->objectID());
            ASSERT_NE(read, nullptr) << step;
            for (const AttributeDescription* a : held->entity().attributes()) {
                if (a->transient) continue;
                const Value& want = held->attributeValue(a->index);
                const Value& got = read->attributeValue(a->index);
                // The types are compared as well, so a number that came back as another type fails
                // even if isEqual would accept it.
                EXPECT_TRUE(want.type() == got.type() && want.isEqual(got))
                    << step << ": " << held->stringForKey("Title") << "." << a->name << " holds " << want.description()
                    << ", its row " << got.description();
            }
            for (const RelationshipDescription* r : held->entity().relationships()) {
                if (r->toMany) continue;
                ManagedObject* target = held->relatedObject(*r);
                // Written the way quote() prints the column: a target with key 3 gives "3", no
                // target gives "NULL". The target must already be saved, so this check belongs
                // after a save.
                std::string want = target ? std::to_string(target->savedKey()) : "NULL";
                EXPECT_EQ(storedColumn(path, "SELECT quote(\"_to_" + r->name + "\") FROM \"Item\" WHERE \"_pk\" = ?",
                                       held->savedKey()),
                          want)
                    << step << ": " << held->stringForKey("Title") << "." << r->name;
            }
        }
    }
};

// Each step edits, saves and compares all movies. The steps run on the same objects and build on
// one another's titles and links, so their order matters.
TEST_F(ChangedColumnsTest, EverySavedRowReadsBackAsItsObjectHoldsIt) {
    struct Step {
        const char* name;
        std::function<void()> edit;
    };
    const std::vector<Step> steps = {
        {"a title changed, a rating changed and changed back",
         [&] {
             movie("First")->setValueForKey(Value("First (edited)"), "Title");
             // The rating goes 7.5, 9.0, 7.5 and ends where the last save left it. Whether or not
             // the column is written, the row must read 7.5.
             movie("Second")->setValueForKey(Value(9.0), "Rating");
             movie("Second")->setValueForKey(Value(7.5), "Rating");
         }},
        {"a value cleared and a to-one cleared",
         [&] {
             // Clearing is a change like any other: if the column were left out of the update, the
             // row would keep its old bytes.
             movie("Second")->setValueForKey(Value(), "FormatRank");
             movie("Second")->setRelatedObject(nullptr, "Series");
         }},
        {"a to-one set from the other side and a favourite set",
         [&] {
             auto other = ctx->insertNewObject("Series");
             other->setValueForKey(Value("Other"), "Name");
             // The link is made on the series, with no setter called on the movie, yet the key to
             // write is in the movie's row. The previous step left that column NULL, so a missed
             // write would show.
             other->addRelatedObject(movie("Second").get(), "Movies");
             movie("First (edited)")->setRelatedObject(named("Genre", "Drama").get(), "Favourite");
         }},
        {"the favourite deleted with another change of its movie",
         [&] {
             // The running time gives the movie an update in the same save as the deletion, and
             // that update must also clear the key of the deleted favourite.
             ctx->deleteObject(*named("Genre", "Drama"));
             movie("First (edited)")->setValueForKey(Value(90), "RunningTime");
         }},
        // Deleted alone, the favourite leaves its movie's row naming it; the movie's next update writes the
        // link it lost.
        {"a favourite deleted alone, then its movie edited",
         [&] {
             auto fleeting = ctx->insertNewObject("Genre");
             fleeting->setValueForKey(Value("Fleeting"), "Name");
             movie("Second")->setRelatedObject(fleeting.get(), "Favourite");
             // Puts the genre's key into the movie's row, so that the deletion below has a stored
             // link to leave behind.
             save();
             ctx->deleteObject(*fleeting);
             save();
             movie("Second")->setValueForKey(Value("Second (edited)"), "Title");
         }},
        {"edits undone after their save",
         [&] {
             // Attached only for this step, so the edits of the earlier steps are not on its
             // stack.
             ctx->setUndoManager(&undo);
             // The group makes one undo() take back all three edits together.
             undo.beginUndoGrouping();
             ManagedObjectPtr first = movie("First (edited)");
             first->setValueForKey(Value("First"), "Title");
             first->setValueForKey(Value(), "Rating");
             first->setRelatedObject(named("Series", "Other").get(), "Series");
             undo.endUndoGrouping();
             save();
             expectRowsMatchObjects("edits to be undone");
             // The save in between has already written the new values, so undoing makes the object
             // differ from its row again. The loop's next save has to write back "First (edited)",
             // 7.5 and the series Saga.
             ASSERT_TRUE(undo.undo());
             ctx->setUndoManager(nullptr);
         }},
    };
    for (const Step& step : steps) {
        step.edit();
        save();
        expectRowsMatchObjects(step.name);
    }
}

// A fetched object that fills an empty stored value while awaking, as an item sets up its defaults.
class FillingNote : public ManagedObject {
    TROVEX_CLASS_INFO
public:
    void awakeFromFetch() override {
        ManagedObject::awakeFromFetch();
        // Only an empty value is filled, so a stamp read from the row is kept.
        if (valueForKey("Stamp").isNull()) setValueForKey(Value("filled"), "Stamp");
    }
};

const ClassInfo& FillingNote::staticClassInfo() {
    // The static reference makes the definition run once, on the first call. The factory is what
    // lets a FillingNote be made from its class name.
    static const ClassInfo& info = ClassInfo::define("FillingNote", &ManagedObject::staticClassInfo(),
                                                     [](ClassInfo& c) { c.factory<FillingNote>(); });
    return info;
}

TEST(ChangedColumnsAwaking, AValueFilledWhileAwakingIsWrittenWithTheObjectsNextChange) {
    // Called before the model is built, because the model refers to the class only by the string
    // "FillingNote".
    FillingNote::staticClassInfo();
    auto model = std::make_shared<ManagedObjectModel>(1);
    model->addEntity("Note", "FillingNote")
        .addAttribute("Text", AttributeType::String)
        .addAttribute("Stamp", AttributeType::String);
    std::string problem;
    ASSERT_TRUE(model->finalize(&problem)) << problem;
    const std::string path = storetest::freshStorePath("awaking");
    StoreError error;
    auto store = SQLiteStore::open(path, model, StoreCreation::IfMissing, &error);
    ASSERT_NE(store, nullptr) << error.message;
    int64_t key = 0;
    {
        ManagedObjectContext writer(model, store);
        auto note = writer.insertNewObject("Note");
        // The stamp is left unset here. The note is inserted, not fetched, so the filling hook
        // does not run and the row is stored with NULL.
        note->setValueForKey(Value("draft"), "Text");
        ASSERT_TRUE(writer.save(&error)) << error.message;
        key = note->savedKey();
    }
    // Reads both columns as one string, such as "NULL 'draft'", so a single comparison shows which
    // of them a save wrote.
    const std::string stamp = "SELECT quote(\"Stamp\") || ' ' || quote(\"Text\") FROM \"Note\" WHERE \"_pk\" = ?";
    ManagedObjectContext reader(model, store);
    auto notes = reader.executeFetchRequest(FetchRequest("Note"));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_FALSE(notes[0]->isUpdated());  // filling alone is no change to save
    EXPECT_EQ(storedColumn(path, stamp, key), "NULL 'draft'");
    // Only the text is set here, but the stamp filled in memory also differs from the row, so the
    // same update has to carry both.
    notes[0]->setValueForKey(Value("final"), "Text");
    ASSERT_TRUE(reader.save(&error)) << error.message;
    EXPECT_EQ(storedColumn(path, stamp, key), "'filled' 'final'");
}

}  // namespace
}  // namespace trovex::platform
