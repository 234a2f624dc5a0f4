#include "EditingTestSupport.h"
#include "core/editing/CBAutoMarkController.h"
#include "core/model/CBModelEnvironment.h"
#include "platform/MainQueue.h"
#include "platform/image/Image.h"
#include "platform/image/ImageCodec.h"

namespace trovex::editingtest {

namespace {

// The progress window, recording what it shows.
class FakeAutoMarkWindow : public CBAutoMarkView {
public:
    void setProgressMessage(const std::string& message) override { messages.push_back(message); }
    void setProgressValue(double percent) override { values.push_back(percent); }
    void closeWindow() override {
        closed = true;
        controller.reset();
    }
    void attachController(std::shared_ptr<CBAutoMarkController> c) override { controller = std::move(c); }

    std::vector<std::string> messages;
    std::vector<double> values;
    bool closed = false;
    std::shared_ptr<CBAutoMarkController> controller;
};

class AutoMarkTest : public EditingTest {
protected:
    void giveCover(const std::string& title, uint32_t width) {
        std::optional<std::vector<uint8_t>> jpeg = platform::encodeJPEG(platform::Image(width, 20), 0.9f);
        ASSERT_TRUE(jpeg);
        ASSERT_TRUE(movie(title)->saveCoverData(*jpeg, CBModelEnvironment::internalCoverDirectory().value(), 1, true));
        movie(title)->setDirty(false, false);
    }
    // Runs the command; the window is kept so the test can look at it.
    bool run(const std::shared_ptr<FakeAutoMarkWindow>& window) {
        return CBAutoMark::autoMarkCustomImagesWithAlert(document(), [window] { return window; });
    }
    std::vector<std::string> marked() {
        std::vector<std::string> titles;
        for (const platform::ObjectPtr& object : movies())
            if (auto* m = dynamic_cast<CBMovie*>(object.get()); m && m->syncFrontCover()) titles.push_back(m->title());
        std::sort(titles.begin(), titles.end());
        return titles;
    }
};

}  // namespace

TEST_F(AutoMarkTest, YesMarksOneItemPerTurnAndSummarisesAndASecondRunChangesNothing) {
    const std::vector<platform::ObjectPtr> all = movies();
    ASSERT_GE(all.size(), 3u);
    const std::string wide = dynamic_cast<CBMovie*>(all[0].get())->title();
    const std::string narrow = dynamic_cast<CBMovie*>(all[1].get())->title();
    giveCover(wide, 421);
    giveCover(narrow, 420);

    auto window = std::make_shared<FakeAutoMarkWindow>();
    messages_.answerAlert(0);  // Yes
    messages_.answerAlert(0);  // OK on the summary
    ASSERT_TRUE(run(window));
    EXPECT_EQ(messages_.alerts().at(0).message, "Auto Mark Custom Images");
    // Nothing is marked before the loop turns: each item is its own event.
    EXPECT_TRUE(marked().empty());
    EXPECT_EQ(window->controller->progressCount(), 1);
    platform::MainQueue::runUntilIdle();

    EXPECT_TRUE(window->closed);
    ASSERT_EQ(messages_.alerts().size(), 2u);
    EXPECT_EQ(messages_.alerts()[1].message, "Custom Images Marked");
    EXPECT_EQ(messages_.alerts()[1].informativeText, "Processed " + std::to_string(all.size()) + " items.");
    EXPECT_EQ(marked(), std::vector<std::string>{wide});
    EXPECT_TRUE(movie(wide)->getDirty());
    EXPECT_FALSE(movie(narrow)->getDirty());
    EXPECT_EQ(window->messages.front(), "Automatic Marking of Custom Images started");
    EXPECT_EQ(window->values.back(), static_cast<double>(all.size() - 1) / static_cast<double>(all.size()) * 100);

    // A second run marks nothing new and makes no item dirty again.
    movie(wide)->setDirty(false, false);
    auto again = std::make_shared<FakeAutoMarkWindow>();
    messages_.answerAlert(0);
    messages_.answerAlert(0);
    ASSERT_TRUE(run(again));
    platform::MainQueue::runUntilIdle();
    EXPECT_FALSE(movie(wide)->getDirty());
    EXPECT_EQ(marked(), std::vector<std::string>{wide});
}

// The marking reads every item for its cover; once it has finished, those it did not change are given back (read
// again when next used), as a closed window's reads are, and the one it marked keeps its change.
TEST_F(AutoMarkTest, TheMarkingGivesBackTheItemsItReadAndKeepsThoseItChanged) {
    const std::vector<platform::ObjectPtr> all = movies();
    ASSERT_GE(all.size(), 3u);
    auto* wide = dynamic_cast<CBMovie*>(all[0].get());
    giveCover(wide->title(), 421);
    platform::ManagedObjectContext& context = *document().managedObjectContext();
    ASSERT_TRUE(context.save());
    // One movie changed and not saved, one read before the marking (the one the details show).
    ASSERT_GE(all.size(), 4u);
    dynamic_cast<CBMovie*>(all[2].get())->setTitle("Changed, Not Saved");
    // Each read alone: reading the shown one reads no other.
    (void)context.turnIntoFaults(context.readSavedObjects(), 1);
    ASSERT_TRUE(std::static_pointer_cast<platform::ManagedObject>(all[1])->isFault());
    ASSERT_FALSE(std::static_pointer_cast<platform::ManagedObject>(all[2])->isFault());
    const std::string shownTitle = dynamic_cast<CBMovie*>(all[1].get())->title();

    auto window = std::make_shared<FakeAutoMarkWindow>();
    messages_.answerAlert(0);  // Yes
    messages_.answerAlert(0);  // OK on the summary
    ASSERT_TRUE(run(window));
    platform::MainQueue::runUntilIdle();
    ASSERT_TRUE(window->closed);
    EXPECT_FALSE(std::static_pointer_cast<platform::ManagedObject>(all[1])->isFault());
    EXPECT_EQ(dynamic_cast<CBMovie*>(all[1].get())->title(), shownTitle);
    EXPECT_FALSE(std::static_pointer_cast<platform::ManagedObject>(all[2])->isFault());
    EXPECT_EQ(dynamic_cast<CBMovie*>(all[2].get())->title(), "Changed, Not Saved");
    for (size_t i = 3; i < all.size(); ++i)
        EXPECT_TRUE(std::static_pointer_cast<platform::ManagedObject>(all[i])->isFault()) << i;
    EXPECT_FALSE(wide->isFault());
    EXPECT_TRUE(wide->syncFrontCover());
}

TEST_F(AutoMarkTest, CancelInTheAlertDoesNothingAndCancelInTheWindowStopsAfterTheItemHandedOut) {
    // The items go in the order of the database's list of all items.
    const std::vector<platform::ManagedObjectPtr> order = document().allRootObjects();
    giveCover(dynamic_cast<CBMovie*>(order.at(0).get())->title(), 800);
    giveCover(dynamic_cast<CBMovie*>(order.at(1).get())->title(), 800);
    auto window = std::make_shared<FakeAutoMarkWindow>();
    messages_.answerAlert(1);  // Cancel
    EXPECT_FALSE(run(window));
    EXPECT_EQ(window->controller, nullptr);

    messages_.answerAlert(0);
    messages_.answerAlert(0);
    ASSERT_TRUE(run(window));
    // The first item was handed out before Cancel: it is still marked, and the summary counts it alone.
    window->controller->progressCancelClicked();
    platform::MainQueue::runUntilIdle();
    EXPECT_TRUE(window->closed);
    EXPECT_EQ(messages_.alerts().back().informativeText, "Processed 1 item.");
    EXPECT_EQ(marked().size(), 1u);
}

TEST(AutoMarkSummary, CountsWithTheRightEnding) {
    EXPECT_EQ(CBAutoMarkController::summaryText(0), "Processed 0 items.");
    EXPECT_EQ(CBAutoMarkController::summaryText(1), "Processed 1 item.");
    EXPECT_EQ(CBAutoMarkController::summaryText(2), "Processed 2 items.");
}

}  // namespace trovex::editingtest
