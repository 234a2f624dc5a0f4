#include "core/media/CBOrphanImagesController.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/media/CBFileLink.h"
#include "core/support/CBMessageService.h"
#include "platform/UserDefaults.h"

namespace trovex {

namespace {

std::string megabytes(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.02f MB", value);
    return buffer;
}

bool isPictureName(const std::string& name) {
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

std::vector<std::string> CBOrphanImagesController::referencedImages() const {
    std::vector<std::string> stored;
    auto take = [&stored](const platform::ManagedObjectPtr& object, std::initializer_list<const char*> keys) {
        for (const char* key : keys) {
            if (!object->entity().hasAttribute(key)) continue;
            platform::Value value = object->valueForKey(key);
            if (!value.isNull() && !value.stringValue().empty()) stored.push_back(value.stringValue());
        }
    };
    for (const platform::ManagedObjectPtr& item : document_.allRootObjects())
        take(item, {"FrontCover", "BackCover", "PreviewArt", "MoviePoster", "Backdrop"});
    if (auto context = document_.managedObjectContext()) {
        for (const platform::ManagedObjectPtr& name : context->objectsOfEntity("LookupItemDelegate"))
            take(name, {"Image", "TemplateImage"});
        for (const platform::ManagedObjectPtr& boxset : context->objectsOfEntity("Boxset"))
            take(boxset, {"FrontCover", "BackCover"});
    }
    // A full path into the database's own folder names the same file as its bare name there.
    const std::string internal = CBFileLink::withoutTrailingSlash(document_.internalCoverDirectory());
    const size_t count = stored.size();
    for (size_t i = 0; i < count; ++i) {
        size_t slash = stored[i].rfind('/');
        if (slash != std::string::npos && stored[i].substr(0, slash) == internal)
            stored.push_back(stored[i].substr(slash + 1));
    }
    return stored;
}

void CBOrphanImagesController::scan() {
    std::vector<std::string> referenced = referencedImages();
    std::sort(referenced.begin(), referenced.end());
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const std::string userFolder = defaults.stringForKey("kPreferencesSaveImageFolder").value_or("");
    scansUserFolder_ = defaults.integerForKey("kPreferencesSaveImageIn") == 2 && !userFolder.empty();
    directoryPath_ =
        CBFileLink::withoutTrailingSlash(scansUserFolder_ ? userFolder : document_.internalCoverDirectory());
    images_.clear();
    std::vector<std::string> names;
    if (DIR* dir = opendir(directoryPath_.c_str())) {
        while (dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
        closedir(dir);
    }
    for (const std::string& name : names) {
        if (!isPictureName(name)) continue;
        const std::string path = directoryPath_ + "/" + name;
        struct stat info {};
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        const std::string& compared = scansUserFolder_ ? path : name;
        if (std::binary_search(referenced.begin(), referenced.end(), compared)) continue;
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
    if (checked == 0 || !trash_) return false;
    CBAlert question;
    question.message = "Delete Selected Images";
    question.informativeText = "The selected " + std::to_string(checked) +
                               " image files will be deleted and moved to the trash. Are you sure?";
    question.buttons = {"Yes", "No"};
    if (CBMessageService::shared().runAlert(question) != 0) return false;
    std::vector<std::string> failures;
    std::vector<CBOrphanImageItem> kept;
    for (CBOrphanImageItem& image : images_) {
        if (!image.isChecked) {
            kept.push_back(std::move(image));
            continue;
        }
        std::string error;
        if (trash_(image.path, &error)) continue;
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
    return true;
}

std::string CBOrphanImagesController::helpURL() {
    return CBMovieApplicationDelegate::serviceHost(CBMovieApplicationDelegate::Service::MakerSite) +
           "/movie/manual/macos/topic/orphaned-images";
}

}  // namespace trovex
