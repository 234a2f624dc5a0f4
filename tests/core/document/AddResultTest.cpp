// The document's add of on-line results: the item made, the duplicate question, the link test, box sets,
// failed loads and the periodic save.
#include <thread>

#include "AddingTestSupport.h"
#include "core/model/CBCollection.h"
#include "core/model/CBModelEnvironment.h"
#include "core/moviemodel/CBBoxset.h"
#include "platform/Predicate.h"
#include "support/StoreWriteLock.h"
#include "support/TestFiles.h"

namespace trovex {
namespace {

using documenttest::AddingTest;
using platform::Value;

// Adds nothing to the shared fixture. Each test starts on a new database with the add count at
// zero, and queues an answer before an add that should raise the duplicate question.
class AddResultTest : public AddingTest {};

// Runs the add once for each add-to setting. Title and barcode end in the setting's number, as in
// Harbour 1 with 01231, so a later round does not meet an earlier movie and no question is raised.
TEST_F(AddResultTest, AResultBecomesAMovieOfTheShownCollection) {
    for (int64_t addTo : {0, 1, 2}) {
        ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(addTo), "kSearchPreferencesAddTo"));
        const std::string title = "Harbour " + std::to_string(addTo);
        auto result = movieResult(title, "0123" + std::to_string(addTo));
        EXPECT_EQ(document().addRootItemWithResultMain(*result), CBAddOutcome::Added);
        CBMovie* added = nullptr;
        for (CBMovie* m : movies())
            if (m->title() == title) added = m;
        ASSERT_TRUE(added) << title;
        EXPECT_EQ(added->upc(), "0123" + std::to_string(addTo));  // the barcode searched for
        EXPECT_EQ(added->plot(), "Fog.");
        // Setting 1 gives status 1; settings 0 and 2 both give status 2.
        EXPECT_EQ(added->collectionStatus(), addTo == 1 ? 1 : 2);
        EXPECT_EQ(added->collection(), document().defaultCollection().get());
        EXPECT_GT(added->uniqueIDValue(), 0);
        EXPECT_TRUE(result->didAdd() && result->existsInDatabase());
        // A successful add uses the result up: it is unchecked and its details are dropped. A
        // declined or failed one stays checked.
        EXPECT_FALSE(result->isChecked());
        EXPECT_FALSE(result->detailXML());
        EXPECT_EQ(document().lastCollectiblesToSelect().back().get(), static_cast<platform::Object*>(added));
    }
    EXPECT_TRUE(messages_.requests().empty());
}

// Tries title and barcode matches with both answers. Each of the six cases adds exactly one movie
// in the end, the asked ones on Yes and the others at once, so the three stored movies grow to
// nine.
TEST_F(AddResultTest, TheDuplicateQuestion) {
    storedMovie("Heat", "555");
    storedMovie("Ronin", "");
    storedMovie("", "");  // a movie whose title was never given
    struct Case {
        const char* title;
        const char* barcode;
        bool asked;
    };
    // A result without a title is not the movie without one: only its barcode can name a stored movie.
    for (const Case& c : {Case{"Heat", "", true}, Case{"Other Title", "555", true}, Case{"Unknown A", "", false},
                          Case{"Unknown B", "999", false}, Case{"", "", false}, Case{"", "555", true}}) {
        // The answer is the position in the button list Yes, No, so 1 declines. No comes first
        // because it leaves the database as it was, and the same case can then be asked again with
        // Yes.
        for (int answer : {1, 0}) {  // No, then Yes
            const size_t before = movies().size();
            const size_t asked = messages_.alerts().size();
            if (c.asked) messages_.answerAlert(answer);
            auto result = movieResult(c.title, c.barcode);
            CBAddOutcome outcome = document().addRootItemWithResultMain(*result);
            EXPECT_EQ(messages_.alerts().size(), asked + (c.asked ? 1 : 0)) << c.title;
            if (c.asked && answer == 1) {
                EXPECT_EQ(outcome, CBAddOutcome::DeclinedDuplicate);
                EXPECT_EQ(movies().size(), before);
                EXPECT_FALSE(result->didAdd());
                EXPECT_TRUE(result->isChecked());
                EXPECT_EQ(messages_.alerts().back().message, "Already in Collection");
                EXPECT_EQ(messages_.alerts().back().buttons, (std::vector<std::string>{"Yes", "No"}));
                EXPECT_FALSE(messages_.alerts().back().sheet);
            } else {
                EXPECT_EQ(outcome, CBAddOutcome::Added) << c.title;
                EXPECT_EQ(movies().size(), before + 1);
            }
            // An unasked case runs once. A second add of Unknown A would find the title stored by
            // the first and raise the question.
            if (!c.asked) break;
        }
    }
    // A stored item without a barcode never matches an empty one, whatever the title.
    EXPECT_FALSE(document().equivalentInDatabase(movieResult("Fresh", "").get()));
    EXPECT_FALSE(document().equivalentInDatabase(nullptr));
}

// The duplicate lookup is narrowed by the collection predicate: the same movie goes unnoticed
// while it is outside the collection and is found once it has been moved in.
TEST_F(AddResultTest, OnlyTheShownCollectionCounts) {
    CBMovie* stored = storedMovie("Heat", "555");
    auto other = CBItem::newObjectWithEntityName("Collection", &context());
    // The lambda holds its own copy of the pointer, so the collection lives as long as the
    // provider is installed.
    CBModelEnvironment::setCollectionPredicateProvider([other]() -> std::optional<platform::Predicate> {
        return platform::Predicate::parse("(collection = %@)", {Value(other)});
    });
    EXPECT_FALSE(document().equivalentInDatabase(movieResult("Heat", "555").get()));
    stored->setCollection(dynamic_cast<CBCollection*>(other.get()));
    EXPECT_TRUE(document().equivalentInDatabase(movieResult("Heat").get()));
    // The provider is static state, so it is cleared here; left in place it would go on narrowing
    // the lookups of later tests.
    CBModelEnvironment::setCollectionPredicateProvider(nullptr);
}

// An item is matched by on-line ID and media ID together. A result without a media ID matches a
// stored 0 but not a stored 77, so 100 is found and 300 is not. A popular result is matched by
// on-line ID alone, which finds 300 again.
TEST_F(AddResultTest, TheLinkTestByOnlineAndMediaID) {
    auto stored = [&](const std::string& kwoID, const std::string& media) {
        CBMovie* m = storedMovie("Stored " + kwoID + "/" + media);
        m->setKwoid(kwoID);
        m->setKwoMediaID(media);
    };
    stored("100", "0");
    stored("200", "-1");
    stored("300", "77");
    struct Case {
        const char* kwoID;
        const char* media;  // "" for none
        bool popular;
        bool exists;
    };
    for (const Case& c :
         {Case{"100", "", false, true}, Case{"100", "0", false, true}, Case{"200", "-1", false, true},
          Case{"300", "", false, false}, Case{"300", "77", false, true}, Case{"300", "78", false, false},
          Case{"100", "5", false, false}, Case{"300", "", true, true}, Case{"400", "", true, false}}) {
        auto result = std::make_shared<CBSearchResultMovie>();
        result->setKwoID(std::string(c.kwoID));
        // For the empty string the detail is left unset, so these cases stand for a missing media
        // ID and not for an empty one.
        if (*c.media) result->setDetail("kwoMediaID", std::string(c.media));
        result->setIsPopular(c.popular);
        EXPECT_EQ(document().resultExistsInDatabase(result.get()), c.exists)
            << c.kwoID << "/" << c.media << (c.popular ? " popular" : "");
    }
    EXPECT_FALSE(document().resultExistsInDatabase(nullptr));
}

// The static question on the result class is passed to the open document. An empty answer means
// nobody could tell, which callers must keep apart from false.
TEST_F(AddResultTest, TheOpenDocumentAnswersTheModelOnTheMainThreadOnly) {
    CBMovie* m = storedMovie("Linked");
    m->setKwoid("900");
    m->setKwoMediaID("0");
    auto result = std::make_shared<CBSearchResultMovie>();
    result->setKwoID(std::string("900"));
    EXPECT_EQ(CBSearchResult::resultExistsInDatabase(*result), std::optional<bool>(true));
    // Starts as true, so that the empty answer below can only come from the call on the other
    // thread.
    std::optional<bool> offMain = true;
    std::thread([&] { offMain = CBSearchResult::resultExistsInDatabase(*result); }).join();
    EXPECT_EQ(offMain, std::nullopt);
    document().close();
    EXPECT_EQ(CBSearchResult::resultExistsInDatabase(*result), std::nullopt);
}

// Builds the details of a box set. Name and titles go into the XML as they are, so the caller must
// escape them. With asOneEntry the set also gets an entry for itself under its own bpmovieid, from
// which the add as a single movie is made.
std::string boxsetDetails(const std::string& name, const std::vector<std::string>& titles, bool asOneEntry = false) {
    std::string xml = "<movieinfo><boxset><script>details</script><displayname>" + name +
                      "</displayname><upc>777</upc><bpmovieid>50</bpmovieid>";
    if (asOneEntry) xml += "<boxsetmovie><bpmovieid>50</bpmovieid><title>" + name + " (set)</title></boxsetmovie>";
    xml += "</boxset><movielist>";
    for (const std::string& t : titles) xml += "<movie><title>" + t + "</title></movie>";
    return xml + "</movielist></movieinfo>";
}

TEST_F(AddResultTest, ABoxSetBecomesItsRankedMoviesInOneBoxSetReusedByName) {
    // With this setting a single movie would get status 1, which gives the status check on the box
    // set's movies its meaning.
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(int64_t{1}), "kSearchPreferencesAddTo"));
    // The second run changes the movie titles, so they are no duplicates, but keeps the set's
    // name, so the existing set must be found and used again.
    for (int run = 0; run < 2; ++run) {
        const std::string suffix = run == 0 ? "" : " again";
        // The ampersand in the set's name is escaped twice. Reading the XML takes off one layer,
        // and the display name checked below has lost the second as well.
        auto result =
            movieResult("Trilogy &amp; More" + suffix, "",
                        boxsetDetails("Trilogy &amp;amp; More", {"One" + suffix, "Two" + suffix, "Three" + suffix}));
        ASSERT_EQ(document().addRootItemWithResultMain(*result), CBAddOutcome::Added);
        EXPECT_TRUE(result->didAdd());
        EXPECT_FALSE(result->detailXML());
    }
    std::vector<platform::ManagedObjectPtr> sets = context().objectsOfEntity("Boxset");
    ASSERT_EQ(sets.size(), 1u);
    auto* boxset = dynamic_cast<CBBoxset*>(sets.front().get());
    EXPECT_EQ(boxset->displayName(), "Trilogy & More");
    std::map<std::string, int64_t> ranks;
    for (CBMovie* m : movies()) {
        EXPECT_EQ(m->boxset(), boxset) << m->title();
        EXPECT_EQ(m->upc(), "") << "box-set movies do not take the searched barcode";
        EXPECT_NE(m->collectionStatus(), 1) << "nor the add-to status";
        ranks[m->title()] = m->boxsetRank();
    }
    // Ranks count from 1 in each add: the movies of the second run restart at 1 in the reused set
    // and do not go on from 4.
    EXPECT_EQ(ranks,
              (std::map<std::string, int64_t>{
                  {"One", 1}, {"Two", 2}, {"Three", 3}, {"One again", 1}, {"Two again", 2}, {"Three again", 3}}));

    // As one entry: a single movie from the box set's own entry.
    auto one = movieResult("Set", "", boxsetDetails("Single Set", {"A", "B"}, true));
    one->setAddBoxsetAsMovie(true);
    const size_t before = movies().size();
    EXPECT_EQ(document().addRootItemWithResultMain(*one), CBAddOutcome::Added);
    EXPECT_EQ(movies().size(), before + 1);
    // The add clears the choice, so it holds for one add and must be set again for another.
    EXPECT_FALSE(one->addBoxsetAsMovie());
}

// A stored title in the other Unicode form (decomposed, as files from some systems carry it) is the same title as
// the on-line database's composed one: the add asks before adding it again, in memory and from the store alike.
TEST_F(AddResultTest, ATitleInTheOtherUnicodeFormIsAlreadyInTheCollection) {
    // The two titles are stored in opposite forms, the first decomposed and the second composed,
    // and each is looked up in the other form, so the match is tried in both directions.
    storedMovie("Ame\u0301lie");
    storedMovie("Cr\u00e8me");
    ASSERT_TRUE(document().saveDocument());
    for (bool fromStore : {false, true}) {
        for (const char* title : {"Am\u00e9lie", "Cre\u0300me"}) {
            SCOPED_TRACE(std::string(title) + (fromStore ? " from the store" : " in memory"));
            // Nothing held: the store alone answers.
            if (fromStore) context().reset();
            // Written as a number because counting the movies here could bring them back into the
            // context before the add looks for them.
            const size_t before = 2;
            messages_.answerAlert(1);  // No
            auto result = movieResult(title);
            EXPECT_EQ(document().addRootItemWithResultMain(*result), CBAddOutcome::DeclinedDuplicate);
            ASSERT_FALSE(messages_.alerts().empty());
            EXPECT_EQ(messages_.alerts().back().message, "Already in Collection");
            EXPECT_EQ(movies().size(), before);
        }
    }
}

// Each movie of a box set already in the collection is asked about as a single movie is; No leaves it out, and
// a set whose every movie is declined is a declined add.
TEST_F(AddResultTest, ABoxSetAsksAboutEachStoredMovieAndLeavesOutThoseAnsweredNo) {
    storedMovie("Two");
    messages_.answerAlert(1);
    auto set = movieResult("Numbers", "", boxsetDetails("Numbers", {"One", "Two", "Three"}));
    ASSERT_EQ(document().addRootItemWithResultMain(*set), CBAddOutcome::Added);
    ASSERT_EQ(messages_.alerts().size(), 1u);
    EXPECT_EQ(messages_.alerts()[0].message, "Already in Collection");
    EXPECT_NE(messages_.alerts()[0].informativeText.find("\"Two\""), std::string::npos);
    std::map<std::string, int64_t> ranks;
    // A movie outside a set counts as 100, and the values of one title are summed. Two stays at
    // 100; had it been added after the No, it would show 102.
    for (CBMovie* m : movies()) ranks[m->title()] += m->boxset() ? m->boxsetRank() : 100;
    EXPECT_EQ(ranks, (std::map<std::string, int64_t>{{"One", 1}, {"Two", 100}, {"Three", 3}}));

    messages_.answerAlert(1);
    messages_.answerAlert(1);
    auto again = movieResult("Numbers again", "", boxsetDetails("Numbers", {"One", "Three"}));
    EXPECT_EQ(document().addRootItemWithResultMain(*again), CBAddOutcome::DeclinedDuplicate);
    EXPECT_FALSE(again->didAdd());
    EXPECT_EQ(movies().size(), 3u);
}

TEST_F(AddResultTest, AFailedLoadIsDeletedAndTheUndoStackIsLeftAlone) {
    // An unrelated undoable change stays undoable.
    platform::UndoManager& undo = document().undoManager();
    // Registration is on just for this one group, so storing the movie is the change whose undo
    // step must survive the failed adds.
    undo.enableUndoRegistration();
    undo.beginUndoGrouping();
    storedMovie("Unrelated");
    undo.endUndoGrouping();
    undo.disableUndoRegistration();
    const size_t groups = undo.undoCount();
    const size_t before = movies().size();

    // The title is complete but the closing tags are missing, so the load begins well and fails at
    // the end of the text. The item made for it has to be removed again.
    auto broken = movieResult("Broken", "", "<movieinfo><movielist><movie><title>Broken</title>");
    EXPECT_EQ(document().addRootItemWithResultMain(*broken), CBAddOutcome::LoadFailed);
    EXPECT_EQ(movies().size(), before);
    EXPECT_TRUE(broken->isChecked());
    EXPECT_FALSE(broken->didAdd());

    // A box set's details that are not XML add nothing and leave the result as it was.
    auto notXML = movieResult("Set", "", "<movieinfo><boxset><script>details</script><displayname>X");
    EXPECT_EQ(document().addRootItemWithResultMain(*notXML), CBAddOutcome::NotParsed);
    // The details are kept here, unlike after a successful add.
    EXPECT_TRUE(notXML->detailXML());
    EXPECT_TRUE(notXML->isChecked());
    EXPECT_TRUE(context().objectsOfEntity("Boxset").empty());
    EXPECT_EQ(movies().size(), before);

    EXPECT_EQ(undo.undoCount(), groups);
    CBMovie* unrelated = nullptr;
    for (CBMovie* m : movies())
        if (m->title() == "Unrelated") unrelated = m;
    EXPECT_TRUE(unrelated);
}

// The counter goes from 298 to 299 on the declined add, reaches 300 on the next, which saves and
// sets it to 0, and stands at 1 after the third, whose change stays unsaved.
TEST_F(AddResultTest, EveryThreeHundredthCallSavesDeclinedOnesCounted) {
    storedMovie("Heat");
    ASSERT_TRUE(document().saveDocument());
    CBDocument::setAddCount(298);
    messages_.answerAlert(1);  // No: counted, nothing saved
    EXPECT_EQ(document().addRootItemWithResultMain(*movieResult("Heat")), CBAddOutcome::DeclinedDuplicate);
    EXPECT_EQ(CBDocument::addCount(), 299);
    EXPECT_EQ(document().addRootItemWithResultMain(*movieResult("New One")), CBAddOutcome::Added);
    EXPECT_EQ(CBDocument::addCount(), 0);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(document().addRootItemWithResultMain(*movieResult("New Two")), CBAddOutcome::Added);
    EXPECT_TRUE(context().hasChanges());
}

// The periodic save the store refuses goes to the system log (standard error), not only the debug log; adding goes
// on and the next save takes what was added.
TEST_F(AddResultTest, AFailedPeriodicSaveIsWrittenToTheSystemLog) {
    ASSERT_TRUE(document().saveDocument());
    const std::string store = *document().documentStoreURLFromPath(document().fileURL());
    CBDocument::setAddCount(299);
    std::string logged;
    {
        // The lock ends with this block. The add's own save must run inside it, and the later save
        // outside it.
        testsupport::StoreWriteLock lock(store);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(document().addRootItemWithResultMain(*movieResult("Held Back")), CBAddOutcome::Added);
        logged = ::testing::internal::GetCapturedStderr();
    }
    EXPECT_NE(logged.find("Save error: "), std::string::npos) << logged;
    EXPECT_NE(logged.find("database is locked"), std::string::npos) << logged;
    // The counter restarts even after a failed save, so the next periodic try is 300 calls away.
    EXPECT_EQ(CBDocument::addCount(), 0);
    EXPECT_TRUE(context().hasChanges());
    ASSERT_TRUE(document().saveDocument());
    // Asks the database file itself, because the context would list the movie even if it had not
    // been written. The query's answer ends in a line break.
    EXPECT_EQ(testsupport::sqliteQuery(store, "SELECT count(*) FROM Item WHERE Title = 'Held Back'"), "1\n");
}

TEST_F(AddResultTest, AClosingDocumentAddsNothing) {
    // With the stop flag set the add returns before a movie is made, and no insert is left counted
    // as running.
    document().setShouldStopInserting(true);
    EXPECT_EQ(document().addRootItemWithResultMain(*movieResult("Late")), CBAddOutcome::Closing);
    EXPECT_TRUE(movies().empty());
    EXPECT_EQ(document().insertThreadCount(), 0);
}

}  // namespace
}  // namespace trovex
