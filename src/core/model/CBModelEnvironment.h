#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace trovex {

// What the model needs to know of the running application without depending on it: the image folder of
// the open database and the folder of the application's resources. The document and the application set
// the providers when they start; until then there is no image folder, and resources are looked for in
// "resources" beside the program.
class CBModelEnvironment {
public:
    using FolderProvider = std::function<std::optional<std::string>()>;

    // The open database's image folder (the package's "Images" folder); nullopt when no database is open.
    static std::optional<std::string> internalCoverDirectory();
    static void setInternalCoverDirectoryProvider(FolderProvider provider);

    // The full path of a resource file of the application.
    static std::string resourcePath(std::string_view name);
    static void setResourceFolderProvider(FolderProvider provider);
};

}  // namespace trovex
