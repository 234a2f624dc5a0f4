/*
 * Checks the movie as a stored record: duplicating it, the search requests made from it, its field
 * defaults, its on-line ids, its cover version and the operations it answers through its base
 * class or by key. Some tests save, drop the context, open the store again and fetch, so that they
 * see what was stored and not what memory still holds; pointers from before that point must not be
 * used after it. The user-defined fields belong to the test object and are installed in the
 * process-wide CBModelEnvironment around each test. Some tests put further hooks there for their
 * own use.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MovieTestFixture.h"
#include "core/model/CBCollection.h"
#include "core/model/CBLoan.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBSearchRequest.h"
#include "core/model/CBString.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedFields.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/moviemodel/CBBoxset.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/registry/CBRegistries.h"
#include "platform/UserDefaults.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "support/TestFiles.h"

namespace trovex {
namespace {

using platform::ManagedObjectContext;
using platform::Value;

// GoogleTest makes a new object of this class for each test, so the fields member starts out fresh
// every time and ends with its test.
class MovieRecordTest : public moviemodeltest::MovieTestFixture {
protected:
    MovieRecordTest()
        : MovieTestFixture({.folderName = "trovex-movie-record",
                            .storeName = "collection.sqlite",
                            .parsing = false,
                            .captureStderr = false}) {}
    void SetUp() override {
        // Installed before the base SetUp, so that whatever the base makes can already find the
        // fields.
        CBModelEnvironment::setUserDefinedFields(&fields);
        MovieTestFixture::SetUp();
    }
    void TearDown() override {
        // The environment was given a bare pointer to a member of this object, so it has to be
        // taken out before the object goes away.
        CBModelEnvironment::setUserDefinedFields(nullptr);
        MovieTestFixture::TearDown();
    }

    CBMovie* newMovie() {
        // The bare pointer stays usable after the local shared pointer is gone because the context
        // holds on to the inserted object; it ends with the context. The check is not fatal, as a
        // fatal one cannot stand in a function that returns a value.
        auto movie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", context.get()));
        EXPECT_NE(movie, nullptr);
        return movie.get();
    }

    CBUserDefinedFields fields;
};

TEST_F(MovieRecordTest, ADuplicatedMovieIsDirtyWithTheSameValuesAndNoLoans) {
    auto key = CBUserDefinedField::generateMetaKey(*context);
    ASSERT_TRUE(key);
    auto shelf = fields.addUserDefinedField(*key, "Shelf", 0, "1", 0, *context);
    ASSERT_TRUE(shelf);
    CBMovie* source = newMovie();
    source->setTitle("Alien");
    // The on-line id is not copied, which makes it the mark that tells the original from the copy
    // once both have been read back.
    source->setKwoid("348");
    source->addUserDefinedValueFromString("B4", *shelf);
    auto loan = CBItem::newObjectWithEntityName("Loan", context.get());
    // The loan is entered in both relations, the last loan and the history, as the copy must come
    // out empty in the two of them.
    source->setRelatedObject(loan.get(), "LastLoan");
    source->addRelatedObject(loan.get(), "LoanHistory");
    // The source is made clean before it is duplicated, so a dirty copy cannot have taken the flag
    // over from it.
    source->setDirty(false, false);
    save();

    CBMovie* copy = CBMovie::duplicate(*source, context.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->title(), "Alien");
    // The id is null in the copy, not an empty string or "0".
    EXPECT_TRUE(copy->valueForKey("KWOID").isNull());
    EXPECT_NE(copy->getGUID(), source->getGUID());
    EXPECT_TRUE(copy->getDirty());
    ASSERT_NE(copy->getUserDefinedValueForField(*shelf), nullptr);
    EXPECT_EQ(copy->getUserDefinedValueForField(*shelf)->strValue(), "B4");
    EXPECT_EQ(copy->lastLoan(), nullptr);
    EXPECT_TRUE(copy->loanHistory().empty());
    save();

    // Read back: the original still has its loan and its clean flag; the copy is dirty with its value.
    context.reset();
    context = open();
    fields.setFields({});
    ASSERT_TRUE(fields.loadUserDefinedFields(*context));
    platform::StoreError error;
    auto movies = context->executeFetchRequest(platform::FetchRequest("Movie"), &error);
    ASSERT_EQ(movies.size(), 2u);
    for (const auto& object : movies) {
        auto* movie = dynamic_cast<CBMovie*>(object.get());
        ASSERT_NE(movie, nullptr);
        bool original = movie->kwoid() == "348";
        SCOPED_TRACE(original ? "original" : "copy");
        // Expected values follow from which movie it is: the original is clean with one loan, the
        // copy is dirty with none. The user-defined value is in both.
        EXPECT_EQ(movie->getDirty(), !original);
        EXPECT_EQ(movie->loanHistory().size(), original ? 1u : 0u);
        EXPECT_EQ(movie->lastLoan() != nullptr, original);
        ASSERT_EQ(movie->getUserDefinedValues().size(), 1u);
        EXPECT_EQ(movie->getUserDefinedValues().front()->strValue(), "B4");
    }
}

TEST_F(MovieRecordTest, ADuplicatedMovieHasCoverFilesOfItsOwn) {
    std::string images = folder.file("Images");
    std::filesystem::create_directories(images);
    // The provider refers to the local variable images, so it is removed again at the end of the
    // test, while that variable still exists.
    CBModelEnvironment::setInternalCoverDirectoryProvider([&] { return std::optional<std::string>(images); });
    struct Kind {
        const char* key;
        const char* file;  // nullptr: the stored name has no file, so no copy can be made
    } kinds[] = {
        {"FrontCover", "7_f_alien.jpg"}, {"BackCover", "7_b_alien.jpg"}, {"MoviePoster", "7_p_alien.jpg"},
        {"PreviewArt", "7_a_alien.jpg"}, {"Backdrop", nullptr},
    };
    CBMovie* source = newMovie();
    source->setTitle("Alien");
    for (const Kind& kind : kinds) {
        // The backdrop gets a name for which no file is written, so the duplicate finds a name
        // without anything to copy.
        std::string name = kind.file ? kind.file : "7_d_missing.jpg";
        if (kind.file) {
            // The content names its kind, so a copy made from the wrong image, such as the back
            // cover for the front cover, would fail the comparison of the bytes below.
            ASSERT_TRUE(testsupport::writeFile(images + "/" + name, std::string("bytes of ") + kind.key));
        }
        source->setValueForKey(Value(name), kind.key);
    }

    CBMovie* copy = CBMovie::duplicate(*source, context.get());
    ASSERT_NE(copy, nullptr);
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.key);
        std::string original = source->valueForKey(kind.key).stringValue();
        std::string copied = copy->valueForKey(kind.key).stringValue();
        if (!kind.file) {
            // Sharing the file would let the deletion of one movie take the other's image with it.
            EXPECT_EQ(copied, "");
            continue;
        }
        // The copy must have another file name with the same content. Equal names would mean that
        // both movies share one file.
        EXPECT_NE(copied, original);
        ASSERT_FALSE(copied.empty());
        EXPECT_EQ(testsupport::readFile(images + "/" + copied), testsupport::readFile(images + "/" + original));
    }
    CBModelEnvironment::setInternalCoverDirectoryProvider(nullptr);
}

TEST_F(MovieRecordTest, SearchRequestsCarryTheMoviesIdsAndLinkState) {
    auto language = CBItem::objectWithEntityName("Language", "DisplayName", Value("Dutch"), context.get());
    ASSERT_TRUE(language);
    auto boxset = std::dynamic_pointer_cast<CBBoxset>(CBItem::newObjectWithEntityName("Boxset", context.get()));
    ASSERT_TRUE(boxset);
    // The box set has an id from the start, so the missing extra request of the first movie is
    // owed to that movie not being linked, and not to the box set.
    boxset->setBpMovieID("900");

    CBMovie* unlinked = newMovie();
    unlinked->setTitle("Alien");
    unlinked->setUpc("0123");
    unlinked->setRelatedObject(language.get(), "Language");
    unlinked->setBoxset(boxset.get());
    CBSearchRequest request = unlinked->searchRequest();
    // Without an on-line id the request is a search for a match, which goes by title, barcode and
    // language.
    EXPECT_EQ(request.queryType, CBQueryType::LinkSearch);
    EXPECT_EQ(request.collectible.get(), unlinked);
    EXPECT_EQ(request.title, "Alien");
    EXPECT_EQ(request.barcode, "0123");
    EXPECT_EQ(request.language, "Dutch");
    // Values the movie never had are left out rather than sent empty.
    EXPECT_EQ(request.kwoMediaID, std::nullopt);
    EXPECT_EQ(request.kwoMovieID, std::nullopt);
    // The box set is updated only through a linked movie.
    EXPECT_FALSE(unlinked->extraSearchRequest());

    CBMovie* linked = newMovie();
    linked->setKwoid("348");
    linked->setKwoMediaID("77");
    // With an on-line id the same call gives an update, which carries the movie id and the media
    // id.
    EXPECT_EQ(linked->searchRequest().queryType, CBQueryType::Update);
    EXPECT_EQ(linked->searchRequest().kwoMovieID, "348");
    EXPECT_EQ(linked->searchRequest().kwoMediaID, "77");
    EXPECT_EQ(linked->searchRequest().language, std::nullopt);
    EXPECT_FALSE(linked->extraSearchRequest());  // no box set
    linked->setBoxset(boxset.get());
    // The movie is linked and has a box set with an id, so there is a second request. It carries
    // the box set's id 900 in the place of the movie id, and no title.
    std::optional<CBSearchRequest> extra = linked->extraSearchRequest();
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->queryType, CBQueryType::Update);
    EXPECT_EQ(extra->kwoMovieID, "900");
    EXPECT_EQ(extra->title, std::nullopt);
    // An emptied id counts as none: the box set is still there, but there is nothing to ask for.
    boxset->setBpMovieID("");
    EXPECT_FALSE(linked->extraSearchRequest());

    // The on-line layer makes the search object; without it there is none.
    EXPECT_EQ(linked->generateSearch(), nullptr);
    std::vector<CBSearchRequest> made;
    auto search = std::make_shared<platform::Object>();
    // The maker records each request and returns one known object, so the test can see both what
    // was asked for and that the result is passed on unchanged.
    CBModelEnvironment::setSearchMaker([&](const CBSearchRequest& r) {
        made.push_back(r);
        return search;
    });
    EXPECT_EQ(linked->generateSearch(), search);
    // The box set's id was emptied above, so there is no request and the maker is not called. The
    // single recorded request below confirms it.
    EXPECT_EQ(linked->generateExtraSearch(), nullptr);
    CBModelEnvironment::setSearchMaker(nullptr);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made.front().kwoMovieID, "348");
}

TEST_F(MovieRecordTest, FieldDefaultsKeepAReleaseYearAndFillAMissingOne) {
    CBRegistries registries(std::make_shared<CBMovieRegistryRows>());
    registries.initFieldDefaultMetadata();
    CBModelEnvironment::setRegistries(&registries);
    // The default applies to movies whose year counts as missing; the cases below settle what
    // counts as that.
    platform::UserDefaults::standard().setObject(Value("2004"), "kFieldDefaultMovieReleaseYear");
    struct Case {
        const char* year;
        std::string after;
    };
    // Null, "0" and an empty text all count as missing and become 2004, while 1999 stays.
    for (const Case& c : std::vector<Case>{{nullptr, "2004"}, {"0", "2004"}, {"", "2004"}, {"1999", "1999"}}) {
        CBMovie* movie = newMovie();
        // Set by key and not by a setter, so that a null value can be given as well.
        movie->setValueForKey(c.year ? Value(c.year) : Value(), "MovieReleaseYear");
        movie->setFieldDefaults();
        EXPECT_EQ(movie->movieReleaseYear(), c.after) << (c.year ? c.year : "nil");
    }
}

TEST_F(MovieRecordTest, ClearingTheOnlineIdAlsoClearsTheMediaId) {
    CBMovie* movie = newMovie();
    movie->setKwoid("348");
    movie->setKwoMediaID("77");
    ASSERT_TRUE(movie->isLinked());
    movie->clearKwoID();
    // A cleared id is stored as "0" and not as null or empty, and "0" counts as not linked. The
    // media id goes with it.
    EXPECT_EQ(movie->kwoid(), "0");
    EXPECT_EQ(movie->kwoMediaID(), "0");
    EXPECT_FALSE(movie->isLinked());
    EXPECT_TRUE(movie->getDirty());
    EXPECT_EQ(movie->checkedKwoID(), "0");
}

TEST_F(MovieRecordTest, FrontCoverAndPreviewArtChangesRaiseTheCoverVersion) {
    // Run once on an inserted and once on a fetched movie, starting from version 0 both times. The
    // first run ends at 3 and is saved, yet the fetched movie begins at 0 again, so the version
    // counts changes to the object in memory and is not read back.
    auto check = [](CBMovie& movie, const std::string& name) {
        EXPECT_EQ(movie.frontCoverVersion(), 0);
        movie.setFrontCover(name + "_f.jpg");
        EXPECT_EQ(movie.frontCoverVersion(), 1);
        movie.setPreviewArt(name + "_p.jpg");
        EXPECT_EQ(movie.frontCoverVersion(), 2);
        // A change by key must raise the version just as the setter does, whereas the title,
        // changed next, has no part in it.
        movie.setValueForKey(Value(name + "_f2.jpg"), "FrontCover");
        EXPECT_EQ(movie.frontCoverVersion(), 3);
        movie.setTitle("Other");
        EXPECT_EQ(movie.frontCoverVersion(), 3);
    };
    {
        SCOPED_TRACE("inserted");
        check(*newMovie(), "inserted");
    }
    save();
    context.reset();
    context = open();
    platform::StoreError error;
    auto found = context->executeFetchRequest(platform::FetchRequest("Movie"), &error);
    ASSERT_EQ(found.size(), 1u);
    auto* fetched = dynamic_cast<CBMovie*>(found.front().get());
    ASSERT_NE(fetched, nullptr);
    SCOPED_TRACE("fetched");
    check(*fetched, "fetched");
}

TEST_F(MovieRecordTest, TheCollectiblesOperationsGiveTheMoviesAnswersByCallAndByKey) {
    CBMovie* movie = newMovie();
    // Added in an order that is not the sorted one. The expected "a; b9; b10" also shows that
    // digits are compared as numbers, since a comparison by character would put b10 before b9.
    for (const char* name : {"b10", "b9", "a"}) {
        auto tag = CBItem::newObjectWithEntityName("Tag", context.get());
        ASSERT_TRUE(tag);
        tag->setValueForKey(Value(name), "DisplayName");
        movie->addRelatedObject(tag.get(), "Tags");
    }
    // The calls go through a reference to the base class, so they show that the movie's own
    // answers are reached from there; the lookups by key must give the same.
    CBCollectible& collectible = *movie;
    // A new movie has its first disc: it is no leaf of the outline.
    EXPECT_FALSE(collectible.isLeafNode());
    EXPECT_EQ(collectible.childrenCount(), 1);
    EXPECT_EQ(collectible.children().array().size(), 1u);
    EXPECT_EQ(movie->valueForKey("isLeafNode"), Value(false));
    EXPECT_EQ(movie->valueForKey("childrenCount"), Value(int64_t{1}));
    EXPECT_EQ(collectible.tagsString(), "a; b9; b10");
    EXPECT_EQ(movie->valueForKey("tagsString"), Value("a; b9; b10"));
    EXPECT_EQ(collectible.tagsStringSort(), "");
    collectible.autoSetSyncFrontCover(true);
    EXPECT_TRUE(movie->syncFrontCover());
    (void)movie->perform("autoSetSyncFrontCover:", {Value(false)});
    EXPECT_FALSE(movie->syncFrontCover());
    // The file name at the end is compared and not the whole path.
    EXPECT_TRUE(movie->defaultItemLargeIcon().stringValue().ends_with("icon_item_movie.png"));
}

TEST_F(MovieRecordTest, TheMovieAnswersTheAbstractOperations) {
    CBMovie* movie = newMovie();
    EXPECT_EQ(movie->itemXPath(), "movieinfo/movielist/movie");
    EXPECT_TRUE(movie->getAdditionalKeywords().empty());
    movie->setUpc("123");
    CBCollectible& collectible = *movie;
    // The general barcode of a collectible is answered with the movie's UPC.
    EXPECT_EQ(collectible.getBarcode(), "123");
    auto collection = CBItem::newObjectWithEntityName("Collection", context.get());
    ASSERT_TRUE(collection);
    collectible.initializeCollection(dynamic_cast<CBCollection*>(collection.get()));
    EXPECT_EQ(movie->relatedObject("collection"), collection.get());
    // A movie that never had an on-line id answers "0" by key, the same as one whose id was
    // cleared.
    EXPECT_EQ(movie->valueForKey("checkedKwoID").stringValue(), "0");
}

}  // namespace
}  // namespace trovex
