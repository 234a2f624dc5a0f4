/*
 * Checks the use counts the manager shows for its values, each time both as the row gives them and
 * as the value itself gives them. A small fixture finds a row by name and creates loans. One test
 * follows the counts of borrowers through saving, an unsaved loan and a deletion while the manager
 * stays open. The other builds two movies with credits, genres, locations and a box set, saves
 * them, and walks a table of expected counts across the kinds.
 */
#include <string>
#include <vector>

#include "PickListsTestSupport.h"
#include "core/model/CBItem.h"
#include "core/model/CBLoan.h"
#include "core/model/CBLoaner.h"
#include "core/moviemodel/CBActor.h"
#include "core/moviemodel/CBBoxset.h"
#include "core/moviemodel/CBCast.h"
#include "core/moviemodel/CBCreditPerson.h"
#include "core/moviemodel/CBCrew.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEpisode.h"

// The "Used" column of the pick-list manager: the whole list's counts come from one read of the store while it
// holds what the collection holds, and from each value while changes wait to be saved.

namespace trovex::picklisttest {

using platform::ManagedObjectPtr;
using platform::Value;

namespace {

// Returning both counts as a pair lets one comparison show that the row and its value agree with
// each other and with the expected number.
class PickListUsageTest : public PickListTest {
protected:
    // The "used" the manager's row of the value named shows, and the value's own count; -1 without the row.
    std::pair<int64_t, int64_t> usedOf(const std::string& name) const {
        // Needs a manager, so open() must have run first. The first row with a matching display
        // name wins.
        for (const auto& row : manager_->arrangedObjects())
            if (row->valueForKey("DisplayName").stringValue() == name)
                return {row->valueForKey("used").integerValue(), row->item()->valueForKey("used").integerValue()};
        // No real count is negative, so a missing row fails even where 0 is expected.
        return {-1, -1};
    }
    // The result does not own the loaner and is null when the value is of another type.
    CBLoaner* borrower(const std::string& name) { return dynamic_cast<CBLoaner*>(value("Loaner", name).get()); }
    // Each call makes a movie of its own with one loan. The returned pointer does not own the
    // loan, which must be held elsewhere once the local shared pointer is gone.
    CBLoan* lend(const std::string& title, CBLoaner* to, bool returned) {
        CBMovie& movie = newMovie(title);
        auto loan = std::dynamic_pointer_cast<CBLoan>(CBItem::newObjectWithEntityName("Loan", &context()));
        loan->setLoaner(to);
        loan->setLoanDate(platform::Date::now());
        movie.addRelatedObject(loan.get(), "LoanHistory");
        // The same loan is linked to the movie a second time here, yet it must count once for its
        // borrower.
        movie.setLastLoan(loan.get());
        // Returned only after the loan is linked, so open and returned loans are built the same
        // way up to this step.
        if (returned) loan->returnLoan();
        return loan.get();
    }
};

TEST_F(PickListUsageTest, LoanedToCountsEveryLoanOfEachBorrowerReturnedOrOpen) {
    CBLoaner* ann = borrower("Ann");
    CBLoaner* bob = borrower("Bob");
    CBLoaner* cy = borrower("Cy");
    CBLoaner* dee = borrower("Dee");
    lend("One", ann, false);
    lend("Two", ann, false);
    CBLoan* annReturned = lend("Three", ann, true);
    lend("Four", bob, true);
    lend("Five", dee, false);
    // Makes sure the return took effect, as otherwise Ann's 3 would say nothing about returned
    // loans.
    ASSERT_TRUE(annReturned->returnDate());
    save();

    open("Loaned To");
    struct Case {
        const char* name;
        int64_t used;
    };
    // Ann has One, Two and the returned Three, which makes 3. Bob's only loan is returned and
    // still gives 1, and Cy has none.
    const std::vector<Case> saved{{"Ann", 3}, {"Bob", 1}, {"Cy", 0}, {"Dee", 1}};
    for (const Case& c : saved) EXPECT_EQ(usedOf(c.name), std::make_pair(c.used, c.used)) << c.name;

    // A loan not saved yet counts at once; after the save the store's counts hold it.
    lend("Six", cy, false);
    EXPECT_EQ(usedOf("Cy"), std::make_pair(int64_t{1}, int64_t{1}));
    // Cy's waiting loan must not disturb the count of another borrower.
    EXPECT_EQ(usedOf("Ann"), std::make_pair(int64_t{3}, int64_t{3}));
    save();
    EXPECT_EQ(usedOf("Cy"), std::make_pair(int64_t{1}, int64_t{1}));
    // Takes one of Ann's three loans away, leaving 2, while Bob keeps his 1. The pointer is not
    // used after this.
    context().deleteObject(*annReturned);
    save();
    EXPECT_EQ(usedOf("Ann"), std::make_pair(int64_t{2}, int64_t{2}));
    EXPECT_EQ(usedOf("Bob"), std::make_pair(int64_t{1}, int64_t{1}));
    (void)bob;
    (void)dee;
}

TEST_F(PickListUsageTest, EveryKindShowsTheCountsItsValuesKeep) {
    // Ada is asked for twice, and her expected count holds only if both calls give the same actor.
    auto actor = [&](const std::string& name) { return dynamic_cast<CBActor*>(value("Actor", name).get()); };
    auto person = [&](const std::string& name) {
        return dynamic_cast<CBCreditPerson*>(value("CreditPerson", name).get());
    };
    CBMovie& first = newMovie("First");
    CBMovie& second = newMovie("Second");
    CBEpisode* episode = second.discWithLowestRank()->addNewEpisode();
    // A credit of a movie and of one of its episodes counts twice; one of an episode alone once.
    first.addCast(actor("Ada"), "Hero");
    // Ada gets 1 from First and 2 from this credit, which belongs to both Second and its episode,
    // so 3 in all.
    second.addCast(actor("Ada"), "Hero")->setRelatedObject(episode, "Episode");
    // Built without addCast, so no movie is linked to the credit and Ben counts 1 through the
    // episode.
    auto episodeOnly = CBItem::newObjectWithEntityName("Cast", &context());
    episodeOnly->setRelatedObject(actor("Ben"), "Actor");
    episodeOnly->setRelatedObject(episode, "Episode");
    // Values that nothing refers to still need a row, showing 0.
    actor("Cleo");
    first.addCrew(person("Dora"), 1);
    second.addCrew(person("Dora"), 2);
    person("Eli");
    // Drama is attached to both movies and counts 2, while Comedy on First alone counts 1.
    for (CBMovie* movie : {&first, &second}) movie->addRelatedObject(value("Genre", "Drama").get(), "Genres");
    first.addRelatedObject(value("Genre", "Comedy").get(), "Genres");
    value("Genre", "Western");
    first.setRelatedObject(value("Location", "Shelf").get(), "Location");
    second.setRelatedObject(value("Location", "Shelf").get(), "Location");
    value("Location", "Attic");
    first.setBoxset(dynamic_cast<CBBoxset*>(value("Boxset", "Trilogy").get()));
    save();

    // The kind is the name the manager is opened with, which can differ from the entity name: Crew
    // lists CreditPerson values, and Box Set lists Boxset values.
    struct Case {
        const char* kind;
        const char* name;
        int64_t used;
    };
    const std::vector<Case> cases{
        {"Actor", "Ada", 3},      {"Actor", "Ben", 1},      {"Actor", "Cleo", 0},      {"Crew", "Dora", 2},
        {"Crew", "Eli", 0},       {"Genre", "Drama", 2},    {"Genre", "Comedy", 1},    {"Genre", "Western", 0},
        {"Location", "Shelf", 2}, {"Location", "Attic", 0}, {"Box Set", "Trilogy", 1},
    };
    for (const Case& c : cases) {
        // Reopens unless the current key already equals the kind. The null test comes first
        // because there may be no manager before the first case.
        if (!manager_ || manager_->currentKey() != c.kind) open(c.kind);
        EXPECT_EQ(usedOf(c.name), std::make_pair(c.used, c.used)) << c.kind << " " << c.name;
    }
}

}  // namespace
}  // namespace trovex::picklisttest
