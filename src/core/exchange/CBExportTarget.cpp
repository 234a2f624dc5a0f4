/*
 * Tells whether an export path, or the file its links lead to, has its folder inside a
 * collection's package, and if so returns the message refusing it.
 */
#include "core/exchange/CBExportTarget.h"

#include <filesystem>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/exchange/ExportFile.h"
#include "platform/Paths.h"

namespace trovex::CBExportTarget {

std::optional<std::string> collectionRefusal(const CBDocument* document, const std::string& path) {
    CBApplicationDelegate* delegate = document ? document->application().delegate() : nullptr;
    // With no document or delegate there is nothing to ask, so the path is not refused.
    if (!delegate) return std::nullopt;
    const std::string chosen = platform::Paths::expandTilde(path);
    const std::string target = ExportFile::linkTarget(chosen);
    for (const std::string& file : {chosen, target}) {
        if (file.empty()) continue;
        const std::string folder = std::filesystem::path(file).parent_path().string();
        // A bare name such as "list.xml" has an empty parent, so "." is asked about instead.
        if (std::optional<std::string> package = delegate->packageHolding(folder.empty() ? "." : folder))
            return "\"" + chosen + "\" is inside the collection \"" + *package +
                   "\": an export there could replace the collection's own files. Choose a file outside it.";
    }
    return std::nullopt;
}

}  // namespace trovex::CBExportTarget
