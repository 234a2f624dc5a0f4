// The request texts of every search as the stand-in receives them, and the protocol's readers.
#include <gtest/gtest.h>

#include "OnlineTestSupport.h"
#include "core/model/CBWebTraffic.h"
#include "core/online/CBKWOConnectXML.h"
#include "core/online/CBSearchMovie.h"
#include "platform/Digest.h"
#include "platform/Exception.h"
#include "platform/xml/XmlDocument.h"

namespace trovex::onlinetest {
namespace {

using platform::Value;

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vantoria><meta><application>movie</application>"
    "<appversion>0.1.0</appversion><os>mac</os><user><name></name><password></password></user>";

// Leaves the root element open, so the caller has to append the data part and the closing tag. The
// user block in the head is empty, which means these golden texts match only while no account is
// supplied.
std::string meta(const std::string& action) {
    return kHead + "<action>" + action + "</action><revision>1</revision></meta>";
}

// The cast accepts any number, so a test can also ask for a type that has no request text, such as
// 99.
std::shared_ptr<CBSearchMovie> movieSearch(int type, Value::Dictionary parameters) {
    return CBSearchMovie::newSearchWithType(static_cast<CBQueryType>(type), parameters);
}

class SearchRequests : public OnlineTest {};

TEST_F(SearchRequests, EveryRequestArrivesAsItsGoldenText) {
    struct Case {
        // Held through the base class because the rating search is made directly, not by the movie
        // factory, and still has to sit in the same table.
        std::shared_ptr<CBSearch> search;
        std::string expected;
    };
    auto rating = std::make_shared<CBIMDbRatingSearch>();
    // The blank id in the middle must be dropped: the golden text lists 1001 and 1002 with no
    // empty element between them.
    rating->setMovieIDs({"1001", "", "1002"});
    auto editions = movieSearch(51, {{"kwoMovieID", Value("1002")}});
    editions->setIncludeMedia(true);
    // The filter of a type 15 search under the default settings. The type 7 barcode search below
    // has zeros for all three kinds instead.
    const std::string filterAll =
        "<filter><showadult>0</showadult><tvseries>1</tvseries><movies>1</movies>"
        "<boxsets>1</boxsets></filter>";
    // The comparison is exact, so element order and every blank count. A type 15 search changes
    // its action with its criteria: a title gives "search", an IMDb number gives "imdbsearch".
    // Query values travel in CDATA, which keeps "Night & Day" as it is, while the ids of a detail
    // request are escaped, so "1<2" arrives as "1&lt;2".
    std::vector<Case> cases = {
        {movieSearch(15, {{"title", Value("Night & Day")}}),
         meta("search") +
             "<data><lang>en</lang><query><title><![CDATA[Night & Day]]></title><barcode><![CDATA[]]>"
             "</barcode><imdbnr><![CDATA[]]></imdbnr></query>" +
             filterAll + "</data></vantoria>"},
        {movieSearch(15, {{"imdb", Value("tt1001001")}}),
         meta("imdbsearch") +
             "<data><lang>en</lang><query><title><![CDATA[]]></title><barcode><![CDATA[]]>"
             "</barcode><imdbnr><![CDATA[tt1001001]]></imdbnr></query>" +
             filterAll + "</data></vantoria>"},
        {movieSearch(7, {{"barcode", Value("400000010010")}}),
         meta("search") + "<data><lang>en</lang><query><title><![CDATA[]]></title><barcode><![CDATA[400000010010]]>"
                          "</barcode><imdbnr><![CDATA[]]></imdbnr></query><filter><showadult>0</showadult>"
                          "<tvseries>0</tvseries><movies>0</movies><boxsets>0</boxsets></filter></data></vantoria>"},
        {movieSearch(5, {{"kwoMovieID", Value("1001")}, {"kwoMediaID", Value("10011")}}),
         meta("detail") + "<data><lang>en</lang><detail><id>1001</id><media>10011</media></detail><filter>"
                          "<showadult>0</showadult></filter></data></vantoria>"},
        {movieSearch(6, {{"kwoMovieID", Value("1<2")}, {"kwoMediaID", Value("&")}}),
         meta("detail") + "<data><lang>en</lang><detail><id>1&lt;2</id><media>&amp;</media></detail><filter>"
                          "<showadult>0</showadult></filter></data></vantoria>"},
        {movieSearch(16, {}), meta("toplist") + "<data><lang>en</lang></data></vantoria>"},
        {movieSearch(18, {}),
         meta("newreleases") + "<data><lang>en</lang><filter><showadult>0</showadult></filter></data></vantoria>"},
        {editions, meta("result") + "<data><lang>en</lang><result><id>1002</id><getmedia>1</getmedia></result>"
                                    "<filter><showadult>0</showadult></filter></data></vantoria>"},
        {rating, meta("imdbupdate") +
                     "<data><movielist><movieid>1001</movieid><movieid>1002</movieid></movielist></data></vantoria>"},
    };
    for (const Case& c : cases) {
        // Forgets the requests of the previous case; without it the count of one below would fail
        // from the second case on.
        standin().reset();
        EXPECT_EQ(run(c.search), kSearchDecoded) << c.expected;
        std::vector<std::string> received = decodedRequests();
        // Has to stop the test on a mismatch, since the next line reads the first element.
        ASSERT_EQ(received.size(), 1u) << c.expected;
        EXPECT_EQ(received[0], c.expected);
    }
}

TEST_F(SearchRequests, FiltersLanguageAndAccountFollowTheSettingsAndTheCaller) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.setObject(Value(0), "kSearchPreferencesShowTVSeries");
    defaults.setObject(Value(7), "kSearchPreferencesDataLanguage");
    auto title = movieSearch(15, {{"title", Value("Night")}});
    // The text is built at the moment of the call. The same search object therefore gives a text
    // without an account here and one with an account further down.
    std::string text = *title->requestTextForType(CBQueryType::Search);
    EXPECT_NE(text.find("<lang>en</lang>"), std::string::npos);  // 7 is no language of the list
    EXPECT_NE(text.find("<tvseries>0</tvseries><movies>1</movies>"), std::string::npos);

    // A barcode asks for every kind, whatever the settings; the link window asks for none even then.
    auto barcode = movieSearch(15, {{"barcode", Value("400000010010")}});
    // The TV series setting is still 0 from above, so the 1 found here can only come from the
    // barcode.
    EXPECT_NE(barcode->requestTextForType(CBQueryType::Search)->find("<tvseries>1</tvseries>"), std::string::npos);
    auto link = std::make_shared<RecordingDelegate>();
    link->link = true;
    barcode->setDelegate(link);
    EXPECT_NE(
        barcode->requestTextForType(CBQueryType::Search)->find("<tvseries>0</tvseries><movies>0</movies><boxsets>0"),
        std::string::npos);

    // The setting is read again on each pass, so a change takes effect without a new search
    // object. Zero stands last and leaves the language on English.
    const std::pair<int, const char*> languages[] = {{1, "nl"}, {2, "es"}, {3, "fr"}, {4, "de"}, {0, "en"}};
    for (auto [value, lang] : languages) {
        defaults.setObject(Value(value), "kSearchPreferencesDataLanguage");
        EXPECT_EQ(CBSearchMovie::getPreferredLanguage(), lang);
    }

    CBSubsystemSeams::shared().accountCredentials = [] { return CBAccountCredentials{"ann<", "secret"}; };
    std::string withUser = *title->requestTextForType(CBQueryType::Search);
    // The name is XML-escaped, "ann<" becoming "ann&lt;", and the password field holds the hex MD5
    // digest of the password.
    EXPECT_NE(withUser.find("<user><name>ann&lt;</name><password>" + platform::Digest::MD5DigestHex("secret") +
                            "</password></user>"),
              std::string::npos);
    // The form meant for the log must not contain the digest either, not just the plain password.
    EXPECT_EQ(CBSearch::loggableRequestText(withUser).find(platform::Digest::MD5DigestHex("secret")),
              std::string::npos);
    // A type without a request text yields an empty optional, so a caller with an arbitrary type
    // has to test the result before using it.
    EXPECT_EQ(movieSearch(99, {})->requestTextForType(static_cast<CBQueryType>(99)), std::nullopt);
}

TEST_F(SearchRequests, QIsPercentEncodedAndTheStandinReadsBothForms) {
    auto search = movieSearch(15, {{"title", Value("Harbor")}});
    std::string url = *search->makeCoreV2QueryForType(CBQueryType::Search);
    // Three is the length of the marker. Were the marker missing, npos + 3 would wrap to 2 and q
    // would be almost the whole address, whose slashes then fail the next check.
    std::string q = url.substr(url.find("?q=") + 3);
    EXPECT_EQ(q.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(run(search), kSearchDecoded);

    // A raw "+" (the unescaped form) reads as a blank in a query; the stand-in takes it back.
    std::string raw;
    // The request text is the same on each pass, so the loop relies on the mangled form differing
    // from call to call. It starts with an empty string and therefore runs at least once; the
    // assertion after it stops the test if 50 tries bring no plus sign.
    for (int i = 0; i < 50 && raw.find('+') == std::string::npos; ++i)
        raw = *CBString::mangledString(*search->requestTextForType(CBQueryType::Search));
    ASSERT_NE(raw.find('+'), std::string::npos);
    platform::net::HttpRequest request;
    // The mangled text is appended without percent-encoding on purpose, unlike the address the
    // search builds for itself.
    request.url = standin().baseURL() + "/core.php?q=" + raw;
    auto result = platform::net::HttpClient::sendSynchronously(request);
    ASSERT_FALSE(result.error);
    auto text = CBString::unmangledReply(std::string(result.body.begin(), result.body.end()));
    ASSERT_TRUE(text);
    // Finding the catalogue title shows that the damaged query was understood, not merely
    // answered.
    EXPECT_NE(text->find("Night Harbor"), std::string::npos);
}

TEST_F(SearchRequests, ABarcodeSearchForACatalogueMovieAnswersItsDetails) {
    auto search = movieSearch(15, {{"barcode", Value("400000010010")}});
    ASSERT_EQ(run(search), kSearchDecoded);
    ASSERT_TRUE(search->resultXML());
    EXPECT_TRUE(search->isExactMatch());
    auto parsed = platform::xml::XmlDocument::parse(*search->resultXML());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed.document->xpathString("string(movieinfo/movielist/movie/title)"), "Night Harbor");
    EXPECT_EQ(parsed.document->xpathString("string(movieinfo/movielist/movie/upc)"), "400000010010");
    EXPECT_EQ(search->searchStatus(), "Processing...");
    // Only the first event is compared; whatever the run reports afterwards is left open.
    EXPECT_EQ(delegate->events.front(), "start:Searching");

    // A second reply without the marker leaves the flag down.
    search->setBarcode("");
    search->setTitle("Harbor");
    EXPECT_EQ(run(search), kSearchDecoded);
    EXPECT_FALSE(search->isExactMatch());
}

TEST_F(SearchRequests, ServiceErrorsAreReadFromTheReply) {
    struct Case {
        std::shared_ptr<CBSearchMovie> search;
        std::optional<CBAccountCredentials> account;
        int64_t code;
    };
    // The first case provokes its error with an id that is not a number, the second with an
    // account the service does not know.
    const Case cases[] = {
        {movieSearch(5, {{"kwoMovieID", Value("12a")}}), std::nullopt, 150},
        {movieSearch(16, {}), CBAccountCredentials{"someone", "else"}, 104},
    };
    for (const Case& c : cases) {
        // The hook keeps its own copy of the account, so it does not depend on the table, which
        // ends with this test while the hook is stored outside it.
        CBSubsystemSeams::shared().accountCredentials = [account = c.account] { return account; };
        // An error reported by the service still counts as a decoded search. The run's result
        // alone does not tell success from refusal; the reply has to be examined.
        ASSERT_EQ(run(c.search), kSearchDecoded);
        const std::string& xml = *c.search->resultXML();
        EXPECT_TRUE(CBSearch::isCoreV2ErrorResponse(xml)) << xml;
        EXPECT_EQ(CBSearch::codeFromCoreV2Response(xml), c.code);
        EXPECT_FALSE(CBSearch::messageFromCoreV2Response(xml).empty());
    }
    // The counterpart of the 104 case: the same type 16 request with an accepted account must not
    // read as an error.
    CBSubsystemSeams::shared().accountCredentials = [] { return CBAccountCredentials{"standin", "standin"}; };
    auto accepted = movieSearch(16, {});
    ASSERT_EQ(run(accepted), kSearchDecoded);
    EXPECT_FALSE(CBSearch::isCoreV2ErrorResponse(*accepted->resultXML()));

    // A request that is no XML, and one with an action the service does not offer.
    const std::pair<std::string, int64_t> raw[] = {{"no xml at all", 101}, {meta("dance") + "<data/></vantoria>", 103}};
    for (const auto& [request, code] : raw) {
        platform::net::HttpRequest get;
        // Put together by hand, because the searches would not produce such requests. Encoding
        // keeps a plus sign in the mangled text from being read as a blank.
        get.url = standin().baseURL() +
                  "/core.php?q=" + platform::net::HttpClient::percentEncode(*CBString::mangledString(request));
        auto result = platform::net::HttpClient::sendSynchronously(get);
        auto text = CBString::unmangledReply(std::string(result.body.begin(), result.body.end()));
        ASSERT_TRUE(text);
        EXPECT_EQ(CBSearch::codeFromCoreV2Response(*text), code);
    }

    // The code reader gives -1 both for XML without a code and for text that is no XML, so -1 does
    // not say which it was. The message reader does separate them: "Invalid XML" for the one, an
    // empty string for the other.
    EXPECT_EQ(CBSearch::codeFromCoreV2Response("<movieinfo/>"), -1);
    EXPECT_EQ(CBSearch::codeFromCoreV2Response("no xml"), -1);
    EXPECT_FALSE(CBSearch::isCoreV2ErrorResponse("no xml"));
    EXPECT_EQ(CBSearch::messageFromCoreV2Response("no xml"), "Invalid XML");
    EXPECT_EQ(CBSearch::messageFromCoreV2Response("<a/>"), "");
    EXPECT_EQ(CBSearch::popupTitleForCoreErrorCode(104), "KWO Login failed");
    EXPECT_EQ(CBSearch::urlForCoreErrorCode(104), "special_link");
    EXPECT_EQ(CBSearch::messageForCoreErrorCode(101),
              "Invalid XML.\nPlease contact KWO Support and let us know what you tried to do.");
    EXPECT_EQ(CBSearch::messageForCoreErrorCode(201), "Success.");
    // For an unknown code the title has a fallback text but the message is absent, so the two need
    // different handling.
    EXPECT_EQ(CBSearch::popupTitleForCoreErrorCode(999), "Unknown Error");
    EXPECT_EQ(CBSearch::messageForCoreErrorCode(999), std::nullopt);
    EXPECT_EQ(CBSearch::urlForCoreErrorCode(100),
              "http://127.0.0.1:" + std::to_string(standin().port()) + "/movie/desktop/macos");
}

TEST_F(SearchRequests, EnvelopeTextsAndTheirReplies) {
    EXPECT_EQ(CBKWOConnectXML::actionString(7), "searchimages");
    EXPECT_EQ(CBKWOConnectXML::actionString(11), "formats");
    // A number without an action gives an empty string, not an error.
    EXPECT_EQ(CBKWOConnectXML::actionString(13), "");
    std::string text;
    // Header and footer both append to the string they are given. With the last argument false the
    // user block is left out altogether; with true it stands before the action, even when name and
    // password are empty.
    CBKWOConnectXML::writeConnectXMLHeader(text, 7, false);
    CBKWOConnectXML::writeConnectXMLFooter(text);
    EXPECT_EQ(text,
              "<vantoria><meta><appversion>0.1.0</appversion><application>movie</application><platform>M"
              "</platform><os>mac</os><datasetversion>6</datasetversion><action>searchimages</action>"
              "<revision>1</revision></meta></vantoria>");
    std::string withUser;
    CBKWOConnectXML::writeConnectXMLHeader(withUser, 8, true);
    EXPECT_NE(withUser.find("<user><name></name><password></password></user><action>imagelink</action>"),
              std::string::npos);

    auto onlyXML = CBKWOConnectXML::parseResult("<vantoria><data/></vantoria>");
    ASSERT_TRUE(onlyXML);
    // Without a response element the result has a single entry, so the error fields must not be
    // assumed to exist.
    EXPECT_EQ(onlyXML->size(), 1u);
    auto error = CBKWOConnectXML::parseResult(
        "<vantoria><response><iserror>1</iserror><code>1&amp;04</code></response></vantoria>");
    ASSERT_TRUE(error);
    // The values stay strings, "1" and not a number, and entities are resolved: "1&amp;04" is read
    // as "1&04".
    EXPECT_EQ(error->at("isError").string(), "1");
    EXPECT_EQ(error->at("returnCode").string(), "1&04");
    auto empty = CBKWOConnectXML::parseResult("<vantoria><response/></vantoria>");
    // An empty response element still yields the error flag, set to "0".
    EXPECT_EQ(empty->at("isError").string(), "0");
    EXPECT_FALSE(CBKWOConnectXML::parseResult("no xml"));
}

TEST_F(SearchRequests, FactoryFieldsAndRules) {
    auto byID = movieSearch(51, {{"kwoMovieID", Value("1001")}, {"language", Value("en")}});
    // Type 51 makes an object of another class, which also differs in not expanding its results by
    // itself, unlike the type 15 search below.
    EXPECT_EQ(byID->className(), "CBSearchMovieByKWOID");
    EXPECT_EQ(byID->kwoMovieID(), "1001");
    EXPECT_EQ(byID->language(), "en");
    EXPECT_EQ(byID->searchStatus(), "Not Searched");
    EXPECT_FALSE(byID->autoExpand());

    auto fresh = movieSearch(15, {});
    // Each of the three missing criteria is shown as an underscore.
    EXPECT_EQ(fresh->description(), "CBSearchMovie (_ - _ - _)");
    EXPECT_TRUE(fresh->autoExpand());
    EXPECT_EQ(fresh->detailsQueryType(), CBQueryType::Add);

    auto imdb = movieSearch(15, {{"imdb", Value("tt1")}});
    // An IMDb number fixes the criteria of a type 15 search but not those of type 7.
    EXPECT_FALSE(imdb->canCriteriaBeUpdated());
    EXPECT_TRUE(movieSearch(7, {{"imdb", Value("tt1")}})->canCriteriaBeUpdated());

    fresh->setTitle("Nothing");
    fresh->setSearchStatus("No Results");
    EXPECT_FALSE(fresh->canSubmitMissing());
    fresh->setBarcode("123");
    // The status is set a second time because a new barcode can put it back to "Not Searched", as
    // the steps below show. Together the checks say that "No Results" with a title alone is not
    // enough to submit; a barcode is needed.
    fresh->setSearchStatus("No Results");
    EXPECT_TRUE(fresh->canSubmitMissing());

    // A new barcode makes a searched search unsearched; the same value does nothing.
    auto searched = movieSearch(15, {{"barcode", Value("400000010010")}});
    ASSERT_EQ(run(searched), kSearchDecoded);
    // Gives the search a result to lose; otherwise the empty list at the end would prove nothing.
    searched->setSearchResults({std::make_shared<CBSearchResult>()});
    searched->setBarcode("400000010010");
    EXPECT_TRUE(searched->isSearched());
    searched->setBarcode("400000010011");
    EXPECT_FALSE(searched->isSearched());
    EXPECT_EQ(searched->searchStatus(), "Not Searched");
    EXPECT_TRUE(searched->searchResults().empty());

    searched->setQueryType(CBQueryType::Add);
    // Takes a search that had moved on to Add back to Search.
    searched->resetQueueSearch();
    EXPECT_EQ(searched->queryType(), CBQueryType::Search);
}

TEST_F(SearchRequests, ArchivesKeepTheSearchAndTakeTheCurrentAddWindow) {
    auto search = movieSearch(15, {{"barcode", Value("400000010010")}, {"title", Value("Night")}});
    // The run comes before encoding so that the archive has a reply, a searched state and an exact
    // match to carry.
    ASSERT_EQ(run(search), kSearchDecoded);
    Value::Dictionary archive;
    search->encodeWithCoder(archive);

    auto addWindow = std::make_shared<RecordingDelegate>();
    auto copy = std::make_shared<CBSearchMovie>();
    // The delegate is handed in next to the archive, and the copy must end up with this one, not
    // with the one the original had.
    copy->initWithCoder(archive, addWindow);
    EXPECT_EQ(copy->barcode(), "400000010010");
    EXPECT_EQ(copy->title(), "Night");
    EXPECT_EQ(copy->queryType(), CBQueryType::Search);
    EXPECT_TRUE(copy->isSearched());  // reading the barcode back does not reset the search
    EXPECT_TRUE(copy->isExactMatch());
    EXPECT_EQ(copy->resultXML(), search->resultXML());
    EXPECT_EQ(copy->delegate(), addWindow);
    EXPECT_TRUE(copy->isDecoded());
}

TEST_F(SearchRequests, AbstractOperationsOfTheBaseRaise) {
    // The base can be instantiated, so a subclass that forgets an operation is noticed at run
    // time, through the exception, and not by the compiler.
    CBSearch base;
    try {
        (void)base.detailsQueryType();
        // Reached only when nothing was thrown; it records the failure and leaves the test.
        FAIL();
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.name(), "AbstractMethod");
        EXPECT_NE(e.reason().find("-[CBSearch detailsQueryType]"), std::string::npos);
    }
}

}  // namespace
}  // namespace trovex::onlinetest
