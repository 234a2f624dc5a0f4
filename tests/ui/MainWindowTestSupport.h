#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/browse/CBLayoutWindowController.h"

namespace trovex {
class CBApplication;
class CBApplicationDelegate;
class CBDocument;
class CBMovieApplicationDelegate;
}  // namespace trovex

namespace trovex::uitest {

// The main window on document as the program shows it: 1100 × 760, the application's main window, the database
// loaded into it and its list filled (a failure to settle is recorded).
std::unique_ptr<ui::CBLayoutWindowController> showMainWindow(CBMovieApplicationDelegate& delegate,
                                                             const std::shared_ptr<CBDocument>& document,
                                                             ui::CBLayoutWindowController::Commands commands = {});

// Waits until the list's reload has restored its session (rows and selection), then lets the paints that follow
// run; false when it never did.
bool listSettled(ui::CBLayoutWindowController& window);

// The document's folders group its movies by these folder keys, one level each (a stored folder set of that name,
// made current); the window shows them once its list is reloaded.
void storeFolders(CBDocument& document, CBApplicationDelegate& delegate, const std::vector<std::string>& keys,
                  const std::string& name = "Grouping");
// The same by genre, in a set named "Genres".
void storeGenreFolders(CBDocument& document, CBApplicationDelegate& delegate);

// Sorts the window's list by the release year alone, chosen in Choose Sort Fields… from the View menu as a person does
// with the keyboard (every field chosen before taken away first); newest first when descending.
void chooseTheYearAloneToSortBy(ui::CBLayoutWindowController& window, bool descending);

// The window gone (no longer the application's main window), the document let go and every document of app closed.
void closeMainWindow(std::unique_ptr<ui::CBLayoutWindowController>& window, std::shared_ptr<CBDocument>& document,
                     CBApplication& app);

}  // namespace trovex::uitest
