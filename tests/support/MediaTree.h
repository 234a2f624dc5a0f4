#pragma once

#include <string>

namespace trovex::testsupport {

// Builds the media folder tree of the add-or-link files tests under root: 30 files with two DVD folders, text and
// picture files, episode files, a link that leads back up (a loop), a pipe named like a movie, a folder nobody may
// read ("Locked") and a movie 25 folders deep. The scan lists 15 titles from it.
void makeMediaTree(const std::string& root);

}  // namespace trovex::testsupport
