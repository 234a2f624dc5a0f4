#pragma once

namespace trovex::CBOnlineServices {

// Connects the on-line layer to the layers below: the model's search maker (an item's search request
// becomes a movie search), the quick-search image downloader and the shared cover downloader. Called by
// the application at start and by test set-ups; uninstall() removes all three.
void install();
void uninstall();

}  // namespace trovex::CBOnlineServices
