#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Value.h"

namespace trovex {

class CBDocument;
class CBSearchResult;
class CBSearchImagesController;

// The openers of the find-cover window: the application's cover search for the main window's selected item,
// and the edit window's and the pick-list manager's search for an image kind. Main thread only.
namespace CBFindCover {

// The image kinds of the openers' tags.
enum Kind : int64_t { kFront = 1, kBack = 2, kPreviewArt = 3, kPoster = 4, kBackdrop = 5, kLastBackdrop = 7 };

// The find-cover window's controller for an item (a movie or a box set) and a kind: its keywords (backdrops
// add the additional ones of a movie), its parameters with the kind's "imagetype" for kinds 3 to 7, its
// notification parameters, the service told only for the front cover, the credit line for posters, and the
// keyword panel hidden for a box set's kinds 4 and 5. Null for an item that takes no part in cover searches.
std::shared_ptr<CBSearchImagesController> controllerFor(const platform::ObjectPtr& item, int64_t kind);

// Runs the window for the item and kind; the path of the chosen picture (a temporary file the caller takes
// over), nullopt when none was chosen or the window cannot be shown.
std::optional<std::string> findCover(const platform::ObjectPtr& item, int64_t kind);

// The add window's cover search for an on-line result: its barcode, title and format as keywords, its ids and
// the adult setting as parameters, no notification. Null without a result.
std::shared_ptr<CBSearchImagesController> controllerForResult(const CBSearchResult* result);
// Runs that window; the chosen picture becomes the result's local front cover (and, once its details are
// in, the front cover its details name). True when a picture was taken.
bool searchImagesForResult(const std::shared_ptr<CBSearchResult>& result);

// The application's cover search: the chosen picture becomes the selected item's front cover (marked for the
// cloud sync), then the collection is saved and the main window shows it.
void searchImagesForSelectedItem(CBDocument& document);

}  // namespace CBFindCover

}  // namespace trovex
