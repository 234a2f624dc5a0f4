#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace trovex::CBResources {

// The application's resources folder: "resources" beside the running executable when an installed copy
// is there, else the source tree's resources folder. A provider set by the application (or a test)
// takes precedence.
std::string resourcesFolder();
using FolderProvider = std::function<std::optional<std::string>()>;
void setResourceFolderProvider(FolderProvider provider);

// The full path of a resource file: "<resources>/<name>".
std::string resourcePath(std::string_view name);
// "<resources>/icons".
std::string iconsFolder();
// The defaults list registered as the user defaults' registration domain at launch: "Defaults.plist".
std::string defaultsListPath();

}  // namespace trovex::CBResources
