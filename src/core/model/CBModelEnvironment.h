#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace trovex {

// What the model needs to know of the open database without depending on the document: its image
// folder. The document sets the provider when it opens; until then there is no image folder.
class CBModelEnvironment {
public:
    using FolderProvider = std::function<std::optional<std::string>()>;

    // The open database's image folder (the package's "Images" folder); nullopt when no database is open.
    static std::optional<std::string> internalCoverDirectory();
    static void setInternalCoverDirectoryProvider(FolderProvider provider);
};

}  // namespace trovex
