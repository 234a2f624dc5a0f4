// Folder-tree nodes as data, and the rows of a list of changes.
#include <gtest/gtest.h>

#include "ModelTestFixture.h"
#include "core/model/CBFolder.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBSyncCollectible.h"
#include "core/registry/CBRegistries.h"
#include "platform/NotificationCenter.h"

namespace trovex::modeltest {
namespace {

using platform::Value;

// Pins the state a node has straight after construction, before any list or collectible is set on
// it.
TEST(CBFolderTest, NewNodeStartsPlain) {
    CBFolderMetadata genre{.displayName = "Genre", .lookupItemsKeyPath = "Genres"};
    CBFolder root(nullptr, Value(), CBFolderMetadataNull, 0, nullptr);
    // Must come before the child is built: the child starts with its parent's setting.
    root.setAlwaysBuild(true);
    CBFolder node(&root, Value("Drama"), genre, 1, nullptr);
    EXPECT_EQ(node.parentFolder(), &root);
    EXPECT_EQ(node.folderItem(), Value("Drama"));
    EXPECT_EQ(node.folderMetadata(), genre);
    EXPECT_EQ(node.folderLevel(), 1);
    EXPECT_FALSE(node.isCollectible());
    EXPECT_FALSE(node.isLeaf());
    EXPECT_FALSE(node.neverShowBadge());
    EXPECT_FALSE(node.parsedSubFolders());
    EXPECT_FALSE(node.hasSubFolders());
    EXPECT_TRUE(node.theFolderIcon().isNull());
    EXPECT_EQ(node.tableViewTypeWhenSelected(), CBFolder::kMainListTableViewType);
    EXPECT_TRUE(node.alwaysBuild());  // inherited
    // Naming a parent in the constructor does not add the node to the parent's list; that takes a
    // call to setChildFolders.
    EXPECT_FALSE(root.childFolders());
}

class FolderItemsTest : public ModelTest {
protected:
    std::shared_ptr<TestThing> newThing() {
        return std::dynamic_pointer_cast<TestThing>(CBItem::newObjectWithEntityName("Thing", context.get()));
    }
};

// The decision rests on the last node alone. A list that begins with an item's node is kept if a
// plain one ends it, and an empty list is stored as an empty list, not as a missing one.
TEST_F(FolderItemsTest, ChildListIsKeptOnlyWhenItsLastNodeHasNoCollectible) {
    auto thing = newThing();
    CBFolder parent(nullptr, Value(), CBFolderMetadataNull, 0, context.get());
    // The nodes hold a plain pointer to parent, which is why parent is declared before them and
    // stays alive for the whole test.
    auto plain = [&] { return std::make_shared<CBFolder>(&parent, Value(), CBFolderMetadataNull, 1, context.get()); };
    auto ofItem = [&] {
        auto node = plain();
        node->setTheCollectible(thing);
        return node;
    };
    struct Case {
        const char* name;
        std::vector<CBFolder::Ptr> children;
        bool kept;
    };
    std::vector<Case> cases{
        {"plain nodes", {plain(), plain()}, true},
        {"last of an item", {plain(), ofItem()}, false},
        {"first of an item", {ofItem(), plain()}, true},
        {"empty", {}, true},
    };
    for (const Case& c : cases) {
        // Gives the parent a list first, so that a rejected list is seen to clear the old one and
        // not just to be ignored.
        parent.setChildFolders({plain()});  // a previous list is always dropped
        parent.setChildFolders(c.children);
        ASSERT_EQ(parent.childFolders().has_value(), c.kept) << c.name;
        if (c.kept) {
            // Compares shared pointers, so the very same nodes must come back in the same order.
            EXPECT_EQ(*parent.childFolders(), c.children) << c.name;
        }
    }
}

TEST_F(FolderItemsTest, CollectiblesAreKeptOnceRootItemsAsGiven) {
    auto a = newThing();
    auto b = newThing();
    CBFolder node(nullptr, Value(), CBFolderMetadataNull, 0, context.get());
    // Duplicates are dropped and the first occurrence sets the order, so a, b, a, b becomes a, b.
    // The root items below keep their repeats.
    node.setCollectibles({a, b, a, b});
    EXPECT_EQ(node.collectibles(), (CBFolder::Items{a, b}));
    node.setRootItems({a, a});
    EXPECT_EQ(node.rootItems(), (CBFolder::Items{a, a}));
}

class SyncRowTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // Collects the sender of each announcement, so a test can check both how many there were
        // and which row sent them.
        observer = platform::NotificationCenter::defaultCenter().addObserverForName(
            CBSyncCollectible::kChosenChangesChanged, Value(),
            [this](const platform::Notification& n) { posted.push_back(n.object); });
    }
    void TearDown() override {
        // The observer captures this and the notification centre outlives the fixture, so it has
        // to be removed here. The registries and the class provider are reset for the same reason:
        // one test sets its own.
        platform::NotificationCenter::defaultCenter().removeObserver(observer);
        CBModelEnvironment::setRegistries(nullptr);
        CBModelEnvironment::setSyncCollectibleClassProvider(nullptr);
        ModelTest::TearDown();
    }
    platform::NotificationCenter::Token observer;
    std::vector<Value> posted;
};

TEST_F(SyncRowTest, NewRowIsChosenAndAnnouncedOnce) {
    auto row = CBSyncCollectible::make("CBSyncCollectible");
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->toProcess());
    EXPECT_EQ(row->syncStatus(), 0u);
    // The row is already chosen when make returns, and that first choice is announced exactly
    // once.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].object().get(), row.get());
    // An empty name, an unknown class and existing classes that are not rows all give no row. The
    // unchanged count below shows that they announce nothing either.
    for (const char* notARow : {"", "NoSuchClass", "CBItem", "TestThing"})
        EXPECT_FALSE(CBSyncCollectible::make(notARow)) << notARow;
    EXPECT_EQ(posted.size(), 1u);
}

TEST_F(SyncRowTest, ChoosingAnnouncesUnlessSilent) {
    auto row = CBSyncCollectible::make("CBSyncCollectible");
    std::vector<std::string> changes;
    // The key arrives as a string view, so it is copied into a string to outlive the callback.
    row->setChangeObserver([&](const CBSyncCollectible&, std::string_view key) { changes.emplace_back(key); });
    posted.clear();
    // The flag is changed in three ways: by a direct silent call, by the same call through its
    // selector, and by key. The change observer hears of all three, but only the change by key
    // posts an announcement, so posted ends with one entry.
    row->silentlySetToProcess(Value(int64_t{0}));
    EXPECT_FALSE(row->toProcess());
    EXPECT_TRUE(posted.empty());
    row->perform("silentlySetToProcess:", {Value(int64_t{1})});
    EXPECT_TRUE(row->toProcess());
    row->setValueForKey(Value(false), "toProcess");
    EXPECT_FALSE(row->toProcess());
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_EQ(changes, (std::vector<std::string>{"toProcess", "toProcess", "toProcess"}));
}

TEST_F(SyncRowTest, ColourFollowsTheStatus) {
    // Status 4 has no colour of its own and falls back to the one for status 0.
    struct Case {
        uint64_t status;
        CBSyncRowColor color;
    } cases[] = {{0, CBSyncRowColor::ControlText},
                 {1, CBSyncRowColor::Green},
                 {2, CBSyncRowColor::Orange},
                 {3, CBSyncRowColor::Red},
                 {4, CBSyncRowColor::ControlText}};
    CBSyncCollectible row;
    for (const Case& c : cases) {
        row.setSyncStatus(c.status);
        EXPECT_EQ(row.textColor(), c.color) << c.status;
    }
}

TEST_F(SyncRowTest, ArchivedRowReadsBackChosenWithoutStatusOrAnnouncement) {
    auto row = CBSyncCollectible::make("CBSyncCollectible");
    row->setValueForKey(Value(int64_t{42}), "UniqueID");
    row->setValueForKey(Value("1999"), "Year");
    // Status and choice are set away from their defaults, so the values read back below must come
    // from a fresh row and not from the archive.
    row->setSyncStatus(3);
    row->setToProcess(false);
    platform::Value::Dictionary archive = row->encodeWithCoder();
    EXPECT_EQ(archive.count("syncStatus"), 0u);
    EXPECT_EQ(archive.count("toProcess"), 0u);
    // Drops the announcements made while the row was prepared; decoding, unlike make, must add
    // none.
    posted.clear();

    auto back = CBSyncCollectible::decode(archive);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->uniqueID(), Value(int64_t{42}));
    EXPECT_EQ(back->Year(), "1999");
    EXPECT_TRUE(back->toProcess());
    EXPECT_EQ(back->syncStatus(), 0u);
    EXPECT_TRUE(posted.empty());

    // An archive can only make rows.
    for (const char* other : {"CBItem", "NoSuchClass"}) {
        // The archive names the class to create. A class that is not a row, an unknown name and a
        // missing entry all make decode return nothing.
        archive[CBSyncCollectible::kClassKey] = Value(other);
        EXPECT_FALSE(CBSyncCollectible::decode(archive)) << other;
    }
    archive.erase(CBSyncCollectible::kClassKey);
    EXPECT_FALSE(CBSyncCollectible::decode(archive));
}

TEST_F(SyncRowTest, CollectibleFillsItsRowThroughTheSyncRowRegistry) {
    class Rows : public CBRegistryRows {
    public:
        std::vector<CBSyncItemMetadata> syncItemRows() const override {
            // Each row names a key to read from the collectible and the setter to call on the sync
            // row. The second reads Notes into the year on purpose, so "2001" can only arrive
            // there by way of this table.
            return {{"ID", "UniqueID", "setUniqueID:", "id"},
                    {"Year", "Notes", "setYear:", "year"},
                    {"Title", "Title", "setTitle:", "title"}};  // a row without that setter skips it
        }
        std::vector<std::string> syncItemColumnTitles() const override { return {"ID", "Year", "Title", "Other"}; }
    };
    CBRegistries registries{std::make_shared<Rows>()};
    registries.initSyncItemMetadata();
    CBModelEnvironment::setRegistries(&registries);
    auto thing = std::dynamic_pointer_cast<TestThing>(CBItem::newObjectWithEntityName("Thing", context.get()));
    thing->setNotes("2001");

    // Called before the class provider is set, to show that the registry rows alone are not enough
    // to make a row.
    EXPECT_FALSE(thing->generateExportInfo());  // no row class named
    CBModelEnvironment::setSyncCollectibleClassProvider([] { return std::string("CBSyncCollectible"); });
    auto row = thing->generateExportInfo();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->uniqueID(), Value(thing->uniqueIDValue()));
    EXPECT_EQ(row->Year(), "2001");
    EXPECT_TRUE(row->toProcess());
    // Filling in the values posts nothing more; the single announcement is the one from creating
    // the row.
    EXPECT_EQ(posted.size(), 1u);
}

}  // namespace
}  // namespace trovex::modeltest
