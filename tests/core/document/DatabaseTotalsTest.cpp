// The database totals: the ten rows over the current collection's movies.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "DocumentTestSupport.h"
#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBMovieDocument.h"
#include "core/model/CBCollection.h"
#include "core/model/CBItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBStoredValues.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/Exception.h"
#include "platform/Predicate.h"
#include "platform/UserDefaults.h"
#include "support/DelegateStart.h"
#include "support/MainQueueWait.h"

namespace trovex {
namespace {

namespace fs = std::filesystem;
using platform::ManagedObjectPtr;
using platform::Value;

// Each test gets a new movie database of its own, fills it through the helpers and compares the
// rows of the totals with figures worked out by hand. The helpers work on document_, a plain
// pointer to the delegate's current document, so a test that closes and reopens the database must
// set it again before using them. The collection filter is set through a static call and so
// outlives a test, which is why TearDown clears it.
class DatabaseTotalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        documenttest::freshDefaults();
        work_ =
            fs::path(std::getenv("HOME")) / "totals" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The folder is named after the test, so one left by an earlier run has to go before a
        // database is made at the same path.
        fs::remove_all(work_);
        fs::create_directories(work_);
        delegate_.init();
        CBDocumentError error;
        ASSERT_TRUE(delegate_.newDBWithFilePath((work_ / "Totals.tqbx").string(), &error)) << error.message;
        document_ = &dynamic_cast<CBMovieDocument&>(*delegate_.currentDocument());
    }
    void TearDown() override {
        // Cleared before the documents close, since the filter a test installs holds a pointer to
        // a collection object in one of them.
        CBModelEnvironment::setCollectionPredicateProvider(nullptr);
        // Walks a copy of the list, so a document that leaves the application's list on closing
        // cannot upset the loop.
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
    }
    // The local pointer ends with this call, so the returned reference relies on the context
    // keeping the inserted movie. Don't use it once the document is closed.
    CBMovie& addMovie(int64_t quantity) {
        ManagedObjectPtr movie = CBItem::newObjectWithEntityName("Movie", document_->managedObjectContext().get());
        auto& typed = dynamic_cast<CBMovie&>(*movie);
        typed.setQuantity(quantity);
        return typed;
    }
    // Adds a disc on top of the one a new movie already has: after two calls a movie has three
    // discs.
    void addDisc(CBMovie& movie, int episodes) {
        ManagedObjectPtr disc = CBItem::newObjectWithEntityName("Disc", document_->managedObjectContext().get());
        movie.addRelatedObject(disc.get(), "Discs");
        for (int i = 0; i < episodes; ++i)
            disc->addRelatedObject(
                CBItem::newObjectWithEntityName("Episode", document_->managedObjectContext().get()).get(), "Episodes");
    }
    // Keyed by label for lookups, so the order of the rows is lost; the empty collection's test
    // checks that. A label that is missing reads as an empty string and fails the comparison.
    std::map<std::string, std::string> totals() {
        std::map<std::string, std::string> rows;
        for (const CBKeyValuePair& row : document_->databaseTotalsKeyValues()) rows[row.keyString] = row.valueString;
        return rows;
    }

    // Declared before the delegate, which is constructed with a reference to it and must be
    // destroyed first.
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    fs::path work_;
    CBMovieDocument* document_ = nullptr;
};

// Comparing whole vectors fixes the labels, their order and their number. The averages have
// nothing to divide by here and must still read 0.00.
TEST_F(DatabaseTotalsTest, AnEmptyCollectionGivesZerosInOrder) {
    std::vector<CBKeyValuePair> rows = document_->databaseTotalsKeyValues();
    const std::vector<CBKeyValuePair> expected = {{"Number of Movies", "0"},        {"Number of Unique Movies", "0"},
                                                  {"Number of Discs", "0"},         {"Number of Episodes", "0"},
                                                  {"Average Rating", "0.00 Stars"}, {"Total Length", "0 mins"},
                                                  {"Total Price", "0.00"},          {"Average Price", "0.00"},
                                                  {"Total Value", "0.00"},          {"Average Value", "0.00"}};
    EXPECT_EQ(rows, expected);
}

TEST_F(DatabaseTotalsTest, QuantitiesCountCopiesButNotEpisodesOrRatings) {
    CBMovie& three = addMovie(3);
    three.setPurchasePrice(10);
    three.setMyRating(4);
    three.setRunningTime(100);
    three.setCurrentValue(2.5);
    CBMovie& one = addMovie(1);
    one.setRunningTime(90);
    CBMovie& series = addMovie(2);
    addDisc(series, 5);
    addDisc(series, 0);
    series.setRunningTime(0);
    std::map<std::string, std::string> rows = totals();
    EXPECT_EQ(rows["Number of Movies"], "6");
    EXPECT_EQ(rows["Number of Unique Movies"], "3");
    // Discs count per copy (a new movie brings a disc of its own).
    EXPECT_EQ(rows["Number of Discs"],
              std::to_string(3 * three.numberOfDiscs() + one.numberOfDiscs() + 2 * series.numberOfDiscs()));
    EXPECT_EQ(rows["Number of Episodes"], "5");  // not multiplied
    // Only the rated movie enters the average. Counting the other two as zero would give 4 / 3 =
    // 1.33.
    EXPECT_EQ(rows["Average Rating"], "4.00 Stars");
    // 3 × 100 + 1 × 90 + 2 × 0 = 390 minutes.
    EXPECT_EQ(rows["Total Length"], "390 mins");
    EXPECT_EQ(rows["Total Price"], "30.00");
    EXPECT_EQ(rows["Average Price"], "10.00");  // over three priced copies
    EXPECT_EQ(rows["Total Value"], "7.50");
    // 2.5 × 3 copies = 7.50, divided by those same 3 copies; the copies without a value are not in
    // the divisor.
    EXPECT_EQ(rows["Average Value"], "2.50");

    (void)platform::UserDefaults::standard().setObject(Value(2), "kPreferencesTimeFormatHoursMins");
    // The same 390 minutes as hours and minutes: 6 × 60 + 30.
    EXPECT_EQ(totals()["Total Length"], "6:30");
}

TEST_F(DatabaseTotalsTest, LargeSumsKeepTheirCents) {
    // Sums of this size lose their cents in single precision.
    for (int i = 0; i < 3; ++i) addMovie(1).setPurchasePrice(1234567.89);
    // 3 × 1234567.89 = 3703703.67. At this size neighbouring single-precision numbers are 0.25
    // apart, so .67 could not be held.
    EXPECT_EQ(totals()["Total Price"], "3703703.67");
    EXPECT_EQ(totals()["Average Price"], "1234567.89");
}

// One copy stays outside the second collection and four go into it, so the filter gives 4 and no
// filter gives 1 + 4 = 5.
TEST_F(DatabaseTotalsTest, OnlyTheCurrentCollectionCounts) {
    addMovie(1);
    CBMovie& other = addMovie(4);
    ManagedObjectPtr second = CBItem::newObjectWithEntityName("Collection", document_->managedObjectContext().get());
    other.setCollection(dynamic_cast<CBCollection*>(second.get()));
    CBModelEnvironment::setCollectionPredicateProvider(
        [second] { return platform::Predicate::parse("(collection = %@)", {Value(second)}); });
    EXPECT_EQ(totals()["Number of Movies"], "4");
    CBModelEnvironment::setCollectionPredicateProvider(nullptr);
    EXPECT_EQ(totals()["Number of Movies"], "5");
}

// The totals the window asks for: read from the store on a thread of their own when everything counted is saved,
// counted in memory (before the call returns) when a change waits to be saved. Either way the same rows as the
// in-memory count, for every figure.
TEST_F(DatabaseTotalsTest, TheStoreCountsTheSameFiguresWithoutMakingMoviesAndUnsavedChangesCount) {
    // Sets the quantity too, so the 0 handed to addMovie in this test is only a placeholder.
    auto set = [](CBMovie& movie, int64_t quantity, int64_t rating, int64_t length, double price, double value) {
        movie.setQuantity(quantity);
        movie.setMyRating(rating);
        movie.setRunningTime(length);
        movie.setPurchasePrice(price);
        movie.setCurrentValue(value);
    };
    CBMovie& several = addMovie(0);
    set(several, 3, 4, 100, 10.10, 2.5);
    addDisc(several, 5);
    addDisc(several, 0);
    set(addMovie(0), 1, 0, 90, 0.1, 0);
    CBMovie& series = addMovie(0);
    set(series, 2, 5, 0, 0.2, 1.25);
    addDisc(series, 2);
    addDisc(series, 3);
    set(addMovie(0), 0, 3, 50, 7.77, 3);  // no copies: unique, rated, but nothing priced or valued
    // A movie with no stored value at all in these columns, as opposed to zeros: it adds one
    // unique movie and nothing to the other rows, so both ways of counting must cope with nulls.
    CBMovie& empty = addMovie(0);
    for (const char* key : {"Quantity", "MyRating", "RunningTime", "PurchasePrice", "CurrentValue"})
        CBStoredValues::set(empty, Value(), key);
    // The negative price is left out of both the sum and the divisor, while this movie's length,
    // rating and value still count.
    CBMovie& elsewhere = addMovie(0);
    set(elsewhere, 1, 2, 60, -5, 4);
    ManagedObjectPtr second = CBItem::newObjectWithEntityName("Collection", document_->managedObjectContext().get());
    dynamic_cast<CBCollection&>(*second).setTitle("Second");
    dynamic_cast<CBCollection&>(*second).setRank(1);
    ManagedObjectPtr first = document_->defaultCollection();
    ASSERT_TRUE(first);
    // Puts every movie in the default collection first; the one meant for the second is moved
    // afterwards, as this loop would otherwise take it back.
    for (const ManagedObjectPtr& object : document_->allRootObjects()) {
        dynamic_cast<CBMovie&>(*object).setCollection(dynamic_cast<CBCollection*>(first.get()));
        dynamic_cast<CBMovie&>(*object).updateSearchField();
    }
    elsewhere.setCollection(dynamic_cast<CBCollection*>(second.get()));
    ASSERT_TRUE(document_->saveDocument());

    // Closed and opened again: nothing is read before the count.
    const std::string path = *document_->fileURL();
    document_->close();
    ASSERT_NO_FATAL_FAILURE(testsupport::openAndWaitForLoading(
        [&](CBDocumentError* error) { return delegate_.openDatabaseAtPath(path, error); }));
    document_ = &dynamic_cast<CBMovieDocument&>(*app_.documents().back());
    platform::ManagedObjectContext& context = *document_->managedObjectContext();
    const platform::EntityDescription& movie = *context.model().entity("Movie");
    const size_t held = context.heldObjectCount(movie);
    // A pending change would send the count down the in-memory path, and the checks for a store
    // count below would fail.
    ASSERT_FALSE(context.hasChanges());

    // The rows the window is handed, and whether they came before the call returned.
    auto counted = [&](bool& atOnce) {
        std::optional<std::vector<CBKeyValuePair>> rows;
        document_->countDatabaseTotals([&](std::vector<CBKeyValuePair> given) { rows = std::move(given); });
        // Noted before waiting, because the wait lets a later answer arrive and would hide the
        // difference between the two paths.
        atOnce = rows.has_value();
        EXPECT_TRUE(testsupport::waitUntil([&] { return rows.has_value(); }));
        return rows.value_or(std::vector<CBKeyValuePair>{});
    };
    auto inMemory = [&] { return document_->databaseTotalsKeyValues(); };
    // The collection is looked up again because the earlier pointer belongs to the context of the
    // closed document.
    ManagedObjectPtr secondHere;
    for (const ManagedObjectPtr& collection : context.objectsOfEntity("Collection"))
        if (collection->valueForKey("title").stringValue() == "Second") secondHere = collection;
    ASSERT_TRUE(secondHere);

    struct Case {
        const char* what;
        bool onlySecond;
        std::vector<CBKeyValuePair> expected;
    };
    // Every collection: copies 3 + 1 + 2 + 0 + 0 + 1 = 7; discs 3×3 + 1×1 + 2×3 + 1×1 = 17;
    // ratings (4 + 5 + 3 + 2) / 4 = 3.50, one vote per rated movie whatever its quantity; price
    // 30.30 + 0.10 + 0.40 = 30.80 over 6 priced copies = 5.13; value 7.50 + 2.50 + 4.00 = 14.00
    // over 6 valued copies = 2.33.
    const std::vector<Case> cases = {
        {"every collection",
         false,
         {{"Number of Movies", "7"},
          {"Number of Unique Movies", "6"},
          {"Number of Discs", "17"},
          {"Number of Episodes", "10"},
          {"Average Rating", "3.50 Stars"},
          {"Total Length", "450 mins"},
          {"Total Price", "30.80"},
          {"Average Price", "5.13"},
          {"Total Value", "14.00"},
          {"Average Value", "2.33"}}},
        {"the second collection",
         true,
         {{"Number of Movies", "1"},
          {"Number of Unique Movies", "1"},
          {"Number of Discs", "1"},
          {"Number of Episodes", "0"},
          {"Average Rating", "2.00 Stars"},
          {"Total Length", "60 mins"},
          {"Total Price", "0.00"},
          {"Average Price", "0.00"},
          {"Total Value", "4.00"},
          {"Average Value", "4.00"}}},
    };
    for (const Case& c : cases) {
        if (c.onlySecond)
            CBModelEnvironment::setCollectionPredicateProvider(
                [secondHere] { return platform::Predicate::parse("(collection = %@)", {Value(secondHere)}); });
        bool atOnce = true;
        EXPECT_EQ(counted(atOnce), c.expected) << c.what;
        EXPECT_FALSE(atOnce) << c.what << ": read from the store on another thread";
        // Checked before the in-memory count of this case runs, so that count cannot be what
        // changes the number.
        EXPECT_EQ(context.heldObjectCount(movie), held) << c.what << ": no movie made";
        EXPECT_EQ(inMemory(), c.expected) << c.what;
        // Cleared only after both counts, which must see the same filter.
        CBModelEnvironment::setCollectionPredicateProvider(nullptr);
    }

    // A price changed and not saved counts as the person sees it; saved, the store gives the same.
    for (const ManagedObjectPtr& object : context.objectsOfEntity("Movie"))
        if (auto* typed = dynamic_cast<CBMovie*>(object.get()); typed && typed->runningTime() == 90)
            typed->setPurchasePrice(1.1);
    bool atOnce = false;
    std::vector<CBKeyValuePair> unsaved = counted(atOnce);
    EXPECT_TRUE(atOnce) << "counted in memory";
    ASSERT_EQ(unsaved.size(), 10u);
    // Row 6 is Total Price. The single copy of the 90-minute movie goes from 0.10 to 1.10, which
    // lifts 30.80 to 31.80.
    EXPECT_EQ(unsaved[6].valueString, "31.80");
    ASSERT_TRUE(document_->saveDocument());
    // Saving must leave the figures alone and only change the path: the same rows, now from the
    // store and after the call has returned.
    EXPECT_EQ(counted(atOnce), unsaved);
    EXPECT_FALSE(atOnce);

    // A count stopped before it hands its rows over never does.
    bool handed = false;
    document_->countDatabaseTotals([&](std::vector<CBKeyValuePair>) { handed = true; });
    document_->stopCountingDatabaseTotals();
    // The condition is never true, so this waits out its full time and gives a late delivery the
    // chance to show itself.
    testsupport::waitUntil([] { return false; }, 0.2);
    EXPECT_FALSE(handed);
}

TEST_F(DatabaseTotalsTest, TheBaseDocumentHasNoRows) {
    documenttest::FakeDocument fake(app_, (work_ / "Fake.tqbx" / "Images").string());
    try {
        (void)fake.databaseTotalsKeyValues();
        // Reached only if the call returned normally. FAIL records the failure and leaves the
        // test, so the handler below sees just the exception from the call.
        FAIL() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.name(), "AbstractMethod");
    }
}

}  // namespace
}  // namespace trovex
