/*
 * Hooks the image viewer and the automatic marking into the main window's seams. install stores
 * callbacks that are called when the user acts, so window and database are looked up at that
 * moment; uninstall clears them and deletes the viewer. A marking is held alive through one static
 * slot: the slot owns the progress view, which owns the controller, until closeWindow empties it.
 * While the slot is filled, the command starts no second marking.
 */
#include "ui/editing/CBImageTools.h"

#include <memory>

#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/editing/CBAutoMarkController.h"
#include "core/model/CBCollectible.h"
#include "core/registry/CBRegistries.h"
#include "platform/MainQueue.h"
#include "ui/browse/CBProgressWindow.h"
#include "ui/editing/CBMultipleImagesWindow.h"

namespace trovex::ui {

namespace {

std::function<QWidget*()> gMainWindow;
std::function<CBDocument*()> gDocument;
const CBRegistries* gRegistries = nullptr;
// Becomes null by itself when its parent window deletes the viewer, so showImagePopup then makes a
// new one instead of using a dangling pointer.
QPointer<CBMultipleImagesWindow> gViewer;

// The marking's progress window: the main window's progress sheet, its Cancel reaching the controller.
class AutoMarkWindow : public CBAutoMarkView, public std::enable_shared_from_this<AutoMarkWindow> {
public:
    explicit AutoMarkWindow(QWidget* parent) : window_(new CBProgressWindow(parent)) {
        // The destructor deletes the window, so closing it must not: progress calls may still
        // follow.
        window_->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    ~AutoMarkWindow() override { delete window_.data(); }

    void attachController(std::shared_ptr<CBAutoMarkController> controller) override {
        controller_ = std::move(controller);
        // The sheet's callback holds the controller weakly, so it does not prolong its life, and a
        // Cancel after the controller is gone does nothing.
        std::weak_ptr<CBAutoMarkController> weak = controller_;
        window_->beginSheet(QStringLiteral("Automatic Marking of Custom Images started"), [weak] {
            if (std::shared_ptr<CBAutoMarkController> running = weak.lock()) running->progressCancelClicked();
        });
        // Fills the slot that keeps this view alive and makes the command refuse another start;
        // this requires the view to be owned by a shared_ptr.
        running() = shared_from_this();
    }
    void setProgressMessage(const std::string& message) override {
        window_->setProgress({{"message", platform::Value(message)}});
    }
    void setProgressValue(double percent) override { window_->setProgress({{"progress", platform::Value(percent)}}); }
    void closeWindow() override {
        window_->endSheet();
        // The controller is still on the stack: both go in a later turn.
        platform::MainQueue::async([keep = std::move(running())] {});
    }

    // The one marking that runs; it keeps its window, which keeps the controller.
    static std::shared_ptr<AutoMarkWindow>& running() {
        static std::shared_ptr<AutoMarkWindow> current;
        return current;
    }

private:
    QPointer<CBProgressWindow> window_;
    std::shared_ptr<CBAutoMarkController> controller_;
};

CBDocument* openDocument() { return gDocument ? gDocument() : nullptr; }

}  // namespace

CBMultipleImagesWindow* CBImageTools::imageViewer() { return gViewer.data(); }

void CBImageTools::showImagePopup(const std::string& path) {
    CBDocument* document = openDocument();
    if (!document || !gRegistries) return;
    if (!gViewer) gViewer = new CBMultipleImagesWindow(gMainWindow ? gMainWindow() : nullptr);
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    // With no seam or no selection the cast below yields null, and so does a selected object of
    // another class.
    platform::ManagedObjectPtr current =
        seams.currentSelectedCollectible ? seams.currentSelectedCollectible() : nullptr;
    gViewer->showImagesForCollectible(dynamic_cast<CBCollectible*>(current.get()), gRegistries->imageFields(), path,
                                      document);
    gViewer->exec();
}

void CBImageTools::install(std::function<QWidget*()> mainWindow, std::function<CBDocument*()> document,
                           const CBRegistries& registries) {
    // Kept as a plain pointer, so the registries must outlive the time until uninstall.
    gRegistries = &registries;
    gMainWindow = std::move(mainWindow);
    gDocument = std::move(document);
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.showImagePopup = [](const std::string& path) { showImagePopup(path); };
    seams.registerWindowCommand("autoMarkCustomImages:", [] {
        CBDocument* document = openDocument();
        if (!document || AutoMarkWindow::running()) return;
        // The view is made by a factory, with the main window looked up when the factory is
        // called.
        CBAutoMark::autoMarkCustomImagesWithAlert(
            *document, [] { return std::make_shared<AutoMarkWindow>(gMainWindow ? gMainWindow() : nullptr); });
    });
}

void CBImageTools::uninstall() {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.showImagePopup = nullptr;
    seams.windowCommands.erase("autoMarkCustomImages:");
    // Deleting null is harmless if no viewer was made, and the QPointer resets itself afterwards.
    delete gViewer.data();
    gMainWindow = nullptr;
    gDocument = nullptr;
    gRegistries = nullptr;
}

}  // namespace trovex::ui
