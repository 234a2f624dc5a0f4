#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MovieTestFixture.h"
#include "core/model/CBItem.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/NotificationCenter.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/RelationshipDescription.h"

namespace trovex {
namespace {

using platform::ManagedObjectPtr;
using platform::Value;

// The edit strings (movie, disc, box set, loan, cast and crew rows) mirror a to-one relationship each. Whichever
// way the relationship is set, the string must show it at once: an edit started afterwards reads the string and
// writes it back, so a stale empty string would clear the stored value.
class MovieEditStringsTest : public moviemodeltest::MovieTestFixture {
protected:
    MovieEditStringsTest()
        : MovieTestFixture({.folderName = "trovex-edit-strings", .storeName = "strings.sqlite", .parsing = false}) {}

    // The item's entity from its class ("CBDisc" -> "Disc").
    static std::string entityOf(const std::string& className) { return className.substr(2); }

    ManagedObjectPtr insert(platform::ManagedObjectContext& in, const std::string& entity) {
        ManagedObjectPtr object = CBItem::newObjectWithEntityName(entity, &in);
        keep.push_back(object);
        return object;
    }
    ManagedObjectPtr lookup(platform::ManagedObjectContext& in, const std::string& entity, const std::string& name) {
        ManagedObjectPtr object = CBItem::objectWithEntityName(entity, "DisplayName", Value(name), &in);
        keep.push_back(object);
        return object;
    }
    // The string as shown, and as a fresh load of the item's strings would show it.
    static std::pair<std::string, std::string> shownAndReloaded(CBItem& item, const std::string& key) {
        Value shown = item.valueForKey(key);
        item.reloadTransients();
        Value reloaded = item.valueForKey(key);
        return {shown.isString() ? shown.string() : "", reloaded.isString() ? reloaded.string() : ""};
    }
};

enum class Path { ItemSide, OtherSide, MergedFromAnotherContext };

TEST_F(MovieEditStringsTest, EveryEditStringFollowsItsRelationshipWhicheverWayItIsSet) {
    std::vector<CBTransientMetadata> rows;
    for (const CBTransientMetadata& row : CBMovieRegistryRows().transientRows())
        if (row.relationshipKey && row.lookupEntityName) rows.push_back(row);
    ASSERT_FALSE(rows.empty());

    for (Path path : {Path::ItemSide, Path::OtherSide, Path::MergedFromAnotherContext}) {
        for (const CBTransientMetadata& row : rows) {
            const std::string relationship = *row.relationshipKey;
            SCOPED_TRACE(row.className + "." + row.transientKey + " path " + std::to_string(static_cast<int>(path)));
            auto item = std::dynamic_pointer_cast<CBItem>(insert(*context, entityOf(row.className)));
            ASSERT_TRUE(item);
            const platform::RelationshipDescription* r = item->entity().relationship(relationship);
            ASSERT_TRUE(r && r->isToOne());
            const std::string name = "Name of " + row.transientKey;
            // A disc or credit without its movie is dropped at save.
            if (const auto* owner = item->entity().relationship("Movie"); owner && owner->isToOne())
                item->setRelatedObject(insert(*context, "Movie").get(), *owner);

            if (path == Path::ItemSide) {
                ManagedObjectPtr value = lookup(*context, *row.lookupEntityName, name);
                item->setValueForKey(Value(std::static_pointer_cast<platform::Object>(value)), relationship);
            } else if (path == Path::OtherSide) {
                ASSERT_TRUE(r->inverse);
                ManagedObjectPtr value = lookup(*context, *row.lookupEntityName, name);
                if (r->inverse->toMany)
                    value->addRelatedObject(item.get(), *r->inverse);
                else
                    value->setRelatedObject(item.get(), *r->inverse);
            } else {
                // Another context (an import, a sync) sets it and saves; this one merges the save.
                save();
                auto other = std::make_shared<platform::ManagedObjectContext>(context->coordinator());
                ManagedObjectPtr there = other->objectWithID(item->objectID());
                ASSERT_TRUE(there);
                ManagedObjectPtr value = lookup(*other, *row.lookupEntityName, name);
                there->setRelatedObject(value.get(), *there->entity().relationship(relationship));
                auto token = platform::NotificationCenter::defaultCenter().addObserverForName(
                    platform::kManagedObjectContextDidSaveNotification, other->notificationObject(),
                    [this](const platform::Notification& n) {
                        context->mergeChangesFromContextDidSaveNotification(n);
                    });
                platform::StoreError error;
                EXPECT_TRUE(other->save(&error)) << error.message;
                platform::NotificationCenter::defaultCenter().removeObserver(token);
                ASSERT_NE(item->relatedObject(*r), nullptr);
            }
            auto [shown, reloaded] = shownAndReloaded(*item, row.transientKey);
            EXPECT_FALSE(reloaded.empty());
            EXPECT_EQ(shown, reloaded);

            // Taking the value away empties the string the same way.
            item->setRelatedObject(nullptr, *r);
            auto [shownAfter, reloadedAfter] = shownAndReloaded(*item, row.transientKey);
            EXPECT_EQ(shownAfter, reloadedAfter);
        }
    }
}

// An edit string asked of an item not read yet, or given back to the store, names its value as the read item does:
// the item reads its row first.
TEST_F(MovieEditStringsTest, AnItemNotReadOrGivenBackAnswersItsEditStrings) {
    std::vector<CBTransientMetadata> rows;
    for (const CBTransientMetadata& row : CBMovieRegistryRows().transientRows())
        if (row.relationshipKey && row.lookupEntityName && row.className == "CBMovie") rows.push_back(row);
    ASSERT_FALSE(rows.empty());
    std::vector<ManagedObjectPtr> made;
    for (const CBTransientMetadata& row : rows) {
        auto item = std::dynamic_pointer_cast<CBItem>(insert(*context, entityOf(row.className)));
        ASSERT_TRUE(item);
        ManagedObjectPtr value = lookup(*context, *row.lookupEntityName, "Name of " + row.transientKey);
        item->setValueForKey(Value(std::static_pointer_cast<platform::Object>(value)), *row.relationshipKey);
        made.push_back(item);
    }
    save();
    std::vector<platform::ManagedObjectID> ids;
    for (const ManagedObjectPtr& item : made) ids.push_back(item->objectID());
    for (const char* state : {"not read", "given back"}) {
        auto fresh = std::make_shared<platform::ManagedObjectContext>(context->coordinator());
        std::vector<ManagedObjectPtr> items(ids.size());
        // A list's fetch, a batch at a time: beyond its first batch the items are not read.
        platform::FetchRequest request("Movie");
        request.setFetchBatchSize(1);
        for (const ManagedObjectPtr& fetched : fresh->executeFetchRequest(request))
            for (size_t i = 0; i < ids.size(); ++i)
                if (fetched->objectID() == ids[i]) items[i] = fetched;
        if (std::string_view(state) == "given back") {
            std::vector<platform::ManagedObject*> read;
            for (const ManagedObjectPtr& item : items) {
                (void)item->valueForKey("Title");
                read.push_back(item.get());
            }
            (void)fresh->turnIntoFaults(read, 64);
        }
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(std::string(state) + " " + rows[i].className + "." + rows[i].transientKey);
            ASSERT_TRUE(items[i]);
            if (!items[i]->isFault()) continue;  // the first batch
            EXPECT_EQ(items[i]->valueForKey(rows[i].transientKey).stringValue(), "Name of " + rows[i].transientKey);
        }
    }
}

}  // namespace
}  // namespace trovex
