#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBListChanges.h"
#include "core/moviemodel/CBMovieModel.h"
#include "platform/store/ManagedObjectContext.h"

// Which saved changes the main list may take in place: those of a few movies and of rows only they show, never a
// change that other movies' rows show or sort by.

namespace trovex {
namespace {

using platform::ManagedObjectContext;
using platform::ManagedObjectPtr;
using platform::Value;

class ListChangesTest : public ::testing::Test {
protected:
    void SetUp() override {
        CBMovieModel::registerClasses();
        for (const char* title : {"Arrival", "Departure", "Return"}) {
            movies.push_back(context.insertNewObject("Movie"));
            movies.back()->setValueForKey(Value(title), "Title");
        }
        drama = context.insertNewObject("Genre");
        drama->setValueForKey(Value("Drama"), "DisplayName");
        for (const ManagedObjectPtr& movie : movies) movie->addRelatedObject(drama.get(), "Genres");
        ASSERT_TRUE(context.save());
    }
    std::optional<CBListChanges> pending(const CBListChanges::Letters& known = {}) {
        return CBListChanges::pendingIn(context, *context.model().entity("Collectible"), known);
    }
    static std::vector<std::string> titles(const std::vector<ManagedObjectPtr>& items) {
        std::vector<std::string> out;
        for (const ManagedObjectPtr& item : items) out.push_back(item->valueForKey("Title").stringValue());
        return out;
    }

    std::shared_ptr<const platform::ManagedObjectModel> model = CBMovieModel::makeModel();
    ManagedObjectContext context{model};
    std::vector<ManagedObjectPtr> movies;
    ManagedObjectPtr drama;
};

TEST_F(ListChangesTest, AFewMoviesAndTheirOwnRowsAreTakenInPlaceAnythingElseIsNot) {
    struct Case {
        const char* name;
        std::function<void()> change;
        bool inPlace;
        std::vector<std::string> removed, placed;
    };
    const std::vector<Case> cases{
        {"a title", [&] { movies[1]->setValueForKey(Value("Arrival II"), "Title"); }, true, {}, {"Arrival II"}},
        // The genre's list loses the movie: no other movie's row changes.
        {"a movie removed", [&] { context.deleteObject(*movies[2]); }, true, {"Return"}, {}},
        {"a movie added with a new genre",
         [&] {
             auto added = context.insertNewObject("Movie");
             added->setValueForKey(Value("Added"), "Title");
             auto genre = context.insertNewObject("Genre");
             genre->setValueForKey(Value("Western"), "DisplayName");
             added->addRelatedObject(genre.get(), "Genres");
         },
         true,
         {},
         {"Added"}},
        // Every movie of the genre shows and may sort by its name.
        {"a genre renamed with a title",
         [&] {
             movies[0]->setValueForKey(Value("Arrival II"), "Title");
             drama->setValueForKey(Value("Drama & Crime"), "DisplayName");
         },
         false,
         {},
         {}},
        {"more movies than are placed one by one",
         [&] {
             for (size_t i = 0; i <= CBListChanges::kMostItems; ++i)
                 context.insertNewObject("Movie")->setValueForKey(Value("New"), "Title");
         },
         false,
         {},
         {}},
        {"a movie added and removed again before the save",
         [&] { context.deleteObject(*context.insertNewObject("Movie")); },
         true,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        std::optional<CBListChanges> changes = pending();
        ASSERT_EQ(changes.has_value(), c.inPlace);
        if (changes) {
            EXPECT_EQ(titles(changes->removed), c.removed);
            EXPECT_EQ(titles(changes->placed), c.placed);
        }
        context.rollback();
    }
}

TEST_F(ListChangesTest, FormerLettersAreGivenOnlyWhenKnownForEveryChangedMovie) {
    const CBListChanges::Letters before = CBListChanges::lettersOf({movies[0], movies[1]});
    movies[0]->setValueForKey(Value("Zebra"), "Title");
    context.deleteObject(*movies[1]);
    std::optional<CBListChanges> known = pending(before);
    ASSERT_TRUE(known && known->formerLetters);
    EXPECT_EQ(known->formerLetters->size(), 2u);
    // A new movie had no letter before; the known ones still count.
    context.insertNewObject("Movie")->setValueForKey(Value("Quay"), "Title");
    ASSERT_TRUE(pending(before)->formerLetters);
    // A changed movie whose letters were not taken before: any letter may have gone.
    movies[2]->setValueForKey(Value("Xenia"), "Title");
    std::optional<CBListChanges> unknown = pending(before);
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(unknown->formerLetters);
    // Merged, the changes keep each movie once and lose the letters with the part that had none.
    CBListChanges merged = *known;
    EXPECT_TRUE(merged.merge(*known));
    EXPECT_EQ(merged.placed.size() + merged.removed.size(), 2u);
    EXPECT_TRUE(merged.merge(*unknown));
    EXPECT_FALSE(merged.formerLetters);
}

}  // namespace
}  // namespace trovex
