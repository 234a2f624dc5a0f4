// The update and IMDb-rating runs and the document's commands that start them: counters, texts, reports, the
// end of a run on a failure, a stop or an error reply; against the stand-in and with fake windows.
#include <gtest/gtest.h>

#include "OnlineTestSupport.h"
#include "core/document/CBFailureAlerts.h"
#include "core/online/CBOnlineCommands.h"
#include "core/online/CBSearchMovie.h"
#include "core/online/CBUpdateAutomatically.h"
#include "core/online/CBUpdateIMDb.h"
#include "support/ProcessMemory.h"
#include "support/StoreWriteLock.h"

namespace trovex::onlinetest {
namespace {

using platform::Value;

// The progress window as the run sees it: what it showed and when it was closed.
struct RecordingUpdateView : CBUpdateProgressView {
    // Points to the fixture's list, which the alerts write to as well, so the order of report and
    // closing can be compared. While it is null, closing is not recorded there.
    std::vector<std::string>* events = nullptr;
    // Set by controllerFor() and not owned. Until then progress calls are ignored.
    CBUpdateAutomatically* controller = nullptr;
    std::vector<std::string> runLines;
    std::vector<double> bars;
    bool closed = false;
    // Notes a value only when it differs from the last one noted, so repeated calls with 1/3, 1/3,
    // 2/3 leave 1/3, 2/3. A text that comes back after another one is noted again.
    void progressChanged() override {
        if (!controller) return;
        if (runLines.empty() || runLines.back() != controller->allItemsValue())
            runLines.push_back(controller->allItemsValue());
        if (bars.empty() || bars.back() != controller->allItemsProgress())
            bars.push_back(controller->allItemsProgress());
    }
    void closeWindow() override {
        // This flag is the sign of a finished run that runToEnd() waits for.
        closed = true;
        if (events) events->push_back("close");
    }
};

// Drives the runs with a recording view and recording alerts. Alerts, window closing, the details
// pane and the account sheet all write to one event list, so a test can compare their order as
// well as their presence.
class UpdateRunTest : public OnlineDocumentTest {
protected:
    void SetUp() override {
        OnlineDocumentTest::SetUp();
        alerts.events = &events;
        view.events = &events;
        CBSubsystemSeams::shared().refreshDetailView = [this] { events.push_back("details"); };
        CBSubsystemSeams::shared().showAccountSheet = [this] { events.push_back("account"); };
    }
    // The seams and windows are shared by the whole process and hold callbacks that capture this
    // fixture, so they are emptied before it goes. That covers the ones the derived fixture sets
    // too.
    void TearDown() override {
        CBSubsystemSeams::shared().refreshDetailView = nullptr;
        CBSubsystemSeams::shared().showAccountSheet = nullptr;
        CBSubsystemSeams::shared().selectedRootItems = nullptr;
        CBOnlineWindows::shared() = CBOnlineWindows{};
        OnlineDocumentTest::TearDown();
    }

    // A stored movie linked to a catalogue entry (its first edition); unlinked for an empty id.
    std::shared_ptr<CBMovie> linked(const std::string& movieID, const std::string& title = "Kept") {
        auto movie = std::dynamic_pointer_cast<CBMovie>(document_->addCollectible());
        EXPECT_TRUE(movie);
        movie->setValueForKey(Value(title), "Title");
        if (!movieID.empty()) {
            movie->setValueForKey(Value(movieID), "KWOID");
            // The edition's id is the movie's id with a 1 appended: "1001" gives "10011".
            movie->setValueForKey(Value(movieID + "1"), "KwoMediaID");
        }
        return movie;
    }

    // Wires the view and the document before the searches are queued, but starts nothing. The view
    // keeps a plain pointer to the controller, so the caller must hold the returned pointer for as
    // long as progress may be reported.
    template <class Controller>
    std::shared_ptr<Controller> controllerFor(const std::vector<std::shared_ptr<CBSearch>>& searches) {
        auto controller = std::make_shared<Controller>();
        controller->setView(&view);
        controller->setRootDocument(document_.get());
        view.controller = controller.get();
        for (const auto& search : searches) controller->addToSearchQueue(search);
        return controller;
    }

    // Goes through the command's own generator, so an item without an on-line id yields no search
    // and the queue can be shorter than the list.
    std::vector<std::shared_ptr<CBSearch>> updateSearches(const std::vector<std::shared_ptr<CBMovie>>& items) {
        std::vector<platform::ObjectPtr> objects(items.begin(), items.end());
        return CBOnlineCommands::generateSearchesToUpdate(objects);
    }

    // Starts the run and waits for the window to close. The view must be fresh, or at least have
    // `closed` reset: a flag left over from an earlier run would end the wait at once.
    bool runToEnd(CBUpdateAutomatically& controller, double seconds = 20) {
        controller.startSearching();
        return testsupport::waitUntil([&] { return view.closed; }, seconds);
    }

    // The requests of an action the stand-in's search service received.
    size_t requestsWith(const std::string& text) {
        // Counts requests, not occurrences: a request that holds the text twice counts once.
        size_t count = 0;
        for (const std::string& request : decodedRequests())
            if (request.find(text) != std::string::npos) ++count;
        return count;
    }

    // The one time line of a test, written by the alerts, the view, the seams and, in the derived
    // fixture, the fake windows.
    std::vector<std::string> events;
    RecordingUpdateView view;
};

TEST_F(UpdateRunTest, ThreeLinkedMoviesOfWhichOneChangedReportOneUpdate) {
    auto a = linked("1001");
    auto b = linked("1002");
    auto c = linked("1003");
    // A first run brings all three up to date.
    auto first = controllerFor<CBUpdateAutomatically>(updateSearches({a, b, c}));
    ASSERT_TRUE(runToEnd(*first));
    // The new movies hold little more than a title and their ids, so the first run has something
    // to fill in for each of the three.
    EXPECT_EQ(first->itemsUpdated(), 3);
    const std::string plot = a->valueForKey("Plot").stringValue();
    EXPECT_NE(plot.find("Night Harbor"), std::string::npos) << plot;
    ASSERT_FALSE(alerts.alerts.empty());
    EXPECT_EQ(alerts.alerts.back().informativeText, "3 items updated successfully.");

    // Emptying one plot makes this the one movie that differs from the catalogue. It is saved
    // next, so that unsaved changes found at the end could only come from the run.
    b->setValueForKey(Value(), "Plot");
    ASSERT_TRUE(document_->managedObjectContext()->save());
    events.clear();
    // A new view forgets the first run's lines, bars and closed flag. It also loses its event
    // list, which is why that is set again.
    view = RecordingUpdateView{};
    view.events = &events;
    auto second = controllerFor<CBUpdateAutomatically>(updateSearches({a, b, c}));
    ASSERT_TRUE(runToEnd(*second));
    // Every finished search counts as processed, but only a movie whose values changed counts as
    // updated: three against one.
    EXPECT_EQ(second->itemsProcessed(), 3);
    EXPECT_EQ(second->itemsUpdated(), 1);
    EXPECT_EQ(view.runLines.back(), "3 Items retrieved");
    // The bar moves by a third with each finished search, whether or not the movie changed.
    EXPECT_EQ((std::vector<double>(view.bars.end() - 3, view.bars.end())),
              (std::vector<double>{1.0 / 3, 2.0 / 3, 1.0}));
    EXPECT_EQ(alerts.alerts.back().message, "Items Updated");
    EXPECT_EQ(alerts.alerts.back().informativeText, "1 item updated successfully.");
    EXPECT_FALSE(b->valueForKey("Plot").isNull());
    // The report, then the window goes, then the details pane shows the changes.
    EXPECT_EQ(events, (std::vector<std::string>{"alert", "close", "details"}));
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
}

TEST_F(UpdateRunTest, EachMergedItemIsSavedWhileTheNextSearchRuns) {
    // The delay of 1.5 seconds on the second movie opens a gap in which the first must already be
    // merged and saved.
    standin().fault({{"pattern", "<id>1002</id>"}, {"fault", "delay"}, {"count", 1}, {"delayMs", 1500}});
    auto a = linked("1001");
    auto b = linked("1002");
    ASSERT_TRUE(document_->managedObjectContext()->save());
    auto controller = controllerFor<CBUpdateAutomatically>(updateSearches({a, b}));
    controller->startSearching();
    // Both conditions are needed: before the first merge there are no unsaved changes either, so
    // the second one alone would hold at once.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return controller->itemsProcessed() == 1 && !document_->managedObjectContext()->hasChanges(); }, 10))
        << "the first item is still unsaved while the second search runs";
    // The window is still open and the second movie's search is the current one, so the save seen
    // above cannot be the one at the end of the run.
    EXPECT_FALSE(view.closed);
    EXPECT_EQ(controller->currentSearch()->collectible(), b);
    EXPECT_NE(a->valueForKey("Plot").stringValue().find("Night Harbor"), std::string::npos);
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.closed; }, 10));
    EXPECT_EQ(alerts.alerts.back().informativeText, "2 items updated successfully.");
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
}

// A long run holds the images of one item at a time, not of every item it merged: with images of 4 MiB, a run of
// twelve movies ends holding less than the images of one.
TEST_F(UpdateRunTest, ARunHoldsTheImagesOfOneItemAtATime) {
    const int64_t mebibyte = 1024 * 1024;
    std::vector<std::shared_ptr<CBMovie>> movies;
    for (int id = 1001; id <= 1012; ++id) movies.push_back(linked(std::to_string(id)));
    ASSERT_TRUE(document_->managedObjectContext()->save());
    standin().fault({{"pattern", "/covers/"}, {"fault", "huge"}, {"bytes", 4 * mebibyte}, {"count", 0}});
    auto controller = controllerFor<CBUpdateAutomatically>(updateSearches(movies));
    // Taken once the movies and the queue exist, so that what the run leaves behind is measured.
    // The values are signed because the heap may also have shrunk.
    const auto before = static_cast<int64_t>(testsupport::heapBytesInUse());
    // Twelve movies with images of 4 MiB get a minute instead of the usual 20 seconds.
    ASSERT_TRUE(runToEnd(*controller, 60));
    const int64_t held = static_cast<int64_t>(testsupport::heapBytesInUse()) - before;
    EXPECT_EQ(controller->itemsProcessed(), 12);
    size_t images = 0;
    for (const auto& entry : standin().journal())
        if (entry["path"].get<std::string>().rfind("/covers/", 0) == 0) ++images;
    // At least one image for each movie must really have been requested; otherwise the memory
    // bound would hold simply because nothing was loaded.
    EXPECT_GE(images, 12u);
    // Keeping one image for each of the twelve would hold 48 MiB; even a single one left over
    // would break this bound.
    EXPECT_LT(held, 4 * mebibyte) << "the run holds " << held / mebibyte << " MiB after " << images << " images";
}

TEST_F(UpdateRunTest, AFailedSearchEndsTheRunWithTheReportOfWhatWasDone) {
    platform::net::HttpClient::setTimeoutScale(0.05);
    standin().fault({{"pattern", "<id>1002</id>"}, {"fault", "timeout"}, {"count", 1}, {"delayMs", 4000}});
    auto controller = controllerFor<CBUpdateAutomatically>(
        updateSearches({linked("1001"), linked("1002"), linked("1003"), linked("1004"), linked("1005")}));
    ASSERT_TRUE(runToEnd(*controller));
    EXPECT_EQ(controller->oneItemValue(), "Search timed out");
    // The first movie was merged before the second search failed, and that work still counts in
    // the report.
    EXPECT_EQ(controller->itemsProcessed(), 1);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].message, "Update Stopped");
    // The reason of the failure comes first, then the count of what was done before it.
    EXPECT_EQ(alerts.alerts[0].informativeText, "Search timed out. 1 item updated successfully.");
    // The two are the movie that went through and the one that timed out; three more were still
    // waiting in the queue.
    EXPECT_EQ(requestsWith("<action>detail</action>"), 2u) << "the rest of the queue is not searched";
}

TEST_F(UpdateRunTest, ARunWhoseFirstSearchFailsSaysSoInsteadOfUpToDate) {
    // The very first search gets the server error, so nothing has been merged when the run ends.
    // The report must then not read like that of a run that found everything up to date.
    standin().fault({{"pattern", "<id>1001</id>"}, {"fault", "http500"}, {"count", 1}});
    auto controller = controllerFor<CBUpdateAutomatically>(updateSearches({linked("1001"), linked("1002")}));
    ASSERT_TRUE(runToEnd(*controller));
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].message, "Update Stopped");
    EXPECT_EQ(alerts.alerts[0].informativeText, "Server error. Nothing updated.");

    // A later run that goes through reports as before.
    alerts.alerts.clear();
    // The view is used again here, so the flag has to be cleared or runToEnd() would return before
    // the second run had finished.
    view.closed = false;
    auto again = controllerFor<CBUpdateAutomatically>(updateSearches({linked("1003")}));
    ASSERT_TRUE(runToEnd(*again));
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].message, "Items Updated");
}

TEST_F(UpdateRunTest, WithoutTheAccountSheetARefusedLoginSaysSigningInIsNotAvailable) {
    // SetUp() installed a callback for the sheet; without one, the login panel has nothing to
    // open.
    CBSubsystemSeams::shared().showAccountSheet = nullptr;
    // An error reply with code 104 is what the run answers with the login panel instead of its
    // usual report.
    standin().fault({{"pattern", "<id>1001</id>"}, {"fault", "error"}, {"count", 1}, {"code", 104}});
    auto controller = controllerFor<CBUpdateAutomatically>(updateSearches({linked("1001")}));
    ASSERT_TRUE(runToEnd(*controller));
    ASSERT_EQ(alerts.panels.size(), 1u);
    EXPECT_EQ(alerts.panels[0].linkTitle, "Signing in is not available");
    EXPECT_TRUE(alerts.panels[0].link.empty()) << "no link that would close the window and open nothing";
}

TEST_F(UpdateRunTest, AnEmptyQueueReportsNothingUpdated) {
    // The only movie has no on-line id, so the run starts with an empty queue and must still
    // report and close by itself.
    auto controller = controllerFor<CBUpdateAutomatically>(updateSearches({linked("")}));
    EXPECT_TRUE(controller->searches().empty()) << "an unlinked item gets no search";
    ASSERT_TRUE(runToEnd(*controller, 5));
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].message, "No Items Updated");
    EXPECT_EQ(alerts.alerts[0].informativeText, "All items up to date. Nothing updated.");
    // Unlike a run that updated something, this one does not end with "details": the pane has
    // nothing new to show.
    EXPECT_EQ(events, (std::vector<std::string>{"alert", "close"}));
}

TEST_F(UpdateRunTest, StopDuringTheThirdSearchStillMergesItAndDropsTheRest) {
    // Holds the third search long enough for the stop to arrive while it is still running.
    standin().fault({{"pattern", "<id>1003</id>"}, {"fault", "delay"}, {"count", 1}, {"delayMs", 600}});
    // Kept in a variable so that the wait below can recognise the third search by its movie.
    auto c = linked("1003");
    auto controller = controllerFor<CBUpdateAutomatically>(
        updateSearches({linked("1001"), linked("1002"), c, linked("1004"), linked("1005")}));
    controller->startSearching();
    // There may be no current search at a given moment, so the pointer is tested before its movie
    // is compared.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return controller->currentSearch() && controller->currentSearch()->collectible() == c; }, 10));
    // Stopping does not cut the running search: it is awaited and merged, and the searches behind
    // it are dropped. That gives three processed items and three requests out of five.
    controller->cancel();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.closed; }, 10));
    EXPECT_EQ(controller->itemsProcessed(), 3);
    EXPECT_NE(c->valueForKey("Plot").stringValue().find("Broken Harbor"), std::string::npos)
        << "the running search still merged";
    EXPECT_EQ(requestsWith("<action>detail</action>"), 3u);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    // A stop by the user is reported like a normal end, with the count of what was updated.
    EXPECT_EQ(alerts.alerts[0].informativeText, "3 items updated successfully.");
}

TEST_F(UpdateRunTest, ARefusedLoginClosesItsOwnWindowBeforeTheAccountSheetWithoutReport) {
    // Lets the fake panel answer as if its link had been pressed, which is what leads to the
    // account sheet.
    alerts.panelAnswer = kURLMessageSpecialLink;
    standin().fault({{"pattern", "<id>1001</id>"}, {"fault", "error"}, {"count", 1}, {"code", 104}});
    auto controller = controllerFor<CBUpdateAutomatically>(updateSearches({linked("1001"), linked("1002")}));
    ASSERT_TRUE(runToEnd(*controller));
    // The update window must be gone before the account sheet opens. No "alert" appears, so the
    // login panel takes the place of the report.
    EXPECT_EQ(events, (std::vector<std::string>{"panel", "close", "account"}));
    ASSERT_EQ(alerts.panels.size(), 1u);
    EXPECT_EQ(alerts.panels[0].title, "KWO Login failed");
    EXPECT_EQ(controller->statusValue(), "KWO Login failed");
    // The second movie is not asked for: the refused login ends the whole run at its first search.
    EXPECT_EQ(requestsWith("<action>detail</action>"), 1u);
}

TEST_F(UpdateRunTest, IMDbBatchesTakeEachIdOnceInOrder) {
    std::vector<platform::ObjectPtr> items;
    // The ids run from 1001 to 1250. With the three extra entries below, the list holds 253 items
    // but 250 different ids.
    for (int n = 0; n < 250; ++n) items.push_back(linked(std::to_string(1001 + n)));
    items.insert(items.begin() + 5, items[3]);   // a movie selected twice
    items.push_back(linked("1001", "Same id"));  // another movie with the first one's id
    items.push_back(linked(""));                 // no on-line id
    std::vector<std::vector<std::string>> batches = CBOnlineCommands::imdbBatches(items, CBUpdateIMDb::kBatchSize);
    // 250 ids in batches of 100 make 100, 100 and 50. Had the repeated ids been kept, the last
    // batch would be longer.
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].size(), 100u);
    EXPECT_EQ(batches[1].size(), 100u);
    EXPECT_EQ(batches[2].size(), 50u);
    EXPECT_EQ(batches[0][3], "1004");
    EXPECT_EQ(batches[0][4], "1005");
    // The last id is that of the 250th movie; the second movie with the id 1001, which comes after
    // it in the list, adds nothing.
    EXPECT_EQ(batches[2].back(), "1250");
}

TEST_F(UpdateRunTest, IMDbRatingsOfTwoHundredFiftyMoviesInThreeBatches) {
    std::vector<platform::ObjectPtr> items;
    for (int n = 0; n < 250; ++n) items.push_back(linked(std::to_string(1001 + n)));
    std::vector<std::shared_ptr<CBCollectible>> collectibles;
    for (const auto& item : items) collectibles.push_back(std::dynamic_pointer_cast<CBCollectible>(item));
    std::vector<std::shared_ptr<CBSearch>> searches;
    for (auto& batch : CBOnlineCommands::imdbBatches(items, CBUpdateIMDb::kBatchSize)) {
        auto search = std::make_shared<CBIMDbRatingSearch>();
        // Each search is given all 250 movies but only its own batch of ids, so it has to find the
        // movies its ratings belong to by their id.
        search->setCollectibles(collectibles);
        search->setMovieIDs(batch);
        searches.push_back(search);
    }
    auto controller = controllerFor<CBUpdateIMDb>(searches);
    ASSERT_TRUE(runToEnd(*controller));
    EXPECT_EQ(requestsWith("<action>imdbupdate</action>"), 3u);
    // The count goes up by the size of each batch, 100, 200, 250, while the bar below moves by a
    // third for each search, also for the last batch of 50.
    EXPECT_EQ(view.runLines, (std::vector<std::string>{"Searching", "Downloading details", "100 Items retrieved",
                                                       "Downloading details", "200 Items retrieved",
                                                       "Downloading details", "250 Items retrieved"}));
    // The first bar was noted at the start of the run, before a batch was finished, and is left
    // out of the comparison.
    EXPECT_EQ((std::vector<double>(view.bars.begin() + 1, view.bars.end())),
              (std::vector<double>{1.0 / 3, 2.0 / 3, 1.0}));
    // The catalogue knows 50 of the ids; the stored movies had no rating.
    EXPECT_EQ(controller->itemsRatingUpdated(), 50);
    EXPECT_EQ(controller->itemsVotesUpdated(), 50);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].informativeText,
              "50 items updated with IMDb Rating.\n50 items updated with amount of IMDb Votes.");
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());
}

TEST_F(UpdateRunTest, IMDbReportTexts) {
    struct Case {
        int rating;
        int votes;
        const char* title;
        const char* text;
    };
    // The cases cover the singular and the plural, a zero beside a count other than zero, and a
    // run with no change at all, which gets the up-to-date text instead of two zero lines.
    for (const Case& c :
         {Case{3, 1, "Items Updated", "3 items updated with IMDb Rating.\n1 item updated with amount of IMDb Votes."},
          Case{1, 0, "Items Updated", "1 item updated with IMDb Rating.\n0 items updated with amount of IMDb Votes."},
          Case{0, 0, "No Items Updated", "All items up to date. Nothing updated."}}) {
        // Stored movies with the catalogue's values already, but for the ones that are to change.
        std::vector<std::shared_ptr<CBCollectible>> items;
        for (int n = 0; n < 4; ++n) {
            auto movie = linked(std::to_string(1001 + n));
            movie->setValueForKey(Value(std::to_string(5 + n % 5) + "." + std::to_string(n % 10)), "ImdbRating");
            movie->setValueForKey(Value(int64_t{1000 + n * 137}), "imdbVotes");
            // The first movies get values that differ from the catalogue's. With 3 and 1, movies 0
            // to 2 have an old rating and movie 0 an old vote count as well, so one movie can
            // count in both lines.
            if (n < c.rating) movie->setValueForKey(Value("1.0"), "ImdbRating");
            if (n < c.votes) movie->setValueForKey(Value(int64_t{1}), "imdbVotes");
            // A plot that was changed must not count: the last case has four such movies and still
            // expects nothing updated.
            movie->setValueForKey(Value("Changed plot"), "Plot");
            items.push_back(movie);
        }
        auto search = std::make_shared<CBIMDbRatingSearch>();
        search->setCollectibles(items);
        search->setMovieIDs({"1001", "1002", "1003", "1004"});
        alerts.alerts.clear();
        // The closed flag of the case before must not end this case's wait.
        view = RecordingUpdateView{};
        auto controller = controllerFor<CBUpdateIMDb>({search});
        ASSERT_TRUE(runToEnd(*controller)) << c.text;
        ASSERT_EQ(alerts.alerts.size(), 1u) << c.text;
        EXPECT_EQ(alerts.alerts[0].message, c.title);
        EXPECT_EQ(alerts.alerts[0].informativeText, c.text);
    }
}

// ---- The commands ----

class UpdateCommandsTest : public UpdateRunTest {
protected:
    // Replaces the real windows with fakes that note their call and answer from the fixture's
    // fields. The commands thus run through to their end without anyone at the screen.
    void SetUp() override {
        UpdateRunTest::SetUp();
        CBOnlineWindows& windows = CBOnlineWindows::shared();
        // The result tells the command whether to go on: false stands for a cancelled window. The
        // fake links nothing, so unlinked movies stay unlinked after it.
        windows.runLinkWindow = [this](CBDocument&, std::vector<std::shared_ptr<CBSearch>> searches, bool andUpdate) {
            events.push_back("link " + std::to_string(searches.size()) + (andUpdate ? " and update" : ""));
            return !linkCancelled;
        };
        windows.runUpdateSettings = [this](CBDocument&) {
            events.push_back("settings");
            return settingsOK;
        };
        // Connects the recording view and waits for the run to close it, then calls `ended`, as a
        // window does when it goes. It does not start the searches itself. The noted number is
        // that of the queued searches.
        windows.runUpdateWindow = [this](const std::shared_ptr<CBUpdateAutomatically>& controller, bool modal,
                                         std::function<void()> ended) {
            events.push_back("update " + std::to_string(controller->totalSearches()) + (modal ? " modal" : " sheet"));
            controller->setView(&view);
            view.controller = controller.get();
            testsupport::waitUntil([&] { return view.closed; }, 20);
            ended();
        };
        // The fixture's list is read at each call, so a test may change the selection between two
        // commands.
        CBSubsystemSeams::shared().selectedRootItems = [this] {
            CBRootItemSelection selection;
            selection.selected = selected;
            return selection;
        };
    }

    // The answer of the settings window; false ends the command before an update starts.
    bool settingsOK = true;
    // When true, the fake link window reports that it was cancelled.
    bool linkCancelled = false;
    std::vector<platform::ObjectPtr> selected;
};

TEST_F(UpdateCommandsTest, TheUnlinkedQuestionAndTheSettingsGate) {
    // Two linked movies and one unlinked: the link window is offered 1 item, and the update gets 2
    // searches.
    selected = {linked("1001"), linked(""), linked("1002")};
    struct Case {
        int answer;  // 0 Yes, 1 No
        int64_t showSettings;
        bool settingsOK;
        std::vector<std::string> events;
    };
    // A Yes opens the link window first, and a refused settings window then ends the command. A No
    // goes past linking, and with the preference at 0 the settings are passed over too.
    for (const Case& c : {
             Case{0, 1, false, {"alert", "link 1 and update", "settings"}},
             Case{1, 1, true, {"alert", "settings", "update 2 sheet"}},
             Case{1, 0, true, {"alert", "update 2 sheet"}},
         }) {
        ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(c.showSettings),
                                                                 CBOnlineCommands::kPreferencesShowAddUpdateWindow));
        alerts.alertAnswer = c.answer;
        settingsOK = c.settingsOK;
        events.clear();
        alerts.alerts.clear();
        // The new view has no event list, so its closing is not noted here; the alerts still are.
        view = RecordingUpdateView{};
        CBOnlineCommands::updateSelectedRootItems(*document_);
        // The update's own report and close come after what the case lists.
        std::vector<std::string> head(events.begin(), events.begin() + std::min(events.size(), c.events.size()));
        EXPECT_EQ(head, c.events) << c.answer << " " << c.showSettings;
        ASSERT_FALSE(alerts.alerts.empty());
        // The question is the first alert of the command; the report of an update, where one runs,
        // follows it.
        EXPECT_EQ(alerts.alerts[0].message, "Unlinked Movies Found");
        EXPECT_EQ(alerts.alerts[0].informativeText,
                  "You have selected movies that are not linked to KWO Core. Would you like to link those now?");
    }
}

TEST_F(UpdateCommandsTest, LinkAndUpdateOffersEveryUnlinkedItemAndSkipsTheSettings) {
    // The preference asks for the settings window, so its absence from the events below is the
    // command's doing and not that of the preference.
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(int64_t{1}),
                                                             CBOnlineCommands::kPreferencesShowAddUpdateWindow));
    // These two are in the document but not in the selection. The link window is still offered
    // both, while the update that follows takes the one selected movie.
    linked("");
    linked("");
    selected = {linked("1001")};
    CBOnlineCommands::linkAndUpdateSelectedRootItems(*document_);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "link 2 and update");
    EXPECT_EQ(events[1], "update 1 sheet");

    // Cancel in the link window ends the command: no update runs and no report claims all is up to date.
    events.clear();
    alerts.alerts.clear();
    linkCancelled = true;
    CBOnlineCommands::linkAndUpdateSelectedRootItems(*document_);
    EXPECT_EQ(events, std::vector<std::string>{"link 2 and update"});
    EXPECT_TRUE(alerts.alerts.empty());
}

TEST_F(UpdateCommandsTest, NothingSelectedOrNoIdStartsNoWindow) {
    // The selection is still empty, so none of the three commands may open a window or raise an
    // alert.
    CBOnlineCommands::updateItems(*document_);
    CBOnlineCommands::updateItemsIMDbInfo(*document_);
    CBOnlineCommands::unlinkSelectedRootItems(*document_);
    EXPECT_TRUE(events.empty());

    // Selected movies without an on-line id were never checked: the rating run shows no window and no report
    // that they are up to date.
    selected = {linked(""), linked("")};
    CBOnlineCommands::updateItemsIMDbInfo(*document_);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(alerts.alerts.empty());
    EXPECT_FALSE(view.closed);
}

TEST_F(UpdateCommandsTest, UnlinkClearsTheLinksAndSaves) {
    auto movie = linked("1001");
    selected = {movie};
    // Makes sure that the movie starts out linked; otherwise the check after the command would
    // prove nothing.
    ASSERT_TRUE(movie->isLinked());
    CBOnlineCommands::unlinkSelectedRootItems(*document_);
    EXPECT_FALSE(movie->isLinked());
    EXPECT_FALSE(document_->managedObjectContext()->hasChanges());

    // A save the store refuses is written to the system log and told; the unlinking waits for the next save.
    auto other = linked("1002");
    // Saves first, so that the unlinking is the only change waiting when the store is locked.
    ASSERT_TRUE(document_->saveDocument());
    selected = {other};
    // The alerts so far are counted, so that exactly one new one can be asked of the refused save.
    const size_t told = alerts.alerts.size();
    std::string logged;
    {
        // The lock lasts for this block only, so the store can be written again once the command
        // has returned.
        testsupport::StoreWriteLock lock(*document_->documentStoreURLFromPath(document_->fileURL()));
        ::testing::internal::CaptureStderr();
        CBOnlineCommands::unlinkSelectedRootItems(*document_);
        logged = ::testing::internal::GetCapturedStderr();
    }
    // The movie is unlinked in memory even though the store refused the write; the change stays
    // pending in the context, as the last check shows.
    EXPECT_FALSE(other->isLinked());
    EXPECT_NE(logged.find("Save error: "), std::string::npos) << logged;
    ASSERT_EQ(alerts.alerts.size(), told + 1);
    EXPECT_EQ(alerts.alerts.back().message, CBFailureAlerts::kSaveFailedHeadline);
    EXPECT_NE(alerts.alerts.back().informativeText.find("database is locked"), std::string::npos);
    EXPECT_TRUE(document_->managedObjectContext()->hasChanges());
}

TEST_F(UpdateCommandsTest, TheMenuCommandsAreRegisteredByAction) {
    CBOnlineCommands::install();
    // Commands are looked up by their action's name, with the colon as part of it, so the spelling
    // must match exactly.
    for (const char* action :
         {"updateItemAutomatically:", "tableMenuUpdateItems:", "tableMenuUpdateItemsIMDbInfo:", "unlinkItems:",
          "tableMenuUnlinkItems:", "searchImages:", "tableMenuFindCover:", "submitToCore:"})
        EXPECT_TRUE(CBSubsystemSeams::shared().hasWindowCommand(action)) << action;
    // Linking waits for its window.
    EXPECT_FALSE(CBSubsystemSeams::shared().hasWindowCommand("linkItems:"));
    EXPECT_TRUE(CBSubsystemSeams::shared().updateItems);
    EXPECT_TRUE(CBSubsystemSeams::shared().findCover);
    EXPECT_TRUE(CBSubsystemSeams::shared().searchImages);
    // Takes back both the commands by action and the seams, so that nothing of them is left for a
    // later test.
    CBOnlineCommands::uninstall();
    EXPECT_FALSE(CBSubsystemSeams::shared().hasWindowCommand("unlinkItems:"));
    EXPECT_FALSE(CBSubsystemSeams::shared().updateItems);
    EXPECT_FALSE(CBSubsystemSeams::shared().findCover);
}

// A cover whose download is cut is no picture the item got: the report names it, whatever the details did.
TEST_F(UpdateRunTest, ACoverDownloadCutDuringTheRunIsNamedInTheReport) {
    // The download fails in two ways, as a server error and as a reply without any bytes; the
    // report has to treat both as a missing picture.
    for (const char* fault : {"http500", "empty"}) {
        alerts.alerts.clear();
        view = RecordingUpdateView{};
        // Each pass needs a new movie, since the one from the pass before has already been through
        // a run.
        auto movie = linked("1001");
        ASSERT_TRUE(document_->managedObjectContext()->save());
        // With a count of 1 the fault meets one cover request; the details and any later picture
        // come through as usual.
        standin().fault({{"pattern", "/covers/"}, {"fault", fault}, {"count", 1}});
        auto controller = controllerFor<CBUpdateAutomatically>(updateSearches({movie}));
        ASSERT_TRUE(runToEnd(*controller)) << fault;
        ASSERT_EQ(alerts.alerts.size(), 1u) << fault;
        const std::string& text = alerts.alerts[0].informativeText;
        EXPECT_NE(text.find("without these pictures"), std::string::npos) << fault << ": " << text;
        EXPECT_NE(text.find("front cover"), std::string::npos) << fault << ": " << text;
        // Clears what is left of this pass's fault, so that the next pass meets just its own.
        standin().reset();
    }
}

}  // namespace
}  // namespace trovex::onlinetest
