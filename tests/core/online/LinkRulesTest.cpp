// The link window's rules: the status column, the texts of failed searches and linking an item to its checked
// candidate.
#include <gtest/gtest.h>

#include "OnlineTestSupport.h"
#include "core/online/CBLinkRules.h"
#include "core/online/CBSearchMovie.h"
#include "core/online/CBSearchResultMovieOnline.h"

namespace trovex::onlinetest {
namespace {

using platform::Value;

// The movie id goes in through its own setter, while the media id is stored as a detail under
// "kwoMediaID". An edition is built with an empty movie id, so linking to it has to take that id
// from its parent.
CBSearchResult::Ptr candidate(const std::string& movieID, const std::string& mediaID, bool checked) {
    auto result = std::make_shared<CBSearchResultMovieOnline>();
    result->setKwoID(movieID);
    result->setDetail("kwoMediaID", mediaID);
    result->setIsChecked(checked);
    return result;
}

TEST(LinkRules, FailureTexts) {
    EXPECT_EQ(CBLinkRules::failureText(kSearchTimedOut), "Request timed out");
    EXPECT_EQ(CBLinkRules::failureText(kSearchCancelled), "Search cancelled");
    EXPECT_EQ(CBLinkRules::failureText(kSearchUndecodable), "Search failed (Server error)");
    EXPECT_EQ(CBLinkRules::failureText(kSearchNoConnection), "Search failed (No internet connection?)");
}

TEST(LinkRules, WhatAClickInAPreviewDoes) {
    using A = CBLinkRules::PaneLinkAction;
    const std::string cover = "http://covers.example/1001-1f.jpg";
    enum Pane { Local, Result };
    struct Case {
        Pane pane;
        const char* link;
        // The picture the pane holds at the time of the click, empty if there is none. In the
        // result pane an http picture can be downloaded, but a file: picture leads to Ignore.
        std::string image;
        // This only holds back cover downloads: rows with true still open the item's own picture
        // or a web page.
        bool downloading;
        A action;
        // Empty whenever the action is Ignore or FetchSelected, so a stale address can't slip
        // through with them.
        std::string address;
        // Filled only for DownloadCover. "None" is a real value there, used for the poster and the
        // pop-up addresses, and differs from the empty string of the other actions.
        const char* kind;
    };
    const std::vector<Case> cases = {
        // The item's own picture opens, only from its own pane.
        {Local, "file:///covers/a.jpg", "file:///covers/a.jpg", false, A::OpenImage, "file:///covers/a.jpg", ""},
        {Local, "file:///front.html", "file:///covers/a.jpg", true, A::OpenImage, "file:///covers/a.jpg", ""},
        {Local, "file:///covers/a.jpg", "", false, A::Ignore, "", ""},
        {Result, "file:///covers/a.jpg", "file:///covers/a.jpg", false, A::Ignore, "", ""},
        // The candidate's covers download, one at a time; a file never does.
        {Result, "file:///front.html", cover, false, A::DownloadCover, cover, "Front"},
        {Result, "file:///back.html", cover, false, A::DownloadCover, cover, "Back"},
        {Result, "file:///poster.html", cover, false, A::DownloadCover, cover, "None"},
        {Result, "file:///front.html", cover, true, A::Ignore, "", ""},
        {Local, "file:///front.html", "", false, A::Ignore, "", ""},
        // The pictures behind the pop-up addresses are shown, never the pseudo-address in a browser.
        {Result, "http://front.html/", cover, false, A::DownloadCover, cover, "None"},
        {Result, "http://back.html", cover, false, A::DownloadCover, cover, "None"},
        {Result, "http://front.html/", cover, true, A::Ignore, "", ""},
        {Result, "http://front.html/", "file:///covers/a.jpg", false, A::Ignore, "", ""},
        {Local, "http://front.html/", "file:///covers/a.jpg", false, A::OpenImage, "file:///covers/a.jpg", ""},
        // The templates' own addresses.
        {Result, "http://searchcover.html/", "", false, A::Ignore, "", ""},
        {Local, "http://editrating.html/", "", false, A::Ignore, "", ""},
        {Result, "http://editrating.html", "", false, A::Ignore, "", ""},
        {Result, "http://viewlocal.html/", "", false, A::FetchSelected, "", ""},
        {Local, "http://viewlocal.html", "", false, A::FetchSelected, "", ""},
        // Everything else leaves only as a web page.
        {Result, "https://example.org/page", "", false, A::OpenInBrowser, "https://example.org/page", ""},
        {Local, "http://example.org/", "", true, A::OpenInBrowser, "http://example.org/", ""},
        {Result, "file:///etc/passwd", "", false, A::Ignore, "", ""},
        {Local, "javascript:alert(1)", "", false, A::Ignore, "", ""},
        {Result, "/home/someone/notes.txt", "", false, A::Ignore, "", ""},
    };
    for (const Case& c : cases) {
        // The expectations below don't name their row, so the trace is what identifies it when one
        // fails.
        SCOPED_TRACE(std::string(c.link) + " / " + c.image + (c.pane == Result ? " in the result pane" : ""));
        CBLinkRules::PaneLink d = CBLinkRules::decidePaneLink(c.link, c.image, c.pane == Result, c.downloading);
        EXPECT_EQ(d.action, c.action);
        EXPECT_EQ(d.address, c.address);
        EXPECT_EQ(d.kind, c.kind);
    }
    // A link that asks for a window of its own opens only a web page.
    for (const auto& [link, opens] : std::vector<std::pair<const char*, bool>>{{"https://example.org/", true},
                                                                               {"file:///etc/passwd", false},
                                                                               {"http://viewlocal.html/", false},
                                                                               {"mailto:a@b.c", false}}) {
        CBLinkRules::PaneLink d = CBLinkRules::decideNewWindowLink(link);
        EXPECT_EQ(d.action == A::OpenInBrowser, opens) << link;
        EXPECT_EQ(d.address, opens ? link : "");
    }
}

class LinkRulesTest : public OnlineDocumentTest {
protected:
    // Returns a saved item with the given barcode and no LastEditDate. The date is cleared after
    // the barcode is set, so a date found later must come from what the test did afterwards.
    std::shared_ptr<CBMovie> item(const std::string& upc) {
        auto movie = std::dynamic_pointer_cast<CBMovie>(document_->addCollectible());
        movie->setValueForKey(Value(upc), "UPC");
        movie->setValueForKey(Value(), "LastEditDate");
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(document_->managedObjectContext()->save());
        movie->setDirty(false, false);
        return movie;
    }
    // Runs the search against the stand-in so that it counts as searched, then gives it these results.
    std::shared_ptr<CBSearch> ranWith(const std::shared_ptr<CBMovie>& movie, CBSearchResult::List results) {
        auto search = CBSearchMovie::newSearchWithType(CBQueryType::LinkSearch, {{"title", Value("Night")}});
        // linkSearch receives only the search, so this is how it reaches the item to change.
        search->setCollectible(movie);
        EXPECT_EQ(run(search), kSearchDecoded);
        // This has to follow the run, which would otherwise bring in its own decoded results over
        // the given ones.
        search->setSearchResults(std::move(results));
        return search;
    }
};

TEST_F(LinkRulesTest, MatchesTexts) {
    auto movie = item("1");
    EXPECT_EQ(CBLinkRules::matchesText(nullptr), "");
    auto fresh = CBSearchMovie::newSearchWithType(CBQueryType::LinkSearch, {});
    // A search that never ran is told apart from one that ran and found nothing, which reads "0
    // matches".
    EXPECT_EQ(CBLinkRules::matchesText(fresh.get()), "Not searched yet");
    struct Case {
        std::vector<bool> checks;
        const char* text;
    };
    // The text depends on the number of results and of checked ones: {false, true, false} has
    // three results with one checked, giving "3 matches found and 1 selected". "auto-selected"
    // appears when the sole result is checked.
    for (const Case& c : {Case{{}, "0 matches"}, Case{{true}, "1 match found and auto-selected"},
                          Case{{false}, "1 matches found and none selected"},
                          Case{{false, true, false}, "3 matches found and 1 selected"},
                          Case{{false, false}, "2 matches found and none selected"}}) {
        CBSearchResult::List results;
        for (bool checked : c.checks) results.push_back(candidate("1001", "10011", checked));
        auto search = ranWith(movie, results);
        EXPECT_EQ(CBLinkRules::matchesText(search.get()), c.text);
        // One checked result is enough to be linkable. For an empty list find returns end, so
        // false is expected.
        EXPECT_EQ(CBLinkRules::isLinkable(*search),
                  std::find(c.checks.begin(), c.checks.end(), true) != c.checks.end());
    }
}

TEST_F(LinkRulesTest, LinkingStoresTheIdsAndMarksOnlyAMovieLinkAsAnEdit) {
    struct Case {
        const char* name;
        bool movieChecked;
        bool editionChecked;
        const char* topMediaID;
        const char* mediaID;  // what the item holds afterwards; it held "777" before
        bool edited;
    };
    // In the first row the candidate's media id equals the item's barcode, so the stored "777"
    // stays. In the second, "10011" differs from the barcode and replaces it. In the third, the
    // edition's "10012" is stored with its parent's movie id "1001", and LastEditDate stays null.
    for (const Case& c : {Case{"checked movie whose media id is the barcode", true, false, "400000010010", "777", true},
                          Case{"checked movie with a media id of its own", true, false, "10011", "10011", true},
                          Case{"checked edition", false, true, "400000010010", "10012", false}}) {
        auto movie = item("400000010010");
        movie->setValueForKey(Value("777"), "KwoMediaID");
        // The item was changed again after item() prepared it, so the date is cleared and saved
        // once more. Otherwise the check on LastEditDate could not be put down to linking alone.
        movie->setValueForKey(Value(), "LastEditDate");
        ASSERT_TRUE(document_->managedObjectContext()->save());
        auto top = candidate("1001", c.topMediaID, c.movieChecked);
        auto edition = candidate("", "10012", c.editionChecked);
        top->setChildren({edition});
        // The unchecked "2002" comes first on purpose: code that linked the first result instead
        // of the checked one would store the wrong movie id.
        auto search = ranWith(movie, {candidate("2002", "20021", false), top});
        ASSERT_TRUE(CBLinkRules::linkSearch(*search)) << c.name;
        EXPECT_EQ(movie->valueForKey("KWOID").stringValue(), "1001") << c.name;
        EXPECT_EQ(movie->valueForKey("KwoMediaID").stringValue(), c.mediaID) << c.name;
        EXPECT_EQ(!movie->valueForKey("LastEditDate").isNull(), c.edited) << c.name;
        EXPECT_TRUE(movie->isLinked()) << c.name;
    }
    // With nothing checked, linkSearch must return false and leave the item unlinked, even though
    // a single candidate with a movie id is there to take.
    auto unlinked = item("5");
    auto none = ranWith(unlinked, {candidate("1001", "1", false)});
    EXPECT_FALSE(CBLinkRules::linkSearch(*none));
    EXPECT_FALSE(unlinked->isLinked());
}

}  // namespace
}  // namespace trovex::onlinetest
