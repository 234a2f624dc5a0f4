/*
 * Checks the entity descriptions a ManagedObjectModel resolves: inherited attributes,
 * relationships with their inverses, and the walk up and down the entity tree. The first two tests
 * read the shared model from makeModel, which comes already finalized. The last one declares small
 * broken models itself and expects finalize to return false with a message naming the problem.
 */
#include <gtest/gtest.h>

#include "StoreTestModel.h"

namespace trovex::platform {
namespace {

using storetest::makeModel;

TEST(ManagedObjectModelTest, SubEntitiesInheritAttributesFirstAndInOrder) {
    auto model = makeModel();
    const EntityDescription* movie = model->entity("Movie");
    const EntityDescription* collectible = model->entity("Collectible");
    ASSERT_NE(movie, nullptr);
    // Comparing the whole vector pins the order as well as the set, so moving a declaration in the
    // shared model fails here.
    EXPECT_EQ(movie->attributeNames(), (std::vector<std::string>{"Title", "Index", "RunningTime", "SeenIt", "Rating",
                                                                 "dateAdded", "FormatRank", "Scratch"}));
    // Inherited attributes keep the slot they have in the parent.
    EXPECT_EQ(movie->attribute("Title")->index, collectible->attribute("Title")->index);
    EXPECT_TRUE(movie->hasAttribute("Index"));
    EXPECT_FALSE(collectible->hasAttribute("RunningTime"));
    EXPECT_FALSE(movie->hasAttribute("Casts"));  // a relationship, not an attribute
    EXPECT_TRUE(movie->attribute("Scratch")->transient);
    EXPECT_EQ(movie->attribute("SeenIt")->defaultValue, Value(false));

    EXPECT_EQ(movie->relationshipNames(),
              (std::vector<std::string>{"ItemDelegate", "Tags", "Casts", "Stills", "Genres", "Series", "Favourite"}));
    const RelationshipDescription* casts = movie->relationship("Casts");
    EXPECT_TRUE(casts->toMany);
    EXPECT_EQ(casts->destination, model->entity("Cast"));
    // Inverses are compared as pointers: both lookups must reach the one description object the
    // model holds, not an equal copy.
    EXPECT_EQ(casts->inverse, model->entity("Cast")->relationship("Movie"));
    EXPECT_EQ(casts->deleteRule, DeleteRule::Cascade);
    // A Cast has one movie, so its own row can hold the key. Genres is to-many from both sides and
    // needs a table of pairs.
    EXPECT_FALSE(casts->usesLinkTable());
    EXPECT_TRUE(movie->relationship("Genres")->usesLinkTable());
    EXPECT_EQ(movie->relationship("Favourite")->inverse, nullptr);
}

TEST(ManagedObjectModelTest, HierarchyIntrospection) {
    auto model = makeModel(7);
    EXPECT_EQ(model->version(), 7);
    const EntityDescription* item = model->entity("Item");
    const EntityDescription* movie = model->entity("Movie");
    EXPECT_TRUE(item->isAbstract());
    EXPECT_FALSE(movie->isAbstract());
    EXPECT_EQ(movie->className(), "TestMovie");
    EXPECT_EQ(&movie->rootEntity(), item);
    EXPECT_EQ(movie->superentity(), model->entity("Collectible"));
    EXPECT_TRUE(movie->isKindOfEntity(*item));
    EXPECT_FALSE(item->isKindOfEntity(*movie));
    std::vector<std::string> family;
    for (const auto* e : model->entity("Collectible")->selfAndDescendants()) family.push_back(e->name());
    // The entity itself comes first, then its sub-entities; its parent Item is left out.
    EXPECT_EQ(family, (std::vector<std::string>{"Collectible", "Movie", "Boxset"}));
    EXPECT_EQ(&model->entity("UserDefinedField")->rootEntity(), model->entity("UserDefinedField"));
    EXPECT_EQ(model->entity("Nope"), nullptr);
}

TEST(ManagedObjectModelTest, FinalizeRefusesBrokenModels) {
    struct Case {
        const char* what;
        // Only declares things. A name may be used before it is declared, so unresolved names
        // surface in finalize, not here.
        std::function<void(ManagedObjectModel&)> build;
        const char* expected;
    };
    std::vector<Case> cases = {
        {"unknown parent", [](ManagedObjectModel& m) { m.addEntity("A", "", "Missing"); }, "unknown parent"},
        {"unknown destination", [](ManagedObjectModel& m) { m.addEntity("A").addToOne("b", "B"); },
         "unknown destination"},
        {"unknown inverse",
         [](ManagedObjectModel& m) {
             m.addEntity("A").addToOne("b", "B", "a");
             m.addEntity("B");
         },
         "unknown inverse"},
        {"inverse pointing elsewhere",
         [](ManagedObjectModel& m) {
             // b names as for its inverse, but as names c, so following b to its inverse and back
             // ends at c instead of b.
             m.addEntity("A").addToOne("b", "B", "as").addToOne("c", "B");
             m.addEntity("B").addToMany("as", "A", "c");
         },
         "do not point at each other"},
        {"name declared again in a sub-entity",
         [](ManagedObjectModel& m) {
             m.addEntity("A").addAttribute("Title", AttributeType::String);
             m.addEntity("B", "", "A").addAttribute("Title", AttributeType::String);
         },
         "declared twice"},
        {"entity declared twice",
         [](ManagedObjectModel& m) {
             m.addEntity("A");
             m.addEntity("A");
         },
         "declared twice"},
        {"name unfit for a column",
         [](ManagedObjectModel& m) { m.addEntity("A").addAttribute("x\"y", AttributeType::String); },
         "Invalid attribute name"},
        {"parent cycle",
         [](ManagedObjectModel& m) {
             // B is still undeclared when A names it as parent; the loop A, B, A exists only after
             // the next line.
             m.addEntity("A", "", "B");
             m.addEntity("B", "", "A");
         },
         "descends from itself"},
    };
    for (const Case& c : cases) {
        // A new model for each case, so that one case's entities cannot cause another's error.
        ManagedObjectModel m;
        c.build(m);
        std::string error;
        EXPECT_FALSE(m.finalize(&error)) << c.what;
        // Matches a fragment of the message, so the rest of its wording may change freely.
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
    }
}

}  // namespace
}  // namespace trovex::platform
