/*
 * Checks how the table column registry merges two sources: the fixed movie rows, stored when the
 * registry is built, and the user-defined fields, asked of a resolver at each query. The fixture
 * connects a fake resolver that starts with no fields, and tests assign its list halfway through
 * to see answers change without a rebuild. Look-ups go by column key or by sort key path, and a
 * miss gives the null record. The last test covers the null rule for a column record without any
 * registry.
 */
#include <gtest/gtest.h>

#include <set>

#include "RegistryTestSupport.h"

using namespace trovex;

namespace {

// The registries are given the resolver's address, so the resolver is declared first. Members are
// destroyed in reverse order, which keeps it alive for as long as the registries exist.
class TableColumnRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        registries.setUserDefinedFieldResolver(&resolver);
        registries.initTableColumnMetadata();
    }
    trovex::testing::FakeUserDefinedFieldResolver resolver;
    CBRegistries registries{std::make_shared<CBMovieRegistryRows>()};
    // A separate row source that supplies the expected values, so tests compare the registry with
    // the table it was built from.
    CBMovieRegistryRows rows;
};

}  // namespace

// The movie table has 109 rows and ImdbNumber isn't offered as a column, which leaves 108.
// User-defined fields follow after those.
TEST_F(TableColumnRegistry, AvailableColumnsAreEveryRowButImdbNumberThenTheFields) {
    std::vector<CBTableColumnMetadata> table = rows.tableColumnRows();
    ASSERT_EQ(table.size(), 109u);
    std::set<std::string> rowKeys;
    for (const auto& row : table) {
        // insert reports false when the key is already in the set, so this line catches duplicate
        // column keys. A duplicate would also make the round trip below fail for the row that was
        // overwritten.
        EXPECT_TRUE(rowKeys.insert(row.columnKey).second) << row.columnKey;
        EXPECT_EQ(registries.tableColumnMetadataForKey(row.columnKey), row);
        EXPECT_FALSE(row.prefix.has_value());
        EXPECT_TRUE(row.columnSortSelector == "alphaNumericCompare:" || row.columnSortSelector == "compare:" ||
                    row.columnSortSelector == "caseInsensitiveCompare:")
            << row.columnKey;
    }
    // The row stays reachable by key, as the loop has just shown. It is missing from the list of
    // available columns alone.
    rowKeys.erase("ImdbNumber");

    std::vector<std::string> available = registries.availableColumnsForTableType(0);
    ASSERT_EQ(available.size(), 108u);
    // A set hides repeats, but with the size fixed at 108 above and 108 distinct keys expected,
    // equality also proves that no column is listed twice.
    EXPECT_EQ(std::set<std::string>(available.begin(), available.end()), rowKeys);
    EXPECT_EQ(available.front(), "Actor");
    EXPECT_EQ(available.back(), "EpiDiscNo");

    // Fields added later are appended on the next call, in field order, whatever the table type.
    resolver.fields = {{"UDFxUDFxShelf", "Shelf", 1, {1}}, {"UDFxUDFxNote", "Note", 0, {2}}};
    // Two fields bring the total to 108 + 2 = 110. The table's columns keep positions 0 to 107, so
    // the fields land at 108 and 109.
    for (int32_t type : {0, 1, 7}) {
        std::vector<std::string> withFields = registries.availableColumnsForTableType(type);
        ASSERT_EQ(withFields.size(), 110u) << type;
        EXPECT_TRUE(std::equal(available.begin(), available.end(), withFields.begin()));
        EXPECT_EQ(withFields[108], "UDFxUDFxShelf");
        EXPECT_EQ(withFields[109], "UDFxUDFxNote");
    }
    // Starting from an empty list shows the appending step alone: the result is just the two field
    // keys, in the resolver's order.
    EXPECT_EQ(registries.addUserDefinedFieldsToColumnsCollectibles({}, 0),
              (std::vector<std::string>{"UDFxUDFxShelf", "UDFxUDFxNote"}));
}

TEST_F(TableColumnRegistry, SpotRowsAndTheirExceptions) {
    // An empty optional for editType or editInfo means that the column must have no value there.
    // An empty string would not compare equal to it.
    struct Case {
        const char* key;
        const char* header;
        const char* cell;
        double minWidth, maxWidth;
        const char* sortKeyPath;
        std::optional<std::string> editType, editInfo;
    };
    // Key, header and sort path are independent and can't be derived from each other: the Rating
    // column is headed "My Rating" and sorts on "MyRating", while UPC is headed "Barcode".
    const std::vector<Case> cases = {
        {"Rating", "My Rating", "CBLevelIndicatorCell", 130, 130, "MyRating", std::nullopt, std::nullopt},
        {"Title", "Title", "NSTextFieldCell", 10, 0, "titleForSorting", "Simple", "notEmpty"},
        {"TitleSort", "Title Sort", "NSTextFieldCell", 10, 0, "theSortTitle", "Simple", std::nullopt},
        {"Distributor", "Distributor", "NSTextFieldCellWithFilter", 10, 0, "Distributor.theSortName", "combo",
         "Distributor"},
        {"SeenIt", "Seen It", "NSImageCell", 10, 0, "SeenIt", "Switch", std::nullopt},
        {"LoanTitle", "Loan.Title", "NSTextFieldCell", 60, 0, "LastLoan.Title", std::nullopt, std::nullopt},
        {"LoanOverdue", "Loan.isOverdue", "NSTextFieldCell", 60, 0, "LastLoan.isOverdue", std::nullopt, std::nullopt},
        {"Director", "Director", "NSTextFieldCell", 10, 0, "directorStringSort", "MultipleCombo",
         "Crew,Crew,CreditPerson,dfDirector"},
        {"PlotLanguage", "Plot Language", "NSTextFieldCell", 10, 0, "PlotLanguage.theSortName", "combo",
         "Language,PlotLanguage"},
        {"PurchaseDate", "Purchase Date", "NSTextFieldCell", 10, 0, "purchaseDateSortString", "Date",
         "PurchaseDay,PurchaseMonth,PurchaseYear"},
        {"UPC", "Barcode", "NSTextFieldCell", 10, 0, "UPC", "Simple", std::nullopt},
        {"EpiDiscNo", "Disc No", "NSTextFieldCell", 10, 0, "discNumber", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        CBTableColumnMetadata m = registries.tableColumnMetadataForKey(c.key);
        EXPECT_EQ(m.columnHeader, c.header) << c.key;
        EXPECT_EQ(m.columnCellClassname, c.cell) << c.key;
        EXPECT_EQ(m.minWidth, c.minWidth) << c.key;
        EXPECT_EQ(m.maxWidth, c.maxWidth) << c.key;
        EXPECT_EQ(m.columnSortKeyPath, c.sortKeyPath) << c.key;
        EXPECT_EQ(m.editableInList, c.editType) << c.key;
        EXPECT_EQ(m.editableAdditionalInfo, c.editInfo) << c.key;
    }
    CBTableColumnMetadata seenIt = registries.tableColumnMetadataForKey("SeenIt");
    EXPECT_EQ(seenIt.valueTransformer, "CBNumberSeenItIconTransformer");
    EXPECT_EQ(seenIt.textTransformer, "CBNumberBoolTransformer");
    EXPECT_EQ(registries.tableColumnMetadataForKey("LoanEmail").columnSortSelector, "caseInsensitiveCompare:");
    // Column keys are case sensitive: "title" finds nothing although "Title" is a row.
    EXPECT_TRUE(CBTableColumnMetadataIsNull(registries.tableColumnMetadataForKey("title")));
}

// This look-up compares the sort key path and not the column key. "Title" is a valid column key,
// yet it misses here because that column sorts on "titleForSorting".
TEST_F(TableColumnRegistry, SortKeyLookUp) {
    EXPECT_EQ(registries.tableColumnMetadataForSortKey("titleForSorting").columnKey, "Title");
    EXPECT_EQ(registries.tableColumnMetadataForSortKey("theSortTitle").columnKey, "TitleSort");
    // Two columns sort on the episode count; the movie list's own column is the answer.
    EXPECT_EQ(registries.tableColumnMetadataForSortKey("numberOfEpisodes").columnKey, "Episodes");
    EXPECT_TRUE(CBTableColumnMetadataIsNull(registries.tableColumnMetadataForSortKey("Title")));
    EXPECT_TRUE(CBTableColumnMetadataIsNull(registries.tableColumnMetadataForSortKey("UDFxUDFxShelfxUDFxsortString")));

    resolver.fields = {{"UDFxUDFxShelf", "Shelf", 1, {1}}};
    // The fake resolver forms a sort path from the field's key plus "xUDFxsortString". The same
    // text missed a few lines earlier and is found now that the field exists, with no init call in
    // between.
    CBTableColumnMetadata field = registries.tableColumnMetadataForSortKey("UDFxUDFxShelfxUDFxsortString");
    EXPECT_EQ(field.columnKey, "UDFxUDFxShelf");
    EXPECT_EQ(field.columnCellClassname, "field");
}

// Puts a table row and a field under one key. The field wins while it exists, and the row is the
// fallback when the resolver doesn't know the key.
TEST_F(TableColumnRegistry, UserDefinedKeysAreAnsweredByTheFieldFirst) {
    CBTableColumnMetadata row;
    row.columnKey = "UDFxUDFxShelf";
    row.columnHeader = "Table row";
    registries.addColumnMetaData(row);
    // Without the field the table decides.
    EXPECT_EQ(registries.tableColumnMetadataForKey("UDFxUDFxShelf").columnHeader, "Table row");
    resolver.fields = {{"UDFxUDFxShelf", "Shelf", 1, {1}}};
    CBTableColumnMetadata answer = registries.tableColumnMetadataForKey("UDFxUDFxShelf");
    EXPECT_EQ(answer.columnHeader, "Shelf");
    // The fake resolver writes "field" as the cell class, which proves that the answer came from
    // the resolver and not from the stored row.
    EXPECT_EQ(answer.columnCellClassname, "field");
}

TEST_F(TableColumnRegistry, AddColumnMetaDataIgnoresNullRecordsAndReplacesByKey) {
    // A width and a prefix don't make a column record count, so this one is still null. Adding it
    // must leave the list at 108 and not create a column with an empty key.
    CBTableColumnMetadata nullish;
    nullish.minWidth = 50;
    nullish.prefix = "x";
    registries.addColumnMetaData(nullish);
    EXPECT_EQ(registries.availableColumnsForTableType(0).size(), 108u);

    // Starts from a copy of a real row and changes both keys, so the new record has to be found by
    // column key and by sort path without disturbing Notes.
    CBTableColumnMetadata added = registries.tableColumnMetadataForKey("Notes");
    added.columnKey = "Extra";
    added.columnSortKeyPath = "extraSort";
    registries.addColumnMetaData(added);
    EXPECT_EQ(registries.tableColumnMetadataForKey("Extra"), added);
    EXPECT_EQ(registries.tableColumnMetadataForSortKey("extraSort"), added);

    CBTableColumnMetadata notes = registries.tableColumnMetadataForKey("Notes");
    notes.columnHeader = "Remarks";
    registries.addColumnMetaData(notes);
    EXPECT_EQ(registries.tableColumnMetadataForKey("Notes").columnHeader, "Remarks");
}

TEST(TableColumnRecord, NullTestIgnoresWidthsTransformersAndPrefix) {
    EXPECT_TRUE(CBTableColumnMetadataIsNull(CBTableColumnMetadataNull));
    CBTableColumnMetadata widths;
    widths.minWidth = 10;
    widths.valueTransformer = "CBNumberBoolTransformer";
    widths.prefix = "Loan.";
    widths.editableAdditionalInfo = "Genre,Genres";
    EXPECT_TRUE(CBTableColumnMetadataIsNull(widths));
    // One editing type is enough to make the record non-null, while the additional editing info
    // set above is not.
    CBTableColumnMetadata editable;
    editable.editableInList = "Simple";
    EXPECT_FALSE(CBTableColumnMetadataIsNull(editable));
}
