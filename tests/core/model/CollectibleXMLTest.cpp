/*
 * Creates collectibles in a temporary SQLite store and checks the XML they write for the phone and
 * for templates, and how an item is loaded from text. A test-only item class, model and set of
 * export rows keep the expected output small and independent of the real item kinds. The fixture
 * connects them through the process-wide model environment before each test and disconnects them
 * afterwards, so a piece is made only inside a fixture test. Whole documents are compared with
 * golden files, while narrower tests pin single elements and failure results.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/model/CBCollectible.h"
#include "core/model/CBItem.h"
#include "core/model/CBLoan.h"
#include "core/model/CBLoaner.h"
#include "core/model/CBModel.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBSchema.h"
#include "core/model/EscapedStrings.h"
#include "core/model/transformers/CBValueTransformers.h"
#include "core/registry/CBRegistries.h"
#include "core/registry/CBRegistryRows.h"
#include "platform/DateFormat.h"
#include "platform/Exception.h"
#include "platform/NamedOperations.h"
#include "platform/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/xml/XmlDocument.h"
#include "support/TestFiles.h"
#include "trovex/BuildPaths.h"

// The collectible's phone item XML and template input document for a small collection, compared with the
// golden files under tests/fixtures/model. Run with TROVEX_UPDATE_GOLDEN=1 to write the files afresh after an
// intended change of the output (and review the difference).

namespace trovex {
namespace {

using platform::ManagedObjectContext;
using platform::ManagedObjectPtr;
using platform::Value;
using platform::xml::XmlDocument;

// The source folder is compiled in, so the golden files are found whatever the working directory
// of the test run is.
std::string fixturePath(const std::string& name) {
    return std::string(TROVEX_SOURCE_DIR) + "/tests/fixtures/model/" + name;
}

void expectGolden(const std::string& name, const std::string& actual) {
    testsupport::expectGoldenFile(fixturePath(name), actual);
}

void expectWellFormed(const std::string& xml) {
    // A non-fatal check: after a parse failure the caller goes on, so a golden comparison that
    // follows still reports its difference too.
    auto parsed = XmlDocument::parse(xml);
    EXPECT_TRUE(parsed) << parsed.error << "\n" << xml;
}

// A collectible with a small file form of its own: the template document's item element.
class XMLPiece : public CBCollectible {
    // Declares the staticClassInfo() that is defined below the class.
    TROVEX_CLASS_INFO
public:
    // The stamps element only echoes the flag, which lets a test read from the finished document
    // which value the caller passed. The root element must stay "movie", the last step of
    // itemXPath().
    void exportXMLToString(std::string& out, bool includeImageTimeStamps) override {
        out += "<movie><id>" + std::to_string(uniqueIDValue()) + "</id><title>" +
               EscapedStrings::escapedXMLString(title()) + "</title><stamps>" +
               (includeImageTimeStamps ? "yes" : "no") + "</stamps></movie>";
    }
    // A relative path without a leading slash. Loading looks for the item here, so the text given
    // to loadFromXML must nest its elements the same way.
    std::string itemXPath() const override { return "movieinfo/movielist/movie"; }
    std::string generateSearchField() const override { return title(); }
};

const platform::ClassInfo& XMLPiece::staticClassInfo() {
    // The definition runs once, on the first call. The superclass info is an argument of define,
    // so the parent is always set up before this class.
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("XMLPiece", &CBCollectible::staticClassInfo(), [](platform::ClassInfo& c) {
            c.factory<XMLPiece>();
            // A ready-made element body, as the model's date writers make them.
            c.getter("purchaseDateXML", [](const XMLPiece& self) {
                // Registered as a getter so that an export row can name it as its property key,
                // like a stored attribute. The date parts are separate text values, for example
                // "2012", "5" and "3".
                return CBItem::exportYMDToXMLString(Value(self.purchaseYear()), Value(self.purchaseMonth()),
                                                    Value(self.purchaseDay()), std::string("yyyy-MM-dd"));
            });
        });
    return info;
}

std::shared_ptr<const platform::ManagedObjectModel> pieceModel() {
    // Built on first use and then shared by every test's coordinator. The classes are registered
    // before the entities are added, because an entity refers to its class only by name.
    static const std::shared_ptr<const platform::ManagedObjectModel> shared = [] {
        CBModel::registerClasses();
        registerValueTransformers();
        XMLPiece::staticClassInfo();
        auto model = std::make_shared<platform::ManagedObjectModel>(1);
        CBModel builder(*model);
        builder.addBaseEntities();
        auto& piece = builder.addItemEntity("Piece", "XMLPiece", "Collectible");
        auto& genre = builder.addLookupEntity("Genre", "CBLookupItem");
        // Each relation is declared from both ends and paired: a piece has one genre and a genre
        // many pieces, while styles are many-to-many.
        CBSchema::relate(CBSchema::toOne(piece, "Genre"), CBSchema::toMany(genre, "Pieces"));
        auto& style = builder.addLookupEntity("Style", "CBLookupItem");
        CBSchema::relate(CBSchema::toMany(piece, "Styles"), CBSchema::toMany(style, "Pieces"));
        std::string error;
        // EXPECT is needed here, since the ASSERT macros return without a value and do not compile
        // in a lambda that returns one.
        EXPECT_TRUE(model->finalize(&error)) << error;
        return std::shared_ptr<const platform::ManagedObjectModel>(std::move(model));
    }();
    return shared;
}

// One row of every kind the writer meets.
class PieceRows : public CBRegistryRows {
public:
    // The designated initializers must follow the declaration order of the struct's fields. The
    // tests look up shelfcode, label and owner by name, so renaming one of those elements means
    // changing the tests as well. Styles is the one to-many key here, and the only row with a sort
    // key and a list element.
    std::vector<CBCollectibleExportMetadata> collectibleExportRows() const override {
        return {
            {.propertyKey = "UserText1", .element = "shelfcode"},  // plain text without a formatter
            {.propertyKey = "purchaseDateXML", .element = "purchasedate"},
            {.propertyKey = "Genre", .element = "genre", .exportSelector = "toXML:"},
            {.propertyKey = "Styles",
             .sortKey = "DisplayName",
             .listElement = "styles",
             .element = "style",
             .exportSelector = "toXML:"},
            {.propertyKey = "UserText2", .element = "label", .exportSelector = "toXML:"},
            {.propertyKey = "PurchasePrice", .element = "purchaseprice", .exportSelector = "toXMLDecimal:"},
            {.propertyKey = "Quantity", .element = "quantity", .exportSelector = "toXMLYesNo:"},
            {.propertyKey = "Owner", .element = "owner", .exportSelector = "toXML:"},
        };
    }
    // No query type has parsing rows, yet loading still has to succeed once the item element is
    // found.
    std::optional<std::vector<std::string>> xmlParsingForType(CBQueryType) const override { return std::nullopt; }
};

class CollectibleXMLTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Keeps the settings in the test's own folder, so that the person's real defaults neither
        // influence the output nor get changed.
        platform::UserDefaults::resetStandardForTesting(folder.path());
        registries.initCollectibleExportMetadata();
        CBModelEnvironment::setRegistries(&registries);
        auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(pieceModel());
        platform::StoreError error;
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which
        // copes with a context that was never created.
        ASSERT_TRUE(coordinator->addStore(folder.file("pieces.sqlite"), platform::StoreCreation::IfMissing, &error))
            << error.message;
        context = std::make_shared<ManagedObjectContext>(coordinator);
        // Bare cover names lie in the open database's image folder.
        CBModelEnvironment::setInternalCoverDirectoryProvider([this] { return std::optional(folder.file("Images")); });
    }
    // The environment outlives the fixture, while its cover provider captures this and its
    // registries pointer leads to a member, so both are taken out before the fixture goes. The
    // kept objects are released before the context they belong to.
    void TearDown() override {
        CBModelEnvironment::setInternalCoverDirectoryProvider(nullptr);
        CBModelEnvironment::setTemplateContextProvider(nullptr);
        CBModelEnvironment::setRegistries(nullptr);
        keep.clear();
        context.reset();
    }

    // Returns a plain pointer for short test code. The reference in keep holds the object until
    // TearDown, so callers must not delete it or use it later.
    XMLPiece* newPiece() {
        auto object = CBItem::newObjectWithEntityName("Piece", context.get());
        keep.push_back(object);
        return dynamic_cast<XMLPiece*>(object.get());
    }
    // Gets the lookup object by its DisplayName; like newPiece, it leaves the reference in keep
    // and hands out a plain pointer.
    platform::ManagedObject* named(const char* entity, const std::string& name) {
        auto object = CBItem::objectWithEntityName(entity, "DisplayName", Value(name), context.get());
        keep.push_back(object);
        return object.get();
    }
    // Midday leaves room on both sides, so a shift of a few hours between time zones does not move
    // the date to a neighbouring day. The day must be valid and in yyyy-MM-dd form, because the
    // parse result is dereferenced at once.
    static platform::Date noon(const char* day) {
        return *platform::parseDate(std::string(day) + " 12:00", "yyyy-MM-dd HH:mm");
    }

    // Three pieces: a plain one, one full of characters XML must escape and lent out, one nearly empty.
    std::vector<XMLPiece*> smallCollection() {
        XMLPiece* plain = newPiece();
        plain->setTitle("Night Harbor");
        plain->setTitleSort("Night Harbor");
        // The stored status counts from zero and the phone's from one, so 0 is written as 1 here
        // and the 4 of the next piece as 5.
        plain->setCollectionStatus(0);
        plain->setConnectHash("hash-1");
        plain->setKwoid("-999");
        plain->setIndex(1);
        plain->setFrontCover("1_f_night_harbor.jpg");
        plain->setUserText1("B-12");
        plain->setPurchaseYear("2012");
        plain->setPurchaseMonth("5");
        plain->setPurchaseDay("3");
        plain->setValueForKey(Value(named("Genre", "Drama")->as<platform::Object>()), "Genre");
        // The styles are added out of alphabetical order, so output sorted by DisplayName (Color,
        // Noir) differs from the order of insertion.
        plain->addRelatedObject(named("Style", "Noir"), "Styles");
        plain->addRelatedObject(named("Style", "Color"), "Styles");
        plain->setPurchasePrice(12.5);
        plain->setQuantity(1);

        XMLPiece* awkward = newPiece();
        awkward->setTitle("Tom & Jerry <Uncut> \"Special\"");
        // The notes hold "]]>", which would end a CDATA section early, next to markup and a bare
        // ampersand.
        awkward->setNotes("Mint ]]> <b>sealed</b> & signed");
        awkward->setCollectionStatus(4);
        awkward->setConnectHash("a&b<c>");
        awkward->setKwoid("17&18");
        awkward->setUserText1("<shelf/> & \"top\"");
        awkward->setUserText2("Fish & Chips");
        auto loanObject = CBItem::newObjectWithEntityName("Loan", context.get());
        keep.push_back(loanObject);
        auto* loan = dynamic_cast<CBLoan*>(loanObject.get());
        loan->setTitle("Tom & Jerry");
        loan->setLoanDate(noon("2012-05-03"));
        loan->setNotesString(std::string("Back < soon"));
        auto borrower = CBItem::newObjectWithEntityName("Loaner", std::string("Ann & Bob"), context.get());
        keep.push_back(borrower);
        loan->setLoaner(dynamic_cast<CBLoaner*>(borrower.get()));
        // The loan is linked twice, once in the history and once as the last loan; both links are
        // set by hand.
        awkward->addRelatedObject(loan, "LoanHistory");
        awkward->setLastLoan(loan);

        XMLPiece* bare = newPiece();
        bare->setTitle("");
        // A new item gets a random sync hash; the bare one shows the element without one.
        bare->setConnectHash("");
        return {plain, awkward, bare};
    }

    // Members are destroyed in reverse order, so the folder with the store file outlives the
    // registries, the context and the kept objects.
    testsupport::TemporaryFolder folder{"trovex-collectible-xml"};
    CBRegistries registries{std::make_shared<PieceRows>()};
    std::shared_ptr<ManagedObjectContext> context;
    std::vector<ManagedObjectPtr> keep;
};

TEST_F(CollectibleXMLTest, PhoneXMLOfASmallCollection) {
    std::string out = "<items>";
    // A document may have only one root element, so the items are written one after another inside
    // a common parent.
    for (XMLPiece* piece : smallCollection()) out += piece->toXML("item");
    out += "</items>";
    // Checked apart from the golden file, so malformed output is still reported when a run is
    // writing the golden files afresh.
    expectWellFormed(out);
    expectGolden("phone-items.xml", out + "\n");
}

TEST_F(CollectibleXMLTest, PhoneXMLWithoutAName) {
    XMLPiece* piece = newPiece();
    piece->setTitle("Solo");
    // An empty name leaves out the enclosing element. The result is then a run of sibling elements
    // starting with id, which is why it is wrapped in an item before it is parsed.
    std::string xml = piece->toXML("");
    EXPECT_TRUE(xml.starts_with("<id>")) << xml;
    EXPECT_NE(xml.find("<cover>no</cover>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<owner/>"), std::string::npos) << "a row without a value writes its empty element";
    EXPECT_EQ(xml.find("<index>"), std::string::npos) << "no index element without an index";
    expectWellFormed("<item>" + xml + "</item>");
}

TEST_F(CollectibleXMLTest, CollectionStatusIsOneBased) {
    XMLPiece* piece = newPiece();
    for (int64_t status : {0, 4}) {
        piece->setCollectionStatus(status);
        EXPECT_EQ(piece->CollectionStatusToXML(), std::to_string(status + 1));
    }
}

// Hostile text in every inserted value still gives well-formed XML whose values read back unchanged.
TEST_F(CollectibleXMLTest, EveryPhoneValueIsEscaped) {
    // Holds the ampersand, both angle brackets, quotes and the CDATA end mark, but no complete
    // entity, so decoding it once more cannot alter it.
    const std::string hostile = "a&b<c>\"d\"]]>e";
    XMLPiece* piece = newPiece();
    piece->setTitle(hostile);
    piece->setTitleSort(hostile);
    piece->setNotes(hostile);
    piece->setConnectHash(hostile);
    piece->setKwoid(hostile);
    piece->setUserText1(hostile);
    piece->setUserText2(hostile);
    std::string xml = piece->toXML("item");
    auto parsed = XmlDocument::parse(xml);
    ASSERT_TRUE(parsed) << parsed.error << "\n" << xml;
    for (const char* path : {"title", "sorttitle", "notes", "hash", "kwoid", "shelfcode", "label"}) {
        // The parser undoes one level of escaping. The extra decoding undoes a second level where
        // a value carries one, and leaves an already plain value as it is.
        std::string text = EscapedStrings::stringByDecodingHTMLEntities(
            *parsed.document->xpathString(std::string("string(/item/") + path + ")"));
        EXPECT_EQ(text, hostile) << path;
    }
}

TEST_F(CollectibleXMLTest, TemplateInputDocumentForASmallCollection) {
    // With this provider set a template document can be made; without one the result is empty, as
    // the next test shows. Both XML fragments are complete elements, so they can be inserted
    // without breaking the document around them.
    CBModelEnvironment::setTemplateContextProvider([] {
        return std::optional(CBModelEnvironment::TemplateContext{
            "movie", "<localizedtemplatetexts><field id=\"ttCast\" label=\"Cast\"/>    </localizedtemplatetexts>",
            "<moviemetadata><field name=\"Title\" id=\"dfTitle\" label=\"Title\"/></moviemetadata>"});
    });
    // A template folder and file names with characters that must not break the document.
    CBCollectible::TemplateFiles files{"/home/me/My Templates & <Co>/Plain?", "detail&view.xsl", "style <1>.css"};
    std::string out;
    for (XMLPiece* piece : smallCollection()) {
        std::optional<std::string> document = piece->templateInputDocument(files);
        // Fatal, because the lines below dereference the document.
        ASSERT_TRUE(document);
        expectWellFormed(*document);
        out += *document + "\n";
    }
    expectGolden("template-input.xml", out);

    // The stylesheet address reads back as a file address of the template's file.
    std::optional<std::string> document = smallCollection().front()->templateInputDocument(files);
    ASSERT_TRUE(document);
    auto parsed = XmlDocument::parse(*document);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed.document->xpathString("string(/movieinfo/metadata/stylesheet)"), "style <1>.css");
    // Space, angle brackets and the question mark are percent-encoded; a raw "?" would start the
    // query part of the address. The ampersand is legal in a path and stays. The added final slash
    // makes relative file names resolve inside the folder "Plain?" and not beside it.
    EXPECT_EQ(*parsed.document->xpathString("string(/movieinfo/metadata/baseurl)"),
              "file:///home/me/My%20Templates%20&%20%3CCo%3E/Plain%3F/");
    // The template writer asks for image time stamps, which the piece's own writer reports as
    // "yes".
    EXPECT_EQ(*parsed.document->xpathString("string(/movieinfo/movielist/movie/stamps)"), "yes");
}

TEST_F(CollectibleXMLTest, NoTemplateDocumentWithoutAnOpenDatabase) {
    XMLPiece* piece = newPiece();
    // Neither SetUp nor this test sets a template context provider, so the call returns no
    // document.
    EXPECT_FALSE(piece->templateInputDocument({"/t", "a.xsl", "a.css"}));
}

TEST_F(CollectibleXMLTest, AbstractWritersRaise) {
    CBCollectible* piece = newPiece();
    std::string out;
    try {
        // The qualified name bypasses virtual dispatch. A normal call would reach the override in
        // XMLPiece and not raise.
        piece->CBCollectible::exportXMLToString(out, false);
        FAIL() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.name(), "AbstractMethod");
        EXPECT_NE(std::string(e.reason()).find("dit werkt niet"), std::string::npos);
    }
    EXPECT_THROW(piece->CBCollectible::exportConnectXMLToString(out), platform::Exception);
}

TEST_F(CollectibleXMLTest, LoadingFromTextFindsTheItemElement) {
    XMLPiece* piece = newPiece();
    // Missing text is a quiet failure, whereas the unclosed document below also writes a message
    // to stderr.
    EXPECT_FALSE(piece->loadFromXML(std::nullopt, CBQueryType::ImportFile));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(piece->loadFromXML(std::string("<movieinfo><movielist>"), CBQueryType::ImportFile));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error parsing XML."), std::string::npos);
    // An empty movie element is enough, since success depends on finding the item and not on
    // reading values from it. The last argument turns the override flag on for this load only.
    EXPECT_TRUE(piece->loadFromXML(std::string("<movieinfo><movielist><movie/></movielist></movieinfo>"),
                                   CBQueryType::ImportFile, true));
    EXPECT_FALSE(piece->shouldOverrideExistingValues()) << "the flag is restored after the load";
}

}  // namespace
}  // namespace trovex
