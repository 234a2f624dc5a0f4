#pragma once

#include <functional>
#include <string>

namespace trovex::platform::net {

// Packs a folder into a zip archive, every entry named under the folder's own name ("synch/a.xml",
// "synch/covers/1.jpg"), files in name order. progress gets the share done (0 to 1) while the archive is
// written; cancel is asked as it goes and, answering true, stops the writing and leaves no archive behind.
// An archive already at archivePath is replaced. false with error filled on any failure.
bool zipFolder(const std::string& folder, const std::string& archivePath, const std::function<void(double)>& progress,
               const std::function<bool()>& cancel, std::string* error = nullptr);

}  // namespace trovex::platform::net
