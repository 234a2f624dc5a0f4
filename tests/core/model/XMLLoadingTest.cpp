/*
 * Checks how XML elements become stored objects: which nodes reach a field, when a present value
 * is kept, and when an object is found, made or refused. A test parses a small text, hands its
 * root to a loader or constructor together with a query type, and compares the fields and the
 * number of objects afterwards. The type selects a list of keys, each key names a row, and the row
 * names the XPath, setter, getter, transformer or hook to use. The fixture gives each test a new
 * store and installs the test registries globally, so they have to be taken out again before the
 * fixture goes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model/CBCollectible.h"
#include "core/model/CBItem.h"
#include "core/model/CBLoaner.h"
#include "core/model/CBModel.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBSchema.h"
#include "core/model/transformers/CBValueTransformers.h"
#include "core/registry/CBRegistries.h"
#include "core/registry/CBRegistryRows.h"
#include "platform/NamedOperations.h"
#include "platform/UserDefaults.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/xml/XmlDocument.h"
#include "support/DebugLogCapture.h"
#include "support/TestFiles.h"

// The generic loader and the constructors from XML, run over small fixtures through rows and key lists of
// the tests' own: a record (a collectible) with text, integer and pick-list fields and a parse hook, and
// the base model's loaners.

namespace trovex {
namespace {

using platform::ManagedObjectContext;
using platform::ManagedObjectPtr;
using platform::Value;
using platform::xml::XmlDocument;
using platform::xml::XmlNode;

// A collectible that records what its parse hook receives, counts saved covers and can drop keys.
class XMLRecord : public CBCollectible {
    TROVEX_CLASS_INFO
public:
    // One entry for each call of the hook, in call order, so a test sees both how often it ran and
    // with which node.
    std::vector<std::string> hookCalls;
    int coversSaved = 0;
    std::vector<std::string> dropped;

    void saveCovers() override { ++coversSaved; }
    std::string generateSearchField() const override { return {}; }
    // Takes the listed keys out before the loader applies them. The element and the type play no
    // part, and with nothing in dropped the list comes back as it was.
    std::vector<std::string> modifyResultXML(std::vector<std::string> keys, const XmlNode&, CBQueryType) override {
        std::erase_if(
            keys, [&](const std::string& k) { return std::find(dropped.begin(), dropped.end(), k) != dropped.end(); });
        return keys;
    }
};

const platform::ClassInfo& XMLRecord::staticClassInfo() {
    // Defined once, on the first call, through the function-local static; later calls return the
    // same reference.
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("XMLRecord", &CBCollectible::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<XMLRecord>();
            // The operation's name has to equal the parseSelector in the rows, since the hook is
            // reached by that text. A null node is written down as "(none)", which keeps it apart
            // from a node with empty text.
            c.operation("parseTag:", [](XMLRecord& self, const XmlNode& node) {
                self.hookCalls.push_back(node ? node.text() : "(none)");
            });
        });
    return info;
}

// Builds the model on the first call and shares it among the fixtures. Classes and value
// transformers are registered before the entities that name a class by its text, and finalize
// comes last, once the entities and relationships are complete.
std::shared_ptr<const platform::ManagedObjectModel> recordModel() {
    static const std::shared_ptr<const platform::ManagedObjectModel> shared = [] {
        CBModel::registerClasses();
        registerValueTransformers();
        XMLRecord::staticClassInfo();
        auto model = std::make_shared<platform::ManagedObjectModel>(1);
        CBModel builder(*model);
        builder.addBaseEntities();
        auto& record = builder.addItemEntity("Record", "XMLRecord", "Collectible");
        record.addAttribute("imdbUrl", CBSchema::kText);
        auto& genre = builder.addLookupEntity("Genre", "CBLookupItem");
        // One relationship seen from two sides: a record has at most one Genre, and a genre has
        // many Records.
        CBSchema::relate(CBSchema::toOne(record, "Genre"), CBSchema::toMany(genre, "Records"));
        std::string error;
        // EXPECT and not ASSERT, because the fatal macros return without a value and this lambda
        // has to return the model.
        EXPECT_TRUE(model->finalize(&error)) << error;
        return std::shared_ptr<const platform::ManagedObjectModel>(std::move(model));
    }();
    return shared;
}

constexpr auto kOther = static_cast<CBQueryType>(30);  // a type without a name here that applies missing nodes
constexpr auto kLost = static_cast<CBQueryType>(31);   // a pick-list row whose values cannot be found or made

// The rows and key lists that steer the loader in these tests. A test picks its behaviour by the
// query type alone, so changing a list here changes what the tests using that type prove.
class TestRows : public CBRegistryRows {
public:
    // The key is what the lists below refer to, and the XPath starts at the element being loaded.
    // Two rows may read the same node: "notes" and "hookAndSetter" do, one with a setter only, the
    // other with a hook as well. "lostGenre", "noGetter", "unanswered" and "unknownSetter" cannot
    // be applied in full on purpose; each stands for one kind of fault in a row.
    std::vector<CBXMLParsingMetadata> xmlParsingRows() const override {
        return {
            {.key = "title", .xpath = "title", .setter = "setTitle:", .getter = "Title"},
            {.key = "notes", .xpath = "notes", .setter = "setNotes:", .getter = "Notes", .overrideExisting = true},
            {.key = "index",
             .xpath = "index",
             .setter = "setIndex:",
             .getter = "Index",
             .transformerName = "CBStringNumberTransformer"},
            {.key = "quantity", .xpath = "quantity", .setter = "setQuantity:", .getter = "Quantity"},
            {.key = "genre",
             .xpath = "genre/displayname",
             .setter = "setGenre:",
             .getter = "Genre",
             .entityName = "Genre"},
            {.key = "day",
             .xpath = "purchasedate/day",
             .setter = "setPurchaseDay:",
             .getter = "PurchaseDay",
             .transformerName = "CBDayTransformer"},
            {.key = "url", .xpath = "imdburl", .setter = "setImdbUrl:", .getter = "imdbUrl"},
            {.key = "rating",
             .xpath = "@rating",
             .setter = "setMyRating:",
             .getter = "MyRating",
             .transformerName = "CBStringNumberTransformer"},
            {.key = "tags", .xpath = "tags/tag", .isArray = true, .parseSelector = "parseTag:"},
            {.key = "hookAndSetter",
             .xpath = "notes",
             .setter = "setNotes:",
             .getter = "Notes",
             .parseSelector = "parseTag:"},
            {.key = "lostGenre",
             .xpath = "genre/displayname",
             .setter = "setGenre:",
             .getter = "Genre",
             .entityName = "NoSuchEntity",
             .overrideExisting = true},
            {.key = "noGetter", .xpath = "usertext1", .setter = "setUserText1:"},
            {.key = "unanswered", .xpath = "usertext2", .parseSelector = "parseNothing:"},
            {.key = "unknownSetter", .xpath = "usertext2", .setter = "setNoSuchField:", .getter = "Title"},
            {.key = "loanerName", .xpath = "displayname", .setter = "setDisplayName:", .getter = "DisplayName"},
            {.key = "loanerEmail", .xpath = "email", .setter = "setEmail:", .getter = "Email"},
            {.key = "personName", .xpath = "person/displayname", .setter = "setDisplayName:", .getter = "DisplayName"},
        };
    }
    // The keys are applied in the order given. A type without a list gets nullopt, which differs
    // from an empty list.
    std::optional<std::vector<std::string>> xmlParsingForType(CBQueryType type) const override {
        using Keys = std::vector<std::string>;
        // These two values have no enumerator, so they are compared before the switch.
        if (type == kOther) return Keys{"title", "notes", "index", "quantity", "genre", "day", "url", "rating", "tags"};
        if (type == kLost) return Keys{"lostGenre"};
        switch (type) {
            case CBQueryType::Add:
            case CBQueryType::SeenIt:
            case CBQueryType::CloudItem:
            case CBQueryType::ImportFile:
                return Keys{"title", "notes", "index", "quantity", "genre", "day", "url", "rating", "tags"};
            // The faulty rows stand between good ones, so title and notes show that the load goes
            // on past a fault. "unknownSetter" has to stay ahead of "title": its getter is Title,
            // and with a title already filled the keep-existing rule would pass over the row
            // before its setter is tried.
            case CBQueryType::Update: return Keys{"unknownSetter", "title", "noGetter", "unanswered", "notes"};
            // The key without a row sits in the middle, so that notes shows whether the keys after
            // it are still applied.
            case CBQueryType::Episode: return Keys{"title", "no such key", "notes"};
            case CBQueryType::Disc: return Keys{"title", "index", "quantity", "tags"};
            // Like Episode this holds a key without a row, but here two usable keys come first, so
            // a constructor could already have values in hand when it meets the bad one.
            case CBQueryType::ImportDisc: return Keys{"title", "index", "no such key"};
            case CBQueryType::LinkSearch: return Keys{"hookAndSetter"};
            case CBQueryType::Loaner: return Keys{"loanerName", "loanerEmail"};
            case CBQueryType::Person: return Keys{"personName", "loanerEmail"};
            default: return std::nullopt;
        }
    }
    // Loaners are identified by the display name alone. For the other types nullopt means that no
    // exist keys are named, and matching falls back on the values of the rows that have a getter.
    std::optional<std::vector<std::string>> existKeysForType(CBQueryType type) const override {
        if (type == CBQueryType::Loaner) return std::vector<std::string>{"loanerName"};
        return std::nullopt;
    }
};

// Holds the document together with the access to its root, so a test that keeps this object also
// keeps the tree its nodes come from. Without a document the root is a null node.
struct Parsed {
    std::unique_ptr<XmlDocument> document;
    XmlNode root() const { return document ? document->root() : XmlNode(); }
};

// A text that does not parse is reported with the parser's error and the text itself, but the test
// goes on, since EXPECT does not return.
Parsed parse(const std::string& xml) {
    auto result = XmlDocument::parse(xml);
    EXPECT_TRUE(result) << result.error << "\n" << xml;
    return {std::move(result.document)};
}

class XMLLoadingTest : public ::testing::Test {
protected:
    // The user defaults are moved into the temporary folder first, so that the tests do not touch
    // the real ones. The registries read their rows before they are installed, and the context
    // comes last because it needs a coordinator with a store.
    void SetUp() override {
        platform::UserDefaults::resetStandardForTesting(folder.path());
        registries.initXMLParsingMetadata();
        // Only the address is handed over. The registries stay a member of the fixture, which is
        // why TearDown has to set the pointer back to null before they are destroyed.
        CBModelEnvironment::setRegistries(&registries);
        auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(model);
        platform::StoreError error;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null context.
        ASSERT_TRUE(coordinator->addStore(folder.file("records.sqlite"), platform::StoreCreation::IfMissing, &error))
            << error.message;
        context = std::make_shared<ManagedObjectContext>(coordinator);
    }
    void TearDown() override {
        CBModelEnvironment::setRegistries(nullptr);
        context.reset();
    }

    // The shared pointer goes into keep, so the raw pointer returned here stays valid until the
    // fixture is destroyed. The result is null if the entity's class were not XMLRecord.
    XMLRecord* newRecord() {
        auto object = CBItem::newObjectWithEntityName("Record", context.get());
        keep.push_back(object);
        return dynamic_cast<XMLRecord*>(object.get());
    }
    // Gives a genre of this display name, making one when the store has none.
    ManagedObjectPtr genre(const std::string& name) {
        return CBItem::objectWithEntityName("Genre", "DisplayName", Value(name), context.get());
    }
    // Objects that were inserted but not yet saved are included, so the counts in the tests work
    // without a save. A failed fetch is not reported here.
    std::vector<ManagedObjectPtr> all(const char* entity) {
        platform::StoreError error;
        return context->executeFetchRequest(platform::FetchRequest(entity), &error);
    }

    // Declared first and so destroyed last, after the context and the objects that work on the
    // store file inside it.
    testsupport::TemporaryFolder folder{"trovex-xml-loading"};
    std::shared_ptr<const platform::ManagedObjectModel> model = recordModel();
    CBRegistries registries{std::make_shared<TestRows>()};
    std::shared_ptr<ManagedObjectContext> context;
    std::vector<ManagedObjectPtr> keep;
};

using Fields = std::map<std::string, Value>;

// One table covers the combinations of what the item holds, what the element holds, the query type
// and the override flag. The five texts and values at stake differ per field because the rows
// differ: some have a transformer, one names an entity, one is marked to override.
TEST_F(XMLLoadingTest, LoadingFillsFieldsByTheKeepAndOverrideRules) {
    // Traced for two rows: "12" passes the number transformer and becomes the integer 12, while
    // "3" has no transformer in its row and still arrives as the integer 3 in Quantity.
    const std::string full =
        "<movie rating='4'><title>Night Train</title><notes>new notes</notes><index>12</index>"
        "<quantity>3</quantity><genre><displayname>Drama</displayname></genre>"
        "<purchasedate><day>17</day></purchasedate><imdburl>http://x/1</imdburl></movie>";
    const std::string empty =
        "<movie rating=''><title/><notes/><index/><quantity/><genre><displayname/></genre>"
        "<purchasedate><day/></purchasedate><imdburl/></movie>";
    const std::string missing = "<movie/>";
    // An item with nothing set; a new one is one copy, so the quantity is taken away too.
    const Fields none = {{"Quantity", Value()}};
    // Each value here counts as present, so without override it is kept, except in the row that
    // overrides by itself. A zero or an empty text would count as absent and be filled.
    const Fields filled = {{"Title", Value("Harbor")},
                           {"Notes", Value("old notes")},
                           {"Index", Value(7)},
                           {"Quantity", Value(2)},
                           {"Genre.DisplayName", Value("Comedy")},
                           {"PurchaseDay", Value("5")},
                           {"imdbUrl", Value("http://x/0")},
                           {"MyRating", Value(1)}};
    const Fields fromFull = {{"Title", Value("Night Train")},
                             {"Notes", Value("new notes")},
                             {"Index", Value(12)},
                             {"Quantity", Value(3)},
                             {"Genre.DisplayName", Value("Drama")},
                             {"PurchaseDay", Value("17")},
                             {"imdbUrl", Value("http://x/1")},
                             {"MyRating", Value(4)}};
    // Only the row marked overrideExisting (notes) replaces a present value.
    Fields keptButNotes = filled;
    // So a load of the full element without override leaves Index at 7 and Title at "Harbor", but
    // turns the notes into "new notes".
    keptButNotes["Notes"] = Value("new notes");
    // Empty elements: texts become "", numbers 0, the genre none, as for a missing name (null for the
    // out-of-range day).
    const Fields fromEmpty = {{"Title", Value("")},   {"Notes", Value("")},           {"Index", Value(0)},
                              {"Quantity", Value(0)}, {"Genre.DisplayName", Value()}, {"PurchaseDay", Value()},
                              {"imdbUrl", Value("")}, {"MyRating", Value(0)}};
    Fields emptyKeeping = filled;
    emptyKeeping["Notes"] = Value("");
    // Missing nodes applied in override mode clear the texts; the number transformer makes 0 of nothing.
    const Fields cleared = {{"Title", Value()},
                            {"Notes", Value()},
                            {"Index", Value(0)},
                            {"Quantity", Value()},
                            {"Genre.DisplayName", Value()},
                            {"PurchaseDay", Value()},
                            {"imdbUrl", Value()},
                            {"MyRating", Value(0)}};
    Fields missingKeeping = filled;
    missingKeeping["Notes"] = Value();

    // The before and xml members are references to the constants above, which therefore have to
    // outlive the table. The expected fields are a copy, so a case can also write its own list in
    // place.
    struct Case {
        const char* name;
        const Fields& before;
        const std::string& xml;
        CBQueryType type;
        bool override;
        Fields after;
    } cases[] = {
        {"present nodes fill an empty item", none, full, CBQueryType::Add, false, fromFull},
        {"present values stay without override", filled, full, CBQueryType::Add, false, keptButNotes},
        {"override replaces every value", filled, full, CBQueryType::Add, true, fromFull},
        {"empty nodes fill an empty item", none, empty, CBQueryType::Add, false, fromEmpty},
        {"empty nodes keep present values", filled, empty, CBQueryType::Add, false, emptyKeeping},
        {"empty nodes replace in override", filled, empty, CBQueryType::Add, true, fromEmpty},
        {"missing nodes are skipped (type 5)", filled, missing, CBQueryType::Add, true, filled},
        {"missing nodes are skipped (type 12)", filled, missing, CBQueryType::ImportFile, true, filled},
        {"missing nodes are applied (type 25)", filled, missing, CBQueryType::SeenIt, true, cleared},
        {"missing nodes are applied (type 29)", filled, missing, CBQueryType::CloudItem, true, cleared},
        {"missing nodes are applied (type 30)", filled, missing, kOther, true, cleared},
        {"applied missing nodes keep present values", filled, missing, CBQueryType::CloudItem, false, missingKeeping},
        {"applied missing nodes leave an empty item empty",
         none,
         missing,
         CBQueryType::CloudItem,
         false,
         {{"Title", Value()}, {"Index", Value(0)}, {"Genre.DisplayName", Value()}, {"MyRating", Value(0)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XMLRecord* record = newRecord();
        // A genre is a related object, so its name cannot be set through the key path used for
        // reading it. The text is turned into a Genre object first and that is stored in the
        // relationship.
        for (const auto& [key, value] : c.before) {
            if (key == "Genre.DisplayName") {
                record->setValueForKey(Value(genre(value.stringValue())), "Genre");
            } else {
                record->setValueForKey(value, key);
            }
        }
        // Set after the starting values and before the load, because the loader asks the item
        // itself whether present values may be replaced.
        record->setShouldOverrideExistingValues(c.override);
        Parsed xml = parse(c.xml);
        record->loadFromXMLRootItemNode(xml.root(), c.type);
        // Only the fields a case lists are compared. The last case names four and leaves the
        // others unchecked.
        for (const auto& [key, expected] : c.after) {
            // The path goes through the relationship: "Genre.DisplayName" reads the name of the
            // related genre, and a record without a genre gives the null value expected above.
            Value actual = record->valueForKeyPath(key);
            EXPECT_TRUE(actual.isEqual(expected))
                << key << ": " << actual.description() << " instead of " << expected.description();
        }
    }
    // Empty text made no pick-list value of an empty name.
    for (const ManagedObjectPtr& made : all("Genre"))
        EXPECT_NE(made->valueForKeyPath("Delegate.DisplayName").stringValue(), "");
}

// A store that cannot be asked cannot say whether the item exists: nothing is made, so no duplicate.
TEST_F(XMLLoadingTest, ALookupThatFailsMakesNothing) {
    auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(model);
    platform::StoreError error;
    ASSERT_TRUE(coordinator->addStore(folder.file("failing.sqlite"), platform::StoreCreation::IfMissing, &error))
        << error.message;
    auto failing = std::make_shared<ManagedObjectContext>(coordinator);
    coordinator->removeStore();  // every read of this context fails from now on
    Parsed xml = parse("<m><title>Harbor</title></m>");
    // The element has a title, which is a value to match on, so the null answer comes from the
    // failed read and not from a lack of values.
    EXPECT_EQ(CBItem::objectWithEntityNameFromXMLElement("Record", xml.root(), CBQueryType::Disc, failing.get(), true),
              nullptr);
    EXPECT_TRUE(failing->insertedObjects().empty());
}

// A number 0 counts as no value, while the text "0" is a value like another. Index therefore goes
// from 0 to 4, and the title and the day stay "0" although the element offers "Harbor" and 9.
TEST_F(XMLLoadingTest, ZeroNumbersAreFilledButTextZeroStays) {
    XMLRecord* record = newRecord();
    record->setIndex(0);
    record->setTitle("0");
    record->setPurchaseDay("0");
    Parsed xml = parse("<m><title>Harbor</title><index>4</index><purchasedate><day>9</day></purchasedate></m>");
    record->loadFromXMLRootItemNode(xml.root(), CBQueryType::Add);
    EXPECT_EQ(record->index(), 4);
    EXPECT_EQ(record->title(), "0");
    EXPECT_EQ(record->purchaseDay(), "0");
}

TEST_F(XMLLoadingTest, NodeTextsAreDecodedAndTheLastNodeWins) {
    XMLRecord* record = newRecord();
    // The XML parser turns "&amp;amp;" into "&amp;", and a second decoding on the way to the field
    // leaves a plain "&". The two title nodes also show that just the last one is applied: had
    // "First" been set before it, the keep-existing rule of this load without override would have
    // held on to it.
    Parsed xml = parse("<m><title>First</title><title>Tom &amp;amp; Jerry &#233;t&#xE9;</title></m>");
    record->loadFromXMLRootItemNode(xml.root(), CBQueryType::Add);
    EXPECT_EQ(record->title(), "Tom & Jerry \u00e9t\u00e9");
}

// Both loads have to end at the very object made beforehand, so the pointers are compared and not
// the names. A count of one shows that no second "Drama" was made along the way.
TEST_F(XMLLoadingTest, PickListValuesAreFoundBeforeTheyAreMade) {
    ManagedObjectPtr drama = genre("Drama");
    XMLRecord* first = newRecord();
    XMLRecord* second = newRecord();
    Parsed xml = parse("<m><genre><displayname>Drama</displayname></genre></m>");
    first->loadFromXMLRootItemNode(xml.root(), CBQueryType::Add);
    second->loadFromXMLRootItemNode(xml.root(), CBQueryType::Add);
    EXPECT_EQ(first->relatedObject("Genre"), drama.get());
    EXPECT_EQ(second->relatedObject("Genre"), drama.get());
    EXPECT_EQ(all("Genre").size(), 1u);
}

TEST_F(XMLLoadingTest, APickListValueThatCannotBeMadeLeavesTheValue) {
    XMLRecord* record = newRecord();
    ManagedObjectPtr comedy = genre("Comedy");
    record->setValueForKey(Value(comedy), "Genre");
    Parsed xml = parse("<m><genre><displayname>Drama</displayname></genre></m>");
    // This row is marked overrideExisting, so the keep-existing rule is not what saves "Comedy".
    // The node has a name, but no object can be had for it in an entity that does not exist, and
    // the relationship is left alone.
    record->loadFromXMLRootItemNode(xml.root(), kLost);
    EXPECT_EQ(record->relatedObject("Genre"), comedy.get());
    // A missing node names no value: an applied one clears it.
    Parsed none = parse("<m/>");
    // Here there is no name to look up, so the unknown entity does not matter and the null is
    // applied.
    record->loadFromXMLRootItemNode(none.root(), kLost);
    EXPECT_EQ(record->relatedObject("Genre"), nullptr);
}

// The XPath "tags/tag" matches across both tags elements, so "c" from the second one follows "a"
// and "b" in document order. Without a match the hook is not called, also for SeenIt, which
// applies missing nodes in rows that are not arrays.
TEST_F(XMLLoadingTest, ArrayRowsHandEveryNodeToTheHookInOrder) {
    struct Case {
        const char* xml;
        CBQueryType type;
        std::vector<std::string> calls;
    } cases[] = {
        {"<m><tags><tag>a</tag><tag>b</tag></tags><tags><tag>c</tag></tags></m>", CBQueryType::Add, {"a", "b", "c"}},
        {"<m/>", CBQueryType::Add, {}},
        // An array row has no last node to stand for the missing one.
        {"<m/>", CBQueryType::SeenIt, {}},
    };
    for (const Case& c : cases) {
        XMLRecord* record = newRecord();
        Parsed xml = parse(c.xml);
        record->loadFromXMLRootItemNode(xml.root(), c.type);
        EXPECT_EQ(record->hookCalls, c.calls) << c.xml;
    }
}

TEST_F(XMLLoadingTest, AHookDecidesAloneAndReceivesMissingNodes) {
    XMLRecord* record = newRecord();
    record->setNotes("kept");
    Parsed xml = parse("<m><notes>from file</notes></m>");
    record->loadFromXMLRootItemNode(xml.root(), CBQueryType::LinkSearch);
    EXPECT_EQ(record->hookCalls, std::vector<std::string>{"from file"});
    EXPECT_EQ(record->notes(), "kept");  // the row's setter is not used

    // The loader gives an array row no null node, so the row is fetched by its key and applied
    // directly to show that the hook does get one when it is handed over.
    CBXMLParsingMetadata tags = registries.xmlParsingMetadataForKey("tags");
    record->loadValueFromXMLNode(XmlNode(), tags);
    EXPECT_EQ(record->hookCalls.back(), "(none)");
}

// The covers depend on the type alone, not on what was loaded. A load with a null element still
// counts, so an imported file reaches 2 after both loads while the other types stay at 0.
TEST_F(XMLLoadingTest, CoversAreSavedAfterAnImportedFileOnly) {
    for (CBQueryType type : {CBQueryType::Add, CBQueryType::ImportFile, CBQueryType::CloudItem}) {
        XMLRecord* record = newRecord();
        Parsed xml = parse("<m><title>A</title></m>");
        record->loadFromXMLRootItemNode(xml.root(), type);
        EXPECT_EQ(record->coversSaved, type == CBQueryType::ImportFile ? 1 : 0) << static_cast<int>(type);
        // Even without an element.
        record->loadFromXMLRootItemNode(XmlNode(), type);
        EXPECT_EQ(record->coversSaved, type == CBQueryType::ImportFile ? 2 : 0) << static_cast<int>(type);
    }
}

TEST_F(XMLLoadingTest, AnItemDropsKeysBeforeTheyAreApplied) {
    XMLRecord* record = newRecord();
    // One dropped key has a setter and the other a hook, so both ways of applying a row are
    // covered. Index is not dropped and shows that the load itself took place.
    record->dropped = {"title", "tags"};
    Parsed xml = parse("<m><title>Dropped</title><index>3</index><tags><tag>x</tag></tags></m>");
    record->loadFromXMLRootItemNode(xml.root(), CBQueryType::Add);
    EXPECT_EQ(record->title(), "");
    EXPECT_EQ(record->index(), 3);
    EXPECT_TRUE(record->hookCalls.empty());
}

// The plain loader is lenient: it reports the key that has no row and carries on with the next.
// The constructors treat the same situation as a refusal, as their own tests show.
TEST_F(XMLLoadingTest, AnUnknownKeyIsWrittenToTheConsoleAndTheOthersLoad) {
    XMLRecord* record = newRecord();
    Parsed xml = parse("<m><title>A</title><notes>B</notes></m>");
    testing::internal::CaptureStderr();
    record->loadFromXMLRootItemNode(xml.root(), CBQueryType::Episode);
    // Fetching the text also ends the capture. GoogleTest allows one stderr capture at a time, so
    // each start needs its matching end.
    std::string console = testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("Metadata is NULL!!!"), std::string::npos);
    EXPECT_EQ(record->title(), "A");
    EXPECT_EQ(record->notes(), "B");
}

// A row the loaded class cannot apply is a fault of the rows: reported once, the import goes on, the value is
// left as it was.
TEST_F(XMLLoadingTest, RowFaultsAreReportedOnceAndDoNotStopTheLoad) {
    testsupport::DebugLogCapture log;
    Parsed xml = parse("<m><title>T</title><usertext1>U1</usertext1><usertext2>U2</usertext2><notes>N</notes></m>");
    // The capture spans all three loads, as the rule is one report per fault and not one per
    // record.
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        XMLRecord* record = newRecord();
        // The row for this field has no getter, so the loader cannot tell whether a value is
        // present. Without override it then leaves the field as it is.
        record->setUserText1("mine");
        record->loadFromXMLRootItemNode(xml.root(), CBQueryType::Update);
        EXPECT_EQ(record->title(), "T");
        EXPECT_EQ(record->notes(), "N");
        EXPECT_EQ(record->userText1(), "mine");
    }
    std::string console = testing::internal::GetCapturedStderr();
    // Counts the places where the text occurs, going on one character after each hit until find
    // gives npos.
    auto count = [&](const std::string& needle) {
        int n = 0;
        for (size_t at = console.find(needle); at != std::string::npos; at = console.find(needle, at + 1)) ++n;
        return n;
    };
    // One message for each faulty row: "noGetter" causes the first, "unanswered" the second and
    // "unknownSetter" the third. Three loads without the once-only rule would give 3 in each
    // count.
    EXPECT_EQ(count("getSelector NULL"), 1) << console;
    EXPECT_EQ(count("parseNothing:"), 1) << console;
    EXPECT_EQ(count("setNoSuchField:"), 1) << console;
    EXPECT_EQ(log.count("Should not happen!"), 1);

    // In override mode the keep-existing test is not needed: the setter applies.
    XMLRecord* record = newRecord();
    record->setUserText1("mine");
    record->setShouldOverrideExistingValues(true);
    record->loadFromXMLRootItemNode(xml.root(), CBQueryType::Update);
    EXPECT_EQ(record->userText1(), "U1");
}

TEST_F(XMLLoadingTest, WithoutRegistriesNothingIsLoadedOrMade) {
    // Taken out before the record is made, which shows that an object can be created without
    // registries; only loading from XML depends on them.
    CBModelEnvironment::setRegistries(nullptr);
    XMLRecord* record = newRecord();
    Parsed xml = parse("<m><title>A</title></m>");
    testing::internal::CaptureStderr();
    record->loadFromXMLRootItemNode(xml.root(), CBQueryType::Add);
    // The insertion gives null and must not leave an object behind. The count of 1 below is the
    // record from newRecord.
    EXPECT_EQ(CBItem::insertObjectWithEntityName("Record", xml.root(), CBQueryType::Add, context.get()), nullptr);
    // The text is thrown away: this ends the capture and keeps the expected messages out of the
    // test output.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(record->title(), "");
    EXPECT_EQ(all("Record").size(), 1u);
}

// This is the test behind the keep-existing rule. Texts count by length, so "0" and a blank are
// present and "" is not. Numbers behave as if judged by their whole part: 0.4 is absent, 2.5 and
// -1 are present. A date at zero and an empty array count as present, since neither is a number or
// a text.
TEST_F(XMLLoadingTest, PresentAndEmptyValues) {
    struct Case {
        Value value;
        bool present;
    } cases[] = {
        {Value(), false},
        {Value(""), false},
        {Value(0), false},
        {Value(false), false},
        {Value(0.4), false},
        {Value("0"), true},
        {Value(" "), true},
        {Value(3), true},
        {Value(-1), true},
        {Value(true), true},
        {Value(2.5), true},
        {Value(platform::Date(0)), true},
        {Value::emptyArray(), true},
    };
    for (const Case& c : cases) EXPECT_EQ(CBItem::hasPresentValue(c.value), c.present) << c.value.description();
}

// ---- Constructors ----

TEST_F(XMLLoadingTest, InsertingAppliesEveryKeyAndGivesAnIdentifier) {
    Parsed xml = parse("<m><title>Made</title><index>2</index></m>");
    ManagedObjectPtr object =
        CBItem::insertObjectWithEntityName("Record", xml.root(), CBQueryType::SeenIt, context.get(), true);
    auto* record = dynamic_cast<XMLRecord*>(object.get());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->title(), "Made");
    EXPECT_EQ(record->index(), 2);
    EXPECT_TRUE(record->shouldOverrideExistingValues());
    // The store is new for each test, so numbering starts at 1 and the second insertion below gets
    // 2.
    EXPECT_EQ(record->uniqueID(), 1);
    EXPECT_EQ(record->hookCalls, std::vector<std::string>{});

    // Without the flag, and for a type that skips missing nodes elsewhere: the constructor applies them.
    ManagedObjectPtr second = CBItem::insertObjectWithEntityName("Record", xml.root(), CBQueryType::Add, context.get());
    auto* other = dynamic_cast<XMLRecord*>(second.get());
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->shouldOverrideExistingValues());
    EXPECT_EQ(other->uniqueID(), 2);
    EXPECT_EQ(other->myRating(), 0);
}

TEST_F(XMLLoadingTest, AConstructorMeetingAKeyWithoutARowLeavesNothingBehind) {
    XMLRecord* existing = newRecord();
    existing->setTitle("Kept");
    existing->setIndex(5);
    // Saved first, so that hasChanges starts out false and the check at the end speaks for the
    // constructors alone.
    ASSERT_TRUE(context->save());
    // The delegates are counted as well because an item's values partly live in an ItemDelegate; a
    // refused item must not leave one of those either.
    size_t delegates = all("ItemDelegate").size();
    Parsed xml = parse("<m><title>Kept</title><index>9</index></m>");

    testing::internal::CaptureStderr();
    // Both constructors answer null where the plain loader would skip the key. They may not leave
    // half a record, and the existing one may not be altered.
    EXPECT_EQ(CBItem::insertObjectWithEntityName("Record", xml.root(), CBQueryType::ImportDisc, context.get()),
              nullptr);
    EXPECT_EQ(
        CBItem::objectWithEntityNameFromXMLElement("Record", xml.root(), CBQueryType::ImportDisc, context.get(), true),
        nullptr);
    std::string console = testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("Metadata is NULL!!!"), std::string::npos);

    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(all("Record").size(), 1u);
    EXPECT_EQ(all("ItemDelegate").size(), delegates);
    EXPECT_EQ(existing->index(), 5);
}

// The Disc list compares title, index and quantity. Its tags row has no getter and takes no part
// in the match. The comparison is exact, so "harbor" does not find "Harbor", and a quantity of 2
// does not find the record with 1.
TEST_F(XMLLoadingTest, FindOrCreateMatchesOnEveryValueWithAGetter) {
    XMLRecord* existing = newRecord();
    existing->setTitle("Harbor");
    existing->setIndex(3);
    existing->setQuantity(1);

    struct Case {
        const char* xml;
        bool reused;
    } cases[] = {
        {"<m><title>Harbor</title><index>3</index><quantity>1</quantity></m>", true},
        {"<m><title>Harbor</title><index>3</index></m>", true},  // a value the element lacks is not compared
        {"<m><title>Harbor</title><index>3</index><quantity>2</quantity></m>", false},
        {"<m><title>harbor</title><index>3</index></m>", false},
    };
    for (const Case& c : cases) {
        // Counted anew for each case, since a made object raises the number by one and a found one
        // leaves it.
        size_t before = all("Record").size();
        Parsed xml = parse(c.xml);
        ManagedObjectPtr found =
            CBItem::objectWithEntityNameFromXMLElement("Record", xml.root(), CBQueryType::Disc, context.get(), true);
        ASSERT_NE(found, nullptr) << c.xml;
        EXPECT_EQ(found.get() == existing, c.reused) << c.xml;
        EXPECT_EQ(all("Record").size(), before + (c.reused ? 0 : 1)) << c.xml;
        auto* record = dynamic_cast<XMLRecord*>(found.get());
        EXPECT_GE(record->uniqueIDValue(), 1) << c.xml;
        // The case with quantity 2 makes a second "Harbor" with index 3. If it stayed, the element
        // below, which names no quantity, would match two records and the hook might run on the
        // wrong one.
        if (!c.reused) context->deleteObject(*found);
    }
    // The reused object was loaded again (here: its hook ran on the element's tags).
    Parsed tagged = parse("<m><title>Harbor</title><index>3</index><tags><tag>t</tag></tags></m>");
    CBItem::objectWithEntityNameFromXMLElement("Record", tagged.root(), CBQueryType::Disc, context.get());
    // The hook list of the existing record has exactly one entry, as the elements before this had
    // no tags.
    EXPECT_EQ(existing->hookCalls, std::vector<std::string>{"t"});
}

// Each call lacks something different: a usable value (notes is not in the Disc list), the
// element, the context, and a known entity. Each has to answer null without making a record, which
// the empty fetch at the end confirms.
TEST_F(XMLLoadingTest, FindOrCreateAnswersNothingWithoutValuesToMatch) {
    Parsed empty = parse("<m><notes>only a value without getter row</notes></m>");
    EXPECT_EQ(CBItem::objectWithEntityNameFromXMLElement("Record", empty.root(), CBQueryType::Disc, context.get()),
              nullptr);
    EXPECT_EQ(CBItem::objectWithEntityNameFromXMLElement("Record", XmlNode(), CBQueryType::Disc, context.get()),
              nullptr);
    Parsed xml = parse("<m><title>A</title></m>");
    EXPECT_EQ(CBItem::objectWithEntityNameFromXMLElement("Record", xml.root(), CBQueryType::Disc, nullptr), nullptr);
    EXPECT_EQ(CBItem::objectWithEntityNameFromXMLElement("NoSuchEntity", xml.root(), CBQueryType::Disc, context.get()),
              nullptr);
    EXPECT_TRUE(all("Record").empty());
}

TEST_F(XMLLoadingTest, FindOrCreateMatchesOnTheExistKeysWhenTheTypeNamesThem) {
    // Ann is the only loaner at the start. The cases run in order on the same store, and what they
    // make stays there.
    auto ann = CBItem::newObjectWithEntityName("Loaner", std::string("Ann Lee"), context.get());
    dynamic_cast<CBLoaner*>(ann.get())->setEmail("ann@old");

    struct Case {
        const char* xml;
        bool reused;
    } cases[] = {
        // The e-mail address is not an exist key: a different one still finds Ann.
        {"<loaner><displayname>Ann Lee</displayname><email>ann@new</email></loaner>", true},
        {"<loaner><displayname>Bob Ray</displayname><email>ann@old</email></loaner>", false},
        // Values, but none for an exist key: nothing identifies an existing loaner.
        {"<loaner><email>ann@old</email></loaner>", false},
    };
    for (const Case& c : cases) {
        Parsed xml = parse(c.xml);
        // The first case finds Ann by name and, with override on, gives her the new address. The
        // third has an address but no name, so there is nothing to look for and a loaner is made
        // straight away.
        ManagedObjectPtr found =
            CBItem::objectWithEntityNameFromXMLElement("Loaner", xml.root(), CBQueryType::Loaner, context.get(), true);
        ASSERT_NE(found, nullptr) << c.xml;
        EXPECT_EQ(found == ann, c.reused) << c.xml;
    }
    EXPECT_EQ(dynamic_cast<CBLoaner*>(ann.get())->email(), "ann@new");
    // Ann, the loaner made for Bob Ray and the one without a name.
    EXPECT_EQ(all("Loaner").size(), 3u);
}

// Unlike the match on exist keys, this constructor compares names without regard to case. It also
// reads the name from either shape of element used here: directly under the loaner, or inside the
// person of a credit.
TEST_F(XMLLoadingTest, PersonsAreFoundByTheirDisplayNameIgnoringCase) {
    auto john = CBItem::newObjectWithEntityName("Loaner", std::string("John Smith"), context.get());
    auto* johnLoaner = dynamic_cast<CBLoaner*>(john.get());
    johnLoaner->setEmail("john@old");
    // The bait for the pattern cases: with wildcards in force, both "*" and "St?r" would find this
    // loaner and nothing would be made.
    auto star = CBItem::newObjectWithEntityName("Loaner", std::string("Star"), context.get());

    struct Case {
        const char* xml;
        CBQueryType type;
        ManagedObjectPtr expected;  // null: a new loaner
    } cases[] = {
        {"<loaner><displayname>john smith</displayname><email>john@new</email></loaner>", CBQueryType::Loaner, john},
        {"<credit><person><displayname>JOHN SMITH</displayname></person></credit>", CBQueryType::Person, john},
        // A pattern character is matched as itself.
        {"<loaner><displayname>*</displayname></loaner>", CBQueryType::Loaner, nullptr},
        {"<loaner><displayname>St?r</displayname></loaner>", CBQueryType::Loaner, nullptr},
        {"<loaner><displayname>Jane Doe</displayname><email>jane@x</email></loaner>", CBQueryType::Loaner, nullptr},
    };
    for (const Case& c : cases) {
        size_t before = all("Loaner").size();
        Parsed xml = parse(c.xml);
        // The override flag is passed as true in all cases, but it takes effect on found loaners
        // only; a new one is expected to have it off.
        ManagedObjectPtr found =
            CBItem::objectWithEntityNameFromDisplayName("Loaner", xml.root(), c.type, context.get(), true);
        ASSERT_NE(found, nullptr) << c.xml;
        if (c.expected) {
            EXPECT_EQ(found, c.expected) << c.xml;
            EXPECT_EQ(all("Loaner").size(), before) << c.xml;
        } else {
            EXPECT_NE(found, john) << c.xml;
            EXPECT_NE(found, star) << c.xml;
            EXPECT_EQ(all("Loaner").size(), before + 1) << c.xml;
            // Inserted without override.
            EXPECT_FALSE(dynamic_cast<CBItem*>(found.get())->shouldOverrideExistingValues()) << c.xml;
        }
    }
    // The found loaner was loaded from the whole element in the given mode.
    EXPECT_EQ(johnLoaner->email(), "john@new");
    EXPECT_TRUE(johnLoaner->shouldOverrideExistingValues());
    // The loop keeps no pointer to the loaners it made, so Jane is looked up again by her name.
    auto jane = all("Loaner");
    auto it = std::find_if(jane.begin(), jane.end(), [](const ManagedObjectPtr& o) {
        return dynamic_cast<CBLoaner*>(o.get())->displayName() == "Jane Doe";
    });
    ASSERT_NE(it, jane.end());
    auto* janeLoaner = dynamic_cast<CBLoaner*>(it->get());
    EXPECT_EQ(janeLoaner->email(), "jane@x");
    // The element has no sort name, so this value can only come from the display name given when
    // the loaner was made.
    EXPECT_EQ(janeLoaner->sortName(), "Jane Doe");  // made with its sort name
    EXPECT_GE(janeLoaner->uniqueIDValue(), 1);
}

TEST_F(XMLLoadingTest, TheDisplayNameConstructorMeetingAKeyWithoutARowChangesNobody) {
    auto ann = CBItem::newObjectWithEntityName("Loaner", std::string("Ann Lee"), context.get());
    auto* loaner = dynamic_cast<CBLoaner*>(ann.get());
    loaner->setEmail("ann@old");
    ASSERT_TRUE(context->save());
    // One name is in the store and the other is not, so the two elements cover the path that finds
    // a loaner and the path that makes one. The Episode list has a key without a row, and both
    // have to end in null.
    Parsed found = parse("<loaner><displayname>Ann Lee</displayname><title>x</title></loaner>");
    Parsed other = parse("<loaner><displayname>Bob Ray</displayname><title>x</title></loaner>");
    testing::internal::CaptureStderr();
    for (const Parsed* xml : {&found, &other}) {
        EXPECT_EQ(CBItem::objectWithEntityNameFromDisplayName("Loaner", xml->root(), CBQueryType::Episode,
                                                              context.get(), true),
                  nullptr);
    }
    testing::internal::GetCapturedStderr();
    // The save above makes this meaningful: a changed Ann or a leftover Bob would both show up as
    // unsaved changes.
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(all("Loaner").size(), 1u);
}

TEST_F(XMLLoadingTest, NoDisplayNameFindsAndMakesNobody) {
    // Three ways of having no name: no element for it, an empty one, and an empty one inside a
    // person. An empty name must not find or make a loaner, or unrelated people would be gathered
    // under it.
    for (const char* text : {"<loaner><email>a@b</email></loaner>", "<loaner><displayname/></loaner>",
                             "<credit><person><displayname></displayname></person></credit>"}) {
        Parsed xml = parse(text);
        EXPECT_EQ(CBItem::objectWithEntityNameFromDisplayName("Loaner", xml.root(), CBQueryType::Loaner, context.get()),
                  nullptr)
            << text;
    }
    EXPECT_TRUE(all("Loaner").empty());
    EXPECT_FALSE(context->hasChanges());
}

}  // namespace
}  // namespace trovex
