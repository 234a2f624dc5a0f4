/*
 * Exercises two preference models against the user defaults and the application's registries. One
 * turns a stored collection status into a menu rank and back; the other lists field captions in a
 * table that can be sorted and edited. Both are used in the same order: build the model, let
 * awakeFromNib load it, change it, then call its store method, which is the step that writes. The
 * tests run on the FieldsTest fixture under an alias, so each has its own application and
 * database.
 */
#include <algorithm>

#include "FieldsTestSupport.h"
#include "core/picklists/CBFieldDefaultsModel.h"
#include "core/picklists/CBFieldNamesModel.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

namespace trovex::pickliststest {
namespace {

using platform::Value;

using FieldDefaultsAndNamesTest = FieldsTest;

TEST_F(FieldDefaultsAndNamesTest, TheCollectionStatusIsChosenByItsMenuRankAndStoredAsAStatus) {
    auto entries = CBFieldDefaultsModel::collectionStatusArray();
    ASSERT_EQ(entries.size(), 5u);
    // The last number is the menu rank and here equals the row, while the status is a number of
    // its own: status 2 sits at rank 0 and status 1 at rank 2. The two must not be swapped.
    EXPECT_EQ(entries[0], (CBCollectionStatusEntry{"In Collection", 2, 2, 0}));
    EXPECT_EQ(entries[2], (CBCollectionStatusEntry{"On Wish List", 1, 1, 2}));
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    struct Case {
        Value stored;
        // -1 stands for no selection.
        int64_t shownRank;
        int64_t chosenRank;
        int64_t storedAfter;
    };
    // With 1 the pop-up opens on "On Wish List"; a status outside 0 to 4 shows no selection and stores 2.
    for (const Case& c :
         {Case{Value(1), 2, 0, 2}, Case{Value(0), 1, 3, 3}, Case{Value(4), 4, 4, 4}, Case{Value(7), -1, -1, 2}}) {
        // The default is written before the model is built, because awakeFromNib picks it up.
        // Stored 0 shows rank 1, and choosing rank 3 then stores status 3. Stored 7 shows -1, and
        // storing with -1 still chosen writes 2.
        defaults.setObject(c.stored, "kFieldDefaultCollectionStatus");
        CBFieldDefaultsModel model;
        model.awakeFromNib();
        EXPECT_EQ(model.localCollectionStatus(), c.shownRank) << c.stored.integerValue();
        model.setLocalCollectionStatus(c.chosenRank);
        model.storeCollectionStatus();
        EXPECT_EQ(defaults.integerForKey("kFieldDefaultCollectionStatus"), c.storedAfter);
    }
    EXPECT_EQ(CBFieldDefaultsModel::displayNameSortDescriptors().front().key(), "Delegate.DisplayName");
    EXPECT_EQ(CBFieldDefaultsModel::sortNameSortDescriptors().front().key(), "Delegate.SortName");
}

TEST_F(FieldDefaultsAndNamesTest, CaptionsAreListedSortedByEitherColumnAndStoredOnOK) {
    CBRegistries& registries = delegate_.registries();
    CBFieldNamesModel model;
    model.awakeFromNib(registries);
    // With no rows, or one, the comparison of neighbours below would pass without testing
    // anything.
    ASSERT_GT(model.numberOfRows(), 10);
    // Every row has a caption and a column header; by caption, ignoring case.
    for (int64_t row = 1; row < model.numberOfRows(); ++row)
        EXPECT_LE(platform::Text::toLower(model.objectValue("fieldName", row - 1)),
                  platform::Text::toLower(model.objectValue("fieldName", row)));
    auto rows = model.fieldNames();
    // rows is a copy, so this iterator stays valid through the later sorts and edits of the model.
    auto title = std::find_if(rows.begin(), rows.end(), [](const CBFieldName& n) { return n.fieldName == "Title"; });
    ASSERT_NE(title, rows.end());
    // A caption record without a list column is not listed.
    for (const CBFieldName& row : rows) {
        auto record = registries.fieldNameMetadataForKey(row.fieldID);
        ASSERT_TRUE(record.columnKey);
        EXPECT_TRUE(registries.tableColumnMetadataForKey(*record.columnKey).columnHeader);
    }
    size_t unlisted = 0;
    for (const auto& [id, record] : registries.fieldNameMetadata())
        if (record.fieldName && record.columnKey &&
            !registries.tableColumnMetadataForKey(*record.columnKey).columnHeader)
            ++unlisted;
    // The listed rows and the records without a column header must together make up every
    // captioned record, so no record is lost or listed twice unnoticed.
    EXPECT_EQ(rows.size() + unlisted, [&] {
        size_t captioned = 0;
        for (const auto& [id, record] : registries.fieldNameMetadata())
            if (record.fieldName && record.columnKey) ++captioned;
        return captioned;
    }());

    // The caption header twice: descending; then the other header: ascending by it.
    model.didClickTableColumn("fieldName");
    // The first click keeps the order ascending although the list was sorted by caption already;
    // the repeated click reverses it.
    EXPECT_FALSE(model.sortDescending());
    model.didClickTableColumn("fieldName");
    EXPECT_TRUE(model.sortDescending());
    EXPECT_GE(platform::Text::toLower(model.objectValue("fieldName", 0)),
              platform::Text::toLower(model.objectValue("fieldName", 1)));
    model.didClickTableColumn("originalFieldName");
    EXPECT_FALSE(model.sortDescending());
    EXPECT_EQ(model.lastColumn(), "originalFieldName");
    EXPECT_LE(platform::Text::toLower(model.objectValue("originalFieldName", 0)),
              platform::Text::toLower(model.objectValue("originalFieldName", 1)));

    // Edits reach the registry only on OK; an emptied caption is stored empty.
    int64_t row = 0;
    while (model.fieldNames()[static_cast<size_t>(row)].fieldID != title->fieldID) ++row;
    // The sorts moved the field to another row, so row was searched again by fieldID.
    model.setObjectValue("Name of the film", "fieldName", row);
    // numberOfRows() is one past the last row, and an edit there must have no effect.
    model.setObjectValue("x", "fieldName", model.numberOfRows());
    EXPECT_EQ(registries.fieldNameMetadataForKey(title->fieldID).fieldName, "Title");
    model.storeFieldNames(registries);
    EXPECT_EQ(registries.fieldNameMetadataForKey(title->fieldID).fieldName, "Name of the film");
    // The list is sorted by the original name now, so the changed caption has not moved its row
    // and the same index can be used again.
    model.setObjectValue("", "fieldName", row);
    model.storeFieldNames(registries);
    EXPECT_EQ(registries.fieldNameMetadataForKey(title->fieldID).fieldName, "");
}

}  // namespace
}  // namespace trovex::pickliststest
