// A movie's folder nodes, its search text and its row in a list of changes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/model/CBFolder.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBSearchString.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedFields.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/moviemodel/CBSyncMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/registry/CBRegistries.h"
#include "platform/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "support/TestFiles.h"

namespace trovex {
namespace {

using platform::ManagedObjectContext;
using platform::Value;

// Every test gets its own context over the movie model. What hangs on CBModelEnvironment is shared
// by the whole process, so TearDown has to clear it or the next test would start with this one's
// settings.
class MovieFoldersAndRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The defaults are pointed at the temporary folder first, so nothing built later in SetUp
        // can read settings from elsewhere. The folder member is already constructed when SetUp
        // runs.
        platform::UserDefaults::resetStandardForTesting(folder.path());
        CBMovieModel::registerClasses();
        context = std::make_shared<ManagedObjectContext>(
            std::make_shared<platform::PersistentStoreCoordinator>(CBMovieModel::makeModel()));
    }
    void TearDown() override {
        // Tests give the environment the addresses of their own local variables, which no longer
        // exist when TearDown runs. The pointers are nulled before the context is released, so
        // nothing done on release can follow one of them.
        CBModelEnvironment::setRegistries(nullptr);
        CBModelEnvironment::setSyncCollectibleClassProvider(nullptr);
        CBModelEnvironment::setUserDefinedFields(nullptr);
        context.reset();
    }
    // The cast gives null when the object made for "Movie" is not a CBMovie, and setTitle would
    // then crash, so registerClasses must have run before.
    std::shared_ptr<CBMovie> newMovie(const std::string& title) {
        auto movie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", context.get()));
        movie->setTitle(title);
        return movie;
    }

    testsupport::TemporaryFolder folder{"trovex-movie-folders"};
    std::shared_ptr<ManagedObjectContext> context;
};

TEST_F(MovieFoldersAndRowsTest, MovieNodeStandsForTheMovieAndItsDiscs) {
    auto movie = newMovie("Serial");
    movie->addNewDisc();
    CBFolder node(nullptr, Value(), CBFolderMetadataNull, 1, context.get());
    node.setChildFolders({});
    movie->folderize(node, {"Genre"});

    EXPECT_TRUE(node.isCollectible());
    EXPECT_TRUE(node.neverShowBadge());
    EXPECT_EQ(node.folderID(), movie->uniqueIDValue());
    EXPECT_EQ(node.theCollectible().get(), movie.get());
    ASSERT_EQ(node.collectibles().size(), 1u);
    // Being a leaf and having subfolders do not exclude each other here: the node answers yes to
    // both, as the disc node in the next test does.
    EXPECT_TRUE(node.isLeaf());
    EXPECT_TRUE(node.parsedSubFolders());
    EXPECT_TRUE(node.hasSubFolders());
    // The disc nodes belong to the movie, so the node keeps no child list of them (and drops its old one).
    EXPECT_FALSE(node.childFolders());
}

TEST_F(MovieFoldersAndRowsTest, DiscNodeListsItsEpisodesInRankOrder) {
    auto movie = newMovie("Serial");
    // No disc was added before this call, so the test relies on a new movie having one from the
    // start.
    CBDisc* disc = movie->discsByRank().front();
    // The episodes are created in the reverse of their ranks, so a list that merely kept the order
    // of creation would fail.
    CBEpisode* second = disc->addNewEpisode();
    CBEpisode* first = disc->addNewEpisode();
    second->setRank(2);
    second->setSequenceNumber("2");
    // The line break disappears from the folder title without a space in its place: "The\nReturn"
    // with sequence number "2" becomes "2. TheReturn".
    second->setTitle("The\nReturn");
    first->setRank(1);
    first->setSequenceNumber("1");
    first->setTitle("Pilot");
    CBDisc* empty = movie->addNewDisc();

    // Both cases use the same disc; they differ only in whether the node already stands for the
    // movie when folderize is called.
    struct Case {
        const char* name;
        bool belongsToMovie;
    } cases[] = {{"plain parent", false}, {"movie's disc node", true}};
    for (const Case& c : cases) {
        CBFolder parent(nullptr, Value(), CBFolderMetadataNull, 1, context.get());
        CBFolder node(&parent, Value(), CBFolderMetadataNull, 2, context.get());
        if (c.belongsToMovie) node.setTheCollectible(movie);
        disc->folderize(node, {"Genre"});
        EXPECT_FALSE(node.isCollectible()) << c.name;
        EXPECT_TRUE(node.neverShowBadge()) << c.name;
        EXPECT_EQ(node.folderItem().object().get(), disc) << c.name;
        EXPECT_EQ(node.folderID(), disc->uniqueIDValue()) << c.name;
        EXPECT_TRUE(node.isLeaf() && node.parsedSubFolders() && node.hasSubFolders()) << c.name;
        ASSERT_EQ(node.rootItems().size(), 2u) << c.name;
        // The root items come in rank order in both cases, so the episodes can be reached even
        // where no child folders are built.
        EXPECT_EQ(node.rootItems()[0].get(), first) << c.name;
        // Child folders are built under the plain parent only. When the node's collectible is the
        // movie, the list is absent altogether, not just empty.
        EXPECT_EQ(node.childFolders().has_value(), !c.belongsToMovie) << c.name;
        if (!node.childFolders()) continue;
        const auto& children = *node.childFolders();
        ASSERT_EQ(children.size(), 2u);
        EXPECT_EQ(children[0]->folderTitle(), "1. Pilot");
        EXPECT_EQ(children[1]->folderTitle(), "2. TheReturn");
        EXPECT_EQ(children[1]->folderID(), second->uniqueIDValue());
        // The node was made with level 2, so each child is one deeper, at 3.
        EXPECT_EQ(children[1]->folderLevel(), 3);
        EXPECT_EQ(children[1]->parentFolder(), &node);
        EXPECT_EQ(children[1]->tableViewTypeWhenSelected(), 5);
        EXPECT_TRUE(children[1]->isLeaf() && children[1]->parsedSubFolders() && children[1]->neverShowBadge());
    }

    CBFolder node(nullptr, Value(), CBFolderMetadataNull, 2, context.get());
    // A disc without episodes becomes neither a leaf nor a holder of subfolders, and its root
    // items are an empty list.
    empty->folderize(node, {});
    EXPECT_FALSE(node.hasSubFolders());
    EXPECT_FALSE(node.isLeaf());
    EXPECT_TRUE(node.rootItems().empty());
}

TEST_F(MovieFoldersAndRowsTest, SearchTextJoinsTheMoviesTextsAndItsUserValues) {
    // The environment keeps using this local object through its address, so it must live until the
    // last search text has been made.
    CBUserDefinedFields fields;
    CBModelEnvironment::setUserDefinedFields(&fields);
    auto key = CBUserDefinedField::generateMetaKey(*context);
    auto shelf = fields.addUserDefinedField(*key, "Shelf", 0, "1", 0, *context);
    auto movie = newMovie("Alien");
    movie->setUpc("0123");
    movie->addUserDefinedValue(Value("Top shelf"), *shelf);
    // The stored text is looked at only after this call, which comes after the title, barcode and
    // user value are set.
    movie->updateSearchField();
    ASSERT_TRUE(movie->searchString());
    std::string own = movie->generateSearchField();
    EXPECT_NE(own.find("Alien"), std::string::npos);
    // generateSearchField gives the movie's own texts without the user's values. The stored string
    // is that text, a line break, then the value.
    EXPECT_EQ(movie->searchString()->searchString(), own + "\nTop shelf");
}

// Each distinct text once, in byte order, whichever field or related item it came from; a number is written out.
TEST_F(MovieFoldersAndRowsTest, SearchTextHoldsEachDistinctTextOnceInByteOrder) {
    auto movie = newMovie("Zulu");
    movie->setValueForKey(Value("alpha"), "Notes");
    movie->setValueForKey(Value("Zulu"), "Plot");
    movie->setValueForKey(Value(int64_t{42}), "Index");
    for (const char* name : {"alpha", "Beta", "Zulu"})
        movie->addRelatedObject(CBItem::objectWithEntityName("Genre", "DisplayName", Value(name), context.get()).get(),
                                "Genres");
    // "Zulu" is title, plot and genre, and "alpha" is notes and genre, yet each appears once. Byte
    // order puts digits before capitals and capitals before small letters, so "alpha" comes after
    // "Zulu".
    EXPECT_EQ(movie->generateSearchField(), "42\nBeta\nZulu\nalpha");
    // With an empty title the result is an empty string, with no stray line break.
    EXPECT_EQ(newMovie("")->generateSearchField(), "");
}

TEST_F(MovieFoldersAndRowsTest, MovieRowCarriesTitleYearAndBarcode) {
    CBRegistries registries{std::make_shared<CBMovieRegistryRows>()};
    // The registries are filled and handed over before generateExportInfo is called, and the
    // provider below names the row class that the cast expects.
    registries.initSyncItemMetadata();
    CBModelEnvironment::setRegistries(&registries);
    CBModelEnvironment::setSyncCollectibleClassProvider([] { return std::string("CBSyncMovie"); });
    auto movie = newMovie("Alien");
    movie->setReleaseYear("1979");
    movie->setUpc("0123");

    auto row = std::dynamic_pointer_cast<CBSyncMovie>(movie->generateExportInfo());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->uniqueID(), Value(movie->uniqueIDValue()));
    EXPECT_EQ(row->title(), "Alien");
    EXPECT_EQ(row->year(), "1979");
    EXPECT_EQ(row->upc(), "0123");
    EXPECT_FALSE(row->Year());  // the movie row keeps its year as "year" only

    platform::Value::Dictionary archive = row->encodeWithCoder();
    EXPECT_EQ(archive.count("Year"), 0u);
    EXPECT_EQ(archive.at("year"), Value("1979"));
    // The archive was taken before this flag is cleared, so the change cannot reach it, and the
    // decoded row answers true to toProcess.
    row->setToProcess(false);
    auto back = std::dynamic_pointer_cast<CBSyncMovie>(CBSyncCollectible::decode(archive));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->uniqueID(), row->uniqueID());
    EXPECT_EQ(back->title(), "Alien");
    EXPECT_EQ(back->year(), "1979");
    EXPECT_EQ(back->upc(), "0123");
    EXPECT_TRUE(back->toProcess());
    EXPECT_EQ(back->syncStatus(), 0u);
}

}  // namespace
}  // namespace trovex
