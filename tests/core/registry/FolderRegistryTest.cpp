/*
 * Checks the registry of folder groupings against the rows it is built from and against
 * user-defined fields. The fixture hands a fake resolver to the registries and builds the folder
 * table before each test, while a second row object supplies the expected records. Tests look
 * records up by display name or by meta key and compare them whole or field by field. Fields put
 * into the resolver later change the answers without a rebuild. A lookup that finds nothing
 * answers a null record, which CBFolderMetadataIsNull recognises.
 */
#include <gtest/gtest.h>

#include <set>

#include "RegistryTestSupport.h"
#include "platform/Predicate.h"

using namespace trovex;

namespace {

class FolderRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        // The registries get the resolver's address, so a test can assign resolver.fields after
        // this point and see the effect at its next lookup.
        registries.setUserDefinedFieldResolver(&resolver);
        registries.initFolderMetadata();
    }
    // Declared before the registries so that it is destroyed after them; the pointer they were
    // given stays valid for their whole life.
    trovex::testing::FakeUserDefinedFieldResolver resolver;
    CBRegistries registries{std::make_shared<CBMovieRegistryRows>()};
    CBMovieRegistryRows rows;
};

}  // namespace

TEST_F(FolderRegistry, RowsAndTheirPredicateTextsParse) {
    std::vector<CBFolderMetadata> table = rows.folderRows();
    ASSERT_EQ(table.size(), 41u);
    for (const auto& row : table) {
        // Comparing whole records also exposes two differing rows with one display name: the
        // lookup can answer only one of them.
        EXPECT_EQ(registries.folderMetadataForKey(row.displayName), row);
        EXPECT_FALSE(CBFolderMetadataIsNull(row));
        // Entity groupings sort their folders by sort name; value groupings by value.
        EXPECT_EQ(row.sortKeyPath.has_value(), row.entityName.has_value()) << row.displayName;
        if (row.sortKeyPath) {
            EXPECT_EQ(row.sortKeyPath, "theSortName");
        }
        EXPECT_FALSE(row.customSelector || row.inherit || row.firstLetterObject) << row.displayName;
        for (const auto& text : {row.unfolderedPredicate, row.preFilter}) {
            if (!text) continue;
            std::string error;
            EXPECT_TRUE(platform::Predicate::parse(*text, {}, &error).has_value()) << *text << ": " << error;
        }
    }
}

TEST_F(FolderRegistry, SpotRowsUseTheEntityModelsNames) {
    struct Case {
        const char* displayName;
        const char* className;
        std::optional<std::string> entityName;
        const char* itemsKeyPath;
        std::optional<std::string> unfoldered;
        const char* category;
        const char* metaKey;
    };
    // To-many paths test for emptiness with @count == 0, to-one paths with nil: compare "Genres"
    // and "Store". Plain values such as "Rating" have no entity, and std::nullopt demands an unset
    // field, not an empty text. "Loaned To" takes its items from LastLoan.Loaner but tests
    // LastLoan itself.
    const std::vector<Case> cases = {
        {"Genre", "CBLookupItemMovie", "Genre", "Genres", "Genres.@count == 0", "Main", "dfGenre"},
        {"Store", "CBLookupItemBoxset", "Store", "Store", "Store == nil", "Personal", "dfStore"},
        {"Condition", "CBLookupItemBoxset", "Condition", "Condition", "Condition == nil", "Personal", "dfCondition"},
        {"Features", "CBFeature", "Feature", "Discs.Features", "Discs.Features.@count == 0", "Details", "dfFeatures"},
        {"Series", "CBLookupItemMovie", "Series", "Series", "Series == nil", "Main", "dfSeries"},
        {"Tags", "CBTag", "Tag", "Tags", "Tags.@count == 0", "Personal", "dfTags"},
        {"Storage Device", "CBStorageDevice", "StorageDevice", "Discs.StorageDevice", "Discs.StorageDevice.@count == 0",
         "Personal", "dfStorageDevice"},
        {"Loaned To", "CBLoaner", "Loaner", "LastLoan.Loaner", "LastLoan == nil", "Loan", "dfLoaner"},
        {"Rating", "NSNumber", std::nullopt, "MyRating", std::nullopt, "Personal", "dfMyRating"},
        {"Title First Letter", "NSString", std::nullopt, "TitleFirstLetter", "Title == nil", "Main",
         "dfDynTitleLetter"},
        {"Seen It", "NSString", std::nullopt, "seenItYesNo", "SeenIt == nil", "Main", "dfSeenIt"},
    };
    for (const Case& c : cases) {
        CBFolderMetadata m = registries.folderMetadataForKey(c.displayName);
        EXPECT_EQ(m.className, c.className) << c.displayName;
        EXPECT_EQ(m.entityName, c.entityName) << c.displayName;
        EXPECT_EQ(m.lookupItemsKeyPath, c.itemsKeyPath) << c.displayName;
        EXPECT_EQ(m.unfolderedPredicate, c.unfoldered) << c.displayName;
        EXPECT_EQ(m.categoryName, c.category) << c.displayName;
        EXPECT_EQ(m.metadataKey, c.metaKey) << c.displayName;
    }
    EXPECT_EQ(registries.folderMetadataForKey("Rating").valueTransformerClass, "CBRatingStringTranformer");

    CBFolderMetadata camera = registries.folderMetadataForKey("Cinematography");
    // The two predicates are opposites: one asks for a crew member with role 4, the other for
    // none. If only one number changed, a movie could land in both groups or in neither.
    EXPECT_EQ(camera.preFilter, "ANY Crew.RoleID == 4");
    EXPECT_EQ(camera.unfolderedPredicate, "ALL Crew.RoleID != 4");
    EXPECT_EQ(camera.editLookupKey, "Crew");
    EXPECT_EQ(camera.dropSelector, "updateCinematography:");
    EXPECT_EQ(registries.folderMetadataForKey("Actor").dropSelector, "updateActor:");
    EXPECT_FALSE(registries.folderMetadataForKey("Genre").dropSelector.has_value());
}

TEST_F(FolderRegistry, ListsCategoriesAndProductKeys) {
    std::vector<std::string> folders = registries.availableFolders();
    // Stops the test on a wrong count, because front() and back() below need a non-empty list.
    ASSERT_EQ(folders.size(), 41u);
    EXPECT_TRUE(std::is_sorted(folders.begin(), folders.end()));
    EXPECT_EQ(folders.front(), "Actor");
    EXPECT_EQ(folders.back(), "Writer");
    EXPECT_EQ(registries.availableFolderMetaKeys().size(), 41u);

    // Pick-list and checkbox-list fields join both lists, sorted in; other fields do not.
    resolver.fields = {
        {"UDFxUDFxShelf", "Shelf", 1, {1}}, {"UDFxUDFxMood", "Mood", 6, {1}}, {"UDFxUDFxNote", "Note", 0, {1}}};
    // The fields of type 1 and type 6 raise the count from 41 to 43, and the one of type 0 adds
    // nothing. This list shows captions ("Mood"), while the meta key list shows the field's own
    // key.
    folders = registries.availableFolders();
    EXPECT_EQ(folders.size(), 43u);
    EXPECT_TRUE(std::is_sorted(folders.begin(), folders.end()));
    EXPECT_NE(std::find(folders.begin(), folders.end(), "Mood"), folders.end());
    EXPECT_EQ(std::find(folders.begin(), folders.end(), "Note"), folders.end());
    std::vector<std::string> metaKeys = registries.availableFolderMetaKeys();
    EXPECT_EQ(metaKeys.size(), 43u);
    EXPECT_TRUE(std::is_sorted(metaKeys.begin(), metaKeys.end()));
    EXPECT_NE(std::find(metaKeys.begin(), metaKeys.end(), "UDFxUDFxShelf"), metaKeys.end());

    // Compared in this exact order, which is not alphabetical. "Loan", the category of the "Loaned
    // To" row, is not in the list.
    std::vector<std::string> categories{"Main", "Personal", "Details", "Credits", "Technical", "User Defined"};
    EXPECT_EQ(registries.folderCategories(), categories);
    EXPECT_EQ(registries.lookupCategories(), categories);
    EXPECT_EQ(registries.defaultStatisticsFolderKey(), "Genre");
    EXPECT_EQ(registries.firstLetterFieldMetaKey(), "Title First Letter");
    EXPECT_EQ(registries.fieldMetaKeyForFirstLetter(), "Title");
    // Despite its name, firstLetterFieldMetaKey answers a display name, so it must go to
    // folderMetadataForKey; the meta key of that row is "dfDynTitleLetter".
    EXPECT_FALSE(CBFolderMetadataIsNull(registries.folderMetadataForKey(registries.firstLetterFieldMetaKey())));
}

TEST_F(FolderRegistry, LookUpsAskUserDefinedFieldsFirst) {
    EXPECT_EQ(registries.folderMetadataForMetaKey("dfDirector").displayName, "Director");
    // The two lookups do not accept each other's keys: "Director" is only a display name,
    // "dfDirector" only a meta key.
    EXPECT_TRUE(CBFolderMetadataIsNull(registries.folderMetadataForMetaKey("Director")));
    EXPECT_TRUE(CBFolderMetadataIsNull(registries.folderMetadataForKey("dfDirector")));

    // A field named like a row wins, by caption; a text field answers the null entry.
    resolver.fields = {{"UDFxUDFxGenre", "Genre", 1, {1}}, {"UDFxUDFxFormat", "Format", 0, {1}}};
    EXPECT_EQ(registries.folderMetadataForKey("Genre").className, "CBUserDefinedLookupItem");
    EXPECT_TRUE(CBFolderMetadataIsNull(registries.folderMetadataForKey("Format")));
    EXPECT_EQ(registries.folderMetadataForKey("UDFxUDFxGenre").displayName, "Genre");
    // The record's metadataKey is the field's key with "df" put in front, yet the lookup by meta
    // key also takes the key without it.
    EXPECT_EQ(registries.folderMetadataForMetaKey("UDFxUDFxGenre").metadataKey, "dfUDFxUDFxGenre");
    // A marked key without a field falls back to the table.
    EXPECT_TRUE(CBFolderMetadataIsNull(registries.folderMetadataForKey("UDFxUDFxGone")));
}

// A record that sets only inherit, firstLetterObject or dropSelector still counts as missing, so
// such a row could not be told from a failed lookup. One field outside these three, here
// editLookupKey, is enough to make it a record.
TEST(FolderRecord, NullTestIgnoresInheritFirstLetterAndDrop) {
    EXPECT_TRUE(CBFolderMetadataIsNull(CBFolderMetadataNull));
    CBFolderMetadata unlisted;
    unlisted.inherit = true;
    unlisted.firstLetterObject = "Title";
    unlisted.dropSelector = "updateActor:";
    EXPECT_TRUE(CBFolderMetadataIsNull(unlisted));
    CBFolderMetadata editKey;
    editKey.editLookupKey = "Crew";
    EXPECT_FALSE(CBFolderMetadataIsNull(editKey));
}
