// The database totals: the ten rows over the current collection's movies.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "DocumentTestSupport.h"
#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBMovieDocument.h"
#include "core/model/CBCollection.h"
#include "core/model/CBItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/Exception.h"
#include "platform/Predicate.h"
#include "platform/UserDefaults.h"

namespace trovex {
namespace {

namespace fs = std::filesystem;
using platform::ManagedObjectPtr;
using platform::Value;

class DatabaseTotalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        documenttest::freshDefaults();
        work_ =
            fs::path(std::getenv("HOME")) / "totals" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(work_);
        fs::create_directories(work_);
        delegate_.init();
        CBDocumentError error;
        ASSERT_TRUE(delegate_.newDBWithFilePath((work_ / "Totals.tqbx").string(), &error)) << error.message;
        document_ = &dynamic_cast<CBMovieDocument&>(*delegate_.currentDocument());
    }
    void TearDown() override {
        CBModelEnvironment::setCollectionPredicateProvider(nullptr);
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
    }
    CBMovie& addMovie(int64_t quantity) {
        ManagedObjectPtr movie = CBItem::newObjectWithEntityName("Movie", document_->managedObjectContext().get());
        auto& typed = dynamic_cast<CBMovie&>(*movie);
        typed.setQuantity(quantity);
        return typed;
    }
    void addDisc(CBMovie& movie, int episodes) {
        ManagedObjectPtr disc = CBItem::newObjectWithEntityName("Disc", document_->managedObjectContext().get());
        movie.addRelatedObject(disc.get(), "Discs");
        for (int i = 0; i < episodes; ++i)
            disc->addRelatedObject(
                CBItem::newObjectWithEntityName("Episode", document_->managedObjectContext().get()).get(), "Episodes");
    }
    std::map<std::string, std::string> totals() {
        std::map<std::string, std::string> rows;
        for (const CBKeyValuePair& row : document_->databaseTotalsKeyValues()) rows[row.keyString] = row.valueString;
        return rows;
    }

    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    fs::path work_;
    CBMovieDocument* document_ = nullptr;
};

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
    EXPECT_EQ(rows["Average Rating"], "4.00 Stars");
    EXPECT_EQ(rows["Total Length"], "390 mins");
    EXPECT_EQ(rows["Total Price"], "30.00");
    EXPECT_EQ(rows["Average Price"], "10.00");  // over three priced copies
    EXPECT_EQ(rows["Total Value"], "7.50");
    EXPECT_EQ(rows["Average Value"], "2.50");

    (void)platform::UserDefaults::standard().setObject(Value(2), "kPreferencesTimeFormatHoursMins");
    EXPECT_EQ(totals()["Total Length"], "6:30");
}

TEST_F(DatabaseTotalsTest, LargeSumsKeepTheirCents) {
    // Sums of this size lose their cents in single precision.
    for (int i = 0; i < 3; ++i) addMovie(1).setPurchasePrice(1234567.89);
    EXPECT_EQ(totals()["Total Price"], "3703703.67");
    EXPECT_EQ(totals()["Average Price"], "1234567.89");
}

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

TEST_F(DatabaseTotalsTest, TheBaseDocumentHasNoRows) {
    documenttest::FakeDocument fake(app_, (work_ / "Fake.tqbx" / "Images").string());
    try {
        (void)fake.databaseTotalsKeyValues();
        FAIL() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.name(), "AbstractMethod");
    }
}

}  // namespace
}  // namespace trovex
