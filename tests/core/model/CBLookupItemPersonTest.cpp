/*
 * Checks how pick-list values and persons split a display name into article, name parts and sort
 * name, how they build it back, and what rests on those fields: image paths, XML text and usage
 * counts. The fixture makes objects by entity name in one shared context and holds their owning
 * pointers, so tests can work with raw typed pointers. Deriving fields is a separate step: a test
 * gives an object its display name, calls generateFieldsFromDisplayName and then reads the parts.
 * Tests that need folders install global providers and set them back to null at their end.
 */
#include <gtest/gtest.h>

#include "ModelTestFixture.h"
#include "core/model/CBImageKeyword.h"
#include "core/model/CBImageParam.h"
#include "core/model/CBItem.h"
#include "core/model/CBLoan.h"
#include "core/model/CBLoaner.h"
#include "core/model/CBLookupItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBOwner.h"
#include "core/model/CBPerson.h"
#include "core/model/CBUserDefinedLookupItem.h"
#include "core/support/CBResources.h"
#include "platform/NamedOperations.h"

namespace trovex::modeltest {
namespace {

using platform::Value;

class NamingTest : public ModelTest {
protected:
    // The entity must be made as a CBLookupItem: a failed dynamic_cast gives null, and the tests
    // use the pointer without a check.
    CBLookupItem* lookup(const char* displayName) {
        auto p = CBItem::newObjectWithEntityName("Kind", std::string(displayName), context.get());
        // The caller gets a bare pointer, so this copy is what keeps the object owned once p goes
        // out of scope.
        keep.push_back(p);
        return dynamic_cast<CBLookupItem*>(p.get());
    }
    // T must fit the entity name, because the cast is checked only at run time. The default suits
    // any entity whose class derives from CBPerson; a test names a subclass when it needs that
    // subclass's own methods.
    template <class T = CBPerson>
    T* person(const char* entity, const char* displayName) {
        auto p = CBItem::newObjectWithEntityName(entity, std::string(displayName), context.get());
        keep.push_back(p);
        return dynamic_cast<T*>(p.get());
    }
    // The standard defaults are shared, so a value set here reaches objects that already exist,
    // without being handed to them.
    void setDefault(const char* key, Value v) { platform::UserDefaults::standard().setObject(v, key); }
    std::vector<platform::ManagedObjectPtr> keep;
};

// An article is split off only if another word follows: "The" alone stays the name, and "Theatre"
// is not cut. Its case is kept as typed. For "  a  Bridge " the outer blanks and the double gap
// go, leaving article "a", name "Bridge" and sort name "Bridge, a".
TEST_F(NamingTest, PickListFieldsFromDisplayName) {
    struct Case {
        const char* display;
        const char* the;
        const char* name;
        const char* sortName;
        const char* theSortName;
    } cases[] = {
        {"The Long Road", "The", "Long Road", "Long Road, The", "Long Road, The"},
        {"THE LONG ROAD", "THE", "LONG ROAD", "LONG ROAD, THE", "LONG ROAD, THE"},
        {"  a  Bridge ", "a", "Bridge", "Bridge, a", "Bridge, a"},
        {"Theatre", "", "Theatre", "Theatre", "Theatre"},
        {"The", "", "The", "The", "The"},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        CBLookupItem* v = lookup(c.display);
        v->generateFieldsFromDisplayName();
        EXPECT_EQ(v->the(), c.the) << c.display;
        EXPECT_EQ(v->name(), c.name) << c.display;
        EXPECT_EQ(v->sortName(), c.sortName) << c.display;
        EXPECT_EQ(v->theSortName(), c.theSortName) << c.display;
    }
    // Without a sort name the article is dropped for sorting.
    CBLookupItem* bare = lookup("The Long Road");
    // No fields were generated for this object, so the result is worked out from the display name
    // alone, and the article is not put at the end as it is in the table above.
    EXPECT_EQ(bare->theSortName(), "Long Road");
    // The letter follows the sorting text, so the value files under L and not under the T of its
    // display name.
    EXPECT_EQ(bare->firstLetter(), "L");
}

// Generating fields a second time must also write the empty article. If "The" were left from the
// first name, building the display name from the fields would give "The Long Road Home".
TEST_F(NamingTest, RenamingWithoutArticleClearsTheOldOne) {
    CBLookupItem* v = lookup("The Long Road");
    v->generateFieldsFromDisplayName();
    v->setDisplayName("Long Road Home");
    v->generateFieldsFromDisplayName();
    EXPECT_EQ(v->the(), "");
    EXPECT_EQ(v->name(), "Long Road Home");
    EXPECT_EQ(v->sortName(), "Long Road Home");
    v->generateDisplayNameFromFields();
    EXPECT_EQ(v->displayName(), "Long Road Home");
}

TEST_F(NamingTest, PickListDisplayNameFromFields) {
    CBLookupItem* v = lookup("old");
    v->setName("Long Road");
    v->setThe("The");
    // The setters leave the display name alone; it stays "old" until this call joins article,
    // space and name.
    v->generateDisplayNameFromFields();
    EXPECT_EQ(v->displayName(), "The Long Road");
    // The article is still "The" here, so the unchanged result shows that an article without a
    // name does not replace the display name.
    v->setName("");
    v->generateDisplayNameFromFields();
    EXPECT_EQ(v->displayName(), "The Long Road");  // no name: unchanged
}

// A comma decides first: the text before the first one is the last name and all the rest is the
// first name, so "Smith, John, Jr." gives "John, Jr.". Without a comma a leading article is taken
// off and the rest is the last name. Otherwise the first word is the first name and the remaining
// words the last name, and a single word is a last name only.
TEST_F(NamingTest, PersonFieldsFromDisplayName) {
    struct Case {
        const char* display;
        const char* first;
        const char* last;
        const char* the;
        const char* sortName;
    } cases[] = {
        {"Smith, John", "John", "Smith", "", "Smith, John"},
        {"Smith, John, Jr.", "John, Jr.", "Smith", "", "Smith, John, Jr."},
        {"John Ronald Smith", "John", "Ronald Smith", "", "Ronald Smith, John"},
        {"The Rovers", "", "Rovers", "The", "Rovers, The"},
        {"Zendra", "", "Zendra", "", "Zendra"},
    };
    for (const Case& c : cases) {
        CBPerson* p = person("Owner", c.display);
        p->generateFieldsFromDisplayName();
        EXPECT_EQ(p->firstName(), c.first) << c.display;
        EXPECT_EQ(p->lastName(), c.last) << c.display;
        EXPECT_EQ(p->the(), c.the) << c.display;
        EXPECT_EQ(p->sortName(), c.sortName) << c.display;
    }
    // A user-defined pick-list value is a person too.
    CBPerson* genre = person("UserDefinedLookupItem", "Science Fiction");
    // The person rule applies to any two words, so the value sorts under its second word, as
    // "Fiction, Science".
    genre->generateFieldsFromDisplayName();
    EXPECT_EQ(genre->firstName(), "Science");
    EXPECT_EQ(genre->lastName(), "Fiction");
    EXPECT_EQ(genre->sortName(), "Fiction, Science");
    // A person's sort key is never shortened.
    EXPECT_EQ(person("Owner", "The Rovers")->theSortName(), "The Rovers");
}

TEST_F(NamingTest, PersonDisplayForms) {
    CBPerson* p = person("Owner", "John Smith");
    p->setLastName("Smith");
    p->setFirstName("John");
    EXPECT_EQ(p->displayNameOrFirstLastName(), "John Smith");
    // The preference is read at the time of the call: the same object changes its form with no
    // field touched.
    setDefault("kPreferencesShowLastFirstName", Value(1));
    EXPECT_EQ(p->displayNameOrFirstLastName(), "Smith, John");
    // With one name part empty the display name is used instead, which avoids a text such as
    // "Smith, ".
    p->setFirstName("");
    EXPECT_EQ(p->displayNameOrFirstLastName(), "John Smith");

    // With the last-first preference still on, a text with a comma is split into the name fields
    // and the display name keeps its old value. The text without a comma further down goes to the
    // display name.
    p->setDisplayNameOrFirstLastName("Doe, Jane");
    EXPECT_EQ(p->lastName(), "Doe");
    EXPECT_EQ(p->firstName(), "Jane");
    EXPECT_EQ(p->displayName(), "John Smith");
    p->setDisplayNameOrFirstLastName("Madonna");
    EXPECT_EQ(p->displayName(), "Madonna");
}

// A bare file name is joined to the cover folder, while a path is returned as it is, with "~" not
// expanded. An empty image falls back to the generic icon in the resource folder; the template
// image has no such fallback and stays empty.
TEST_F(NamingTest, ImagePaths) {
    CBModelEnvironment::setInternalCoverDirectoryProvider([] { return std::optional<std::string>("/db/Images"); });
    CBResources::setResourceFolderProvider([] { return std::optional<std::string>("/app/resources"); });
    CBLookupItem* v = lookup("Drama");
    v->setImage("cover.jpg");
    EXPECT_EQ(v->imageProcessedPath(), "/db/Images/cover.jpg");
    v->setImage("~/Pictures/a.jpg");
    EXPECT_EQ(v->imageProcessedPath(), "~/Pictures/a.jpg");
    v->setImage("");
    EXPECT_EQ(v->imageProcessedPath(), "/app/resources/GenericFolderIcon-16x16.png");
    EXPECT_EQ(v->templateImageProcessedPath(), "");
    // The providers are global and would outlive this test, so they are removed for the tests that
    // follow.
    CBModelEnvironment::setInternalCoverDirectoryProvider(nullptr);
    CBResources::setResourceFolderProvider(nullptr);
}

TEST_F(NamingTest, SmallIconIsTheImageFileAndPickListsOfferNoCoverSearchTerms) {
    CBModelEnvironment::setInternalCoverDirectoryProvider([] { return std::optional<std::string>("/db/Images"); });
    CBResources::setResourceFolderProvider([] { return std::optional<std::string>("/app/resources"); });
    CBLookupItem* value = lookup("Drama");
    CBPerson* owner = person("Owner", "John Smith");
    owner->setImage("john.jpg");
    // This value has no image of its own, so its small icon is the generic one; the owner's is the
    // file set above.
    EXPECT_EQ(value->defaultItemSmallIcon(), Value("/app/resources/GenericFolderIcon-16x16.png"));
    EXPECT_EQ(owner->valueForKey("defaultItemSmallIcon"), Value("/db/Images/john.jpg"));
    auto loan = CBItem::newObjectWithEntityName("Loan", context.get());
    EXPECT_TRUE(loan->valueForKey("defaultItemSmallIcon").isNull());  // a plain item has no icon
    EXPECT_TRUE(loan->valueForKey("defaultItemLargeIcon").isNull());
    CBModelEnvironment::setInternalCoverDirectoryProvider(nullptr);
    CBResources::setResourceFolderProvider(nullptr);

    EXPECT_FALSE(value->getImageKeywords());
    // The keys must answer with a null value when looked up by name, just as the direct call gives
    // an empty optional.
    for (const char* key : {"getImageKeywords", "getAdditionalKeywords", "getImageParams", "getNotificationParams"})
        EXPECT_TRUE(value->valueForKey(key).isNull()) << key;
}

TEST(CoverSearchTerms, KeywordsAndParametersAreMadeByNameWithTheirFields) {
    // This test runs without the fixture, so it registers the model classes itself before making
    // objects by class name.
    CBModel::registerClasses();
    auto keyword = std::dynamic_pointer_cast<CBImageKeyword>(platform::makeObject("CBImageKeyword"));
    ASSERT_NE(keyword, nullptr);
    EXPECT_TRUE(keyword->defaultChecked());  // ticked unless told otherwise
    EXPECT_TRUE(keyword->valueForKey("KeywordType").isNull());
    keyword->setValueForKey(Value("barcode"), "KeywordType");
    keyword->setValueForKey(Value(""), "KeywordValue");  // empty is a value, unlike absent
    keyword->setValueForKey(Value(false), "DefaultChecked");
    EXPECT_EQ(keyword->keywordType(), "barcode");
    EXPECT_EQ(keyword->keywordValue(), std::optional<std::string>(""));
    EXPECT_FALSE(keyword->defaultChecked());

    auto param = std::dynamic_pointer_cast<CBImageParam>(platform::makeObject("CBImageParam"));
    ASSERT_NE(param, nullptr);
    param->setValueForKey(Value("showadult"), "ParamName");
    EXPECT_EQ(param->paramName(), "showadult");
    // A parameter has no value until one is set, which differs from holding an empty text.
    EXPECT_FALSE(param->paramValue());
    param->setValueForKey(Value("0"), "ParamValue");
    EXPECT_EQ(param->valueForKey("ParamValue"), Value("0"));
}

TEST_F(NamingTest, XMLForms) {
    CBLookupItem* v = lookup("Tom & Jerry");
    // The sort name written below comes from this step; "Tom & Jerry" has no article or comma, so
    // it equals the display name.
    v->generateFieldsFromDisplayName();
    EXPECT_EQ(
        v->toXML("genre"),
        "<genre><id>1</id><displayname>Tom &amp; Jerry</displayname><sortname>Tom &amp; Jerry</sortname></genre>");
    std::string out;
    // With the last argument false only the display name is written inside the tag. It is escaped
    // here too.
    v->exportXMLToString(out, "genre", false);
    EXPECT_EQ(out, "<genre>Tom &amp; Jerry</genre>");

    CBPerson* p = person("Owner", "John Smith");
    out.clear();
    // No fields were generated for this owner, yet a sort name is written: the display name stands
    // in for it. The template image element appears even when empty, and this form carries no id.
    p->exportXMLToString(out, "owner");
    EXPECT_EQ(out,
              "<owner><displayname>John Smith</displayname><sortname>John Smith</sortname>"
              "<templateimage></templateimage></owner>");
    out.clear();
    // An empty tag name leaves out the enclosing element, so the short form comes down to the bare
    // text.
    p->exportXMLToString(out, "", false);
    EXPECT_EQ(out, "John Smith");

    auto* loaner = person<CBLoaner>("Loaner", "Ann");
    // The id is 1 although a pick-list value and an owner were made before, so these entities do
    // not share one count. No email element is written while the address is unset.
    EXPECT_EQ(loaner->toXML("loanedto"),
              "<loanedto><id>1</id><displayname>Ann</displayname><sortname>Ann</sortname></loanedto>");
    loaner->setEmail("ann@example.org");
    EXPECT_EQ(loaner->toXML(""),
              "<id>1</id><displayname>Ann</displayname><sortname>Ann</sortname><email>ann@example.org</email>");
}

TEST_F(NamingTest, UsageCounts) {
    auto* loaner = person<CBLoaner>("Loaner", "Ann");
    for (int i = 0; i < 2; ++i) {
        auto loan = CBItem::newObjectWithEntityName("Loan", context.get());
        keep.push_back(loan);
        dynamic_cast<CBLoan*>(loan.get())->setLoaner(loaner);
    }
    // Only the loans' side of the link was set, so the count comes from the loans that point at
    // this loaner.
    EXPECT_EQ(loaner->used(), 2);
    EXPECT_EQ(loaner->valueForKey("used").integerValue(), 2);

    auto thing = CBItem::newObjectWithEntityName("Thing", context.get());
    auto* udf = person<CBUserDefinedLookupItem>("UserDefinedLookupItem", "Red");
    udf->addItemsObject(thing.get());
    udf->addItemsObject(loaner);  // not a collectible: ignored
    // The thing counts and the loaner passed after it does not, so the result is 1 and not 2.
    EXPECT_EQ(udf->used(), 1);
    udf->removeItemsObject(thing.get());
    EXPECT_EQ(udf->used(), 0);

    auto* owner = person<CBOwner>("Owner", "Me");
    // The owner is set by key on the thing, and the owner's count must follow although the owner
    // itself was not touched.
    thing->setValueForKey(Value(owner->self()), "Owner");
    EXPECT_EQ(owner->used(), 1);
}

}  // namespace
}  // namespace trovex::modeltest
