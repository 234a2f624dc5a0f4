/*
 * Checks how a CBCollectible record keeps its state, using TestThing items in managed object
 * contexts. The fixture puts a fake database and a field list into CBModelEnvironment before a
 * test and takes them out afterwards, so index numbers, edit-list resets and user-defined fields
 * go to objects the test can inspect. Tests about fetched items save to a store file, let that
 * context go and open the file again, because an item whose stored state has not been read yet
 * takes other paths than a new one. The dirty flag, the scaled image size and the user-defined
 * values share one zipped text, so many checks unzip it and look for its elements. RankTest uses
 * the same fixture for the order of pick-list items.
 */
#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include "ModelTestFixture.h"
#include "core/model/CBLoan.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBOwner.h"
#include "core/model/CBString.h"
#include "core/model/CBTag.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedFields.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/registry/CBRegistries.h"
#include "core/registry/CBRegistryRows.h"
#include "platform/DateFormat.h"
#include "platform/Exception.h"
#include "platform/NotificationCenter.h"
#include "support/DebugLogCapture.h"

namespace trovex::modeltest {
namespace {

using platform::Value;

// Counts the "CBDeterminedSyncStatus" notifications while it lives.
class SyncStatusCounter {
public:
    // The lambda captures this, so the registration must not outlast the object; the destructor
    // ends it with the token kept here.
    SyncStatusCounter() {
        token_ = platform::NotificationCenter::defaultCenter().addObserverForName(
            CBCollectible::kDeterminedSyncStatus, {}, [this](const platform::Notification& n) {
                ++count;
                object = n.object;
            });
    }
    ~SyncStatusCounter() { platform::NotificationCenter::defaultCenter().removeObserver(token_); }
    // A copy would hold the same token and remove the observer a second time, while the lambda
    // would still count into the first object.
    SyncStatusCounter(const SyncStatusCounter&) = delete;
    SyncStatusCounter& operator=(const SyncStatusCounter&) = delete;

    int count = 0;
    // Holds the object of the latest notification and stays default-constructed until one arrives.
    Value object;

private:
    platform::NotificationCenter::Token token_;
};

// The open database's counter and edit lists, as the document would answer them.
struct FakeDatabase {
    // Empty means that no counter is stored, which the index tests treat as different from a
    // stored 0 when they check what was written back.
    std::optional<int64_t> counter;
    bool autoIncrement = true;
    // Keys are appended in call order and stay until a test clears them, so one check can cover
    // several calls.
    std::vector<std::string> resetKeys;

    // The services capture this, so the FakeDatabase must live as long as they are installed.
    // TearDown replaces them with an empty set while the fixture's member still exists.
    void install() {
        CBModelEnvironment::RecordServices services;
        services.indexNumber = [this] { return counter; };
        services.setIndexNumber = [this](int64_t n) { counter = n; };
        services.autoIncrementIndexNumber = [this] { return autoIncrement; };
        services.resetProxyForKey = [this](std::string_view key) { resetKeys.emplace_back(key); };
        CBModelEnvironment::setRecordServices(std::move(services));
    }
};

class CollectibleRecordTest : public ModelTest {
protected:
    // The environment receives pointers to fixture members, which live until after TearDown has
    // taken them out again.
    void SetUp() override {
        ModelTest::SetUp();
        database.install();
        CBModelEnvironment::setUserDefinedFields(&fields);
    }
    // The registries pointer is reset here because a test may point it at an object local to its
    // own body.
    void TearDown() override {
        CBModelEnvironment::setUserDefinedFields(nullptr);
        CBModelEnvironment::setRecordServices({});
        CBModelEnvironment::setRegistries(nullptr);
        ModelTest::TearDown();
    }

    // A wrong entity type makes the cast give null. EXPECT_TRUE reports that but does not stop, so
    // the caller still receives the null pointer.
    std::shared_ptr<TestThing> newThing(platform::ManagedObjectContext& in) {
        auto thing = std::dynamic_pointer_cast<TestThing>(CBItem::newObjectWithEntityName("Thing", &in));
        EXPECT_TRUE(thing);
        return thing;
    }
    std::shared_ptr<TestThing> newThing() { return newThing(*context); }

    // The current length of the list is passed as the last number, so fields added one after
    // another to an empty list get 0, 1, 2 and so on.
    std::shared_ptr<CBUserDefinedField> addField(platform::ManagedObjectContext& in, const std::string& name,
                                                 int32_t type) {
        auto key = CBUserDefinedField::generateMetaKey(in);
        EXPECT_TRUE(key);
        return fields.addUserDefinedField(*key, name, type, "1", static_cast<int64_t>(fields.count()), in);
    }

    // A store file holding one Thing prepared by fill, and a fresh context on it with that Thing fetched.
    struct Stored {
        // Declared before thing, so that when a Stored is destroyed the item is released ahead of
        // its context.
        std::shared_ptr<platform::ManagedObjectContext> context;
        std::shared_ptr<TestThing> thing;
    };
    // Runs fill on a new item, saves it, lets the writing context go and fetches the item in a new
    // one. The result has not had its stored state read, which several tests depend on. Whatever
    // fill creates in the item's own context, such as fields, is saved along with it. Callers
    // number their file names because reopen expects exactly one Thing in a file.
    Stored storeAndFetch(const std::string& name, const std::function<void(TestThing&)>& fill) {
        std::string path = storePath(name);
        Stored written;
        written.context = openContext(path);
        // Drops fields that belong to an earlier context, so that fill starts with an empty list.
        fields.setFields({});
        written.thing = newThing(*written.context);
        fill(*written.thing);
        // A saved item has its search row; one without it would build it (and read its state) when fetched.
        written.thing->updateSearchField();
        platform::StoreError error;
        EXPECT_TRUE(written.context->save(&error)) << error.message;
        // One coordinator at a time on a store file.
        written = {};
        return reopen(path);
    }
    // A fresh context on the store file with its one Thing fetched and the fields listed.
    Stored reopen(const std::string& path) {
        Stored read;
        read.context = openContext(path);
        // The list is emptied before loading, so the fields found afterwards are those fetched
        // through the new context and not objects of the one that wrote the file.
        fields.setFields({});
        EXPECT_TRUE(fields.loadUserDefinedFields(*read.context));
        auto found = fetchAll(*read.context, "Thing");
        EXPECT_EQ(found.size(), 1u);
        // An empty fetch leaves thing null, and the size check above has reported it by then.
        if (!found.empty()) read.thing = std::dynamic_pointer_cast<TestThing>(found.front());
        return read;
    }

    // Text that does not unzip becomes a marker instead of an empty string, so a damaged form
    // cannot pass for an item with nothing stored.
    static std::string storedText(const CBCollectible& item) {
        if (item.userDefinedValuesXML().empty()) return {};
        return CBString::unzippedString(item.userDefinedValuesXML()).value_or("<does not unzip>");
    }

    FakeDatabase database;
    CBUserDefinedFields fields;
};

// ---------------------------------------------------------------------------------------------------------------
// Status, identity, life cycle

TEST_F(CollectibleRecordTest, CollectionStatusTexts) {
    // The known states run from 0 to 4. The neighbours 5 and -1 give an empty text, and the lookup
    // by key has to agree with the method.
    const std::vector<std::pair<int64_t, std::string>> cases = {{0, "Not In Collection"},
                                                                {1, "Wanted"},
                                                                {2, "In Collection"},
                                                                {3, "For Sale"},
                                                                {4, "On Order"},
                                                                {5, ""},
                                                                {-1, ""}};
    auto thing = newThing();
    for (const auto& [status, text] : cases) {
        thing->setCollectionStatus(status);
        EXPECT_EQ(thing->collectionStatusString(), text) << status;
        EXPECT_EQ(thing->valueForKey("collectionStatusString").stringValue(), text) << status;
    }
}

TEST_F(CollectibleRecordTest, NewItemsGetASyncHashUnlessInsertsAreBlocked) {
    // regex_match compares the whole string, so the hash must be exactly 32 lower-case hexadecimal
    // digits.
    const std::regex hash("[0-9a-f]{32}");
    auto thing = newThing();
    EXPECT_TRUE(std::regex_match(thing->getGUID(), hash)) << thing->getGUID();
    EXPECT_FALSE(thing->getDirty());
    EXPECT_EQ(thing->getScaledImageSize(), 0);
    EXPECT_EQ(thing->userDefinedValuesXML(), "");

    // Switched on after thing was made, so thing keeps its normal hash and can be compared with
    // the one the blocked item gets later.
    context->setBlocksInsertDefaults(true);
    auto blocked = std::dynamic_pointer_cast<TestThing>(context->insertNewObject("Thing"));
    ASSERT_TRUE(blocked);
    EXPECT_EQ(blocked->getGUID(), "");
    // Nor an identity row, so the identifier step can store no identifier; it still gives the hash.
    EXPECT_EQ(blocked->itemDelegate(), nullptr);
    EXPECT_FALSE(blocked->autoSetUniqueID());
    EXPECT_TRUE(std::regex_match(blocked->getGUID(), hash));
    EXPECT_NE(blocked->getGUID(), thing->getGUID());
}

TEST_F(CollectibleRecordTest, IdentityAndTitles) {
    auto thing = newThing();
    thing->setTitle("Alien");
    EXPECT_EQ(thing->undoString(), "Alien");
    EXPECT_EQ(thing->outlineTitle(), "Alien");
    EXPECT_EQ(CBCollectible::outlineTitleSort(), "caseInsensitiveCompare:");
    EXPECT_EQ(thing->getIndex(), 0);
    thing->setIndex(12);
    EXPECT_EQ(thing->getIndex(), 12);
    EXPECT_TRUE(thing->hasBeenChanged());
    // An item without an edit date answers "Never". updateLastEditDate sets the date and also
    // marks the item dirty, hence the flag check two steps further on.
    EXPECT_EQ(thing->lastEditDateString(), "Never");
    thing->updateLastEditDate();
    EXPECT_NE(thing->lastEditDateString(), "Never");
    EXPECT_TRUE(thing->getDirty());
}

// The owner string is derived text, separate from the relation. loadTransients fills it from the
// owner's DisplayName, and unloadTransients makes it null again although nothing here takes the
// owner away.
TEST_F(CollectibleRecordTest, OwnerStringFollowsTheTransients) {
    auto thing = newThing();
    auto owner = CBItem::objectWithEntityName("Owner", "DisplayName", Value("Ann"), context.get());
    ASSERT_TRUE(owner);
    thing->setOwner(dynamic_cast<CBOwner*>(owner.get()));
    thing->loadTransients();
    EXPECT_EQ(thing->ownerString().stringValue(), "Ann");
    thing->unloadTransients();
    EXPECT_TRUE(thing->ownerString().isNull());
}

// ---------------------------------------------------------------------------------------------------------------
// Index numbers

TEST_F(CollectibleRecordTest, IndexNumbersDrawFromTheDatabaseCounter) {
    // counterAfter is optional as well, so a case can demand that no counter was created.
    struct Case {
        std::optional<int64_t> counter;
        bool autoIncrement;
        int64_t index;
        std::optional<int64_t> counterAfter;
    };
    // The item takes the counter's value, and the next number is stored only with automatic
    // numbering on: 41 gives the item 41 and leaves 42, while with the switch off the counter
    // stays 41. A missing counter counts as 1, so the item gets 1, and 2 is stored or nothing at
    // all, depending on the switch.
    const std::vector<Case> cases = {
        {std::nullopt, true, 1, 2},
        {std::nullopt, false, 1, std::nullopt},
        // A fresh database stores 0: numbering still starts at 1.
        {0, true, 1, 2},
        {41, true, 41, 42},
        {41, false, 41, 41},
    };
    for (const Case& c : cases) {
        database.counter = c.counter;
        database.autoIncrement = c.autoIncrement;
        auto thing = newThing();
        // Declared inside the loop so that each case counts from zero, and the observer is
        // attached before the index is drawn.
        int notified = 0;
        thing->addObserverForKey(
            "Index", [&](platform::ManagedObject&, std::string_view, const Value&, const Value&) { ++notified; });
        thing->autoSetIncrementedIndex();
        EXPECT_EQ(thing->getIndex(), c.index);
        EXPECT_EQ(database.counter, c.counterAfter);
        EXPECT_EQ(notified, 0) << "the index is written without change notification";
    }
    // With automatic numbering off every new item gets 1 while no counter is stored.
    database.counter.reset();
    database.autoIncrement = false;
    for (int i = 0; i < 2; ++i) {
        auto thing = newThing();
        // Called by selector name, so dispatch through perform is covered besides the direct call
        // above.
        thing->perform("autoSetIncrementedIndex");
        EXPECT_EQ(thing->getIndex(), 1);
    }
}

TEST_F(CollectibleRecordTest, CancellingANewItemGivesItsNumberBack) {
    struct Case {
        std::optional<int64_t> counter;
        bool autoIncrement;
        std::optional<int64_t> counterAfter;
        int64_t index;
    };
    // With a counter present the item's index becomes the counter's value, and the counter then
    // drops by one if numbering is automatic: 8 gives index 8 and leaves 7. A counter of 1 is not
    // lowered to 0. With no counter the item keeps the 5 it had.
    const std::vector<Case> cases = {
        {8, true, 7, 8},
        {8, false, 8, 8},
        // Without a counter nothing is stored, whatever the switch says.
        {std::nullopt, true, std::nullopt, 5},
        {1, true, 1, 1},
    };
    for (const Case& c : cases) {
        database.counter = c.counter;
        database.autoIncrement = c.autoIncrement;
        auto thing = newThing();
        // 5 matches none of the counters in the table, so it shows whether decreaseIndexNumber
        // replaced the index or left it alone.
        thing->setIndex(5);
        thing->decreaseIndexNumber();
        EXPECT_EQ(database.counter, c.counterAfter);
        EXPECT_EQ(thing->getIndex(), c.index);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Dirty flag and its stored form

TEST_F(CollectibleRecordTest, DirtyFlagTransitionsAndTheirNotifications) {
    // The starting states separate a stored item whose flag has been read from one whose flag has
    // not, because setDirty answers differently for the two.
    enum class Start { New, NewDirty, FetchedClean, FetchedCleanRead, FetchedDirty };
    struct Case {
        const char* name;
        Start start;
        bool dirty;
        bool notify;
        int posts;
        bool dirtyAfter;
    };
    // A notice goes out when an item known to be clean turns dirty and notify is on. The two
    // fetched clean rows make the same call on the same stored state: without a read beforehand
    // nothing is posted, after a read one notice is. In either case the flag ends up set.
    const std::vector<Case> cases = {
        {"clean item marked dirty", Start::New, true, true, 1, true},
        {"clean item marked without notice", Start::New, true, false, 0, true},
        {"dirty item marked again", Start::NewDirty, true, true, 0, true},
        {"dirty item cleared by the sync", Start::NewDirty, false, false, 0, false},
        {"fetched item not read yet", Start::FetchedClean, true, true, 0, true},
        {"fetched item read clean", Start::FetchedCleanRead, true, true, 1, true},
        {"fetched dirty item cleared", Start::FetchedDirty, false, false, 0, false},
    };
    int file = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stored stored;
        if (c.start == Start::New || c.start == Start::NewDirty) {
            stored.thing = newThing();
            if (c.start == Start::NewDirty) stored.thing->setDirty(true);
        } else {
            // The stored flag is written with notify off, and the item is then fetched again, so
            // the call under test starts from what the file holds.
            bool dirty = c.start == Start::FetchedDirty;
            stored = storeAndFetch("dirty" + std::to_string(file++) + ".sqlite",
                                   [dirty](TestThing& t) { t.setDirty(dirty, false); });
            // This read is part of the setup and not just a check: it loads the stored flag, and
            // it is the one difference from FetchedClean.
            if (c.start == Start::FetchedCleanRead) {
                EXPECT_FALSE(stored.thing->getDirty());
            }
        }
        // Created after the setup, so that a notice caused by the preparing setDirty(true) is not
        // counted.
        SyncStatusCounter counter;
        stored.thing->setDirty(c.dirty, c.notify);
        EXPECT_EQ(counter.count, c.posts);
        if (c.posts) {
            EXPECT_EQ(counter.object.integerValue(), 0);
        }
        EXPECT_EQ(stored.thing->getDirty(), c.dirtyAfter);
        // A clear flag is stored by leaving its element out. These items hold nothing else, so a
        // cleared item has no stored form at all instead of a dirty element with 0 in it.
        EXPECT_EQ(storedText(*stored.thing), c.dirtyAfter ? "<dirty>1</dirty>" : "");
    }
}

TEST_F(CollectibleRecordTest, StoredFormOfFlagSizeAndValues) {
    auto field = addField(*context, "Shelf", 0);
    struct Case {
        const char* name;
        bool dirty;
        int64_t size;
        const char* value;
        // Holds the expected start of the unzipped text. The last case stops at the opening tag of
        // the values, so the details of a value element are not fixed here.
        std::string stored;
    };
    // The elements come in the order flag, size, values, and a false flag, a zero size or an
    // absent value leaves its element out.
    const std::vector<Case> cases = {
        {"clean, nothing", false, 0, nullptr, ""},
        {"dirty only", true, 0, nullptr, "<dirty>1</dirty>"},
        {"size only", false, 5123, nullptr, "<scaledimagesize>5123</scaledimagesize>"},
        {"everything", true, 77, "B4", "<dirty>1</dirty><scaledimagesize>77</scaledimagesize><userdefinedvalues>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto thing = newThing();
        thing->setDirty(c.dirty);
        thing->setScaledImageSize(c.size);
        if (c.value) thing->addUserDefinedValueFromString(c.value, *field);
        EXPECT_EQ(storedText(*thing).substr(0, c.stored.size()), c.stored);
        // An empty expectation matches the start of whatever text there is, so the comparison
        // above proves nothing in that case. The raw attribute has to be checked for emptiness
        // instead.
        if (c.stored.empty()) {
            EXPECT_EQ(thing->userDefinedValuesXML(), "");
        }
    }
}

TEST_F(CollectibleRecordTest, AStoredSizeAloneLoadsWithACleanFlag) {
    auto stored = storeAndFetch("size.sqlite", [](TestThing& t) {
        // Writes the stored form directly instead of through setScaledImageSize, so the text has a
        // size element and no flag element. A missing flag must read as false.
        t.setUserDefinedValuesXML(*CBString::zippedString("<scaledimagesize>5123</scaledimagesize>"));
    });
    EXPECT_EQ(stored.thing->getScaledImageSize(), 5123);
    EXPECT_FALSE(stored.thing->getDirty());
    EXPECT_TRUE(stored.thing->getUserDefinedValues().empty());
    // Reading the state does not change the item.
    EXPECT_FALSE(stored.thing->hasChanges());
}

TEST_F(CollectibleRecordTest, ARewriteOfAnItemNotReadSinceFetchKeepsWhatIsStored) {
    std::string metaKey;
    // Runs again for each rewrite on a new store file, and metaKey is then replaced with the key
    // of the field made in that file.
    auto fill = [&](TestThing& t) {
        auto field = addField(*t.managedObjectContext(), "Shelf", 0);
        metaKey = field->metaKey();
        t.addUserDefinedValueFromString("B4", *field);
        t.setScaledImageSize(77);
        t.setDirty(true);
    };
    // Each of these calls writes the shared text anew, so it has to load the stored parts first;
    // writing from unread memory would drop the value or the size. The numbers and flags passed
    // equal the stored ones, which lets one set of checks serve the four calls.
    const std::vector<std::pair<const char*, std::function<void(TestThing&)>>> rewrites = {
        {"setUDFXML:", [](TestThing& t) { t.setUDFXML(false); }},
        {"updateLastEditDate", [](TestThing& t) { t.updateLastEditDate(); }},
        {"setScaledImageSize:", [](TestThing& t) { t.setScaledImageSize(77); }},
        {"setDirty:", [](TestThing& t) { t.setDirty(true); }},
    };
    int file = 0;
    for (const auto& [name, rewrite] : rewrites) {
        SCOPED_TRACE(name);
        auto stored = storeAndFetch("rewrite" + std::to_string(file++) + ".sqlite", fill);
        // No getter may run between the fetch and this call, since it could load the state and
        // hide the case being tested.
        rewrite(*stored.thing);
        std::string text = storedText(*stored.thing);
        EXPECT_NE(text.find("<dirty>1</dirty>"), std::string::npos) << text;
        EXPECT_NE(text.find("<scaledimagesize>77</scaledimagesize>"), std::string::npos) << text;
        EXPECT_NE(text.find("B4"), std::string::npos) << text;
        // Memory has to agree with the text: the value must be found on the item as well as in the
        // rewritten form.
        ASSERT_NE(stored.thing->getUserDefinedValueForMetaKey(metaKey), nullptr);
        EXPECT_EQ(stored.thing->getUserDefinedValueForMetaKey(metaKey)->strValue(), "B4");
    }
}

TEST_F(CollectibleRecordTest, StoredValuesThatCannotBeReadAreNotOverwritten) {
    // The first form fails at unzipping. The second unzips and has a complete flag element, but
    // its values element is never closed, so it fails one step later.
    const std::vector<std::pair<const char*, std::string>> unreadable = {
        {"not compressed", "this is not a compressed form"},
        {"values do not parse", *CBString::zippedString("<dirty>1</dirty><userdefinedvalues><userdefinedvalue>")},
    };
    int file = 0;
    for (const auto& [name, form] : unreadable) {
        SCOPED_TRACE(name);
        std::string stored = form;
        auto fetched = storeAndFetch("unreadable" + std::to_string(file++) + ".sqlite",
                                     [&](TestThing& t) { t.setUserDefinedValuesXML(stored); });
        TestThing& thing = *fetched.thing;
        // Asking for the values makes the item try its stored form, so the edits below run on an
        // item that has already met the unreadable data.
        EXPECT_TRUE(thing.getUserDefinedValues().empty());
        // Edits of the item keep the unreadable form rather than writing an empty one over it.
        thing.setTitle("Edited");
        thing.updateLastEditDate();
        // The new size stays in memory while the stored form is left untouched. The last check of
        // the loop finds 10 in the text, so the size is written once a value replaces the old
        // form.
        thing.setScaledImageSize(10);
        EXPECT_EQ(thing.userDefinedValuesXML(), stored);
        EXPECT_TRUE(thing.getDirty());
        // A value the user gives replaces it.
        auto field = addField(*fetched.context, "Shelf", 0);
        thing.addUserDefinedValueFromString("C1", *field);
        std::string text = storedText(thing);
        EXPECT_NE(text.find("C1"), std::string::npos) << text;
        EXPECT_NE(text.find("<scaledimagesize>10</scaledimagesize>"), std::string::npos) << text;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// User-defined values through the store

TEST_F(CollectibleRecordTest, CarriageReturnsInAValueSurviveTheStoreAndTheExport) {
    // XML parsing turns a literal carriage return, alone or before a line feed, into a line feed.
    // The text has both cases and a final line feed, so it comes back unchanged only if the
    // returns are written in a form that the parser keeps.
    const std::string text = "a\r\nb\rc\n";
    std::string metaKey;
    auto stored = storeAndFetch("returns.sqlite", [&](TestThing& t) {
        auto field = addField(*t.managedObjectContext(), "Remarks", 0);
        metaKey = field->metaKey();
        t.addUserDefinedValueFromString(text, *field);
    });
    CBUserDefinedValue* value = stored.thing->getUserDefinedValueForMetaKey(metaKey);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->strValue(), text);

    std::string exported;
    // The export is a second way out besides the store. Loading it into a new item of the same
    // context lets the same meta key find the value there.
    stored.thing->exportUDFXMLToString(exported);
    auto copy = newThing(*stored.context);
    copy->loadUserDefinedValuesFromXML(exported);
    ASSERT_NE(copy->getUserDefinedValueForMetaKey(metaKey), nullptr) << exported;
    EXPECT_EQ(copy->getUserDefinedValueForMetaKey(metaKey)->strValue(), text) << exported;
}

TEST_F(CollectibleRecordTest, AValueLeavingTheItemsListTypeIsGoneFromTheStore) {
    std::string leaving, staying;
    auto stored = storeAndFetch("listtypes.sqlite", [&](TestThing& t) {
        auto a = addField(*t.managedObjectContext(), "Shelf", 0), b = addField(*t.managedObjectContext(), "Box", 0);
        leaving = a->metaKey();
        staying = b->metaKey();
        t.addUserDefinedValueFromString("B4", *a);
        t.addUserDefinedValueFromString("C1", *b);
    });
    // A Thing answers 1 as its table view type. The list "2;3" lacks 1, so the first value goes,
    // while "2;1" contains it, so the second stays.
    stored.thing->changeTableViewType("2;3", leaving);
    stored.thing->changeTableViewType("2;1", staying);
    EXPECT_EQ(stored.thing->getUserDefinedValueForMetaKey(leaving), nullptr);
    ASSERT_TRUE(stored.context->save());
    stored = {};

    // The item is read again from the file because its absence in memory would not show that the
    // value had left the stored text.
    auto again = reopen(storePath("listtypes.sqlite"));
    ASSERT_TRUE(again.thing);
    EXPECT_EQ(again.thing->getUserDefinedValueForMetaKey(leaving), nullptr);
    ASSERT_NE(again.thing->getUserDefinedValueForMetaKey(staying), nullptr);
    EXPECT_EQ(again.thing->getUserDefinedValueForMetaKey(staying)->strValue(), "C1");
}

TEST_F(CollectibleRecordTest, AMergedSaveOfAnotherContextReachesTheValuesInMemory) {
    std::string metaKey;
    auto stored = storeAndFetch("merged.sqlite", [&](TestThing& t) {
        auto field = addField(*t.managedObjectContext(), "Shelf", 0);
        metaKey = field->metaKey();
        t.addUserDefinedValueFromString("first shelf", *field);
    });
    TestThing& mine = *stored.thing;
    // Brings the first value into memory, so the merge below has an older copy that it must
    // replace.
    ASSERT_NE(mine.getUserDefinedValueForMetaKey(metaKey), nullptr);

    // Shares the coordinator of the first context, so both work on the same store while keeping
    // their own copies of the item.
    auto other = std::make_shared<platform::ManagedObjectContext>(stored.context->coordinator());
    // Bound to the notification object of the second context, so a save of the first one does not
    // trigger the merge. The observer is removed straight after the save, so the merge has to have
    // happened by then.
    auto token = platform::NotificationCenter::defaultCenter().addObserverForName(
        platform::kManagedObjectContextDidSaveNotification, other->notificationObject(),
        [&](const platform::Notification& n) { stored.context->mergeChangesFromContextDidSaveNotification(n); });
    auto theirs = std::dynamic_pointer_cast<TestThing>(fetchAll(*other, "Thing").front());
    // Looked up for the second context, so that item and field belong together when the value is
    // written.
    auto field = fields.findUserDefinedFieldByMetaKey(metaKey, other.get());
    ASSERT_TRUE(theirs && field);
    // Sets the user-defined value through its binding key, the way an ordinary attribute is set,
    // and the save has to carry it into the stored text.
    theirs->setValueForKey(Value("second shelf"), field->bindingKey());
    EXPECT_TRUE(other->save());
    platform::NotificationCenter::defaultCenter().removeObserver(token);

    ASSERT_NE(mine.getUserDefinedValueForMetaKey(metaKey), nullptr);
    EXPECT_EQ(mine.getUserDefinedValueForMetaKey(metaKey)->strValue(), "second shelf");
    // The next rewrite of this context stores what was merged, not what memory held before.
    mine.setScaledImageSize(12);
    std::string text = storedText(mine);
    EXPECT_NE(text.find("second shelf"), std::string::npos) << text;
    EXPECT_EQ(text.find("first shelf"), std::string::npos) << text;
}

// ---------------------------------------------------------------------------------------------------------------
// On-line link

TEST_F(CollectibleRecordTest, LinkStates) {
    // An empty kwoid stands for a null attribute, which is a separate case from an empty string.
    // checked is what checkedKwoID should answer.
    struct Case {
        std::optional<std::string> kwoid;
        bool linked;
        bool ask;
        std::string checked;
    };
    // Null, an empty string, "0" and "-999" count as not linked, and of these "-999" alone stops
    // the question. checkedKwoID turns null and "-999" into "0" but passes the empty string
    // through unchanged.
    const std::vector<Case> cases = {
        {std::nullopt, false, true, "0"},
        {"", false, true, ""},
        {"0", false, true, "0"},
        {"-999", false, false, "0"},
        {"tt0078748", true, true, "tt0078748"},
    };
    for (const Case& c : cases) {
        auto thing = newThing();
        thing->setValueForKey(c.kwoid ? Value(*c.kwoid) : Value(), "KWOID");
        SCOPED_TRACE(c.kwoid.value_or("nil"));
        EXPECT_EQ(thing->isLinked(), c.linked);
        EXPECT_EQ(thing->shouldAskAboutLinking(), c.ask);
        EXPECT_EQ(thing->checkedKwoID(), c.checked);
        // kwoID and kwoid are different methods: kwoID answers an empty string here even for the
        // linked item, while kwoid gives the stored id in the test that follows.
        EXPECT_EQ(thing->kwoID(), "");
        thing->neverAskAboutLinking();
        // neverAskAboutLinking writes "-999" over the unlinked states but must leave a real id in
        // place, so "tt0078748" survives.
        EXPECT_EQ(thing->valueForKey("KWOID").stringValue(), c.linked ? *c.kwoid : "-999");
    }
}

// Both halves end with "0" stored. The edit date and the dirty flag change only for the item that
// had a real id, so clearing an unlinked item does not count as an edit.
TEST_F(CollectibleRecordTest, ClearingTheOnlineIdMarksOnlyLinkedItemsEdited) {
    auto unlinked = newThing();
    unlinked->setValueForKey(Value(), "KWOID");
    unlinked->clearKwoID();
    EXPECT_EQ(unlinked->kwoid(), "0");
    EXPECT_FALSE(unlinked->lastEditDate());
    EXPECT_FALSE(unlinked->getDirty());

    auto linked = newThing();
    linked->setKwoid("1234");
    linked->unlink();
    EXPECT_EQ(linked->kwoid(), "0");
    EXPECT_TRUE(linked->lastEditDate());
    EXPECT_TRUE(linked->getDirty());
}

// ---------------------------------------------------------------------------------------------------------------
// New items

class FieldDefaultRows : public CBRegistryRows {
public:
    // The rows cover a plain number, a to-one relation that may create its object, one that may
    // not, and a to-many relation filled through its add method. Kind leaves out createIfMissing,
    // which is what makes it a lookup without creation.
    std::vector<CBFieldDefaultMetadata> fieldDefaultRows() const override {
        return {
            {.defaultsKey = "kFieldDefaultQuantity", .propertyKey = "Quantity", .setter = "setQuantity:"},
            {.defaultsKey = "kFieldDefaultOwner",
             .propertyKey = "Owner",
             .setter = "setOwner:",
             .entityName = "Owner",
             .createIfMissing = true},
            {.defaultsKey = "kFieldDefaultKind", .propertyKey = "Kind", .setter = "setKind:", .entityName = "Kind"},
            {.defaultsKey = "kFieldDefaultTag",
             .propertyKey = "Tags",
             .setter = "addTagsObject:",
             .entityName = "Tag",
             .createIfMissing = true},
        };
    }
};

TEST_F(CollectibleRecordTest, FieldDefaultsFillOnlyEmptyFields) {
    // Local to this test. The rows are turned into metadata before the environment is pointed at
    // the registries.
    CBRegistries registries(std::make_shared<FieldDefaultRows>());
    registries.initFieldDefaultMetadata();
    CBModelEnvironment::setRegistries(&registries);
    auto& defaults = platform::UserDefaults::standard();
    defaults.setObject(Value(int64_t{3}), "kFieldDefaultQuantity");
    defaults.setObject(Value("Ann"), "kFieldDefaultOwner");
    defaults.setObject(Value("Western"), "kFieldDefaultKind");
    defaults.setObject(Value("Gift"), "kFieldDefaultTag");

    struct Case {
        Value quantity;
        int64_t quantityAfter;
    };
    // Zero counts as empty just like null, so both take the default 3, while 1999 is kept.
    for (const Case& c : std::vector<Case>{{Value(), 3}, {Value(int64_t{0}), 3}, {Value(int64_t{1999}), 1999}}) {
        auto thing = newThing();
        thing->setValueForKey(c.quantity, "Quantity");
        thing->setFieldDefaults();
        EXPECT_EQ(thing->quantity(), c.quantityAfter);
    }

    // A pick-list default not yet in the database is created (and its edit lists rebuilt) where allowed,
    // and only looked up otherwise.
    auto thing = newThing();
    thing->setFieldDefaults();
    ASSERT_TRUE(thing->owner());
    EXPECT_EQ(thing->owner()->displayName(), "Ann");
    EXPECT_EQ(thing->ownerString().stringValue(), "Ann");
    // "Western" does not exist yet and its row does not allow creation, so the field stays null
    // and no reset is asked for Kind.
    EXPECT_TRUE(thing->valueForKey("Kind").isNull());
    ASSERT_EQ(thing->tags().size(), 1u);
    // The list has been filling since the first item of the loop above. That item creates Ann and
    // Gift, and the three items after it find them, so each key appears once and not four times.
    EXPECT_EQ(database.resetKeys, (std::vector<std::string>{"Owner", "Tag"}));

    // An owner already set is kept; an existing pick-list value is used.
    database.resetKeys.clear();
    // Now the default has a Kind to find. The check further down compares pointers, so a second
    // object with the same name would not pass.
    auto kind = CBItem::objectWithEntityName("Kind", "DisplayName", Value("Western"), context.get());
    ASSERT_TRUE(kind);
    auto other = newThing();
    // Made directly and not through a field default, which asks for no reset, so resetKeys has to
    // be still empty at the end.
    auto bob = CBItem::objectWithEntityName("Owner", "DisplayName", Value("Bob"), context.get());
    other->setOwner(dynamic_cast<CBOwner*>(bob.get()));
    other->setFieldDefaults();
    EXPECT_EQ(other->owner()->displayName(), "Bob");
    EXPECT_EQ(other->valueForKey("Kind").objectAs<platform::ManagedObject>().get(), kind.get());
    EXPECT_EQ(other->tags().size(), 1u);
    // The same Tag object is shared by both items; finding it again must not create a duplicate
    // with the same name.
    EXPECT_EQ(other->tags().front(), thing->tags().front());
    EXPECT_TRUE(database.resetKeys.empty());
}

TEST_F(CollectibleRecordTest, UserDefinedDefaultValuesFillFieldsWithoutAValue) {
    auto shelf = addField(*context, "Shelf", 0);
    shelf->setDefaultValue("A1");
    auto plain = addField(*context, "Plain", 0);
    auto thing = newThing();
    auto other = newThing();
    // Given before setFieldDefaults runs, so the default "A1" meets a field that is already filled
    // and has to leave "Z9" alone.
    other->addUserDefinedValueFromString("Z9", *shelf);
    thing->setFieldDefaults();
    other->setFieldDefaults();
    ASSERT_TRUE(thing->getUserDefinedValueForField(*shelf));
    EXPECT_EQ(thing->getUserDefinedValueForField(*shelf)->strValue(), "A1");
    // A field without a default gets no value object at all, not one with an empty text.
    EXPECT_EQ(thing->getUserDefinedValueForField(*plain), nullptr);
    EXPECT_EQ(other->getUserDefinedValueForField(*shelf)->strValue(), "Z9");
}

TEST_F(CollectibleRecordTest, TodayFillsOnlyTheMissingDateParts) {
    platform::Date now = platform::Date::now();
    auto thing = newThing();
    // The year is set beforehand and must stay 1999, although the month and day beside it are
    // filled from today.
    thing->setPurchaseYear("1999");
    thing->setCurrentDateToField("Purchase");
    EXPECT_EQ(thing->purchaseYear(), "1999");
    EXPECT_EQ(thing->purchaseMonth(), platform::formatDate(now, "M"));
    EXPECT_EQ(thing->purchaseDay(), platform::formatDate(now, "d"));
}

TEST_F(CollectibleRecordTest, InvalidPurchaseDatesAreClearedAndLoggedNotRefused) {
    // Created before the item and the save so that messages from either are caught.
    testsupport::DebugLogCapture log;
    auto thing = newThing();
    thing->setTitle("Imported");
    struct Part {
        const char* key;
        const char* value;
        bool kept;
    };
    // Each part is judged by itself: 12000 and 13 are out of range and are cleared, while the day
    // 31 stays even though the year and month next to it are gone.
    const std::vector<Part> parts = {
        {"PurchaseYear", "12000", false}, {"PurchaseMonth", "13", false}, {"PurchaseDay", "31", true}};
    for (const Part& p : parts) thing->setValueForKey(Value(p.value), p.key);
    platform::StoreError error;
    // The save has to succeed in spite of the two bad parts; a failure here would mean that a
    // wrong imported date blocks the whole record.
    ASSERT_TRUE(context->save(&error)) << error.message;
    for (const Part& p : parts) {
        Value value = thing->valueForKey(p.key);
        if (p.kept) {
            EXPECT_EQ(value.stringValue(), p.value) << p.key;
        } else {
            EXPECT_TRUE(value.isNull()) << p.key;
        }
    }
    std::string text = log.text();
    EXPECT_NE(text.find("PurchaseMonth"), std::string::npos) << text;
    EXPECT_NE(text.find("PurchaseYear"), std::string::npos) << text;
}

// ---------------------------------------------------------------------------------------------------------------
// Duplication

TEST_F(CollectibleRecordTest, ADuplicateGetsValuesAndAFreshIdentityButNoLoans) {
    auto shelf = addField(*context, "Shelf", 0);
    auto bought = addField(*context, "Bought", 5);
    auto source = newThing();
    source->setTitle("Alien");
    source->setKwoid("1234");
    source->setIndex(4);
    source->setPurchaseYear("2001");
    source->setScaledImageSize(900);
    source->addUserDefinedValueFromString("B4", *shelf);
    source->addUserDefinedValueFromString("5-3-2010", *bought);
    auto tag = CBItem::objectWithEntityName("Tag", "DisplayName", Value("Gift"), context.get());
    source->addRelatedObject(tag.get(), "Tags");
    // The loan is attached both as the last loan and in the history, so the copy has two separate
    // relations to leave behind.
    auto loan = CBItem::newObjectWithEntityName("Loan", context.get());
    source->setRelatedObject(loan.get(), "LastLoan");
    source->addRelatedObject(loan.get(), "LoanHistory");
    // Cleared after the edits above, so a dirty copy cannot owe its flag to the source, and the
    // later check can show that duplicating does not touch the source.
    source->setDirty(false, false);

    CBCollectible* copy = CBCollectible::duplicate(*source, context.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->title(), "Alien");
    EXPECT_EQ(copy->purchaseYear(), "2001");
    EXPECT_NE(copy->getGUID(), source->getGUID());
    EXPECT_EQ(copy->getGUID().size(), 32u);
    EXPECT_NE(copy->uniqueIDValue(), source->uniqueIDValue());
    // The on-line id is dropped to null, not to the "0" that unlinking stores, so the copy starts
    // out unlinked.
    EXPECT_TRUE(copy->valueForKey("KWOID").isNull());
    EXPECT_TRUE(copy->getDirty());
    EXPECT_EQ(copy->getScaledImageSize(), 0);
    ASSERT_EQ(copy->tags().size(), 1u);
    // Relations are copied as references: the copy points to the same Tag object, not to a new
    // one.
    EXPECT_EQ(copy->tags().front(), tag.get());
    for (const auto& field : {shelf, bought}) {
        ASSERT_TRUE(copy->getUserDefinedValueForField(*field)) << field->fieldName();
        // Compared with the source's own text instead of a literal, so the check does not depend
        // on how a field of type 5 shows "5-3-2010".
        EXPECT_EQ(copy->getUserDefinedValueForField(*field)->strValue(),
                  source->getUserDefinedValueForField(*field)->strValue());
    }
    // The original keeps its loan; the copy has none.
    EXPECT_EQ(copy->lastLoan(), nullptr);
    EXPECT_TRUE(copy->loanHistory().empty());
    EXPECT_EQ(source->lastLoan(), loan.get());
    EXPECT_EQ(source->loanHistory().size(), 1u);
    EXPECT_FALSE(source->getDirty());
    // The stored form is the copy's own.
    std::string text = storedText(*copy);
    EXPECT_NE(text.find("<dirty>1</dirty>"), std::string::npos);
    EXPECT_EQ(text.find("scaledimagesize"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------------------------
// Data ranks

class RankTest : public CollectibleRecordTest {
protected:
    // The list kinds holds on to the object, so the bare pointer handed back stays valid for the
    // rest of the test.
    CBLookupItem* kind(const std::string& name) {
        auto made = CBItem::newObjectWithEntityName("Kind", name, context.get());
        kinds.push_back(made);
        return dynamic_cast<CBLookupItem*>(made.get());
    }
    platform::Bytes ranks(const CBDataRank::Ranking& ranking) { return CBDataRank::encode(ranking); }
    // Data that does not decode becomes the single entry -1, -1, so a failure cannot be mistaken
    // for an empty ranking.
    CBDataRank::Ranking decoded(const platform::Bytes& data) {
        return CBDataRank::decode(data).value_or(CBDataRank::Ranking{{-1, -1}});
    }

    std::vector<platform::ManagedObjectPtr> kinds;
};

// Plays a row of the edit window with a fixed check mark and records the temporary rank it is
// given. It does not own the item.
struct FakeProxy : CBRankedProxy {
    FakeProxy(CBItem* item, bool checked) : item(item), checked(checked) {}
    bool isChecked() const override { return checked; }
    CBItem* rankedItem() const override { return item; }
    void setTempRank(const Value& rank) override { tempRank = rank; }
    CBItem* item;
    bool checked;
    Value tempRank;
};

TEST_F(RankTest, TheLowestRankIsThePrimaryItem) {
    CBLookupItem* a = kind("a");
    CBLookupItem* b = kind("b");
    CBLookupItem* c = kind("c");
    struct Case {
        const char* name;
        CBDataRank::Ranking ranking;
        CBLookupItem* primary;
    };
    // The items are walked as a, b, c, and a tie goes to the later one: ranks 1, 1, 4 give b. In
    // the last case c has no entry, counts as 0 and so beats 1 and 2.
    const std::vector<Case> cases = {
        {"distinct ranks", {{a->uniqueIDValue(), 2}, {b->uniqueIDValue(), 0}, {c->uniqueIDValue(), 1}}, b},
        {"equal ranks: the last walked",
         {{a->uniqueIDValue(), 1}, {b->uniqueIDValue(), 1}, {c->uniqueIDValue(), 4}},
         b},
        {"a missing entry counts as 0", {{a->uniqueIDValue(), 1}, {b->uniqueIDValue(), 2}}, c},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(CBCollectible::lookupItemWithLowestRank({a, b, c}, ranks(k.ranking)), k.primary) << k.name;
    }
    // No items give null even with a readable ranking, and unreadable ranks give null even though
    // there are items to choose from.
    EXPECT_EQ(CBCollectible::lookupItemWithLowestRank({}, ranks({})), nullptr);
    const platform::Bytes garbage = {'x', 'y'};
    EXPECT_EQ(CBCollectible::lookupItemWithLowestRank({a, b}, garbage), nullptr);

    // An item without an entry gets a null temporary rank here, unlike the lookup above, where a
    // missing entry counts as 0.
    CBCollectible::assignTempRank(ranks({{a->uniqueIDValue(), 5}}), {a, b});
    EXPECT_EQ(a->tempRank().integerValue(), 5);
    EXPECT_TRUE(b->tempRank().isNull());
    // Ranks that cannot be decoded change nothing, so a still has the 5 from the call before.
    CBCollectible::assignTempRank(garbage, {a});
    EXPECT_EQ(a->tempRank().integerValue(), 5);
}

TEST_F(RankTest, NewItemsAppendInWalkOrder) {
    CBLookupItem* a = kind("a");
    CBLookupItem* b = kind("b");
    CBLookupItem* c = kind("c");
    // b keeps its stored rank 0 although it is walked second. The two without an entry follow in
    // walk order, a with 1 and c with 2.
    auto data = CBCollectible::updateDataRank(ranks({{b->uniqueIDValue(), 0}}), {a, b, c});
    EXPECT_EQ(decoded(data),
              (CBDataRank::Ranking{{b->uniqueIDValue(), 0}, {a->uniqueIDValue(), 1}, {c->uniqueIDValue(), 2}}));
    // Empty data counts as an empty ranking, not as a failure, so the first item starts at 0.
    EXPECT_EQ(decoded(CBCollectible::updateDataRank(platform::Bytes{}, {c})),
              (CBDataRank::Ranking{{c->uniqueIDValue(), 0}}));
}

TEST_F(RankTest, TheEditWindowsEndRenumbersTheCheckedItems) {
    CBLookupItem* a = kind("a");
    CBLookupItem* b = kind("b");
    CBLookupItem* c = kind("c");
    // The gaps in 3 and 7 are deliberate: the result has to be numbered from 0 again without
    // holes, in the old order.
    auto start = ranks({{a->uniqueIDValue(), 3}, {b->uniqueIDValue(), 7}});
    struct Case {
        const char* name;
        bool aChecked, bChecked, cChecked;
        CBDataRank::Ranking expected;
    };
    // Checked items without a rank come after the ranked ones, so c gets 2. An unchecked item
    // drops out and the others close up, which takes b from 7 to 0.
    const std::vector<Case> cases = {
        {"c newly checked",
         true,
         true,
         true,
         {{a->uniqueIDValue(), 0}, {b->uniqueIDValue(), 1}, {c->uniqueIDValue(), 2}}},
        {"a unchecked", false, true, false, {{b->uniqueIDValue(), 0}}},
    };
    for (const Case& k : cases) {
        // New proxies for each case, so a temporary rank left by the previous one cannot influence
        // the checks.
        FakeProxy pa(a, k.aChecked), pb(b, k.bChecked), pc(c, k.cChecked);
        // The vector type is written out to choose the overload that takes proxies over the one
        // for items used in the previous test.
        auto data = CBCollectible::updateDataRank(start, std::vector<CBRankedProxy*>{&pa, &pb, &pc});
        EXPECT_EQ(decoded(data), k.expected) << k.name;
        for (FakeProxy* p : {&pa, &pb, &pc}) {
            // The call gives unchecked proxies 9999 and leaves checked ones null: in the second
            // case a and c have 9999 and b has none.
            if (p->checked) {
                EXPECT_TRUE(p->tempRank.isNull()) << k.name;
            } else {
                EXPECT_EQ(p->tempRank.integerValue(), 9999) << k.name;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The overridable surface

TEST_F(CollectibleRecordTest, AbstractOperationsRaiseWithTheirNames) {
    auto thing = newThing();
    std::string out;
    // A name consists of the method up to its closing bracket and an optional ending that the
    // message carries after the fixed words. generateSearchField is called with its class name to
    // reach the base version past any override. The last row expects the name
    // exportConnectXMLToString: although getCloudV2XML is what gets called.
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"-[CBCollectible initializeCollection:]", [&] { thing->initializeCollection(nullptr); }},
        {"-[CBCollectible generateSearch]", [&] { thing->generateSearch(); }},
        {"-[CBCollectible generateSearchField]", [&] { thing->CBCollectible::generateSearchField(); }},
        {"-[CBCollectible getImageKeywords]", [&] { thing->getImageKeywords(); }},
        {"-[CBCollectible getAdditionalKeywords]", [&] { thing->getAdditionalKeywords(); }},
        {"-[CBCollectible getImageParams]", [&] { thing->getImageParams(); }},
        {"-[CBCollectible getNotificationParams]", [&] { thing->getNotificationParams(); }},
        {"-[CBCollectible getBarcode]", [&] { thing->getBarcode(); }},
        {"-[CBCollectible setBarcode:]", [&] { thing->setBarcode("1"); }},
        {"-[CBCollectible itemXPath]", [&] { thing->itemXPath(); }},
        {"-[CBCollectible updateConflictWithSyncItemWithXML:]",
         [&] { thing->updateConflictWithSyncItemWithXML(std::nullopt); }},
        {"-[CBCollectible exportXMLToString:includeImageTimeStamps:]: dit werkt niet",
         [&] { thing->exportXMLToString(out, true); }},
        {"-[CBCollectible exportConnectXMLToString:]: dit werkt niet", [&] { thing->getCloudV2XML(); }},
    };
    for (const auto& [name, call] : cases) {
        // Cuts just after the first closing bracket, so for a name that ends there the suffix is
        // empty, and otherwise it begins with the colon.
        std::string method = name.substr(0, name.find("]") + 1);
        std::string suffix = name.substr(method.size());
        try {
            call();
            // Reached only if the call returns normally; the loop then goes on, so one missing
            // raise does not hide the rows after it.
            ADD_FAILURE() << name << " did not raise";
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.name(), "AbstractMethod");
            EXPECT_EQ(e.reason(), "!!!!!!!!!!!!!!!!!!!! " + method + " is an abstract method" + suffix);
        }
    }
}

// These are the answers a subclass gets when it overrides nothing: unlike the operations in the
// previous test, they return a usable default instead of raising.
TEST_F(CollectibleRecordTest, BaseAnswersOfTheOverridableSurface) {
    auto thing = newThing();
    EXPECT_EQ(thing->generateExtraSearch(), nullptr);
    EXPECT_FALSE(thing->isBackCoverSyncSupported());
    EXPECT_FALSE(thing->imageTitle());
    // With no search item passed in, the item answers with itself.
    EXPECT_EQ(thing->getSearchItem(nullptr), thing.get());
    EXPECT_TRUE(thing->processOriginalXML("<x/>", CBQueryType::Add));
    EXPECT_EQ(thing->getTableViewType(), 1);
    EXPECT_TRUE(thing->children().isNull());
    EXPECT_EQ(thing->childrenCount(), 0);
    EXPECT_TRUE(thing->isLeafNode());
    // The names are selectors with one colon for each argument, so "setDirty:notify:" is the form
    // of setDirty with two arguments. They have to be known by name for calls made through
    // perform.
    for (const char* selector : {"setDirty:notify:", "getIsDirty", "checkedKwoID", "decreaseIndexNumber",
                                 "setFieldDefaults", "updateSearchField", "moveToCollection:"})
        EXPECT_TRUE(thing->respondsToSelector(selector)) << selector;
}

}  // namespace
}  // namespace trovex::modeltest
