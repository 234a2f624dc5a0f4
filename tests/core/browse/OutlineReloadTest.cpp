// The folder panel's two-phase reload on a recording panel: what comes back in the second phase (expansion,
// the selected folder or the edited item's folder, the pending items, the scroll position, the list row) and
// the expansion bookkeeping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BrowseTestSupport.h"
#include "RecordingMainWindowView.h"
#include "core/browse/CBDetailsRefresh.h"
#include "core/browse/CBOutlineReload.h"
#include "core/browse/CBWindowServices.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBItem.h"
#include "core/model/CBLoan.h"
#include "platform/MainQueue.h"
#include "support/ScriptedMessageService.h"

namespace trovex::browsetest {
namespace {

using platform::MainQueue;
using platform::Value;
using Calls = std::vector<std::string>;

// The panel played by a recorder: each call is logged with the folder's identifier.
struct RecordingFolderPanel : CBFolderPanelView {
    Calls calls;
    bool onePane = false;
    // Plays the panel's row selection: a reload clears it and selecting a folder or the first row
    // sets it, so that hasSelectedFolderRow can tell the reload whether a row still has to be
    // selected.
    bool rowSelected = false;
    std::vector<platform::ObjectPtr> selectedItems;

    // A null root is logged as "reload none"; the reload empties the panel this way before it
    // hands over the new root.
    void reloadFolderPanel(CBFolder* root) override {
        calls.push_back(root ? "reload " + root->identifier() : "reload none");
        rowSelected = false;
    }
    void expandFolder(CBFolder& folder) override { calls.push_back("expand " + folder.identifier()); }
    void selectFolder(CBFolder& folder) override {
        calls.push_back("select " + folder.identifier());
        rowSelected = true;
    }
    void selectFirstFolderRow() override {
        calls.push_back("select first");
        rowSelected = true;
    }
    bool hasSelectedFolderRow() override { return rowSelected; }
    void scrollToVisibleRect(const std::string& rect) override { calls.push_back("scroll " + rect); }
    void sourceListSelectionDidChange() override { calls.push_back("folder selected"); }
    void selectItems(const std::vector<platform::ObjectPtr>& items) override {
        calls.push_back("select items");
        selectedItems = items;
    }
    void selectListRow(int64_t row) override { calls.push_back("select row " + std::to_string(row)); }
    bool isOnePaneLayout() override { return onePane; }
    bool showsStatistics() override { return statistics; }
    void updateAlphabetBar() override { calls.push_back("alphabet bar"); }
    bool statistics = false;
};

class OutlineReloadTest : public BrowseTest {
protected:
    OutlineReloadTest() : BrowseTest(true) {}
    // With the test clock, delayed work waits until advanceTestClock is called, while
    // processPending runs what was put off to the next turn. The lambda is what the reload gets
    // its folder tree from, grouped by Genre and inside that by Director.
    void SetUp() override {
        BrowseTest::SetUp();
        setDefault("kPreferencesFoldersAsc", Value(1));
        MainQueue::setTestClock(true);
        reload_ = std::make_unique<CBOutlineReload>(document(), view_, panel_, spinner_, details_, [this] {
            return tree({{"Genre", "Director"}});
        });
    }
    // reload_ goes first, because it was made with the document, the view and the panel and with a
    // lambda that holds this; the queue is reset after it and before the base class does its part.
    void TearDown() override {
        reload_.reset();
        MainQueue::resetForTesting();
        BrowseTest::TearDown();
    }
    // The identifier of the folder at that path of titles from the root.
    std::string id(const std::vector<std::string>& titles) {
        // Subfolders are built on demand, so a level has to be built before a child can be looked
        // up in it. With no titles the result is the identifier of the root.
        CBFolder* folder = &reload_->tree()->root();
        for (const std::string& title : titles) {
            reload_->tree()->buildSubFoldersIfNeeded(*folder);
            folder = &child(*folder, title);
        }
        return folder->identifier();
    }
    platform::ObjectPtr object(const char* title) { return movie(title)->self(); }
    // Runs both phases and answers what the panel was asked in the second.
    Calls reloadAndRestore() {
        // The log is cleared between the phases, so the expected lists start with the first call
        // of the second phase. sessionRestored is false after the first phase and true after the
        // second.
        reload_->reloadOutlineView();
        EXPECT_FALSE(reload_->sessionRestored());
        panel_.calls.clear();
        MainQueue::processPending();
        EXPECT_TRUE(reload_->sessionRestored());
        return panel_.calls;
    }

    // The order of these members matters: view_ comes before spinner_ and details_, which are
    // built from it, and reload_ comes last, so that it would be destroyed first.
    RecordingMainWindowView view_;
    RecordingFolderPanel panel_;
    CBSpinner spinner_{view_};
    CBDetailsRefresh details_{view_};
    std::unique_ptr<CBOutlineReload> reload_;
};

// The overdue notice comes once per window, only while the user wants it, and opens the loan manager on Yes.
TEST_F(OutlineReloadTest, TheOverdueNoticeOpensTheLoanManagerOnce) {
    testsupport::ScriptedMessageService messages;
    int managers = 0;
    // The hook is shared and outlives the test, while the lambda refers to the local counter, so
    // it is taken out again at the end.
    CBSubsystemSeams::shared().showLoanManager = [&managers](CBDocument&) { ++managers; };
    auto loan = std::dynamic_pointer_cast<CBLoan>(CBItem::newObjectWithEntityName("Loan", &context()));
    ASSERT_NE(loan, nullptr);
    // Due yesterday and still out; a returned overdue one alone would not count.
    loan->setDueDate(platform::Date::now().addingTimeInterval(-86400));
    struct Case {
        const char* name;
        bool wanted;
        bool open;
        // The answer is the button, 1 for Yes and 0 for No, followed by the state of the checkbox.
        // A ticked box turns the stored wish off, so "No, not again" ends with wantedAfter false.
        CBCheckboxAnswer answer;
        size_t asked;
        int managers;
        bool wantedAfter;
    } cases[] = {
        {"not wanted", false, true, {}, 0, 0, false},
        {"Yes", true, true, {1, false}, 1, 1, true},
        {"No, not again", true, true, {0, true}, 1, 0, false},
        {"returned", true, false, {}, 0, 0, true},
    };
    for (const Case& c : cases) {
        managers = 0;
        loan->setReturnDate(c.open ? std::nullopt : std::optional(platform::Date::now()));
        document().setApplicationPreference(Value(c.wanted), "kPreferencesNotifyOverdueLoans");
        if (c.asked) messages.answerCheckbox(c.answer);
        size_t before = messages.requests().size();
        // A new object per case stands for a new window: the notice comes once per object, and a
        // shared one would stay silent after the first notice. The message service is shared,
        // hence the count taken before.
        auto window = std::make_unique<CBOutlineReload>(document(), view_, panel_, spinner_, details_,
                                                        [this] { return tree({{"Genre"}}); });
        window->reloadOutlineView();
        MainQueue::processPending();
        // A second reload of the same window asks nothing more.
        window->reloadOutlineView();
        MainQueue::processPending();
        EXPECT_EQ(messages.requests().size() - before, c.asked) << c.name;
        EXPECT_EQ(managers, c.managers) << c.name;
        EXPECT_EQ(document().applicationPreferenceForKey("kPreferencesNotifyOverdueLoans").boolValue(), c.wantedAfter)
            << c.name;
        if (c.asked) {
            const auto* notice = std::get_if<CBCheckboxMessage>(&messages.requests().back());
            ASSERT_NE(notice, nullptr);
            EXPECT_EQ(notice->title, "Overdue Loans");
            EXPECT_EQ(notice->message, "There are overdue loans. Would you like to open the loan manager now?");
            EXPECT_EQ(notice->checkboxTitle, "Don't notify me about overdue loans");
        }
    }
    CBSubsystemSeams::shared().showLoanManager = nullptr;
}

TEST_F(OutlineReloadTest, AFirstOpeningSelectsTheFirstRowInTheNextTurn) {
    // Leaves a details refresh waiting, so that the checks below can show the first phase dropping
    // it: even after the clock has moved on, showDetails has not been called.
    details_.showDetailsForCollectible(std::static_pointer_cast<platform::ManagedObject>(object("Echoes")));
    reload_->reloadOutlineView();
    // First phase: the panel shows the new root at once, the spinner turns and the details wait no more.
    EXPECT_EQ(panel_.calls, (Calls{"reload none", "reload 0"}));
    EXPECT_TRUE(view_.spinnerShown);
    EXPECT_FALSE(details_.hasPendingRefresh());
    EXPECT_FALSE(reload_->sessionRestored());
    panel_.calls.clear();
    MainQueue::processPending();
    EXPECT_EQ(panel_.calls, (Calls{"select first", "folder selected", "alphabet bar"}));
    EXPECT_TRUE(reload_->sessionRestored());
    EXPECT_FALSE(view_.spinnerShown);
    // Restoring the list's selection is put off by kSelectionDelay even beyond the second phase,
    // so processPending alone does not bring it.
    EXPECT_EQ(view_.count("restoreSelection"), 0u);
    MainQueue::advanceTestClock(CBOutlineReload::kSelectionDelay);
    EXPECT_EQ(view_.count("restoreSelection"), 1u);
    EXPECT_EQ(view_.count("showDetails"), 0u);
}

TEST_F(OutlineReloadTest, StoredExpansionAndSelectionComeBackAndVanishedFoldersAreSkipped) {
    reload_->reloadOutlineView();
    MainQueue::processPending();
    const std::string drama = id({"Drama"}), eck = id({"Drama", "Di Eck"});
    // "0_99" names a folder the tree does not have; it is skipped without stopping the entry after
    // it.
    document().setPreference(Value::array({Value(drama), Value("0_99"), Value(eck)}),
                             CBOutlineReload::kExpandedFoldersKey);
    reload_->folderWasSelected(*reload_->tree()->root().folderWithIdentifier(eck));
    // The first two calls come from the stored list. Then the path to the selected folder is
    // opened from the root down, "0", Drama and the folder inside it, even where that repeats an
    // expansion, and the folder is selected after that.
    EXPECT_EQ(reloadAndRestore(), (Calls{"expand " + drama, "expand " + eck, "expand 0", "expand " + drama,
                                         "expand " + eck, "select " + eck, "folder selected", "alphabet bar"}));

    // A stored folder the new tree lacks: nothing is selected by identifier, so the first row is.
    document().setPreference(Value("0_99"), CBOutlineReload::kSelectedFolderKey);
    document().setPreference(Value(), CBOutlineReload::kExpandedFoldersKey);
    // The selection step runs although no folder was found; as no row is selected after it, the
    // first row follows. That is why these two calls stand in the opposite order to a first
    // opening.
    EXPECT_EQ(reloadAndRestore(), (Calls{"folder selected", "select first", "alphabet bar"}));
}

TEST_F(OutlineReloadTest, AfterEditingGoesToTheEditedItemsFolderOrStaysAsTold) {
    reload_->reloadOutlineView();
    MainQueue::processPending();
    const std::string drama = id({"Drama"});
    // The folder of "Paper Kings", the last of the two items set below. The last item decides, so
    // the folder of "Echoes" does not appear in the expected calls.
    const std::string kingsFolder = id({"Comedy", "Di Eck"}), comedy = id({"Comedy"});
    // Drama stays the stored folder through the cases: the recording panel does not report a
    // selection back, so the folder selected in the first case does not replace it.
    document().setPreference(Value(drama), CBOutlineReload::kSelectedFolderKey);

    struct Case {
        int64_t afterEditing;
        bool onePane;
        Calls expected;
        bool itemsSelected;
    };
    const std::vector<Case> cases = {
        // 1: the folder of the last edited item, its ancestors expanded, the items selected.
        {1,
         false,
         {"expand 0", "expand " + comedy, "expand " + kingsFolder, "select " + kingsFolder, "folder selected",
          "select items", "alphabet bar"},
         true},
        // 1 in a one-pane layout, and 0: the stored folder, the items selected in it.
        {1,
         true,
         {"expand 0", "expand " + drama, "select " + drama, "folder selected", "select items", "alphabet bar"},
         true},
        {0,
         false,
         {"expand 0", "expand " + drama, "select " + drama, "folder selected", "select items", "alphabet bar"},
         true},
        // 2: the stored folder, no item reselected.
        {2, false, {"expand 0", "expand " + drama, "select " + drama, "folder selected", "alphabet bar"}, false},
    };
    for (const Case& c : cases) {
        setDefault("kPreferencesAfterEditing", Value(c.afterEditing));
        panel_.onePane = c.onePane;
        panel_.selectedItems.clear();
        document().lastCollectiblesToSelect() = {object("Echoes"), object("Paper Kings")};
        EXPECT_EQ(reloadAndRestore(), c.expected) << c.afterEditing << " " << c.onePane;
        EXPECT_EQ(panel_.selectedItems.size(), c.itemsSelected ? 2u : 0u);
    }
}

TEST_F(OutlineReloadTest, VisibleRectAndListRowAreRestoredOnceWhenAsked) {
    document().setApplicationPreference(Value("{{0, 120}, {200, 400}}"), "kPreferencesOutlineViewVisibleRect");
    reload_->shouldRestoreVisibleRect = true;
    reload_->shouldRenewSelection = true;
    // The requests are used up at different times: the scroll flag in the second phase, the row
    // and its flag after kSelectionDelay.
    reload_->lastSelectedRowIndex = 4;
    EXPECT_EQ(reloadAndRestore(),
              (Calls{"select first", "folder selected", "scroll {{0, 120}, {200, 400}}", "alphabet bar"}));
    EXPECT_FALSE(reload_->shouldRestoreVisibleRect);
    panel_.calls.clear();
    MainQueue::advanceTestClock(CBOutlineReload::kSelectionDelay);
    EXPECT_EQ(panel_.calls, (Calls{"select row 4"}));
    EXPECT_EQ(reload_->lastSelectedRowIndex, 0);
    EXPECT_FALSE(reload_->shouldRenewSelection);
    EXPECT_EQ(reloadAndRestore(), (Calls{"select first", "folder selected", "alphabet bar"}));
    MainQueue::advanceTestClock(CBOutlineReload::kSelectionDelay);
    // One restoreSelection for each of the two reloads: the list row is selected in addition to
    // it, not instead of it.
    EXPECT_EQ(view_.count("restoreSelection"), 2u);
}

TEST_F(OutlineReloadTest, TheStatisticsStepLearnsWhetherThePaneShowsThem) {
    std::vector<bool> steps;
    (void)reloadAndRestore();  // no statistics pane yet: nothing to call
    reload_->reloadStatistics = [&steps](bool shown) { steps.push_back(shown); };
    (void)reloadAndRestore();
    panel_.statistics = true;
    // This entry point works in two phases as well: steps still has its one entry before
    // processPending, which then adds the true.
    reload_->reloadOutlineViewWithRenewFolder(false);
    EXPECT_TRUE(steps.size() == 1);  // only in the second half
    MainQueue::processPending();
    EXPECT_EQ(steps, (std::vector<bool>{false, true}));
}

TEST_F(OutlineReloadTest, ExpansionIsBuiltFirstAndStoredOnce) {
    reload_->reloadOutlineView();
    MainQueue::processPending();
    CBFolder& drama = child(reload_->tree()->root(), "Drama");
    // Builds the children before the panel shows them; the "[None]" folder found at the front on
    // the next line is the proof.
    reload_->folderWillExpand(drama);
    EXPECT_EQ(folderTitles(drama).front(), "[None]");
    // Reported twice on purpose: the identifier must stand in the stored list once.
    reload_->folderDidExpand(drama);
    reload_->folderDidExpand(drama);
    const Value stored = Value::array({Value(drama.identifier())});
    EXPECT_EQ(document().preferenceForKey(CBOutlineReload::kExpandedFoldersKey), stored);
    // Collapsing a folder that is not in the list changes nothing. Collapsing the last one that is
    // leaves an empty array, not a null value.
    reload_->folderDidCollapse(child(reload_->tree()->root(), "Comedy"));
    EXPECT_EQ(document().preferenceForKey(CBOutlineReload::kExpandedFoldersKey), stored);
    reload_->folderDidCollapse(drama);
    EXPECT_EQ(document().preferenceForKey(CBOutlineReload::kExpandedFoldersKey), Value::array({}));
}

}  // namespace
}  // namespace trovex::browsetest
