#pragma once

namespace trovex::CBOnlineServices {

// Connects the on-line layer to the layers below: the model's search maker (an item's search request
// becomes a movie search), the quick-search image downloader, the shared cover downloader and the movie
// searches' result parser. Called by the application at start and by test set-ups; uninstall() removes them.
void install();
void uninstall();

}  // namespace trovex::CBOnlineServices
