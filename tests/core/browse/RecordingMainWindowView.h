/*
 * Stands in for the main window in tests by writing down what it is told and showing nothing. Each
 * call adds its name to one log, and calls that carry values also store them in public members,
 * which a test reads directly. Most members hold just the latest value, while selected items and
 * shown details pile up. A test usually clears the log, acts on the object under test, and then
 * asks how often a call was made.
 */
#pragma once

#include <functional>

#include <string>
#include <vector>

#include "core/browse/CBMainWindowView.h"

namespace trovex::browsetest {

// The main window played by a recorder: every call is logged by name in order, and the last values handed over
// are kept.
class RecordingMainWindowView : public CBMainWindowView {
public:
    // Holds names without arguments, in the order of the calls, so it can also show which of two
    // calls came first. autoShowFolders is the exception and has its argument in the name.
    std::vector<std::string> calls;
    std::string quickSearchText;
    std::string placeholder;
    std::vector<CBMenuEntry> quickSearchMenu;
    bool instantSearchActive = false;
    bool instantSearchOneLine = false;
    std::vector<CBAlphabetLabel> alphabetLabels;
    bool alphabetBarHidden = false;
    CBCollectionButtons collectionButtons;
    std::vector<CBMenuEntry> collectionsMenu;
    std::vector<CBMenuEntry> moveToCollectionMenu;
    bool spinnerShown = false;
    std::string syncStatusText;
    std::string syncToolTip;
    std::string syncImage;
    // Grows with each selectItem call and is not emptied by clear(), so a test that selects
    // repeatedly looks at the end of the list.
    std::vector<platform::ManagedObjectPtr> selectedItems;

    // How many times a call was made.
    size_t count(const std::string& name) const;
    // Empties the log only. The stored values stay, so a placeholder or menu set earlier can still
    // be read after the counts start again from zero.
    void clear() { calls.clear(); }

    // The call is logged before the callback runs, so anything the callback triggers on this view
    // appears after the reload in the log. The check is needed because calling an empty
    // std::function throws.
    void reloadOutlineView() override {
        calls.push_back("reloadOutlineView");
        if (onReloadOutlineView) onReloadOutlineView();
    }
    // What a reload does besides being recorded (the list building handing the alphabet bar its items).
    std::function<void()> onReloadOutlineView;
    void updateCollectionView() override { calls.push_back("updateCollectionView"); }
    void setQuickSearchText(const std::string& text) override {
        calls.push_back("setQuickSearchText");
        quickSearchText = text;
    }
    void setQuickSearchPlaceholder(const std::string& text) override {
        calls.push_back("setQuickSearchPlaceholder");
        placeholder = text;
    }
    void setQuickSearchMenu(const std::vector<CBMenuEntry>& entries) override {
        calls.push_back("setQuickSearchMenu");
        quickSearchMenu = entries;
    }
    // Both values arrive in one call and make one log entry, so they always belong to the same
    // call.
    void setInstantSearch(bool active, bool oneLine) override {
        calls.push_back("setInstantSearch");
        instantSearchActive = active;
        instantSearchOneLine = oneLine;
    }
    void setAlphabetLabels(const std::vector<CBAlphabetLabel>& labels) override {
        calls.push_back("setAlphabetLabels");
        alphabetLabels = labels;
    }
    void setAlphabetBarHidden(bool hidden) override {
        calls.push_back("setAlphabetBarHidden");
        alphabetBarHidden = hidden;
    }
    void setCollectionButtons(const CBCollectionButtons& buttons) override {
        calls.push_back("setCollectionButtons");
        collectionButtons = buttons;
    }
    void setCollectionsMenu(const std::vector<CBMenuEntry>& entries) override {
        calls.push_back("setCollectionsMenu");
        collectionsMenu = entries;
    }
    void setMoveToCollectionMenu(const std::vector<CBMenuEntry>& entries) override {
        calls.push_back("setMoveToCollectionMenu");
        moveToCollectionMenu = entries;
    }
    void setSpinnerShown(bool shown) override {
        calls.push_back("setSpinnerShown");
        spinnerShown = shown;
    }
    void setSyncStatusText(const std::string& text) override {
        calls.push_back("setSyncStatusText");
        syncStatusText = text;
    }
    void setSyncStatusItem(const std::string& toolTip, const std::string& image) override {
        calls.push_back("setSyncStatusItem");
        syncToolTip = toolTip;
        syncImage = image;
    }
    void selectItem(const platform::ManagedObjectPtr& item) override {
        calls.push_back("selectItem");
        selectedItems.push_back(item);
    }
    void openCloudSyncWindow() override { calls.push_back("openCloudSyncWindow"); }
    // Keeps only the last identifier; earlier ones can be counted in the log but not read back.
    void selectFolderByID(const std::string& id) override {
        calls.push_back("selectFolderByID");
        folderID = id;
    }
    void showDetails(const platform::ManagedObjectPtr& collectible) override {
        calls.push_back("showDetails");
        shownDetails.push_back(collectible);
    }
    // Collects every item shown, in order, and like selectedItems is left alone by clear().
    std::vector<platform::ManagedObjectPtr> shownDetails;
    void restoreSelection() override { calls.push_back("restoreSelection"); }
    std::string folderID;
    void imagesNeedReload() override { calls.push_back("imagesNeedReload"); }
    void setJustSwitchedFolder() override { calls.push_back("setJustSwitchedFolder"); }
    void saveLayout() override { calls.push_back("saveLayout"); }
    // The argument is part of the logged name, so a test counts "autoShowFolders:YES" or
    // "autoShowFolders:NO"; the bare name gives 0.
    void autoShowFolders(bool show) override { calls.push_back(show ? "autoShowFolders:YES" : "autoShowFolders:NO"); }
    // One call replaces all three menus and the title together, so a test never sees a menu from
    // one call beside a title from another.
    void setGroupingMenus(const std::vector<CBMenuEntry>& p, const std::vector<CBMenuEntry>& f,
                          const std::vector<CBMenuEntry>& t, const std::string& title) override {
        calls.push_back("setGroupingMenus");
        groupingPopup = p;
        foldersMenu = f;
        treeFoldersMenu = t;
        groupingTitle = title;
    }
    std::vector<CBMenuEntry> groupingPopup, foldersMenu, treeFoldersMenu;
    std::string groupingTitle;
};

// Compares whole names and covers the calls since the last clear(). A name that was never logged
// gives 0, so a misspelt name would pass a check for no calls.
inline size_t RecordingMainWindowView::count(const std::string& name) const {
    size_t n = 0;
    for (const std::string& c : calls) n += c == name ? 1 : 0;
    return n;
}

}  // namespace trovex::browsetest
