/*
 * Opens the preferences window through a seam that another layer may install, and brings the main
 * window up to date afterwards. The general entry point reads the display settings before and
 * after the window runs and calls only the refresh seams those differences need. The entry points
 * for single panes just open the window and refresh nothing.
 */
#include <cstdint>
#include <vector>

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBPreferencesRows.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/support/CBDebugger.h"
#include "platform/UserDefaults.h"

namespace trovex {

namespace {

std::vector<int64_t> readDisplaySettings() {
    std::vector<int64_t> values;
    for (const std::string& key : CBPreferencesRows::displayKeys())
        values.push_back(platform::UserDefaults::standard().integerForKey(key));
    return values;
}

// Calling an empty std::function throws, so a seam that nobody installed is skipped.
void callPreferencesSeam(const std::function<void()>& seam) {
    if (seam) seam();
}

}  // namespace

bool CBApplicationDelegate::runPreferencesWindow(CBPreferencesPane pane) {
    const CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (!seams.runPreferencesWindow) {
        CB_DEBUG("The preferences window is not installed");
        return false;
    }
    seams.runPreferencesWindow(pane);
    return true;
}

void CBApplicationDelegate::showPreferences() {
    // Must be read before the window runs, or there is nothing to compare with.
    std::vector<int64_t> before = readDisplaySettings();
    if (!runPreferencesWindow(CBPreferencesPane::Default)) return;
    std::vector<int64_t> after = readDisplaySettings();
    const CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    // The first six change what the folders and columns show; the last the collection buttons.
    const size_t buttons = before.size() - 1;
    // With seven keys, buttons is 6: indexes 0 to 5 are compared here and index 6 below, so the
    // order of displayKeys matters.
    if (!std::equal(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(buttons), after.begin())) {
        callPreferencesSeam(seams.reloadOutlineView);
        callPreferencesSeam(seams.setupTableColumns);
    }
    if (before[buttons] != after[buttons]) callPreferencesSeam(seams.updateCollectionButtons);
    // These two run even when no display setting changed.
    callPreferencesSeam(seams.refreshDetailView);
    callPreferencesSeam(seams.startAutoSync);
}

void CBApplicationDelegate::showOnlineSearch() { (void)runPreferencesWindow(CBPreferencesPane::OnlineSearch); }
void CBApplicationDelegate::showAutoCapitalization() {
    (void)runPreferencesWindow(CBPreferencesPane::AutoCapitalization);
}
void CBApplicationDelegate::showRecognizedArticles() {
    (void)runPreferencesWindow(CBPreferencesPane::RecognizedArticles);
}
void CBApplicationDelegate::showFolders() { (void)runPreferencesWindow(CBPreferencesPane::Folders); }

}  // namespace trovex
