/*
 * Works through a list of items in separate turns of the main queue and reports progress to a
 * view. markNext queues markCollectible for one item, and markCollectible calls markNext again, so
 * the two alternate until the list runs out or the cancel flag is seen; markingFinished then sums
 * up and closes the window. The menu command at the end asks first and wires the window, the
 * controller and the document together before it starts the run.
 */
#include "core/editing/CBAutoMarkController.h"

#include "core/document/CBDocument.h"
#include "core/document/CBWindowController.h"
#include "core/model/CBCollectible.h"
#include "core/support/CBMessageService.h"
#include "platform/MainQueue.h"

namespace trovex {

void CBAutoMarkController::markCollectibles(std::vector<platform::ManagedObjectPtr> collectibles) {
    collectibles_ = std::move(collectibles);
    view_.setProgressValue(0);
    view_.setProgressMessage("Automatic Marking of Custom Images started");
    progressCount_ = 0;
    markNext();
}

void CBAutoMarkController::markNext() {
    if (progressCount_ < static_cast<int>(collectibles_.size()) && !cancelled_) {
        platform::ManagedObjectPtr item = collectibles_[static_cast<size_t>(progressCount_)];
        view_.setProgressMessage("Processing...");
        // The share is taken before the count goes up, so four items show 0, 25, 50 and 75.
        view_.setProgressValue(static_cast<double>(progressCount_) / static_cast<double>(collectibles_.size()) * 100);
        // The next item in a later turn: the loop redraws and handles Cancel between items.
        std::weak_ptr<CBAutoMarkController> weak = weak_from_this();
        // The block owns the item but holds the controller only weakly: if the controller has gone
        // by then, the turn does nothing.
        platform::MainQueue::async([weak, item] {
            if (std::shared_ptr<CBAutoMarkController> self = weak.lock()) self->markCollectible(item);
        });
        // Counts items handed out. After a cancel the item already queued is still marked before
        // markNext stops, so the count in the summary includes it.
        ++progressCount_;
        return;
    }
    markingFinished();
}

void CBAutoMarkController::markCollectible(const platform::ManagedObjectPtr& collectible) {
    // Items of another type or no longer in a context are passed over, yet they still count as
    // processed.
    if (auto* item = dynamic_cast<CBCollectible*>(collectible.get()); item && item->managedObjectContext())
        item->autoMarkCustomImage();
    markNext();
}

void CBAutoMarkController::markingFinished() {
    finished_ = true;
    CBAlert summary;
    summary.message = "Custom Images Marked";
    summary.informativeText = summaryText(progressCount_);
    summary.buttons = {"OK"};
    summary.sheet = true;
    CBMessageService::shared().runAlert(summary);
    collectibles_.clear();
    progressCount_ = 0;
    // Every item was read for its cover: those the marking did not change go back to being read when used.
    reads_.windowClosed(&CBWindowController::isAnyWindowUp);
    view_.closeWindow();
}

std::string CBAutoMarkController::summaryText(int count) {
    return "Processed " + std::to_string(count) + " item" + (count == 1 ? "" : "s") + ".";
}

bool CBAutoMark::autoMarkCustomImagesWithAlert(CBDocument& document,
                                               const std::function<std::shared_ptr<CBAutoMarkView>()>& makeWindow) {
    CBAlert question;
    question.message = "Auto Mark Custom Images";
    question.informativeText =
        "This will check your covers to detect custom images. For large databases and/or network image files, this "
        "may take a long time! Continue?";
    question.buttons = {"Yes", "Cancel"};
    // The answer is the button's index: 0 is "Yes".
    if (CBMessageService::shared().runAlert(question) != 0) return false;
    std::shared_ptr<CBAutoMarkView> window = makeWindow ? makeWindow() : nullptr;
    if (!window) return false;
    auto controller = std::make_shared<CBAutoMarkController>(*window);
    window->attachController(controller);
    // One item a turn: each is read when its turn comes, not all of them before the first.
    constexpr size_t kItemsReadTogether = 64;
    // Has to come before the next line, whose argument already reads the items from the document.
    controller->givesBackReadsOf(document);
    // With an empty list this runs straight into markingFinished, inside this call, and reports
    // "Processed 0 items."
    controller->markCollectibles(document.allRootObjectsInBatches(kItemsReadTogether));
    return true;
}

}  // namespace trovex
