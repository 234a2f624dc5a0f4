// Renumbering gives the items consecutive index numbers in the chosen order and leaves the next number after them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BrowseTestSupport.h"
#include "core/browse/CBRenumbering.h"
#include "core/model/CBModelEnvironment.h"
#include "platform/Predicate.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex::browsetest {
namespace {

using platform::Value;

class RenumberingTest : public BrowseTest {
protected:
    RenumberingTest() : BrowseTest(true) {}
};

TEST_F(RenumberingTest, NumbersRunOnWhateverTheAutomaticNumbering) {
    for (bool automatic : {true, false}) {
        setDefault("kPreferencesAutoIncrementIndexNumber", Value(automatic));
        auto items =
            CBRenumbering::renumberRootItems(document(), delegate_, {platform::SortDescriptor("Title", false)});
        ASSERT_EQ(items.size(), 31u);
        std::string previous;
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i]->valueForKey("Index").integerValue(), static_cast<int64_t>(i + 1)) << automatic;
            std::string title = items[i]->valueForKey("Title").stringValue();
            if (i > 0) {
                EXPECT_GE(previous, title);
            }
            previous = title;
        }
        EXPECT_EQ(delegate_.currentIndexNumber(), 32) << automatic;
        EXPECT_FALSE(context().hasChanges());
    }
}

// A collection without items: nothing is numbered, and the next number still lies past the other collections'.
TEST_F(RenumberingTest, AnEmptyCollectionChangesNothing) {
    (void)CBRenumbering::renumberRootItems(document(), delegate_, {});
    const int64_t next = delegate_.currentIndexNumber();
    ASSERT_EQ(next, 32);
    CBModelEnvironment::setCollectionPredicateProvider(
        [] { return platform::Predicate::parse("Title == %@", {Value("No such movie")}); });
    EXPECT_TRUE(CBRenumbering::renumberRootItems(document(), delegate_, {}).empty());
    CBModelEnvironment::setCollectionPredicateProvider(nullptr);
    EXPECT_EQ(delegate_.currentIndexNumber(), next);
}

}  // namespace
}  // namespace trovex::browsetest
