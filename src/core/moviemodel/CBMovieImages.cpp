#include <filesystem>
#include <optional>
#include <string>

#include "core/model/CBImageFiles.h"
#include "core/model/CBModelEnvironment.h"
#include "core/moviemodel/CBBoxset.h"
#include "core/moviemodel/CBMovie.h"
#include "core/support/CBResources.h"
#include "platform/image/ImageFormat.h"
#include "platform/image/ImageSize.h"

namespace trovex {

using platform::Value;
namespace fs = std::filesystem;

namespace {

bool isReadableImage(const std::optional<std::string>& path) {
    if (!path) return false;
    std::optional<platform::ImageFormat> format = platform::detectImageFormatOfFile(*path);
    return format && platform::canDecodeImageFormat(*format);
}

// Front covers wider than this are worth sending to the cloud.
constexpr uint32_t kCustomImageWidth = 420;

}  // namespace

Value CBMovie::imageRepresentation() const {
    // frontCoverImageLocation falls back to the poster; the browser shows the real cover first.
    std::optional<std::string> front = CBImageFiles::resolveStoredValue(frontCover());
    if (isReadableImage(front)) return Value(*front);
    std::optional<std::string> poster = moviePosterImageLocation();
    if (isReadableImage(poster)) return Value(*poster);
    return Value(CBResources::resourcePath("mainitem.png"));
}

void CBMovie::autoMarkCustomImage() {
    std::optional<std::string> path = frontCoverImageLocationForUpload();
    if (!path) return;
    // The header tells the width: decoding every cover of a large database took most of the run.
    std::optional<platform::ImageSize> size = platform::imageSizeOfFile(*path);
    if (!size || size->width <= kCustomImageWidth) return;
    if (!syncFrontCover() && respondsToSelector("setDirty:")) perform("setDirty:", {Value(true)});
    setSyncFrontCover(true);
}

void CBMovie::resolveImageFilePaths(const std::string& folder) {
    CBCollectible::resolveImageFilePaths(folder);
    CBBoxset* set = boxset();
    if (folder.empty() || !set) return;
    std::optional<std::string> internalFolder = CBModelEnvironment::internalCoverDirectory();
    auto take = [&](const std::string& stored, const char* suffix) -> std::string {
        if (stored.empty()) return {};
        std::string source = resolveFilePath(stored, folder);
        if (source.empty()) return {};
        std::string written = loadImageFromFile(source, suffix);
        if (written.empty()) return {};
        // A file of the database's own image folder is stored by its bare name, so that it moves with it.
        fs::path file(written);
        if (internalFolder && file.parent_path().lexically_normal() == fs::path(*internalFolder).lexically_normal())
            return file.filename().string();
        return written;
    };
    if (std::string front = take(set->frontCover(), "bxf"); !front.empty()) set->setFrontCover(front);
    if (std::string back = take(set->backCover(), "bxb"); !back.empty()) set->setBackCover(back);
}

}  // namespace trovex
