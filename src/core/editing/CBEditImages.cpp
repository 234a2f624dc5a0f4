/*
 * Holds the image path chosen for each kind during an edit and writes the paths to the items at
 * commit. Chosen files, dropped files, dropped data and web pictures are checked first and then
 * meet in setCover, which records the path and notifies the changed_ callback. begin fills the
 * paths and end empties them, so commit belongs between the two. Web pictures are fetched on a
 * separate thread and handed back through the main queue, where a token renewed by begin and end
 * shows whether their edit is still open.
 */
#include "core/editing/CBEditImages.h"

#include <filesystem>
#include <thread>

#include "core/model/CBCollectible.h"
#include "core/model/CBCoverDownloader.h"
#include "core/model/CBImageFiles.h"
#include "core/model/CBString.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/image/ImageCodec.h"
#include "platform/store/ManagedObject.h"

namespace trovex {

namespace fs = std::filesystem;
using platform::Value;

namespace {

// The kinds an edit keeps a path for, in the order the commit writes them.
constexpr int64_t kKeptKinds[] = {1, 2, 4, 5};
constexpr auto kDownloadTimeout = std::chrono::seconds(30);

bool hasKey(const platform::Object& item, const char* key) {
    const auto* object = dynamic_cast<const platform::ManagedObject*>(&item);
    // An object that is not a ManagedObject has no entity to ask and is taken to have the key.
    return !object || object->entity().attribute(key);
}

}  // namespace

const char* CBEditImages::keyForTag(int64_t tag) { return CBImageFiles::attributeForKind(tag); }

int64_t CBEditImages::kindForTag(int64_t tag) {
    if (tag == 1 || tag == 2 || tag == 4) return tag;
    // Tags 5, 6 and 7 share one path. The 0 for other tags makes the setters refuse them.
    if (tag >= 5 && tag <= 7) return 5;
    return 0;
}

CBEditImages::DropAction CBEditImages::dropActionForPreference(int64_t preference) {
    if (preference == 1) return DropAction::Copy;
    if (preference == 2) return DropAction::Link;
    return DropAction::Ask;
}

// ---- The edit ----

void CBEditImages::begin(const Objects& items, bool multiple) {
    // Replacing the token expires the weak references held by downloads of an earlier edit, so
    // their pictures cannot land in this one.
    generation_ = std::make_shared<int>(0);
    multiple_ = multiple;
    paths_.clear();
    droppedImageFile_.reset();
    // If several items are passed to a single edit, the last one supplies the paths.
    const platform::ObjectPtr item = items.empty() ? nullptr : items.back();
    for (int64_t kind : kKeptKinds) {
        if (multiple) {
            // A path has three states: the empty text in a multiple edit means the items keep
            // their own images, nullopt means no image, and other text names the file.
            paths_[kind] = std::string();
        } else if (item && hasKey(*item, keyForTag(kind))) {
            Value stored = item->valueForKey(keyForTag(kind));
            paths_[kind] = stored.isNull() ? Path() : Path(stored.stringValue());
        } else {
            paths_[kind] = std::nullopt;
        }
        if (changed_) changed_(kind);
    }
}

void CBEditImages::end() {
    generation_ = std::make_shared<int>(0);
    paths_.clear();
    droppedImageFile_.reset();
}

CBEditImages::Path CBEditImages::path(int64_t tag) const {
    auto found = paths_.find(kindForTag(tag));
    // An unknown tag maps to kind 0, which is not in the map, and so reads as no image.
    return found == paths_.end() ? std::nullopt : found->second;
}

void CBEditImages::setCover(int64_t tag, Path path) {
    const int64_t kind = kindForTag(tag);
    if (kind == 0) return;
    paths_[kind] = std::move(path);
    if (changed_) changed_(kind);
}

namespace {

// Tells the person why a chosen file is not taken (unread: why it could not be read); false when it was refused.
bool acceptImageData(const std::string& file, const std::optional<std::vector<uint8_t>>& data,
                     const std::string& unread) {
    std::string reason;
    if (!data) {
        reason = "The file cannot be read (" + unread + ").";
    } else if (!CBImageFiles::checkImageData(*data, &reason)) {
        // A picture too large is no damaged one: its reason says all. (Its size is refused before any decoding.)
        platform::ImageError failure;
        if (platform::decodeImage(*data, &failure) || failure.code != platform::ImageError::TooLarge)
            reason = "The file is damaged or is not a PNG or JPEG image. " + reason;
    } else {
        return true;
    }
    CBAlert alert;
    alert.message = "The image \"" + fs::path(file).filename().string() + "\" cannot be used.";
    alert.informativeText = reason;
    alert.buttons = {"OK"};
    (void)CBMessageService::shared().runAlert(alert);
    return false;
}

}  // namespace

bool CBEditImages::setChosenFile(int64_t tag, const std::string& file) {
    if (kindForTag(tag) == 0) return false;
    std::string unread;
    // The message is passed by reference, so acceptImageData sees what readFile wrote into it,
    // whichever argument is evaluated first.
    if (!acceptImageData(file, CBImageFiles::readFile(platform::Paths::expandTilde(file), &unread), unread))
        return false;
    // The path is kept as given, with its tilde; it is expanded only for reading and showing.
    setCover(tag, file);
    return true;
}

CBEditImages::Shown CBEditImages::shown(int64_t tag, const std::string& imageFolder) const {
    Shown out;
    const Path p = path(tag);
    // In a multiple edit the empty text shows "Multiple" and nullopt shows "Clear"; in a single
    // edit both fall through to "No image" with an empty label.
    if (multiple_ && p && p->empty()) {
        out.label = out.message = "Multiple";
        return out;
    }
    if (!p || p->empty()) {
        out.label = multiple_ ? "Clear" : "";
        out.message = multiple_ ? "Clear" : "No image";
        return out;
    }
    // A temporary file gets an empty label, but its picture is still shown through out.file.
    out.label = isTemporaryFile(*p) ? std::string() : *p;
    std::string file = platform::Paths::expandTilde(*p);
    // A bare name is an image kept inside the database's image folder.
    if (fs::path(file).filename() == fs::path(file)) file = (fs::path(imageFolder) / file).string();
    out.file = file;
    return out;
}

// ---- Drops ----

bool CBEditImages::didDroppedFile(const std::string& path, int64_t tag, int64_t preference) {
    // True means the drop is dealt with, even if the file was refused. False means the path is
    // waiting for processDroppedImageFile to bring the person's choice.
    switch (dropActionForPreference(preference)) {
        case DropAction::Link: (void)setChosenFile(tag, path); return true;
        case DropAction::Copy: (void)processDroppedFileAsData(path, tag); return true;
        case DropAction::Ask: break;
    }
    droppedImageFile_ = path;
    droppedImageFileTag_ = tag;
    return false;
}

void CBEditImages::processDroppedImageFile(int64_t choice, bool dontAskAgain,
                                           const std::function<void(int64_t)>& setPreference) {
    if (droppedImageFile_) {
        // Copied out and forgotten before it is handled, so one drop is not taken twice. A choice
        // other than 1 (copy) or 2 (link) simply discards it.
        const std::string path = *droppedImageFile_;
        droppedImageFile_.reset();
        if (choice == 2)
            (void)setChosenFile(droppedImageFileTag_, path);
        else if (choice == 1)
            (void)processDroppedFileAsData(path, droppedImageFileTag_);
    }
    // Only copy and link are remembered; any other answer leaves the preference as it was, even
    // with the box ticked.
    if (dontAskAgain && (choice == 1 || choice == 2) && setPreference) setPreference(choice);
}

bool CBEditImages::processDroppedFileAsData(const std::string& file, int64_t tag) {
    std::string unread;
    std::optional<std::vector<uint8_t>> data = CBImageFiles::readFile(file, &unread);
    if (!acceptImageData(file, data, unread)) return false;
    // The data are checked again there, since that method also takes data with no file behind them
    // and needs the format for the extension.
    return processDroppedImageData(*data, tag);
}

bool CBEditImages::processDroppedImageData(std::span<const uint8_t> data, int64_t tag) {
    if (kindForTag(tag) == 0 || data.empty()) return false;
    std::string error;
    std::optional<platform::ImageFormat> format = CBImageFiles::checkImageData(data, &error);
    if (!format) {
        // Refusals here go to the debug log without an alert; the file route has already shown its
        // own.
        CB_DEBUG("Dropped image refused: " + error);
        return false;
    }
    // The picture keeps its own format; the image store copies it at commit.
    const std::string file = platform::Paths::temporaryFilePath() + "." + CBImageFiles::extensionFor(*format);
    std::string failure = CBImageFiles::writeFile(file, data);
    // writeFile answers an empty text on success, otherwise the reason.
    if (!failure.empty()) {
        CBImageFiles::systemLog("Writing the dropped image failed: " + failure);
        return false;
    }
    setCover(tag, file);
    return true;
}

bool CBEditImages::didDroppedURL(const std::string& url, int64_t tag, std::string* error) {
    if (kindForTag(tag) == 0) return false;
    if (!CBImageFiles::isWebAddress(url)) {
        // The error text is optional and covers only refusals made before the download starts. A
        // true result means that the download has begun, not that a picture was taken.
        if (error) *error = "Images are loaded only from http and https addresses.";
        return false;
    }
    std::shared_ptr<CBCoverDownloader> downloader = CBCoverDownloader::shared();
    if (!downloader) {
        if (error) *error = "Images from the web cannot be downloaded in this version.";
        return false;
    }
    std::weak_ptr<int> edit = generation_;
    // The thread works only on its own copies. It carries this along but does not use it; the
    // object is touched only on the main queue, after the token has been checked there.
    std::thread([this, edit, url, tag, downloader] {
        std::optional<std::vector<uint8_t>> data = downloader->fetch(url, kDownloadTimeout);
        platform::MainQueue::async([this, edit, url, tag, data = std::move(data)] {
            // The edit that asked is gone: the window may be too.
            if (edit.expired()) return;
            if (!data || !processDroppedImageData(*data, tag)) CB_DEBUG("The dropped web image was not taken: " + url);
        });
    }).detach();
    return true;
}

// ---- Commit ----

bool CBEditImages::isTemporaryFile(const std::string& path) {
    return CBImageFiles::isInsideFolder(path, platform::Paths::temporaryFolder());
}

CBEditImages::NotStored CBEditImages::commit(const Objects& items) const {
    NotStored notStored;
    // A picture that cannot be stored is added to the list and the remaining kinds and items still
    // go ahead.
    for (int64_t kind : kKeptKinds) setCoverForItems(path(kind), kind, items, multiple_, &notStored);
    return notStored;
}

void CBEditImages::setCoverForItems(const Path& path, int64_t tag, const Objects& items, bool multiple,
                                    NotStored* notStored) {
    const char* key = keyForTag(tag);
    if (!key) return;
    // The empty text of a multiple edit stops here, while nullopt goes on and clears the image of
    // every item that has the key.
    if (multiple && path && CBString::isBlank(*path)) return;
    // An image the edit left alone stays as it is, unread and uncopied.
    if (!multiple && items.size() == 1 && hasKey(*items.front(), key)) {
        Value stored = items.front()->valueForKey(key);
        // Both sides without an image, or the same path text on both, count as unchanged.
        if (stored.isNull() ? !path : (path && *path == stored.stringValue())) return;
    }
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    CB_DEBUG("coverpref: " + std::to_string(defaults.integerForKey("kPreferencesDroppingCoverImage")));
    // True writes the path itself into the attribute, or null to clear it. A temporary file is
    // always loaded through loadCoverFromFile instead, as its path would not last; a file
    // elsewhere is loaded only when the preference is 1. So "/a/b.png" is kept as a path with
    // preference 0 and loaded with 1.
    const bool store =
        !path || path->empty() || (!isTemporaryFile(*path) && defaults.integerForKey("kPreferencesSaveImageIn") != 1);
    for (const platform::ObjectPtr& item : items) {
        // Items whose entity lacks this image attribute are passed over, so a mixed selection can
        // be committed in one go.
        if (!hasKey(*item, key)) continue;
        if (store) {
            item->setValueForKey(path ? Value(*path) : Value(), key);
            continue;
        }
        auto* collectible = dynamic_cast<CBCollectible*>(item.get());
        std::string error;
        // Items that are no collectibles are skipped without a report; only a failed load goes on
        // to the lines below.
        if (!collectible || collectible->loadCoverFromFile(*path, static_cast<int>(tag), &error)) continue;
        CB_DEBUG("The image was not stored: " + error);
        if (!notStored) continue;
        // A picture dropped as data or found on-line has no other copy than its temporary file.
        if (isTemporaryFile(*path)) error += " The picture is kept at \"" + *path + "\".";
        notStored->push_back({item, tag, error});
    }
}

}  // namespace trovex
