#include "ui/editing/CBEditingWindows.h"

#include <QWidget>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/editing/CBEditing.h"
#include "core/support/CBDebugger.h"
#include "ui/editing/CBEditItemWindow.h"
#include "ui/editing/CBImagePopupController.h"

namespace trovex::ui::CBEditingWindows {

namespace {

const char* const kEditActions[] = {
    "editItem:", "editItems:", "tableMenuEditItem:", "tableMenuEditMultipleItems:", "editItem", "editMultiple"};

std::function<CBDocument*()>& mainDocument() {
    static std::function<CBDocument*()> answer;
    return answer;
}

std::shared_ptr<CBImagePopupController>& imagePopup() {
    static std::shared_ptr<CBImagePopupController> popup;
    return popup;
}

CBDocument* currentDocument() { return mainDocument() ? mainDocument()() : nullptr; }

// The database of the main window, when it has no edit window open.
CBDocument* documentWithoutEdit() {
    CBDocument* document = currentDocument();
    if (!document) return nullptr;
    if (document->editController()) {
        CB_DEBUG("An edit window is open already");
        return nullptr;
    }
    return document;
}

}  // namespace

void install(std::function<CBDocument*()> document) {
    mainDocument() = document ? std::move(document) : [] { return CBApplication::shared().mainWindowDocument(); };
    CBEditing::installSeams([] { return std::make_shared<CBEditItemWindow>(); });
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    for (const char* action : kEditActions)
        seams.registerWindowCommand(action, [] {
            if (CBDocument* document = documentWithoutEdit()) document->editSelectedRootItems();
        });
    seams.registerWindowCommand("addItemManually:", [] {
        if (CBDocument* document = documentWithoutEdit()) document->addRootItem();
    });
    seams.editWindowTakesBarcodes = [](const std::vector<std::string>& barcodes) {
        CBDocument* document = currentDocument();
        if (!document || !document->editController()) return false;
        document->editController()->processBarcodes(barcodes);
        return true;
    };
    seams.showSingleImagePopup = [](const std::string& url) {
        // One window, kept between uses, centred on the main window.
        std::shared_ptr<CBImagePopupController>& popup = imagePopup();
        if (!popup) popup = CBWindowController::modalWindowWithSubClass<CBImagePopupController>();
        popup->showImage(url);
        popup->centerOnMainWindow();
        popup->showModal();
    };
}

void uninstall() {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.editWindowTakesBarcodes = nullptr;
    seams.showSingleImagePopup = nullptr;
    imagePopup().reset();
    for (const char* action : kEditActions) seams.windowCommands.erase(action);
    seams.windowCommands.erase("addItemManually:");
    CBEditing::removeSeams();
    mainDocument() = nullptr;
}

}  // namespace trovex::ui::CBEditingWindows
