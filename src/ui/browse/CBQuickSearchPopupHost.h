#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLineEdit;

namespace trovex {
class CBApplicationDelegate;
class CBDocument;
class CBQuickInstantSearch;
}  // namespace trovex

namespace trovex::ui {

class CBInstantSearchPopup;

// The main window's quick-search popup: the controller of matching items on the search field, its popup
// (right-aligned under the field, its own width), one- or two-line cards, and the pictures that arrive later.
// Made when the window takes a document, gone with it.
class CBQuickSearchPopupHost {
public:
    // enterInEditor: Return in the field; resultSelected: a card (its UniqueID) or the show-all label ("").
    CBQuickSearchPopupHost(QLineEdit* field, CBDocument& document, const CBApplicationDelegate& delegate,
                           std::function<void()> enterInEditor,
                           std::function<void(const std::string& uniqueID)> resultSelected);
    ~CBQuickSearchPopupHost();
    CBQuickSearchPopupHost(const CBQuickSearchPopupHost&) = delete;
    CBQuickSearchPopupHost& operator=(const CBQuickSearchPopupHost&) = delete;

    // On or off, with one-line cards (20 high) or two-line cards with a picture (55).
    void setInstantSearch(bool active, bool oneLineItems);
    CBQuickInstantSearch& controller() { return *controller_; }
    CBInstantSearchPopup* popup() const { return popup_; }

private:
    std::unique_ptr<CBQuickInstantSearch> controller_;
    CBInstantSearchPopup* popup_ = nullptr;
    std::optional<bool> oneLine_;
};

}  // namespace trovex::ui
