/*
 * Ties the search field to a controller for matching items and a popup that shows them, and passes
 * on the window's reactions to Return and to a picked result. The controller is made first and the
 * popup is built on it; notifications about downloaded pictures reach the controller through an
 * observer registered for the host's lifetime. The window controller's setup function at the end
 * builds the host with callbacks into its core.
 */
#include "ui/browse/CBQuickSearchPopupHost.h"

#include <QLineEdit>

#include "core/browse/CBFolderGroupSet.h"
#include "core/browse/CBMainWindowCore.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/online/CBQuickInstantSearch.h"
#include "platform/NotificationCenter.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/online/CBInstantSearchPopup.h"

namespace trovex::ui {

namespace {
constexpr int kOneLineHeight = 20;
constexpr int kTwoLineHeight = 55;
constexpr int kPopupWidth = 360;
}  // namespace

CBQuickSearchPopupHost::CBQuickSearchPopupHost(QLineEdit* field, CBDocument& document,
                                               const CBApplicationDelegate& applicationDelegate,
                                               std::function<void()> enterInEditor,
                                               std::function<void(const std::string&)> resultSelected)
    : controller_(std::make_unique<CBQuickInstantSearch>(document, applicationDelegate)) {
    CBInstantSearchDelegate delegate;
    delegate.enterInEditor = std::move(enterInEditor);
    delegate.resultSelected = std::move(resultSelected);
    controller_->setDelegate(std::move(delegate));
    controller_->setPopupEditorWidth(false);
    controller_->setPopupAlignment(1);
    popup_ = new CBInstantSearchPopup(field, *controller_, CBInstantSearchCards::quickSearchCard(true));
    popup_->setHoldingViewWidth(kPopupWidth);
    // An item's picture downloaded later (its UniqueID) redraws the cards.
    platform::NotificationCenter::defaultCenter().addObserver(
        this,
        [this](const platform::Notification& note) {
            // The picture's ID may come as a string or as a number; the number 42 is passed on as
            // "42".
            controller_->quickSearchImageDownloadFinished(
                note.object.isString() ? note.object.stringValue() : std::to_string(note.object.integerValue()));
        },
        "CBQuickSearchImageDownloaded");
}

CBQuickSearchPopupHost::~CBQuickSearchPopupHost() {
    // The order matters: the observer's lambda uses the controller and the popup was built on it,
    // so both go before the controller is shut down and then destroyed with the members.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    delete popup_;
    controller_->shutDown();
}

void CBQuickSearchPopupHost::setInstantSearch(bool active, bool oneLineItems) {
    // oneLine_ starts without a value, which differs from either bool, so the first call sets the
    // painter and the height whatever the form; later calls do so only when the form changes.
    if (oneLine_ != oneLineItems) {
        oneLine_ = oneLineItems;
        popup_->setCardPainter(CBInstantSearchCards::quickSearchCard(oneLineItems));
        controller_->changeCollectionView(popup_, oneLineItems ? kOneLineHeight : kTwoLineHeight);
    }
    controller_->activate(active);
}

void CBLayoutWindowController::initQuickSearch(CBDocument& document) {
    // The second callback holds the document by reference, so the document must outlive the popup
    // host. Both callbacks test core_ when they run, not when they are made.
    quickSearchPopup_ = std::make_unique<CBQuickSearchPopupHost>(
        searchField_, document, delegate_,
        [this] {
            if (core_) core_->quickSearch.executeQuickSearchWithString(searchField_->text().toStdString());
        },
        [this, &document](const std::string& uniqueID) {
            if (!core_) return;
            std::optional<std::vector<std::string>> structure =
                CBFolderGroupSet::currentFolderStructure(document, 0, delegate_.registries());
            core_->pickedSuggestion.resultSelected(
                uniqueID, structure.value_or(std::vector<std::string>{}),
                core_->currentSortDescriptors(1).value_or(std::vector<platform::SortDescriptor>{}));
        });
}

}  // namespace trovex::ui
