/*
 * Drives the pick-list manager through its ways of opening and editing, against a fake view
 * instead of a real window. The first test opens it through the seams, where a view that closes
 * itself lets the modal call return. The second wires a manager by hand and loads it on a named
 * value, and the last two edit rows through the panel and in the list. The seams are one shared
 * object, so the test that fills them also empties them before it ends.
 */
#include <functional>

#include "PickListsTestSupport.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/picklists/CBPickLists.h"
#include "support/MainQueueWait.h"

namespace trovex::picklisttest {

using platform::Value;

namespace {

// A window whose modal loop records the manager it runs and closes it at the first pass.
class ClosingView : public FakeLookupListView {
public:
    // The pointer does not own the manager and is not cleared on closing, so it is good only while
    // that manager is open.
    void attach(CBLookupItemList& manager) override { this->manager = &manager; }
    void runModalSessionPass() override {
        if (!manager) return;
        // Read before the change and the close, because the manager is gone once the opening call
        // returns. Each pass overwrites the record.
        seen = {manager->currentKey(), manager->allowLookupItemMerge(), manager->jumpToTabWithIndex()};
        if (change) change();
        manager->windowWillClose();
    }
    // What the person changes and saves in the manager before it closes; none: it closes unchanged.
    std::function<void()> change;
    struct Seen {
        std::string key;
        // These defaults differ from the false and 2 that the test hands over, so a pass that
        // never ran cannot satisfy its checks.
        bool merge = true;
        int64_t tab = 0;
    } seen;
    CBLookupItemList* manager = nullptr;
};

}  // namespace

TEST_F(PickListTest, TheSeamAndTheMenuCommandOpenTheManagerWithTheDocumentsHandOver) {
    auto view = std::make_shared<ClosingView>();
    // The factory hands out the same view each time, so its record outlives each manager and can
    // be read after the close.
    CBPickLists::installSeams([view] { return view; });
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    int reloads = 0;
    // The lambda refers to a local counter, so it must be taken out of the shared seams before
    // this test returns.
    seams.reloadOutlineView = [&] { ++reloads; };
    EXPECT_TRUE(seams.hasWindowCommand("editItemLookupLists:"));
    ASSERT_TRUE(seams.editLookupLists);

    document().setAllowLookupItemMerge(false);
    document().setJumpToTabWithIndex(2);
    CBPickLists::editLookupLists(document(), std::string("dfGenre"));
    EXPECT_EQ(view->seen.key, "dfGenre");
    EXPECT_FALSE(view->seen.merge);
    EXPECT_EQ(view->seen.tab, 2);
    // The document's hand-over is reset, the manager gone.
    EXPECT_TRUE(document().allowLookupItemMerge());
    EXPECT_EQ(document().jumpToTabWithIndex(), 0);
    EXPECT_EQ(CBPickLists::openManager(), nullptr);
    // A manager that changed nothing leaves the main list as it is.
    EXPECT_EQ(reloads, 0);
    // Whoever opened it, the main list shows what the manager saved.
    view->change = [this] {
        (void)value("Genre", "Saved In The Manager");
        // Saving inside the modal pass is what sets this opening apart from the first one, and the
        // reload count goes from 0 to 1.
        save();
    };
    // No category is passed, yet the pass must still record dfGenre, so the key comes from the
    // manager's own choice.
    CBPickLists::editLookupLists(document(), std::nullopt);
    EXPECT_EQ(view->seen.key, "dfGenre");
    EXPECT_EQ(reloads, 1);

    CBPickLists::removeSeams();
    // Cleared by hand because the test set this hook itself.
    seams.reloadOutlineView = nullptr;
    EXPECT_FALSE(seams.hasWindowCommand("editItemLookupLists:"));
    EXPECT_FALSE(seams.editLookupLists);
}

TEST_F(PickListTest, OpeningOnAValueByNameSelectsItAndOpensItsPanel) {
    value("Genre", "Drama");
    value("Genre", "Crime");
    save();
    manager_ = CBWindowController::modalWindowWithSubClass<CBLookupItemListChild>(view_);
    manager_->setRootDocument(&document());
    manager_->setLoadCategory("dfGenre");
    // The name and the other settings go in before loadWindow, and the selection is checked right
    // after that call.
    manager_->setDisplayNameOfItemToEdit("Drama");
    manager_->setAllowLookupItemMerge(false);
    manager_->loadWindow();
    // Stops the test here on an empty selection, since front() on an empty container is undefined.
    ASSERT_EQ(manager_->selectedObjects().size(), 1u);
    EXPECT_EQ(manager_->selectedObjects().front()->valueForKey("DisplayName").stringValue(), "Drama");
    // The panel may open later than the selection, so the test waits for it instead of checking at
    // once.
    ASSERT_TRUE(testsupport::waitUntil([&] { return manager_->isPanelOpen(); }, 5));
    EXPECT_EQ(manager_->openPanelName(), "lookupPanel");
    // Two rows are selected, so the refusal to merge comes from the flag set before loading and
    // not from too small a selection.
    select({"Drama", "Crime"});
    EXPECT_FALSE(manager_->canMerge());
    EXPECT_FALSE(manager_->validateMenuItem("doMergeToMostUsed:"));
}

TEST_F(PickListTest, NextAndPreviousCommitAndMoveAlongTheRows) {
    for (const char* name : {"Alpha", "Beta", "Gamma"}) value("Genre", name);
    save();
    CBLookupItemListChild& manager = open("Genre");
    select({"Alpha"});
    manager.editLookupItemClicked();
    // Aleph still sorts before Beta, so the rename keeps the row first and Next leads to Beta.
    manager.currentSelectedItem()->setValueForKey(Value("Aleph"), "DisplayName");
    manager.panelNextButtonClicked();
    EXPECT_TRUE(manager.isPanelOpen());
    EXPECT_EQ(manager.currentSelectedItem()->valueForKey("DisplayName").stringValue(), "Beta");
    // From Beta the first click reaches Gamma, and the second finds no further row.
    manager.panelNextButtonClicked();
    manager.panelNextButtonClicked();
    // Next on the last row commits and stays there.
    EXPECT_EQ(manager.currentSelectedItem()->valueForKey("DisplayName").stringValue(), "Gamma");
    manager.panelPrevButtonClicked();
    EXPECT_EQ(manager.currentSelectedItem()->valueForKey("DisplayName").stringValue(), "Beta");
    // Cancel closes the panel but does not undo Aleph, which the first Next had already committed.
    manager.panelCancelButtonClicked();
    EXPECT_FALSE(manager.isPanelOpen());
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Aleph", "Beta", "Gamma"}));
}

TEST_F(PickListTest, EditInListWritesThroughTheRowsAndSavesWhenLeft) {
    value("Genre", "Matrix");
    save();
    CBLookupItemListChild& manager = open("Genre");
    for (const auto& [title, editable] : std::vector<std::pair<std::string, bool>>{{"Display Name", true},
                                                                                   {"Name", true},
                                                                                   {"The", true},
                                                                                   {"Used", false},
                                                                                   {"ID", false},
                                                                                   {"Sort Name", false}})
        EXPECT_EQ(CBLookupItemList::isEditableColumn(title), editable) << title;
    manager.toggleEditListMode(true);
    select({"Matrix"});
    // No panel in the mode.
    manager.editLookupItemClicked();
    EXPECT_FALSE(manager.isPanelOpen());
    auto row = manager.arrangedObjects().front();
    row->setValueForKey(Value("Matrix"), "Name");
    row->setValueForKey(Value("The"), "The");
    // The sort name follows from the two edited values: Matrix and The give "Matrix, The". That is
    // why its own column is not editable.
    EXPECT_EQ(row->valueForKey("SortName").stringValue(), "Matrix, The");
    EXPECT_TRUE(context().hasChanges());
    // Leaving the mode is the only save here: the context has changes before this call and none
    // after it.
    manager.toggleEditListMode(false);
    EXPECT_FALSE(context().hasChanges());
}

}  // namespace trovex::picklisttest
