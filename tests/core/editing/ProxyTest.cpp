/*
 * Tests the proxies that stand between the edit window's lists and the stored objects. Lookup
 * proxies represent one value, such as a genre, and turn a check state into relations of the
 * selected items; join-row proxies represent cast or crew rows and group equal rows of several
 * items. Edits pass through to the managed objects between prepareItemForBeginEdit and
 * prepareItemForEndEdit, while the multiple-edit kinds hold a decision until it is applied. The
 * tests check the movies and rows themselves as well as the proxy, since the two can differ.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "EditingTestSupport.h"
#include "core/editing/CBMovieProxies.h"
#include "core/editing/CBProxyItem.h"
#include "core/model/CBItem.h"
#include "core/registry/CBRegistries.h"
#include "platform/NamedOperations.h"

namespace trovex {
namespace {

using platform::ManagedObjectPtr;
using platform::ObjectPtr;
using platform::Value;

class ProxyTest : public editingtest::EditingTest {
protected:
    void SetUp() override {
        EditingTest::SetUp();
        // The kinds are registered before a test looks up a proxy class by its name.
        CBMovieProxies::registerKinds();
        a_ = movie("Action Town");
        b_ = movie("Blue Summer");
        ASSERT_TRUE(a_ && b_);
    }
    ObjectPtr obj(CBMovie* m) { return m->as<platform::Object>(); }
    // Gives null when the class made is not a CBProxyItem.
    CBProxyPtr proxyFor(const std::string& className, const ManagedObjectPtr& value) {
        return std::dynamic_pointer_cast<CBProxyItem>(
            CBMovieProxies::makeLookupProxy(CBProxyMetadata{.proxyClassName = className}, value));
    }
    bool hasGenre(CBMovie* m, const ManagedObjectPtr& genre) {
        const auto& genres = m->relatedObjects("Genres");
        return std::find(genres.begin(), genres.end(), genre.get()) != genres.end();
    }
    // Makes a complete join row: the actor and the character are set before the row joins the
    // movie. A null Value stands for a row without a character.
    ManagedObjectPtr castRow(CBMovie* m, const ManagedObjectPtr& actor, const Value& character) {
        ManagedObjectPtr row = CBItem::newObjectWithEntityName("Cast", std::nullopt, &context());
        row->setRelatedObject(actor.get(), "Actor");
        row->setValueForKey(character, "Character");
        m->addRelatedObject(row.get(), "Casts");
        return row;
    }
    static std::vector<CBProxyPtr> castProxies(const std::vector<ObjectPtr>& items) {
        // The value() call throws when there is no result, so this helper must not be given an
        // empty item list.
        return CBProxyItem::proxyOfClass(platform::classNamed("CBMovieProxyCast"), "Casts", items).value();
    }

    CBMovie* a_ = nullptr;
    CBMovie* b_ = nullptr;
};

TEST_F(ProxyTest, JoinRowsGroupByCompareKeys) {
    // The relation is copied first because deleting a row can change the list being walked.
    for (CBMovie* m : {a_, b_})
        for (platform::ManagedObject* row : std::vector<platform::ManagedObject*>(m->relatedObjects("Casts")))
            context().deleteObject(*row);
    ManagedObjectPtr ann = lookup("Actor", "Ann");
    ManagedObjectPtr bob = lookup("Actor", "Bob");
    // One item with three rows, two of them equal: three proxies, each managing that item.
    castRow(a_, ann, Value("Nurse"));
    castRow(a_, ann, Value("Nurse"));
    castRow(a_, bob, Value("Pilot"));
    std::vector<CBProxyPtr> one = castProxies({obj(a_)});
    // Equal rows of the same item are not merged: the two Nurse rows keep a proxy each.
    ASSERT_EQ(one.size(), 3u);
    for (const CBProxyPtr& p : one) EXPECT_EQ(p->managedCollectibles().size(), 1u);
    // An equal row of a second item joins the first proxy; a row without a character stands alone.
    castRow(b_, ann, Value("Nurse"));
    castRow(b_, bob, Value());
    castRow(a_, bob, Value());
    std::vector<CBProxyPtr> two = castProxies({obj(a_), obj(b_)});
    // Six rows give five proxies: only the Nurse row of b_ joins another, the first Nurse row of
    // a_. The two rows of Bob without a character stay apart although they look equal, which
    // leaves four proxies with a single row.
    ASSERT_EQ(two.size(), 5u);
    EXPECT_EQ(two[0]->managedItems().size(), 2u);
    EXPECT_EQ(two[0]->managedCollectibles().size(), 2u);
    EXPECT_EQ(two[0]->valueForKey("DisplayName").stringValue(), "Ann");  // the person's name
    EXPECT_EQ(std::count_if(two.begin(), two.end(), [](const CBProxyPtr& p) { return p->managedItems().size() == 1; }),
              4);
    // No items gives no result at all, which differs from an empty list of proxies.
    EXPECT_FALSE(CBProxyItem::proxyOfClass(platform::classNamed("CBMovieProxyCast"), "Casts", {}).has_value());
}

TEST_F(ProxyTest, CheckStatesAndTheMixedRestore) {
    ManagedObjectPtr genre = lookup("Genre", "Noir");
    a_->addRelatedObject(genre.get(), "Genres");
    CBProxyPtr proxy = proxyFor("CBMovieProxyGenre", genre);
    ASSERT_TRUE(proxy);
    proxy->setSelectedCollectibles({obj(a_), obj(b_)});
    // Only a_ holds the genre, so the state is mixed, written -1.
    EXPECT_EQ(proxy->isChecked(), -1);
    EXPECT_EQ(proxy->originalState(), -1);
    struct Step {
        int8_t given;
        bool a, b;
    };
    // 1 gives it to both, 0 takes it from both, -1 restores the holder found at binding.
    for (Step step : {Step{1, true, true}, Step{0, false, false}, Step{-1, true, false}, Step{1, true, true},
                      Step{-1, true, false}}) {
        // The steps build on each other. The second -1 follows a 1 and still gives the genre to a_
        // alone, so the restore goes by the state at binding and not by the step before.
        proxy->setValueForKey(Value(int64_t{step.given}), "isChecked");
        EXPECT_EQ(hasGenre(a_, genre), step.a) << int(step.given);
        EXPECT_EQ(hasGenre(b_, genre), step.b) << int(step.given);
    }
    // Bound where nobody holds it: -1 toggles.
    proxy->setValueForKey(Value(int64_t{0}), "isChecked");
    // The original state is read when the items are bound, so they are bound again after the genre
    // was taken from both; otherwise -1 would still restore a_.
    proxy->setSelectedCollectibles({obj(a_), obj(b_)});
    EXPECT_EQ(proxy->originalState(), 0);
    proxy->setIsChecked(-1);
    EXPECT_TRUE(hasGenre(a_, genre) && hasGenre(b_, genre));
    proxy->setIsChecked(-1);
    EXPECT_FALSE(hasGenre(a_, genre) || hasGenre(b_, genre));
    // The relation is the truth: a change made elsewhere shows at once.
    b_->addRelatedObject(genre.get(), "Genres");
    // Now b_ alone holds the genre, so the state is mixed again without any call to the proxy in
    // between.
    EXPECT_EQ(proxy->valueForKey("isChecked").integerValue(), -1);
    // Bound to nothing: no collectibles, 0 and 0.
    proxy->setSelectedCollectibles({});
    EXPECT_TRUE(proxy->managedCollectibles().empty());
    EXPECT_EQ(proxy->isChecked(), 0);
    EXPECT_EQ(proxy->originalState(), 0);
}

TEST_F(ProxyTest, LinkedKeysWriteThroughOnlyWhilePrepared) {
    ManagedObjectPtr genre = lookup("Genre", "Noir");
    CBProxyPtr proxy = proxyFor("CBMovieProxyGenre", genre);
    // Before the edit begins, the write stays on the proxy and the genre keeps its name.
    proxy->setValueForKey(Value("Before"), "DisplayName");
    EXPECT_EQ(genre->valueForKey("DisplayName").stringValue(), "Noir");
    proxy->prepareItemForBeginEdit();
    EXPECT_EQ(proxy->valueForKey("DisplayName").stringValue(), "Noir");  // copied at begin
    proxy->setValueForKey(Value("Neo-noir"), "DisplayName");
    EXPECT_EQ(genre->valueForKey("DisplayName").stringValue(), "Neo-noir");
    // From here on a write no longer reaches the genre, which keeps the last name given during the
    // edit.
    proxy->prepareItemForEndEdit();
    proxy->setValueForKey(Value("After"), "DisplayName");
    EXPECT_EQ(genre->valueForKey("DisplayName").stringValue(), "Neo-noir");
    EXPECT_EQ(proxy->valueForKey("theSortName").stringValue(), "");

    // The format's rank goes to the format value while prepared; the multiple-edit format has none.
    ManagedObjectPtr format = lookup("Format", "Laserdisc");
    CBProxyPtr ranked = proxyFor("CBMovieProxyFormat", format);
    ranked->prepareItemForBeginEdit();
    ranked->setValueForKey(Value(int64_t{9999}), "tempRank");
    EXPECT_EQ(format->valueForKey("tempRank").integerValue(), 9999);
    EXPECT_EQ(ranked->description(),
              "CBMovieProxyFormat: DisplayName: Laserdisc, keyPath: Formats, isChecked: 0, tempRank 9999");
    CBProxyPtr multiple = proxyFor("CBMovieProxyFormatMultipleEdit", format);
    // Without tempRank among its linked keys, this kind does not pass a rank on to the format.
    EXPECT_EQ(multiple->linkedKeys(), std::vector<std::string>{"DisplayName"});
}

TEST_F(ProxyTest, MultipleEditAppliesItsDecisionAtTheEnd) {
    ManagedObjectPtr genre = lookup("Genre", "Noir");
    a_->addRelatedObject(genre.get(), "Genres");
    CBProxyPtr proxy = proxyFor("CBMovieProxyGenreMultipleEdit", genre);
    EXPECT_EQ(proxy->isChecked(), -1);
    proxy->setSelectedCollectibles({obj(a_), obj(b_)});  // binds nothing
    EXPECT_TRUE(proxy->selectedCollectibles().empty());
    proxy->setIsChecked(1);
    EXPECT_FALSE(hasGenre(b_, genre));  // only recorded
    // The order matters, as each decision acts on what the last one left. -1 comes first and
    // changes nothing, so a_ alone still holds the genre; then 1 gives it to both and 0 takes it
    // from both.
    for (auto [decision, a, b] : {std::tuple{int8_t(-1), true, false}, std::tuple{int8_t(1), true, true},
                                  std::tuple{int8_t(0), false, false}}) {
        proxy->setIsChecked(decision);
        proxy->applyToSelectedCollectibles({obj(a_), obj(b_)});
        EXPECT_EQ(hasGenre(a_, genre), a);
        EXPECT_EQ(hasGenre(b_, genre), b);
    }
    // Back to -1, the undecided state a new proxy of this kind starts in.
    proxy->resetProxyItem();
    EXPECT_EQ(proxy->isChecked(), -1);
}

TEST_F(ProxyTest, CrewRoleCaptionsSetRoleIDOnEveryRow) {
    ManagedObjectPtr person = lookup("CreditPerson", "Cleo");
    std::vector<ManagedObjectPtr> rows;
    for (CBMovie* m : {a_, b_}) {
        ManagedObjectPtr row = CBItem::newObjectWithEntityName("Crew", std::nullopt, &context());
        row->setRelatedObject(person.get(), "CreditPerson");
        // The same person and the same role id make the two rows equal, so they are grouped under
        // one proxy.
        row->setValueForKey(Value(int64_t{1}), "RoleID");
        m->addRelatedObject(row.get(), "Crew");
        rows.push_back(row);
    }
    std::vector<CBProxyPtr> proxies =
        CBProxyItem::proxyOfClass(platform::classNamed("CBMovieProxyCrew"), "Crew", {obj(a_), obj(b_)}).value();
    // The movies may have other crew rows, so the proxy is picked by its two rows and not by its
    // position.
    auto it =
        std::find_if(proxies.begin(), proxies.end(), [](const CBProxyPtr& p) { return p->managedItems().size() == 2; });
    ASSERT_NE(it, proxies.end());
    CBProxyPtr crew = *it;
    crew->prepareItemForBeginEdit();
    const CBRegistries& registries = delegate_.registries();
    // The captions come from the registries, so the test does not depend on their wording. Writing
    // a caption to "role" is turned into a role id: 1 for the director, 2 for the producer.
    std::string director = *registries.fieldNameMetadataForMetaDataKey("dfDirector").fieldName;
    std::string producer = *registries.fieldNameMetadataForMetaDataKey("dfProducer").fieldName;
    EXPECT_EQ(crew->valueForKey("role").stringValue(), director);
    crew->setValueForKey(Value(producer), "role");
    for (const ManagedObjectPtr& row : rows) EXPECT_EQ(row->valueForKey("RoleID").integerValue(), 2);
    EXPECT_EQ(crew->valueForKey("role").stringValue(), producer);
    // A caption of no role field gives no role id, on the proxy and every row.
    crew->setValueForKey(Value("No such caption"), "role");
    for (const ManagedObjectPtr& row : rows) EXPECT_TRUE(row->valueForKey("RoleID").isNull());
    // Losing the role does not detach the person from the proxy.
    EXPECT_EQ(crew->valueForKey("Person").objectAs<platform::ManagedObject>(), person);
}

TEST_F(ProxyTest, TagProxiesSortOnTheirOwnName) {
    // The names are created out of order, so a list in creation order would fail the check.
    for (const char* name : {"zeta", "alpha", "mid"}) lookup("Tag", name);
    std::optional<CBDocument::ProxyList> tags = document().proxiesForKey("Tag");
    ASSERT_TRUE(tags);
    std::vector<std::string> names;
    for (const ObjectPtr& p : *tags)
        names.push_back(
            std::dynamic_pointer_cast<CBProxyItem>(p)->lastManagedItem()->valueForKey("DisplayName").stringValue());
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(names, sorted);
    // An empty list would also count as sorted; this shows that the new tags are really in it.
    EXPECT_NE(std::find(names.begin(), names.end(), "alpha"), names.end());
}

TEST_F(ProxyTest, RemoveDeletesTheRowsAndNewRowsJoinAtOnce) {
    CBProxyPtr cast = std::dynamic_pointer_cast<CBProxyItem>(platform::classNamed("CBMovieProxyCast")->make());
    size_t before = a_->relatedObjects("Casts").size();
    // Creates one Cast row with the given rank and adds it to the movie at once, before any edit
    // is prepared.
    cast->initWithManagedCollectibles({obj(a_)}, "Cast", {{"Rank", Value(int64_t{7})}}, &context());
    ASSERT_EQ(a_->relatedObjects("Casts").size(), before + 1);
    EXPECT_EQ(cast->lastManagedItem()->valueForKey("Rank").integerValue(), 7);
    cast->prepareItemForBeginEdit();
    cast->setValueForKey(Value("Captain"), "Character");
    EXPECT_EQ(cast->lastManagedItem()->valueForKey("Character").stringValue(), "Captain");
    // Deletes the row itself, not just the proxy's hold on it, and ends the prepared state. The
    // movie's cast is back to its earlier size.
    cast->remove();
    EXPECT_TRUE(cast->managedItems().empty());
    EXPECT_FALSE(cast->itemPrepared());
    EXPECT_EQ(a_->relatedObjects("Casts").size(), before);
}

}  // namespace
}  // namespace trovex
