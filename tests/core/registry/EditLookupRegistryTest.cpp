/*
 * Checks the registry that describes the editable lookup lists of a movie database: how a list is
 * found by display name or meta key, which panel edits it and which key paths lead to its movies.
 * The fixture builds the registry from the fixed movie rows and connects it to a fake resolver of
 * user-defined fields. Tests fill the resolver after the build, and the answers change without a
 * new one. Fixed rows and user-defined lists thus come from two sources but are reached through
 * the same look-ups.
 */
#include <gtest/gtest.h>

#include "RegistryTestSupport.h"

using namespace trovex;
using trovex::testing::TempFolder;

namespace {

class EditLookupRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        registries.setUserDefinedFieldResolver(&resolver);
        registries.initEditLookupMetadata();
    }
    // Declared before registries, which is given a pointer to it: members are destroyed in reverse
    // order, so the resolver outlives its user.
    trovex::testing::FakeUserDefinedFieldResolver resolver;
    CBRegistries registries{std::make_shared<CBMovieRegistryRows>()};
    // A separate instance of the source table, to compare with what the registries answer.
    CBMovieRegistryRows rows;
};

using Strings = std::vector<std::string>;

}  // namespace

TEST_F(EditLookupRegistry, RowsAndSpotRows) {
    std::vector<CBEditLookupMetadata> table = rows.editLookupRows();
    ASSERT_EQ(table.size(), 27u);
    for (const auto& row : table) {
        EXPECT_EQ(registries.editLookupItemMetadataForKey(row.displayName), row);
        EXPECT_FALSE(CBEditLookupMetadataIsNull(row));
        // Every merge key path has its adder, and every editor type has a panel.
        EXPECT_EQ(row.getMergeKeyPaths->size(), row.setMergeSelectors->size()) << row.displayName;
        EXPECT_TRUE(registries.editLookupItemPanelKeyPathForEditorType(row.editorType).has_value());
    }

    CBEditLookupMetadata crew = registries.editLookupItemMetadataForKey("Crew");
    EXPECT_EQ(crew.editorType, CBEditorType::Credit);
    EXPECT_EQ(crew.duplicateKeyPath, "Crew");
    // A credit can belong to a movie or an episode, yet its path to the collectibles leads through
    // the movie alone.
    EXPECT_EQ(crew.itemKeyPaths, (Strings{"Movie", "Episode"}));
    EXPECT_EQ(crew.mergeSortDescriptor, "RoleID");
    EXPECT_EQ(crew.getCollectibleKeyPath, Strings{"Crew.Movie"});

    // Loaners update no movie through this registry.
    CBEditLookupMetadata loaner = registries.editLookupItemMetadataForKey("Loaned To");
    EXPECT_FALSE(loaner.getCollectibleKeyPath.has_value());
    EXPECT_EQ(loaner.setMergeSelectors, Strings{"addLoan:"});

    // Both are attached to discs, so the movies they affect are reached one step further on,
    // through Discs.Movie.
    for (const char* name : {"Feature", "Storage Device"}) {
        CBEditLookupMetadata m = registries.editLookupItemMetadataForKey(name);
        EXPECT_EQ(m.getMergeKeyPaths, Strings{"Discs"}) << name;
        EXPECT_EQ(m.setMergeSelectors, Strings{"addDiscs:"}) << name;
        EXPECT_EQ(m.getCollectibleKeyPath, Strings{"Discs.Movie"}) << name;
    }
    // Class names follow the entity model.
    EXPECT_EQ(registries.editLookupItemMetadataForKey("Store").className, "CBLookupItemBoxset");
    EXPECT_EQ(registries.editLookupItemMetadataForKey("Condition").className, "CBLookupItemBoxset");
    EXPECT_EQ(registries.editLookupItemMetadataForKey("Tags").className, "CBTag");
    EXPECT_EQ(registries.editLookupItemMetadataForKey("Feature").className, "CBFeature");
    EXPECT_EQ(registries.editLookupItemMetadataForKey("Subtitles").entityName, "Subtitle");
    EXPECT_EQ(registries.editLookupItemMetadataForKey("Series").editorType, CBEditorType::Series);
}

TEST_F(EditLookupRegistry, PanelKeyPathsPerEditorType) {
    // Kinds can share a panel: Series uses that of Lookup, and Credit that of Person. The bare
    // numbers 6, 10 and -1 check that a value without a panel gives nullopt instead of falling
    // back to another kind's panel.
    const std::vector<std::pair<CBEditorType, std::optional<std::string>>> cases = {
        {CBEditorType::Lookup, "lookupPanel"},
        {CBEditorType::Series, "lookupPanel"},
        {CBEditorType::LookupURL, "lookupURLPanel"},
        {CBEditorType::Loaner, "loanerPanel"},
        {CBEditorType::Person, "personsPanel"},
        {CBEditorType::Credit, "personsPanel"},
        {CBEditorType::Character, "characterPanel"},
        {CBEditorType::Boxset, "boxsetPanel"},
        {CBEditorType::None, std::nullopt},
        {CBEditorType{6}, std::nullopt},
        {CBEditorType{10}, std::nullopt},
        {CBEditorType{-1}, std::nullopt},
    };
    for (const auto& [type, panel] : cases)
        EXPECT_EQ(registries.editLookupItemPanelKeyPathForEditorType(type), panel) << static_cast<int>(type);
}

TEST_F(EditLookupRegistry, MetaKeyLookUpLogsMissesAndRewritesFieldKeys) {
    TempFolder folder;
    trovex::testing::CapturedDebugLog log(folder.file("debug.txt"));
    EXPECT_EQ(registries.editLookupItemMetadataForMetadataKey("dfCredits").displayName, "Crew");
    EXPECT_EQ(registries.editLookupItemMetadataForMetadataKey("dfBoxSet").displayName, "Box Set");
    // Has to come before the deliberate miss below, which writes this very message.
    EXPECT_EQ(log.text().find("No edit lookup metadata found"), std::string::npos);

    // A display name is not a meta key: logged, then answered as a display name.
    EXPECT_EQ(registries.editLookupItemMetadataForMetadataKey("Crew").displayName, "Crew");
    EXPECT_NE(log.text().find("No edit lookup metadata found for metadata Key: Crew"), std::string::npos);
    // Neither a meta key nor a display name, so the second look-up fails too and the null record
    // comes back.
    EXPECT_TRUE(CBEditLookupMetadataIsNull(registries.editLookupItemMetadataForMetadataKey("dfNothing")));

    // "df" + a field's meta key reaches the field through the resolver.
    resolver.fields = {{"UDFxUDFxShelf", "Shelf", 1, {1}}, {"UDFxUDFxNote", "Note", 0, {1}}};
    // Without its "df" the key is UDFxUDFxShelf, which is also the record's display name; the
    // caption "Shelf" is not used for it. Shelf has type 1, a pick list, and gets a record, while
    // Note has type 0, text, and gets the null record.
    CBEditLookupMetadata shelf = registries.editLookupItemMetadataForMetadataKey("dfUDFxUDFxShelf");
    EXPECT_EQ(shelf.displayName, "UDFxUDFxShelf");
    EXPECT_EQ(shelf.className, "CBUserDefinedLookupItem");
    EXPECT_EQ(registries.editLookupItemMetadataForKey("UDFxUDFxShelf"), shelf);
    EXPECT_TRUE(CBEditLookupMetadataIsNull(registries.editLookupItemMetadataForKey("UDFxUDFxNote")));
}

TEST_F(EditLookupRegistry, ListsOfKinds) {
    std::vector<std::string> editable = registries.editableLookupItems();
    ASSERT_EQ(editable.size(), 27u);
    EXPECT_TRUE(std::is_sorted(editable.begin(), editable.end()));
    EXPECT_EQ(editable.front(), "Actor");
    EXPECT_EQ(editable.back(), "Tape Label");
    EXPECT_EQ(registries.editLookupItems().size(), 27u);
    EXPECT_TRUE(registries.udfEditLookupItems().empty());

    // Fields of the pick-list kinds follow the sorted rows in field order.
    resolver.fields = {
        {"UDFxUDFxZone", "Zone", 6, {1}}, {"UDFxUDFxNote", "Note", 0, {1}}, {"UDFxUDFxAisle", "Aisle", 1, {1}}};
    // The 27 fixed rows plus Zone and Aisle make 29; Note is a text field and drops out. Zone
    // stays ahead of Aisle, so with fields present the list as a whole is not sorted and must not
    // be searched as if it were.
    editable = registries.editableLookupItems();
    ASSERT_EQ(editable.size(), 29u);
    EXPECT_EQ(editable[27], "UDFxUDFxZone");
    EXPECT_EQ(editable[28], "UDFxUDFxAisle");
    EXPECT_EQ(registries.udfEditLookupItems(), (Strings{"UDFxUDFxZone", "UDFxUDFxAisle"}));
}

TEST(EditLookupRecord, NullTestIgnoresEditorTypeCategoryAndCollectiblePaths) {
    EXPECT_TRUE(CBEditLookupMetadataIsNull(CBEditLookupMetadataNull));
    // All three ignored members are filled at once, and the record still counts as null.
    CBEditLookupMetadata unlisted;
    unlisted.editorType = CBEditorType::Lookup;
    unlisted.categoryName = "Main";
    unlisted.getCollectibleKeyPath = Strings{"Movies"};
    EXPECT_TRUE(CBEditLookupMetadataIsNull(unlisted));
    CBEditLookupMetadata emptyList;
    // A list that is present but empty differs from an absent one and is enough to make the record
    // count as real.
    emptyList.itemKeyPaths = Strings{};
    EXPECT_FALSE(CBEditLookupMetadataIsNull(emptyList));
}

TEST(EditLookupRegistryBuild, LogsItsBuild) {
    TempFolder folder;
    // Capturing has to start before the build, so this test makes its own registries; the
    // fixture's are already built when a test body begins. No resolver is set, and the build does
    // without one.
    trovex::testing::CapturedDebugLog log(folder.file("debug.txt"));
    CBRegistries registries(std::make_shared<CBMovieRegistryRows>());
    registries.initEditLookupMetadata();
    EXPECT_NE(log.text().find("init edit lookup metadata"), std::string::npos);
}
