#pragma once

#include <string>

namespace trovex::CBResources {

// The application's resources folder: "resources" beside the running executable when an installed copy
// is there, else the source tree's resources folder.
std::string resourcesFolder();
// "<resources>/icons".
std::string iconsFolder();
// The defaults list registered as the user defaults' registration domain at launch: "Defaults.plist".
std::string defaultsListPath();

}  // namespace trovex::CBResources
