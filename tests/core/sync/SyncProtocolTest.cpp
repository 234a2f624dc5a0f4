#include <gtest/gtest.h>

#include "core/sync/KWOSyncService.h"
#include "core/sync/KWOXPath.h"
#include "core/sync/SyncTestSupport.h"
#include "platform/DateFormat.h"
#include "platform/Digest.h"

namespace trovex {
namespace {

using synctest::testParameters;

// Ends inside the open action element, so the action name must follow it directly.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><vantoria><meta><action>";
const std::string kUser =
    "<datasetversion>6</datasetversion><os>osx</os><user><name>standin</name><password>"
    "9a33753f4dcb92df773bc27629caee10</password></user></meta><data>";

// Joins the fixed parts around the two that vary. The order matters because kHead leaves the
// action element open and kUser closes meta and opens data, so the data text lands inside data and
// the closing tags here match what is still open.
std::string envelope(const std::string& action, const std::string& data) {
    return kHead + action + "</action><appversion><appversion>1.2.3</appversion></appversion>" + kUser + data +
           "</data></vantoria>";
}

// Compares whole documents, so a change in element order, spacing or escaping fails even where the
// XML would still mean the same.
TEST(SyncProtocol, EveryActionsRequestTextByteForByte) {
    // The 7 comes back as afterusn in both state requests. The chunk request takes its own
    // starting number instead, so 12 appears there and 7 does not.
    KWOSyncParameters p = testParameters("http://127.0.0.1:1/sync/movies", 7);
    struct Case {
        std::string name;
        std::string request;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"getsyncstate", KWOSyncService::stateRequest("getsyncstate", p),
         envelope("getsyncstate", "<afterusn>7</afterusn>")},
        {"getfastsyncstate", KWOSyncService::stateRequest("getfastsyncstate", p),
         envelope("getfastsyncstate", "<afterusn>7</afterusn>")},
        {"getsyncchunk", KWOSyncService::chunkRequest(p, 12, 100),
         envelope("getsyncchunk", "<afterusn>12</afterusn><max>100</max>")},
        {"update", KWOSyncService::updateRequest(p, "<movie><hash>A</hash></movie>"),
         envelope("update",
                  "<updates><movieinfo><movielist><movie><hash>A</hash></movie></movielist></movieinfo>"
                  "</updates>")},
        {"delete", KWOSyncService::deleteRequest(p, {"A", "B"}),
         envelope("delete",
                  "<deletes><movieinfo><movielist><movie><hash>A</hash></movie><movie><hash>B</hash>"
                  "</movie></movielist></movieinfo></deletes>")},
        {"uploadcover", KWOSyncService::coverUploadRequest(p, "A", "front"),
         envelope("uploadcover",
                  "<movieinfo><movielist><movie><hash>A</hash><covertype>front</covertype></movie>"
                  "</movielist></movieinfo>")},
    };
    for (const Case& c : cases) EXPECT_EQ(c.request, c.expected) << c.name;
}

// Starts from valid parameters and changes one field at a time, searching for just the element
// that field affects.
TEST(SyncProtocol, EnvelopeUserAndPassword) {
    KWOSyncParameters p = testParameters("http://127.0.0.1:1/sync/movies");
    p.username = "Tom & Jerry";
    p.dataSetVersion = 6;
    // The two versions differ so that the flag's effect shows: passing true must write 7, the up
    // version, into datasetversion and not 6.
    p.dataSetUpVersion = 7;
    EXPECT_NE(KWOSyncService::xmlWithMetaAction("x", p, false).find("<name>Tom &amp; Jerry</name>"), std::string::npos);
    EXPECT_NE(KWOSyncService::xmlWithMetaAction("x", p, true).find("<datasetversion>7</datasetversion>"),
              std::string::npos);
    // A password that is set but empty is still written as a digest of 32 hex digits. Only an
    // absent one, as in the nullopt case below, leaves the element empty, so the two states must
    // be kept apart.
    p.password = std::string();
    EXPECT_NE(
        KWOSyncService::xmlWithMetaAction("x", p, false).find("<password>d41d8cd98f00b204e9800998ecf8427e</password>"),
        std::string::npos);
    p.password = std::nullopt;
    EXPECT_NE(KWOSyncService::xmlWithMetaAction("x", p, false).find("<password></password>"), std::string::npos);
}

TEST(SyncProtocol, ParametersDescriptionHoldsNoSecret) {
    KWOSyncParameters p = testParameters("http://127.0.0.1:1/sync/movies");
    p.password = "s3cret-pass";
    std::string text = p.description();
    EXPECT_EQ(text.find("s3cret-pass"), std::string::npos);
    // Hiding the plain text is not enough, since the description must not show the password's MD5
    // digest either.
    EXPECT_EQ(text.find(platform::Digest::MD5DigestHex(std::string_view("s3cret-pass"))), std::string::npos);
    EXPECT_NE(text.find("username: standin"), std::string::npos);
}

// Feeds one reply to two parsers, the state record and the general meta record, so both must find
// their values in the same meta element.
TEST(SyncProtocol, ReplyRecords) {
    const std::string state = synctest::replyDocument(
        "<meta><user><id>77</id><name>standin</name></user><action>getsyncstate</action><clearcount>3</clearcount>"
        "<updatecount>42</updatecount><time>2026-12-13 10:11:12</time><fullsyncbefore>2020-01-02 03:04:05"
        "</fullsyncbefore><iscleared>1</iscleared><sizechunk>100</sizechunk><sizeupdates>1</sizeupdates><sizedeletes>"
        "50</sizedeletes><sizeautosynctime>300</sizeautosynctime><total>9</total><updates>4</updates><deletes>2"
        "</deletes><chunkhighusn>40</chunkhighusn></meta>");
    KWOSyncStateData data = KWOSyncStateData::initWithXML(state);
    EXPECT_EQ(data.updateCount, 42);
    EXPECT_EQ(data.clearCount, 3);
    EXPECT_TRUE(data.isCleared);
    EXPECT_EQ(data.userIDString, "77");
    // The three sizes differ so that a mix-up shows: sizechunk 100 limits downloads, sizeupdates 1
    // limits changes sent and sizedeletes 50 limits deletions sent.
    EXPECT_EQ(data.downChunkSize, 100);
    EXPECT_EQ(data.upChangeChunkSize, 1);
    EXPECT_EQ(data.upDeleteChunkSize, 50);
    EXPECT_EQ(data.autoSyncTime, 300);
    EXPECT_EQ(data.total, 9);
    EXPECT_EQ(data.updates, 4);
    EXPECT_EQ(data.deletes, 2);
    EXPECT_EQ(data.time, platform::parseDate("2026-12-13 10:11:12", "yyyy-MM-dd HH:mm:ss"));
    EXPECT_TRUE(data.fullSyncBefore.has_value());

    KWOSyncMeta meta = KWOSyncService::parseMeta(state);
    // The id and name sit inside the nested user element, one level below the other values of
    // meta.
    EXPECT_EQ(meta.userID, "77");
    EXPECT_EQ(meta.userName, "standin");
    EXPECT_EQ(meta.action, "getsyncstate");
    EXPECT_EQ(meta.chunkHighUSN, 40);

    // Missing elements read as 0 and no date.
    KWOSyncMeta empty = KWOSyncService::parseMeta(synctest::replyDocument("<meta></meta>"));
    EXPECT_EQ(empty.updateCount, 0);
    EXPECT_EQ(empty.chunkHighUSN, 0);
    EXPECT_FALSE(empty.time);
    // Here even the meta element is absent, and the chunk size still reads as 0. Code that uses
    // the size has to cope with that value.
    EXPECT_EQ(KWOFastSyncStateData::initWithXML(synctest::replyDocument("")).downChunkSize, 0);
}

TEST(SyncProtocol, ResponseBlock) {
    struct Case {
        std::string reply;
        bool isError;
        int64_t code;
        std::string message;
    };
    // The third reply is well-formed XML but holds nothing except an empty meta. It gets the same
    // code 1 and message as text that is not XML at all, so success is never assumed when the
    // reply does not state it.
    const std::vector<Case> cases = {
        {synctest::replyDocument(""), false, 0, "OK"},
        {synctest::replyDocument("", true, 103, "Login failed"), true, 103, "Login failed"},
        {"<?xml version=\"1.0\"?><vantoria><meta/></vantoria>", true, 1, "Invalid XML received"},
        {"this is no XML", true, 1, "Invalid XML received"},
    };
    for (const Case& c : cases) {
        KWOSyncResponse r = KWOSyncService::parseResponse(c.reply);
        EXPECT_EQ(r.isError, c.isError) << c.reply;
        EXPECT_EQ(r.responseCode, c.code) << c.reply;
        EXPECT_EQ(r.responseMessage, c.message) << c.reply;
    }
}

TEST(SyncProtocol, CoverInfoOfAnUpdateReply) {
    const std::string reply = synctest::replyDocument(
        "<meta/><data><movieinfo><movielist><movie><hash>A</hash><coverfront>http://x/f.jpg</coverfront>"
        "<coverfrontfilesize>1234</coverfrontfilesize><coverfrontfilesizedefault>5</coverfrontfilesizedefault>"
        "<coverfrontneeded>1</coverfrontneeded><coverbackneeded>0</coverbackneeded><coverbacklarge>http://x/b.jpg"
        "</coverbacklarge></movie></movielist></movieinfo></data>");
    KWOSyncCoverInfo info = KWOSyncService::parseCoverInfo(reply, testParameters(""));
    EXPECT_EQ(info.coverFront, "http://x/f.jpg");
    // Two element names share a beginning here. The size must be 1234 from coverfrontfilesize, not
    // 5 from coverfrontfilesizedefault.
    EXPECT_EQ(info.coverFrontFileSize, 1234);
    EXPECT_TRUE(info.coverFrontNeeded);
    EXPECT_TRUE(info.hasDefaultCover());
    // The element is present with the text 0, so the flag has to follow the value and not mere
    // presence.
    EXPECT_FALSE(info.coverBackNeeded);
    EXPECT_EQ(info.coverBackLarge, "http://x/b.jpg");
}

TEST(SyncProtocol, ChunkItemsAreCutFromTheTextVerbatim) {
    // The character reference and the double space would change if the item were parsed and
    // written out again, so they show that the original text is kept.
    const std::string a = "<movie><hash>A</hash><usn>5</usn><deleted>0</deleted><title>Caf&#233;  x</title></movie>";
    const std::string b = "<movie><hash>B</hash><usn>6</usn><deleted>1</deleted></movie>";
    std::string reply = synctest::replyDocument("<meta/><data><movieinfo><movielist>" + a + b +
                                                "<movie><hash>C</hash><usn>7</usn></movielist></movieinfo></data>");
    std::vector<KWOSyncItem> items = KWOSyncService::cutChunkItems(reply, "movie");
    // The unclosed third item ends the cutting.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].xml, a);
    EXPECT_EQ(items[0].guid, "A");
    EXPECT_EQ(items[0].usn, 5);
    EXPECT_FALSE(items[0].isDeleted);
    EXPECT_EQ(items[1].guid, "B");
    EXPECT_TRUE(items[1].isDeleted);
    // Without a closing tag there is no complete item, so the result is an empty list and not a
    // partial one.
    EXPECT_TRUE(KWOSyncService::cutChunkItems("<movie><hash>Z</hash>", "movie").empty());
}

// The cutter has to follow the markup and its nesting. Stopping at the first closing tag text
// would end item A inside its notes, and the inner movie in boxset would end it too early even
// with CDATA and comments skipped.
TEST(SyncProtocol, ChunkItemsEndAtTheirOwnEndTagNotAtTextThatLooksLikeIt) {
    // Typed text may read like markup: in CDATA (also split around its own end), a comment or an attribute.
    const std::string a =
        "<movie><hash>A</hash><usn>5</usn><notes><![CDATA[x </movie> y ]]]]><![CDATA[> <movie> z]]></notes>"
        "<!-- </movie> --><title note=\"a>b\">T</title><boxset><movie>inner</movie></boxset></movie>";
    // The self-closing movie opens and closes itself. Counting it as an opening would leave the
    // item one closing tag short.
    const std::string b = "<movie><hash>B</hash><usn>6</usn><empty/><movie/></movie>";
    std::string reply =
        synctest::replyDocument("<meta/><data><movieinfo><movielist>" + a + b + "</movielist></movieinfo></data>");
    std::vector<KWOSyncItem> items = KWOSyncService::cutChunkItems(reply, "movie");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].xml, a);
    EXPECT_EQ(items[0].guid, "A");
    EXPECT_EQ(items[0].usn, 5);
    EXPECT_EQ(items[1].xml, b);
    EXPECT_EQ(items[1].usn, 6);
}

// Repeated hashes are accepted only when they agree. An empty first hash is not replaced by a
// later one, so an empty hash followed by L gives no key.
TEST(SyncProtocol, AnItemIsKeyedOnlyByOneClearHash) {
    const struct {
        const char* hashes;
        const char* key;  // empty: the item cannot be matched and is refused
    } cases[] = {
        {"<hash>K</hash>", "K"},
        {"<hash>K</hash><hash>K</hash>", "K"},
        {"<hash>K</hash><hash>L</hash>", ""},
        {"<hash></hash><hash>L</hash>", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string reply =
            synctest::replyDocument("<meta/><data><movieinfo><movielist><movie>" + std::string(c.hashes) +
                                    "<usn>3</usn></movie></movielist></movieinfo></data>");
        std::vector<KWOSyncItem> items = KWOSyncService::cutChunkItems(reply, "movie");
        // The item is returned even without a usable key, with an empty guid, so the caller must
        // test guid before matching on it.
        ASSERT_EQ(items.size(), 1u) << c.hashes;
        EXPECT_EQ(items[0].guid, c.key) << c.hashes;
    }
}

TEST(SyncProtocol, SplitArray) {
    std::vector<std::string> keys = {"1", "2", "3", "4", "5"};
    // Five keys in chunks of two give {1,2}, {3,4} and {5}: order is kept and the last chunk may
    // be short.
    auto chunks = KWOSyncService::splitArray(keys, 2);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0], (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(chunks[2], (std::vector<std::string>{"5"}));
    // A size of zero or less gives no chunks at all, not one chunk with everything. A caller
    // looping over the result would then handle none of the keys.
    EXPECT_TRUE(KWOSyncService::splitArray(keys, 0).empty());
    EXPECT_TRUE(KWOSyncService::splitArray(keys, -3).empty());
}

TEST(SyncProtocol, PathLookUp) {
    auto parsed = platform::xml::XmlDocument::parse(
        "<r><data><item id=\"1\"><v>one</v></item><item id=\"2\"><v>two</v></item><other/></data></r>");
    // Paths start below the node passed in, so they begin with data and do not name r.
    platform::xml::XmlNode root = parsed.document->root();
    EXPECT_EQ(KWOXPath::firstNodeForXPath("data/item/v", root).text(), "one");
    // A condition ends the walk at the matching element; later components are not walked.
    EXPECT_EQ(KWOXPath::firstNodeForXPath("data/item?id=2/v", root).firstChildElement("v").text(), "two");
    // No match: the component is skipped.
    EXPECT_EQ(KWOXPath::firstNodeForXPath("data/item?id=9", root).name(), "data");
    EXPECT_EQ(KWOXPath::firstNodeForXPath("data/@id", root).name(), "data");
    // Unlike a condition that fails, a plain name that is not found gives an empty node. An empty
    // starting node gives the same.
    EXPECT_FALSE(KWOXPath::firstNodeForXPath("data/missing/v", root));
    EXPECT_FALSE(KWOXPath::firstNodeForXPath("data", platform::xml::XmlNode()));
    platform::xml::XmlNode first = KWOXPath::firstNodeForXPath("data/item", root);
    EXPECT_EQ(KWOXPath::nextSameNamedSibling(first).attribute("id"), "2");
    // After the second item comes other, which has a different name, so the walk ends there with
    // an empty node.
    EXPECT_FALSE(KWOXPath::nextSameNamedSibling(KWOXPath::nextSameNamedSibling(first)));
}

TEST(SyncProtocol, ServerErrorTexts) {
    EXPECT_EQ(KWOSyncResponse::popupTitleForCoreErrorCode(101), "Invalid XML");
    EXPECT_EQ(KWOSyncResponse::messageForCoreErrorCode(102),
              "Invalid action.\nPlease contact KWO Support and let us know what you tried to do.");
    // The address is joined from the site, the item kind and a fixed ending.
    EXPECT_EQ(KWOSyncResponse::urlForCoreErrorCode(101, "https://site", "movie"), "https://site/movie/desktop/macos");
    EXPECT_EQ(KWOSyncResponse::popupTitleForCoreErrorCode(103), "KWO Login failed");
    // For 103 the result is a fixed marker that contains neither the site nor the kind, so callers
    // must recognise it before treating the result as an address.
    EXPECT_EQ(KWOSyncResponse::urlForCoreErrorCode(103, "https://site", "movie"), "special_link");
    EXPECT_TRUE(KWOSyncResponse::messageForCoreErrorCode(103).has_value());
    // Code 1 is what parseResponse gives for an unreadable reply. It has no title here, so callers
    // must handle an empty result.
    EXPECT_FALSE(KWOSyncResponse::popupTitleForCoreErrorCode(1));
    EXPECT_FALSE(KWOSyncResponse::urlForCoreErrorCode(123, "https://site", "movie"));
}

// The leading bytes decide when there are any, so JPEG data named .png is image/jpeg and unknown
// data named .png has no type. With no bytes the extension decides, ignoring case, and one that is
// not known gives no type.
TEST(SyncProtocol, CoverTypeAndFormFileName) {
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0};
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D};
    struct Case {
        std::string path;
        std::vector<uint8_t> bytes;
        std::optional<std::string> type;
    };
    const std::vector<Case> cases = {
        {"/a/cover.png", png, "image/png"},
        {"/a/COVER.PNG", png, "image/png"},
        {"/a/cover.png", jpeg, "image/jpeg"},  // re-encoded for the upload
        {"/a/cover.gif", {'G', 'I', 'F', '8', '9'}, "image/gif"},
        {"/a/cover.JPG", {}, "image/jpeg"},
        {"/a/cover.tiff", {}, std::nullopt},
        {"/a/cover.png", {'h', 'e', 'l', 'l', 'o'}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(KWOSyncService::coverMimeType(c.path, c.bytes), c.type) << c.path;
    // The folder is dropped and the space stays, while each quote, carriage return and line feed
    // becomes one underscore, hence three in a row before cover. Left in, those characters could
    // end the quoted filename or its header line in the form body.
    EXPECT_EQ(KWOSyncService::coverFormFileName("/x/My \"best\"\r\ncover.jpg"), "My _best___cover.jpg");
}

TEST(SyncProtocol, CoverUploadBodyHasLineFeedsOnly) {
    // The request text goes into the field q first and the image bytes into picturefile second.
    // The closing boundary differs from the others only by its two trailing hyphens.
    std::vector<uint8_t> body = KWOSyncService::coverUploadBody("ENC", "c.jpg", "image/jpeg", {'J', 'P'});
    std::string text(body.begin(), body.end());
    EXPECT_EQ(text,
              "-----------------------------7cf29e12c04\nContent-Disposition: form-data; name=\"q\"\n\nENC\n"
              "-----------------------------7cf29e12c04\nContent-Disposition: form-data; name=\"picturefile\"; "
              "filename=\"c.jpg\"\nContent-Type: image/jpeg\n\nJP\n-----------------------------7cf29e12c04--\n");
}

}  // namespace
}  // namespace trovex
