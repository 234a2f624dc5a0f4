// The sync suggestion follows an add only: an edit's OK never brings it back, a manual add kept by OK offers it
// for the one movie added.
#include <gtest/gtest.h>

#include "EditingTestSupport.h"
#include "core/document/CBSubsystemSeams.h"
#include "platform/MainQueue.h"

namespace trovex::editingtest {
namespace {

using platform::ManagedObjectPtr;
using platform::Value;

class SyncSuggestionAfterEditTest : public EditingTest {};

TEST_F(SyncSuggestionAfterEditTest, AnEditsOKOffersNothingAndAKeptManualAddOffersItForOneMovie) {
    // Cancelling the add further down then raises no question of its own.
    setDefault("kPreferencesConfirmOnCancel", Value(int64_t{0}));
    CBSubsystemSeams::shared().syncWithConnect = [] {};
    // With this preference off, silence after an edit cannot be put down to the person having
    // declined the message for good.
    document().setApplicationPreference(Value(false), "kPreferencesNeverShowSynchronizeSuggestionMessage");
    while (movies().size() < 5) (void)document().addCollectible();
    ASSERT_TRUE(document().saveDocument());
    const std::string title = movie("Action Town") ? "Action Town" : "";
    ASSERT_FALSE(title.empty());

    // Two rounds show that repeated edits do not add up to a suggestion either.
    for (int round = 0; round < 2; ++round) {
        edit({title});
        window()->commitWindow();
    }
    EXPECT_TRUE(messages_.requests().empty()) << "no suggestion after an edit";

    // Stands in for the main window by making the new movie the only selected item, at index 0.
    CBSubsystemSeams::shared().showNewItem = [this](const ManagedObjectPtr& item) {
        selection_ = CBRootItemSelection{{item}, {item}, {0}, false, nullptr};
    };
    // The cancelled add comes first: requests accumulate, so a total of 0 and then 1 ties the
    // suggestion to the kept add alone.
    for (bool ok : {false, true}) {
        if (ok) messages_.answerCheckbox({0, false});
        document().addRootItem();
        // Runs what the add left on the main queue before the window is looked for.
        while (platform::MainQueue::processPending()) {}
        ASSERT_TRUE(window());
        if (ok) {
            view_->controls["titleField"].text = "Added By Hand";
            window()->commitWindow();
        } else {
            window()->cancelWindow();
        }
        EXPECT_EQ(messages_.requests().size(), ok ? 1u : 0u);
    }
    ASSERT_EQ(messages_.requests().size(), 1u);
    // The 1 is the movie added by hand, not the size of the collection, which holds at least 5.
    EXPECT_EQ(std::get<CBCheckboxMessage>(messages_.requests()[0]).message,
              "Congratulations! You've now added 1 movie. Keep your data safe by syncing it with the KWO Cloud.");
    CBSubsystemSeams::shared().syncWithConnect = nullptr;
    CBSubsystemSeams::shared().showNewItem = nullptr;
}

}  // namespace
}  // namespace trovex::editingtest
