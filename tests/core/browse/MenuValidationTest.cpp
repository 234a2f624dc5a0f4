/*
 * Asks a CBMenuValidation object which commands are enabled, hidden or checked for a selection,
 * and compares the answers with a handwritten table or with the answers for single movies. A test
 * puts objects of the context into a CBValidationSelection, passes it to validate with an action
 * name and reads the CBValidation that comes back. The tests on unread movies need a fixed order:
 * set the values, save, turn the movies into faults, ask, then check how far they stayed unread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "BrowseTestSupport.h"
#include "core/browse/CBFolderRow.h"
#include "core/browse/CBMenuValidation.h"
#include "core/model/CBItem.h"
#include "core/model/CBLoan.h"
#include "core/moviemodel/CBDisc.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {
namespace {

using platform::Value;

class MenuValidationTest : public browsetest::BrowseTest {
protected:
    MenuValidationTest() : BrowseTest(true) {}
};

// One row per action and selection kind: E enabled, - disabled, H hidden (and enabled state after it).
TEST_F(MenuValidationTest, EveryActionAnswersForEverySelectionKind) {
    CBMovie* plain = movie("Action Town");
    CBMovie* linked = movie("Blue Summer");
    linked->setValueForKey(Value("123"), "KWOID");
    CBMovie* neverAsk = movie("Echoes");
    neverAsk->setValueForKey(Value("-999"), "KWOID");
    CBMovie* lent = movie("Fire Road");
    CBMovie* returned = movie("Dark River");
    // The lambda returns nothing because ASSERT_TRUE leaves its function by a plain return. A
    // failure in here ends the lambda alone, and the test goes on with a movie that has no loan.
    auto lend = [&](CBMovie* m, bool giveBack) {
        auto loan = std::dynamic_pointer_cast<CBLoan>(CBItem::newObjectWithEntityName("Loan", &context()));
        ASSERT_TRUE(loan);
        m->setLastLoan(loan.get());
        if (giveBack) loan->setValueForKey(Value(platform::Date::now()), "ReturnDate");
    };
    lend(lent, false);
    lend(returned, true);
    // Status 2 on these five movies is what disables the whole row of tableMenuMoveToCollection:
    // in the table. The last check of the test changes one status to show the difference.
    for (CBMovie* m : {plain, linked, neverAsk, lent, returned}) m->setValueForKey(Value(2), "CollectionStatus");
    platform::ManagedObjectPtr disc;
    for (const auto& d : context().objectsOfEntity("Disc")) disc = d;
    ASSERT_TRUE(disc);
    Value folder(std::make_shared<CBFolderRow>(CBFolderTree::createFolder(&context())));

    auto v = [](auto* m) { return Value(m->self()); };
    // The position in kinds is the column in the answer strings, and the checks after the loop use
    // the indexes 1, 2, 3 and 5 directly. A new kind therefore belongs at the end, with one more
    // character in each answers string.
    struct Kind {
        const char* name;
        CBValidationSelection selection;
    } kinds[] = {
        {"none", {}},
        {"one", {{v(plain)}}},
        {"two", {{v(plain), v(linked)}}},
        {"disc row", {{Value(disc)}}},
        {"folder row", {{folder}}},
        {"linked", {{v(linked)}}},
        {"-999", {{v(neverAsk)}}},
        {"lent", {{v(lent)}}},
        {"returned", {{v(returned)}}},
        {"cover flow", {{v(plain)}, true}},
        {"movie and disc", {{v(plain), Value(disc)}}},
    };
    // Columns follow the kinds above. The menus' Edit wants a collectible last, the toolbar's any item row.
    struct Row {
        const char* action;
        // Eleven characters, one per kind. "--E--E-----" for unlinkItems: means enabled for the
        // pair, because one of the two is linked, and for the linked movie alone. The movie with
        // "-999" counts as not linked: linkItems: is enabled for it and unlinkItems: is not.
        const char* answers;
    } rows[] = {
        {"editItem:", "-E---EEEEE-"},
        {"tableMenuEditItem:", "-E---EEEEE-"},
        {"editItem", "-E-E-EEEEE-"},
        {"editItems:", "--E--------"},
        {"editMultiple", "--E-------E"},
        {"tableMenuEditMultipleItems:", "--E--------"},
        {"tableMenuUpdateItems:", "-EE--EEEEE-"},
        {"removeItem", "-EE--EEEEE-"},
        {"removeItem:", "-EE--EEEEE-"},
        {"tableMenuRemoveItems:", "-EE--EEEEE-"},
        {"duplicateItem:", "-E---EEEEE-"},
        {"linkItems:", "-EE---EEEE-"},
        {"tableMenuLinkItems:", "-EE---EEEE-"},
        {"unlinkItems:", "--E--E-----"},
        {"tableMenuUnlinkItems:", "--E--E-----"},
        {"loanItem:", "-E---EE-EE-"},
        {"loanItem", "-E---EE-EE-"},
        {"returnItem:", "-------E---"},
        {"returnItem", "-------E---"},
        {"selectAll:", "EEEEEEEEE-E"},
        {"tableMenuSelectAll:", "EEEEEEEEE-E"},
        {"uploadCoverSelectedItem:", "-----------"},
        {"tableMenuUploadCover:", "-----------"},
        {"editSelectedTreeItem:", "-----------"},
        {"tableMenuMoveToForSale:", "-EE--EEEEE-"},
        {"tableMenuMoveToCollection:", "-----------"},
        {"someOtherAction:", "EEEEEEEEEEE"},
    };
    // The last row of the table shows the fallback: someOtherAction: is enabled for each kind,
    // even with nothing selected.
    CBMenuValidation validation;
    for (const Row& row : rows) {
        std::string got;
        for (const Kind& kind : kinds) got += validation.validate(row.action, kind.selection).enabled ? 'E' : '-';
        EXPECT_EQ(got, row.answers) << row.action;
    }
    // Hidden: report error only for a linked collectible, report missing only for an unlinked one.
    EXPECT_FALSE(validation.validate("reportErrorToCore:", kinds[5].selection).hidden);
    EXPECT_TRUE(validation.validate("reportErrorToCore:", kinds[1].selection).hidden);
    EXPECT_FALSE(validation.validate("reportMissingMovie:", kinds[1].selection).hidden);
    EXPECT_TRUE(validation.validate("reportMissingMovie:", kinds[3].selection).hidden);
    // A status move stays enabled while one selected item can still move.
    linked->setValueForKey(Value(1), "CollectionStatus");
    // kinds[2] holds plain with status 2 and linked, now with status 1. The same selection was
    // disabled in the table while both were at 2, so the one changed movie enables the command.
    EXPECT_TRUE(validation.validate("tableMenuMoveToCollection:", kinds[2].selection).enabled);
}

// A command that asks something of every selected movie answers for a large selection as its movies one by one
// do: whichever movie answers (first, last, after many distinct values), with the answers kept for the commands
// asked after it or not.
TEST_F(MenuValidationTest, ACommandAnswersForManyMoviesAsItsMoviesOneByOne) {
    std::vector<CBMovie*> movies;
    for (const platform::ManagedObjectPtr& object : context().objectsOfEntity("Movie"))
        movies.push_back(dynamic_cast<CBMovie*>(object.get()));
    ASSERT_GE(movies.size(), 20u);
    const char* actions[] = {"linkItems:",
                             "tableMenuLinkItems:",
                             "unlinkItems:",
                             "tableMenuUnlinkItems:",
                             "tableMenuMoveToCollection:",
                             "tableMenuMoveToWish:",
                             "playSelectedMovie:",
                             "playButton"};
    // Each movie's linked id, edition id and status; the last movie differs from the others.
    struct Case {
        const char* name;
        // The functions take the index of a movie in movies. With 25 movies the first case gives
        // Value() for 0 to 23 and "77" for 24, so linking is already answered by the first movie
        // and unlinking by the last one alone.
        std::function<Value(size_t)> kwoID, mediaID;
        std::function<int64_t(size_t)> status;
    } cases[] = {
        {"none linked but the last", [&](size_t i) { return i + 1 == movies.size() ? Value("77") : Value(); },
         [](size_t) { return Value(); }, [](size_t) { return 2; }},
        {"each linked to its own id but the last",
         [&](size_t i) { return i + 1 == movies.size() ? Value("-999") : Value(std::to_string(100 + i)); },
         [](size_t) { return Value("0"); }, [&](size_t i) { return i + 1 == movies.size() ? 1 : 2; }},
        {"each linked to its own id", [](size_t i) { return Value(std::to_string(100 + i)); },
         [](size_t) { return Value(""); }, [](size_t) { return 1; }},
        {"edition ids, the first unlinked", [](size_t i) { return i == 0 ? Value() : Value("0"); },
         [](size_t i) { return i == 0 ? Value("") : Value(std::to_string(i)); }, [](size_t i) { return i % 5; }},
    };
    CBMenuValidation validation;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both selections are made anew for each case, because the movies' values change between
        // cases and answers kept from the case before would be out of date.
        CBValidationSelection all, kept;
        for (size_t i = 0; i < movies.size(); ++i) {
            movies[i]->setValueForKey(c.kwoID(i), "KWOID");
            movies[i]->setValueForKey(c.mediaID(i), "KwoMediaID");
            movies[i]->setValueForKey(Value(c.status(i)), "CollectionStatus");
            all.items.push_back(Value(movies[i]->self()));
        }
        kept.items = all.items;
        kept.answers.emplace();
        std::vector<bool> answers;
        for (const char* action : actions) {
            bool some = false;
            // The expected answer comes from selections of one movie: the command must be enabled
            // for the whole selection exactly when it is for at least one movie in it. The ||
            // stops asking after the first yes.
            for (const Value& item : all.items) some = some || validation.validate(action, {{item}}).enabled;
            EXPECT_EQ(validation.validate(action, all).enabled, some) << action;
            EXPECT_EQ(validation.validate(action, kept).enabled, some) << action;
            answers.push_back(some);
        }
        // The same movies saved and not read since (faults) are answered from the store, and stay unread.
        ASSERT_TRUE(context().save());
        // turnIntoFaults takes pointers to the base class, hence the copy. The save has to come
        // first, because the store must hold this case's values for the answers to match.
        std::vector<platform::ManagedObject*> saved(movies.begin(), movies.end());
        ASSERT_EQ(context().turnIntoFaults(saved, 4), movies.size());
        // A new selection instead of kept, whose answers were found before the movies became
        // faults.
        CBValidationSelection unread;
        unread.items = all.items;
        unread.answers.emplace();
        for (size_t a = 0; a < std::size(actions); ++a)
            EXPECT_EQ(validation.validate(actions[a], unread).enabled, answers[a]) << actions[a] << " from the store";
        // Up to eight movies may have been filled by the questions: of 20 movies at least 12 must
        // still be faults. The cast keeps the subtraction signed, like the result of count_if.
        EXPECT_GE(std::count_if(movies.begin(), movies.end(), [](CBMovie* m) { return m->isFault(); }),
                  static_cast<std::ptrdiff_t>(movies.size()) - 8);
    }
}

// Play for a selection of movies not read yet: answered from the stored links' types, as for the movies read.
TEST_F(MenuValidationTest, PlayForUnreadMoviesAsksTheirStoredLinks) {
    std::vector<platform::ManagedObject*> movies;
    CBValidationSelection selection;
    for (const platform::ManagedObjectPtr& object : context().objectsOfEntity("Movie")) {
        movies.push_back(object.get());
        selection.items.push_back(Value(object->self()));
    }
    ASSERT_GE(movies.size(), 3u);
    auto link = CBItem::newObjectWithEntityName("LocalLink", &context());
    link->setValueForKey(Value("/movies/last.mkv"), "URL");
    // The link hangs on a movie in the middle, so looking at one end of the selection cannot give
    // the answer. Three movies are the least for this: 3 / 2 is 1, neither the first nor the last
    // index.
    movies[movies.size() / 2]->addRelatedObject(link.get(), "LocalLinks");
    CBMenuValidation validation;
    // A movie file and a disc folder play; a trailer does not.
    for (auto [type, plays] : {std::pair{2, true}, std::pair{9, true}, std::pair{3, false}}) {
        SCOPED_TRACE(type);
        // The type of this one link decides for the whole selection. The false expected for type 3
        // therefore also needs the other movies of the fixture to have nothing playable.
        link->setValueForKey(Value(type), "TypeID");
        // Asked before the save, while the new type is set in the context but not yet written; the
        // same question after the save has to give the same answer.
        const bool whole = validation.validate("playSelectedMovie:", selection).enabled;
        ASSERT_TRUE(context().save());
        (void)context().turnIntoFaults(movies, 4);
        ASSERT_TRUE(movies[movies.size() / 2]->isFault());
        EXPECT_EQ(validation.validate("playSelectedMovie:", selection).enabled, whole);
        EXPECT_EQ(whole, plays);
        EXPECT_TRUE(movies[movies.size() / 2]->isFault()) << "read from the store, not filled";
    }
}

TEST_F(MenuValidationTest, AnActionWithoutTargetWaitsAndStatisticsItemsAreChecked) {
    CBMenuValidation validation;
    CBValidationSelection one{{Value(movie("Action Town")->self())}};
    // A waiting action is refused with the given text as its reason although the selection would
    // allow it, until setInstalled lifts that.
    validation.setWaitingFor("tableMenuEditItem:", "editing");
    EXPECT_EQ(validation.validate("tableMenuEditItem:", one), (CBValidation{.enabled = false, .reason = "editing"}));
    validation.setInstalled("tableMenuEditItem:");
    EXPECT_EQ(validation.validate("tableMenuEditItem:", one), CBValidation{});

    one.statisticsKey = "Genre";
    // The third argument is the key of the menu item asked about; the item is checked when it
    // equals the statisticsKey of the selection.
    EXPECT_TRUE(validation.validate("statisticsFolderButtonDidClick:", one, "Genre").checked);
    EXPECT_FALSE(validation.validate("statisticsFolderButtonDidClick:", one, "Year").checked);
}

}  // namespace
}  // namespace trovex
