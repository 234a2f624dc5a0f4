// Scanned barcodes batched and handed to one taker; opening the add window; the sync suggestion.
#include "AddingTestSupport.h"
#include "core/document/CBAccountManager.h"
#include "core/document/CBWindowController.h"

namespace trovex {
namespace {

using documenttest::AddingTest;
using platform::MainQueue;
using platform::Value;
using Batch = std::vector<std::string>;

// A modal window whose session runs one step and ends.
class OneStepModal : public CBWindowController {
public:
    // The step is a std::function, so a test can pass a lambda that captures its locals by
    // reference. Such a lambda must not outlive them, which holds when showModal() returns before
    // the test does.
    explicit OneStepModal(std::function<void()> step) : step_(std::move(step)) {}
    void makeWindow() override {}
    std::optional<CBRect> windowFrame() const override { return std::nullopt; }
    void setWindowFrame(const CBRect&, bool) override {}
    std::optional<CBRect> mainWindowFrame() const override { return std::nullopt; }
    void setWindowTitle(const std::string&) override {}
    void orderOut() override {}
    void beginModalSession() override {}
    void endModalSession() override {}
    // The step comes before commitWindow() so that whatever it does still happens while the modal
    // window counts as running. Swapping the two would take away the state the step is there to
    // observe.
    void runModalSessionPass() override {
        step_();
        commitWindow();
    }
    void beginSheetWindow() override {}
    void endSheetWindow() override {}

private:
    std::function<void()> step_;
};

class BarcodeIntakeTest : public AddingTest {
protected:
    void SetUp() override {
        AddingTest::SetUp();
        // With the test clock on, delays pass only as wait() advances them, so the one-second
        // batching delay costs no real time and cannot vary with machine speed.
        MainQueue::setTestClock(true);
        CBSubsystemSeams& seams = CBSubsystemSeams::shared();
        // This taker accepts whatever it is given, so an entry in taken shows that the document
        // chose to ask it. The choice itself, a single barcode of a stored item, is not made here.
        seams.quickSearchTakesBarcodes = [this](const std::string& barcode) {
            taken.push_back("quick search " + barcode);
            return true;
        };
        // The flags are read when a batch arrives, not when the closure is made, so a test can
        // open or close a window after SetUp().
        seams.editWindowTakesBarcodes = [this](const Batch& batch) { return take("edit", editOpen, batch); };
        seams.loanManagerTakesBarcodes = [this](const Batch& batch) { return take("loans", loansOpen, batch); };
        seams.addWindowTakesBarcodes = [this](CBDocument&, const Batch& batch) { return take("add", true, batch); };
    }
    void TearDown() override {
        // Queued work goes before the base fixture is torn down, so no delayed delivery is left to
        // run into the next test.
        MainQueue::resetForTesting();
        AddingTest::TearDown();
    }
    // A closed taker returns false and leaves no trace, so taken lists only those that accepted.
    // One batch becomes one line: "add" with {"555", "556"} gives "add 555 556".
    bool take(const std::string& who, bool open, const Batch& batch) {
        if (!open) return false;
        std::string line = who;
        for (const std::string& b : batch) line += " " + b;
        taken.push_back(line);
        return true;
    }
    // Draining repeats until nothing is pending, so work queued by other work also runs before the
    // test looks at the result.
    void wait(double seconds) {
        MainQueue::advanceTestClock(seconds);
        while (MainQueue::processPending()) {}
    }

    std::vector<std::string> taken;
    bool editOpen = false;
    bool loansOpen = false;
};

TEST_F(BarcodeIntakeTest, ABurstIsOneBatchASecondAfterItsLastBarcode) {
    int beeps = 0;
    CBSubsystemSeams::shared().beep = [&] { ++beeps; };
    ASSERT_TRUE(platform::UserDefaults::standard().setObject(Value(int64_t{1}),
                                                             "kSearchPreferencesPlaySoundAfterScanningBarcode"));
    // The scans fall at 0, 0.5 and 1.0 seconds. Each restarts the delay: nothing has arrived at
    // 1.99, and the batch is there at 2.01. A delay counted from the first scan would have
    // delivered already at 1.0.
    document().receiveBarcodes({"4000 0001 0010"});
    wait(0.5);
    document().receiveBarcodes({"400000010020"});
    wait(0.5);
    document().receiveBarcodes({"40000-0010030"});
    wait(0.99);
    EXPECT_TRUE(taken.empty());
    wait(0.02);
    // Spaces are removed from a barcode, so "4000 0001 0010" arrives as 400000010010, while the
    // hyphen in the third one stays.
    EXPECT_EQ(taken, (std::vector<std::string>{"add 400000010010 400000010020 40000-0010030"}));
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(document().newBarcodes().empty());
    EXPECT_FALSE(document().hasPendingBarcodeBatch());
}

TEST_F(BarcodeIntakeTest, TheTakersInTheirOrder) {
    storedMovie("Stored", "555");
    // Waiting 1.01 seconds steps just past the batching delay. The lambda returns a copy of taken,
    // so the clear() in a later scan does not alter an earlier result.
    auto scan = [&](const Batch& batch) {
        taken.clear();
        document().receiveBarcodes(batch);
        wait(1.01);
        return taken;
    };
    // A single barcode of a stored item: the quick search, unless a modal window runs.
    EXPECT_EQ(scan({"555"}), (Batch{"quick search 555"}));
    EXPECT_EQ(scan({"556"}), (Batch{"add 556"}));
    // Two barcodes pass the quick search by, even though 555 is stored.
    EXPECT_EQ(scan({"555", "556"}), (Batch{"add 555 556"}));
    Batch duringModal;
    // The scan waits inside the step, so the batch is delivered while the modal window still runs.
    // The result is kept in an outer variable and checked after the session.
    auto modal = CBWindowController::modalWindowWithSubClass<OneStepModal>([&] { duringModal = scan({"555"}); });
    modal->showModal();
    EXPECT_EQ(duringModal, (Batch{"add 555"}));
    EXPECT_FALSE(CBWindowController::isModalWindowRunning());
    // The edit window before the loan manager before the add window; the stored item's barcode too.
    loansOpen = true;
    EXPECT_EQ(scan({"1", "2"}), (Batch{"loans 1 2"}));
    editOpen = true;
    // The quick search comes ahead even of an open edit window when the single barcode is a stored
    // one.
    EXPECT_EQ(scan({"555"}), (Batch{"quick search 555"}));
    EXPECT_EQ(scan({"556"}), (Batch{"edit 556"}));
    // An empty taker is passed over.
    CBSubsystemSeams::shared().editWindowTakesBarcodes = nullptr;
    // editOpen is still true here, so only the empty function makes the batch move on to the loan
    // manager.
    EXPECT_EQ(scan({"556"}), (Batch{"loans 556"}));
}

// The suggestion is offered also to a person who has not signed in: its Synchronize leads to signing in.
TEST_F(BarcodeIntakeTest, OpeningTheAddWindowThenSuggestingASync) {
    std::vector<std::string> calls;
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.endEditInList = [&] { calls.push_back("end edit in list"); };
    seams.sourceListSelectionDidChange = [&] { calls.push_back("folders"); };
    seams.syncWithConnect = [&] { calls.push_back("sync"); };
    CBAccountManager::sharedManager().setKwouserName(std::nullopt);
    CBAccountManager::sharedManager().setKwopassword(std::nullopt);
    // The counter runs on across calls, giving "Found 0" to "Found 4" first and "Found 5" onwards
    // next, so titles never repeat.
    int found = 0;
    seams.runAddWindow = [&](CBDocument& d) {
        calls.push_back("add window");
        for (int i = 0; i < 5; ++i) d.addRootItemWithResultMain(*movieResult("Found " + std::to_string(found++)));
        EXPECT_TRUE(d.saveDocument());
        return true;
    };
    // The answer is queued beforehand because the panel is asked for inside
    // addItemsAutomatically(). The first value is the button, 1 for Synchronize and 0 for Cancel;
    // the second is the checkbox.
    messages_.answerCheckbox({1, false});
    document().addItemsAutomatically();
    EXPECT_EQ(calls, (std::vector<std::string>{"end edit in list", "add window", "folders", "sync"}));
    ASSERT_EQ(messages_.requests().size(), 1u);
    const auto& panel = std::get<CBCheckboxMessage>(messages_.requests()[0]);
    EXPECT_EQ(panel.title, "Synchronize with KWO Cloud");
    EXPECT_EQ(panel.message,
              "Congratulations! You've now added 5 movies. Keep your data safe by syncing it with the KWO Cloud.");
    EXPECT_EQ(panel.yesTitle, "Synchronize");
    EXPECT_EQ(panel.noTitle, "Cancel");

    // Ticked and cancelled: stored, no sync, and not asked again.
    calls.clear();
    messages_.answerCheckbox({0, true});
    document().addItemsAutomatically();
    EXPECT_EQ(calls, (std::vector<std::string>{"end edit in list", "add window", "folders"}));
    document().addItemsAutomatically();
    // Requests add up over the test: one from the first add, one from the second and none from the
    // third, for which no answer was queued.
    EXPECT_EQ(messages_.requests().size(), 2u);
    EXPECT_TRUE(
        document().applicationPreferenceForKey("kPreferencesNeverShowSynchronizeSuggestionMessage").boolValue());
}

TEST_F(BarcodeIntakeTest, NoSuggestionBelowFiveItemsOnceSynchronisedOrWithoutASyncEngine) {
    // An engine is present at first, so its absence cannot be what keeps the suggestion away in
    // the first two cases.
    CBSubsystemSeams::shared().syncWithConnect = [] {};
    CBSubsystemSeams::shared().runAddWindow = [&](CBDocument& d) {
        d.addRootItemWithResultMain(*movieResult("Only " + std::to_string(d.lastCollectiblesToSelect().size())));
        return d.saveDocument();
    };
    for (int i = 0; i < 4; ++i) document().addItemsAutomatically();
    EXPECT_TRUE(messages_.requests().empty());
    // The next add brings the fifth item, enough for a suggestion by number, so only this stored
    // count holds it back.
    document().setPreference(Value(int64_t{3}), "kSyncPersistLastUpdateCount");
    document().addItemsAutomatically();
    EXPECT_TRUE(messages_.requests().empty());

    // Enough unsynchronised items, but no engine that could sync them.
    document().setPreference(Value(), "kSyncPersistLastUpdateCount");
    CBSubsystemSeams::shared().syncWithConnect = nullptr;
    document().addItemsAutomatically();
    EXPECT_TRUE(messages_.requests().empty());
}

// Movies that came another way (an import) are not counted as added: one movie added to sixteen stored ones is
// "1 movie".
TEST_F(BarcodeIntakeTest, TheSuggestionCountsTheMoviesThisAddAdded) {
    CBSubsystemSeams::shared().syncWithConnect = [] {};
    // Sixteen stored movies already pass the threshold of five, so adding a single one is enough
    // to bring up the suggestion.
    for (int i = 0; i < 16; ++i) storedMovie("Imported " + std::to_string(i));
    ASSERT_TRUE(document().saveDocument());
    // The closure captures this by reference, so each round of the loop below sets how many movies
    // the next run adds.
    size_t adds = 1;
    CBSubsystemSeams::shared().runAddWindow = [&](CBDocument& d) {
        for (size_t i = 0; i < adds; ++i)
            d.addRootItemWithResultMain(*movieResult("Added " + std::to_string(adds) + "/" + std::to_string(i)));
        return d.saveDocument();
    };
    // One checks the singular and three the plural. The second message must say 3, not 4, so the
    // count starts afresh with each add.
    for (size_t count : {1, 3}) {
        adds = count;
        // The box stays unticked; ticking it would suppress the suggestion in the second round.
        messages_.answerCheckbox({0, false});
        document().addItemsAutomatically();
        const auto& panel = std::get<CBCheckboxMessage>(messages_.requests().back());
        EXPECT_EQ(panel.message, "Congratulations! You've now added " + std::to_string(count) +
                                     (count == 1 ? " movie" : " movies") +
                                     ". Keep your data safe by syncing it with the KWO Cloud.");
    }
    EXPECT_EQ(messages_.requests().size(), 2u);
}

}  // namespace
}  // namespace trovex
