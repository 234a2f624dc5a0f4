/*
 * Imports the same movie XML into two fresh SQLite stores, one with a CBNameIndex open during each
 * file load and one without, and compares the SQL dumps of the two. importAll drives one run: it
 * seeds a store, calls loadFile three times, lets go of the store and returns the text from dump,
 * in which random identifiers, hashes and dates are replaced by fixed words. The index is not
 * handed to the import code; that it exists for the context is all that sets the runs apart. The
 * second test keeps an index open while objects are inserted and deleted directly, and checks that
 * lookups still answer correctly.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "MovieTestFixture.h"
#include "core/model/CBItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBNameIndex.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedFields.h"
#include "core/moviemodel/CBMovie.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/xml/XmlDocument.h"
#include "support/TestFiles.h"
#include "trovex/BuildPaths.h"

// Loading movie files with the name index open must give the very store that loading without it gives: the
// same persons, genres and pick-list values found or made, linked the same way.

namespace trovex {
namespace {

using platform::ManagedObjectContext;
using platform::Value;

// Names that differ only in case or accents: persons are found ignoring case, pick-list values only when
// their names are equal.
const char* const kVariants = R"(<?xml version="1.0" encoding="UTF-8"?>
<movieinfo><movielist>
  <movie><title>Variants One</title>
    <genres><genre><displayname>DRAMA</displayname></genre><genre><displayname>Drama</displayname></genre></genres>
    <cast><star><person><displayname>di eck</displayname></person><character>Him</character></star>
          <star><person><displayname>Zoë Åberg</displayname></person></star></cast>
    <crew><crewmember><role id="dfDirector">Director</role><roleid>dfDirector</roleid>
      <person><displayname>DI ECK</displayname></person></crewmember></crew>
    <country><displayname>Norway</displayname></country>
  </movie>
  <movie><title>Variants Two</title>
    <genres><genre><displayname>drama</displayname></genre><genre><displayname>Dráma</displayname></genre></genres>
    <cast><star><person><displayname>ZOË ÅBERG</displayname></person></star>
          <star><person><displayname>Zoe Aberg</displayname></person></star>
          <star><person><displayname>Di*Eck</displayname></person></star></cast>
    <country><displayname>norway</displayname></country>
  </movie>
</movielist></movieinfo>
)";

class MovieNameIndexTest : public moviemodeltest::MovieTestFixture {
protected:
    MovieNameIndexTest() : MovieTestFixture({.folderName = "trovex-name-index", .queryTypeProvider = true}) {}

    // Makes and fills one CBMovie per movie element and saves once, after the last one. The index
    // is local, so each file starts with a new one, and it is still open during the save.
    void loadFile(ManagedObjectContext& target, const std::string& file, bool withIndex) {
        queryType = CBQueryType::ImportFile;
        std::optional<CBNameIndex> names;
        // An optional lets both runs share the same code path; left empty, no index is ever
        // constructed.
        if (withIndex) names.emplace(target);
        std::string error;
        bool read = platform::xml::forEachElementInFile(
            file, "movieinfo/movielist/movie",
            [&](platform::xml::XmlNode element) {
                auto movie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", &target));
                if (!movie) return false;
                movie->setShouldOverrideExistingValues(true);
                movie->loadFromXMLRootItemNode(element, CBQueryType::ImportFile);
                return true;
            },
            &error);
        EXPECT_TRUE(read) << error;
        platform::StoreError saveError;
        EXPECT_TRUE(target.save(&saveError)) << saveError.message;
    }

    // The store's rows without what differs from run to run: identifiers made at random and dates of now.
    std::string dump(const std::string& storeName) {
        const std::string out = folder.file(storeName + ".dump");
        // Needs the sqlite3 command-line tool. The caller must have let go of the store first, as
        // importAll does.
        std::string command = "sqlite3 '" + folder.file(storeName) + "' .dump > '" + out + "'";
        // The fatal ASSERT macros return void and cannot be used in a function that returns a
        // string, so a failure is recorded here and the run goes on.
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::string text = testsupport::readFile(out);
        text = std::regex_replace(text,
                                  std::regex("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-"
                                             "[0-9A-Fa-f]{12}"),
                                  "UUID");
        // The quotes belong to the pattern, so only a text value that is exactly 32 lower-case hex
        // digits is replaced.
        text = std::regex_replace(text, std::regex("'[0-9a-f]{32}'"), "'HASH'");
        // A number such as 712345678.25 becomes DATE. Without a fraction, 712345678 would stay as
        // it is.
        return std::regex_replace(text, std::regex("[0-9]{9}\\.[0-9]+"), "DATE");
    }

    // Three files into a store that already holds a person and a genre: the fixture collection, the variants,
    // then the collection again, whose names are all held by then.
    std::string importAll(const std::string& storeName, bool withIndex) {
        auto target = openStore(storeName);
        CBUserDefinedFields fields;
        CBModelEnvironment::setUserDefinedFields(&fields);
        // Declared after fields and so destroyed before it: the global pointer is cleared while
        // the object it points to still exists, on whichever path the function is left.
        struct Uninstall {
            ~Uninstall() { CBModelEnvironment::setUserDefinedFields(nullptr); }
        } uninstall;
        // The file's two fields exist already, so that no run makes keys of its own at random.
        for (const auto& [label, type] : {std::pair{"Shelf", "lookup"}, std::pair{"Moods", "multilookup"}}) {
            // The keys end in fixedShelf and fixedMoods in both runs. The number before the
            // context is 0 for Shelf and 1 for Moods, chosen by the label's first letter.
            fields.addUserDefinedField(std::string(CBUserDefinedField::kMetaKeyMarker) + "fixed" + label, label,
                                       CBUserDefinedField::fieldTypeFromInternalString(type),
                                       std::to_string(CBUserDefinedField::listTypeToTableViewType("2")),
                                       label[0] == 'S' ? 0 : 1, *target);
        }
        keep.push_back(CBItem::newObjectWithEntityName("Genre", std::string("Mystery"), target.get()));
        keep.push_back(CBItem::newObjectWithEntityName("Actor", std::string("CY DEE"), target.get()));
        platform::StoreError error;
        // Saved before the first load, so the imports meet these two names as stored rows and not
        // just as pending objects.
        EXPECT_TRUE(target->save(&error)) << error.message;
        const std::string collection = std::string(TROVEX_SOURCE_DIR) + "/tests/fixtures/browse/collection.xml";
        const std::string variants = folder.file("variants.xml");
        EXPECT_TRUE(testsupport::writeFile(variants, kVariants));
        loadFile(*target, collection, withIndex);
        loadFile(*target, variants, withIndex);
        loadFile(*target, collection, withIndex);
        // The objects are released before their context, and the context before the dump reads the
        // file.
        keep.clear();
        target.reset();
        return dump(storeName);
    }

    // The comparison minds case, which is why DRAMA, Drama and drama can be counted apart. The
    // name goes in as an argument, so the asterisk in Di*Eck needs no escaping in the predicate
    // text.
    size_t countNamed(ManagedObjectContext& target, const char* entity, const std::string& name) {
        return target.countForFetchRequest(
            platform::FetchRequest(entity, platform::Predicate::parse("Delegate.DisplayName == %@", {Value(name)})));
    }
};

TEST_F(MovieNameIndexTest, AnImportGivesTheSameStoreWithAndWithoutTheIndex) {
    const std::string plain = importAll("plain.sqlite", false);
    const std::string indexed = importAll("indexed.sqlite", true);
    // Two empty dumps would also be equal. Finding the last movie of the variants file shows that
    // the import really reached the store.
    EXPECT_NE(plain.find("Variants Two"), std::string::npos);
    // The lines that differ, not the whole dumps.
    std::istringstream a(plain), b(indexed);
    std::string lineA, lineB, differences;
    int shown = 0;
    // The single | is needed: both getline calls must run in each round to keep the dumps in step,
    // and || would skip the second whenever the first succeeded. The loop goes on until both have
    // ended or five differences are collected.
    while (shown < 5 && (static_cast<bool>(std::getline(a, lineA)) | static_cast<bool>(std::getline(b, lineB)))) {
        if (lineA != lineB) {
            differences += "- " + lineA.substr(0, 300) + "\n+ " + lineB.substr(0, 300) + "\n";
            ++shown;
        }
        // A getline on a stream that has already ended leaves its string untouched. Cleared, the
        // shorter dump counts as empty lines and not as its old last line.
        lineA.clear();
        lineB.clear();
    }
    EXPECT_EQ(differences, "");
    // Catches what the loop cannot see, such as extra blank lines at the end of one dump. Sizes
    // are comparable because each replaced value became a word of fixed length.
    EXPECT_EQ(plain.size(), indexed.size());

    // What the two agree on is the lookup's own rule.
    auto target = openStore("indexed.sqlite");
    // A count of 1 shows two things: the spelling was not merged into another one, and no later
    // load made a second copy of it.
    EXPECT_EQ(countNamed(*target, "Genre", "Drama"), 1u);
    EXPECT_EQ(countNamed(*target, "Genre", "DRAMA"), 1u);
    EXPECT_EQ(countNamed(*target, "Genre", "drama"), 1u);
    EXPECT_EQ(countNamed(*target, "Genre", "Dráma"), 1u);
    EXPECT_EQ(countNamed(*target, "Genre", "Mystery"), 1u);
    // Persons match ignoring case, so one row must serve both spellings. The sum leaves open which
    // spelling that row keeps.
    EXPECT_EQ(countNamed(*target, "Actor", "CY DEE") + countNamed(*target, "Actor", "Cy Dee"), 1u);
    EXPECT_EQ(countNamed(*target, "Actor", "ZOË ÅBERG") + countNamed(*target, "Actor", "Zoë Åberg"), 1u);
    // Accents still count for persons: this one stays apart from Zoë Åberg.
    EXPECT_EQ(countNamed(*target, "Actor", "Zoe Aberg"), 1u);
    // The asterisk is an ordinary character in the lookup. Taken as a wildcard it would match "di
    // eck", and this person would not get a row of its own.
    EXPECT_EQ(countNamed(*target, "Actor", "Di*Eck"), 1u);
}

TEST_F(MovieNameIndexTest, ObjectsMadeOrDeletedBehindTheIndexAreSeen) {
    // Not mentioned again below; what matters is that it stays open on this context until the test
    // ends.
    CBNameIndex names(*context);
    auto noir = CBItem::objectWithEntityName("Genre", "DisplayName", Value("Noir"), context.get());
    ASSERT_TRUE(noir);
    EXPECT_EQ(CBItem::objectWithEntityName("Genre", "DisplayName", Value("Noir"), context.get()), noir);

    // Made and deleted by code that does not file them.
    auto heist = context->insertNewObject("Genre");
    ASSERT_TRUE(heist);
    heist->setValueForKeyPath(Value("Heist"), "Delegate.DisplayName");
    EXPECT_EQ(CBItem::objectWithEntityName("Genre", "DisplayName", Value("Heist"), context.get()), heist);
    // The test still holds noir, so the deleted object stays in memory. The next lookup must pass
    // over it and make a new genre, and the new one cannot land at the same address, which keeps
    // the inequality check meaningful.
    context->deleteObject(*noir);
    auto again = CBItem::objectWithEntityName("Genre", "DisplayName", Value("Noir"), context.get());
    ASSERT_TRUE(again);
    EXPECT_NE(again, noir);
    EXPECT_FALSE(again->isDeleted());
}

}  // namespace
}  // namespace trovex
