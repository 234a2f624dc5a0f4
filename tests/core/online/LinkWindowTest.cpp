// The link window's controller against the stand-in: searching, checking, linking, the update queue of
// link-and-update mode, the missing-barcode trigger, the texts and buttons it shows, and what the two previews
// do with their links and templates.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>

#include "OnlineTestSupport.h"
#include "core/browse/CBTemplateManager.h"
#include "core/moviemodel/CBFileOpener.h"
#include "core/online/CBLinkWindowController.h"
#include "core/online/CBSearchMovie.h"
#include "core/online/CBSearchPreview.h"
#include "core/support/CBDebugger.h"
#include "core/support/NSFileManagerAdditions.h"
#include "platform/FileURL.h"
#include "support/RecordingFileOpener.h"

namespace trovex::onlinetest {
namespace {

using platform::Value;

struct RecordingLinkView : CBLinkWindowView {
    std::vector<size_t> selection;
    // A list rather than a flag, so that closing twice would show up. In these tests 1 follows
    // linking and 0 follows a cancel or a refused login.
    std::vector<int64_t> ends;
    std::vector<std::string> submissions;  // the barcodes the missing-barcode window was opened for
    std::function<int64_t(const std::shared_ptr<CBSearchMovie>&)> submission;
    int resultPages = 0;
    int localPages = 0;
    std::string localHtml;

    void reloadSearches() override {}
    // The row chosen by the controller replaces the whole selection, so the next
    // selectedSearchRows() reports it just as a table would.
    void selectSearchRow(size_t row) override { selection = {row}; }
    std::vector<size_t> selectedSearchRows() const override { return selection; }
    void reloadResults() override {}
    void showLocalPage(const CBDetailsPage& page) override {
        ++localPages;
        localHtml = page.html;
    }
    void showResultPage(const CBDetailsPage&) override { ++resultPages; }
    void stateChanged() override {}
    // The barcode is recorded before the callback runs, so the call is noted whatever the callback
    // does. Without a callback the answer is 0, the code an unsuccessful submission ends with.
    int64_t runSubmissionWindow(const std::shared_ptr<CBSearchMovie>& search) override {
        submissions.push_back(search->barcode());
        return submission ? submission(search) : 0;
    }
    void endWindow(int64_t code) override { ends.push_back(code); }
};

class LinkWindowTest : public OnlineDocumentTest {
protected:
    // An unlinked movie with a title and a barcode (either may be empty).
    std::shared_ptr<CBMovie> unlinked(const std::string& title, const std::string& upc) {
        auto movie = std::dynamic_pointer_cast<CBMovie>(document_->addCollectible());
        // An empty title is stored as a null value, not as an empty string. An empty barcode is
        // not written at all.
        movie->setValueForKey(title.empty() ? Value() : Value(title), "Title");
        if (!upc.empty()) movie->setValueForKey(Value(upc), "UPC");
        // Cleared before the save so that a date found after linking must have been written by the
        // linking. The save leaves the context without changes, which gives the later hasChanges()
        // checks their meaning.
        movie->setValueForKey(Value(), "LastEditDate");
        EXPECT_TRUE(document_->managedObjectContext()->save());
        return movie;
    }

    // The view, the queue and the mode are all in place before autoSelectSearch(), because
    // selecting the first item already starts its search. The controller gets plain pointers to
    // the document and the view; both belong to the fixture and so outlive a controller held by a
    // test body.
    std::shared_ptr<CBLinkWindowController> open(const std::vector<std::shared_ptr<CBMovie>>& items,
                                                 bool linkAndUpdate) {
        auto controller = std::make_shared<CBLinkWindowController>(document_.get());
        controller->setView(&view);
        for (const auto& item : items)
            controller->addToSearchQueue(std::dynamic_pointer_cast<CBSearch>(item->generateSearch()));
        controller->setShouldLinkAndUpdate(linkAndUpdate);
        controller->autoSelectSearch();
        return controller;
    }

    // Quiet means that no listed search is running, no single or batch search is under way, the
    // update queue is empty and the main queue has nothing ready. The last condition matters
    // because a reply already queued there could still change the state just after the flags were
    // read. Returns false when the time runs out, so callers assert on it. Tests that need a
    // candidate's details wait for those separately.
    bool idle(const std::shared_ptr<CBLinkWindowController>& controller) {
        return testsupport::waitUntil(
            [&] {
                for (const auto& search : controller->searches())
                    if (search->isSearching()) return false;
                return !controller->isSearching() && !controller->isBatchSearching() &&
                       controller->searchesForUpdate().empty() && !platform::MainQueue::hasReadyWork();
            },
            15);
    }

    RecordingLinkView view;
};

// The preview template of the shared catalogue, given back at the end of a test that changes it.
struct PreviewTemplateKept {
    // Read when the object is created, so it must be declared before the test changes the
    // template. The destructor restores it even when a failed ASSERT leaves the test early.
    std::shared_ptr<const CBTemplateSubItem> kept = CBTemplateManager::sharedManager().previewTemplate();
    ~PreviewTemplateKept() { CBTemplateManager::sharedManager().setPreviewTemplate(kept); }
};

using RecordingOpener = testsupport::RecordingFileOpener;

// The only queued item has a title and no barcode. Linking it empties the list, and the empty list
// is what lets the window close with 1.
TEST_F(LinkWindowTest, TheFirstItemIsSearchedAtOnceAndLinkingItClosesTheWindow) {
    auto movie = unlinked("Night Harbor", "");
    auto controller = open({movie}, false);
    ASSERT_TRUE(idle(controller));
    ASSERT_EQ(controller->searchCellText(0, "Matches"), "1 match found and auto-selected");
    // The first list shown after opening also fetches the chosen candidate's details.
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->statusValue() == "Details retrieved"; }, 10));
    EXPECT_TRUE(controller->selectedSearchResult()->detailXML());
    CBLinkWindowController::Buttons buttons = controller->buttons();
    EXPECT_TRUE(buttons.link);
    EXPECT_TRUE(buttons.linkAll);
    EXPECT_FALSE(buttons.stop);
    EXPECT_GT(view.resultPages, 0);

    controller->linkSelected();
    EXPECT_EQ(movie->valueForKey("KWOID").stringValue(), "1001");
    EXPECT_FALSE(movie->valueForKey("LastEditDate").isNull());
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges()) << "linking saves";
    EXPECT_EQ(view.ends, (std::vector<int64_t>{1}));
    EXPECT_TRUE(view.submissions.empty());
}

TEST_F(LinkWindowTest, LinkAndUpdateStaysOpenUntilTheLastDetailsAreApplied) {
    // Two items found by title: each needs its details fetched after linking, one request at a time.
    standin().fault({{"pattern", "<id>1002</id>"}, {"fault", "delay"}, {"count", 1}, {"delayMs", 400}});
    auto first = unlinked("Night Harbor", "");
    auto second = unlinked("Silver Harbor", "");
    auto controller = open({first, second}, true);
    // Opening searches only the first item. The second gets a candidate to link only through this
    // batch.
    controller->searchAll();
    ASSERT_TRUE(idle(controller));
    controller->linkAll();
    // Linked items leave the search list at once, while their updates wait in a queue of their
    // own. An empty list alone must therefore not close the window in this mode.
    EXPECT_TRUE(controller->searches().empty());
    EXPECT_TRUE(view.ends.empty()) << "the updates are still pending";
    EXPECT_EQ(controller->buttons().searchAllTitle, "Stop");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view.ends.empty(); }, 15));
    EXPECT_EQ(view.ends, (std::vector<int64_t>{1}));
    EXPECT_EQ(controller->statusValue(), "Details retrieved");
    // Both movies are checked, since closing after the first reply would leave the second with an
    // id but no plot.
    for (const auto& movie : {first, second}) {
        EXPECT_FALSE(movie->valueForKey("KWOID").isNull());
        EXPECT_FALSE(movie->valueForKey("Plot").isNull()) << "filled from the details";
    }
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
}

TEST_F(LinkWindowTest, LinkAndUpdateFetchesThePicturesOffTheMainThreadBeforeApplyingTheDetails) {
    // A count of 8 is more than the two pictures asked for, so each cover request is held for 1500
    // ms. That leaves a wide gap in which to look at the movie before its details are applied.
    standin().fault({{"pattern", "/covers/"}, {"fault", "delay"}, {"count", 8}, {"delayMs", 1500}});
    auto movie = unlinked("Night Harbor", "");
    auto controller = open({movie}, true);
    ASSERT_TRUE(idle(controller));
    controller->linkSelected();
    // The id is written by the linking itself, before any picture or detail has arrived; only the
    // remaining fields wait.
    EXPECT_EQ(movie->valueForKey("KWOID").stringValue(), "1001");
    auto coverAsked = [&] {
        // Searching backwards from position 0 can match only at the start, so rfind(...) == 0 is a
        // prefix test on the path.
        for (const auto& entry : standin().journal())
            if (entry["path"].get<std::string>().rfind("/covers/", 0) == 0) return true;
        return false;
    };
    // While the stand-in holds the picture the main queue keeps turning, and the details wait for it.
    ASSERT_TRUE(testsupport::waitUntil(coverAsked, 10));
    EXPECT_TRUE(movie->valueForKey("Plot").isNull()) << "the details were applied while the picture was on its way";
    EXPECT_TRUE(view.ends.empty()) << "OK waits for the update";
    // The limit is longer than elsewhere because the held pictures delay the end by 1500 ms, or by
    // twice that if they are fetched one after the other.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view.ends.empty(); }, 20));
    EXPECT_EQ(view.ends, (std::vector<int64_t>{1}));
    EXPECT_FALSE(movie->valueForKey("Plot").isNull());
    std::vector<std::string> covers;
    for (const auto& entry : standin().journal())
        if (entry["path"].get<std::string>().rfind("/covers/", 0) == 0) covers.push_back(entry["path"]);
    // Sorted because the order in which the back and front pictures are requested is not part of
    // what is checked. A picture fetched twice would still appear twice and fail the comparison.
    std::sort(covers.begin(), covers.end());
    // Each picture went over the wire once, before the merge, which then took it from the window's cache.
    EXPECT_EQ(covers, (std::vector<std::string>{"/covers/1001-1b.jpg", "/covers/1001-1f.jpg"}));
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
}

TEST_F(LinkWindowTest, APreviewFetchDuringAnUpdateFetchLeavesEachReplyToItsOwnRecord) {
    // Only the first request for id 1001 is held. The preview is requested later but can be
    // answered first, so a controller that gave each reply to the latest or the oldest request
    // would mix up the records.
    standin().fault({{"pattern", "<id>1001</id>"}, {"fault", "delay"}, {"count", 1}, {"delayMs", 500}});
    auto linked = unlinked("Night Harbor", "");
    auto other = unlinked("Silver Harbor", "");
    auto controller = open({linked, other}, true);
    controller->searchAll();
    ASSERT_TRUE(idle(controller));
    // Searching both items may have left another selection, so row 0 is set explicitly and only
    // Night Harbor is linked.
    view.selection = {0};
    controller->linkSelected();
    ASSERT_EQ(controller->searchesForUpdate().size(), 1u) << "the update of the first item waits for its details";
    // The remaining item's candidate is previewed while the update's details are on their way.
    ASSERT_EQ(controller->searches().size(), 1u);
    // With the first item gone from the list, the results shown are those of Silver Harbor.
    CBSearchResult::Ptr candidate = controller->shownResults().front();
    // The double click fetches the candidate's details for the preview. They must end up in the
    // candidate and not in the movie it might be linked to.
    controller->resultDoubleClicked(candidate);
    ASSERT_TRUE(testsupport::waitUntil([&] { return candidate->detailXML().has_value(); }, 15));
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->searchesForUpdate().empty(); }, 15));
    EXPECT_FALSE(linked->valueForKey("Plot").isNull()) << "the update reply reached its item";
    EXPECT_TRUE(other->valueForKey("KWOID").isNull()) << "the preview reply linked nothing";
    EXPECT_TRUE(other->valueForKey("Plot").isNull());
    // The update is finished, but Silver Harbor is still in the list unlinked, so the window has
    // no reason to close.
    EXPECT_TRUE(view.ends.empty());
}

TEST_F(LinkWindowTest, TheMissingBarcodeWindowOpensOnlyForASingleBarcodeOnlySearchWithoutResults) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> items;  // title, barcode
        bool batch;
        std::vector<std::string> opened;
    };
    // The first case has one search with a barcode alone and opens the window. The second uses the
    // same barcode but adds a title, which is enough to keep it shut. The third has two
    // barcode-only searches without a match, yet expects none because they run as a batch.
    const std::vector<Case> cases = {
        {"barcode only, searched on opening", {{"", "123456789012"}}, false, {"123456789012"}},
        {"with a title it never opens", {{"Nothing Like It", "123456789012"}}, false, {}},
        {"a batch where two find nothing",
         {{"Night Harbor", ""}, {"", "123456789012"}, {"", "223456789012"}},
         true,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh view drops the barcodes and the selection of the case before, which would
        // otherwise count against this one.
        view = RecordingLinkView{};
        std::vector<std::shared_ptr<CBMovie>> items;
        for (const auto& [title, barcode] : c.items) items.push_back(unlinked(title, barcode));
        auto controller = open(items, false);
        ASSERT_TRUE(idle(controller));
        // Opening has searched row 0 alone. Selecting all three rows and searching them turns the
        // run into a batch.
        if (c.batch) {
            view.selection = {0, 1, 2};
            controller->searchSelected();
            ASSERT_TRUE(idle(controller));
        }
        EXPECT_EQ(view.submissions, c.opened);
    }
}

TEST_F(LinkWindowTest, ASubmittedBarcodeAddsAMovieAndLeavesTheListUnlinked) {
    auto item = unlinked("", "123456789012");
    // Counted after the searched item was added, so one more movie later on can only be the
    // submitted one.
    const size_t before = movies().size();
    // Plays the part of the missing-barcode window: it leaves a media id and movie details on the
    // search and returns 1, as a successful submission does. The controller builds the new movie
    // from what it finds on the search.
    view.submission = [](const std::shared_ptr<CBSearchMovie>& search) {
        search->setKwoMediaID("9123456");
        search->setSubmissionXML(
            std::string("<movieinfo><movielist><movie><title>Found Later</title><bpmovieid>1001</bpmovieid>"
                        "<bpmediaid>9123456</bpmediaid><upc>123456789012</upc></movie></movielist></movieinfo>"));
        return int64_t{1};
    };
    auto controller = open({item}, false);
    ASSERT_TRUE(idle(controller));
    ASSERT_EQ(view.submissions.size(), 1u);
    EXPECT_EQ(view.ends, (std::vector<int64_t>{1})) << "nothing is left to link";
    ASSERT_EQ(movies().size(), before + 1);
    bool found = false;
    // This title occurs only in the submitted details, so finding it shows that the movie was made
    // from them.
    for (CBMovie* movie : movies()) found = found || movie->valueForKey("Title").stringValue() == "Found Later";
    EXPECT_TRUE(found);
    EXPECT_TRUE(item->valueForKey("KWOID").isNull()) << "the searched item is not linked";
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
}

TEST_F(LinkWindowTest, CriteriaStopAndSkip) {
    auto a = unlinked("Night Harbor", "");
    auto b = unlinked("Silver Harbor", "");
    auto c = unlinked("Broken Harbor", "");
    // Only the first of the three is searched on opening; the other two stay unsearched until a
    // batch reaches them.
    auto controller = open({a, b, c}, false);
    ASSERT_TRUE(idle(controller));
    // Emptying the title clears it without counting as a change: no new search.
    EXPECT_FALSE(controller->updateSearchCriteria("", ""));
    EXPECT_EQ(controller->searchCriteria().first, "");
    EXPECT_TRUE(controller->selectedSearch()->isSearched());
    EXPECT_TRUE(controller->updateSearchCriteria("Quiet Harbor", ""));
    EXPECT_FALSE(controller->selectedSearch()->isSearched()) << "a changed title resets the search";

    // Search All pressed during a batch ends it after the running search.
    controller->searchAll();
    EXPECT_EQ(controller->buttons().searchAllTitle, "Stop");
    controller->searchAll();
    ASSERT_TRUE(idle(controller));
    // The count starts from zero: the changed title reset the first item and the others were never
    // searched. A batch that ran on after the second press would give 2 or 3.
    int searched = 0;
    for (const auto& search : controller->searches()) searched += search->isSearched() ? 1 : 0;
    EXPECT_EQ(searched, 1) << "only the running search, the first item's again";
    EXPECT_EQ(controller->buttons().searchAllTitle, "Search All");

    // Skipping removes the selected item and selects the one now in its place.
    view.selection = {1};
    // Setting the selection in the view tells the controller nothing, so the change has to be
    // announced before skipping.
    controller->searchSelectionChanged();
    controller->skipSelected();
    // Night, Silver and Broken Harbor become Night and Broken Harbor once row 1 is skipped. Row 1
    // is now Broken Harbor, and that is the search expected to be selected.
    ASSERT_EQ(controller->searches().size(), 2u);
    EXPECT_EQ(controller->selectedSearch(), controller->searches()[1]);
    controller->cancel();
    EXPECT_EQ(view.ends, (std::vector<int64_t>{0}));
    EXPECT_TRUE(controller->searches().empty());
}

TEST_F(LinkWindowTest, InAddFilesModeOnlyDetailsAlreadyAtHandChangeTheItem) {
    // Set before a controller is opened. It switches the window to its update wording, checked
    // below, and to the rule that freshly fetched details are not written to the item.
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(int64_t{1}), "kAddFilesScreenIsOpen"));
    struct Case {
        const char* name;
        const char* title;
        const char* barcode;
        bool filled;
    };
    // Both cases link to id 1001, so they differ only in whether the details came with the search
    // reply or had to be fetched afterwards.
    for (const Case& c : {Case{"found by title: the details are fetched", "Night Harbor", "", false},
                          Case{"an exact barcode match carries its details", "Kept", "400000010010", true}}) {
        SCOPED_TRACE(c.name);
        view = RecordingLinkView{};
        auto movie = unlinked(c.title, c.barcode);
        // Emptied so that a plot found at the end must have come from linking.
        movie->setValueForKey(Value(), "Plot");
        auto controller = open({movie}, true);
        EXPECT_EQ(controller->windowTitle(), "Update Movies");
        EXPECT_EQ(controller->linkButtonTitle(), "Update All");
        ASSERT_TRUE(idle(controller));
        controller->linkAll();
        ASSERT_TRUE(testsupport::waitUntil([&] { return !view.ends.empty(); }, 15));
        EXPECT_EQ(movie->valueForKey("KWOID").stringValue(), "1001");
        // In the first case the details do arrive, as the status shows, and the plot must still be
        // empty.
        EXPECT_EQ(!movie->valueForKey("Plot").isNull(), c.filled);
        if (!c.filled) {
            EXPECT_EQ(controller->statusValue(), "Details retrieved");
        }
    }
}

TEST_F(LinkWindowTest, ARefusedLoginClosesTheLinkWindowBeforeTheAccountSheet) {
    // The search request itself is refused, once, with code 104. The movie is therefore never
    // linked and the window closes with 0.
    standin().fault({{"pattern", "Night Harbor"}, {"fault", "error"}, {"count", 1}, {"code", 104}});
    // Decides how the test's panel is answered: with the special link, which leads on to the
    // account sheet.
    alerts.panelAnswer = kURLMessageSpecialLink;
    std::vector<size_t> endsWhenSheetOpened;
    // Stores how many end codes the view had at the moment the sheet opened. A 1 proves the window
    // closed first, while a 0 would mean the sheet came up over an open window.
    CBSubsystemSeams::shared().showAccountSheet = [&] { endsWhenSheetOpened.push_back(view.ends.size()); };
    auto controller = open({unlinked("Night Harbor", "")}, false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !endsWhenSheetOpened.empty(); }, 10));
    // The seam's function refers to local variables of this test, so it is removed before they go
    // out of scope.
    CBSubsystemSeams::shared().showAccountSheet = nullptr;
    EXPECT_EQ(alerts.panels.size(), 1u);
    EXPECT_EQ(view.ends, (std::vector<int64_t>{0}));
    EXPECT_EQ(endsWhenSheetOpened, (std::vector<size_t>{1})) << "the window had closed before the sheet";
}

TEST_F(LinkWindowTest, PreviewLinksLeaveOnlyAsWebAddresses) {
    std::vector<std::string> opened;
    CBApplicationDelegate::setWebPageOpener([&](const std::string& url) { opened.push_back(url); });
    auto controller = open({unlinked("Night Harbor", "")}, false);
    ASSERT_TRUE(idle(controller));
    // One of the five addresses may reach the browser. The last one has a web scheme too, yet its
    // host is a page name of the window's own, so checking the scheme alone would not be enough.
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "/home/someone/notes.txt",
                                "https://example.org/page", "http://viewlocal.html/"})
        controller->linkClicked(address, true);
    CBApplicationDelegate::setWebPageOpener(nullptr);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/page"}));
}

TEST_F(LinkWindowTest, ACoverFromTheResultPaneIsDownloadedAndShownOneAtATime) {
    testsupport::TemporaryFolder logs("trovex-link-log");
    // The log goes to a temporary file because the failed download at the end is visible only
    // there: it shows no picture and changes no cover.
    CBDebugger::setLogPathOverride(logs.file("debug.txt"));
    CBDebugger::enableDebugger(true);
    std::vector<std::string> shown;
    CBSubsystemSeams::shared().showSingleImagePopup = [&](const std::string& path) { shown.push_back(path); };
    auto controller = open({unlinked("Night Harbor", "")}, false);
    ASSERT_TRUE(idle(controller));
    const CBSearchResult::Ptr result = controller->selectedSearchResult();
    ASSERT_TRUE(result);
    const std::string cover = standin().baseURL() + "/covers/1005-1f.JPG";
    const std::string folder = NSFileManagerAdditions::previewTempFolder().value_or("");

    // The link says which side is meant, front or back, and the second argument is the picture's
    // address. The state changes within the call itself, so the next checks need no waiting.
    controller->paneLinkClicked("file:///front.html", cover, true);
    EXPECT_TRUE(controller->isDownloadingCover());
    EXPECT_EQ(controller->statusValue(), "Downloading image");
    EXPECT_TRUE(controller->showStatus());
    EXPECT_TRUE(controller->isSpinning());
    // While the picture is on its way searching and linking are blocked and only Stop is offered.
    EXPECT_FALSE(controller->buttons().search);
    EXPECT_FALSE(controller->buttons().link);
    EXPECT_TRUE(controller->buttons().stop);
    // A second cover waits for the first.
    controller->paneLinkClicked("file:///back.html", cover, true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !controller->isDownloadingCover(); }, 10));
    // The click made during the download left no trace: one picture was shown and the back cover
    // is still unset. That is why the back is asked for again below.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(result->localFrontCover(), shown[0]);
    EXPECT_FALSE(result->localBackCover());
    EXPECT_EQ(std::filesystem::path(shown[0]).parent_path(), std::filesystem::path(folder));
    EXPECT_TRUE(controller->buttons().search);
    EXPECT_FALSE(controller->showStatus());
    EXPECT_FALSE(controller->isSpinning());

    // The same picture again as the back: a file of its own beside the front's.
    controller->paneLinkClicked("file:///back.html", cover, true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !controller->isDownloadingCover(); }, 10));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(result->localBackCover(), shown[1]);
    // Both files come from the same address, so a name made from the address alone would let the
    // back overwrite the front.
    EXPECT_NE(shown[1], shown[0]);
    EXPECT_TRUE(std::filesystem::exists(shown[0]));
    EXPECT_TRUE(std::filesystem::exists(shown[1]));

    // A failed download shows nothing, changes nothing and leaves the window idle.
    controller->paneLinkClicked("file:///front.html", standin().baseURL() + "/covers/none.jpg", true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !controller->isDownloadingCover(); }, 10));
    EXPECT_EQ(shown.size(), 2u);
    // The front cover loaded earlier stays in place when a later download for the same side fails.
    EXPECT_EQ(result->localFrontCover(), shown[0]);
    EXPECT_TRUE(controller->buttons().search);
    EXPECT_FALSE(controller->isSpinning());
    CBSubsystemSeams::shared().showSingleImagePopup = nullptr;
    // The log is closed before it is read, and the override is dropped while the temporary folder
    // still exists.
    CBDebugger::closeSharedDebugger();
    CBDebugger::enableDebugger(false);
    CBDebugger::setLogPathOverride(std::nullopt);
    EXPECT_NE(testsupport::readFile(logs.file("debug.txt")).find("Preview image download failed!"), std::string::npos);
}

TEST_F(LinkWindowTest, ATemplateChoiceIsStoredAndRefreshesItsPanes) {
    PreviewTemplateKept keep;
    CBTemplateManager& manager = CBTemplateManager::sharedManager();
    std::shared_ptr<const CBTemplateSubItem> flex = manager.templateNamed("Flex", "Dark");
    ASSERT_TRUE(flex);
    auto controller = open({unlinked("Night Harbor", "")}, false);
    ASSERT_TRUE(idle(controller));
    using Choose = void (CBLinkWindowController::*)(std::shared_ptr<const CBTemplateSubItem>);
    struct Case {
        const char* name;
        Choose choose;
        int localPages;
        int resultPages;
    };
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // The two numbers are the pages expected in the item's pane and in the candidate's pane: each
    // single choice redraws its own, the shared menu redraws both.
    for (const Case& c : {Case{"the item's pane", &CBLinkWindowController::didSelectSearchTemplate, 1, 0},
                          Case{"the candidate's pane", &CBLinkWindowController::didSelectResultTemplate, 0, 1},
                          Case{"the panes' menu", &CBLinkWindowController::didSelectTemplate, 1, 1}}) {
        SCOPED_TRACE(c.name);
        // Each case starts from the kept template and from stored names other than Flex and Dark.
        // Otherwise the second and third case would pass on what the first one left behind.
        manager.setPreviewTemplate(keep.kept);
        ASSERT_TRUE(defaults.setObject(Value("Vozuze Compact"), "kPreferencesDefaultPreviewTemplate"));
        ASSERT_TRUE(defaults.setObject(Value("Light"), "kPreferencesDefaultPreviewTemplateVariant"));
        // Opening the window has already shown pages, so the counters start again from zero here.
        view.localPages = view.resultPages = 0;
        const size_t detailRequests = decodedRequests().size();
        (controller.get()->*c.choose)(flex);
        EXPECT_EQ(manager.previewTemplate(), flex);
        EXPECT_EQ(defaults.stringForKey("kPreferencesDefaultPreviewTemplate"), "Flex");
        EXPECT_EQ(defaults.stringForKey("kPreferencesDefaultPreviewTemplateVariant"), "Dark");
        EXPECT_EQ(view.localPages, c.localPages);
        EXPECT_EQ(view.resultPages, c.resultPages);
        EXPECT_EQ(decodedRequests().size(), detailRequests) << "a refresh fetches nothing";
    }
    // The panes' menu: the view templates, the stored choice ticked.
    std::vector<std::string> ticked;
    // The menu has two levels, templates with their variants below them, and the tick sits on a
    // variant. Collecting every tick also catches an old choice that was left ticked.
    for (const CBTemplateMenuItem& entry : controller->templateMenuItems())
        for (const CBTemplateMenuItem& variant : entry.submenu)
            if (variant.checked) ticked.push_back(entry.title + "/" + variant.title);
    EXPECT_EQ(ticked, (std::vector<std::string>{"Flex/Dark"}));
    // Linking the selected rows needs the result list; nothing else does.
    EXPECT_TRUE(controller->validateMenuItem("linkSelected:"));
    EXPECT_TRUE(controller->validateMenuItem("searchSelected:"));
    // Resetting the selected item takes its results away, so there is nothing to link. Skipping
    // needs only the item and stays available.
    controller->resetSelected();
    EXPECT_FALSE(controller->validateMenuItem("linkSelected:"));
    EXPECT_TRUE(controller->validateMenuItem("skipSelected:"));
}

TEST_F(LinkWindowTest, TheItemsOwnPictureOpensThroughTheFileOpenerAndNothingElseDoes) {
    PreviewTemplateKept keep;
    // Chosen before the window opens, because the item's page is rendered with the template
    // current at that time.
    CBTemplateManager::sharedManager().setPreviewTemplate(
        CBTemplateManager::sharedManager().templateNamed("Flex", "Dark"));
    auto opener = std::make_shared<RecordingOpener>();
    CBFileOpener::setShared(opener);
    std::vector<std::string> web;
    CBApplicationDelegate::setWebPageOpener([&](const std::string& url) { web.push_back(url); });
    // The space in the name makes the address differ from the plain path, so the link has to be
    // decoded correctly to lead back to this file.
    const std::string own = folder.file("own cover.png");
    const std::string other = folder.file("other.png");
    for (const std::string& path : {own, other}) std::ofstream(path) << "png";
    auto movie = unlinked("Night Harbor", "");
    movie->setFrontCover(own);
    auto controller = open({movie}, false);
    ASSERT_TRUE(idle(controller));

    // The link is taken from the rendered page itself, keeping the last picture link with a file
    // address. The test thus clicks what the pane really offers.
    std::string link;
    for (const auto& [address, image] : CBSearchPreview::imagesInLinks(view.localHtml))
        if (CBSearchPreview::isFileAddress(address)) link = address;
    ASSERT_FALSE(link.empty()) << view.localHtml;
    EXPECT_EQ(controller->localPaneFile(link), own) << "the pane may show it";
    controller->linkClicked(link, false);
    EXPECT_EQ(opener->opened, (std::vector<std::string>{"file " + own}));

    // Another file, even one the page names as its picture, is neither shown nor opened.
    const std::string elsewhere = platform::FileURL::fromPath(other);
    EXPECT_EQ(controller->localPaneFile(elsewhere), std::nullopt);
    controller->paneLinkClicked(elsewhere, elsewhere, false);
    controller->paneLinkClicked("file:///etc/passwd", "file:///etc/passwd", false);
    // Nor does the item's picture open once it is a program.
    std::ofstream(own) << "#!/bin/sh\necho started\n";
    controller->linkClicked(link, false);
    // Still the single opening from before, which covers all three refused clicks at once.
    EXPECT_EQ(opener->opened.size(), 1u);
    EXPECT_TRUE(web.empty()) << "no file address is handed to the browser";
    CBFileOpener::setShared(nullptr);
    CBApplicationDelegate::setWebPageOpener(nullptr);
}

}  // namespace
}  // namespace trovex::onlinetest
