#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/model/CBItem.h"
#include "core/model/CBItemDelegate.h"
#include "core/model/CBLookupItem.h"
#include "core/model/CBPerson.h"
#include "core/moviemodel/CBBoxset.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBFeature.h"
#include "core/moviemodel/CBLookupItemBoxset.h"
#include "core/moviemodel/CBLookupItemMovie.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/moviemodel/CBStorageDevice.h"
#include "platform/NamedOperations.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

namespace trovex {
namespace {

using platform::ManagedObjectContext;
using platform::ManagedObjectPtr;
using platform::Value;

class CBMovieModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        CBMovieModel::registerClasses();
        folder = std::filesystem::temp_directory_path() /
                 ("trovex-moviemodel-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        path = (folder / "collection.sqlite").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::shared_ptr<ManagedObjectContext> open() {
        auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(model);
        platform::StoreError error;
        EXPECT_TRUE(coordinator->addStore(path, &error)) << error.message;
        return std::make_shared<ManagedObjectContext>(coordinator);
    }
    static std::vector<ManagedObjectPtr> all(ManagedObjectContext& ctx, const std::string& entity) {
        platform::StoreError error;
        auto found = ctx.executeFetchRequest(platform::FetchRequest(entity), &error);
        EXPECT_EQ(error.code, platform::StoreError::None) << error.message;
        return found;
    }
    static ManagedObjectPtr byName(ManagedObjectContext& ctx, const char* entity, const char* name) {
        return CBItem::objectWithEntityName(entity, "DisplayName", Value(name), &ctx);
    }

    std::shared_ptr<const platform::ManagedObjectModel> model = CBMovieModel::makeModel();
    std::filesystem::path folder;
    std::string path;
};

TEST_F(CBMovieModelTest, EveryEntityHasItsClassAndConventions) {
    EXPECT_EQ(model->version(), CBMovieModel::kModelVersion);
    const std::set<std::string> withoutIdentity{"Item", "ItemDelegate", "LookupItemDelegate", "PersonDelegate",
                                                "Collectible", "SearchString", "UserDefinedField"};
    auto context = std::make_shared<ManagedObjectContext>(model);
    size_t concrete = 0;
    for (const platform::EntityDescription* e : model->entities()) {
        ASSERT_NE(platform::classNamed(e->className()), nullptr) << e->name();
        EXPECT_EQ(e->hasRelationship("ItemDelegate"), !withoutIdentity.count(e->name())) << e->name();
        if (e->name() != "ItemDelegate" && e->name() != "UserDefinedField") {
            EXPECT_TRUE(e->isKindOfEntity(*model->entity("Item"))) << e->name();
        }
        if (e->isAbstract()) continue;
        ++concrete;
        auto object = context->insertNewObject(e->name());
        ASSERT_NE(object, nullptr) << e->name();
        EXPECT_EQ(object->className(), e->className()) << e->name();
        if (e->hasRelationship("ItemDelegate")) {
            EXPECT_NE(object->relatedObject("ItemDelegate"), nullptr) << e->name();
            // The row points back through the relationship named after the entity.
            EXPECT_EQ(object->relatedObject("ItemDelegate")->relatedObject(e->name()), object.get()) << e->name();
        }
        if (e->hasRelationship("Delegate")) {
            EXPECT_EQ(object->relatedObject("Delegate")->relatedObject(e->name()), object.get()) << e->name();
        }
    }
    EXPECT_GE(concrete, 40u);
    // Registry names hold: "Series", and the classes of Store, Condition and Feature.
    EXPECT_EQ(model->entity("Series")->className(), "CBLookupItemMovie");
    EXPECT_EQ(model->entity("Store")->className(), "CBLookupItemBoxset");
    EXPECT_EQ(model->entity("Condition")->className(), "CBLookupItemBoxset");
    EXPECT_EQ(model->entity("Feature")->className(), "CBFeature");
}

TEST_F(CBMovieModelTest, StoreWithEveryEntitySavesAndReopens) {
    int64_t movieID = 0;
    int64_t lastMovieID = 0;
    {
        auto ctx = open();
        for (const platform::EntityDescription* e : model->entities()) {
            if (e->isAbstract() || e->name() == "ItemDelegate" || e->name() == "LookupItemDelegate" ||
                e->name() == "PersonDelegate") {
                continue;
            }
            auto object = CBItem::newObjectWithEntityName(e->name(), ctx.get());
            ASSERT_NE(object, nullptr) << e->name();
        }
        auto movie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", ctx.get()));
        auto other = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", ctx.get()));
        movie->setTitle("Alpha");
        movie->setSeenIt(true);
        movie->setRunningTime(97);
        movie->setFormatRank({1, 2, 3});
        movie->setDateAdded(platform::Date::fromTimeIntervalSince1970(1.0e9));
        auto english = dynamic_cast<CBLookupItemMovie*>(byName(*ctx, "Language", "English").get());
        auto french = dynamic_cast<CBLookupItemMovie*>(byName(*ctx, "Language", "French").get());
        movie->setLanguage(english);
        movie->setPlotLanguage(french);
        other->setLanguage(french);
        auto dvd = dynamic_cast<CBLookupItemMovie*>(byName(*ctx, "Format", "DVD").get());
        movie->addRelatedObject(dvd, "Formats");
        auto disc = std::dynamic_pointer_cast<CBDisc>(CBItem::newObjectWithEntityName("Disc", ctx.get()));
        disc->setMovie(movie.get());
        disc->setFormat(dvd);
        other->addRelatedObject(dvd, "Formats");
        auto shop = dynamic_cast<CBLookupItemBoxset*>(byName(*ctx, "Store", "Shop").get());
        auto boxset = dynamic_cast<CBBoxset*>(byName(*ctx, "Boxset", "Trilogy").get());
        movie->setStore(shop);
        boxset->setStore(shop);
        movie->setBoxset(boxset);
        auto feature = dynamic_cast<CBFeature*>(byName(*ctx, "Feature", "Commentary").get());
        disc->addRelatedObject(feature, "Features");
        movieID = movie->uniqueIDValue();
        lastMovieID = other->uniqueIDValue();
        platform::StoreError error;
        ASSERT_TRUE(ctx->save(&error)) << error.message;
    }
    auto ctx = open();
    auto movies = ctx->executeFetchRequest(
        platform::FetchRequest("Movie", platform::Predicate::parse("ItemDelegate.UniqueID = %d", {Value(movieID)})));
    ASSERT_EQ(movies.size(), 1u);
    auto* movie = dynamic_cast<CBMovie*>(movies.front().get());
    EXPECT_EQ(movie->title(), "Alpha");
    EXPECT_TRUE(movie->seenIt());
    EXPECT_EQ(movie->runningTime(), 97);
    EXPECT_EQ(movie->formatRank(), (platform::Bytes{1, 2, 3}));
    EXPECT_EQ(movie->dateAdded()->timeIntervalSince1970(), 1.0e9);

    // Each use of a shared kind has its own inverse.
    auto* english = movie->language();
    auto* french = movie->plotLanguage();
    ASSERT_NE(english, nullptr);
    ASSERT_NE(french, nullptr);
    EXPECT_EQ(english->displayName(), "English");
    EXPECT_EQ(english->used(), 1);
    EXPECT_EQ(french->used(), 1);  // the other movie's language, not this movie's plot language
    EXPECT_EQ(french->relatedObjects("PlotLanguageMovies").size(), 1u);
    auto* dvd = movie->formats().at(0);
    EXPECT_EQ(dvd->used(), 2);
    EXPECT_EQ(dvd->relatedObjects("Discs").size(), 1u);
    auto* shop = movie->store();
    EXPECT_EQ(shop->used(), 1);  // box sets are not counted
    EXPECT_EQ(shop->boxsets().size(), 1u);
    EXPECT_EQ(movie->boxset()->used(), 1);
    auto* disc = movie->discs().at(0);
    EXPECT_EQ(disc->format(), dvd);
    auto* feature = disc->features().at(0);
    EXPECT_EQ(feature->used(), 1);
    ASSERT_EQ(feature->movies().size(), 1u);
    EXPECT_EQ(feature->movies()[0], movie);
    EXPECT_EQ(feature->valueForKey("Movies").array().size(), 1u);

    // Identifiers continue from the stored ones, per entity.
    auto next = CBItem::newObjectWithEntityName("Movie", ctx.get());
    EXPECT_EQ(dynamic_cast<CBItem*>(next.get())->uniqueIDValue(), lastMovieID + 1);
    EXPECT_EQ(english->collectibles().array().size(), 1u);
}

TEST_F(CBMovieModelTest, DeletingAMovieTakesItsDiscsAndRowsAlong) {
    auto ctx = open();
    auto movie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", ctx.get()));
    auto disc = std::dynamic_pointer_cast<CBDisc>(CBItem::newObjectWithEntityName("Disc", ctx.get()));
    disc->setMovie(movie.get());
    auto genre = byName(*ctx, "Genre", "Drama");
    movie->addRelatedObject(genre.get(), "Genres");
    ASSERT_TRUE(ctx->save());
    ctx->deleteObject(*movie);
    ASSERT_TRUE(ctx->save());
    EXPECT_TRUE(all(*ctx, "Disc").empty());
    EXPECT_EQ(all(*ctx, "Genre").size(), 1u);  // pick-list values stay
    EXPECT_EQ(dynamic_cast<CBLookupItem*>(genre.get())->used(), 0);
    // Only the genre's and its name row's identity rows are left.
    EXPECT_EQ(all(*ctx, "ItemDelegate").size(), 1u);
}

}  // namespace
}  // namespace trovex
