// The field-selection model: its keys, the presets it reads and writes, moving fields between and within the two
// lists, sort directions, and the preset commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BrowseTestSupport.h"
#include "core/browse/CBFieldSelectionModel.h"
#include "core/browse/CBFolderGroupSet.h"
#include "core/model/CBString.h"
#include "platform/Text.h"

namespace trovex::browsetest {
namespace {

using platform::Value;
using Keys = std::vector<std::string>;
using Table = CBFieldSelectionModel::Table;

// A test works in the steps a dialog would: presets go into the document's preferences, a model is
// built on them, awake() loads them, fields and presets are changed, and ok() writes the result or
// cancel() drops it. The written preferences are then read back to see what was kept.
class FieldSelectionModelTest : public BrowseTest {
protected:
    FieldSelectionModelTest() : BrowseTest(false) {}

    // Stores one preset of columns (key, ascending, width) under the presets key of the type, and makes it chosen.
    std::string storePreset(int32_t type, const std::string& name,
                            const std::vector<std::tuple<std::string, bool, double>>& columns) {
        CBTableColumnSet set = CBTableColumnSet::newColumnSet();
        set.setColumnSetName(name);
        set.setColumnSetType(1);
        for (const auto& [key, ascending, width] : columns) {
            CBTableColumn column = CBTableColumn::tableColumnWithKey(key, true, ascending);
            column.setWidth(width);
            set.columns().push_back(column);
        }
        // Type 1 picks the sort keys and any other type the column keys, so folder presets (type
        // 2) cannot be stored with this helper. Both pairs of keys end in _1, the ending a model
        // made without a postfix uses.
        const char* setsKey = type == 1 ? "kPreferencesSortFieldSet_1" : "kPreferencesColumnsSet_1";
        set.saveSetInDocument(document(), setsKey);
        // The chosen preset is recorded by its UUID alone. A second call for the same type
        // therefore adds a preset and moves the choice to it.
        setApplicationPreference(type == 1 ? "kPreferencesCurrentSortFieldSet_1" : "kPreferencesCurrentColumnSet_1",
                                 Value(set.UUID()));
        return set.UUID();
    }
    // Reads the preset from the document and not from a model, so a check sees what was written.
    // The result is optional: test it before reading the columns where the preset may be absent.
    std::optional<CBTableColumnSet> stored(const char* setsKey, const std::string& uuid) {
        return CBTableColumnSet::decode(document().applicationPreferenceForKey(setsKey).objectForKey(uuid), nullptr);
    }
};

TEST_F(FieldSelectionModelTest, KeysFollowTheKindAndThePostfix) {
    struct Case {
        int32_t type;
        std::optional<std::string> postfix;
        std::string sets, chosen;
        int32_t tableViewType;
    };
    // Without a postfix the column and sort keys end in _1, while folders have a bare sets key and
    // a chosen key ending in _0. With a postfix both keys take it, and for columns and sort fields
    // it is also the table view type: "4" gives 4. For folders that type stays 1, even with "3".
    const std::vector<Case> cases = {
        {0, std::nullopt, "kPreferencesColumnsSet_1", "kPreferencesCurrentColumnSet_1", 1},
        {1, std::nullopt, "kPreferencesSortFieldSet_1", "kPreferencesCurrentSortFieldSet_1", 1},
        {2, std::nullopt, "kPreferencesFolderGroupSets", "kPreferencesCurrentFolderSet_0", 1},
        {0, "4", "kPreferencesColumnsSet_4", "kPreferencesCurrentColumnSet_4", 4},
        {1, "5", "kPreferencesSortFieldSet_5", "kPreferencesCurrentSortFieldSet_5", 5},
        {2, "3", "kPreferencesFolderGroupSets_3", "kPreferencesCurrentFolderSet_3", 1},
    };
    for (const Case& c : cases) {
        CBFieldSelectionModel model(document(), registries(), c.type, c.postfix);
        // awake() has not been called, so the keys must be ready as soon as the model is
        // constructed.
        EXPECT_EQ(model.fieldSetPrefKey(), c.sets);
        EXPECT_EQ(model.selectedSetPrefKey(), c.chosen);
        EXPECT_EQ(model.tableViewType(), c.tableViewType) << c.sets;
    }
}

TEST_F(FieldSelectionModelTest, WithNothingStoredTheDefaultPresetIsShown) {
    CBFieldSelectionModel columns(document(), registries(), 0);
    columns.awake();
    ASSERT_EQ(columns.numberOfItems(), 1);
    EXPECT_EQ(columns.objectValueForItemAtIndex(0), "Default");
    EXPECT_EQ(columns.currentSetIdx(), 0);
    EXPECT_EQ(columns.windowTitle(), "Select Column Fields - Default");
    EXPECT_EQ(columns.selectedFieldsArray(),
              (Keys{"Title", "MovieReleaseYear", "Format", "Genres", "RunningTime", "Rating", "Index"}));
    CBFieldSelectionModel sort(document(), registries(), 1);
    sort.awake();
    EXPECT_EQ(sort.selectedFieldsArray(), (Keys{"Title", "MovieReleaseYear"}));
    // Every other column key, by caption.
    Keys available = columns.availableFieldsArray();
    // Seven fields are selected by default, so the available list must hold the registered columns
    // less seven. A key lost from the lists, or shown in both, changes the sum.
    EXPECT_EQ(available.size() + columns.selectedFieldsArray().size(),
              registries().availableColumnsForTableType(1).size());
    // After loading, the order is that of the captions. Once a field has been moved back to this
    // list the order is that of the keys, which the test of moving fields checks.
    EXPECT_TRUE(std::is_sorted(available.begin(), available.end(), [&](const auto& a, const auto& b) {
        return CBString::alphaNumericCompare(columns.displayNameForKey(a), columns.displayNameForKey(b)) < 0;
    }));
    // Folder presets: none stored, so a first one is current for the fields moved over; only OK stores it.
    CBFieldSelectionModel folders(document(), registries(), 2);
    folders.awake();
    EXPECT_EQ(folders.numberOfItems(), 1);
    EXPECT_EQ(folders.currentSetIdx(), 0);
    EXPECT_EQ(folders.windowTitle(), "Select Folder Fields - Default");
    ASSERT_FALSE(folders.availableFieldsArray().empty());
    // Showing the default preset must not write it: the preference is still null after awake().
    EXPECT_TRUE(document().applicationPreferenceForKey("kPreferencesFolderGroupSets").isNull());
    // The key is copied before the move, because the move takes row 0 out of the available list.
    const std::string grouped = folders.availableFieldsArray().front();
    ASSERT_TRUE(folders.moveSelectedFieldToOtherTable(Table::Available, 0));
    folders.ok();
    // An absent result becomes an empty list, so the size check below fails cleanly instead of an
    // empty optional being read.
    std::vector<CBFolderGroupSet> stored = CBFolderGroupSet::folderGroupSetsInDocument(document(), 0, registries())
                                               .value_or(std::vector<CBFolderGroupSet>{});
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].folderSetName(), "Default");
    ASSERT_EQ(stored[0].selectedFolders().size(), 1u);
    EXPECT_EQ(stored[0].selectedFolders()[0].folderKey, grouped);
    EXPECT_EQ(document().applicationPreferenceForKey("kPreferencesCurrentFolderSet_0"), Value(stored[0].UUID()));
}

TEST_F(FieldSelectionModelTest, FieldsMoveBetweenAndWithinTheLists) {
    storePreset(0, "Mine", {{"Title", true, 0}, {"Genres", true, 0}, {"Plot", true, 0}, {"Notes", true, 0}});
    CBFieldSelectionModel model(document(), registries(), 0);
    model.awake();
    ASSERT_EQ(model.selectedFieldsArray(), (Keys{"Title", "Genres", "Plot", "Notes"}));
    // Row 2 dropped above row 1 lands on row 1; row 0 dropped above row 2 lands on row 1.
    EXPECT_EQ(model.moveField(Table::Selected, Table::Selected, 2, 1)->destinationRow, 1);
    EXPECT_EQ(model.selectedFieldsArray(), (Keys{"Title", "Plot", "Genres", "Notes"}));
    // The drop row counts the rows as they stand before the field is taken out. Taking Title from
    // row 0 shifts the rows below it up by one, so a drop above row 2 ends on row 1, between Plot
    // and Genres.
    EXPECT_EQ(model.moveField(Table::Selected, Table::Selected, 0, 2)->destinationRow, 1);
    EXPECT_EQ(model.selectedFieldsArray(), (Keys{"Plot", "Title", "Genres", "Notes"}));
    // Four fields have rows 0 to 3, so row 4 is just past the end; the move is refused with an
    // empty result.
    EXPECT_FALSE(model.moveField(Table::Selected, Table::Selected, 4, 0));

    // Delete in the selected list: the field goes to the available list, which is then in key order (a caption
    // that differs from its key does not count).
    std::optional<CBFieldSelectionModel::Selection> moved = model.moveSelectedFieldToOtherTable(Table::Selected, 2);
    ASSERT_TRUE(moved);
    EXPECT_EQ(model.selectedFieldsArray(), (Keys{"Plot", "Title", "Notes"}));
    // The answer holds a row for both lists. Genres left row 2 of the selected list, where row 1,
    // the field before it, is now given; the destination row is where Genres itself now stands.
    EXPECT_EQ(moved->sourceRow, 1);
    const Keys& available = model.availableFieldsArray();
    EXPECT_EQ(available[static_cast<size_t>(moved->destinationRow)], "Genres");
    EXPECT_TRUE(std::is_sorted(available.begin(), available.end(), [](const auto& a, const auto& b) {
        return platform::Text::compareCaseInsensitiveNumeric(a, b) < 0;
    }));
    // Space in the available list adds the field at the end.
    size_t at = static_cast<size_t>(std::find(available.begin(), available.end(), "UPC") - available.begin());
    // The row was worked out before this call, since the move changes the available list.
    model.moveSelectedFieldToOtherTable(Table::Available, static_cast<int64_t>(at));
    EXPECT_EQ(model.selectedFieldsArray().back(), "UPC");
}

TEST_F(FieldSelectionModelTest, ASortFieldKeepsItsDirectionAndWidthWhereverItMoves) {
    std::string uuid = storePreset(1, "Order", {{"Title", false, 180.7}, {"MovieReleaseYear", true, 60}});
    CBFieldSelectionModel model(document(), registries(), 1);
    model.awake();
    EXPECT_EQ(model.sortOrderForRow(0), "descending");
    EXPECT_EQ(model.sortOrderForRow(1), "ascending");
    // The year is dragged above the title.
    model.moveField(Table::Selected, Table::Selected, 1, 0);
    EXPECT_EQ(model.sortOrderForRow(0), "ascending");
    EXPECT_EQ(model.sortOrderForRow(1), "descending");
    model.ok();
    std::optional<CBTableColumnSet> set = stored("kPreferencesSortFieldSet_1", uuid);
    ASSERT_TRUE(set && set->columns().size() == 2);
    EXPECT_EQ(set->columns()[0].columnKey(), "MovieReleaseYear");
    EXPECT_TRUE(set->columns()[0].ascending());
    EXPECT_EQ(set->columns()[0].width(), 60);
    EXPECT_EQ(set->columns()[1].columnKey(), "Title");
    EXPECT_FALSE(set->columns()[1].ascending());
    // The title's width went in as 180.7 and comes back as 180: the fraction is cut off, not
    // rounded up to 181. The year's 60 has none and is unchanged.
    EXPECT_EQ(set->columns()[1].width(), 180);

    // A direction chosen in the list goes with its field; a new field sorts ascending.
    CBFieldSelectionModel again(document(), registries(), 1);
    again.awake();
    // The stored order is now year, title, so row 1 is Title, still descending. It is made
    // ascending and then dragged to row 0, where the stored preset must show it with the new
    // direction.
    again.setSortOrderForRow(1, "ascending");
    again.moveField(Table::Selected, Table::Selected, 1, 0);
    // The iterators can be compared only because the accessor gives the same list at each call.
    // Nothing may change the list between these calls and the move that uses the row.
    size_t plot = static_cast<size_t>(
        std::find(again.availableFieldsArray().begin(), again.availableFieldsArray().end(), "Plot") -
        again.availableFieldsArray().begin());
    // A drop row of -1 puts the field at the end, so Plot becomes the third column, index 2.
    again.moveField(Table::Available, Table::Selected, static_cast<int64_t>(plot), -1);
    again.ok();
    // The same UUID still finds the preset: ok() rewrites it in place and does not store it as a
    // new one.
    set = stored("kPreferencesSortFieldSet_1", uuid);
    ASSERT_TRUE(set && set->columns().size() == 3);
    EXPECT_EQ(set->columns()[0].columnKey(), "Title");
    EXPECT_TRUE(set->columns()[0].ascending());
    EXPECT_EQ(set->columns()[2].columnKey(), "Plot");
    EXPECT_TRUE(set->columns()[2].ascending());
    // Other kinds show no direction.
    CBFieldSelectionModel columns(document(), registries(), 0);
    columns.awake();
    // The columns do carry an ascending flag, yet the answer is empty here and not "ascending".
    EXPECT_FALSE(columns.sortOrderForRow(0));
}

TEST_F(FieldSelectionModelTest, PresetCommands) {
    std::string first = storePreset(0, "Basic", {{"Title", true, 0}});
    {
        // Added, renamed, then cancelled: nothing is written.
        CBFieldSelectionModel model(document(), registries(), 0);
        model.awake();
        model.addFieldSet();
        model.renameFieldSet("Wide");
        model.cancel();
        // Only "Basic" is left in the document; the added preset lived in the model until
        // cancel().
        EXPECT_EQ(document().applicationPreferenceForKey("kPreferencesColumnsSet_1").count(), 1u);
    }
    CBFieldSelectionModel model(document(), registries(), 0);
    model.awake();
    model.addFieldSet();
    EXPECT_EQ(model.selectedFieldSet()->columnSetName(), "New field set");
    model.renameFieldSet("Wide");
    EXPECT_EQ(model.windowTitle(), "Select Column Fields - Wide");
    model.moveField(Table::Available, Table::Selected, 0, -1);
    // The UUID is kept now because the selection moves on to other presets; after ok() it is the
    // way to find this one in the document.
    const std::string wide = model.selectedFieldSet()->UUID();

    // A copy is taken from the preset as last stored; the changes since go to the copied preset.
    model.selectFieldSet(model.indexOfItemWithStringValue("Basic"));
    size_t plot = static_cast<size_t>(
        std::find(model.availableFieldsArray().begin(), model.availableFieldsArray().end(), "Plot") -
        model.availableFieldsArray().begin());
    model.moveField(Table::Available, Table::Selected, static_cast<int64_t>(plot), -1);
    model.copyFieldSet();
    EXPECT_EQ(model.selectedFieldSet()->columnSetName(), "Basic copy");
    // Basic holds Title and the just added Plot at this point, but the copy has Title alone. Plot
    // is not lost: once ok() has run, Basic is stored with two columns.
    EXPECT_EQ(model.selectedFieldsArray(), (Keys{"Title"}));
    model.ok();

    Value storedSets = document().applicationPreferenceForKey("kPreferencesColumnsSet_1");
    // The three are Basic, Wide and Basic copy, all written by the one ok().
    EXPECT_EQ(storedSets.count(), 3u);
    EXPECT_EQ(stored("kPreferencesColumnsSet_1", first)->columns().size(), 2u);
    EXPECT_EQ(stored("kPreferencesColumnsSet_1", wide)->columnSetName(), "Wide");
    // The copy was the selected preset when ok() ran, so it is the one recorded as chosen.
    EXPECT_EQ(document().applicationPreferenceForKey("kPreferencesCurrentColumnSet_1"),
              Value(model.selectedFieldSet()->UUID()));

    // Removing makes the preset before it current; removing the last leaves none.
    CBFieldSelectionModel removing(document(), registries(), 0);
    removing.awake();
    ASSERT_EQ(removing.numberOfItems(), 3);
    removing.selectFieldSet(removing.indexOfItemWithStringValue("Wide"));
    removing.removeFieldSet();
    EXPECT_EQ(removing.selectedFieldSet()->columnSetName(), "Basic copy");
    // With Wide gone, this call removes Basic copy and the next one Basic. The model must then
    // cope with having no preset: no items, a current index of -1 and no selected fields.
    removing.removeFieldSet();
    removing.removeFieldSet();
    EXPECT_EQ(removing.numberOfItems(), 0);
    EXPECT_EQ(removing.currentSetIdx(), -1);
    EXPECT_TRUE(removing.selectedFieldsArray().empty());
    EXPECT_EQ(removing.indexOfItemWithStringValue("Wide"), -1);
}

TEST_F(FieldSelectionModelTest, FolderPresetsAreEditedAsColumnSets) {
    // The sets are stored out of name order, Shelves before Nothing, and one has no folders. This
    // lets the test see both the sorting and what becomes of an empty preset.
    std::vector<CBFolderGroupSet> sets(2);
    sets[0].setFolderSetName("Shelves");
    for (const char* key : {"Genre", "Director"})
        sets[0].selectedFolders().push_back(CBFolderGroup::folderGroupWithKey(key, registries()));
    sets[1].setFolderSetName("Nothing");
    CBFolderGroupSet::storeFolderGroupSets(document(), 0, sets);
    const Value before = document().applicationPreferenceForKey("kPreferencesFolderGroupSets");

    CBFieldSelectionModel model(document(), registries(), 2);
    // Constructing the model must leave the stored presets as they were; the comparison is made
    // before awake() for that reason.
    EXPECT_EQ(document().applicationPreferenceForKey("kPreferencesFolderGroupSets"), before);
    model.awake();
    ASSERT_EQ(model.numberOfItems(), 2);
    // By name: "Nothing" first.
    EXPECT_EQ(model.objectValueForItemAtIndex(0), "Nothing");
    // Row 1 is Shelves, since the list is by name and not in stored order.
    model.selectFieldSet(1);
    EXPECT_EQ(model.selectedFieldsArray(), (Keys{"Genre", "Director"}));
    // While they are edited, folder keys are held as table columns, which have a direction; for
    // folders it is ascending.
    EXPECT_TRUE(model.selectedFieldSet()->columns()[1].ascending());
    model.ok();
    auto read = CBFolderGroupSet::folderGroupSetsInDocument(document(), 0, registries());
    ASSERT_TRUE(read && read->size() == 2);
    // ok() writes the presets in the order of the list, so the two have changed places: Nothing,
    // stored second, is read first. Both keep their UUIDs, and the empty one is written too.
    EXPECT_EQ(read->at(0).UUID(), sets[1].UUID());
    EXPECT_TRUE(read->at(0).selectedFolders().empty());
    EXPECT_EQ(read->at(1).UUID(), sets[0].UUID());
    EXPECT_EQ(read->at(1).selectedFolders(), sets[0].selectedFolders());
    // Shelves was selected when ok() ran, which makes it the current preset, and its two keys come
    // back in their order.
    EXPECT_EQ(CBFolderGroupSet::currentFolderStructure(document(), 0, registries()), (Keys{"Genre", "Director"}));
}

}  // namespace
}  // namespace trovex::browsetest
