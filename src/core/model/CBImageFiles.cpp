#include "core/model/CBImageFiles.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <regex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/model/CBImageReferences.h"
#include "core/model/CBModelEnvironment.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBFileCopy.h"
#include "platform/Notification.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "platform/WholeFile.h"
#include "platform/image/ImageCodec.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex::CBImageFiles {

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

size_t componentCount(const fs::path& path) { return static_cast<size_t>(std::distance(path.begin(), path.end())); }

// The path tilde-expanded and with "." and ".." resolved as written, without a trailing separator.
fs::path normalized(std::string_view path) {
    fs::path p = fs::path(platform::Paths::expandTilde(path)).lexically_normal();
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    return p;
}

// A picture file as undo and the removals after a save keep it, so that it follows the collection: a file of the
// database's own image folder by its name alone, found when it is used in the image folder of the collection open
// then (after Save As, the copy's: the collection it was saved from is never touched again), and any other file by
// its path.
struct PictureFile {
    std::string pathOrName;
    bool inOwnFolder = false;
};

PictureFile pictureFileAt(const std::string& path) {
    std::optional<std::string> own = CBModelEnvironment::internalCoverDirectory();
    const fs::path file = normalized(path);
    if (own && !own->empty() && file.has_filename() && file.parent_path() == normalized(*own))
        return {file.filename().string(), true};
    return {path, false};
}

// Where the file is now; nullopt when no collection is open to hold a file of its own folder.
std::optional<std::string> pathNow(const PictureFile& file) {
    if (!file.inOwnFolder) return file.pathOrName;
    std::optional<std::string> own = CBModelEnvironment::internalCoverDirectory();
    if (!own || own->empty()) return std::nullopt;
    return (fs::path(*own) / file.pathOrName).string();
}

// Whether a file outside the database's own folder (in the folder the person chose) is still the open collection's
// own: its name begins with the collection's mark. After Save As neither the copy nor the collection it was saved
// from keeps the mark the file was written with, as both name it (CBDocument::forgetPictureMarkForCopy).
bool carriesOwnMark(const std::string& path) {
    const std::string prefix = ownNamePrefix(false);
    return !prefix.empty() && normalized(path).filename().string().starts_with(prefix);
}

// Remembers that the picture at path could not be written: saves that would name it write it again first, and fail
// with the reason while it still cannot be written.
void rememberPictureNotWritten(const std::string& path, std::string failure, Bytes contents);

// A picture file that undo or redo takes away. The store saved last may still name it, so it stays on the disk until
// the next save of its collection is done: that save stores the state undo left, which no longer names it. A program
// that ends before that save, or a save that fails, leaves it where the store finds it. The program writing the file
// again (a redo, the same picture chosen again) keeps it.
struct HeldRemoval {
    std::mutex mutex;
    PictureFile file;
    bool finished = false;
    platform::NotificationCenter::Token token;
};

std::mutex heldRemovalsMutex;
std::vector<std::shared_ptr<HeldRemoval>> heldRemovals;

void stopHolding(HeldRemoval& held) {
    held.finished = true;
    if (held.token.isValid()) platform::NotificationCenter::defaultCenter().removeObserver(held.token);
    held.token = {};
}

// Calls act on each removal still held for the file at path, under that removal's own lock.
template <class Act>
void forRemovalsHeldFor(const std::string& path, Act act) {
    std::vector<std::shared_ptr<HeldRemoval>> all;
    {
        std::lock_guard lock(heldRemovalsMutex);
        if (heldRemovals.empty()) return;
        all = heldRemovals;
    }
    const fs::path key = normalized(path);
    for (const auto& held : all) {
        std::lock_guard lock(held->mutex);
        if (held->finished) continue;
        std::optional<std::string> heldPath = pathNow(held->file);
        if (heldPath && normalized(*heldPath) == key) act(*held);
    }
}

// Whether a removal is held for the file at path.
bool isHeldFile(const std::string& path) {
    bool held = false;
    forRemovalsHeldFor(path, [&](HeldRemoval&) { held = true; });
    return held;
}

// Keeps the file at path: a removal held for it is dropped.
void keepHeldFile(const std::string& path) {
    forRemovalsHeldFor(path, [](HeldRemoval& held) { stopHolding(held); });
}

// The files the store of context names as one save left it, read once for all the removals that save lets go;
// nullopt when the store does not answer.
struct NamedAfterSave {
    std::mutex mutex;
    std::weak_ptr<platform::Object> save;
    std::optional<std::unordered_set<std::string>> paths;
};

NamedAfterSave namedAfterSave;

// Whether the store of context, as the save told by saved left it, names the file at path; true when it cannot tell.
// While a removal is held the file is on the disk, so an item may have been given it meanwhile (a cover linked where
// it lies): such a file stays.
bool savedStoreNames(platform::ManagedObjectContext& context, const platform::Notification& saved,
                     const std::string& path) {
    const platform::Value changes = saved.userInfo.objectForKey("changes");
    const platform::ObjectPtr save = changes.isObject() ? changes.object() : nullptr;
    std::lock_guard lock(namedAfterSave.mutex);
    if (!save || namedAfterSave.save.lock() != save) {
        platform::StoreError error;
        std::vector<std::string> values = CBImageReferences::referencedImageValues(context, &error);
        namedAfterSave.save = save;
        namedAfterSave.paths.reset();
        if (error.code != platform::StoreError::None) {
            CB_DEBUG("The pictures the store names could not be read: " + error.message);
        } else {
            namedAfterSave.paths.emplace();
            for (const std::string& value : values)
                if (std::optional<std::string> file = resolveStoredValue(value))
                    namedAfterSave.paths->insert(normalized(*file).string());
        }
    }
    return !namedAfterSave.paths || namedAfterSave.paths->contains(normalized(path).string());
}

// The collection was saved: the file goes, from the collection saved now (after Save As, the copy). A file of the
// folder the person chose that is no longer the collection's own stays, and so does one the saved store names.
void removeHeldFile(const std::shared_ptr<HeldRemoval>& held, platform::ManagedObjectContext& context,
                    const platform::Notification& saved) {
    std::lock_guard lock(held->mutex);
    if (held->finished) return;
    stopHolding(*held);
    std::optional<std::string> path = pathNow(held->file);
    if (!path) return;
    if (!held->file.inOwnFolder && !carriesOwnMark(*path)) {
        CB_DEBUG("Left as it is, as it is no longer this collection's own: " + *path);
        return;
    }
    if (savedStoreNames(context, saved, *path)) {
        CB_DEBUG("Left as it is, as the saved store names it: " + *path);
        return;
    }
    std::error_code ec;
    fs::remove(*path, ec);
}

// Removes the file at the next save of context that is done.
void removeAfterNextSave(platform::ManagedObjectContext& context, const PictureFile& file) {
    if (std::optional<std::string> path = pathNow(file)) keepHeldFile(*path);
    auto held = std::make_shared<HeldRemoval>();
    held->file = file;
    {
        std::lock_guard lock(held->mutex);
        std::weak_ptr<HeldRemoval> weak = held;
        // Only the context itself posts its did-save, so it is there whenever this runs.
        platform::ManagedObjectContext* saving = &context;
        held->token = platform::NotificationCenter::defaultCenter().addObserverForName(
            platform::kManagedObjectContextDidSaveNotification, context.notificationObject(),
            [weak, saving](const platform::Notification& saved) {
                if (auto h = weak.lock()) removeHeldFile(h, *saving, saved);
            });
    }
    std::lock_guard lock(heldRemovalsMutex);
    std::erase_if(heldRemovals, [](const std::shared_ptr<HeldRemoval>& h) {
        std::lock_guard inner(h->mutex);
        return h->finished;
    });
    heldRemovals.push_back(std::move(held));
}

// Gives the file contents again, at once (a file is never missing that the saved store or the state undo left
// names). A write that fails is logged, as undo has nobody to tell; the saves that would name the file write it
// again first, and fail with the reason while it still cannot be written. A file of the folder the person chose that is no longer the collection's own is never written
// over; one that is gone is written back.
void writeBack(const PictureFile& file, const Bytes& contents) {
    std::optional<std::string> path = pathNow(file);
    if (!path) return;
    keepHeldFile(*path);
    std::error_code ec;
    if (!file.inOwnFolder && !carriesOwnMark(*path) && fs::exists(fs::symlink_status(*path, ec))) {
        CB_DEBUG("Left as it is, as it is no longer this collection's own: " + *path);
        return;
    }
    std::string failure = writeFile(*path, contents);
    if (!failure.empty()) {
        CB_DEBUG("Restoring the image file failed: " + failure);
        rememberPictureNotWritten(*path, std::move(failure), contents);
    }
}

}  // namespace

void systemLog(const std::string& text) { std::cerr << text << std::endl; }

const char* attributeForKind(int64_t kind) {
    switch (kind) {
        case 1: return "FrontCover";
        case 2: return "BackCover";
        case 3: return "PreviewArt";
        case 4: return "MoviePoster";
        case 5:
        case 6:
        case 7: return "Backdrop";
        default: return nullptr;
    }
}

bool isWebAddress(std::string_view url) {
    auto startsWith = [&](std::string_view prefix) {
        if (url.size() <= prefix.size()) return false;
        for (size_t i = 0; i < prefix.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
        }
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

std::optional<Storage> chooseStorage() {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    std::string userFolder = defaults.stringForKey("kPreferencesSaveImageFolder").value_or("");
    if (defaults.integerForKey("kPreferencesSaveImageIn") == 2 && !userFolder.empty()) {
        return Storage{platform::Paths::expandTilde(userFolder), false};
    }
    std::optional<std::string> folder = CBModelEnvironment::internalCoverDirectory();
    if (!folder || folder->empty()) return std::nullopt;
    return Storage{*folder, true};
}

bool prepareFolder(const std::string& folder, std::string* error) {
    std::string expanded = platform::Paths::expandTilde(folder);
    std::error_code ec;
    if (!fs::exists(expanded, ec)) {
        if (!fs::create_directories(expanded, ec) && !fs::is_directory(expanded)) {
            systemLog("Failed to create image folder!");
            if (error) *error = "The image folder \"" + expanded + "\" could not be created.";
            return false;
        }
    } else if (!fs::is_directory(expanded, ec)) {
        systemLog("Image path is not a directory!");
        if (error) *error = "The image folder \"" + expanded + "\" is not a folder.";
        return false;
    }
    return true;
}

std::optional<std::string> writeRefusal() { return CBModelEnvironment::pictureWriteRefusal(); }

std::optional<std::string> writeCoverFile(std::span<const uint8_t> data, const std::string& directory,
                                          const std::string& name, platform::ManagedObjectContext* context,
                                          std::string* error) {
    if (std::optional<std::string> refusal = writeRefusal()) {
        if (error) *error = *refusal;
        return std::nullopt;
    }
    const std::string target = (fs::path(platform::Paths::expandTilde(directory)) / name).string();
    // What the file held before, for undo; read before it is replaced. One that is there but does not read is
    // not replaced: undo could not give it back.
    std::optional<std::vector<uint8_t>> previous;
    // A file an undo took away is still there until the next save: undo gives its bytes back and lets it go again.
    const bool previousHeld = isHeldFile(target);
    std::error_code ec;
    if (fs::is_regular_file(target, ec)) {
        std::string why;
        previous = readFile(target, &why);
        if (!previous) {
            CB_DEBUG("Reading the cover before replacing it failed: " + why);
            if (error)
                *error = "The cover could not be saved: the picture it replaces could not be read (" + why + ").";
            return std::nullopt;
        }
    }
    std::string failure = writeFile(target, data);
    if (!failure.empty()) {
        CB_DEBUG("Saving the cover failed: " + failure);
        if (error) *error = "The cover could not be saved: " + failure;
        return std::nullopt;
    }
    registerFileRestore(context, target, std::move(previous), std::vector<uint8_t>(data.begin(), data.end()),
                        previousHeld);
    return target;
}

std::optional<Storage> preparedStorage(std::string* error) {
    std::optional<Storage> storage = chooseStorage();
    if (!storage) {
        if (error) *error = "There is no image folder: no database is open.";
        return std::nullopt;
    }
    if (std::optional<std::string> refusal = writeRefusal()) {
        if (error) *error = *refusal;
        return std::nullopt;
    }
    if (!prepareFolder(storage->folder, error)) return std::nullopt;
    return storage;
}

std::string ownNamePrefix(bool make) {
    std::string mark = CBModelEnvironment::ownPictureMark(make);
    return mark.empty() ? mark : mark + "-";
}

std::optional<std::string> nameForNewPicture(const std::string& folder, const std::string& name, bool internal,
                                             std::string_view currentValue, std::string* error) {
    if (internal) return name;
    const std::string prefix = ownNamePrefix();
    const fs::path marked(name.starts_with(prefix) ? name : prefix + name);
    const fs::path base(platform::Paths::expandTilde(folder));
    std::optional<std::string> current = resolveStoredValue(currentValue);
    const std::string stem = marked.stem().string(), extension = marked.extension().string();
    for (int n = 1; n < 1000; ++n) {
        const std::string candidate = n == 1 ? marked.string() : stem + "-" + std::to_string(n) + extension;
        const fs::path path = base / candidate;
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(path, ec)) || (current && normalized(*current) == normalized(path.string())))
            return candidate;
    }
    if (error)
        *error = "The picture was not stored: no free name for " + marked.string() + " in " + base.string() + ".";
    return std::nullopt;
}

std::string fileNamePart(std::string_view text) {
    std::string name(text);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The first 25 characters (not bytes), so a name is never cut inside a character.
    size_t pos = 0, count = 0;
    while (pos < name.size() && count < 25) {
        unsigned char c = static_cast<unsigned char>(name[pos]);
        pos += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++count;
    }
    name.resize(std::min(pos, name.size()));
    static const std::regex unsafe("([^a-zA-Z0-9_\\-]+)");
    return std::regex_replace(name, unsafe, "_");
}

std::string extensionFor(platform::ImageFormat format) {
    std::string_view extension = platform::fileExtensionForImageFormat(format);
    return extension.empty() ? "jpg" : std::string(extension);
}

std::optional<std::string> resolveStoredValue(std::string_view value) {
    if (value.empty()) return std::nullopt;
    fs::path expanded(platform::Paths::expandTilde(value));
    if (componentCount(expanded) != 1) return expanded.string();
    std::optional<std::string> folder = CBModelEnvironment::internalCoverDirectory();
    if (!folder) return std::nullopt;
    return (fs::path(*folder) / expanded).string();
}

bool isInsideFolder(std::string_view path, std::string_view folder) {
    if (path.empty() || folder.empty()) return false;
    fs::path p = normalized(path), f = normalized(folder);
    if (p.is_absolute() != f.is_absolute()) return false;
    auto pi = p.begin(), fi = f.begin();
    for (; fi != f.end(); ++fi, ++pi) {
        if (pi == p.end() || *pi != *fi) return false;
    }
    // Something below the folder, and not a way back out of it.
    return pi != p.end() && *pi != "..";
}

std::optional<std::string> resolvedInsideFolder(std::string_view path, std::string_view folder) {
    std::error_code ec;
    const fs::path realFolder = fs::weakly_canonical(platform::Paths::expandTilde(folder), ec);
    if (ec) return std::nullopt;
    const fs::path realPath = fs::weakly_canonical(platform::Paths::expandTilde(path), ec);
    if (ec || !isInsideFolder(realPath.string(), realFolder.string())) return std::nullopt;
    return realPath.string();
}

bool isInImageFolder(std::string_view value) {
    if (value.empty()) return false;
    fs::path p(value);
    if (componentCount(p) == 1) return p != "." && p != "..";
    std::string userFolder =
        platform::UserDefaults::standard().stringForKey("kPreferencesSaveImageFolder").value_or("");
    return !userFolder.empty() && isInsideFolder(value, userFolder);
}

bool canDeleteCurrentCoverAtPath(std::string_view value) {
    if (!isInImageFolder(value)) return false;
    if (componentCount(fs::path(value)) == 1) return true;
    // Asking makes no mark: a collection without one has no file of its own there.
    const std::string prefix = ownNamePrefix(false);
    return !prefix.empty() && normalized(value).filename().string().starts_with(prefix);
}

namespace {

// A verdict of checkFileAhead: the bytes it decoded, the format or the sentence for the user.
struct CheckedImage {
    std::vector<uint8_t> data;
    std::optional<platform::ImageFormat> format;
    std::string error;
};

constexpr size_t kCheckedAheadKept = 8;

struct CheckedAhead {
    std::mutex mutex;
    std::deque<CheckedImage> images;  // oldest first
};

CheckedAhead& checkedAhead() {
    static CheckedAhead checked;
    return checked;
}

// The verdict kept for exactly these bytes, taken out; nullopt when there is none.
std::optional<CheckedImage> takeCheckedAhead(std::span<const uint8_t> data) {
    CheckedAhead& checked = checkedAhead();
    std::lock_guard<std::mutex> lock(checked.mutex);
    for (auto it = checked.images.begin(); it != checked.images.end(); ++it) {
        if (!std::equal(it->data.begin(), it->data.end(), data.begin(), data.end())) continue;
        CheckedImage found = std::move(*it);
        checked.images.erase(it);
        return found;
    }
    return std::nullopt;
}

std::optional<platform::ImageFormat> decodeCheck(std::span<const uint8_t> data, std::string* error) {
    platform::ImageError failure;
    if (!platform::decodeImage(data, &failure)) {
        if (error) {
            *error = failure.code == platform::ImageError::NotAnImage
                         ? std::string("The cover is not an image; only PNG and JPEG images can be stored.")
                         : failure.message;
        }
        return std::nullopt;
    }
    return failure.format == platform::ImageFormat::unknown ? platform::detectImageFormat(data) : failure.format;
}

}  // namespace

void checkFileAhead(const std::string& path) {
    std::optional<Bytes> data = readFile(path);
    if (!data || data->empty()) return;
    CheckedImage image;
    image.format = decodeCheck(*data, &image.error);
    image.data = std::move(*data);
    CheckedAhead& checked = checkedAhead();
    std::lock_guard<std::mutex> lock(checked.mutex);
    checked.images.push_back(std::move(image));
    if (checked.images.size() > kCheckedAheadKept) checked.images.pop_front();
}

std::optional<platform::ImageFormat> checkImageData(std::span<const uint8_t> data, std::string* error) {
    if (data.empty()) {
        systemLog("Image data is nil!!!");
        if (error) *error = "There is no image data to store.";
        return std::nullopt;
    }
    if (std::optional<CheckedImage> checked = takeCheckedAhead(data)) {
        if (!checked->format && error) *error = checked->error;
        return checked->format;
    }
    return decodeCheck(data, error);
}

std::optional<Bytes> readFile(const std::string& path, std::string* error) {
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec)) {
        if (error) *error = path.empty() ? "no file was named" : ec ? ec.message() : "it is not a regular file";
        return std::nullopt;
    }
    return platform::readWholeFileBytes(path, error);
}

std::optional<Bytes> readCoverFile(const std::string& path, std::string* error) {
    auto refuse = [error](std::string why) -> std::optional<Bytes> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    std::error_code ec;
    if (path.empty() || !fs::exists(path, ec)) return refuse("does not exist.");
    // A folder, a device or a pipe is never read: a pipe would block the reader.
    if (!fs::is_regular_file(path, ec)) return refuse("is not a file.");
    uintmax_t size = fs::file_size(path, ec);
    if (ec) return refuse("could not be read: " + ec.message() + ".");
    if (size > kMaxCoverFileBytes)
        return refuse("is larger than " + std::to_string(kMaxCoverFileBytes / (1024 * 1024)) +
                      " MB, too large for a cover.");
    std::string why;
    std::optional<platform::ImageFormat> format = platform::detectImageFormatOfFile(path, &why);
    if (!format) return refuse("could not be read: " + why + ".");
    if (!platform::canDecodeImageFormat(*format)) return refuse("is not a JPEG or PNG picture.");
    std::optional<Bytes> data = readFile(path, &why);
    if (!data) return refuse("could not be read: " + why + ".");
    if (data->size() > kMaxCoverFileBytes)
        return refuse("is larger than " + std::to_string(kMaxCoverFileBytes / (1024 * 1024)) +
                      " MB, too large for a cover.");
    return data;
}

namespace {

// Brings written image files to the disk on a thread of its own, oldest first. Waiting for the disk in the
// writer held the main queue for up to a quarter of a second an added movie. Never destroyed, like the files'
// other helpers, and sleeps while nothing waits; a file is complete under its name before it is handed here.
// What became of each flush is kept by path until a save asks (waitUntilOnDisk): a save never names a picture
// that is not on the disk, and a flush that failed (an input/output error) fails the saves that would name the file
// until it is written again and that flush succeeds.
class ImageFileFlusher {
public:
    static ImageFileFlusher& shared() {
        static ImageFileFlusher* flusher = new ImageFileFlusher;
        return *flusher;
    }

    void flushLater(const std::string& path) {
        {
            std::lock_guard lock(mutex_);
            waiting_.push_back(path);
            ++files_[key(path)].waiting;
            tracked_.store(files_.size());
            // A child made by fork() has none of its parent's threads.
            if (startedIn_ != ::getpid()) {
                startedIn_ = ::getpid();
                std::thread([this] { run(); }).detach();
            }
        }
        wake_.notify_one();
    }

    // Waits until every flush of path handed on so far is done; why the last one failed, or nullopt.
    std::optional<std::string> waitUntilOnDisk(const std::string& path) {
        if (tracked_.load() == 0) return std::nullopt;
        const std::string k = key(path);
        std::unique_lock lock(mutex_);
        flushed_.wait(lock, [&] {
            auto found = files_.find(k);
            return found == files_.end() || found->second.waiting == 0;
        });
        auto found = files_.find(k);
        if (found == files_.end() || found->second.failure.empty()) return std::nullopt;
        return found->second.failure;
    }

    bool tracksAny() const { return tracked_.load() > 0; }

    // The bytes a failed write was to give the file at path, taken to be written again; null when none wait.
    std::shared_ptr<const Bytes> takeContentsToWrite(const std::string& path) {
        std::lock_guard lock(mutex_);
        auto found = files_.find(key(path));
        if (found == files_.end() || !found->second.neverWritten) return nullptr;
        return std::move(found->second.contents);
    }

    // A picture that could not be written at all (undo writing one back onto a full disk): the saves that would name
    // it fail with failure, as after a failed flush, until it is written again and reaches the disk.
    void notWritten(const std::string& path, std::string failure, Bytes contents) {
        {
            std::lock_guard lock(mutex_);
            File& file = files_[key(path)];
            file.failure = std::move(failure);
            file.neverWritten = true;
            file.contents = std::make_shared<const Bytes>(std::move(contents));
            tracked_.store(files_.size());
        }
        flushed_.notify_all();
    }

    void followNotWritten(const std::string& fromFolder, const std::string& toFolder) {
        const fs::path from = normalized(fromFolder), to = normalized(toFolder);
        if (from == to) return;
        {
            std::lock_guard lock(mutex_);
            std::vector<std::pair<std::string, File>> followed;
            for (const auto& [path, file] : files_)
                if (file.neverWritten && fs::path(path).parent_path() == from)
                    followed.emplace_back(key((to / fs::path(path).filename()).string()),
                                          File{0, file.failure, true, file.contents});
            for (auto& [path, file] : followed) files_.insert_or_assign(path, std::move(file));
            tracked_.store(files_.size());
        }
        flushed_.notify_all();
    }

private:
    struct File {
        int waiting = 0;
        std::string failure;                    // of the last flush done; empty when it succeeded
        bool neverWritten = false;              // the last write failed (notWritten), so no file holds the picture
        std::shared_ptr<const Bytes> contents;  // what that write was to give the file, for the next save to write
    };

    static std::string key(const std::string& path) { return normalized(path).string(); }

    // Takes what waits as one batch: each file is flushed, and each folder once, after the last of its files (many
    // covers written in one go share one folder flush). A folder that fails fails every file of it in the batch, as
    // their names may not be on the disk.
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !waiting_.empty(); });
            std::vector<std::string> batch(std::make_move_iterator(waiting_.begin()),
                                           std::make_move_iterator(waiting_.end()));
            waiting_.clear();
            lock.unlock();
            std::unordered_map<std::string, size_t> lastInFolder;
            for (size_t i = 0; i < batch.size(); ++i) lastInFolder[fs::path(batch[i]).parent_path().string()] = i;
            std::vector<std::string> failures(batch.size());
            std::unordered_map<std::string, std::string> folderFailures;
            for (size_t i = 0; i < batch.size(); ++i) {
                const std::string folder = fs::path(batch[i]).parent_path().string();
                const bool last = lastInFolder[folder] == i;
                failures[i] = platform::PropertyList::flushToDisk(batch[i], last);
                if (last && !failures[i].empty()) folderFailures[folder] = failures[i];
            }
            for (size_t i = 0; i < batch.size(); ++i) {
                auto folderFailure = folderFailures.find(fs::path(batch[i]).parent_path().string());
                if (failures[i].empty() && folderFailure != folderFailures.end()) failures[i] = folderFailure->second;
                if (!failures[i].empty()) CB_DEBUG("A picture did not reach the disk: " + failures[i]);
            }
            lock.lock();
            for (size_t i = 0; i < batch.size(); ++i) {
                auto found = files_.find(key(batch[i]));
                if (found == files_.end()) continue;
                --found->second.waiting;
                found->second.failure = std::move(failures[i]);
                found->second.neverWritten = false;
                found->second.contents.reset();
                if (found->second.waiting == 0 && found->second.failure.empty()) files_.erase(found);
            }
            tracked_.store(files_.size());
            flushed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable flushed_;
    std::deque<std::string> waiting_;
    std::unordered_map<std::string, File> files_;
    std::atomic<size_t> tracked_{0};
    pid_t startedIn_ = 0;  // the process whose thread flushes
};

void rememberPictureNotWritten(const std::string& path, std::string failure, Bytes contents) {
    ImageFileFlusher::shared().notWritten(path, std::move(failure), std::move(contents));
}

}  // namespace

std::string writeFile(const std::string& path, std::span<const uint8_t> data) {
    // Written again: a removal an undo held for it is dropped, even when this write fails (the file stays as it was).
    keepHeldFile(path);
    std::string failure = platform::PropertyList::writeFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
        platform::PropertyList::FlushToDisk::Later);
    if (failure.empty()) ImageFileFlusher::shared().flushLater(path);
    return failure;
}

bool anyPictureAwaitingDisk() { return ImageFileFlusher::shared().tracksAny(); }

void followPicturesNotWritten(const std::string& fromFolder, const std::string& toFolder) {
    if (fromFolder.empty() || toFolder.empty() || !anyPictureAwaitingDisk()) return;
    ImageFileFlusher::shared().followNotWritten(fromFolder, toFolder);
}

std::optional<std::string> pictureNotOnDisk(std::string_view value) {
    if (value.empty() || !anyPictureAwaitingDisk()) return std::nullopt;
    std::optional<std::string> path = resolveStoredValue(value);
    if (!path) return std::nullopt;
    // A picture undo could not write back (a full disk) is written now, once there is room for it.
    if (std::shared_ptr<const Bytes> contents = ImageFileFlusher::shared().takeContentsToWrite(*path)) {
        std::string failure = writeFile(*path, *contents);
        if (!failure.empty()) ImageFileFlusher::shared().notWritten(*path, std::move(failure), *contents);
    }
    return ImageFileFlusher::shared().waitUntilOnDisk(*path);
}

namespace {

// A file undo gives back is written at once; one it takes away goes at the next save (removeAfterNextSave). A file
// whose removal was held when it was written over (beforeHeld) is given its bytes back and goes at the next save
// again.
void registerRestore(platform::ManagedObjectContext* context, const PictureFile& file,
                     std::shared_ptr<const std::optional<Bytes>> before,
                     std::shared_ptr<const std::optional<Bytes>> after, bool beforeHeld = false,
                     bool afterHeld = false) {
    platform::UndoManager* undo = context->undoManager();
    if (!undo) return;
    undo->registerUndo(context, [context, file, before, after, beforeHeld, afterHeld] {
        if (*before) writeBack(file, **before);
        if (!*before || beforeHeld) removeAfterNextSave(*context, file);
        // The way back (redo after an undo, or undo after a redo).
        registerRestore(context, file, after, before, afterHeld, beforeHeld);
    });
}

}  // namespace

void registerFileRestore(platform::ManagedObjectContext* context, const std::string& path, std::optional<Bytes> before,
                         std::optional<Bytes> after, bool beforeHeld) {
    if (!context) return;
    registerRestore(context, pictureFileAt(path), std::make_shared<const std::optional<Bytes>>(std::move(before)),
                    std::make_shared<const std::optional<Bytes>>(std::move(after)), beforeHeld);
}

std::optional<std::string> copyToUniqueName(const std::string& folder, const std::string& name, std::string* error,
                                            std::string_view prefix) {
    fs::path source = fs::path(folder) / name;
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) {
        if (error) *error = "The file " + source.string() + " is missing.";
        return std::nullopt;
    }
    fs::path original(name.starts_with(prefix) ? name : std::string(prefix) + name);
    std::string stem = original.stem().string(), extension = original.extension().string();
    for (int n = 1; n < 1000; ++n) {
        std::string candidate = stem + "-copy" + (n == 1 ? "" : "-" + std::to_string(n)) + extension;
        fs::path target = fs::path(folder) / candidate;
        if (fs::exists(target, ec)) continue;
        // Never replaces a file that appeared meanwhile; a failed copy leaves nothing behind.
        ec = CBFileCopy::copyToNewFile(source.string(), target.string());
        if (!ec) {
            // Named by the store once saved: on the disk before that save is done.
            ImageFileFlusher::shared().flushLater(target.string());
            return candidate;
        }
        if (ec == std::errc::file_exists) continue;  // taken meanwhile: the file is someone else's
        if (error) *error = ec.message();
        return std::nullopt;
    }
    if (error) *error = "No free file name for a copy of " + name + ".";
    return std::nullopt;
}

namespace {

// One deleted object's files, waiting for the save of its deletion.
struct PendingRemoval {
    std::mutex mutex;
    std::weak_ptr<platform::ManagedObject> owner;
    std::vector<PictureFile> files;
    // Filled when the files are removed: what undo writes back.
    std::vector<std::pair<PictureFile, Bytes>> removed;
    bool finished = false;
    platform::NotificationCenter::Token token;
    // Set for files a change replaced: whether the owner still holds that change.
    std::function<bool(const platform::ManagedObject&)> replaced;
};

void stopWaiting(PendingRemoval& pending) {
    pending.finished = true;
    if (pending.token.isValid()) platform::NotificationCenter::defaultCenter().removeObserver(pending.token);
    pending.token = {};
}

// A save of the context happened: remove the files when it saved the deletion. A file the saved store names (another
// item linked to it) stays.
void contextDidSave(const std::shared_ptr<PendingRemoval>& pending, platform::ManagedObjectContext& context,
                    const platform::Notification& saved) {
    std::lock_guard lock(pending->mutex);
    if (pending->finished) return;
    std::shared_ptr<platform::ManagedObject> owner = pending->owner.lock();
    if (pending->replaced && owner && owner->managedObjectContext() && !owner->isDeleted()) {
        // The change that replaced the files was undone before it was saved: they stay.
        if (!pending->replaced(*owner)) {
            stopWaiting(*pending);
            return;
        }
    } else if (owner && owner->managedObjectContext()) {
        // Still deleted: a save that did not take the deletion along; otherwise the deletion was undone.
        if (!owner->isDeleted()) stopWaiting(*pending);
        return;
    }
    // The files of the collection saved now: after Save As, those of the copy the save went into. A file of the folder
    // the person chose that is no longer the collection's own (both the copy and the collection it was saved from
    // name it) stays.
    for (const PictureFile& file : pending->files) {
        std::optional<std::string> path = pathNow(file);
        if (!path || (!file.inOwnFolder && !carriesOwnMark(*path))) continue;
        if (savedStoreNames(context, saved, *path)) {
            CB_DEBUG("Left as it is, as the saved store names it: " + *path);
            continue;
        }
        std::optional<Bytes> data = readFile(*path);
        // A file that does not read is left alone.
        if (!data) continue;
        std::error_code ec;
        if (fs::remove(*path, ec)) pending->removed.emplace_back(file, std::move(*data));
    }
    stopWaiting(*pending);
}

}  // namespace

namespace {

void removeFilesAfterSave(platform::ManagedObject& owner, const std::vector<std::string>& paths,
                          std::function<bool(const platform::ManagedObject&)> replaced) {
    platform::ManagedObjectContext* context = owner.managedObjectContext();
    if (!context || paths.empty()) return;
    auto pending = std::make_shared<PendingRemoval>();
    pending->owner = owner.as<platform::ManagedObject>();
    for (const std::string& path : paths) pending->files.push_back(pictureFileAt(path));
    pending->replaced = std::move(replaced);
    {
        std::lock_guard lock(pending->mutex);
        std::weak_ptr<PendingRemoval> weak = pending;
        // Only the context itself posts its did-save, so it is there whenever this runs.
        pending->token = platform::NotificationCenter::defaultCenter().addObserverForName(
            platform::kManagedObjectContextDidSaveNotification, context->notificationObject(),
            [weak, context](const platform::Notification& saved) {
                if (auto p = weak.lock()) contextDidSave(p, *context, saved);
            });
    }
    // The observer holds the pending removal only weakly; the undo action and this registry hold it.
    static std::mutex registryMutex;
    static std::vector<std::shared_ptr<PendingRemoval>> registry;
    {
        std::lock_guard lock(registryMutex);
        std::erase_if(registry, [](const std::shared_ptr<PendingRemoval>& p) {
            std::lock_guard inner(p->mutex);
            return p->finished && p.use_count() == 1;
        });
        registry.push_back(pending);
    }
    platform::UndoManager* undo = context->undoManager();
    if (!undo) return;
    undo->registerUndo(context, [pending, context] {
        std::lock_guard lock(pending->mutex);
        if (!pending->finished) {
            // Undone before the save: the files were never touched.
            stopWaiting(*pending);
            return;
        }
        for (const auto& [file, data] : pending->removed) {
            writeBack(file, data);
            // A redo takes them away again, at the save after it.
            registerRestore(context, file, std::make_shared<const std::optional<Bytes>>(),
                            std::make_shared<const std::optional<Bytes>>(data));
        }
        pending->removed.clear();
    });
}

}  // namespace

void removeFilesAfterDeletionIsSaved(platform::ManagedObject& owner, const std::vector<std::string>& paths) {
    removeFilesAfterSave(owner, paths, nullptr);
}

void removeFilesAfterReplacementIsSaved(platform::ManagedObject& owner, const std::vector<std::string>& paths,
                                        std::function<bool(const platform::ManagedObject&)> replaced) {
    if (replaced) removeFilesAfterSave(owner, paths, std::move(replaced));
}

}  // namespace trovex::CBImageFiles
