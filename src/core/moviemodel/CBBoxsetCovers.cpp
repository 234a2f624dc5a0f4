/*
 * Names, stores, replaces and removes the cover files of a box set. loadCoverFromFile reads the
 * source and gets a folder, then hands the bytes to saveCoverData, which checks them, writes the
 * new file and only then changes the attribute and drops the replaced file. A failure up to the
 * write returns false and leaves the attribute as it was. Reading, writing and the rule on which
 * files may go are left to CBImageFiles.
 */
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/model/CBImageFiles.h"
#include "core/model/CBModelEnvironment.h"
#include "core/moviemodel/CBBoxset.h"
#include "core/support/CBDebugger.h"
#include "platform/Paths.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

namespace fs = std::filesystem;

namespace {

void fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

}  // namespace

// The letter keeps front and back apart: for id 12, tag 2 gives a name starting with "box_12_b_".
// Any other tag leaves the letter empty ("box_12__"); saveCoverData refuses such tags before it
// asks for a name.
std::string CBBoxset::boxsetGenerateImageFileName(int tag, platform::ImageFormat format) const {
    const char* kind = tag == 1 ? "f" : tag == 2 ? "b" : "";
    return "box_" + std::to_string(uniqueIDValue()) + "_" + kind + "_" + CBImageFiles::fileNamePart(displayName()) +
           "." + CBImageFiles::extensionFor(format);
}

bool CBBoxset::canDeleteCurrentCoverAtPath(std::string_view value) {
    return CBImageFiles::canDeleteCurrentCoverAtPath(value);
}

bool CBBoxset::loadCoverFromFile(const std::string& sourcePath, int tag, std::string* error) {
    std::string why;
    std::optional<std::vector<uint8_t>> data = CBImageFiles::readFile(sourcePath, &why);
    if (!data) {
        fail(error, "The file \"" + sourcePath + "\" could not be read (" + why + ").");
        return false;
    }
    // The source is read first, so an unreadable file fails before a folder is prepared.
    std::optional<CBImageFiles::Storage> storage = CBImageFiles::preparedStorage(error);
    if (!storage) return false;
    return saveCoverData(*data, storage->folder, tag, storage->internal, error);
}

bool CBBoxset::saveCoverData(std::span<const uint8_t> data, const std::string& directory, int tag,
                             bool isInternalStorage, std::string* error) {
    CB_DEBUG("Save boxset cover for: " + description());
    if (tag != 1 && tag != 2) {
        fail(error, "A box set has only a front and a back cover.");
        return false;
    }
    std::optional<platform::ImageFormat> format = CBImageFiles::checkImageData(data, error);
    if (!format) return false;
    std::optional<std::string> named =
        CBImageFiles::nameForNewPicture(directory, boxsetGenerateImageFileName(tag, *format), isInternalStorage,
                                        tag == 1 ? frontCover() : backCover(), error);
    if (!named) return false;
    const std::string& name = *named;
    // A failed write changes nothing: neither the old file nor the attribute.
    std::optional<std::string> target =
        CBImageFiles::writeCoverFile(data, directory, name, managedObjectContext(), error);
    if (!target) return false;

    const std::string reference = isInternalStorage ? name : *target;
    // Copied before the setter runs, because the steps below still need the replaced value.
    const std::string old = tag == 1 ? frontCover() : backCover();
    if (tag == 1) setFrontCover(reference);
    if (tag == 2) setBackCover(reference);
    // An unchanged value still names the current cover, so its file must not be removed.
    if (old.empty() || old == reference) return true;
    // The replaced file goes when it lies in the user's image folder (judged on its full path, so files of
    // the database's own folder stay, as other items may still show them).
    std::optional<std::string> oldPath = CBImageFiles::resolveStoredValue(old);
    // Two different values can resolve to one file, such as a bare name and its full path;
    // comparing with the target keeps the cover just written.
    if (!oldPath || *oldPath == *target || !canDeleteCurrentCoverAtPath(*oldPath)) return true;
    // Undo needs the contents, so they are read before the removal. A file that cannot be read
    // stays on disk, and the save still succeeds.
    std::optional<std::vector<uint8_t>> oldData = CBImageFiles::readFile(*oldPath);
    if (!oldData) return true;
    std::error_code ec;
    platform::ManagedObjectContext* context = managedObjectContext();
    if (fs::remove(*oldPath, ec))
        CBImageFiles::registerFileRestore(context ? context->undoManager() : nullptr, context, *oldPath,
                                          std::move(oldData), {});
    return true;
}

// Paths are resolved now, while the attributes can be read, but removal waits until the deletion
// is saved.
void CBBoxset::prepareForDeletion() {
    CBLookupItemMovie::prepareForDeletion();
    std::vector<std::string> paths;
    for (const std::string& value : {frontCover(), backCover()}) {
        if (!canDeleteCurrentCoverAtPath(value)) continue;
        if (std::optional<std::string> path = CBImageFiles::resolveStoredValue(value)) paths.push_back(*path);
    }
    CBImageFiles::removeFilesAfterDeletionIsSaved(*this, paths);
}

}  // namespace trovex
