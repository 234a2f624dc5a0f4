#include "core/media/CBMediaCommands.h"

#include <utility>

#include "core/document/CBApplication.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/media/CBAddFilesControllerBase.h"
#include "core/support/CBDebugger.h"
#include "platform/UserDefaults.h"

namespace trovex::CBMediaCommands {

namespace {

struct Installed {
    AddFilesWindowOpener open;
    DocumentProvider mainDocument;
};

Installed& installed() {
    static Installed state;
    return state;
}

constexpr const char* kShowAddLinkFilesWindow = "showAddLinkFilesWindow:";

}  // namespace

void showAddLinkFilesWindow(CBDocument& document, const AddFilesWindowOpener& open) {
    if (!open) {
        CB_DEBUG("The add or link files window is not available");
        return;
    }
    (void)platform::UserDefaults::standard().setObject(platform::Value(true),
                                                       CBAddFilesControllerBase::kAddFilesScreenIsOpen);
    open(document);
}

void installSeams(AddFilesWindowOpener open, DocumentProvider mainDocument) {
    installed() = Installed{std::move(open), std::move(mainDocument)};
    CBSubsystemSeams::shared().registerWindowCommand(kShowAddLinkFilesWindow, [] {
        CBDocument* document =
            installed().mainDocument ? installed().mainDocument() : CBApplication::shared().mainWindowDocument();
        if (document) showAddLinkFilesWindow(*document, installed().open);
    });
}

void removeSeams() {
    CBSubsystemSeams::shared().windowCommands.erase(kShowAddLinkFilesWindow);
    installed() = Installed{};
}

}  // namespace trovex::CBMediaCommands
