// The add window's search tab without its window: the finish of a request per code and reply, the hand-over of
// checked results, the outline's filter, sorting and placeholder, the preview page and its links, and the queue
// (modes, duplicates, the Delete key, persistence).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "OnlineTestSupport.h"
#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/online/CBMovieListController.h"
#include "core/online/CBMovieSearchController.h"
#include "core/online/CBOnlineServices.h"
#include "core/online/CBSearchMovie.h"
#include "core/online/CBSearchPreview.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "support/FailingReads.h"
#include "support/TestFiles.h"

namespace trovex::onlinetest {
namespace {

namespace fs = std::filesystem;
using platform::Value;
using Row = CBSearchResultMovieOnline::OnlinePtr;

// The add window as a tab sees it, recording the hand-over.
struct FakeHost : CBSearchTabHost {
    // Requests report to this recorder, not to the tab. A test that wants a finish handled has to
    // call searchDidFinish itself, with a code taken from here or one of its own.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    // Titles in the order of hand-over. addToQueue dereferences the title without a check, so a
    // result that reaches it must have one; rows made with row() do.
    std::vector<std::string> queued;
    // Counts up over the whole test, so a test that loops over cases compares it with the value
    // before the call.
    int starts = 0;
    int selectionChanges = 0;
    void setShowStatus(bool) override {}
    void setStatusValue(const std::string&) override {}
    void setIsSpinning(bool) override {}
    void setShowIndicator(bool) override {}
    std::shared_ptr<CBSearchDelegate> searchDelegate() override { return delegate; }
    void addToQueue(const CBSearchResult::Ptr& result) override { queued.push_back(*result->detail("title")); }
    void startAdding() override { ++starts; }
    void resultsSelectionChanged() override { ++selectionChanges; }
    // There is no document behind this host. Tests that add movies use SubmittingHost, which
    // overrides this.
    CBDocument* document() const override { return nullptr; }
};

// The outline, preview and queue table as a tab drives them.
struct FakeView : CBSearchTabView {
    // Works in both directions: a test sets it to play the person's selection, and selectItem
    // replaces it as a whole, so a choice made by the tab shows as exactly one entry.
    std::vector<CBSearchResult::Ptr> selected;
    // Indexes into the queue, not requests. The tab reads them as the selected rows and overwrites
    // them through selectQueueRows, which lets a test check the selection the tab made.
    std::vector<size_t> queueRows;
    // False at first, so a removal from the queue is refused until a test sets it.
    bool queueFocus = false;
    std::vector<CBDetailsPage> pages;
    void reloadOutline() override {}
    void reloadItem(const CBSearchResult*) override {}
    CBSearchResult::Ptr clickedItem() const override { return nullptr; }
    std::vector<CBSearchResult::Ptr> selectedItems() const override { return selected; }
    size_t selectedRowCount() const override { return selected.size(); }
    void selectItem(const CBSearchResult::Ptr& item) override { selected = {item}; }
    void expandItem(const CBSearchResult::Ptr&) override {}
    void showPreviewPage(const CBDetailsPage& page) override { pages.push_back(page); }
    std::vector<size_t> selectedQueueRows() const override { return queueRows; }
    void selectQueueRows(const std::vector<size_t>& rows) override { queueRows = rows; }
    bool queueHasFocus() const override { return queueFocus; }
};

// Builds a row with a title and a check mark and nothing else. Children, a hidden check box or
// further details are added by the test that needs them.
Row row(const std::string& title, bool checked = false) {
    auto r = std::make_shared<CBSearchResultMovieOnline>();
    r->setDetail("title", title);
    r->setIsChecked(checked);
    return r;
}

class SearchTabTest : public OnlineServicesTest {
protected:
    void SetUp() override {
        // Comes before the base set-up and the tab, so whatever looks up the data folder through
        // this variable, such as the queue archives, ends up in the temporary folder. The last
        // argument replaces a value that is already set.
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        OnlineServicesTest::SetUp();
        tab = std::make_shared<CBMovieSearchController>(host);
        // The tab gets a plain pointer and does not own the view, so the view has to stay alive
        // for as long as the tab may call it.
        tab->setView(&view);
    }
    // The base class is taken down while the variable still points to the temporary folder. The
    // sheet hook lives in a shared object that outlasts the test, so it is cleared here or the
    // next test would inherit it.
    void TearDown() override {
        OnlineServicesTest::TearDown();
        CBSubsystemSeams::shared().showAccountSheet = nullptr;
        unsetenv("XDG_DATA_HOME");
    }
    // A request of the tab whose reply is xml.
    std::shared_ptr<CBSearchMovie> answered(const std::string& xml) {
        // Nothing is sent: the reply is put straight into the request. Making it the tab's current
        // request is essential, since a finish for another request is ignored. The caller then
        // picks the code and calls searchDidFinish.
        auto search = CBSearchMovie::newSearchWithType(CBQueryType::Search, {{"title", Value("T")}});
        search->setResultXML(xml);
        tab->setTheSearch(search);
        return search;
    }
    // A row without a title gives an empty string instead of being skipped, so the result has one
    // entry for each row and lists compare by position.
    std::vector<std::string> titles(const CBSearchResult::List& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r->detail("title").value_or(""));
        return out;
    }

    // Members are destroyed in reverse order: the tab goes first, then the view and the host it
    // was given, and the folder last. Keep the tab below the other three.
    testsupport::TemporaryFolder data{"trovex-search-tab"};
    FakeHost host;
    FakeView view;
    std::shared_ptr<CBMovieSearchController> tab;
};

// ---- The finish of a request ----

TEST_F(SearchTabTest, AFailedRequestBecomesOneErrorRowWithTheCodesMessage) {
    // A request can succeed and still carry an error. The message in the reply is not the one
    // shown: code 104 is turned into the login text of the last case below, and "Wrong password"
    // appears nowhere in the expected row.
    const std::string errorReply =
        "<movieinfo><response><iserror>1</iserror><code>104</code><message>Wrong password</message></response>"
        "</movieinfo>";
    // code is what the request ends with, rowCode what the error row reports. They may differ: a
    // decoded error reply gives row code 6, while the unlisted code 7 stays 7 and takes the
    // connection message.
    struct Case {
        int32_t code;
        std::string xml;
        int32_t rowCode;
        std::string message;
    };
    const std::vector<Case> cases = {
        {kSearchNoConnection, "", 1, "Search failed (No internet connection?)"},
        {kSearchTimedOut, "", 2, "Request timed out"},
        {kSearchCancelled, "", 3, "Search cancelled"},
        {kSearchUndecodable, "", 5, "Search failed (Server error)"},
        {7, "", 7, "Search failed (No internet connection?)"},
        {kSearchDecoded, errorReply, 6, "KWO Login failed"},
    };
    // The same tab serves all cases, so finding one row each time also proves that a finish
    // replaces the rows of the one before instead of appending to them.
    for (const Case& c : cases) {
        auto search = answered(c.xml);
        tab->searchDidFinish(search, c.code);
        ASSERT_EQ(tab->searchResults().size(), 1u) << c.code;
        const CBSearchResult& error = *tab->searchResults().front();
        EXPECT_EQ(error.returnCode(), c.rowCode);
        EXPECT_EQ(error.detail("seriesIssue"), std::optional<std::string>(c.message));
        EXPECT_TRUE(error.shouldHideCheckBox());
        EXPECT_FALSE(tab->isExpandable(&error)) << "an error row never expands";
        EXPECT_EQ(tab->unfilteredResults().size(), 1u);
        // The finished request is let go even when it failed; otherwise the tab would still look
        // busy with it.
        EXPECT_EQ(tab->theSearch(), nullptr);
        // Row code 6 stands for an error told by the reply itself. Here the message is also
        // expected as the row's description and as the status of the request.
        if (c.rowCode == 6) {
            EXPECT_EQ(error.detail("description"), std::optional<std::string>(c.message));
            EXPECT_EQ(search->searchStatus(), c.message);
        }
    }
}

TEST_F(SearchTabTest, AReplyBecomesRowsAndTheRequestsStatus) {
    struct Case {
        std::string xml;
        size_t rows;
        std::string status;
    };
    // Two matches give "2 Results" and one gives "1 Result", so the singular is a case of its own.
    // Running the shorter reply second shows that the two earlier rows are gone.
    const std::vector<Case> cases = {
        {"<movieinfo>" + match("1|0", "A") + match("2|0", "B") + "</movieinfo>", 2, "2 Results"},
        {"<movieinfo>" + match("1|0", "A") + "</movieinfo>", 1, "1 Result"},
    };
    for (const Case& c : cases) {
        auto search = answered(c.xml);
        tab->searchDidFinish(search, kSearchDecoded);
        EXPECT_EQ(tab->searchResults().size(), c.rows);
        EXPECT_EQ(search->searchStatus(), c.status);
        // Each row points back to the request that brought it, which is how a row can later be
        // traced to its search.
        for (const auto& r : tab->searchResults())
            EXPECT_EQ(static_cast<CBSearchResultMovieOnline*>(r.get())->theSearch(), search);
    }
    // A reply that names nothing: the one "No match found" row hides its check box and counts nothing.
    auto none = answered("<movieinfo></movieinfo>");
    none->setErrorMessage("");
    tab->searchDidFinish(none, kSearchDecoded);
    EXPECT_EQ(none->searchStatus(), "No Results");

    // A reply that is no XML keeps the rows; a late answer of another request changes nothing.
    auto shown = tab->searchResults();
    // The code says decoded but the text does not parse. The rows on show are kept, yet the
    // request is cleared all the same, so the tab can start another.
    tab->searchDidFinish(answered("not xml"), kSearchDecoded);
    EXPECT_EQ(tab->searchResults(), shown);
    EXPECT_EQ(tab->theSearch(), nullptr);
    // This request is current but never finished here. If the tab took the late finish below for
    // its own, the cancelled code would replace the rows with an error row and clear the current
    // request; both checks would then fail.
    auto current = answered("<movieinfo>" + match("9|0", "Z") + "</movieinfo>");
    auto late = CBSearchMovie::newSearchWithType(CBQueryType::Search, {});
    tab->searchDidFinish(late, kSearchCancelled);
    EXPECT_EQ(tab->theSearch(), current);
    EXPECT_EQ(tab->searchResults(), shown);
}

// ---- Adding ----

TEST_F(SearchTabTest, CheckedResultsAreHandedOverElseTheSelectedRow) {
    // The unchecked parent has two checked children, one of which hides its check box. That
    // separates three questions: whether children are looked at under an unchecked parent, whether
    // a mark counts, and whether a hidden box overrules it.
    Row parent = row("Parent");
    Row child = row("Child", true);
    Row hidden = row("Hidden child", true);
    hidden->setShouldHideCheckBox(true);
    parent->setChildren({child, hidden});
    Row single = row("Single", true);
    Row box = row("Box");
    box->setShouldHideCheckBox(true);
    struct Case {
        CBSearchResult::List results;
        std::vector<CBSearchResult::Ptr> selected;
        std::vector<std::string> handedOver;
    };
    // In the first case Child comes from under its unchecked parent, Hidden child is dropped for
    // its hidden box, and Single follows as a top row. The selection is consulted only when no
    // check mark yields a result: the second case has none and hands over nothing, the third falls
    // back to Selected.
    const std::vector<Case> cases = {
        {{parent, single}, {}, {"Child", "Single"}},
        {{row("Plain")}, {}, {}},
        {{row("Plain")}, {row("Selected")}, {"Selected"}},
        {{box}, {box}, {}},  // a row without a check box is not added by itself
    };
    for (const Case& c : cases) {
        host.queued.clear();
        // Remembered because the host's counter runs on across the cases. The start is expected
        // even where nothing was handed over.
        int starts = host.starts;
        view.selected = c.selected;
        tab->addResults(c.results);
        EXPECT_EQ(host.queued, c.handedOver);
        EXPECT_EQ(host.starts, starts + 1) << "the pipeline is always told to start";
    }
}

// ---- The outline ----

TEST_F(SearchTabTest, ChildrenFollowTheCollectionFilterAndClickRowsStay) {
    // One child of each kind: in the collection, not in it, and a row that is there to be clicked.
    // The last is recognised by its clickRow detail, not by its title.
    Row parent = row("Parent");
    Row owned = row("Owned");
    owned->setExistsInDatabase(true);
    Row missing = row("Missing");
    Row click = row("More");
    click->setDetail("clickRow", "1");
    parent->setChildren({owned, missing, click});
    struct Case {
        int64_t mode;
        std::vector<std::string> shown;
    };
    // Mode 0 shows all children, 1 those in the collection, 2 those that are not. The same parent
    // runs through the modes in turn: Missing is hidden by mode 1 and must be back in mode 2, so
    // the filter has to start from the full set of children and not from those last shown.
    for (const Case& c :
         std::vector<Case>{{0, {"Owned", "Missing", "More"}}, {1, {"Owned", "More"}}, {2, {"Missing", "More"}}}) {
        ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(c.mode), "kPreferencesShowResultsInDatabase"));
        tab->filterResult(*parent);
        EXPECT_EQ(titles(parent->children()), c.shown) << c.mode;
        EXPECT_TRUE(parent->hasChildren());
    }
    // After the last pass the parent shows Missing and More. Leaving out the click row gives 1;
    // counting the filtered-out Owned as well would give 2.
    EXPECT_EQ(CBSearchTab::badgeValue(*parent), 1) << "a click row is not counted";
}

TEST_F(SearchTabTest, AColumnSortsAscendingThenDescendingEachOnItsOwn) {
    // The two columns order the rows differently: titles give A, B, C and formats 1, 2, 3 give B,
    // C, A. A sort by the wrong column can therefore not pass unnoticed.
    Row b = row("B"), a = row("A"), c = row("C");
    b->setDetail("format", "1");
    a->setDetail("format", "3");
    c->setDetail("format", "2");
    tab->setSearchResults({b, a, c});
    tab->sortByColumn("title");
    EXPECT_EQ(titles(tab->searchResults()), (std::vector<std::string>{"A", "B", "C"}));
    tab->sortByColumn("format");
    EXPECT_EQ(titles(tab->searchResults()), (std::vector<std::string>{"B", "C", "A"}));
    // This is the second sort by title with a sort by format in between. It descends to C, B, A
    // because each column keeps its own direction; with one shared direction the format sort would
    // already have come out reversed.
    tab->sortByColumn("title");
    EXPECT_EQ(titles(tab->searchResults()), (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_FALSE(CBSearchTab::mayMoveColumn(1, 3));
    EXPECT_FALSE(CBSearchTab::mayMoveColumn(4, 0));
    EXPECT_TRUE(CBSearchTab::mayMoveColumn(2, 5));
}

TEST_F(SearchTabTest, ThePlaceholderRowTellsTheStateOfTheShownRequest) {
    // A null row stands for the root of the outline. The answer is a list with one null entry, not
    // an empty list: that entry is the placeholder row whose text placeholderText supplies.
    EXPECT_EQ(tab->rowsUnder(nullptr), CBSearchResult::List{nullptr});
    EXPECT_EQ(tab->placeholderText("description"), "") << "nothing searched";
    tab->showQueue();
    ASSERT_TRUE(tab->addSearch("", "400000010010", ""));
    // With the queue shown, the placeholder speaks about the request selected there, so a row has
    // to be selected before the texts below apply.
    view.queueRows = {0};
    // Held by reference into the queue, so the queue must not gain or lose requests while this
    // name is in use.
    const std::shared_ptr<CBSearch>& queued = tab->searchQueue().front();
    EXPECT_EQ(tab->placeholderText("artist"),
              "Not searched yet. Select a row from the queue and click 'Search' to search.");
    ASSERT_EQ(run(queued), kSearchDecoded);
    EXPECT_EQ(tab->placeholderText("description"), "No results found. Change the search criteria and try again.");
    // Giving the finished request a row moves the text on from "No results found" to "Loading".
    // The three texts thus follow the request's state: not searched, searched without rows, rows
    // at hand.
    queued->setSearchResults({row("A")});
    EXPECT_EQ(tab->placeholderText("description"), "Loading");
    // The title column stays blank in the same state in which the description column says
    // "Loading".
    EXPECT_EQ(tab->placeholderText("title"), "");
}

// ---- The preview ----

TEST_F(SearchTabTest, TheFallbackPageShowsTheResultsTextAsText) {
    // The description mixes a tag with an entity that is already escaped, because the two must be
    // treated differently on the page.
    Row hostile = row("Hostile");
    hostile->setDetail("description", "<img src=\"http://tracker.example/x\">&amp; Co");
    std::string page = CBSearchPreview::fallbackPage(hostile.get(), "light.css", "");
    EXPECT_EQ(page.find("<img"), std::string::npos);
    // The tag's brackets and quotes are escaped, so it is read as text and loads no picture. The
    // "&amp;" of the input comes out unchanged; escaping it once more would show the entity itself
    // to the reader.
    EXPECT_NE(page.find("&lt;img src=&quot;http://tracker.example/x&quot;&gt;&amp; Co"), std::string::npos);
    EXPECT_NE(page.find("href=\"http://viewlocal.html\""), std::string::npos);
    Row hidden = row("Box");
    hidden->setShouldHideCheckBox(true);
    // A row without a check box gets no link for fetching its details, in contrast to the ordinary
    // row above.
    EXPECT_EQ(CBSearchPreview::fallbackPage(hidden.get(), "light.css", "<p>none</p>").find("viewlocal"),
              std::string::npos);
    // Null is a valid argument and means that no result is shown; the page then carries the text
    // passed as the last argument.
    EXPECT_NE(CBSearchPreview::fallbackPage(nullptr, "light.css", "<p>none</p>").find("<p>none</p>"),
              std::string::npos);
}

TEST_F(SearchTabTest, PreviewLinksOpenOnlyWebAddresses) {
    using A = CBSearchPreview::LinkAction;
    // link is the address clicked, image the picture found inside that link or empty. kind is
    // filled just for DownloadImage, where it names the cover side, and "None" stands for a file
    // link that is neither front nor back.
    struct Case {
        std::string link;
        std::string image;
        bool downloading;
        A action;
        std::string kind;
    };
    // A file link is never opened as such: it only asks for the download of its picture, and only
    // if that picture has a web address. The first and fifth cases differ in the downloading flag
    // alone, which turns the download into Ignore. Among web links a few fixed page names trigger
    // actions of the program, with or without a closing slash for the viewlocal page, and the
    // others go to the browser. Further schemes are ignored.
    const std::vector<Case> cases = {
        {"file:///front.html", "http://img/f.jpg", false, A::DownloadImage, "Front"},
        {"file:///back.html", "https://img/b.jpg", false, A::DownloadImage, "Back"},
        {"file:///other.html", "http://img/o.jpg", false, A::DownloadImage, "None"},
        {"file:///front.html", "file:///etc/passwd", false, A::Ignore, ""},
        {"file:///front.html", "http://img/f.jpg", true, A::Ignore, ""},  // a file link is no web address
        {"http://searchcover.html/", "", false, A::SearchImages, ""},
        {"http://viewlocal.html", "", false, A::FetchSelected, ""},
        {"http://viewlocal.html/", "", false, A::FetchSelected, ""},
        {"https://site.example/page", "", false, A::OpenInBrowser, ""},
        {"http://front.html/", "http://img/f.jpg", false, A::ShowImagePopup, ""},
        {"http://site.example/", "http://img/f.jpg", false, A::OpenInBrowser, ""},
        {"file:///home/user/.ssh/id_rsa", "", false, A::Ignore, ""},
        {"javascript:alert(1)", "", false, A::Ignore, ""},
        {"smb://server/share", "", false, A::Ignore, ""},
    };
    for (const Case& c : cases) {
        CBSearchPreview::LinkDecision d = CBSearchPreview::decideLink(c.link, c.image, c.downloading);
        EXPECT_EQ(d.action, c.action) << c.link;
        EXPECT_EQ(d.kind, c.kind) << c.link;
    }
    // The map runs from a link's address to its picture. The second anchor holds text alone and
    // leaves no entry, so a lookup there finds no image.
    auto images = CBSearchPreview::imagesInLinks(
        R"(<a href="file:///front.html"><img src="http://i/f.jpg"/></a> <a href="http://x/">text</a>)");
    EXPECT_EQ(images, (std::map<std::string, std::string>{{"file:///front.html", "http://i/f.jpg"}}));
}

// The image links of a page: each anchor's first picture, however the tags are written, and a page of tens of
// kilobytes of odd text is read in one pass rather than ending the program.
TEST_F(SearchTabTest, ImageLinksAreFoundInPagesOfAnyLength) {
    using Images = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        std::string html;
        Images images;
    };
    // Long enough that a matcher which recurses for each character could run out of stack.
    const std::string longText(200000, 'x');
    // In the first case the bracket inside the quoted alt text must not end the tag, and the key
    // holds a plain "&" because the entity in the address is decoded. The second lacks, in turn, a
    // picture, an address and a closing tag. The last has 50,000 opening brackets before one
    // unfinished anchor: a scan that ran to the end of the page from each bracket would take
    // quadratic time.
    const std::vector<Case> cases = {
        {"upper case, spaces and entities",
         R"(<A class="c" HREF = "http://a/?x=1&amp;y=2" ><span>t</span><IMG alt='>' SRC="http://i/a.jpg"></A>)",
         {{"http://a/?x=1&y=2", "http://i/a.jpg"}}},
        {"no picture, no href, no end",
         R"(<a href="http://b/">b</a><a name="n"><img src="n.jpg"></a><a href="c">)",
         {}},
        {"a long link text", "<a href=\"http://l/\">" + longText + "<img src=\"l.jpg\"></a>", {{"http://l/", "l.jpg"}}},
        {"many unfinished tags", std::string(50000, '<') + "<a " + longText, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(CBSearchPreview::imagesInLinks(c.html), c.images) << c.name;
}

TEST_F(SearchTabTest, PreviewResourcesComeOnlyFromTheirFolders) {
    testsupport::TemporaryFolder templates{"trovex-preview-templates"};
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // on disk before it is looked up.
    std::ofstream(templates.file("light.css")) << "body{}";
    const std::vector<std::string> folders{templates.path()};
    struct Case {
        std::string address;
        bool allowed;
    };
    // A bare name is looked up in the given folders, and a full file address passes if it lies
    // inside one of them. Climbing out with "..", an absolute path elsewhere and a web address
    // give no value.
    const std::vector<Case> cases = {
        {"light.css", true},         {"file://" + templates.file("light.css"), true},
        {"../../etc/passwd", false}, {"file:///etc/passwd", false},
        {"/etc/passwd", false},      {"http://example.com/x.png", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBSearchPreview::localResource(c.address, folders).has_value(), c.allowed) << c.address;
}

TEST_F(SearchTabTest, TheDetailsPageCarriesTheListTheBoxSetAndTheCover) {
    Row movie = row("A");
    // The details name a poster but no front cover, and put the format right after it; the cover
    // element expected below therefore has to be made by previewDocument.
    movie->setDetailXML(
        "<movieinfo><movielist><movie><title>A</title><poster>http://i/p.jpg</poster><format>DVD</format></movie>"
        "</movielist></movieinfo>");
    // The order of the values matters: the folder and the style sheet file are joined into the
    // address in the processing instruction, and the last two strings are fragments copied into
    // the page as they are.
    CBSearchPreview::DocumentParts parts{"/templates", "compact.xsl", "light.css", "<texts/>", "<meta/>"};
    std::optional<std::string> page = CBSearchPreview::previewDocument(*movie, "movie", parts);
    ASSERT_TRUE(page);
    EXPECT_NE(page->find("<?xml-stylesheet type=\"text/xsl\" href=\"file:///templates/compact.xsl\"?>"),
              std::string::npos);
    // The poster's address is repeated as the front cover and placed directly before the format.
    // The two fragments go ahead of the movie list, as the next check shows.
    EXPECT_NE(page->find("<coverfront>http://i/p.jpg</coverfront><format>"), std::string::npos);
    EXPECT_NE(page->find("<texts/><meta/><movielist>"), std::string::npos);
    // Details that do not parse give no page at all rather than half a page, so the caller can
    // tell that there is nothing new to show.
    movie->setDetailXML("<movieinfo><unclosed>");
    EXPECT_FALSE(CBSearchPreview::previewDocument(*movie, "movie", parts)) << "the page shown stays";
}

// ---- The queue ----

TEST_F(SearchTabTest, ARequestIsADuplicateByItsBarcodeElseItsImdbNumberElseItsTitle) {
    tab->showQueue();
    // One request is known by its barcode and the other by its IMDb number, and both have a title
    // as well, so the cases can set a stronger key against an equal title.
    ASSERT_TRUE(tab->addSearch("Night Harbor", "400000010010", ""));
    ASSERT_TRUE(tab->addSearch("Silver", "", "tt1001002"));
    struct Case {
        std::string title, barcode, imdb;
        bool queued;
    };
    // Only the strongest key a new request has is compared. "Silver" with number tt1001003 is
    // accepted although that title is queued, because its IMDb number decides; "Silver" alone is
    // refused, because the title is all there is. The cases share one queue, so accepted requests
    // stay and count for later ones.
    const std::
        vector<Case>
            cases =
                {
                    {"", "400000010010", "", false},
                    {"Night Harbor", "400000010011", "", true},  // another edition of a queued title is no duplicate
                    {"", "", "tt1001002", false},
                    {"Silver", "", "tt1001003", true},
                    {"Silver", "", "", false},
                    {"New title", "", "", true},
                };
    for (const Case& c : cases)
        EXPECT_EQ(tab->addSearch(c.title, c.barcode, c.imdb), c.queued) << c.barcode << c.imdb << c.title;
    // Two requests from the start plus the three accepted cases.
    EXPECT_EQ(tab->searchQueueCount(), 5);
}

TEST_F(SearchTabTest, BarcodesAndTheSearchButtonFollowTheQueueMode) {
    // The movie tab starts with its queue shown.
    EXPECT_FALSE(tab->searchAllHidden());
    EXPECT_EQ(tab->searchButtonTitle(), "Add To Queue");
    // Hiding the queue changes what the search button does, not just what is visible: its title
    // switches from adding to searching directly.
    tab->hideQueue();
    EXPECT_EQ(tab->searchButtonTitle(), "Search KWO Core");
    tab->setMovieTitle("Night");
    tab->showQueue();
    EXPECT_EQ(tab->searchButtonTitle(), "Add To Queue");
    tab->setBarcode("400000010010");
    // With the queue shown this adds a request and sends nothing, as the empty list of delegate
    // events further down confirms.
    tab->performSearch();
    EXPECT_EQ(tab->searchQueueCount(), 1);
    EXPECT_EQ(tab->barcode(), "") << "the barcode is emptied, the title kept";
    EXPECT_EQ(tab->movieTitle(), "Night");
    tab->hideQueue();
    // Called with the queue hidden. More than one barcode cannot be a single direct search, so the
    // queue is opened and both are added: one request from before plus two makes three.
    tab->processBarcodes({"400000010020", "400000010030"});
    EXPECT_FALSE(tab->searchAllHidden()) << "two barcodes open the queue";
    EXPECT_EQ(tab->searchQueueCount(), 3);
    EXPECT_TRUE(host.delegate->events.empty()) << "nothing runs by itself";
    // The barcode field was already emptied by the earlier performSearch, so clearing the title
    // leaves no criteria at all.
    tab->setMovieTitle("");
    tab->performSearch();
    EXPECT_EQ(tab->searchQueueCount(), 3) << "empty criteria do nothing";
}

TEST_F(SearchTabTest, DeleteRemovesQueuedRequestsOnlyWhileTheQueueHasTheFocus) {
    tab->showQueue();
    ASSERT_TRUE(tab->addSearch("", "1", ""));
    ASSERT_TRUE(tab->addSearch("", "2", ""));
    // The same row stays selected for both calls, so the focus is the one thing that differs
    // between the refused removal and the one that works.
    view.queueRows = {0};
    tab->removeSearch();
    EXPECT_EQ(tab->searchQueueCount(), 2);
    view.queueFocus = true;
    tab->removeSearch();
    ASSERT_EQ(tab->searchQueueCount(), 1);
    // The queue hands out base pointers. The cast is unchecked and relies on this tab queueing
    // movie requests.
    EXPECT_EQ(static_cast<CBSearchMovie*>(tab->searchQueue().front().get())->barcode(), "2");
}

TEST_F(SearchTabTest, TheQueueComesBackWithItsResultsOnceAWindow) {
    tab->showQueue();
    ASSERT_TRUE(tab->addSearch("", "400000010010", ""));
    ASSERT_TRUE(tab->addSearch("Night", "", ""));
    Row found = row("Night Harbor", true);
    tab->searchQueue().front()->setSearchResults({found});
    // The argument receives the reason of a failure; null is accepted when the caller does not
    // want it.
    ASSERT_TRUE(tab->saveSearchQueue(nullptr));
    ASSERT_TRUE(fs::exists(*tab->archivePath("searches"))) << *tab->archivePath("searches");

    // A second tab of the same class looks for its archive under the same path, so it stands for
    // the next time the window is opened.
    auto restored = std::make_shared<CBMovieSearchController>(host);
    FakeView restoredView;
    restored->setView(&restoredView);
    restored->restoreSearchQueue();
    ASSERT_EQ(restored->searchQueueCount(), 2);
    auto* first = static_cast<CBSearchMovie*>(restored->searchQueue().front().get());
    EXPECT_EQ(first->barcode(), "400000010010");
    ASSERT_EQ(first->searchResults().size(), 1u);
    EXPECT_EQ(first->searchResults().front()->detail("title"), std::optional<std::string>("Night Harbor"));
    EXPECT_TRUE(first->searchResults().front()->isChecked());
    // Restoring also selects the first request, so the outline has something to show at once.
    EXPECT_EQ(restoredView.queueRows, std::vector<size_t>{0});
    // The window's set-up runs twice: the second read adds nothing.
    restored->restoreSearchQueue();
    EXPECT_EQ(restored->searchQueueCount(), 2);
}

// The saved queue and the list tab's search fail to read: each tab starts empty and says why, and closing the window
// does not write its empty list over what the person kept.
TEST_F(SearchTabTest, ArchivesThatFailToReadAreLeftAsTheyAre) {
    tab->showQueue();
    ASSERT_TRUE(tab->addSearch("", "400000010010", ""));
    ASSERT_TRUE(tab->saveSearchQueue(nullptr));
    // The list tab keeps its archive under "search" and the movie tab under "searches". Both files
    // have to exist before the loop, or there would be nothing to fail on.
    auto list = std::make_shared<CBMovieNewReleasesController>(host);
    ASSERT_TRUE(list->saveSearchQueue(nullptr));
    struct Case {
        std::shared_ptr<CBSearchTab> tab;
        std::string file;
    };
    for (const Case& c : {Case{std::make_shared<CBMovieSearchController>(host), *tab->archivePath("searches")},
                          Case{std::make_shared<CBMovieNewReleasesController>(host), *list->archivePath("search")}}) {
        SCOPED_TRACE(c.file);
        // Read before the failure is set up, as the reference for the comparison at the end of the
        // pass.
        const std::string before = testsupport::readFile(c.file);
        FakeView restoredView;
        c.tab->setView(&restoredView);
        {
            // Reads of this one file fail until the block ends. The block closes before the
            // checks, since readFile below has to read the same file.
            testsupport::FailingReads failing({c.file});
            c.tab->restoreSearchQueue();
        }
        ASSERT_TRUE(c.tab->archivesLeftUnread());
        EXPECT_NE(c.tab->archivesLeftUnread()->find("Input/output error"), std::string::npos);
        std::string reason;
        // Reading works again by now, yet the save is still refused: the tab remembers that its
        // restore failed. Without that, its empty queue would overwrite the kept one.
        EXPECT_FALSE(c.tab->saveSearchQueue(&reason));
        EXPECT_NE(reason.find("left as it is"), std::string::npos) << reason;
        EXPECT_EQ(testsupport::readFile(c.file), before);
        // The view belongs to this pass of the loop while the tab lives in the case, so the tab
        // must let go of it before it is destroyed.
        c.tab->setView(nullptr);
    }
    // A new tab finds the one request saved at the start, which shows that the file survived and
    // that the refusal belongs to a tab, not to the file.
    auto again = std::make_shared<CBMovieSearchController>(host);
    again->restoreSearchQueue();
    EXPECT_FALSE(again->archivesLeftUnread());
    EXPECT_EQ(again->searchQueueCount(), 1);
}

TEST_F(SearchTabTest, AnUnreadableQueueArchiveStartsEmpty) {
    std::optional<std::string> path = tab->archivePath("searches");
    ASSERT_TRUE(path);
    // Nothing has been saved in this test, so the folder may not exist yet and opening the file
    // would fail.
    fs::create_directories(fs::path(*path).parent_path());
    // The file can be read but holds no property list. Unlike a failed read, this is tested for
    // one thing: the tab comes up with an empty queue.
    std::ofstream(*path) << "not a property list";
    tab->restoreSearchQueue();
    EXPECT_EQ(tab->searchQueueCount(), 0);
}

// The lone row just expanded chooses its first child (checked, selected): on the list tabs for one child or an
// exact match, on the queue tab only for one child of an exact match.
TEST_F(SearchTabTest, TheLoneRowChoosesItsFirstChildByEachTabsRule) {
    auto list = std::make_shared<CBMovieNewReleasesController>(host);
    struct Case {
        size_t children;
        bool exact;
        bool listChooses, queueChooses;
    };
    // With two children of an exact match the list tab chooses and the queue tab does not; with a
    // single child of an inexact match it is the same. The tabs agree just in the second and
    // fourth cases.
    const std::vector<Case> cases = {
        {1, false, true, false},
        {1, true, true, true},
        {2, true, true, false},
        {2, false, false, false},
    };
    for (const Case& c : cases) {
        // Rows, children and view are made anew for each tab, because choosing changes the child's
        // check mark and the selection and would spoil the next check.
        for (const std::shared_ptr<CBSearchTab>& under :
             {std::shared_ptr<CBSearchTab>(list), std::shared_ptr<CBSearchTab>(tab)}) {
            const bool queue = under == tab;
            SCOPED_TRACE(std::to_string(c.children) + (c.exact ? " exact" : " listed") + (queue ? " queue" : " list"));
            FakeView shown;
            under->setView(&shown);
            Row movie = row("Night Harbor");
            CBSearchResult::List children;
            for (size_t i = 0; i < c.children; ++i) children.push_back(std::make_shared<CBSearchResult>());
            // The count is a value of its own beside the list of children, so the two are set to
            // match.
            movie->setChildrenCount(static_cast<int64_t>(c.children));
            movie->setChildren(children);
            // Whether the match is exact is known to the request, not to the row, so the request
            // must be the tab's current one before the row is expanded.
            auto search = CBSearchMovie::newSearchWithType(CBQueryType::Search, {{"title", Value("Harbor")}});
            search->setIsExactMatch(c.exact);
            under->setTheSearch(search);
            under->setSearchResults({movie});
            under->didExpand(movie);
            const bool chosen = queue ? c.queueChooses : c.listChooses;
            EXPECT_EQ(children.front()->isChecked(), chosen);
            EXPECT_EQ(shown.selected,
                      chosen ? std::vector<CBSearchResult::Ptr>{children.front()} : std::vector<CBSearchResult::Ptr>{});
            under->setView(nullptr);
        }
    }
    // The loop left the fixture's tab without a view, so it gets the fixture's own one back.
    tab->setView(&view);
}

// ---- The list tabs ----

TEST_F(SearchTabTest, AListIsAskedForOnceAtATimeAndNeverAfterALastCheckInTheFuture) {
    auto list = std::make_shared<CBMovieNewReleasesController>(host);
    list->setView(&view);
    // Waits up to 15 seconds for one more code than at the time of the call, then passes it to the
    // tab as the window would. A failed ASSERT leaves just this lambda, not the test.
    auto finish = [&] {
        size_t before = host.delegate->codes.size();
        ASSERT_TRUE(testsupport::waitUntil([&] { return host.delegate->codes.size() > before; }, 15));
        list->searchDidFinish(list->theSearch(), host.delegate->codes.back());
    };
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // A last check later than now: no request at all.
    ASSERT_TRUE(defaults.setObject(Value(int64_t{4'000'000'000}), "kNewReleasesLastCheck"));
    list->performSearch();
    EXPECT_FALSE(list->isSearching());
    EXPECT_TRUE(decodedRequests().empty());

    // A past one: the list is asked for once, and the setting stays as it was (the program never writes it).
    ASSERT_TRUE(defaults.setObject(Value(int64_t{5}), "kNewReleasesLastCheck"));
    list->performSearch();
    list->performSearch();  // a request runs: nothing more
    finish();
    // Two calls to performSearch, one request: the second call found the first still running.
    EXPECT_EQ(decodedRequests().size(), 1u);
    ASSERT_FALSE(list->searchResults().empty());
    // Row code 6 marks an error reply, so this makes sure that the rows are a real list and not a
    // lone error row.
    EXPECT_NE(list->searchResults().front()->returnCode(), 6);
    EXPECT_EQ(defaults.integerForKey("kNewReleasesLastCheck"), 5);
    EXPECT_EQ(view.selected, std::vector<CBSearchResult::Ptr>{list->searchResults().front()});
    // The first argument is the present time, the second the last check. A request needs a
    // strictly later time: 100 against 100 is refused, 101 against 100 passes.
    EXPECT_FALSE(CBMovieListController::shouldRequestList(100, 100));
    EXPECT_TRUE(CBMovieListController::shouldRequestList(101, 100));
    EXPECT_FALSE(CBMovieListController::shouldRequestList(100, 101));
}

TEST_F(SearchTabTest, AListTabAddsItsCheckedRowsNeverTheirChildren) {
    auto list = std::make_shared<CBMovieTopMoviesController>(host);
    list->setView(&view);
    Row parent = row("Parent");
    // Checked, under an unchecked parent. The movie tab would hand this child over in addResults;
    // a list tab looks at its top rows only.
    parent->setChildren({row("Checked child", true)});
    list->setSearchResults({parent, row("Checked", true)});
    list->addSelected();
    EXPECT_EQ(host.queued, std::vector<std::string>{"Checked"});
    // Clears the marks of the children too, although the checked child was never handed over.
    list->removeAddedSearches();
    EXPECT_FALSE(list->searchResults()[1]->isChecked());
    EXPECT_FALSE(parent->children().front()->isChecked());
}

// ---- The missing-barcode submission ----

// Passes the requests' callbacks on to the tab, as the add window does.
struct PassingDelegate : CBSearchDelegate {
    // A plain pointer, set once the tab exists. While it is null both callbacks do nothing.
    CBSearchTabQueue* tab = nullptr;
    void searchDidStartSearching(const std::string&, const std::shared_ptr<CBSearch>& search) override {
        // A start is passed on just for the tab's current request, whereas a finish goes on
        // unfiltered, because searchDidFinish itself ignores other requests.
        if (tab && search == tab->theSearch()) tab->searchDidStartSearching();
    }
    void searchDidFinish(const std::shared_ptr<CBSearch>& search, int32_t code) override {
        if (tab) tab->searchDidFinish(search, code);
    }
};

// The add window of a document with a scripted missing-barcode window: the barcodes it was opened for, and the
// answer submit gives (0 without one).
struct SubmittingHost : FakeHost {
    // Borrowed from the fixture, which owns the document.
    CBDocument* doc = nullptr;
    std::shared_ptr<PassingDelegate> passing = std::make_shared<PassingDelegate>();
    // Plays the person at the missing-barcode window. It may change the search, as submitting
    // does, and an empty function counts as a cancelled window.
    std::function<int64_t(CBSearchMovie&)> submit;
    std::vector<std::string> opened;
    int closes = 0;
    // Replaces the recorder of the base class, so finishes reach the tab by themselves and the
    // inherited delegate records nothing.
    std::shared_ptr<CBSearchDelegate> searchDelegate() override { return passing; }
    CBDocument* document() const override { return doc; }
    int64_t runSubmissionWindow(const std::shared_ptr<CBSearchMovie>& search) override {
        // Noted before the answer is asked for, so a window that is then cancelled counts as
        // opened too.
        opened.push_back(search->barcode());
        return submit ? submit(*search) : 0;
    }
    void closeAddWindow() override { ++closes; }
};

class QueueSubmissionTest : public OnlineDocumentTest {
protected:
    void SetUp() override {
        OnlineDocumentTest::SetUp();
        host.doc = document_.get();
        tab = std::make_shared<CBMovieSearchController>(host);
        tab->setView(&view);
        // Last, since it needs the finished tab. Requests started before this would have nobody to
        // report to.
        host.passing->tab = tab.get();
    }
    // What the window leaves on a search it submitted: the details of the movie the barcode belongs to.
    std::string details(const std::string& title) const {
        // The cover's address lies on the test's own server, so storing the cover needs no outside
        // network.
        return "<movieinfo><movielist><movie><title>" + title + "</title><bpmovieid>1001</bpmovieid><upc>" + kUnknown +
               "</upc><bpmediaid>9123456</bpmediaid><coverfront>" + standin().baseURL() +
               "/covers/1001-1f.jpg</coverfront></movie></movielist></movieinfo>";
    }
    std::function<int64_t(CBSearchMovie&)> submitting(std::optional<std::string> xml, int64_t answer = 1) {
        // Captures copies, so the function can be kept in the host after the arguments are gone.
        // Without a text the search is left without details although the answer says submitted.
        return [xml, answer](CBSearchMovie& search) {
            search.setSubmissionXML(xml);
            return answer;
        };
    }
    // A queued request as a search that found nothing leaves it.
    std::shared_ptr<CBSearch> queuedNotFound(const std::string& title, const std::string& barcode) {
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(tab->addSearch(title, barcode, ""));
        std::shared_ptr<CBSearch> search = tab->searchQueue().back();
        search->setSearchStatus("No Results");
        return search;
    }
    void runQueue() {
        // Both conditions are needed: the tab may not be searching for a moment while a callback
        // still waits in the main queue, and that callback can start the next request or open the
        // submission window.
        tab->searchAll();
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return !tab->isSearching() && !platform::MainQueue::hasReadyWork(); }, 20));
    }
    std::vector<std::string> movieTitles() {
        std::vector<std::string> out;
        for (CBMovie* movie : movies()) out.push_back(movie->valueForKey("Title").stringValue());
        return out;
    }

    const std::string kUnknown = "123456789012";
    SubmittingHost host;
    FakeView view;
    std::shared_ptr<CBMovieSearchController> tab;
};

TEST_F(QueueSubmissionTest, ARunThatFindsNothingForOneBarcodeSubmitsItAndAddsTheMovie) {
    ASSERT_TRUE(
        platform::UserDefaults::standard().setObject(Value(int64_t{1}), "kSearchPreferencesDownloadFrontCover"));
    ASSERT_TRUE(
        platform::UserDefaults::standard().setObject(Value(true), "kSearchPreferencesAutomaticallyCloseScreen"));
    tab->showQueue();
    tab->processBarcodes({kUnknown, "400000010010"});
    // Set before the run, because the window opens from within it: exactly one request finds
    // nothing, and so it is offered without a double click.
    host.submit = submitting(details("Found Later"));
    runQueue();
    EXPECT_EQ(host.opened, std::vector<std::string>{kUnknown});
    // The known barcode was found as well, but a run does not add its results; the document holds
    // just the submitted movie.
    ASSERT_EQ(movieTitles(), std::vector<std::string>{"Found Later"});
    CBMovie* added = movies().front();
    EXPECT_EQ(added->valueForKey("KwoMediaID").stringValue(), "9123456");
    EXPECT_FALSE(added->frontCover().empty()) << "the cover named in the details is stored";
    ASSERT_EQ(tab->searchQueueCount(), 1) << "the submitted request leaves the queue";
    EXPECT_EQ(static_cast<CBSearchMovie*>(tab->searchQueue().front().get())->barcode(), "400000010010");
    EXPECT_EQ(host.closes, 0) << "a request is left in the queue";
}

TEST_F(QueueSubmissionTest, TwoUnknownBarcodesWaitForADoubleClickOnOne) {
    tab->showQueue();
    tab->processBarcodes({kUnknown, "123456789029"});
    ASSERT_TRUE(tab->addSearch("No Such Movie At All", "", ""));
    ASSERT_TRUE(tab->addSearch("", "400000010010", ""));
    // Rows 0 to 2 find nothing and row 3, a known barcode, is left unsearched for the last part.
    // With three misses the program does not pick one, so no window opens.
    view.queueRows = {0, 1, 2};
    tab->searchSelected();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return !tab->isSearching() && !platform::MainQueue::hasReadyWork(); }, 20));
    EXPECT_TRUE(host.opened.empty()) << "three requests found nothing";
    for (size_t row = 0; row < 3; ++row) EXPECT_EQ(tab->searchQueue()[row]->searchStatus(), "No Results") << row;

    tab->searchDoubleClicked(2);  // a title: nothing to submit
    EXPECT_TRUE(host.opened.empty());
    tab->searchDoubleClicked(1);
    // The host has no submit function here, so the window answers 0: it counts as opened, but no
    // movie is added and all four requests stay.
    EXPECT_EQ(host.opened, std::vector<std::string>{"123456789029"});
    EXPECT_EQ(tab->submissionSearchMovie(), tab->searchQueue()[1]);
    EXPECT_TRUE(movies().empty()) << "the window was cancelled";
    EXPECT_EQ(tab->searchQueueCount(), 4);
    tab->searchDoubleClicked(3);  // not searched yet: it runs
    EXPECT_EQ(tab->theSearch(), tab->searchQueue()[3]);
    EXPECT_TRUE(tab->searchQueue()[3]->isSearching());
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return !tab->isSearching() && !platform::MainQueue::hasReadyWork(); }, 20));
    EXPECT_EQ(host.opened.size(), 1u) << "a found barcode offers no submission";
}

TEST_F(QueueSubmissionTest, OnlyDetailsThatLoadAddAMovie) {
    struct Case {
        const char* what;
        int64_t answer;
        std::optional<std::string> xml;
        bool added;
    };
    const std::vector<Case> cases{
        // Cancelled, or an error reply or one that does not decode: the window ends with 0.
        {"not submitted", 0, "<movieinfo/>", false},
        {"no details", 1, std::nullopt, false},
        // Submitted before the candidate's details arrived.
        {"empty details", 1, "", false},
        {"broken details", 1, "<movieinfo><movielist><movie><title>Half", false},
        {"submitted", 1, "<movieinfo><movielist><movie><title>Whole</title></movie></movielist></movieinfo>", true},
    };
    tab->showQueue();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each pass queues the same barcode. That works only because the request of the pass
        // before is gone, either through its submission or through removeLastSearch below;
        // otherwise it would be refused as a duplicate.
        std::shared_ptr<CBSearch> search = queuedNotFound("", kUnknown);
        host.submit = submitting(c.xml, c.answer);
        const size_t before = movies().size();
        // Both conditions must hold for a movie: an answer other than 0 and details that parse.
        // The broken text already names a title, yet no half-filled movie may remain.
        tab->openSubmissionWindowWithSearch(search);
        EXPECT_EQ(movies().size(), before + (c.added ? 1 : 0)) << "no empty movie stays behind";
        EXPECT_EQ(tab->searchQueueCount(), c.added ? 0 : 1);
        if (!c.added) tab->removeLastSearch(search);
    }
    EXPECT_EQ(movieTitles(), std::vector<std::string>{"Whole"});
    // A request with a title is never submitted.
    host.opened.clear();
    // The barcode is the same as before, so the title alone makes the difference.
    tab->openSubmissionWindowWithSearch(queuedNotFound("Some Title", kUnknown));
    EXPECT_TRUE(host.opened.empty());
}

TEST_F(QueueSubmissionTest, AfterASubmissionTheWindowClosesAsThePreferencesSay) {
    struct Case {
        bool queueShown;
        int64_t openEdit;
        bool othersQueued;
        bool closes;
    };
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    ASSERT_TRUE(defaults.setObject(Value(true), "kSearchPreferencesAutomaticallyCloseScreen"));
    host.submit = submitting(details("Closing"));
    // With the queue shown the window closes once no request is left, whatever the edit setting
    // says: the first case closes with it on, the second stays open for the other request. With
    // the queue hidden the edit setting decides: 0 closes, 1 keeps the window open.
    for (const Case& c : std::vector<Case>{
             {true, 1, false, true}, {true, 0, true, false}, {false, 0, false, true}, {false, 1, false, false}}) {
        ASSERT_TRUE(defaults.setObject(Value(c.openEdit), "kSearchPreferencesAutomaticallyOpenEditScreen"));
        // A new tab for each case starts with an empty queue, so requests left by one case cannot
        // keep the window open in the next.
        auto fresh = std::make_shared<CBMovieSearchController>(host);
        fresh->setView(&view);
        fresh->showQueue();
        if (c.othersQueued) {
            ASSERT_TRUE(fresh->addSearch("", "400000010010", ""));
        }
        ASSERT_TRUE(fresh->addSearch("", kUnknown, ""));
        std::shared_ptr<CBSearch> search = fresh->searchQueue().back();
        search->setSearchStatus("No Results");
        // Hidden after the request is added, since what counts is the mode at the time of the
        // submission.
        if (!c.queueShown) fresh->hideQueue();
        host.closes = 0;
        fresh->openSubmissionWindowWithSearch(search);
        EXPECT_EQ(host.closes, c.closes ? 1 : 0) << c.queueShown << c.openEdit << c.othersQueued;
    }
}

}  // namespace
}  // namespace trovex::onlinetest
