#include "EditingTestSupport.h"
#include "core/editing/CBLazyPersonList.h"
#include "core/model/CBItem.h"

#include <cstdio>

namespace trovex::editingtest {

class LazyPersonListTest : public EditingTest {
protected:
    void addActor(const std::string& name) { ASSERT_TRUE(CBItem::newObjectWithEntityName("Actor", name, &context())); }
};

TEST_F(LazyPersonListTest, ATwoLetterFetchCutAtTheLimitIsFetchedAgainOnTheThirdLetter) {
    // 501 names containing "an" that come before "Zandra" by name: the two-letter fetch stops short of her.
    char name[32];
    for (int i = 0; i < 501; ++i) {
        std::snprintf(name, sizeof name, "Ana %03d", i);
        addActor(name);
    }
    addActor("Zandra Quill");
    CBLazyPersonList list(context(), "Actor");
    EXPECT_TRUE(list.typed("z").empty());
    EXPECT_EQ(list.fetchCount(), 0);

    std::vector<std::string> names = list.typed("an");
    EXPECT_EQ(names.size(), CBLazyPersonList::kFetchLimit);
    EXPECT_EQ(names.front(), "Ana 000");
    EXPECT_EQ(std::count(names.begin(), names.end(), "Zandra Quill"), 0);
    // The cut set cannot answer "and": fetched again, she is found.
    names = list.typed("and");
    EXPECT_EQ(list.fetchCount(), 2);
    EXPECT_EQ(names, std::vector<std::string>{"Zandra Quill"});
    // That fetch was whole: the next letter filters it in memory.
    EXPECT_EQ(list.typed("andr"), std::vector<std::string>{"Zandra Quill"});
    EXPECT_TRUE(list.typed("andx").empty());
    EXPECT_EQ(list.fetchCount(), 2);
}

TEST_F(LazyPersonListTest, AWholeFetchIsFilteredAndADeletionFetchesAgain) {
    for (const char* n : {"Mara Lind", "Omar Sayed", "Tamara Holt", "Lars Amar"}) addActor(n);
    CBLazyPersonList list(context(), "Actor");
    struct Step {
        const char* typed;
        std::vector<std::string> names;
        int fetches;
    };
    const Step steps[] = {
        {"ma", {"Lars Amar", "Mara Lind", "Omar Sayed", "Tamara Holt"}, 1},
        {"MAR", {"Lars Amar", "Mara Lind", "Omar Sayed", "Tamara Holt"}, 1},
        {"mara", {"Mara Lind", "Tamara Holt"}, 1},
        // A deletion leaves texts the set was not fetched for: fetched again.
        {"ar", {"Lars Amar", "Mara Lind", "Omar Sayed", "Tamara Holt"}, 2},
        {"a", {}, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.typed);
        EXPECT_EQ(list.typed(step.typed), step.names);
        EXPECT_EQ(list.fetchCount(), step.fetches);
    }
}

}  // namespace trovex::editingtest
