/*
 * Checks how a movie is compared with its cloud copy, how sync rows change the local database,
 * which rows a sync proposes in each direction, and what is sent to the service. Most fixture
 * tests take kCloudMovie, often with one text replaced, wrap it in a full reply and build a row
 * over its first item; that row is then compared with a local movie or processed into the open
 * document. Tests that need a local twin of the cloud movie call addCloudMovie() first, and the
 * differences they expect are measured from that state. The request, cover form and progress tests
 * need no document.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBDebugger.h"
#include "core/support/NSFileManagerAdditions.h"
#include "core/sync/CBConnectExchange.h"
#include "core/sync/CBConnectSyncItem.h"
#include "platform/MainQueue.h"
#include "platform/TextFolding.h"
#include "platform/xml/XmlDocument.h"
#include "support/DelegateStart.h"
#include "support/TestFiles.h"

namespace trovex {
namespace {

namespace fs = std::filesystem;
using Row = CBConnectSyncItem;

// A cloud item as the service sends it, with every compared field filled.
const std::string kCloudMovie =
    "<movie><hash>h-1</hash><bpmovieid>1234</bpmovieid><bpmediaid>5678</bpmediaid><title>Night Harbor</title>"
    "<sorttitle>Night Harbor</sorttitle><myrating>4</myrating><notes>Seen twice</notes><upc>400000010010</upc>"
    "<releasedate><year><displayname>1999</displayname></year></releasedate>"
    "<purchasedate><year><displayname>2010</displayname></year><month>03</month><day>05</day></purchasedate>"
    "<viewingdate><year><displayname>2011</displayname></year></viewingdate>"
    "<formats><format><displayname>DVD</displayname></format></formats>"
    "<genres><genre><displayname>Drama</displayname></genre><genre><displayname>Thriller</displayname></genre></genres>"
    "<location><displayname>Shelf A</displayname></location><owner><displayname>Sam</displayname></owner>"
    "<condition><displayname>Good</displayname></condition><store><displayname>Corner Shop</displayname></store>"
    "<index>7</index><currentvalue>12.50</currentvalue><purchaseprice>19.99</purchaseprice>"
    "<collectionstatus listid=\"3\">In Collection</collectionstatus><seenit boolvalue=\"1\">Yes</seenit>"
    "<seenwhere>Cinema</seenwhere><tags><tag><displayname>Favourite</displayname></tag></tags>"
    "<originaltitle>Nuit du port</originaltitle><titleextension>Director's Cut</titleextension>"
    "<quantity>1</quantity><nrdiscs>1</nrdiscs><coverfront>http://127.0.0.1:1/c</coverfront>"
    "<coverfrontfilesize>0</coverfrontfilesize></movie>";

// The items go in unchanged between the list tags, so several movie elements can be joined into
// one string to make a longer reply.
std::string replyWith(const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vantoria><response><iserror>0</iserror><message>OK</message>"
           "</response><data><movieinfo><movielist>" +
           items + "</movielist></movieinfo></data></vantoria>";
}

// Turns the parser's result into a shared document, so that a row can be given the document
// together with a node taken from it.
std::shared_ptr<platform::xml::XmlDocument> parse(const std::string& text) {
    auto parsed = platform::xml::XmlDocument::parse(text);
    EXPECT_TRUE(parsed) << parsed.error;
    return std::shared_ptr<platform::xml::XmlDocument>(std::move(parsed.document));
}

class ConnectSyncItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(testsupport::startDelegate(delegate_, folder_));
        ASSERT_NO_FATAL_FAILURE(testsupport::openAndWaitForLoading([this](CBDocumentError* error) {
            return delegate_.newDBWithFilePath(folder_.file("Connect.tqbx"), error);
        }));
        document_ = app_.documents().front();
    }
    void TearDown() override {
        // Pending work is finished while the document is still open, and the fixture's own
        // reference is dropped before the documents are closed.
        while (platform::MainQueue::processPending()) {}
        document_.reset();
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app_.documents())) d->close();
    }
    std::shared_ptr<platform::ManagedObjectContext> context() { return document_->managedObjectContext(); }

    // A row over the first item of a reply built from these items.
    std::shared_ptr<Row> cloudRow(const std::string& items, int type, int direction,
                                  std::optional<platform::ManagedObjectID> local = std::nullopt) {
        // Only the first item of the reply is used, however many the text holds. The row's own key
        // is passed as h-1 whatever hash the item's XML carries.
        auto reply = parse(replyWith(items));
        platform::xml::XmlNode node = reply->root().firstXPath(CBConnectExchange::kItemXPath);
        auto row = std::make_shared<Row>(local, type, direction, node, reply, "h-1", true);
        // The constructor takes no context, so it is set here before the row is compared or
        // processed.
        row->context = context();
        return row;
    }
    // The cloud movie added to the database as a download adds it.
    std::shared_ptr<CBMovie> addCloudMovie() {
        // An Add row going down has no local id yet; processing it creates the movie, which
        // collectible() then returns. Nothing is saved here, so a test that needs the movie in the
        // store saves the document itself. The cast gives null if no movie came out, which is why
        // callers assert the result.
        auto row = cloudRow(kCloudMovie, Row::Add, Row::Down);
        EXPECT_TRUE(row->processIntoLocalCollection(context()));
        return std::dynamic_pointer_cast<CBMovie>(row->collectible());
    }
    std::vector<std::string> differenceWords(const std::shared_ptr<CBMovie>& movie, const std::string& cloud,
                                             int direction) {
        // The words are kept in the order in which the comparison reports them, so an expected
        // list with two entries also fixes their order. An empty list means that the two sides
        // count as equal.
        auto row = cloudRow(cloud, Row::Update, direction, movie->objectID());
        std::vector<std::string> words;
        for (const auto& difference : row->fieldDifferences(*movie)) words.push_back(difference.words);
        return words;
    }

    testsupport::TemporaryFolder folder_{"trovex-connect"};
    // Declared before delegate_, which is constructed with it.
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
};

// The mode says which empty side excuses a difference. In the rows below, 1 lets an empty local
// text pass, 2 an empty cloud text and 4 either of them, while 3 reports a filled cloud text
// against an empty local one but not against a filled one. Mode 0 excuses neither side, though an
// absent text equals an empty one.
TEST(ConnectComparison, ModesDecideWhenTextsAreCompared) {
    struct Case {
        std::optional<std::string> local, cloud;
        int mode;
        bool differ;
    };
    const Case cases[] = {
        {"Abc", " abc\n", 0, false},  // case and surrounding white space do not count
        {"abc", "abd", 0, true},     {std::nullopt, "x", 0, true}, {std::nullopt, "", 0, false}, {"", "x", 1, false},
        {"a", "x", 1, true},         {"a", "", 2, false},          {"a", "x", 2, true},          {"a", "x", 3, false},
        {"", "x", 3, true},          {"", "x", 4, false},          {"a", "", 4, false},          {"a", "x", 4, true},
    };
    // The result is read as zero or not zero, so the rows do not fix which side sorts first.
    for (const Case& c : cases)
        EXPECT_EQ(Row::compareLocalStringWithConnectString(c.local, c.cloud, c.mode) != 0, c.differ)
            << c.local.value_or("(none)") << " / " << c.cloud.value_or("(none)") << " mode " << c.mode;
    // Both texts are 51 characters long and differ in the last one. With a limit of 50 that
    // character is cut off, so they compare equal.
    EXPECT_EQ(Row::compareLocalStringWithConnectStringWithLength(std::string(50, 'a') + "x", std::string(50, 'a') + "y",
                                                                 0, 50),
              0);
}

TEST_F(ConnectSyncItemTest, AnAddedCloudItemComparesEqualAndEachFieldDifferenceIsFound) {
    std::shared_ptr<CBMovie> movie = addCloudMovie();
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->connectHash(), "h-1");
    EXPECT_FALSE(movie->getDirty());
    // Both directions must start without a difference, or each row of the table below would carry
    // extra words. Hence the assertions, which end the test here.
    ASSERT_EQ(differenceWords(movie, kCloudMovie, Row::Up), std::vector<std::string>{});
    ASSERT_EQ(differenceWords(movie, kCloudMovie, Row::Down), std::vector<std::string>{});

    // Replaces the first occurrence only, so the pattern needs enough of the surrounding tags to
    // hit the right field: the plain title text also stands in the sort title, but followed by
    // another closing tag.
    auto replaced = [](const std::string& from, const std::string& to) {
        std::string text = kCloudMovie;
        size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    struct Case {
        const char* name;
        std::string cloud;
        int direction;
        std::vector<std::string> words;
    };
    // Each row changes one spot of the cloud text and expects one word or none. The rows with none
    // show what is forgiven: a media id that equals the barcode, an empty sort title when the
    // local one equals the title, notes in other case or with outer spaces, and 12.5 against
    // 12.50, which are the same amount. Genres are stricter than notes, since a change of case
    // alone is reported. The storage elements do not occur in the base text, so they are inserted
    // before the disc count.
    const std::vector<Case> cases = {
        {"1 id", replaced("<bpmovieid>1234", "<bpmovieid>99"), Row::Up, {"Ids"}},
        {"1 empty cloud id going down", replaced("<bpmovieid>1234", "<bpmovieid>"), Row::Down, {}},
        {"2 media id", replaced("<bpmediaid>5678", "<bpmediaid>1"), Row::Down, {"MediaIDs"}},
        {"2 media id equal to the barcode", replaced("<bpmediaid>5678", "<bpmediaid>400000010010"), Row::Down, {}},
        {"3 title", replaced("Night Harbor</title>", "Night Harbour</title>"), Row::Up, {"Titles"}},
        {"4 sort title", replaced("<sorttitle>Night Harbor", "<sorttitle>Harbor, Night"), Row::Up, {"TitleSorts"}},
        {"4 empty cloud sort title equal to the title",
         replaced("<sorttitle>Night Harbor", "<sorttitle>"),
         Row::Up,
         {}},
        {"5 rating", replaced("<myrating>4", "<myrating>5"), Row::Up, {"Ratings"}},
        {"6 notes in other case", replaced("Seen twice", "  SEEN TWICE "), Row::Up, {}},
        {"6 notes", replaced("Seen twice", "Seen once"), Row::Up, {"Notes"}},
        {"7 barcode", replaced("<upc>400000010010", "<upc>1"), Row::Up, {"UPCs"}},
        {"8 release year", replaced("<displayname>1999", "<displayname>2000"), Row::Up, {"Release Year"}},
        {"9 purchase date", replaced("<day>05", "<day>06"), Row::Up, {"Purchase Dates"}},
        {"10 viewing date", replaced("<displayname>2011", "<displayname>2012"), Row::Up, {"Viewing Dates"}},
        {"11 format", replaced(">DVD<", ">Blu-ray<"), Row::Up, {"Formats"}},
        {"12 genres", replaced(">Drama<", ">Comedy<"), Row::Up, {"Genres"}},
        {"12 genres in other case", replaced(">Drama<", ">drama<"), Row::Up, {"Genres"}},
        {"13 location", replaced(">Shelf A<", ">Shelf B<"), Row::Up, {"Locations"}},
        {"14 owner", replaced(">Sam<", ">Alex<"), Row::Up, {"Owners"}},
        {"15 condition", replaced(">Good<", ">Mint<"), Row::Up, {"Conditions"}},
        {"16 store", replaced(">Corner Shop<", ">Big Shop<"), Row::Up, {"Stores"}},
        {"17 index", replaced("<index>7", "<index>8"), Row::Up, {"Indexes"}},
        {"18 current value", replaced("<currentvalue>12.50", "<currentvalue>12.5"), Row::Up, {}},
        {"18 current value", replaced("<currentvalue>12.50", "<currentvalue>13"), Row::Up, {"Current Values"}},
        {"19 purchase price", replaced("<purchaseprice>19.99", "<purchaseprice>1"), Row::Up, {"Purchase Prices"}},
        {"20 status", replaced("listid=\"3\"", "listid=\"2\""), Row::Up, {"Collection Statuses"}},
        {"21 seen it", replaced("boolvalue=\"1\"", "boolvalue=\"0\""), Row::Up, {"Seen It"}},
        {"22 seen where", replaced(">Cinema<", ">Home<"), Row::Up, {"Seen Where"}},
        {"23 tags", replaced(">Favourite<", ">Later<"), Row::Up, {"Tags"}},
        {"24 original title", replaced("Nuit du port", "Nuit"), Row::Up, {"Original Titles"}},
        {"25 title extension", replaced("Director's Cut", "Extended"), Row::Up, {"Title Extensions"}},
        {"26 quantity", replaced("<quantity>1", "<quantity>2"), Row::Up, {"Quantities"}},
        {"27 storage device",
         replaced("<nrdiscs>", "<storagedevice><displayname>Box</displayname></storagedevice><nrdiscs>"),
         Row::Up,
         {"Storage devices"}},
        {"28 storage slot", replaced("<nrdiscs>", "<storageslot>3</storageslot><nrdiscs>"), Row::Up, {"Storage Slots"}},
        {"29 discs", replaced("<nrdiscs>1", "<nrdiscs>2"), Row::Up, {"Numbers of Discs"}},
    };
    // One movie serves all the rows, so a comparison that changed it would spoil the rows after
    // it.
    for (const Case& c : cases) EXPECT_EQ(differenceWords(movie, c.cloud, c.direction), c.words) << c.name;

    // Modes of the ids: going up an empty local id never differs, going down an empty cloud one never does.
    movie->setKwoid("");
    EXPECT_EQ(differenceWords(movie, kCloudMovie, Row::Up), std::vector<std::string>{});
    EXPECT_EQ(differenceWords(movie, kCloudMovie, Row::Down), std::vector<std::string>{"Ids"});
    // With this id a cloud id of 0 is no difference going down, although the two are not both
    // empty.
    movie->setKwoid(CBCollectible::kNeverAskKwoID);
    EXPECT_EQ(differenceWords(movie, replaced("<bpmovieid>1234", "<bpmovieid>0"), Row::Down),
              std::vector<std::string>{});
    // A custom local sort title against an empty cloud one is a difference.
    movie->setTitleSort("Harbor Night");
    // The id set above is still in place and the cloud's is back to 1234, so the ids are reported
    // along with the sort title.
    EXPECT_EQ(differenceWords(movie, replaced("<sorttitle>Night Harbor", "<sorttitle>"), Row::Down),
              (std::vector<std::string>{"Ids", "TitleSorts"}));
}

// A text in the other Unicode form (decomposed "e" + U+0301 here, composed "\u00e9" in the cloud) is the same
// text: the comparison reports no field changed, and a genre named in either form is one genre entry.
TEST_F(ConnectSyncItemTest, TheTwoUnicodeFormsOfATextAreNoDifferenceAndOneGenre) {
    // The 12 covers the words Night Harbor and leaves the closing tag standing. The 7 covers Drama
    // with both its angle brackets, which is why they are put back around the new genre.
    auto spelled = [](const std::string& title, const std::string& genre) {
        std::string text = kCloudMovie;
        text.replace(text.find("Night Harbor</title>"), 12, title);
        text.replace(text.find(">Drama<"), 7, ">" + genre + "<");
        return text;
    };
    const std::string decomposed = spelled("Ame\u0301lie", "Come\u0301die");
    const std::string composed = spelled("Am\u00e9lie", "Com\u00e9die");
    // The local side takes the decomposed spelling, so every comparison with the composed text
    // below has to bridge the two forms.
    auto row = cloudRow(decomposed, Row::Add, Row::Down);
    ASSERT_TRUE(row->processIntoLocalCollection(context()));
    auto movie = std::dynamic_pointer_cast<CBMovie>(row->collectible());
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->title(), "Ame\u0301lie");  // what is stored keeps its form
    for (int direction : {Row::Up, Row::Down})
        EXPECT_EQ(differenceWords(movie, composed, direction), std::vector<std::string>{}) << direction;
    // The counter-check: letters without their accents are a different text, so bringing the forms
    // together must not drop the accents.
    EXPECT_EQ(differenceWords(movie, spelled("Amelie", "Comedie"), Row::Up),
              (std::vector<std::string>{"Titles", "Genres"}));

    // The second movie has its own hash but names the genre in the composed form, so adding it
    // must find the entry the first movie made in the decomposed form.
    auto other = cloudRow(std::string(composed).replace(composed.find("h-1"), 3, "h-2"), Row::Add, Row::Down);
    ASSERT_TRUE(other->processIntoLocalCollection(context()));
    size_t comedies = 0;
    // Names are composed before they are counted, so an entry in either form would count and a
    // duplicate would give 2.
    for (const auto& genre : context()->objectsOfEntity("Genre"))
        if (platform::TextFolding::composed(genre->valueForKey("DisplayName").stringValue()) == "Com\u00e9die")
            ++comedies;
    EXPECT_EQ(comedies, 1u);
}

// A movie with nothing but a title leaves most fields unset, so this checks that whatever the
// export writes or omits for them reads back as equal. The exported text takes the place of the
// cloud item, and both directions are tried because they treat empty ids differently.
TEST_F(ConnectSyncItemTest, AMovieComparesEqualWithTheCloudFormItUploads) {
    auto movie = std::dynamic_pointer_cast<CBMovie>(context()->insertNewObject("Movie"));
    movie->setTitle("Plain");
    ASSERT_TRUE(document_->saveDocument());
    std::string xml;
    movie->exportConnectXMLToString(xml);
    EXPECT_EQ(differenceWords(movie, xml, Row::Up), std::vector<std::string>{}) << xml;
    EXPECT_EQ(differenceWords(movie, xml, Row::Down), std::vector<std::string>{}) << xml;
}

TEST_F(ConnectSyncItemTest, ProcessingDownRowsAddsUpdatesAndRemovesLocalItems) {
    std::shared_ptr<CBMovie> movie = addCloudMovie();
    ASSERT_TRUE(movie);
    ASSERT_TRUE(document_->saveDocument());
    EXPECT_EQ(movie->title(), "Night Harbor");
    EXPECT_EQ(movie->upc(), "400000010010");

    std::string changed = kCloudMovie;
    changed.replace(changed.find("Night Harbor</title>"), 12, "Night Harbour");
    // An update row names its local movie by object id and takes the new values from the cloud
    // item; here the title is the one that differs.
    auto update = cloudRow(changed, Row::Update, Row::Down, movie->objectID());
    // Marked dirty first, so the clean flag below shows that taking over the cloud's values also
    // clears what waited to be sent up.
    movie->setDirty(true);
    ASSERT_TRUE(update->processIntoLocalCollection(context()));
    EXPECT_EQ(movie->title(), "Night Harbour");
    EXPECT_FALSE(movie->getDirty());

    // An unticked row and an up row change nothing.
    auto unticked = cloudRow(kCloudMovie, Row::Remove, Row::Down, movie->objectID());
    unticked->isChecked = false;
    // Each of these two removals has a single reason to be refused: this one is going down but
    // unticked, the next keeps its tick but goes up.
    EXPECT_FALSE(unticked->processIntoLocalCollection(context()));
    EXPECT_FALSE(cloudRow(kCloudMovie, Row::Remove, Row::Up, movie->objectID())->processIntoLocalCollection(context()));

    auto remove = cloudRow(kCloudMovie, Row::Remove, Row::Down, movie->objectID());
    ASSERT_TRUE(remove->processIntoLocalCollection(context()));
    // The row lets go of the id once the movie is deleted, so it no longer refers to an object
    // that is gone.
    EXPECT_FALSE(remove->collectibleID);
    ASSERT_TRUE(document_->saveDocument());
    EXPECT_TRUE(context()->objectsOfEntity("Movie").empty());
}

// Three movies cover the cases: h-1 is on both sides and equal, h-local is only in the database
// and h-2 only in the cloud. The side being written to follows the other one, so the same pair
// gives opposite proposals in the two directions, and the equal movie gives no row in either.
TEST_F(ConnectSyncItemTest, ProposalsFollowTheDirectionAndTheDifferences) {
    std::shared_ptr<CBMovie> movie = addCloudMovie();  // h-1, equal to the cloud
    auto local = std::dynamic_pointer_cast<CBMovie>(context()->insertNewObject("Movie"));
    local->setTitle("Only Here");
    local->setConnectHash("h-local");
    ASSERT_TRUE(document_->saveDocument());
    std::string other = kCloudMovie;
    other.replace(other.find("h-1"), 3, "h-2");
    other.replace(other.find("Night Harbor</title>"), 12, "Alpha Harbor");
    auto reply = parse(replyWith(kCloudMovie + other));

    // Joins the kind of each row with its title, so one list checks the kinds, the titles and
    // their order at once.
    auto kinds = [](const CBConnectExchange::Rows& rows) {
        std::vector<std::string> out;
        for (const auto& row : rows)
            out.push_back(row->tableColumnValuesDict.at("SyncType") + " " + row->tableColumnValuesDict["title"]);
        return out;
    };
    CBConnectExchange::Proposal up =
        CBConnectExchange::createSyncItemsFromXML(reply, CBConnectExchange::FetchUp, context(), {});
    // Going up the cloud is changed: what it alone holds is removed from it, and what the database
    // alone holds is added.
    EXPECT_EQ(kinds(up.rows), (std::vector<std::string>{"Remove Alpha Harbor", "Add Only Here"}));
    CBConnectExchange::Proposal down =
        CBConnectExchange::createSyncItemsFromXML(reply, CBConnectExchange::FetchDown, context(), {});
    EXPECT_EQ(kinds(down.rows), (std::vector<std::string>{"Remove Only Here", "Add Alpha Harbor"}));
    // Neither cover file is there: both cloud covers are to be fetched (a size of 0 counts as unknown).
    EXPECT_EQ(down.coverDownloads.size(), 2u);

    CBConnectExchange::Totals totals = CBConnectExchange::calculateTotals(down.rows);
    EXPECT_EQ(CBConnectExchange::confirmationPhrase(totals), "add & remove");
    // Unticking the removals leaves the rows in the list but takes them out of the totals, so the
    // phrase shrinks to the additions.
    CBConnectExchange::toggleAll(down.rows, Row::Remove, false);
    EXPECT_EQ(CBConnectExchange::confirmationPhrase(CBConnectExchange::calculateTotals(down.rows)), "add");

    // The upload document carries the ticked rows in their blocks.
    std::string xml = CBConnectExchange::makeUploadXML(up.rows, CBConnectExchange::Identity{}, {});
    EXPECT_NE(xml.find("<inserts><movieinfo><movielist><movie>"), std::string::npos) << xml;
    // A removal sends the hash and nothing else of the movie, since the closing tag follows it
    // directly.
    EXPECT_NE(xml.find("<deletes><movieinfo><movielist><movie><hash>h-2</hash></movie>"), std::string::npos) << xml;
    // The equal movie made no update row, yet the block is still written, with an empty list in
    // it.
    EXPECT_NE(xml.find("<updates><movieinfo><movielist></movielist></movieinfo></updates>"), std::string::npos) << xml;
}

// A sync key goes to the service as stored, escaped once, in the removals and in a cover upload: one that looks
// like an entity or holds XML's own characters is read back by the service as the very key.
TEST(ConnectRequest, TheSyncKeyIsSentAsStored) {
    // The second key is stored with the five characters of an entity in it. Escaped once it is
    // sent as a&amp;amp;b and reads back as a&amp;b; sent as it stands it would be read as a&b,
    // and escaped twice it would come back with one amp; too many.
    for (const std::string hash : {"h-1", "a&amp;b", "<x>&#38;\"?"}) {
        SCOPED_TRACE(hash);
        // The row has no local movie, no node and no reply, so the key in both documents can come
        // only from the hash given here.
        auto row =
            std::make_shared<CBConnectSyncItem>(std::nullopt, CBConnectSyncItemBase::Remove, CBConnectSyncItemBase::Up,
                                                platform::xml::XmlNode(), nullptr, hash, true);
        const std::string removals = CBConnectExchange::makeUploadXML({row}, CBConnectExchange::Identity{}, {});
        const std::optional<std::string> cover =
            CBConnectExchange::makeUploadCoverXML(*row, CBConnectExchange::Identity{});
        ASSERT_TRUE(cover);
        for (const std::string& xml : {removals, *cover}) {
            // Reading the texts back with a parser checks the value the receiver gets and leaves
            // the exact spelling of the escapes open. The path starts with two slashes, so it fits
            // both documents whatever encloses the list.
            auto parsed = platform::xml::XmlDocument::parse(xml);
            ASSERT_TRUE(parsed) << parsed.error << "\n" << xml;
            EXPECT_EQ(parsed.document->xpathString("string(//movielist/movie/hash)"), hash) << xml;
        }
    }
}

// The window's Details button opens the log; the differences go there whenever it exists, debug log or not.
TEST_F(ConnectSyncItemTest, DifferencesGoToTheirLogInTheApplicationSupportFolderWheneverItExists) {
    std::shared_ptr<CBMovie> movie = addCloudMovie();
    std::string changed = kCloudMovie;
    changed.replace(changed.find("<index>7"), 8, "<index>9");
    // The debug log has to be off, or the test could not show that the differences are written
    // without it.
    ASSERT_FALSE(CBDebugger::isEnabled());
    const std::optional<std::string> log = CBConnectSyncItemBase::differenceLogPath();
    ASSERT_TRUE(log.has_value());
    EXPECT_EQ(fs::path(*log), fs::path(*NSFileManagerAdditions::applicationSupportDirectory()) / "connectsynch.log");
    // A file left by an earlier run would count as an existing log, so it is deleted before the
    // first comparison.
    fs::remove(*log);
    // No file, no log: a comparison does not make one.
    EXPECT_EQ(cloudRow(changed, Row::Update, Row::Up, movie->objectID())->compareWithCollectible(), -1);
    EXPECT_FALSE(fs::exists(*log));

    CBConnectSyncItemBase::startDifferenceLog();
    ASSERT_TRUE(fs::exists(*log));
    // The comparison returns 0 for equal and -1 for a difference. An equal pair writes nothing,
    // not even its heading, so the new log still has no bytes afterwards.
    EXPECT_EQ(cloudRow(kCloudMovie, Row::Update, Row::Up, movie->objectID())->compareWithCollectible(), 0);
    EXPECT_EQ(fs::file_size(*log), 0u);
    EXPECT_EQ(cloudRow(changed, Row::Update, Row::Up, movie->objectID())->compareWithCollectible(), -1);
    std::ifstream in(*log);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("Synching Up To KWO Cloud: [Title: Night Harbor]"), std::string::npos) << text;
    EXPECT_NE(text.find("Indexes do not match [local:\"7\", <==> KWO Cloud \"9\"]"), std::string::npos) << text;
    // The log's existence is what turns the writing on, so it is removed again for whatever runs
    // next.
    fs::remove(*log);
}

// The type follows the extension of the last path part, in either case: a folder called x.png does
// not make cover.jpeg a PNG. An extension outside the known ones gives no type at all.
TEST(ConnectCoverUpload, MimeTypesAndTheFormFollowTheFileName) {
    EXPECT_EQ(CBConnectExchange::getImageMimeTypeForPath("/a/COVER.JPG"), "image/jpeg");
    EXPECT_EQ(CBConnectExchange::getImageMimeTypeForPath("/a/x.png/cover.jpeg"), "image/jpeg");
    EXPECT_EQ(CBConnectExchange::getImageMimeTypeForPath("/a/b.gif"), "image/gif");
    EXPECT_EQ(CBConnectExchange::getImageMimeTypeForPath("/a/b.PNG"), "image/png");
    EXPECT_EQ(CBConnectExchange::getImageMimeTypeForPath("/a/b.tiff"), std::nullopt);
    std::vector<uint8_t> image = {0xFF, 0xD8, 0xFF, 0x00};
    std::vector<uint8_t> body = CBConnectExchange::uploadCoverBody("<x/>", "cover.jpg", "image/jpeg", image);
    // Built from both ends of the body, so the zero byte in the image does not cut the text short.
    std::string text(body.begin(), body.end());
    const std::string b = "---------------------------7cf29e12c04";
    // Searching backwards from position 0 can match only at the start, so this tests that the body
    // begins with the text. Each part opens with two dashes before the boundary.
    EXPECT_EQ(text.rfind("--" + b + "\nContent-Disposition: form-data; name=\"MAX_FILE_SIZE\"\n\n1000000\n--" + b, 0),
              0u);
    EXPECT_NE(text.find("filename=\"cover.jpg\"\nContent-Type: image/jpeg\n\n\xFF\xD8\xFF"), std::string::npos);
    // The 6 counts the three characters before the boundary, a line feed and two dashes, and the
    // three after it, two dashes and a line feed.
    EXPECT_EQ(text.substr(text.size() - b.size() - 6), "\n--" + b + "--\n");
    // The lines of the form end in a bare line feed, so a carriage return may not occur anywhere
    // in this body.
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(ConnectReplyProgress, EachStepNamesItsReplyAndALengthlessReplyIsIndeterminate) {
    struct Case {
        int step;
        int64_t expectedLength;
        const char* message;
        bool indeterminate;
    };
    // The message depends on the step and the bar on the length. A length of -1 is an unknown one
    // and gives the indeterminate bar, while 0 is a known length and does not.
    const Case cases[] = {
        {CBConnectExchange::FetchUp, -1, "Fetching data from KWO Cloud", true},
        {CBConnectExchange::FetchDown, 5000, "Fetching data from KWO Cloud", false},
        {CBConnectExchange::Update, 0, "Sending changes to KWO Cloud", false},
        {CBConnectExchange::FetchCoverUp, -1, "Fetching data from KWO Cloud", true},
        {CBConnectExchange::Covers, 12, "Sending image data to KWO Cloud", false},
    };
    for (const Case& c : cases) {
        const CBConnectExchange::ResponseProgress shown =
            CBConnectExchange::progressForResponse(c.step, c.expectedLength);
        EXPECT_EQ(shown.message, c.message) << c.step;
        EXPECT_EQ(shown.indeterminate, c.indeterminate) << c.step;
    }
}

}  // namespace
}  // namespace trovex
