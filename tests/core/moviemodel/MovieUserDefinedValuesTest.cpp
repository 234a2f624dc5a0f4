// User-defined values of movies: read from an imported movie file through the product's parsing rows,
// answered through the registries for the keys of user-defined fields, and the legacy user fields moved.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MovieTestFixture.h"
#include "core/model/CBItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBString.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedFields.h"
#include "core/model/CBUserDefinedLookupItem.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/model/transformers/CBValueTransformers.h"
#include "core/moviemodel/CBLookupItemMovie.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/registry/CBRegistries.h"
#include "platform/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/xml/XmlDocument.h"
#include "support/TestFiles.h"

namespace trovex {
namespace {

using platform::Value;

// Adds one collection of user-defined fields to the movie fixture and shares it between the
// registries and the model environment, so the fields a load or a migration makes are the ones the
// registries can resolve.
class MovieUserDefinedValuesTest : public moviemodeltest::MovieTestFixture {
protected:
    // The other settings keep their defaults: parsing metadata is installed, and no query-type
    // provider is.
    MovieUserDefinedValuesTest() : MovieTestFixture({.folderName = "trovex-movie-udf"}) {}
    void SetUp() override {
        MovieTestFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so this one has to
        // check before it goes on.
        if (HasFatalFailure()) return;
        registries.initTableColumnMetadata();
        registries.initFolderMetadata();
        registries.initEditLookupMetadata();
        registries.setUserDefinedFieldResolver(&fields);
        CBModelEnvironment::setUserDefinedFields(&fields);
    }
    void TearDown() override {
        // The base TearDown does not clear this pointer, and fields is destroyed with the fixture,
        // so it is taken back here.
        CBModelEnvironment::setUserDefinedFields(nullptr);
        MovieTestFixture::TearDown();
    }
    // Hides the base version and returns a shared pointer instead of a raw one. An object of
    // another class gives null, which is left to the caller to check.
    std::shared_ptr<CBMovie> newMovie() {
        auto object = CBItem::newObjectWithEntityName("Movie", context.get());
        keep.push_back(object);
        return std::dynamic_pointer_cast<CBMovie>(object);
    }
    // Looks up and does not create: an unknown name gives null, which the migration test relies on
    // for "Unused".
    std::shared_ptr<CBUserDefinedField> field(const std::string& name) {
        return fields.findUserDefinedFieldByFieldName(name, context.get());
    }

    CBUserDefinedFields fields;
};

// Builds the field description that goes inside a userdefinedvalue element. The text is inserted
// without escaping, so a label must not contain markup characters. For "Shelf", "string" and 0 it
// gives that label, that type and index 0, with the list type fixed at 2.
std::string definition(const std::string& label, const std::string& type, int index) {
    return "<userdefinedfield><label>" + label + "</label><type>" + type + "</type><index>" + std::to_string(index) +
           "</index><listtypes><listtype>2</listtype></listtypes></userdefinedfield>";
}

TEST_F(MovieUserDefinedValuesTest, AnImportedMovieFileFillsItsValuesAndTheRegistriesAnswerForTheirFields) {
    const std::string xml =
        "<movie><title>Heat</title><userdefinedvalues>"
        "<userdefinedvalue>" +
        definition("Shelf", "string", 0) +
        "<value>B2</value></userdefinedvalue>"
        "<userdefinedvalue>" +
        definition("Mood", "lookup", 1) +
        "<value id=\"99\">Tense</value></userdefinedvalue>"
        "<userdefinedvalue>" +
        definition("Seen with", "multilookup", 2) +
        "<values><value id=\"98\">Ann</value><value id=\"97\">Bob</value></values></userdefinedvalue>"
        "<userdefinedvalue>" +
        definition("Discs lent", "integer", 3) +
        "<value>3</value></userdefinedvalue>"
        "</userdefinedvalues></movie>";
    auto parsed = platform::xml::XmlDocument::parse(xml);
    ASSERT_TRUE(parsed) << parsed.error;
    auto movie = newMovie();
    ASSERT_TRUE(movie);
    // Called directly instead of through load, so the override flag keeps the value a new movie
    // has.
    movie->loadFromXMLRootItemNode(parsed.document->root(), CBQueryType::ImportFile);

    auto shelf = field("Shelf"), mood = field("Mood"), seenWith = field("Seen with"), lent = field("Discs lent");
    // The test makes no field itself, so finding all four shows that the load created them from
    // the definitions in the file.
    ASSERT_TRUE(shelf && mood && seenWith && lent);
    EXPECT_EQ(movie->getUserDefinedValues().size(), 4u);
    EXPECT_EQ(movie->valueForKey(shelf->bindingKey()).stringValue(), "B2");
    EXPECT_EQ(movie->valueForKey(mood->bindingKey()).stringValue(), "Tense");
    // A field with several values answers with one string, joined by semicolons: Ann and Bob give
    // "Ann;Bob".
    EXPECT_EQ(movie->valueForKey(seenWith->bindingKey()).stringValue(), "Ann;Bob");
    EXPECT_EQ(movie->valueForKey(lent->bindingKey()).integerValue(), 3);

    // The registries answer the fields' own keys, and what they answer reaches the movie's values.
    CBTableColumnMetadata column = registries.tableColumnMetadataForKey(shelf->metaKey());
    EXPECT_EQ(column.columnHeader, "Shelf");
    ASSERT_TRUE(column.columnBindingKeyPath);
    EXPECT_EQ(movie->valueForKey(*column.columnBindingKeyPath).stringValue(), "B2");
    // The sort key leads to the same column as the meta key, and the next check uses it directly
    // as a key on the movie.
    EXPECT_EQ(registries.tableColumnMetadataForSortKey(lent->sortKey()).columnKey, lent->metaKey());
    EXPECT_EQ(movie->valueForKey(lent->sortKey()).integerValue(), 3);

    // The folder row is found by the plain label here and by the meta key two lines on. Its
    // metadataKey is the field key, while its display name is the label.
    CBFolderMetadata folders = registries.folderMetadataForKey("Mood");
    EXPECT_EQ(folders.metadataKey, mood->fieldKey());
    EXPECT_EQ(registries.folderMetadataForKey(mood->metaKey()).displayName, "Mood");
    ASSERT_TRUE(folders.lookupItemsKeyPath);
    // The key path gives an array even for a field with a single value, so Mood yields one lookup
    // item, "Tense".
    Value moods = movie->valueForKey(*folders.lookupItemsKeyPath);
    ASSERT_TRUE(moods.isArray());
    ASSERT_EQ(moods.array().size(), 1u);
    EXPECT_EQ(moods.array()[0].objectAs<CBUserDefinedLookupItem>()->displayName(), "Tense");
    // Shelf is a string field with no lookup items to group by, so asking for its folder gives the
    // null metadata.
    EXPECT_TRUE(CBFolderMetadataIsNull(registries.folderMetadataForKey("Shelf")));

    EXPECT_EQ(registries.editLookupItemMetadataForMetadataKey(seenWith->fieldKey()).displayName, seenWith->metaKey());
    EXPECT_EQ(registries.editLookupItemMetadataForKey(mood->metaKey()).entityName, "UserDefinedLookupItem");
}

// A load writes the stored values once, at its end, with the dirty flag when it changed the movie; a load that
// changes nothing leaves them and the movie as they were.
TEST_F(MovieUserDefinedValuesTest, ALoadStoresTheValuesItReadWithTheDirtyFlagOnlyWhenItChangedTheMovie) {
    // Only the shelf varies. Mood stays "Tense" in each version, so the checks can tell that
    // changing one value keeps the other.
    auto xmlWith = [](const std::string& shelf) {
        return "<movie><title>Heat</title><userdefinedvalues><userdefinedvalue>" + definition("Shelf", "string", 0) +
               "<value>" + shelf + "</value></userdefinedvalue><userdefinedvalue>" + definition("Mood", "string", 1) +
               "<value>Tense</value></userdefinedvalue></userdefinedvalues></movie>";
    };
    // The stored values are zipped. If they do not unzip, the placeholder text makes the checks
    // fail with a readable message instead of reading an empty optional.
    auto stored = [](CBMovie& movie) {
        return CBString::unzippedString(movie.userDefinedValuesXML()).value_or("(does not unzip)");
    };
    auto movie = newMovie();
    load(*movie, xmlWith("B2"), CBQueryType::ImportFile, true);
    const std::string first = stored(*movie);
    // rfind with position 0 can match only at the start, so this requires the dirty element to
    // come first, directly followed by the values.
    EXPECT_EQ(first.rfind("<dirty>1</dirty><userdefinedvalues>", 0), 0u) << first;
    EXPECT_NE(first.find("B2"), std::string::npos) << first;
    EXPECT_NE(first.find("Tense"), std::string::npos) << first;

    // The first load left the movie dirty. Clearing the flag and saving gives the loop a clean
    // start, and the stored string must be read after both to serve as the reference.
    movie->setDirty(false, false);
    save();
    const std::string clean = movie->userDefinedValuesXML();
    // The order matters, because both loads act on the same movie. The first repeats "B2" and must
    // leave it clean; the second then replaces "B2" with "C3" and must mark it updated and dirty.
    struct Load {
        const char* what;
        std::string shelf;
        bool changes;
    } loads[] = {{"the same values", "B2", false}, {"one value changed", "C3", true}};
    for (const Load& l : loads) {
        SCOPED_TRACE(l.what);
        load(*movie, xmlWith(l.shelf), CBQueryType::ImportFile, true);
        EXPECT_EQ(movie->didUpdate(), l.changes);
        EXPECT_EQ(movie->getDirty(), l.changes);
        if (!l.changes) {
            // Compares the zipped string itself, so an unchanged load must leave the stored form
            // exactly as it was, not just its contents.
            EXPECT_EQ(movie->userDefinedValuesXML(), clean);
        }
        const std::string now = stored(*movie);
        EXPECT_NE(now.find(l.shelf), std::string::npos) << now;
        EXPECT_NE(now.find("Tense"), std::string::npos) << now;
    }
}

TEST_F(MovieUserDefinedValuesTest, AnOlderMovieMovesItsLegacyUserFieldsIntoUserDefinedFields) {
    auto movie = newMovie();
    auto gift = std::dynamic_pointer_cast<CBLookupItemMovie>(
        CBItem::objectWithEntityName("UserLookup1", "DisplayName", Value("Gift"), context.get()));
    ASSERT_TRUE(gift);
    gift->setImage("gift.png");
    // Fills one legacy lookup field and one legacy text field, so both kinds of move are covered.
    movie->setValueForKey(Value(gift), "UserLookup1");
    movie->setValueForKey(Value("signed"), "UserText1");

    // The document reaches the movie's migration by name, with the captions read from the captions file.
    Value::Dictionary captions{{"156", Value("Origin")}, {"159", Value("Unused")}};
    // The method is called by name, which the compiler cannot check, so the test first makes sure
    // the movie answers to it.
    ASSERT_TRUE(movie->respondsToSelector("migrateOldUserFields:"));
    movie->perform("migrateOldUserFields:", {Value(captions)});

    auto origin = field("Origin");
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->fieldType(), 1);
    EXPECT_EQ(origin->tableViewTypes(), "1");
    EXPECT_EQ(movie->valueForKey(origin->bindingKey()).stringValue(), "Gift");
    CBUserDefinedValue* value = movie->getUserDefinedValueForField(*origin);
    ASSERT_NE(value, nullptr);
    ASSERT_TRUE(value->getUserDefinedLookupItem());
    // The image was set on the old lookup item, so finding it here shows that the migration
    // carries over more than the display name.
    EXPECT_EQ(value->getUserDefinedLookupItem()->image(), "gift.png");
    // No caption for "158": the legacy name names the field. Empty legacy fields make none.
    auto text = field("UserText1");
    ASSERT_TRUE(text);
    EXPECT_EQ(movie->valueForKey(text->bindingKey()).stringValue(), "signed");
    EXPECT_FALSE(field("Unused"));
    // Exactly two fields, "Origin" and "UserText1": one for each legacy field that held something.
    EXPECT_EQ(fields.count(), 2u);
    // The values are moved, not copied: afterwards the old lookup is null and the old text is
    // empty.
    EXPECT_TRUE(movie->valueForKey("UserLookup1").isNull());
    EXPECT_TRUE(movie->valueForKey("UserText1").stringValue().empty());
}

}  // namespace
}  // namespace trovex
