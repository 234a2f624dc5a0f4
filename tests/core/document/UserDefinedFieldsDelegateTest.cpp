// The application delegate's side of user-defined fields on an open movie database: finding fields in the
// database, the list filled when a database has loaded, removing a field with its pick-list values and its
// entries in the presets, and the caption of a field's pick-list kind.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DocumentTestSupport.h"
#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBMovieDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBItem.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedLookupItem.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/MainQueue.h"

namespace trovex {
namespace {

namespace fs = std::filesystem;
using platform::ManagedObjectPtr;
using platform::Value;

// Presets in their stored forms (the browse layer reads them): a column or sort preset is {"columnSetName",
// "UUID", "shouldShowStatusIndicator", "columnSetType", "columns": [{"columnKey", "width", "ascending"}]}, a
// list of folder presets an array of {"folderSetName", "UUID", "selectedFolders": [{"displayName", "groupName",
// "folderKey"}]}. The seams below stand in for that layer's, which this library cannot reach.
Value columnPreset(const std::string& uuid, const std::vector<std::string>& keys) {
    // The result depends on nothing but the uuid and the keys, so a test can build the expected
    // preset with a second call and compare whole values, the untouched entries included.
    Value::Array columns;
    for (const std::string& key : keys)
        columns.emplace_back(
            Value::Dictionary{{"columnKey", Value(key)}, {"width", Value(80.0)}, {"ascending", Value(true)}});
    return Value(Value::Dictionary{{"columnSetName", Value("Preset " + uuid)},
                                   {"UUID", Value(uuid)},
                                   {"shouldShowStatusIndicator", Value(false)},
                                   {"columnSetType", Value(1)},
                                   {"columns", Value(columns)}});
}

// Each inner vector is one preset, and each pair is a folder key followed by its display name. The
// key doubles as the group name, and the preset's position gives its name and UUID: the first is
// "Set 0" with "set0".
Value folderPresets(const std::vector<std::vector<std::pair<std::string, std::string>>>& sets) {
    Value::Array presets;
    for (size_t i = 0; i < sets.size(); ++i) {
        Value::Array groups;
        for (const auto& [key, name] : sets[i])
            groups.emplace_back(
                Value::Dictionary{{"folderKey", Value(key)}, {"displayName", Value(name)}, {"groupName", Value(key)}});
        presets.emplace_back(Value::Dictionary{{"folderSetName", Value("Set " + std::to_string(i))},
                                               {"UUID", Value("set" + std::to_string(i))},
                                               {"selectedFolders", Value(groups)}});
    }
    return Value(presets);
}

// Gives the folder keys of one preset in stored order, so a comparison checks both which groups
// survived and that their order was kept.
std::vector<std::string> folderKeys(const Value& presets, size_t set) {
    std::vector<std::string> keys;
    for (const Value& group : presets.array().at(set).dictionary().at("selectedFolders").array())
        keys.push_back(group.dictionary().at("folderKey").stringValue());
    return keys;
}

// Installs the stand-ins; columnArchivesRead counts the column and sort presets handed to them.
void installPresetArchives(int* columnArchivesRead = nullptr) {
    // The seams are one shared object, so whatever is installed here stays until TearDown clears
    // it.
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.removeColumnFromPresetArchive =
        [columnArchivesRead](const Value& archive, const std::string& key) -> CBSubsystemSeams::PresetColumnRemoval {
        // Counted before the archive is looked at, so an unreadable one counts as well.
        if (columnArchivesRead) ++*columnArchivesRead;
        if (!archive.isDictionary()) return std::nullopt;
        // The dictionary and its columns are copies. The shortened array has to be put back into
        // the dictionary, and the caller has to store the returned value for the removal to take
        // effect.
        Value::Dictionary set = archive.dictionary();
        Value::Array columns = set["columns"].array();
        std::erase_if(columns,
                      [&](const Value& column) { return column.objectForKey("columnKey").stringValue() == key; });
        set["columns"] = Value(columns);
        // The pair names the preset by its own UUID beside the rewritten archive. It is returned
        // even when no column matched; an empty optional is kept for an archive that could not be
        // read.
        return std::make_pair(set["UUID"].stringValue(), Value(set));
    };
    seams.removeFolderGroupsFromPresetsArchive =
        [](const Value& archive, const CBSubsystemSeams::FolderGroupTest& shouldRemove) -> std::optional<Value> {
        // An empty optional again stands for unreadable, here for the whole list of presets and
        // not for a single one.
        if (!archive.isArray()) return std::nullopt;
        Value::Array presets = archive.array();
        for (Value& preset : presets) {
            Value::Dictionary set = preset.dictionary();
            Value::Array groups = set["selectedFolders"].array();
            std::erase_if(groups, [&](const Value& g) {
                // Which groups go is decided by the caller's test, which gets the folder key first
                // and the display name second. This function just applies it to each group of each
                // preset.
                return shouldRemove(g.dictionary().at("folderKey").stringValue(),
                                    g.dictionary().at("displayName").stringValue());
            });
            set["selectedFolders"] = Value(groups);
            // The loop variable refers into the array, but set is a copy of its contents, so
            // without this assignment the shortened groups would be lost.
            preset = Value(set);
        }
        return Value(presets);
    };
}

class UserDefinedFieldsDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        documenttest::freshDefaults();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Each test gets a folder named after itself, emptied first, so a database left by an
        // earlier run cannot be in the way of a new one with the same name.
        work_ = fs::path(std::getenv("HOME")) / "udf-databases" / info->name();
        fs::remove_all(work_);
        fs::create_directories(work_);
        delegate_.init();
    }
    void TearDown() override {
        // The loop walks a copy of the list, so a close that takes its document out of the
        // application cannot upset the iteration.
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
        CBSubsystemSeams& seams = CBSubsystemSeams::shared();
        seams.removeColumnFromPresetArchive = nullptr;
        seams.removeFolderGroupsFromPresetsArchive = nullptr;
        // Work still queued is run here, while the delegate and the application exist. The loop
        // goes on as long as a pass reports true, which also covers work queued by other work.
        while (platform::MainQueue::processPending()) {}
    }
    CBDocument& newDatabase(const std::string& name) {
        CBDocumentError error;
        EXPECT_TRUE(delegate_.newDBWithFilePath((work_ / name).string(), &error)) << error.message;
        // Relies on the new database having become the delegate's current document. The reference
        // is good until that document is closed.
        return *delegate_.currentDocument();
    }
    std::shared_ptr<CBUserDefinedField> addField(CBDocument& document, const std::string& name, int32_t type) {
        platform::ManagedObjectContext& context = *document.managedObjectContext();
        auto key = CBUserDefinedField::generateMetaKey(context);
        EXPECT_TRUE(key);
        // The key is generated against the same context that the field goes into, and the list's
        // count before the addition is passed along with it.
        return delegate_.userDefinedFields().addUserDefinedField(*key, name, type, "1",
                                                                 delegate_.userDefinedFields().count(), context);
    }
    size_t pickListValues(CBDocument& document, const CBUserDefinedField& field) {
        size_t count = 0;
        // Walks the context's objects and not the store, so unsaved additions and removals show. A
        // deleted object may still be registered until the save, hence the check on isDeleted.
        for (const ManagedObjectPtr& object : document.managedObjectContext()->objectsOfEntity("UserDefinedLookupItem"))
            if (auto value = std::dynamic_pointer_cast<CBUserDefinedLookupItem>(object);
                value && !value->isDeleted() && value->fieldMetaKey() == field.metaKey())
                ++count;
        return count;
    }

    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    fs::path work_;
};

// One field is in the delegate's list and a second is just an object in the database's context.
// The difference between the two shows where each finder looks.
TEST_F(UserDefinedFieldsDelegateTest, ShortFindersAlsoFetchFromTheOpenDatabase) {
    CBDocument& document = newDatabase("Finders.tqbx");
    auto listed = addField(document, "Shelf", 0);
    // A field of the database that is not (yet) in the list.
    auto stored = CBUserDefinedField::newUserDefinedField(*document.managedObjectContext());
    ASSERT_TRUE(stored);
    stored->setMetaKey("UDFxUDFxabcdefghij");
    stored->setFieldName("Mood");
    stored->setFieldType(1);
    stored->setTableViewTypes("1");

    EXPECT_EQ(delegate_.findUserDefinedFieldByMetaKey(listed->metaKey()), listed);
    EXPECT_EQ(delegate_.findUserDefinedFieldByMetaKey("UDFxUDFxabcdefghij"), stored);
    // The list's own finder, given no context, knows just the listed fields. That the delegate
    // finds the same key one line above therefore comes from its look into the open database.
    EXPECT_FALSE(delegate_.userDefinedFields().findUserDefinedFieldByMetaKey("UDFxUDFxabcdefghij", nullptr));
    EXPECT_EQ(delegate_.findUserDefinedFieldByFieldName("Mood"), stored);
    EXPECT_EQ(delegate_.findUserDefinedFieldByFieldID(stored->uniqueID()), stored);
    EXPECT_EQ(delegate_.findUserDefinedFieldByFieldName("Mood", 1, std::string("1")), stored);
    // The type narrows the search: "Mood" is stored with type 1, so asking for the same name and
    // table type with type 0 finds nothing.
    EXPECT_FALSE(delegate_.findUserDefinedFieldByFieldName("Mood", 0, std::string("1")));
    EXPECT_FALSE(delegate_.findUserDefinedFieldByMetaKey(""));

    // Loading takes in the field that was missing from the list without listing "Shelf" a second
    // time, which makes two.
    ASSERT_TRUE(delegate_.loadUserDefinedFields());
    EXPECT_EQ(delegate_.userDefinedFields().count(), 2u);
}

TEST_F(UserDefinedFieldsDelegateTest, OpeningADatabaseFillsTheListOfFields) {
    {
        CBDocument& document = newDatabase("Fields.tqbx");
        addField(document, "Shelf", 0);
        platform::StoreError error;
        // The field has to reach the file before the close, as the second half of the test reads
        // it from there.
        ASSERT_TRUE(document.managedObjectContext()->save(&error)) << error.message;
        document.close();
    }
    // Emptied by hand, so the one field counted below must come from the reopened database and
    // cannot be left over from the first half.
    delegate_.userDefinedFields().setFields({});
    ASSERT_TRUE(delegate_.openDatabaseAtPath((work_ / "Fields.tqbx").string()));
    // The list is filled by work that arrives on the main queue, so the test turns the queue
    // itself. It stops as soon as a field shows up and gives up after 2000 passes of at least a
    // millisecond each; the assertion below then reports the empty list.
    for (int i = 0; i < 2000 && delegate_.userDefinedFields().empty(); ++i) {
        platform::MainQueue::processPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(delegate_.userDefinedFields().count(), 1u);
    EXPECT_EQ(delegate_.userDefinedFields().fields().front()->fieldName(), "Shelf");
    // The registries answer its key from the list.
    std::string key = delegate_.userDefinedFields().fields().front()->metaKey();
    EXPECT_EQ(delegate_.registries().tableColumnMetadataForKey(key).columnHeader, "Shelf");
}

// Two pick-list fields each get a value and just one field is removed, so the test sees both what
// must go and what must stay.
TEST_F(UserDefinedFieldsDelegateTest, RemovingAFieldDeletesItsPickListValuesAndItsPresetEntries) {
    CBDocument& document = newDatabase("Remove.tqbx");
    auto mood = addField(document, "Mood", 1);
    auto other = addField(document, "Other", 1);
    ManagedObjectPtr movie = CBItem::newObjectWithEntityName("Movie", document.managedObjectContext().get());
    // The plain pointer looks into the object that movie owns, so movie has to stay in scope while
    // item is used.
    auto* item = dynamic_cast<CBItem*>(movie.get());
    ASSERT_NE(item->addUserDefinedValue(Value("Tense"), *mood), nullptr);
    ASSERT_NE(item->addUserDefinedValue(Value("Calm"), *other), nullptr);

    // Kept as a string of its own: it builds the presets now and looks for the field after the
    // removal.
    const std::string key = mood->metaKey();
    // The preset u2 holds nothing but the removed field's column. It is expected to survive with
    // an empty column list, not to disappear.
    document.setApplicationPreference(
        Value(Value::Dictionary{{"u1", columnPreset("u1", {"Title", key})}, {"u2", columnPreset("u2", {key})}}),
        "kPreferencesColumnsSet_1");
    document.setApplicationPreference(Value(Value::Dictionary{{"s1", columnPreset("s1", {key, "Title"})}}),
                                      "kPreferencesSortFieldSet_1");
    // Type 0: two adjacent groups name the field (by meta key and by caption); type 2: by caption as key.
    document.setApplicationPreference(
        folderPresets({{{"Genre", "Genre"}, {key, "Mood"}, {"x", "Mood"}, {"Year", "Year"}}}),
        "kPreferencesFolderGroupSets");
    // Here the caption stands in the folder key and the display name is "Feeling", so the group
    // can be recognised by its key alone. The second preset does not name the field and must come
    // through unchanged.
    document.setApplicationPreference(folderPresets({{{"Mood", "Feeling"}}, {{"Genre", "Genre"}}}),
                                      "kPreferencesFolderGroupSets_2");
    int columnArchivesRead = 0;
    installPresetArchives(&columnArchivesRead);

    platform::StoreError error;
    ASSERT_TRUE(delegate_.removeUserDefinedField(mood, &error)) << error.message;
    // Every table type shares the column and sort keys: each of the three stored presets is rewritten once.
    EXPECT_EQ(columnArchivesRead, 3);

    EXPECT_EQ(pickListValues(document, *mood), 0u);
    EXPECT_EQ(pickListValues(document, *other), 1u);
    EXPECT_FALSE(delegate_.userDefinedFields().findUserDefinedFieldByMetaKey(key, nullptr));
    Value columns = document.applicationPreferenceForKey("kPreferencesColumnsSet_1");
    ASSERT_TRUE(columns.isDictionary());
    EXPECT_EQ(columns.dictionary().at("u1"), columnPreset("u1", {"Title"}));
    EXPECT_EQ(columns.dictionary().at("u2"), columnPreset("u2", {}));
    EXPECT_EQ(document.applicationPreferenceForKey("kPreferencesSortFieldSet_1").dictionary().at("s1"),
              columnPreset("s1", {"Title"}));
    // The two groups in the middle both name the field and stand side by side. Removing one must
    // not make the pass skip the next, so "Genre" and "Year" are what is left of four.
    EXPECT_EQ(folderKeys(document.applicationPreferenceForKey("kPreferencesFolderGroupSets"), 0),
              (std::vector<std::string>{"Genre", "Year"}));
    Value typeTwo = document.applicationPreferenceForKey("kPreferencesFolderGroupSets_2");
    EXPECT_TRUE(folderKeys(typeTwo, 0).empty());
    EXPECT_EQ(folderKeys(typeTwo, 1), (std::vector<std::string>{"Genre"}));
    // The removal of the pick-list values waits for the caller's one save.
    EXPECT_TRUE(document.managedObjectContext()->hasChanges());
}

// Covers the two ways in which a preset can be unreadable: no reader is installed at all, or the
// reader answers with an empty optional. In both the stored value has to stay as it was.
TEST_F(UserDefinedFieldsDelegateTest, PresetsThatCannotBeReadHereAreKept) {
    CBDocument& document = newDatabase("Keep.tqbx");
    auto mood = addField(document, "Mood", 1);
    Value stored(Value::Dictionary{{"u1", columnPreset("u1", {mood->metaKey()})}});
    document.setApplicationPreference(stored, "kPreferencesColumnsSet_1");
    // Without the main window nothing reads the archives; the field is removed all the same.
    ASSERT_TRUE(delegate_.removeUserDefinedField(mood));
    EXPECT_EQ(document.applicationPreferenceForKey("kPreferencesColumnsSet_1"), stored);
    EXPECT_FALSE(delegate_.userDefinedFields().findUserDefinedFieldByMetaKey(mood->metaKey(), nullptr));
    // The result tells whether the presets could be rewritten. It is false here, although the
    // removal of the field itself succeeded above.
    EXPECT_FALSE(delegate_.removeFieldFromColumnSets(*mood, 1));
    // An unreadable archive stays under its own key.
    installPresetArchives();
    document.setApplicationPreference(Value(Value::Dictionary{{"bad", Value("not an archive")}}),
                                      "kPreferencesColumnsSet_1");
    // The installed reader now runs but rejects the string because it is not a dictionary, so the
    // answer is false once more and the entry "bad" keeps its value.
    EXPECT_FALSE(delegate_.removeFieldFromColumnSets(*mood, 1));
    EXPECT_EQ(document.applicationPreferenceForKey("kPreferencesColumnsSet_1").dictionary().at("bad"),
              Value("not an archive"));
}

TEST_F(UserDefinedFieldsDelegateTest, ThePickListKindOfAFieldIsNamedByTheFieldsCaption) {
    CBDocument& document = newDatabase("Kinds.tqbx");
    auto mood = addField(document, "Mood", 1);
    auto notes = addField(document, "Notes", 0);
    // The lookup goes by the field key, not the meta key used elsewhere in these tests, and a
    // field of type 1 answers with its caption.
    EXPECT_EQ(delegate_.lookupItemFieldNameFromUDF(mood->fieldKey()), "Mood");
    // A product kind and a field without pick list answer the key itself.
    EXPECT_EQ(delegate_.lookupItemFieldNameFromUDF("dfGenre"), "dfGenre");
    EXPECT_EQ(delegate_.lookupItemFieldNameFromUDF(notes->fieldKey()), notes->fieldKey());
}

}  // namespace
}  // namespace trovex
