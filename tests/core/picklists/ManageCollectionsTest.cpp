/*
 * Tests the model behind the collection manager: listing with movie counts, adding, renaming,
 * dragging and removing, with ranks that stay without gaps from 0. Most tests build collections
 * through the model, perform one action and then compare the title and rank of each collection as
 * a second model reads them. Removing a collection that holds movies takes two calls:
 * removeCollection answers that a question is needed, and removePanelOK carries out the choice.
 * The fixture's message service and reload recorder show what the user and the main window were
 * told.
 */
#include <algorithm>
#include <memory>

#include "FieldsTestSupport.h"
#include "core/document/CBFailureAlerts.h"
#include "core/model/CBCollection.h"
#include "core/picklists/CBManageCollectionsModel.h"
#include "support/DebugLogCapture.h"
#include "support/StoreWriteLock.h"
#include "support/TestFiles.h"

namespace trovex::pickliststest {
namespace {

using Model = CBManageCollectionsModel;

// The model is created after the base SetUp because it needs the open document. It stays tied to
// that document, so a test that calls reopen() has to build a model of its own.
class ManageCollectionsTest : public FieldsTest {
protected:
    void SetUp() override {
        FieldsTest::SetUp();
        manager_ = std::make_unique<Model>(document());
    }
    // Collections titled as given after the seeded one, each holding the movies named for it.
    void makeCollections(const std::vector<std::pair<std::string, std::vector<std::string>>>& collections) {
        // The list is loaded first, so that new collections are added behind the seeded one.
        model().initCollections();
        for (const auto& [title, movies] : collections) {
            auto made = model().addCollection();
            ASSERT_TRUE(made);
            ASSERT_TRUE(model().renameCollection(*made, title));
            for (const std::string& movie : movies) addMovie(movie, made.get());
        }
        // The movies went straight into the context and not through the model, so the model loads
        // its list again after the save.
        save();
        model().initCollections();
    }
    // "title:rank" of every stored collection in rank order.
    std::vector<std::string> stored() {
        // A second model over the same document is asked, so the result does not depend on the
        // list that model() holds at the moment.
        Model fresh(document());
        fresh.initCollections();
        std::vector<std::string> out;
        for (const auto& c : fresh.collectionsArray()) out.push_back(c->title() + ":" + std::to_string(c->rank()));
        return out;
    }
    // Gives the first row with that title, or -1. removeCollection answers Nothing for -1, so a
    // misspelt title makes the test fail and does not remove another collection.
    int64_t rowOf(const std::string& title) {
        const auto& all = model().collectionsArray();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i]->title() == title) return static_cast<int64_t>(i);
        return -1;
    }

    std::unique_ptr<Model> manager_;
    Model& model() { return *manager_; }
};

TEST_F(ManageCollectionsTest, TheSeededCollectionIsListedAndTheLastCollectionIsNeverRemoved) {
    addMovie("Alien");
    save();
    model().initCollections();
    EXPECT_EQ(stored(), (std::vector<std::string>{"MyCollection:0"}));
    // A row shows the title with its movie count in brackets; a row past the end gives an empty
    // text.
    EXPECT_EQ(model().titleForRow(0), "MyCollection (1)");
    EXPECT_EQ(model().titleForRow(1), "");
    // The collection holds a movie, yet no question is asked: the rule about the last collection
    // comes first.
    EXPECT_EQ(model().removeCollection(0), Model::RemoveStep::Nothing);
    EXPECT_EQ(stored(), (std::vector<std::string>{"MyCollection:0"}));

    // A new collection goes to the end, titled "New Collection".
    auto made = model().addCollection();
    ASSERT_TRUE(made);
    EXPECT_EQ(stored(), (std::vector<std::string>{"MyCollection:0", "New Collection:1"}));
    // A name of blanks is refused.
    EXPECT_FALSE(model().renameCollection(*made, " "));
    // Two collections exist by now, so it is the row number that makes this a refusal and not the
    // rule about the last collection.
    EXPECT_EQ(model().removeCollection(-1), Model::RemoveStep::Nothing);
}

TEST_F(ManageCollectionsTest, RowsCountTheMoviesOfEachCollectionWithoutReadingThemAndFollowUnsavedMoves) {
    makeCollections({{"B", {"Brazil", "Batman"}}, {"C", {"Casablanca"}}, {"D", {}}});
    addMovie("Alien");
    save();
    reopen();
    Model reopened(document());
    const platform::EntityDescription& movie = *context().model().entity("Movie");
    // Taken after the reopen and before the list is loaded, so any movie object brought in by
    // counting would raise it.
    const size_t held = context().heldObjectCount(movie);
    reopened.initCollections();
    auto rows = [&] {
        std::vector<std::string> out;
        for (size_t row = 0; row < reopened.collectionsArray().size(); ++row)
            out.push_back(reopened.titleForRow(static_cast<int64_t>(row)));
        return out;
    };
    EXPECT_EQ(rows(), (std::vector<std::string>{"MyCollection (1)", "B (2)", "C (1)", "D (0)"}));
    EXPECT_EQ(context().heldObjectCount(movie), held) << "the rows read no movie";
    EXPECT_EQ(reopened.removeCollection(3), Model::RemoveStep::Removed) << "an empty collection goes at once";
    EXPECT_EQ(context().heldObjectCount(movie), held);

    // Moves and adds not saved yet count where they are now; saved, the store counts them the same.
    for (const auto& found : moviesByTitle())
        if (found->title() == "Brazil") found->moveToCollection(reopened.collectionAt(2).get());
    // Row 2 is C, since D was removed from row 3.
    addMovie("Solaris", reopened.collectionAt(2).get());
    ASSERT_TRUE(context().hasChanges());
    reopened.initCollections();
    // Brazil leaves B, which drops from 2 to 1. C had 1 and gains Brazil and Solaris, which makes
    // 3.
    EXPECT_EQ(rows(), (std::vector<std::string>{"MyCollection (1)", "B (1)", "C (3)"}));
    save();
    reopened.initCollections();
    EXPECT_EQ(rows(), (std::vector<std::string>{"MyCollection (1)", "B (1)", "C (3)"}));
}

TEST_F(ManageCollectionsTest, DraggingARowMovesItAndRanksFollowTheList) {
    struct Case {
        int64_t from, row;
        std::vector<std::string> expected;
    };
    // The target row counts positions before the dragged row is taken out. Dropping row 0 at 2
    // puts it in front of C, so it ends at rank 1; dropping it at 3 puts it at the end, at rank 2.
    // Dropping row 1 at 1 changes nothing.
    makeCollections({{"B", {}}, {"C", {}}});
    const auto original = model().collectionsArray();
    for (const Case& c : {Case{0, 2, {"B:0", "MyCollection:1", "C:2"}}, Case{0, 3, {"B:0", "C:1", "MyCollection:2"}},
                          Case{2, 0, {"C:0", "MyCollection:1", "B:2"}}, Case{1, 1, {"MyCollection:0", "B:1", "C:2"}}}) {
        // Each case leaves another order behind, so the ranks are put back to 0, 1, 2 on the
        // objects and the model reads them again.
        for (size_t i = 0; i < original.size(); ++i) original[i]->setRank(static_cast<int64_t>(i));
        model().initCollections();
        model().dropRow(c.from, c.row);
        EXPECT_EQ(stored(), c.expected) << c.from << " onto " << c.row;
    }
}

TEST_F(ManageCollectionsTest, RemovingAnEmptyCollectionRenumbersTheRest) {
    makeCollections({{"B", {}}, {"C", {}}});
    EXPECT_EQ(model().removeCollection(rowOf("B")), Model::RemoveStep::Removed);
    EXPECT_EQ(stored(), (std::vector<std::string>{"MyCollection:0", "C:1"}));
    // The next new collection takes the free rank at the end.
    model().addCollection();
    EXPECT_EQ(stored(), (std::vector<std::string>{"MyCollection:0", "C:1", "New Collection:2"}));
}

TEST_F(ManageCollectionsTest, ARemovalTheStoreRefusesIsToldOnceWithItsReasonAndSavedLater) {
    makeCollections({{"B", {}}, {"C", {}}});
    messages_.answerAlert(0);
    {
        // The lock is held for the removal alone and released at the end of the block, so that the
        // later save can succeed. The removal still answers Removed, because the change stands in
        // the context even though it could not be written.
        testsupport::StoreWriteLock lock(*document().documentStoreURLFromPath(document().fileURL()));
        EXPECT_EQ(model().removeCollection(rowOf("B")), Model::RemoveStep::Removed);
    }
    std::vector<CBAlert> alerts = messages_.alerts();
    ASSERT_EQ(alerts.size(), 1u) << "the removal and the new ranks are one change";
    EXPECT_EQ(alerts[0].message, CBFailureAlerts::kSaveFailedHeadline);
    EXPECT_NE(alerts[0].informativeText.find("database is locked"), std::string::npos) << alerts[0].informativeText;
    EXPECT_TRUE(context().hasChanges()) << "the removal waits for the next save";
    save();
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(stored(), (std::vector<std::string>{"MyCollection:0", "C:1"}));
}

TEST_F(ManageCollectionsTest, RemovingWithItsMoviesRecordsThemAsDeletedAndLeavesNoRankGap) {
    makeCollections({{"B", {"Brazil", "Batman"}}, {"C", {"Casablanca"}}});
    // Nothing is removed at this point; the step asks the caller to show the panel and finish with
    // removePanelOK.
    ASSERT_EQ(model().removeCollection(rowOf("B")), Model::RemoveStep::AskWhatToDo);
    EXPECT_EQ(model().removeQuestion(), "What would you like to do with the movies from this collection?");
    EXPECT_EQ(model().removeAllTitle(), "Remove all movies");
    EXPECT_EQ(model().moveAllTitle(), "Move all movies to:");
    // The collection being removed is listed too, so an index into these titles is also a row of
    // the collection list.
    EXPECT_EQ(model().moveTargetTitles(), (std::vector<std::string>{"MyCollection", "B", "C"}));
    std::vector<std::string> hashes;
    // The hashes are collected now because the movies are gone after the removal. The letter B
    // picks Brazil and Batman and leaves out Casablanca.
    for (const auto& movie : moviesByTitle())
        if (movie->title().starts_with("B")) hashes.push_back(movie->connectHash());

    size_t writes = 0;
    {
        testsupport::DebugLogCapture log;
        // The movies are deleted, so no target is needed and -1 will do.
        EXPECT_TRUE(model().removePanelOK(true, -1));
        const std::string text = log.text();
        // Each match in the log is one write of the preferences. Two movies are deleted, so
        // recording them one at a time would count 2.
        for (size_t at = text.find("Writing preference file OK"); at != std::string::npos;
             at = text.find("Writing preference file OK", at + 1))
            ++writes;
    }
    // The deleted movies are recorded with their removal, in one write of the preferences.
    EXPECT_EQ(writes, 1u);
    // The database path is a folder that contains its preferences file, and the hashes must have
    // reached the disk.
    const std::string preferences = testsupport::readFile(*document().fileURL() + "/preferences.plist");
    for (const std::string& hash : hashes) EXPECT_NE(preferences.find(hash), std::string::npos) << hash;
    EXPECT_EQ(stored(), (std::vector<std::string>{"MyCollection:0", "C:1"}));
    EXPECT_EQ(moviesByTitle().size(), 1u);
    for (const std::string& hash : hashes)
        EXPECT_NE(std::find(document().deletedCollectibles().begin(), document().deletedCollectibles().end(), hash),
                  document().deletedCollectibles().end());
    EXPECT_EQ(mainWindow_, (std::vector<std::string>{"reload"}));
    model().addCollection();
    // The new collection gets rank 2, directly after C, which shows that B left no gap.
    EXPECT_EQ(stored(), (std::vector<std::string>{"MyCollection:0", "C:1", "New Collection:2"}));
}

TEST_F(ManageCollectionsTest, MovingItsMoviesElsewhereNeedsAnotherCollection) {
    makeCollections({{"B", {"Brazil"}}, {"C", {"Casablanca"}}});
    // No target, or the collection itself: nothing is removed.
    for (int64_t target : {int64_t{-1}, rowOf("B")}) {
        ASSERT_EQ(model().removeCollection(rowOf("B")), Model::RemoveStep::AskWhatToDo);
        // The refused choice leaves the collection and its ranks alone, so B is still in row 1 for
        // the next round.
        EXPECT_FALSE(model().removePanelOK(false, target));
        EXPECT_EQ(stored(), (std::vector<std::string>{"MyCollection:0", "B:1", "C:2"}));
    }
    ASSERT_EQ(model().removeCollection(rowOf("B")), Model::RemoveStep::AskWhatToDo);
    // The target is a row of the list as it stands before the removal: C is row 2 here and gets
    // rank 1 afterwards.
    EXPECT_TRUE(model().removePanelOK(false, rowOf("C")));
    EXPECT_EQ(stored(), (std::vector<std::string>{"MyCollection:0", "C:1"}));
    auto movies = moviesByTitle();
    ASSERT_EQ(movies.size(), 2u);
    for (const auto& movie : movies) {
        ASSERT_TRUE(movie->collection());
        EXPECT_EQ(movie->collection()->title(), "C");
    }
    // Moved movies still exist, so they must not be recorded as deleted.
    EXPECT_TRUE(document().deletedCollectibles().empty());
    // Casablanca and the moved Brazil make 2.
    EXPECT_EQ(model().titleForRow(1), "C (2)");
}

}  // namespace
}  // namespace trovex::pickliststest
