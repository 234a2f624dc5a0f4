// What a new movie database starts with, its collections, and what runs after a database has opened:
// the background preload, the post-loading conversions and the search-text rebuild.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DocumentTestSupport.h"
#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBMovieDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBCollection.h"
#include "core/model/CBItem.h"
#include "core/model/CBNamedItem.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/MainQueue.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "support/ScriptedMessageService.h"
#include "support/StoreQuery.h"

namespace trovex {
namespace {

namespace fs = std::filesystem;
using platform::ManagedObjectPtr;
using platform::Value;

// The values of a pick list in the order they were made.
std::vector<std::string> valuesOf(CBDocument& document, const std::string& entity, bool sortNames = false) {
    std::vector<ManagedObjectPtr> objects = document.managedObjectContext()->objectsOfEntity(entity);
    // The context's own order is not relied on. The unique ID stands in for the order of creation,
    // and this is what lets callers ask for the first or last value seeded.
    std::sort(objects.begin(), objects.end(), [](const ManagedObjectPtr& a, const ManagedObjectPtr& b) {
        return dynamic_cast<CBItem&>(*a).uniqueIDValue() < dynamic_cast<CBItem&>(*b).uniqueIDValue();
    });
    std::vector<std::string> out;
    for (const ManagedObjectPtr& o : objects) {
        // The cast is to a reference, so an entity whose class is not a CBNamedItem ends the test
        // with std::bad_cast instead of yielding an empty name.
        auto& named = dynamic_cast<CBNamedItem&>(*o);
        out.push_back(sortNames ? named.sortName() : named.displayName());
    }
    return out;
}

// Gives a test its own work folder, an application and a movie delegate, and undoes the
// process-wide state afterwards. The seams and the main queue outlive a fixture, so what one test
// leaves in them would reach the next.
class NewDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        documenttest::freshDefaults();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name is part of the path, so tests that use the same package name, such as
        // Films.tqbx, do not meet. HOME has to be set by now, as the result of getenv goes
        // straight into the path.
        work_ = fs::path(std::getenv("HOME")) / "new-databases" / info->name();
        // A package left by an earlier run would otherwise still be there when the test creates
        // one of the same name.
        fs::remove_all(work_);
        fs::create_directories(work_);
        delegate_.init();
    }
    void TearDown() override {
        // The loop walks a copy of the list, so a close that changes the application's list cannot
        // disturb the iteration, and the copied pointers keep the documents alive until it ends.
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        // The lambdas put into the seams capture locals of the test body by reference, and those
        // are gone by now. They are dropped before the queue is drained, so that a leftover task
        // cannot call into them.
        CBSubsystemSeams& seams = CBSubsystemSeams::shared();
        seams.loadUserDefinedFields = nullptr;
        seams.mainWindowDidLoadDatabase = nullptr;
        seams.showAlphabetBar = nullptr;
        seams.showRegenerateStringsWindow = nullptr;
        seams.setRegenerateStringsProgress = nullptr;
        seams.resolveIconImages = nullptr;
        // Runs what is still queued until nothing is left, so that no task of this test runs
        // during the next one.
        while (platform::MainQueue::processPending()) {}
    }
    CBMovieDocument& newDatabase(const std::string& name) {
        CBDocumentError error;
        // The ASSERT macros need a function returning void, so a failure here is recorded with its
        // message but does not stop the test. The reference returned below does not own the
        // document.
        EXPECT_TRUE(delegate_.newDBWithFilePath((work_ / name).string(), &error)) << error.message;
        return dynamic_cast<CBMovieDocument&>(*delegate_.currentDocument());
    }
    // The movie is neither saved nor put into a collection. The collection tests depend on this:
    // they expect a null collection until initCollections or an import call assigns one.
    static ManagedObjectPtr addMovie(CBDocument& document, const std::string& title) {
        ManagedObjectPtr movie = CBItem::newObjectWithEntityName("Movie", document.managedObjectContext().get());
        movie->setValueForKey(Value(title), "Title");
        return movie;
    }
    static CBCollection* collectionOf(const ManagedObjectPtr& movie) {
        return dynamic_cast<CBCollectible&>(*movie).collection();
    }

    // Members are initialised in the order of declaration, and the delegate is built with app_, so
    // app_ has to stay above it.
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    fs::path work_;
};

TEST_F(NewDatabaseTest, ANewDatabaseHasItsPickListsAndOneCollection) {
    CBMovieDocument& document = newDatabase("Films.tqbx");
    // The size of each seeded pick list. A value added to or removed from a seed list has to be
    // counted here too; the entity's name in the failure text tells which list differs.
    const std::map<std::string, size_t> counts = {
        {"Genre", 17},      {"Format", 22},         {"Condition", 7}, {"Country", 12},
        {"Language", 7},    {"AudienceRating", 13}, {"Feature", 15},  {"AudioTrack", 38},
        {"Studio", 11},     {"Distributor", 12},    {"Extra", 5},     {"Region", 10},
        {"ScreenRatio", 7}, {"Packaging", 5},       {"TapeSpeed", 3}, {"Layers", 5}};
    for (const auto& [entity, count] : counts) EXPECT_EQ(valuesOf(document, entity).size(), count) << entity;
    // Front and back are the first and last values made, not the alphabetical ends: Romance closes
    // a list of 17 because it was seeded last.
    EXPECT_EQ(valuesOf(document, "Genre").front(), "Action");
    EXPECT_EQ(valuesOf(document, "Genre").back(), "Romance");
    EXPECT_EQ(valuesOf(document, "Distributor").back(), "Lions Gate");
    // An audio track is named by its sound alone; no icon file name runs into a name.
    for (const std::string& track : valuesOf(document, "AudioTrack"))
        EXPECT_EQ(track.find(".png"), std::string::npos) << track;
    const std::vector<std::string> tracks = valuesOf(document, "AudioTrack");
    EXPECT_NE(std::find(tracks.begin(), tracks.end(), "DTS 5.1 ES"), tracks.end());
    // The numbers are padded to three digits so that comparing the sort names as text ranks them
    // as numbers: "090" comes before "100", whereas "90" would come after it.
    EXPECT_EQ(valuesOf(document, "Condition", true),
              (std::vector<std::string>{"100 New", "090 Excellent", "080 Good", "070 Fair", "050 Poor",
                                        "030 Slightly Damaged", "020 Damaged"}));
    EXPECT_EQ(valuesOf(document, "TapeSpeed"), (std::vector<std::string>{"N/A", "Normal", "Fast"}));
    // The digits keep the speeds in their seeded order. Sorted by display name they would read
    // Fast, N/A, Normal.
    EXPECT_EQ(valuesOf(document, "TapeSpeed", true), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(valuesOf(document, "Genre", true), valuesOf(document, "Genre"));

    // One collection, with its seeded name and the first collection's sync hash.
    std::vector<ManagedObjectPtr> collections = document.getCollections();
    // Stops the test here on an empty list, because the next line takes element 0.
    ASSERT_EQ(collections.size(), 1u);
    auto& first = dynamic_cast<CBCollection&>(*collections[0]);
    EXPECT_EQ(first.title(), "MyCollection");
    EXPECT_EQ(first.rank(), 0);
    EXPECT_EQ(first.connectHash(), "KWO-0000");
    EXPECT_EQ(document.defaultCollection(), collections[0]);
    EXPECT_FALSE(document.managedObjectContext()->hasChanges());  // the seeding was saved with the package
    // The pick lists got their icons, and those were saved too.
    ManagedObjectPtr dvd = CBItem::objectWithEntityName("Format", "DisplayName", Value("DVD"),
                                                        document.managedObjectContext().get(), false);
    ASSERT_TRUE(dvd);
    // Just the end of the value is compared, which leaves open what stands in front of the icon's
    // file name.
    EXPECT_TRUE(dynamic_cast<CBNamedItem&>(*dvd).image().ends_with("dvd-16x16.png"));

    // The conversions of the first loading find the seeded formats and change nothing.
    std::vector<std::string> formats = valuesOf(document, "Format");
    document.performPostLoadingProcessing();
    // Ends when the rebuild is done or when the queue has nothing more to run, so a rebuild that
    // stalls fails the checks below instead of hanging the test.
    while (document.isRegeneratingSearchStrings() && platform::MainQueue::processPending()) {}
    EXPECT_EQ(valuesOf(document, "Format"), formats);
    EXPECT_TRUE(document.preferenceForKey("kPreferencesBluRayFormatsConverted").boolValue());
    EXPECT_TRUE(document.preferenceForKey("kCheckForOldSearchStrings").boolValue());
    EXPECT_EQ(document.getCollections().size(), 1u);
}

TEST_F(NewDatabaseTest, CollectionsAreOrderedByRankAndEveryItemGetsOne) {
    CBMovieDocument& document = newDatabase("Films.tqbx");
    platform::ManagedObjectContext& context = *document.managedObjectContext();
    auto& first = dynamic_cast<CBCollection&>(*document.defaultCollection());
    // The lowest rank wins. With the seeded collection at 3 and the new one at 1, the new one
    // becomes the default although it was made later.
    first.setRank(3);
    ManagedObjectPtr made = CBItem::newObjectWithEntityName("Collection", &context);
    auto& second = dynamic_cast<CBCollection&>(*made);
    second.setTitle("Wishes");
    second.setRank(1);
    EXPECT_EQ(document.defaultCollection(), made);

    // Items without a collection (their collection was deleted, or they never had one) go to the first.
    ManagedObjectPtr loose = addMovie(document, "Loose");
    ManagedObjectPtr placed = addMovie(document, "Placed");
    dynamic_cast<CBCollectible&>(*placed).setCollection(&first);
    // The loose movie goes to the collection of rank 1. The placed one keeps its collection of
    // rank 3, which shows that an existing link is left alone even when it is not to the default.
    document.initCollections();
    EXPECT_EQ(collectionOf(loose), &second);
    EXPECT_EQ(collectionOf(placed), &first);

    // Without any collection, one named after the package takes every item.
    context.deleteObject(first);
    context.deleteObject(second);
    // Saves the deletions first, so that initCollections starts from a store that holds no
    // collection.
    ASSERT_TRUE(document.saveDocument());
    document.initCollections();
    std::vector<ManagedObjectPtr> collections = document.getCollections();
    ASSERT_EQ(collections.size(), 1u);
    auto& named = dynamic_cast<CBCollection&>(*collections[0]);
    // The title is the package's name without its extension, "Films" from Films.tqbx, and not the
    // "MyCollection" a new database is seeded with. The hash is the same as the seeded
    // collection's.
    EXPECT_EQ(named.title(), "Films");
    EXPECT_EQ(named.connectHash(), "KWO-0000");
    EXPECT_EQ(collectionOf(loose), &named);
    EXPECT_EQ(collectionOf(placed), &named);

    // An import's items without a collection get the one given, and the database is saved.
    ManagedObjectPtr imported = addMovie(document, "Imported");
    document.setCollectionForCollectiblesWithNoCollection(collections[0]);
    EXPECT_EQ(collectionOf(imported), &named);
    EXPECT_FALSE(context.hasChanges());

    // With nothing waiting to be saved, a saved item without a collection still gets one; once every item has
    // one, nothing changes.
    ManagedObjectPtr later = addMovie(document, "Later");
    ASSERT_TRUE(document.saveDocument());
    // These two checks establish the case under test: the movie is already stored without a
    // collection and the context has nothing pending that could draw attention to it.
    ASSERT_EQ(collectionOf(later), nullptr);
    ASSERT_FALSE(context.hasChanges());
    document.initCollections();
    EXPECT_EQ(collectionOf(later), &named);
    ASSERT_TRUE(document.saveDocument());
    // A second run over items that are already placed must not touch them, or each opening would
    // leave the database with unsaved changes.
    document.initCollections();
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(collectionOf(later), &named);
}

// A movie whose collection link names a collection row that is gone (a store mended by hand, or written elsewhere)
// is put into the first collection at the opening and saved there, like one without a collection; the others stay.
TEST_F(NewDatabaseTest, AnOpeningPutsAMovieWhoseCollectionIsGoneIntoTheFirstCollection) {
    CBMovieDocument& document = newDatabase("Gone.tqbx");
    // Copied into a string while the document is open, since the path is still needed after the
    // close.
    const std::string store = *document.fileURL() + "/Movie_data";
    ManagedObjectPtr kept = addMovie(document, "Kept");
    ManagedObjectPtr lost = addMovie(document, "Lost");
    // Both movies get the seeded collection here. The link of "Kept" later serves as the value
    // that "Lost" has to end up with.
    document.initCollections();
    ASSERT_TRUE(document.saveDocument());
    // The row is changed behind the program's back, so the document must have let go of the store
    // first; a later save of its own could otherwise write the old link again.
    document.close();
    // The Item table is shared between entities, so the movies are picked out by the entity
    // number, which is looked up by name instead of being written down here.
    const std::string movies = "\"_entity\" = (SELECT \"number\" FROM \"_entities\" WHERE \"name\" = 'Movie')";
    testsupport::sqliteChange(store,
                              "UPDATE \"Item\" SET \"_to_collection\" = 987654 WHERE \"Title\" = 'Lost' AND " + movies);
    // Makes sure that the update hit exactly one row. An update that matched nothing would let the
    // test pass without a broken link.
    ASSERT_EQ(testsupport::sqliteRows(store, "SELECT count(*) FROM \"Item\" WHERE \"_to_collection\" = 987654"),
              std::vector<std::string>{"1"});

    ASSERT_TRUE(delegate_.openDatabaseAtPath((work_ / "Gone.tqbx").string()));
    CBDocument* opened = delegate_.currentDocument();
    // The test has no running event loop, so it turns the main queue by hand and sleeps a
    // millisecond between turns to let the background loading proceed. After 2000 turns it gives
    // up waiting.
    for (int i = 0; i < 2000 && opened->isListLoadingPending(); ++i) {
        platform::MainQueue::processPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The checks below read the file with SQL, so the repaired link must have been written out
    // first.
    ASSERT_TRUE(opened->saveDocument());
    const std::string first =
        testsupport::sqliteRows(store, "SELECT \"_to_collection\" FROM \"Item\" WHERE \"Title\" = 'Kept' AND " + movies)
            .at(0);
    // The query helper joins columns with a bar: if the kept movie's collection had number 1, the
    // rows would be "Kept|1" and "Lost|1".
    EXPECT_EQ(testsupport::sqliteRows(
                  store, "SELECT \"Title\", \"_to_collection\" FROM \"Item\" WHERE " + movies + " ORDER BY \"Title\""),
              (std::vector<std::string>{"Kept|" + first, "Lost|" + first}));
    for (const ManagedObjectPtr& movie : opened->managedObjectContext()->objectsOfEntity("Movie"))
        EXPECT_EQ(collectionOf(movie), opened->defaultCollection().get()) << movie->valueForKey("Title").stringValue();
}

TEST_F(NewDatabaseTest, BluRayFormatConversion) {
    // The names in before are created in the order given. Those in after follow byte order, where
    // digits precede letters and capitals precede small letters, so "Blu-Ray Disc" stands ahead of
    // "Blu-ray".
    struct Case {
        const char* what;
        std::vector<std::string> before;
        std::vector<std::string> after;  // sorted
    };
    const std::vector<Case> cases = {
        {"only the first old name is renamed", {"Blu-ray Disc", "Blu-Ray Disc"}, {"4K UHD", "Blu-Ray Disc", "Blu-ray"}},
        {"the second old name when the first is missing", {"Blu-Ray Disc"}, {"4K UHD", "Blu-ray"}},
        {"nothing old: both are made", {"DVD"}, {"4K UHD", "Blu-ray", "DVD"}},
        {"4K UHD present: Ultra HD Blu-ray stays",
         {"Blu-ray", "4K UHD", "Ultra HD Blu-ray"},
         {"4K UHD", "Blu-ray", "Ultra HD Blu-ray"}},
        {"Ultra HD Blu-ray becomes 4K UHD", {"Blu-ray", "Ultra HD Blu-ray"}, {"4K UHD", "Blu-ray"}},
    };
    CBMovieDocument& document = newDatabase("Formats.tqbx");
    platform::ManagedObjectContext& context = *document.managedObjectContext();
    for (const Case& c : cases) {
        // Every case starts from an empty list; the first one clears the seeded formats, the
        // others clear what the case before them left.
        for (const ManagedObjectPtr& f : context.objectsOfEntity("Format")) context.deleteObject(*f);
        for (const std::string& name : c.before) {
            ManagedObjectPtr f = CBItem::newObjectWithEntityName("Format", std::optional<std::string>(name), &context);
            dynamic_cast<CBNamedItem&>(*f).setSortName(name);
            // The old icon is there to be lost: when this format is renamed to 4K UHD, the image
            // must come out empty, as checked below. Likewise the sort name set above must follow
            // the rename.
            if (name == "Ultra HD Blu-ray") dynamic_cast<CBNamedItem&>(*f).setImage("uhd.png");
        }
        document.convertBluRayFormats();
        std::vector<std::string> names = valuesOf(document, "Format");
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.after) << c.what;
        for (const ManagedObjectPtr& f : context.objectsOfEntity("Format")) {
            auto& named = dynamic_cast<CBNamedItem&>(*f);
            EXPECT_EQ(named.sortName(), named.displayName()) << c.what;
            if (named.displayName() == "4K UHD") {
                EXPECT_EQ(named.image(), "") << c.what;
            }
        }
    }
    // The streaming formats are made once.
    document.addDigitalFormats();
    // The first call may add formats to the result of the last case. The count is taken after it,
    // so the second call has to find them and add none.
    size_t count = valuesOf(document, "Format").size();
    document.addDigitalFormats();
    EXPECT_EQ(valuesOf(document, "Format").size(), count);
}

// A database of version 7 or older sends to the cloud the movies with values the cloud did not hold then,
// episodes among them.
TEST_F(NewDatabaseTest, PostLoadingOfAnOldDatabaseMarksMoviesWithEpisodesForTheCloud) {
    CBMovieDocument& made = newDatabase("Old.tqbx");
    ManagedObjectPtr episodic = addMovie(made, "Episodic");
    // The episode hangs on a disc and not on the movie itself, so the marking has to look through
    // the movie's discs to find it.
    dynamic_cast<CBMovie&>(*episodic).discWithLowestRank()->addNewEpisode();
    addMovie(made, "Plain");
    ASSERT_TRUE(made.saveDocument());
    made.close();
    const std::string preferences = (work_ / "Old.tqbx" / "preferences.plist").string();
    // The newer version first: the marks are stored with the database.
    for (const char* version : {"9", "7"}) {
        SCOPED_TRACE(version);
        auto read = platform::PropertyList::readFromFile(preferences);
        ASSERT_TRUE(read.ok());
        // One key is replaced in the dictionary that was read, so the package keeps its other
        // preferences.
        Value::Dictionary stored = read.value.dictionary();
        stored["kPreferencesDatabaseVersion"] = Value(version);
        ASSERT_TRUE(platform::PropertyList::writeToFile(Value(stored), preferences).ok());
        auto document = std::make_shared<CBMovieDocument>(app_);
        CBDocumentError error;
        ASSERT_TRUE(document->open((work_ / "Old.tqbx").string(), &error)) << error.message;
        // Confirms that the version written into the file is the one the document took as its
        // previous version, before the marks are judged by it.
        ASSERT_EQ(document->previousDatabaseVersion(), std::stoi(version));
        // Called directly on this thread, so the test need not wait for the preload and its
        // continuation.
        document->performPostLoadingProcessing();
        std::map<std::string, bool> dirty;
        for (const ManagedObjectPtr& movie : document->managedObjectContext()->objectsOfEntity("Movie")) {
            auto& collectible = dynamic_cast<CBCollectible&>(*movie);
            dirty[collectible.title()] = collectible.getDirty();
        }
        const bool old = std::string(version) == "7";
        // Under version 9 both movies stay unmarked. Under version 7 just "Episodic" is marked,
        // which shows that the age of the database alone does not mark a movie.
        EXPECT_EQ(dirty, (std::map<std::string, bool>{{"Episodic", old}, {"Plain", false}}));
        document->close();
    }
}

TEST_F(NewDatabaseTest, PreloadThenContinuationOnTheMainThread) {
    // Created and closed first, so that the steps recorded below come from opening an existing
    // package.
    newDatabase("Loaded.tqbx").close();
    std::vector<std::string> steps;
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.loadUserDefinedFields = [&] { steps.push_back("fields"); };
    seams.mainWindowDidLoadDatabase = [&] { steps.push_back("main window"); };
    seams.showAlphabetBar = [&](bool shown) { steps.push_back(shown ? "bar shown" : "bar hidden"); };
    seams.showRegenerateStringsWindow = [&](bool shown) { steps.push_back(shown ? "progress" : "progress done"); };
    // With the preference to hide the bar set, the last step expected is "bar hidden".
    platform::UserDefaults::standard().setObject(Value(1), "kPreferencesHideAlphabetBar");

    ASSERT_TRUE(delegate_.openDatabaseAtPath((work_ / "Loaded.tqbx").string()));
    CBDocument* document = delegate_.currentDocument();
    // Nothing of the continuation runs before the main thread turns its loop.
    EXPECT_TRUE(steps.empty());
    // Stops as soon as five steps have arrived. The comparison below covers the whole list, so a
    // wrong order or a surplus step seen by then fails too.
    for (int i = 0; i < 2000 && steps.size() < 5; ++i) {
        platform::MainQueue::processPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The search texts of a database that never had them are rebuilt once, during the post-loading; the
    // window builds its list after the rebuild's last chunk.
    EXPECT_EQ(steps, (std::vector<std::string>{"fields", "progress", "progress done", "main window", "bar hidden"}));
    EXPECT_TRUE(document->preferenceForKey("kCheckForOldSearchStrings").boolValue());
    document->close();
}

// A preload that takes long: closing stops it and waits for it, and the continuation never runs on the
// closed database.
class SlowPreloadDocument : public CBMovieDocument {
public:
    using CBMovieDocument::CBMovieDocument;
    std::vector<std::string> entitiesToLoadToCache() const override {
        // Naming one entity 100000 times makes the preload long without needing a large database,
        // so it should still be at work when the test closes the document.
        return std::vector<std::string>(100000, "Genre");
    }
};

TEST_F(NewDatabaseTest, ClosingStopsAndWaitsForThePreload) {
    newDatabase("Slow.tqbx").close();
    bool continued = false;
    CBSubsystemSeams::shared().mainWindowDidLoadDatabase = [&] { continued = true; };
    // Built directly instead of through the delegate, because the test needs this subclass with
    // its long list.
    auto document = std::make_shared<SlowPreloadDocument>(app_);
    ASSERT_TRUE(document->open((work_ / "Slow.tqbx").string()));
    // Gives the background preload time to start, so that the close meets it in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    document->close();
    EXPECT_TRUE(document->isClosed());
    EXPECT_TRUE(document->shouldStopPreloading());
    // A continuation that was already queued gets its chance to run here; without this the check
    // below would hold merely because the queue had not turned.
    while (platform::MainQueue::processPending()) {}
    EXPECT_FALSE(continued);
}

TEST_F(NewDatabaseTest, SearchTextRebuildAsksFirst) {
    CBMovieDocument& document = newDatabase("Texts.tqbx");
    addMovie(document, "Alien");
    ASSERT_TRUE(document.saveDocument());
    int shown = 0;
    // Counts openings of the progress window and ignores its closing, so a cancelled rebuild
    // leaves 0 and a confirmed one adds 1.
    CBSubsystemSeams::shared().showRegenerateStringsWindow = [&](bool on) { shown += on ? 1 : 0; };
    testsupport::ScriptedMessageService messages;
    // The scripted answer is the index of a button in the alert's list, {"Yes", "Cancel"}.
    messages.answerAlert(1);  // Cancel
    document.regenerateSearchStringsWithAlert(true);
    EXPECT_EQ(shown, 0);
    messages.answerAlert(0);  // Yes
    document.regenerateSearchStringsWithAlert(true);
    EXPECT_EQ(shown, 1);
    // The rebuild has to finish before the last check, which expects it to have saved its own
    // changes.
    while (document.isRegeneratingSearchStrings() && platform::MainQueue::processPending()) {}
    ASSERT_EQ(messages.alerts().size(), 2u);
    EXPECT_EQ(messages.alerts()[0].message, "Regenerating Search Strings");
    EXPECT_EQ(messages.alerts()[0].buttons, (std::vector<std::string>{"Yes", "Cancel"}));
    EXPECT_FALSE(document.managedObjectContext()->hasChanges());
}

// The rebuild runs in main-queue chunks: the progress window hears of each, the flag is cleared at the start and
// set after the last chunk and the save, and a close in between stops it so that the next opening rebuilds.
TEST_F(NewDatabaseTest, SearchTextRebuildRunsInChunksAndAClosedDatabaseRebuildsAgain) {
    CBMovieDocument& document = newDatabase("Chunks.tqbx");
    // Three full chunks and a remainder of 7 movies make four chunks, so the run also covers a
    // last chunk that is not full.
    const size_t count = 3 * CBDocument::kSearchStringsChunk + 7;
    for (size_t i = 0; i < count; ++i) addMovie(document, "Movie " + std::to_string(i));
    ASSERT_TRUE(document.saveDocument());
    std::vector<double> progress;
    int windows = 0;
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    // Showing adds one and hiding takes one away, so 1 means that the window is up and 0 that
    // showing and hiding balance.
    seams.showRegenerateStringsWindow = [&](bool on) { windows += on ? 1 : -1; };
    seams.setRegenerateStringsProgress = [&](double value) { progress.push_back(value); };
    bool ready = false;

    document.regenerateSearchStrings();
    document.whenSearchStringsAreReady([&] { ready = true; });
    EXPECT_EQ(windows, 1);
    EXPECT_TRUE(progress.empty());  // nothing before the main queue turns
    // The flag is already cleared before the first chunk has run. An interruption at any later
    // point therefore leaves a database that asks for a rebuild.
    EXPECT_FALSE(document.preferenceForKey("kCheckForOldSearchStrings").boolValue());
    platform::MainQueue::processPending();  // one chunk per turn
    EXPECT_EQ(progress.size(), 1u);
    while (document.isRegeneratingSearchStrings() && platform::MainQueue::processPending()) {}
    // One report per chunk: three full ones and the remainder.
    EXPECT_EQ(progress.size(), 4u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_TRUE(ready);
    EXPECT_EQ(windows, 0);
    EXPECT_TRUE(document.preferenceForKey("kCheckForOldSearchStrings").boolValue());
    EXPECT_FALSE(document.managedObjectContext()->hasChanges());
    // One search text for each movie, so no movie was skipped or done twice where one chunk meets
    // the next.
    EXPECT_EQ(document.managedObjectContext()->objectsOfEntity("SearchString").size(), count);

    // Closed after the first chunk: the rest never runs, the window goes, the flag stays cleared.
    std::string path = *document.fileURL();
    ready = false;
    progress.clear();
    // The flag was set by the finished run above, so this second run also shows that starting a
    // rebuild clears it again.
    document.regenerateSearchStrings();
    document.whenSearchStringsAreReady([&] { ready = true; });
    platform::MainQueue::processPending();
    document.close();
    // Turns the queue after the close, so that a chunk still waiting there would run now and show
    // up as a second progress value.
    while (platform::MainQueue::processPending()) {}
    EXPECT_EQ(progress.size(), 1u);
    EXPECT_FALSE(ready);
    EXPECT_EQ(windows, 0);
    auto reopened = std::make_shared<CBMovieDocument>(app_);
    ASSERT_TRUE(reopened->open(path));
    // Read straight after the opening, before the main queue turns, so it is the stored value and
    // not the result of a new rebuild.
    EXPECT_FALSE(reopened->preferenceForKey("kCheckForOldSearchStrings").boolValue());
    reopened->close();
    // Both lambdas refer to locals of this test, so they are removed while those still exist.
    seams.showRegenerateStringsWindow = nullptr;
    seams.setRegenerateStringsProgress = nullptr;
}

}  // namespace
}  // namespace trovex
