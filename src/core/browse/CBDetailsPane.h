#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/browse/CBDetailsLinks.h"
#include "core/browse/CBDetailsView.h"
#include "core/browse/CBTemplateManager.h"
#include "core/document/CBApplicationDelegate.h"
#include "platform/store/ManagedObject.h"

namespace trovex {

class CBCollectible;
class CBDocument;
class CBItem;
class CBDetailsRenderer;

// What the details pane needs of the main window (which implements it).
class CBDetailsPaneHost {
public:
    virtual ~CBDetailsPaneHost() = default;
    // The open database; null when none is.
    virtual CBDocument* document() = 0;
    // The last selected object of the list (a collectible, disc or episode); null when nothing is selected.
    virtual CBItem* lastSelectedObject() = 0;
    // The list is reloaded, selecting the document's lastCollectiblesToSelect (reloadOutlineView).
    virtual void reloadOutlineView() = 0;
    // The image views are reloaded (refreshList).
    virtual void refreshList() = 0;
    // The template menus of the main menu and toolbar are built again.
    virtual void rebuildTemplateMenus() = 0;
    // The rating pop-up with that many stars, next to the mouse; closed again (the pane commits first).
    virtual void showRatingPopup(int64_t stars) = 0;
    virtual void closeRatingPopup() = 0;
    // The stars the open pop-up shows now.
    virtual int64_t ratingPopupStars() = 0;
    // The pick-list manager opens on the list of that key ("Box Set").
    virtual void editLookupLists(const std::string& key) = 0;
    // The "ImageDroppedAction" pop-up under the pane, asking what to do with a dropped image; closed again.
    virtual void showImageDroppedActionPopup() = 0;
    virtual void closeImageDroppedActionPopup() = 0;
};

// The details pane's logic: what the pane shows (the current item rendered with the catalogue's details
// variant, or the empty page), which resources the page may load, and what a clicked link does. Main thread.
class CBDetailsPane {
public:
    CBDetailsPane(CBDetailsView& view, CBDetailsPaneHost& host, CBTemplateManager& templates);
    ~CBDetailsPane();

    // ---- What is shown ----
    // Shows the item's main parent with the details variant, or the empty page without an item (only when
    // the variant has a template). Without an open database or a details variant nothing changes.
    void showDetailsForCollectible(CBItem* item);
    // The item shown; null when the empty page is.
    CBCollectible* currentSelectedCollectible() const;
    // Shows the list's last selected object again (refreshTemplate:, refreshDetailView).
    void refreshTemplate();
    // Makes the variant the details variant, stores its names in the user defaults, shows the item again
    // and has the template menus rebuilt.
    void didSelectTemplate(std::shared_ptr<const CBTemplateSubItem> variant);
    // The quick-search text last typed; marked on the page while the database's kPreferencesSearchString is
    // not empty.
    void setCurrentSearchString(std::string text) { currentSearchString_ = std::move(text); }
    // The page's context menu: the details templates (ticked), "Refresh Template", "Find Cover Image".
    std::vector<CBTemplateMenuItem> contextMenuItems() const;

    // ---- What the page may load ----
    // The local file a resource address of the shown page names, when the page may load it: a file below
    // the template folder, the resources' icons and flags, the database's image folder, or one of the
    // shown item's own cover files. The address is a file address, an absolute path or a name relative to
    // the template folder, percent-escaped as in a URL; a query or fragment is dropped. nullopt for anything
    // else (web addresses included).
    std::optional<std::string> resourcePath(std::string_view address) const;

    // ---- What a click does ----
    // Decides and runs a clicked address (as the view reports it); the page never navigates. Answers the
    // decision, for the log and tests.
    CBDetailsLink linkClicked(std::string_view address);
    // The rating pop-up lost the keyboard: its value is stored (Algorithms of the rating pop-up).
    void ratingPopupDidResignKey(int64_t stars);
    bool isRatingPopupOpen() const { return ratingPopupOpen_; }
    // After a rating change: Seen It (and the viewing date) of the movie, then the item is marked edited.
    void updateReadItSeenIt();
    // Report wrong or missing on-line data of the item shown.
    void reportErrorToCore() { reportToCore(false); }
    void reportMissingMovie() { reportToCore(true); }
    // The report page's query for an item; nullopt for an item that is no movie.
    static std::optional<CBReportQuery> reportQuery(const CBCollectible& item, bool missing);

private:
    void reportToCore(bool missing);
    CBCollectible* lastSelectedMainParent() const;
    CBApplicationDelegate* applicationDelegate() const;
    void act(const CBDetailsLink& link);
    void openRatingPopup();
    void updateReadItSeenIt(CBCollectible& item);
    void commitRating(int64_t stars, bool direct);
    void saveMainContext();
    void selectAfterReload(CBCollectible* item);
    bool isOwnLinkPath(const std::string& path) const;

    CBDetailsView& view_;
    CBDetailsPaneHost& host_;
    CBTemplateManager& templates_;
    std::unique_ptr<CBDetailsRenderer> renderer_;
    platform::ManagedObjectPtr current_;
    std::string shownFolder_;  // the template folder of the page shown
    std::string currentSearchString_;
    bool ratingPopupOpen_ = false;
    platform::ManagedObjectPtr ratingItem_;  // the item the open rating pop-up rates
};

}  // namespace trovex
