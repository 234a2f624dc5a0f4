/*
 * Keeps one add window per document in a static map and offers it to the rest of the program
 * through the hooks that install sets and uninstall clears. A look-up first drops the entries of
 * documents that have gone; addWindowFor then makes a window where none is known, while
 * existingAddWindowFor only reports one. The hooks work through these look-ups, and the two window
 * commands go straight to the main document's addItemsAutomatically.
 */
#include "ui/online/CBAddWindows.h"

#include <map>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/document/CBWindowController.h"
#include "core/online/CBAddWindowRules.h"
#include "core/online/CBSearch.h"
#include "platform/UserDefaults.h"
#include "ui/online/CBAddAutomaticallyMovie.h"

namespace trovex::ui::CBAddWindows {

namespace {

// One add window per document; a document that has gone takes its window with it at the next look-up.
std::map<const CBDocument*, std::pair<std::weak_ptr<CBDocument>, std::shared_ptr<CBAddAutomaticallyMovie>>>& windows() {
    static std::map<const CBDocument*, std::pair<std::weak_ptr<CBDocument>, std::shared_ptr<CBAddAutomaticallyMovie>>>
        map;
    return map;
}

// Run before each look-up because the map is keyed by address: a new document may be allocated
// where an old one stood, and would otherwise be given the old one's window.
void forgetClosedDocuments() {
    for (auto it = windows().begin(); it != windows().end();)
        it = it->second.first.expired() ? windows().erase(it) : std::next(it);
}

bool runAddWindow(CBDocument& document) {
    // The local shared_ptr keeps the window alive while showModal runs, even if its map entry goes
    // meanwhile.
    std::shared_ptr<CBAddAutomaticallyMovie> window = addWindowFor(document);
    window->setRanAsModal(true);
    CBSearch::beginSearchRun();
    (void)window->showModal();
    return true;
}

void addMoviesAutomatically() {
    if (CBDocument* document = CBApplication::shared().mainWindowDocument()) document->addItemsAutomatically();
}

}  // namespace

std::shared_ptr<CBAddAutomaticallyMovie> addWindowFor(CBDocument& document) {
    forgetClosedDocuments();
    auto& slot = windows()[&document];
    if (!slot.second) {
        // A document that no shared_ptr owns gives an empty weak_ptr here, so its entry would be
        // dropped at the next look-up.
        slot.first = document.weak_from_this();
        slot.second = CBWindowController::modalWindowWithSubClass<CBAddAutomaticallyMovie>();
        slot.second->setRootDocument(&document);
    }
    return slot.second;
}

std::shared_ptr<CBAddAutomaticallyMovie> existingAddWindowFor(const CBDocument& document) {
    forgetClosedDocuments();
    auto known = windows().find(&document);
    return known == windows().end() ? nullptr : known->second.second;
}

void install() {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.runAddWindow = &runAddWindow;
    seams.addWindowTakesBarcodes = [](CBDocument& document, const std::vector<std::string>& barcodes) {
        if (barcodes.empty()) return false;
        addWindowFor(document)->receiveBarcodes(barcodes);
        // The barcodes are handed over first, so the window has them before addItemsAutomatically
        // runs. While a modal window is up, the handing over is all that happens.
        if (!CBWindowController::isModalWindowRunning()) document.addItemsAutomatically();
        return true;
    };
    seams.closeAddWindowAfterEdit = [] {
        CBDocument* document = CBApplication::shared().mainWindowDocument();
        // This look-up never makes a window, so an edit in a document without one ends here.
        std::shared_ptr<CBAddAutomaticallyMovie> window = document ? existingAddWindowFor(*document) : nullptr;
        if (!window) return;
        bool automaticallyClose =
            platform::UserDefaults::standard().boolForKey("kSearchPreferencesAutomaticallyCloseScreen");
        if (CBAddWindowRules::shouldCloseAfterEdit(window->searchAllHidden(), window->searchQueueCount(),
                                                   automaticallyClose))
            window->close();
    };
    seams.registerWindowCommand("addItemAutomatically:", &addMoviesAutomatically);
    seams.registerWindowCommand("addItem", &addMoviesAutomatically);
}

void uninstall() {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.runAddWindow = nullptr;
    seams.addWindowTakesBarcodes = nullptr;
    seams.closeAddWindowAfterEdit = nullptr;
    seams.windowCommands.erase("addItemAutomatically:");
    seams.windowCommands.erase("addItem");
    windows().clear();
}

}  // namespace trovex::ui::CBAddWindows
