// Column, sort and folder presets: their stored forms read back, what reading drops, the default sort preset,
// the conversion of an older version's folder list, and the preset edits of a removed user-defined field.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BrowseTestSupport.h"
#include "core/browse/CBBrowseSeams.h"
#include "core/browse/CBFolderGroupSet.h"
#include "core/browse/CBTableColumnSet.h"
#include "core/document/CBMovieDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBUserDefinedField.h"

namespace trovex::browsetest {
namespace {

using platform::Value;
using Keys = std::vector<std::string>;

// The helpers build presets in memory only; each test saves them itself, because where and how a
// preset is stored is part of what is checked.
class PresetsTest : public BrowseTest {
protected:
    PresetsTest() : BrowseTest(false) {}

    // The column key of such a field is the generated meta key, not its name, so tests reach the
    // field's column through metaKey() of the returned object.
    std::shared_ptr<CBUserDefinedField> addField(const std::string& name, int32_t type) {
        auto key = CBUserDefinedField::generateMetaKey(context());
        EXPECT_TRUE(key);
        return delegate_.userDefinedFields().addUserDefinedField(*key, name, type, "1",
                                                                 delegate_.userDefinedFields().count(), context());
    }
    // Builds an unsaved column preset from pairs of key and width, keeping the order of the pairs.
    static CBTableColumnSet columnSet(const std::string& name,
                                      const std::vector<std::pair<std::string, double>>& keys) {
        CBTableColumnSet set = CBTableColumnSet::newColumnSet();
        set.setColumnSetName(name);
        set.setColumnSetType(1);
        for (const auto& [key, width] : keys) {
            // The last argument is derived from the width, so that one list of pairs yields
            // columns with both values: 240.5 gives false, while 80 and 0 give true.
            CBTableColumn column = CBTableColumn::tableColumnWithKey(key, false, width < 100);
            column.setWidth(width);
            set.columns().push_back(column);
        }
        return set;
    }
    // The registries passed in have to know the keys already, so a user-defined field is added
    // before its group is built. Groups name such a field by its caption ("Mood"), whereas columns
    // use its meta key. An empty key list gives a preset without folders.
    static CBFolderGroupSet groupSet(const std::string& name, const Keys& keys, const CBRegistries& registries) {
        CBFolderGroupSet set;
        set.setFolderSetName(name);
        for (const std::string& key : keys)
            set.selectedFolders().push_back(CBFolderGroup::folderGroupWithKey(key, registries));
        return set;
    }
    // The keys keep the order of the columns, so comparing two results checks the order as well as
    // the members.
    static Keys columnKeys(const CBTableColumnSet& set) {
        Keys keys;
        for (const CBTableColumn& column : set.columns()) keys.push_back(column.columnKey());
        return keys;
    }
};

TEST_F(PresetsTest, ColumnPresetsReadBackAsStored) {
    // The widths cover a fraction and zero. 240.5 has an exact binary form, so the stored and the
    // read value can be compared with plain equality.
    CBTableColumnSet stored = columnSet("Wide", {{"Title", 240.5}, {"Genres", 80}, {"MovieReleaseYear", 0}});
    EXPECT_EQ(stored.UUID().size(), 32u);
    stored.saveSetInDocument(document());
    // A second preset under the same preference shows that saving adds to the archive and does not
    // replace what is there; the count of 2 further down rests on it.
    CBTableColumnSet other = columnSet("Narrow", {{"Title", 90}});
    other.saveSetInDocument(document());

    std::optional<CBTableColumnSet> read =
        CBTableColumnSet::columnSetInDocument(document(), stored.UUID(), registries());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->columnSetName(), "Wide");
    EXPECT_EQ(read->columnSetType(), 1);
    ASSERT_EQ(read->columns().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read->columns()[i].columnKey(), stored.columns()[i].columnKey());
        EXPECT_EQ(read->columns()[i].width(), stored.columns()[i].width());
        EXPECT_EQ(read->columns()[i].ascending(), stored.columns()[i].ascending());
        // Every column read is shown, whatever it was when stored.
        EXPECT_TRUE(read->columns()[i].isChecked());
    }
    // The archive is one dictionary for all column presets of this type, with each preset under
    // its UUID.
    EXPECT_EQ(document().applicationPreferenceForKey("kPreferencesColumnsSet_1").count(), 2u);
    EXPECT_FALSE(CBTableColumnSet::columnSetInDocument(document(), "no such preset", registries()));

    // A copy: a new identity, the same fields, checked states and directions, no widths.
    CBTableColumnSet copy = read->copy();
    EXPECT_NE(copy.UUID(), read->UUID());
    EXPECT_EQ(copy.columnSetName(), "Wide copy");
    EXPECT_EQ(columnKeys(copy), columnKeys(*read));
    EXPECT_EQ(copy.columns()[1].ascending(), read->columns()[1].ascending());
    for (const CBTableColumn& column : copy.columns()) EXPECT_EQ(column.width(), 0);

    // The columns start as Title, Genres, MovieReleaseYear. Named keys move to the front in the
    // given order, "Nothing" matches no column and is skipped, and Genres, which the list leaves
    // out, ends up last instead of being lost.
    read->updateOrderWithArray({"MovieReleaseYear", "Nothing", "Title"});
    EXPECT_EQ(columnKeys(*read), (Keys{"MovieReleaseYear", "Title", "Genres"}));
    // Plot is not a column of this preset. Its width must not add one, which the exact key list
    // after the removal of Genres confirms.
    read->updateColumnsSize({{"Title", 300}, {"Plot", 50}});
    EXPECT_EQ(read->tableColumnForKey("Title")->width(), 300);
    // After the reordering index 2 is Genres. The caption comes from the registries, not from the
    // key, hence "Genre" for the key "Genres".
    EXPECT_EQ(read->columns()[2].displayName(registries()), "Genre");
    read->removeColumnForKey("Genres");
    EXPECT_EQ(columnKeys(*read), (Keys{"MovieReleaseYear", "Title"}));
    EXPECT_EQ(read->columns()[1].displayName(registries()), "Title");
}

TEST_F(PresetsTest, ReadingDropsWhatTheRegistriesNoLongerKnow) {
    auto shelf = addField("Shelf", 1);
    // Two kinds of unknown key: NoSuchColumn is unknown from the start and drops at the first
    // reading, while the Shelf column survives until its field leaves the list.
    CBTableColumnSet stored = columnSet("Mixed", {{"Title", 100}, {shelf->metaKey(), 60}, {"NoSuchColumn", 10}});
    stored.saveSetInDocument(document());
    EXPECT_EQ(columnKeys(*CBTableColumnSet::columnSetInDocument(document(), stored.UUID(), registries())),
              (Keys{"Title", shelf->metaKey()}));
    // This takes the field out of the list without touching the stored preset. The same archive is
    // read before and after, so the shorter second result comes from the reading alone.
    delegate_.userDefinedFields().removeFromList(*shelf);
    EXPECT_EQ(columnKeys(*CBTableColumnSet::columnSetInDocument(document(), stored.UUID(), registries())),
              (Keys{"Title"}));

    // Folder groups: an unknown key drops, an older group without folder key uses its caption as key, and the
    // caption is the field's current one.
    ASSERT_TRUE(delegate_.registries().setFieldNameMetadataForKey("115", "Style"));
    // The first group has no folderKey, so its caption "Genre" serves as the key; that key then
    // yields the new caption "Style", while groupName stays "Genre". The second group carries the
    // key "Gone", which the registries do not know, so one group of the two remains.
    Value older = Value::array({Value(Value::Dictionary{
        {"folderSetName", Value("Old")},
        {"UUID", Value("")},
        {"selectedFolders",
         Value::array({
             Value(Value::Dictionary{{"displayName", Value("Genre")}, {"groupName", Value("Genre")}}),
             Value(Value::Dictionary{
                 {"displayName", Value("Gone")}, {"groupName", Value("Gone")}, {"folderKey", Value("Gone")}}),
         })}})});
    // Written straight into the preference, because storeFolderGroupSets would write the current
    // form and not the older one under test.
    setApplicationPreference("kPreferencesFolderGroupSets", older);
    auto sets = CBFolderGroupSet::folderGroupSetsInDocument(document(), 0, registries());
    ASSERT_TRUE(sets && sets->size() == 1);
    const CBFolderGroupSet& set = sets->front();
    EXPECT_EQ(set.UUID().size(), 32u);
    ASSERT_EQ(set.selectedFolders().size(), 1u);
    EXPECT_EQ(set.selectedFolders()[0],
              (CBFolderGroup{.displayName = "Style", .folderKey = "Genre", .groupName = "Genre"}));
}

TEST_F(PresetsTest, AMissingDefaultSortPresetIsMadeAndStoredOnce) {
    // The lookup also writes: when it finds no preset it makes one, stores it and marks it as the
    // current one, as the preference checks below show.
    std::optional<CBTableColumnSet> first = CBTableColumnSet::sortFieldSetForType(0, document(), "", registries());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->columnSetName(), "Default");
    // The sort title, then the year.
    ASSERT_EQ(first->columns().size(), 2u);
    EXPECT_EQ(first->columns()[0].columnKey(), "Title");
    EXPECT_EQ(first->columns()[1].columnKey(), "MovieReleaseYear");
    EXPECT_TRUE(first->columns()[0].ascending() && first->columns()[1].ascending());
    // The call asks for type 0, yet the preference key ends in 1. The two numberings differ by
    // one, which matters whenever a test writes these preferences directly.
    EXPECT_EQ(document().applicationPreferenceForKey("kPreferencesCurrentSortFieldSet_1"), Value(first->UUID()));
    // Asked again, with the current identifier or with the stale one, it is the same preset.
    for (const std::string& asked : {first->UUID(), std::string("stale")}) {
        // The stale identifier matches nothing stored, so the lookup has to fall back on the
        // current preset. Making another default here would raise the stored count above 1.
        std::optional<CBTableColumnSet> again =
            CBTableColumnSet::sortFieldSetForType(0, document(), asked, registries());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->UUID(), first->UUID());
    }
    EXPECT_EQ(document().applicationPreferenceForKey("kPreferencesSortFieldSet_1").count(), 1u);
    // For type 1 the same stale identifier gives no preset at all, so a caller has to test the
    // optional before using it.
    EXPECT_FALSE(CBTableColumnSet::sortFieldSetForType(1, document(), "stale", registries()));
}

// A database with windows: the window converts the older folder list while it takes the document.
class WindowedStandIn : public CBMovieDocument {
public:
    WindowedStandIn(CBApplication& application, const CBRegistries& registries)
        : CBMovieDocument(application), registries_(registries) {}

protected:
    // The conversion runs inside the opening of the document, so its result is in the preferences
    // by the time openDatabaseAtPath returns.
    void makeWindowControllers() override { CBFolderGroupSet::convertSelectedFolderGroup(*this, registries_); }

private:
    // Held by reference, so the registries have to outlive every document made with them.
    const CBRegistries& registries_;
};

TEST_F(PresetsTest, AnOlderFolderListOpensGroupedByTheMatchingPreset) {
    // Two presets hold exactly "Genre", to settle which of several matches wins. "Directors" and
    // "Empty" are there to be passed over.
    std::vector<CBFolderGroupSet> sets = {
        groupSet("Directors", {"Director"}, registries()), groupSet("Genres", {"Genre"}, registries()),
        groupSet("Genres again", {"Genre"}, registries()), groupSet("Empty", {}, registries())};
    CBFolderGroupSet::storeFolderGroupSets(document(), 0, sets);
    // Copied before the first close, since reopening needs the path after the document it came
    // from has been closed.
    const std::string path = *document().fileURL();
    delegate_.setDocumentMaker([this] { return std::make_shared<WindowedStandIn>(app_, registries()); });
    // The order matters: the preferences are written after the old document is closed and before
    // the new one opens, so that the conversion during opening finds them.
    auto reopen = [&](const Value& oldList, const Value& current) {
        document().close();
        setApplicationPreference("kPreferencesFolderArray_0", oldList);
        setApplicationPreference("kPreferencesCurrentFolderSet_0", current);
        CBDocumentError error;
        ASSERT_TRUE(delegate_.openDatabaseAtPath(path, &error)) << error.message;
        // The checks go through document(), so the fixture has to be pointed at the newly opened
        // document.
        document_ = app_.documents().front();
    };

    reopen(Value::array({Value("Genre")}), Value());
    // The last of the presets holding exactly the old keys is chosen, and the old list is gone.
    EXPECT_EQ(document().applicationPreferenceForKey("kPreferencesCurrentFolderSet_0"), Value(sets[2].UUID()));
    EXPECT_TRUE(document().applicationPreferenceForKey("kPreferencesFolderArray_0").isNull());
    EXPECT_EQ(CBFolderGroupSet::currentFolderStructure(document(), 0, registries()), (Keys{"Genre"}));
    // The conversion selects one of the existing presets and adds none, so there are still four.
    EXPECT_EQ(document().applicationPreferenceForKey("kPreferencesFolderGroupSets").count(), 4u);

    // A current preset stored already, or an old list meaning no folders, leaves the choice alone.
    reopen(Value::array({Value("Genre")}), Value(sets[0].UUID()));
    EXPECT_EQ(CBFolderGroupSet::currentFolderStructure(document(), 0, registries()), (Keys{"Director"}));
    reopen(Value::array({Value("No folders")}), Value());
    EXPECT_FALSE(CBFolderGroupSet::currentFolderStructure(document(), 0, registries()));
    EXPECT_TRUE(document().applicationPreferenceForKey("kPreferencesCurrentFolderSet_0").isNull());
}

TEST_F(PresetsTest, RemovingAFieldEditsEveryStoredPreset) {
    auto mood = addField("Mood", 1);
    auto shelf = addField("Shelf", 1);
    CBBrowseSeams::installSeams();
    // Count the archives the delegate has rewritten.
    int rewrites = 0;
    auto& seams = CBSubsystemSeams::shared();
    // Set after installSeams, so that the counting version is the one in place. It passes the call
    // on to the real function, which means the archives are truly edited while being counted.
    seams.removeColumnFromPresetArchive = [&rewrites](const Value& archive, const std::string& key) {
        ++rewrites;
        return CBBrowseSeams::removeColumnFromPresetArchive(archive, key);
    };

    CBTableColumnSet columns = columnSet("Columns", {{"Title", 200}, {mood->metaKey(), 70}, {shelf->metaKey(), 50}});
    columns.saveSetInDocument(document());
    CBTableColumnSet sorting = columnSet("Sorting", {{mood->metaKey(), 0}, {"Title", 0}});
    // Saved under the sort preference instead of the default one. sortFieldSetForType with type 0
    // reads this key, which is how the edited preset is found again below.
    sorting.saveSetInDocument(document(), "kPreferencesSortFieldSet_1");
    // The first preset shows that the neighbours of the removed field keep their order; the second
    // has nothing left once Mood is gone.
    std::vector<CBFolderGroupSet> folders = {groupSet("By mood", {"Genre", "Mood", "Shelf"}, registries()),
                                             groupSet("Only mood", {"Mood"}, registries())};
    CBFolderGroupSet::storeFolderGroupSets(document(), 0, folders);

    ASSERT_TRUE(delegate_.removeUserDefinedField(mood));

    // Each stored column and sort preset was rewritten once.
    EXPECT_EQ(rewrites, 2);
    Value storedColumns =
        document().applicationPreferenceForKey("kPreferencesColumnsSet_1").objectForKey(columns.UUID());
    // Decoded without registries on purpose. Reading through columnSetInDocument would drop the
    // removed field's column by itself and so hide an archive that still contained it.
    std::optional<CBTableColumnSet> edited = CBTableColumnSet::decode(storedColumns, nullptr);
    ASSERT_TRUE(edited);
    EXPECT_EQ(columnKeys(*edited), (Keys{"Title", shelf->metaKey()}));
    EXPECT_EQ(edited->columns()[0].width(), 200);
    EXPECT_EQ(edited->columnSetName(), "Columns");
    EXPECT_EQ(columnKeys(*CBTableColumnSet::sortFieldSetForType(0, document(), sorting.UUID(), registries())),
              (Keys{"Title"}));
    auto groups = CBFolderGroupSet::folderGroupSetsInDocument(document(), 0, registries());
    ASSERT_TRUE(groups && groups->size() == 2);
    EXPECT_EQ(groups->at(0).folderKeys(), (Keys{"Genre", "Shelf"}));
    // A preset that loses its last folder is kept, empty and under its name, instead of being
    // deleted.
    EXPECT_TRUE(groups->at(1).folderKeys().empty());
    EXPECT_EQ(groups->at(1).folderSetName(), "Only mood");
}

}  // namespace
}  // namespace trovex::browsetest
