/*
 * Finds picture files in the image folder that no stored image value refers to, and moves the ones
 * the person checks to the trash. scan picks the folder from the preferences, has referencedFiles
 * resolve the stored values to one form of path, and fills images_ with the pictures not in that
 * set. The checks, counts, sizes and removal then work on images_, so scan has to run first and a
 * new scan drops the old checks. removeImages asks for confirmation and keeps what was not trashed
 * in the list.
 */
#include "core/media/CBOrphanImagesController.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <unordered_set>
#include <utility>

#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/media/CBFileLink.h"
#include "core/media/CBImageFileIdentity.h"
#include "core/model/CBImageReferences.h"
#include "core/support/CBMessageService.h"
#include "platform/NumberText.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

namespace trovex {

namespace {

std::string megabytes(double value) { return platform::fixedText(value, 2) + " MB"; }

bool isPictureName(const std::string& name) {
    // The text after the last dot decides: "a.b.png" is looked up as "png", and a name without a
    // dot is no picture.
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    static const std::set<std::string> extensions{"jpg", "png", "gif", "bmp", "tiff"};
    return extensions.count(name.substr(dot + 1)) != 0;
}

}  // namespace

std::string CBOrphanImageItem::fileName() const {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

CBOrphanImagesController::CBOrphanImagesController(CBDocument& document, Trasher trash)
    : document_(document), trash_(std::move(trash)) {}

std::optional<std::unordered_set<std::string>> CBOrphanImagesController::referencedFiles(
    CBImageFileIdentity& identity) const {
    std::unordered_set<std::string> files;
    auto context = document_.managedObjectContext();
    if (!context) return files;
    platform::StoreError error;
    const std::vector<std::string> stored = CBImageReferences::referencedImageValues(*context, &error);
    // A failed read has to stay distinct from an empty set: taken as one, it would list every
    // picture in the folder as unused. nullopt makes scan stop with an empty list.
    if (error.code != platform::StoreError::None) {
        CBAlert alert;
        alert.message = "The images could not be checked";
        alert.informativeText = "The pictures the database uses could not be read, so none is listed: " +
                                (error.message.empty() ? std::string("unknown reason") : error.message);
        alert.style = CBAlertStyle::Warning;
        (void)CBMessageService::shared().runAlert(alert);
        return std::nullopt;
    }
    // "~/…", bare names and full paths through any link name the same file once resolved.
    for (const std::string& value : stored) files.insert(identity.canonicalStored(value));
    return files;
}

void CBOrphanImagesController::scan() {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const std::string userFolder =
        platform::Paths::expandTilde(defaults.stringForKey("kPreferencesSaveImageFolder").value_or(""));
    // The user's folder is scanned only when the preference is exactly 2 and a path is set;
    // otherwise the package's image folder is.
    scansUserFolder_ = defaults.integerForKey("kPreferencesSaveImageIn") == 2 && !userFolder.empty();
    const std::string internalFolder = CBFileLink::withoutTrailingSlash(document_.internalCoverDirectory());
    directoryPath_ = CBFileLink::withoutTrailingSlash(scansUserFolder_ ? userFolder : internalFolder);
    // Cleared before the stored values are read, so a failed read does not leave the rows of an
    // earlier scan on show for deletion.
    images_.clear();
    CBImageFileIdentity identity(internalFolder);
    std::optional<std::unordered_set<std::string>> referenced = referencedFiles(identity);
    if (!referenced) return;
    std::vector<std::string> names;
    // A folder that cannot be opened leaves names empty, and the list with it.
    if (DIR* dir = opendir(directoryPath_.c_str())) {
        while (dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
        closedir(dir);
    }
    // Resolved once for the folder; the names are joined to it below, which matches the form
    // referencedFiles produced without resolving file by file.
    const std::string scannedFolder = identity.canonicalFolder(directoryPath_);
    for (const std::string& name : names) {
        if (!isPictureName(name)) continue;
        const std::string path = directoryPath_ + "/" + name;
        struct stat info {};
        // Drops folders that carry a picture's name, such as "old.png". stat follows links, so a
        // link to a regular file is listed, with the size of the file it leads to.
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        // The root folder already ends in a slash; joining it like the others would give
        // "//a.jpg", which the set would not contain.
        if (referenced->contains(scannedFolder == "/" ? "/" + name : scannedFolder + "/" + name)) continue;
        // A file of 2,500,000 bytes is kept as 2.5, unchecked, so nothing is marked for deletion
        // until the person does it.
        images_.push_back(CBOrphanImageItem{path, static_cast<double>(info.st_size) / 1000000.0, false});
    }
}

std::string CBOrphanImagesController::folderNote() const {
    std::string note = "Image folder: " + directoryPath_;
    if (scansUserFolder_)
        note +=
            "\nThis is a folder of your own: pictures you keep there for other purposes may be listed too. Check "
            "each image before you delete it.";
    return note;
}

std::string CBOrphanImagesController::databaseNote() const { return "Database: " + document_.fileURL().value_or(""); }

void CBOrphanImagesController::setChecked(const std::vector<size_t>& rows, bool checked) {
    // Row numbers beyond the list are ignored, for instance from a selection made before the list
    // became shorter.
    for (size_t row : rows)
        if (row < images_.size()) images_[row].isChecked = checked;
}

void CBOrphanImagesController::selectAll(bool checked) {
    for (CBOrphanImageItem& image : images_) image.isChecked = checked;
}

std::string CBOrphanImagesController::countText() const {
    const auto checked = std::count_if(images_.begin(), images_.end(), [](const auto& i) { return i.isChecked; });
    return std::to_string(checked) + " of " + std::to_string(images_.size()) + " images";
}

std::string CBOrphanImagesController::sizeText() const {
    double checked = 0;
    double all = 0;
    // Sizes are added up unrounded and formatted at the end: three pictures of 0.004 MB show as
    // 0.01 MB, not as 0.00.
    for (const CBOrphanImageItem& image : images_) {
        all += image.size;
        if (image.isChecked) checked += image.size;
    }
    std::string first = megabytes(checked);
    return first + " of " + megabytes(all);
}

bool CBOrphanImagesController::deleteEnabled() const {
    return std::any_of(images_.begin(), images_.end(), [](const auto& i) { return i.isChecked; });
}

bool CBOrphanImagesController::removeImages() {
    const auto checked = std::count_if(images_.begin(), images_.end(), [](const auto& i) { return i.isChecked; });
    // Ends before the question is asked when nothing is checked or no trasher was given; calling
    // an empty std::function would throw.
    if (checked == 0 || !trash_) return false;
    CBAlert question;
    question.message = "Delete Selected Images";
    question.informativeText = "The selected " + std::to_string(checked) +
                               " image files will be deleted and moved to the trash. Are you sure?";
    question.buttons = {"Yes", "No"};
    // The answer is the button's place in the list, so 0 is "Yes" and anything else leaves the
    // files alone.
    if (CBMessageService::shared().runAlert(question) != 0) return false;
    std::vector<std::string> failures;
    std::vector<CBOrphanImageItem> kept;
    for (CBOrphanImageItem& image : images_) {
        if (!image.isChecked) {
            // Moving items out of images_ is fine because the whole list is replaced by kept after
            // the loop. Their order is preserved.
            kept.push_back(std::move(image));
            continue;
        }
        std::string error;
        if (trash_(image.path, &error)) continue;
        // The path has to be read before the item is moved into kept on the next line. The item
        // goes there with its check still set, so the person can try again.
        failures.push_back(image.path + ": " + (error.empty() ? "unknown reason" : error));
        kept.push_back(std::move(image));
    }
    images_ = std::move(kept);
    if (!failures.empty()) {
        CBAlert alert;
        alert.message = "Some images could not be moved to the trash";
        alert.style = CBAlertStyle::Warning;
        for (const std::string& line : failures)
            alert.informativeText += (alert.informativeText.empty() ? "" : "\n") + line;
        (void)CBMessageService::shared().runAlert(alert);
    }
    // Confirmed and carried out counts as true, even if some files could not be moved.
    return true;
}

std::string CBOrphanImagesController::helpURL() {
    return CBMovieApplicationDelegate::serviceHost(CBMovieApplicationDelegate::Service::MakerSite) +
           "/movie/manual/macos/topic/orphaned-images";
}

}  // namespace trovex
