#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "StoreTestModel.h"
#include "platform/UndoManager.h"
#include "platform/store/FetchRequest.h"
#include "support/StoreQuery.h"

// A saved object leaving a many-to-many list the store has not been asked for (a genre's thousands of movies): the
// list is not read, and the lists, undo and the store end as they do when it was read first.

namespace trovex::platform {
namespace {

class UnreadLinkListTest : public ::testing::Test {
protected:
    std::shared_ptr<const ManagedObjectModel> model = storetest::makeModel();
    std::string path;
    std::shared_ptr<SQLiteStore> store;

    // A new store: genres G (movies M0..M4) and H (M2), tags T (M1, M2, M3) and U (M2), saved in key order.
    void seed() {
        store.reset();
        path = storetest::freshStorePath("unread-links");
        StoreError error;
        store = SQLiteStore::open(path, model, StoreCreation::IfMissing, &error);
        ASSERT_NE(store, nullptr) << error.message;
        ManagedObjectContext ctx(model, store);
        std::vector<ManagedObjectPtr> movies;
        for (int i = 0; i < 5; ++i) {
            movies.push_back(ctx.insertNewObject("Movie"));
            movies.back()->setValueForKey(Value("M" + std::to_string(i)), "Title");
        }
        auto named = [&](const char* entity, const char* name) {
            auto o = ctx.insertNewObject(entity);
            o->setValueForKey(Value(name), "Name");
            return o;
        };
        auto g = named("Genre", "G"), h = named("Genre", "H"), t = named("Tag", "T"), u = named("Tag", "U");
        for (int i = 0; i < 5; ++i) g->addRelatedObject(movies[i].get(), "Movies");
        h->addRelatedObject(movies[2].get(), "Movies");
        for (int i = 1; i < 4; ++i) t->addRelatedObject(movies[i].get(), "Collectibles");
        u->addRelatedObject(movies[2].get(), "Collectibles");
        ASSERT_TRUE(ctx.save(&error)) << error.message;
    }

    std::unique_ptr<ManagedObjectContext> reopen() { return std::make_unique<ManagedObjectContext>(model, store); }

    static ManagedObjectPtr named(ManagedObjectContext& ctx, const char* entity, const char* key, const char* value) {
        auto found = ctx.executeFetchRequest(
            FetchRequest(entity, Predicate::parse(std::string(key) + " == %@", {Value(value)}), {}));
        return found.empty() ? nullptr : found.front();
    }
    static ManagedObjectPtr movie(ManagedObjectContext& c, const char* title) {
        return named(c, "Movie", "Title", title);
    }
    static std::vector<std::string> names(const std::vector<ManagedObject*>& list) {
        std::vector<std::string> out;
        for (ManagedObject* o : list) out.push_back(o->stringForKey(o->entity().attribute("Title") ? "Title" : "Name"));
        return out;
    }
    // Every link of the store, by names, in the order the tables hold them.
    std::vector<std::string> storedLinks() const {
        std::vector<std::string> out;
        for (const char* table : {"_link_Genre_Movies", "_link_Collectible_Tags"}) {
            for (const std::string& row : testsupport::sqliteRows(
                     path,
                     std::string("SELECT a.name, b.name FROM \"") + table +
                         "\" AS l JOIN (SELECT _pk, "
                         "coalesce(Name, Title) AS name FROM Item) AS a ON a._pk = l.source JOIN (SELECT _pk, "
                         "coalesce(Name, Title) AS name FROM Item) AS b ON b._pk = l.destination ORDER BY l.rowid"))
                out.push_back(std::string(table) + ": " + row);
        }
        return out;
    }
};

TEST_F(UnreadLinkListTest, LeavingAnUnreadListChangesWhatLeavingItReadWould) {
    using Change = std::function<void(ManagedObjectContext&)>;
    struct Case {
        const char* name;
        Change change;
        const char* entity;  // the long list's holder, not read before the change in the lazy context
        const char* holder;
        const char* relationship;
        bool readsNoList;  // the change reads neither the holder's list nor the movies on it
    };
    auto genre = [](ManagedObjectContext& c) { return named(c, "Genre", "Name", "G"); };
    auto tag = [](ManagedObjectContext& c) { return named(c, "Tag", "Name", "T"); };
    const std::vector<Case> cases{
        // The movie's links go with its row; its own lists are read.
        {"movie deleted, genre's list", [](ManagedObjectContext& c) { c.deleteObject(*movie(c, "M2")); }, "Genre", "G",
         "Movies", true},
        {"movie deleted, tag's list", [](ManagedObjectContext& c) { c.deleteObject(*movie(c, "M2")); }, "Tag", "T",
         "Collectibles", true},
        // The movie's side writes the tags' table from its whole list.
        {"tag taken off the movie",
         [&](ManagedObjectContext& c) { movie(c, "M2")->removeRelatedObject(tag(c).get(), "Tags"); }, "Tag", "T",
         "Collectibles", true},
        // The genre's side writes the table: its list is read first, as before.
        {"genre taken off the movie",
         [&](ManagedObjectContext& c) { movie(c, "M2")->removeRelatedObject(genre(c).get(), "Genres"); }, "Genre", "G",
         "Movies", false},
        {"movie taken out of the genre",
         [&](ManagedObjectContext& c) { genre(c)->removeRelatedObject(movie(c, "M2").get(), "Movies"); }, "Genre", "G",
         "Movies", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seed();
        UndoManager lazyUndo, readUndo;
        lazyUndo.setGroupsByEvent(false);
        readUndo.setGroupsByEvent(false);
        auto lazy = reopen();
        auto read = reopen();
        lazy->setUndoManager(&lazyUndo);
        read->setUndoManager(&readUndo);
        ManagedObjectPtr lazyHolder = named(*lazy, c.entity, "Name", c.holder);
        ManagedObjectPtr readHolder = named(*read, c.entity, "Name", c.holder);
        const std::vector<std::string> before = names(readHolder->relatedObjects(c.relationship));
        movie(*lazy, "M2");  // the leaving movie, as the list's selection has it

        lazyUndo.beginUndoGrouping();
        c.change(*lazy);
        lazyUndo.endUndoGrouping();
        readUndo.beginUndoGrouping();
        c.change(*read);
        readUndo.endUndoGrouping();
        // The holder's other movies are not read.
        if (c.readsNoList) {
            EXPECT_FALSE(lazy->hasListInMemory(*lazyHolder, *lazyHolder->entity().relationship(c.relationship)));
            EXPECT_EQ(lazy->heldObjectCount(*model->entity("Movie")), 1u);
        }
        EXPECT_EQ(lazyHolder->isUpdated(), readHolder->isUpdated());
        EXPECT_EQ(names(lazyHolder->relatedObjects(c.relationship)), names(readHolder->relatedObjects(c.relationship)));
        const std::vector<std::string> after = names(readHolder->relatedObjects(c.relationship));
        EXPECT_EQ(after.size() + 1, before.size());

        // Undone, the movie is back in its place; redone, it leaves again.
        lazyUndo.undo();
        readUndo.undo();
        EXPECT_EQ(names(lazyHolder->relatedObjects(c.relationship)), before);
        EXPECT_EQ(names(readHolder->relatedObjects(c.relationship)), before);
        lazyUndo.redo();
        readUndo.redo();
        EXPECT_EQ(names(lazyHolder->relatedObjects(c.relationship)), after);

        // Saved, the store holds the same links as after the read list's change.
        StoreError error;
        ASSERT_TRUE(read->save(&error)) << error.message;
        const std::vector<std::string> readLinks = storedLinks();
        lazyUndo.removeAllActions();
        seed();
        lazy = reopen();
        c.change(*lazy);
        ASSERT_TRUE(lazy->save(&error)) << error.message;
        EXPECT_EQ(storedLinks(), readLinks);
        auto again = reopen();
        EXPECT_EQ(names(named(*again, c.entity, "Name", c.holder)->relatedObjects(c.relationship)), after);
        read->setUndoManager(nullptr);
        readUndo.removeAllActions();
    }
}

// The list read after the movie left it, before the save, leaves the movie out, and the save keeps it out; undone
// before the save, the movie stays linked in the store.
TEST_F(UnreadLinkListTest, AListReadAfterTheLeavingAgreesAndUndoKeepsTheLink) {
    struct Case {
        const char* name;
        bool deletes;
    };
    for (const Case& c : {Case{"movie deleted", true}, Case{"tag taken off the movie", false}}) {
        SCOPED_TRACE(c.name);
        seed();
        auto ctx = reopen();
        ManagedObjectPtr tag = named(*ctx, "Tag", "Name", "T");
        ManagedObjectPtr m2 = movie(*ctx, "M2");
        if (c.deletes) {
            ctx->deleteObject(*m2);
        } else {
            m2->removeRelatedObject(tag.get(), "Tags");
        }
        EXPECT_EQ(names(tag->relatedObjects("Collectibles")), (std::vector<std::string>{"M1", "M3"}));
        StoreError error;
        ASSERT_TRUE(ctx->save(&error)) << error.message;
        EXPECT_EQ(names(named(*reopen(), "Tag", "Name", "T")->relatedObjects("Collectibles")),
                  (std::vector<std::string>{"M1", "M3"}));

        seed();
        UndoManager undo;
        undo.setGroupsByEvent(false);
        ctx = reopen();
        ctx->setUndoManager(&undo);
        undo.beginUndoGrouping();
        ctx->deleteObject(*movie(*ctx, "M2"));
        undo.endUndoGrouping();
        undo.undo();
        ASSERT_TRUE(ctx->save(&error)) << error.message;
        EXPECT_EQ(names(named(*reopen(), "Genre", "Name", "G")->relatedObjects("Movies")),
                  (std::vector<std::string>{"M0", "M1", "M2", "M3", "M4"}));
        EXPECT_EQ(testsupport::sqliteRows(path, "SELECT count(*) FROM _link_Genre_Movies"),
                  std::vector<std::string>{"6"});
        ctx->setUndoManager(nullptr);
        undo.removeAllActions();
    }
}

}  // namespace
}  // namespace trovex::platform
