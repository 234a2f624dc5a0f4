/*
 * Checks how a managed object context inserts, links, fetches, deletes, saves, rolls back and
 * looks up objects, with the context built on a model alone and no store handed to it. Objects are
 * changed through key-value coding or relationship calls, and the results are read back from the
 * objects, from the context's change sets or through a fetch. Tests that need a committed state
 * save first, since rollback and committed values refer to the last save. Several tests rely on
 * the movie insert hook, which makes the linked ItemDelegate row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "StoreTestModel.h"
#include "platform/Exception.h"
#include "platform/KeyValueCoding.h"
#include "platform/store/FetchRequest.h"

namespace trovex::platform {
namespace {

using storetest::TestMovie;

// Googletest builds a new fixture for each test, so every test starts with an empty context and
// its own model.
class ContextTest : public ::testing::Test {
protected:
    std::shared_ptr<const ManagedObjectModel> model = storetest::makeModel();
    // Must stay below model: members are initialised in declaration order, and the context is
    // built from the model.
    ManagedObjectContext ctx{model};

    // The entity must be one that can be inserted: insertNewObject answers null for an abstract or
    // unknown entity, and the result is used here without a check. The name is read only when
    // nameKey is given.
    ManagedObjectPtr insert(const char* entity, const char* nameKey = nullptr, const char* name = nullptr) {
        auto o = ctx.insertNewObject(entity);
        if (nameKey) o->setValueForKey(Value(name), nameKey);
        return o;
    }
    // Keeps the order of the objects, so comparing the result with a literal list checks
    // membership, order and duplicates at once.
    static std::vector<std::string> titles(const std::vector<ManagedObjectPtr>& objects, const char* key = "Title") {
        std::vector<std::string> out;
        for (const auto& o : objects) out.push_back(o->stringForKey(key));
        return out;
    }
    // For fetches that should succeed: an error fails the test but still returns the result. Tests
    // of failing fetches call executeFetchRequest themselves. A limit of 0 means no limit.
    std::vector<ManagedObjectPtr> fetch(const char* entity, const char* format = nullptr, std::vector<Value> args = {},
                                        std::vector<SortDescriptor> sorts = {}, size_t limit = 0) {
        std::optional<Predicate> p;
        // Without a format the predicate stays unset, so the fetch takes all objects of the entity
        // and args go unused.
        if (format) p = Predicate::parse(format, args);
        StoreError error;
        auto result = ctx.executeFetchRequest(FetchRequest(entity, p, std::move(sorts), limit), &error);
        EXPECT_EQ(error.code, StoreError::None) << error.message;
        return result;
    }
};

TEST_F(ContextTest, InsertMakesTheEntityClassWithDefaultsAndRunsTheHook) {
    auto movie = ctx.insertNewObjectAs<TestMovie>("Movie");
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->entityName(), "Movie");
    EXPECT_EQ(movie->inserts, 1);
    EXPECT_EQ(movie->valueForKey("Index"), Value(0));
    EXPECT_EQ(movie->valueForKey("SeenIt"), Value(false));
    EXPECT_TRUE(movie->valueForKey("Title").isNull());
    EXPECT_TRUE(movie->isInserted());
    EXPECT_NE(movie->relatedObject("ItemDelegate"), nullptr);  // made by the hook
    EXPECT_TRUE(movie->objectID().isTemporaryID());
    // rfind with position 0 can match only at the start, so a result of 0 means the URI has this
    // prefix. The t marks a temporary identifier; after a save a p stands in its place.
    EXPECT_EQ(movie->URIRepresentation().rfind("x-trovex-store:///Movie/t", 0), 0u);

    // Entities without a class get the plain managed object.
    auto genre = ctx.insertNewObject("Genre");
    EXPECT_EQ(genre->className(), "ManagedObject");

    StoreError error;
    // Both refusals return null and differ only in the error code: the first entity exists in the
    // model but is abstract, the second is not in it.
    EXPECT_EQ(ctx.insertNewObject("Collectible", &error), nullptr);
    EXPECT_EQ(error.code, StoreError::AbstractEntity);
    EXPECT_EQ(ctx.insertNewObject("Nothing", &error), nullptr);
    EXPECT_EQ(error.code, StoreError::UnknownEntity);

    // With hooks suppressed the counter stays at 0 and no ItemDelegate row appears, which shows
    // that the row comes from the hook and not from the insertion itself.
    ctx.setSuppressesInsertHooks(true);
    auto quiet = ctx.insertNewObjectAs<TestMovie>("Movie");
    EXPECT_EQ(quiet->inserts, 0);
    EXPECT_EQ(quiet->relatedObject("ItemDelegate"), nullptr);
}

TEST_F(ContextTest, KeyValueCodingAnswersAttributesRelationshipsAndCustomGetters) {
    auto movie = insert("Movie", "Title", "Alien");
    movie->setValueForKey(Value("117"), "RunningTime");  // coerced to the attribute's kind
    EXPECT_EQ(movie->valueForKey("RunningTime").type(), Value::Type::Integer);
    EXPECT_EQ(movie->integerForKey("RunningTime"), 117);
    EXPECT_EQ(movie->valueForKey("upperTitle"), Value("ALIEN"));  // registered getter
    EXPECT_TRUE(movie->valueForKey("NoSuchKey").isNull());
    EXPECT_TRUE(movie->valueForKey("titleWithSuffix:").isNull());  // an operation with arguments is no key
    EXPECT_EQ(movie->perform("titleWithSuffix:", {Value("!")}), Value("Alien!"));

    auto series = insert("Series", "Name", "Saga");
    movie->setValueForKey(Value(series), "Series");
    auto c1 = insert("Cast");
    auto c2 = insert("Cast");
    // The ranks run against the order in which the casts are added, so the {2, 1} expected below
    // can come only from list order and not from sorting by rank.
    c1->setValueForKey(Value(2), "Rank");
    c2->setValueForKey(Value(1), "Rank");
    movie->addRelatedObject(c1.get(), "Casts");
    movie->addRelatedObject(c2.get(), "Casts");

    Value m(movie);
    EXPECT_EQ(valueForKeyPath(m, "Series.Name"), Value("Saga"));
    EXPECT_EQ(valueForKeyPath(m, "Casts.Rank"), Value::array({2, 1}));  // insertion order
    EXPECT_EQ(valueForKeyPath(m, "Casts.@count"), Value(2));
    // Only the movie's side was linked, so this path also shows that adding a cast to Casts set
    // the cast's own Movie.
    EXPECT_EQ(valueForKeyPath(Value(c1), "Movie.Series.Name"), Value("Saga"));

    // A to-many set by key from a list.
    auto g1 = insert("Genre", "Name", "Horror");
    auto g2 = insert("Genre", "Name", "Sci-Fi");
    movie->setValueForKey(Value::array({Value(g1), Value(g2)}), "Genres");
    EXPECT_EQ(valueForKeyPath(m, "Genres.Name"), Value::array({"Horror", "Sci-Fi"}));
    EXPECT_EQ(g2->relatedObjects("Movies"), std::vector<ManagedObject*>{movie.get()});
}

// Truncation goes toward zero, so -2.9 gives -2 and not the -3 that rounding down would give.
// Casting an out-of-range double or a NaN to an integer is undefined in C++, so the conversion has
// to settle those cases itself: the nearest int64_t limit for 1e30 and -1e30, and 0 for NaN.
TEST_F(ContextTest, IntegerAttributesTakeDoublesTruncatedAndClamped) {
    auto movie = insert("Movie");
    const struct {
        double given;
        int64_t stored;
    } cases[] = {
        {2.9, 2}, {-2.9, -2}, {1e30, INT64_MAX}, {-1e30, INT64_MIN}, {std::nan(""), 0},
    };
    for (const auto& c : cases) {
        movie->setValueForKey(Value(c.given), "RunningTime");
        // The input is streamed because a failure in the loop would not otherwise say which case
        // it belongs to.
        EXPECT_EQ(movie->valueForKey("RunningTime"), Value(c.stored)) << c.given;
    }
}

TEST_F(ContextTest, SettingOneSideUpdatesTheInverse) {
    auto a = insert("Movie", "Title", "A");
    auto b = insert("Movie", "Title", "B");
    auto cast = insert("Cast");

    // to-one side moves the credit from one movie's set to the other's.
    cast->setRelatedObject(a.get(), "Movie");
    EXPECT_EQ(a->relatedObjects("Casts"), std::vector<ManagedObject*>{cast.get()});
    // No removal from a is asked for: setting the to-one must take the cast out of the old movie's
    // set as well as put it in the new one's.
    cast->setRelatedObject(b.get(), "Movie");
    EXPECT_TRUE(a->relatedObjects("Casts").empty());
    EXPECT_EQ(b->relatedObjects("Casts"), std::vector<ManagedObject*>{cast.get()});
    // to-many side sets the to-one and takes it from the former owner.
    a->addRelatedObject(cast.get(), "Casts");
    EXPECT_EQ(cast->relatedObject("Movie"), a.get());
    EXPECT_TRUE(b->relatedObjects("Casts").empty());
    a->addRelatedObject(cast.get(), "Casts");  // twice: still once
    EXPECT_EQ(a->relatedObjects("Casts").size(), 1u);
    a->removeRelatedObject(cast.get(), "Casts");
    EXPECT_EQ(cast->relatedObject("Movie"), nullptr);

    // many-to-many, both directions.
    auto g = insert("Genre", "Name", "Drama");
    a->addRelatedObject(g.get(), "Genres");
    g->addRelatedObject(b.get(), "Movies");
    // The list holds a, linked from the movie's side, then b, linked from the genre's side. The
    // outer parentheses are needed because the preprocessor would take the comma inside the braces
    // as separating macro arguments.
    EXPECT_EQ(g->relatedObjects("Movies"), (std::vector<ManagedObject*>{a.get(), b.get()}));
    EXPECT_EQ(b->relatedObjects("Genres"), std::vector<ManagedObject*>{g.get()});
    b->removeRelatedObject(g.get(), "Genres");
    EXPECT_EQ(g->relatedObjects("Movies"), std::vector<ManagedObject*>{a.get()});

    // one-to-one: taking another's delegate row leaves that item without one.
    ManagedObject* rowA = a->relatedObject("ItemDelegate");
    ManagedObject* rowB = b->relatedObject("ItemDelegate");
    // Before this call a is paired with rowA and b with rowB, both made by the insert hook.
    // Afterwards b has rowA, while a and rowB are each left with no partner, so two old pairs are
    // undone by one write.
    b->setRelatedObject(rowA, "ItemDelegate");
    EXPECT_EQ(rowA->relatedObject("Item"), b.get());
    EXPECT_EQ(a->relatedObject("ItemDelegate"), nullptr);
    EXPECT_EQ(rowB->relatedObject("Item"), nullptr);

    // A destination of the wrong entity is a programming error.
    EXPECT_THROW(cast->setRelatedObject(g.get(), "Movie"), Exception);
}

TEST_F(ContextTest, DeleteRulesNullifyCascadeAndDeny) {
    auto movie = insert("Movie", "Title", "A");
    auto genre = insert("Genre", "Name", "Drama");
    auto actor = insert("Actor", "Name", "Someone");
    auto cast = insert("Cast");
    movie->addRelatedObject(genre.get(), "Genres");
    movie->addRelatedObject(cast.get(), "Casts");
    cast->setRelatedObject(actor.get(), "Actor");
    // Commits the links, so that the rollback after the denied deletion has a saved state to
    // return to.
    ASSERT_TRUE(ctx.save());

    // Deny: an actor with credits cannot go; the save fails and changes nothing.
    ctx.deleteObject(*actor);
    // The deny rule is reported by the save and not by deleteObject, which is why the error is
    // collected only here.
    StoreError error;
    EXPECT_FALSE(ctx.save(&error));
    EXPECT_EQ(error.code, StoreError::DeleteDenied);
    // The message has to name the relationship that stands in the way.
    EXPECT_NE(error.message.find("Casts"), std::string::npos);
    ctx.rollback();
    EXPECT_FALSE(actor->isDeleted());

    // Cascade to the credits (which nullify the actor's side) and the delegate row, nullify on the genre.
    ManagedObject* row = movie->relatedObject("ItemDelegate");
    // Cascade and nullify take effect at once, before any save, as the checks below show. The row
    // is fetched beforehand through a raw pointer that does not own it, so it is used only until
    // the save.
    ctx.deleteObject(*movie);
    EXPECT_TRUE(row->isDeleted());
    EXPECT_TRUE(movie->isDeleted());
    EXPECT_TRUE(cast->isDeleted());
    EXPECT_TRUE(genre->relatedObjects("Movies").empty());
    EXPECT_TRUE(actor->relatedObjects("Casts").empty());
    // Deleted objects already drop out of fetches while their deletion is still unsaved.
    EXPECT_TRUE(fetch("Movie").empty());
    EXPECT_TRUE(fetch("Cast").empty());
    ASSERT_TRUE(ctx.save());
    // The test's shared pointer keeps the movie alive after the save, but the object no longer
    // belongs to a context.
    EXPECT_EQ(movie->managedObjectContext(), nullptr);
    EXPECT_TRUE(fetch("ItemDelegate").empty());
    ctx.deleteObject(*actor);
    EXPECT_TRUE(ctx.save());  // no credits left
}

TEST_F(ContextTest, FetchFiltersSortsAndLimitsAcrossSubEntities) {
    auto m1 = insert("Movie", "Title", "beta");
    auto b1 = insert("Boxset", "Title", "Alpha Box");
    auto m2 = insert("Movie", "Title", "Gamma");
    auto m3 = insert("Movie", "Title", "alpha");
    // Two objects share Index 3 to test ties, and the values do not follow insertion order, so a
    // fetch that failed to sort would be noticed.
    m1->setValueForKey(Value(3), "Index");
    b1->setValueForKey(Value(3), "Index");
    m2->setValueForKey(Value(1), "Index");
    m3->setValueForKey(Value(2), "Index");

    // Sub-entities included, unsaved insertions included, stable (insertion) order without sorts.
    EXPECT_EQ(titles(fetch("Collectible")), (std::vector<std::string>{"beta", "Alpha Box", "Gamma", "alpha"}));
    // The [cd] option ignores case and diacritics, so ALPHA finds both Alpha Box and alpha.
    EXPECT_EQ(titles(fetch("Collectible", "Title CONTAINS[cd] %@", {"ALPHA"})),
              (std::vector<std::string>{"Alpha Box", "alpha"}));
    // Ties keep the stable order.
    EXPECT_EQ(titles(fetch("Collectible", nullptr, {}, {SortDescriptor("Index", false)})),
              (std::vector<std::string>{"beta", "Alpha Box", "alpha", "Gamma"}));
    // The limit applies after sorting: the first two inserted are beta and Alpha Box, but the
    // first two by title are alpha and Alpha Box. A case-sensitive order would put Gamma ahead of
    // alpha.
    EXPECT_EQ(titles(fetch("Collectible", nullptr, {}, {SortDescriptor("Title", true, "caseInsensitiveCompare:")}, 2)),
              (std::vector<std::string>{"alpha", "Alpha Box"}));
    // Alpha Box has Index 3 too but is a Boxset, so a fetch of Movie leaves it out.
    EXPECT_EQ(titles(fetch("Movie", "Index >= 2")), (std::vector<std::string>{"beta", "alpha"}));

    FetchRequest onlyCollectible("Collectible");
    // Collectible is abstract and has no objects of its own, so without its sub-entities nothing
    // can match.
    onlyCollectible.setIncludesSubentities(false);
    EXPECT_TRUE(ctx.executeFetchRequest(onlyCollectible).empty());

    EXPECT_EQ(ctx.countForFetchRequest(FetchRequest("Collectible", Predicate::parse("Index == 3"))), 2u);
    // Of beta and Alpha Box, the two with Index 3, one goes; the count drops from 2 to 1 without a
    // save.
    ctx.deleteObject(*m1);
    EXPECT_EQ(ctx.countForFetchRequest(FetchRequest("Collectible", Predicate::parse("Index == 3"))), 1u);

    StoreError error;
    EXPECT_TRUE(ctx.executeFetchRequest(FetchRequest("Unknown"), &error).empty());
    EXPECT_EQ(error.code, StoreError::UnknownEntity);
    EXPECT_EQ(error.message, "Entity with name Unknown does not exist");
}

TEST_F(ContextTest, FetchThroughRelationshipKeysAsItemLookUpsDo) {
    // The highest number is inserted in the middle, so neither the first nor the last insertion
    // can pass for the top result.
    for (int id : {4, 9, 2}) {
        auto movie = insert("Movie", "Title", ("m" + std::to_string(id)).c_str());
        // Relies on the insert hook having made the row; without it relatedObject would answer
        // null here.
        movie->relatedObject("ItemDelegate")->setValueForKey(Value(id), "UniqueID");
    }
    // Sorting downwards through the relationship with a limit of 1 yields the movie with the
    // highest number, here 9.
    auto top = fetch("Movie", nullptr, {}, {SortDescriptor("ItemDelegate.UniqueID", false)}, 1);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0]->stringForKey("Title"), "m9");
    EXPECT_EQ(titles(fetch("Movie", "ItemDelegate.UniqueID = %ld", {Value(2)})), std::vector<std::string>{"m2"});
}

TEST_F(ContextTest, ChangeTrackingAndRollback) {
    auto movie = insert("Movie", "Title", "Old");
    auto genre = insert("Genre", "Name", "Drama");
    EXPECT_TRUE(ctx.hasChanges());
    EXPECT_EQ(movie->changedValues().count("Title"), 1u);
    ASSERT_TRUE(ctx.save());
    EXPECT_FALSE(ctx.hasChanges());
    EXPECT_FALSE(movie->isInserted());
    EXPECT_FALSE(movie->objectID().isTemporaryID());
    // The cast is valid because the Movie entity is instantiated as TestMovie.
    EXPECT_EQ(static_cast<TestMovie&>(*movie).saves, 1);

    movie->setValueForKey(Value("New"), "Title");
    movie->addRelatedObject(genre.get(), "Genres");
    auto extra = insert("Genre", "Name", "Extra");
    EXPECT_TRUE(movie->isUpdated());
    EXPECT_TRUE(genre->isUpdated());  // the inverse side changed too
    auto changes = movie->changedValues();
    // The two changes are Title and Genres: a changed relationship counts as a changed value
    // beside the attributes.
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes["Title"], Value("New"));
    EXPECT_EQ(movie->committedValueForKey("Title"), Value("Old"));
    // These are the movie and the genre at the other end of the new link. The extra genre is
    // unsaved, so it counts as inserted and not as updated.
    EXPECT_EQ(ctx.updatedObjects().size(), 2u);
    EXPECT_EQ(ctx.insertedObjects().size(), 1u);

    // A transient write is not a change to save.
    movie->setValueForKey(Value("x"), "Scratch");
    EXPECT_EQ(movie->changedValues().count("Scratch"), 0u);

    // Once the strong pointer is reset, the context is the one left to keep the object alive, so
    // the expired check after the rollback proves that the context let go of the undone insertion.
    std::weak_ptr<ManagedObject> gone = extra;
    extra.reset();
    ctx.rollback();
    EXPECT_FALSE(ctx.hasChanges());
    EXPECT_EQ(movie->stringForKey("Title"), "Old");
    EXPECT_TRUE(movie->relatedObjects("Genres").empty());
    EXPECT_TRUE(genre->relatedObjects("Movies").empty());
    EXPECT_FALSE(movie->isUpdated());
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(fetch("Genre").size(), 1u);

    // Deleted objects come back with their links.
    movie->addRelatedObject(genre.get(), "Genres");
    // The link must be saved before the deletion, otherwise the rollback would undo it along with
    // the deletion.
    ASSERT_TRUE(ctx.save());
    ctx.deleteObject(*genre);
    EXPECT_EQ(ctx.deletedObjects().size(), 1u);
    EXPECT_TRUE(movie->relatedObjects("Genres").empty());
    ctx.rollback();
    EXPECT_FALSE(genre->isDeleted());
    EXPECT_EQ(movie->relatedObjects("Genres"), std::vector<ManagedObject*>{genre.get()});
    EXPECT_EQ(genre->relatedObjects("Movies"), std::vector<ManagedObject*>{movie.get()});
}

TEST_F(ContextTest, RollbackTellsObserversOfEveryValuePutBack) {
    auto movie = insert("Movie", "Title", "Old");
    movie->setValueForKey(Value(90), "RunningTime");
    ASSERT_TRUE(ctx.save());
    std::vector<std::string> heard;
    movie->addObserverForKey("Title", [&](ManagedObject& o, std::string_view key, const Value& old, const Value& now) {
        heard.push_back(std::string(key) + ":" + old.stringValue() + ">" + now.stringValue() + "=" +
                        o.stringForKey("Title"));
    });
    // This observer is meant to stay silent: RunningTime was saved as 90 and is not touched again,
    // so the rollback has nothing to put back for it.
    movie->addObserverForKey("RunningTime", [&](ManagedObject&, std::string_view key, const Value&, const Value&) {
        heard.push_back(std::string(key));
    });
    movie->setValueForKey(Value("New"), "Title");
    // The write above has already called the Title observer, so the list is emptied to leave only
    // what the rollback announces.
    heard.clear();
    ctx.rollback();
    // Only the value that changed is announced, with the restored value already in place.
    EXPECT_EQ(heard, std::vector<std::string>{"Title:New>Old=Old"});
    EXPECT_FALSE(ctx.hasChanges());
}

TEST_F(ContextTest, AnObserverWithoutAKeyHearsEveryAttributeUntilRemoved) {
    auto movie = insert("Movie", "Title", "Old");
    ASSERT_TRUE(ctx.save());
    std::vector<std::string> heard;
    movie->addObserverForKey("Title", [&](ManagedObject&, std::string_view key, const Value&, const Value&) {
        heard.push_back("keyed " + std::string(key));
    });
    uint64_t every =
        movie->addObserverForKey("", [&](ManagedObject&, std::string_view key, const Value& old, const Value& now) {
            heard.push_back("every " + std::string(key) + ":" + old.stringValue() + ">" + now.stringValue());
        });
    movie->setValueForKey(Value("New"), "Title");
    movie->setValueForKey(Value(90), "RunningTime");
    movie->setPrimitiveValueForKey(Value(5), "Index");  // primitive writes are never reported
    // For the same change the keyed observer is called before the one without a key. RunningTime
    // had no value before, so nothing stands between the colon and the arrow.
    EXPECT_EQ(heard, (std::vector<std::string>{"keyed Title", "every Title:Old>New", "every RunningTime:>90"}));
    heard.clear();
    // The announcements do not follow the order of the writes: Index was written last but is
    // reported before RunningTime.
    ctx.rollback();
    // The rollback puts back every value, the primitive one too.
    EXPECT_EQ(heard, (std::vector<std::string>{"keyed Title", "every Title:New>Old", "every Index:5>0",
                                               "every RunningTime:90>"}));
    heard.clear();
    movie->removeObserverForKey(every);
    // The keyed observer is still registered, but it listens to Title only, so a RunningTime write
    // now reaches nobody.
    movie->setValueForKey(Value(100), "RunningTime");
    EXPECT_TRUE(heard.empty());
}

TEST_F(ContextTest, PrimitiveWritesAreSavedButNotValidated) {
    auto movie = insert("Movie", "Title", "A");
    ASSERT_TRUE(ctx.save());
    movie->setPrimitiveValueForKey(Value(5), "Index");
    // A primitive write skips the observers but is still tracked, so the saved movie counts as
    // updated.
    EXPECT_TRUE(movie->isUpdated());
    EXPECT_EQ(movie->valueForKey("Index"), Value(5));

    Value v(-3);
    StoreError error;
    // A negative running time is refused and the error filled in, while 90 is accepted below.
    EXPECT_FALSE(movie->validateValue(v, "RunningTime", &error));
    EXPECT_EQ(error.domain, "Vantoria");
    Value ok(90);
    EXPECT_TRUE(movie->validateValue(ok, "RunningTime", &error));
}

// If both ends of a link owned each other, the movie and its cast would never be freed. Weak
// pointers declared outside the block watch for that without keeping anything alive.
TEST_F(ContextTest, CyclesOfInversesDoNotKeepObjectsAlive) {
    std::weak_ptr<ManagedObject> movie, cast, genre;
    {
        // A context of its own, held by pointer, so that the test can destroy it while an object
        // is still in use.
        auto c = std::make_unique<ManagedObjectContext>(model);
        auto m = c->insertNewObject("Movie");
        auto k = c->insertNewObject("Cast");
        auto g = c->insertNewObject("Genre");
        m->addRelatedObject(k.get(), "Casts");
        m->addRelatedObject(g.get(), "Genres");
        m->setRelatedObject(g.get(), "Favourite");
        movie = m;
        cast = k;
        genre = g;
        ASSERT_TRUE(c->save());
        // An object the caller still holds outlives its context, detached and without links.
        k.reset();
        g.reset();
        c.reset();
        EXPECT_EQ(m->managedObjectContext(), nullptr);
        EXPECT_TRUE(m->relatedObjects("Casts").empty());
    }
    EXPECT_TRUE(movie.expired());
    EXPECT_TRUE(cast.expired());
    EXPECT_TRUE(genre.expired());
}

// With no inverse, the genre has no list that leads back to the movie, so the ordinary unlinking
// of the other side cannot clear Favourite. The reference must still be gone once the deletion is
// saved.
TEST_F(ContextTest, RelationshipWithoutInverseLetsGoOfADeletedDestination) {
    auto movie = insert("Movie");
    auto genre = insert("Genre");
    movie->setRelatedObject(genre.get(), "Favourite");
    ASSERT_TRUE(ctx.save());
    ctx.deleteObject(*genre);
    ASSERT_TRUE(ctx.save());
    EXPECT_EQ(movie->relatedObject("Favourite"), nullptr);
}

TEST_F(ContextTest, ObjectsAreFoundByIdentifierAndURI) {
    auto movie = insert("Movie", "Title", "A");
    EXPECT_EQ(ctx.objectWithURI(movie->URIRepresentation()), movie);
    ASSERT_TRUE(ctx.save());
    // Taken after the save, because saving replaces the temporary identifier and with it the URI.
    std::string uri = movie->URIRepresentation();
    EXPECT_NE(uri.find("/Movie/p"), std::string::npos);
    EXPECT_EQ(ctx.objectWithURI(uri), movie);
    EXPECT_EQ(ctx.objectWithID(movie->objectID()), movie);
    // A well-formed URI with an unknown key and a string that is no URI at all both answer null.
    EXPECT_EQ(ctx.objectWithURI("x-trovex-store:///Movie/p999"), nullptr);
    EXPECT_EQ(ctx.objectWithURI("not a uri"), nullptr);
}

}  // namespace
}  // namespace trovex::platform
