#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBWindowReads.h"
#include "platform/store/ManagedObject.h"

namespace trovex {

class CBDocument;

// What the marking shows: its progress window.
class CBAutoMarkView {
public:
    virtual ~CBAutoMarkView() = default;
    virtual void setProgressMessage(const std::string& message) = 0;
    // From 0 to 100.
    virtual void setProgressValue(double percent) = 0;
    // The summary was acknowledged: the window goes (later, not while the controller is still running).
    virtual void closeWindow() = 0;
    // The window keeps the controller that drives it (its Cancel button reaches it) until it goes.
    virtual void attachController(std::shared_ptr<class CBAutoMarkController> controller) = 0;
};

// Marks the items whose front cover is the user's own large picture, one item per turn of the main loop so
// that the progress bar redraws and Cancel is handled between items. Main thread only.
class CBAutoMarkController : public std::enable_shared_from_this<CBAutoMarkController> {
public:
    explicit CBAutoMarkController(CBAutoMarkView& view) : view_(view) {}

    // What the marking reads into the document from now on is given back once it has finished, as a window's
    // reads are once it has closed.
    void givesBackReadsOf(CBDocument& document) { reads_.windowOpening(&document); }
    // Takes the items in order and starts marking them.
    void markCollectibles(std::vector<platform::ManagedObjectPtr> collectibles);
    // Hands out the next item, or finishes when none is left or Cancel was clicked.
    void markNext();
    // Marks one item, then hands out the next.
    void markCollectible(const platform::ManagedObjectPtr& collectible);
    void progressCancelClicked() { cancelled_ = true; }
    // The summary alert; after OK the window closes.
    void markingFinished();

    int progressCount() const { return progressCount_; }
    bool isFinished() const { return finished_; }
    // "Processed %d item%@." for the count.
    static std::string summaryText(int count);

private:
    CBAutoMarkView& view_;
    std::vector<platform::ManagedObjectPtr> collectibles_;
    int progressCount_ = 0;
    bool cancelled_ = false;
    bool finished_ = false;
    CBWindowReads reads_;
};

namespace CBAutoMark {

// The menu command: asks first ("Auto Mark Custom Images", Yes or Cancel), then shows the progress window
// that makeWindow makes and marks every item of the database in it. false when the user cancelled or no
// window could be had.
bool autoMarkCustomImagesWithAlert(CBDocument& document,
                                   const std::function<std::shared_ptr<CBAutoMarkView>()>& makeWindow);

}  // namespace CBAutoMark

}  // namespace trovex
