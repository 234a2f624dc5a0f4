/*
 * Keeps a collectible's picture files and its image attributes in step: pictures are checked,
 * written to an image folder and recorded on the item, and later resolved, replaced, copied,
 * removed or scaled for upload. Covers from a file, a dictionary, a web address or an import go
 * through saveCoverData to storeCoverFile, which writes the file before it touches the attribute.
 * A kind number, also called tag, selects both the attribute and part of the file name. Two bit
 * masks remember which covers an import failed to bring in; saveCovers sets their bits, and
 * resolveImageFilePaths clears those it can still load.
 */
#include <bit>
#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "core/model/CBCollectible.h"
#include "core/model/CBCoverDownloader.h"
#include "core/model/CBImageFiles.h"
#include "core/model/CBItemSupport.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBString.h"
#include "core/registry/CBRegistries.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBResources.h"
#include "platform/FileURL.h"
#include "platform/MainQueue.h"
#include "platform/NamedOperations.h"
#include "platform/Paths.h"
#include "platform/UndoManager.h"
#include "platform/image/ImageCodec.h"
#include "platform/image/Scaling.h"

namespace trovex {

using platform::Value;
namespace fs = std::filesystem;

namespace {

using CBImageFiles::attributeForKind;

// Asked before reading or writing by key, because the kinds of item differ in their image
// attributes and an entity may lack the one wanted.
bool hasAttribute(const platform::ManagedObject& object, std::string_view key) {
    return object.entity().attribute(key) != nullptr;
}

using CBItemSupport::optionalText;

// A query part after the file name ("cover.jpg?v=2") is not part of the file's path.
std::string withoutQuery(std::string_view path) {
    // Scans from the end and stops at the first dot, slash or question mark, so only a question
    // mark behind the last dot counts as a query: "cover.jpg?v=2" becomes "cover.jpg", while
    // "who?.jpg" meets its dot first and stays whole.
    for (size_t i = path.size(); i-- > 0;) {
        if (path[i] == '?') return std::string(path.substr(0, i));
        if (path[i] == '.' || path[i] == '/') break;
    }
    return std::string(path);
}

// Lets every caller pass a null error pointer when it wants no text.
void fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Named operations

void CBCollectible::registerImageOperations(platform::ClassInfo& c) {
    // Publishes the image methods under string names that are looked up at run time, as
    // resolveImageFilePaths does with the getter names of its records. The compiler does not check
    // these strings, so a changed one fails only when somebody asks for it. Locations that may be
    // missing pass through optionalText, since a getter has to answer with a Value.
    c.getter("frontCoverImageLocation",
             [](const CBCollectible& self) { return optionalText(self.frontCoverImageLocation()); });
    c.getter("backCoverImageLocation",
             [](const CBCollectible& self) { return optionalText(self.backCoverImageLocation()); });
    c.getter("frontCoverImageLocationForUpload",
             [](const CBCollectible& self) { return optionalText(self.frontCoverImageLocationForUpload()); });
    c.getter("backCoverImageLocationForUpload",
             [](const CBCollectible& self) { return optionalText(self.backCoverImageLocationForUpload()); });
    c.getter("previewArtImageLocation", [](const CBCollectible& self) { return self.previewArtImageLocation(); });
    c.getter("moviePosterImageLocation",
             [](const CBCollectible& self) { return optionalText(self.moviePosterImageLocation()); });
    c.getter("backdropImageLocation",
             [](const CBCollectible& self) { return optionalText(self.backdropImageLocation()); });
    c.getter("fileNameForFrontCover", [](const CBCollectible& self) { return self.fileNameForFrontCover(); });
    c.getter("fileNameForBackCover", [](const CBCollectible& self) { return self.fileNameForBackCover(); });
    c.getter("imageUID", [](const CBCollectible& self) { return self.imageUID(); });
    c.getter("imageRepresentationType", [](const CBCollectible&) { return imageRepresentationType(); });
    c.getter("imageRepresentation", [](const CBCollectible& self) { return self.imageRepresentation(); });
    c.property("coverFront", &CBCollectible::coverFront, &CBCollectible::setCoverFront);
    c.property("coverBack", &CBCollectible::coverBack, &CBCollectible::setCoverBack);
    c.property("coverMoviePoster", &CBCollectible::coverMoviePoster, &CBCollectible::setCoverMoviePoster);
    c.property("coverBackdrop", &CBCollectible::coverBackdrop, &CBCollectible::setCoverBackdrop);
    c.getter("frontCoverVersion", [](const CBCollectible& self) { return self.frontCoverVersion(); });
    c.getter("didUpdateCover", [](const CBCollectible& self) { return self.didUpdateCover(); });
    c.operation("saveCoverData:toDirectory:withTag:isInternalStorage:",
                [](CBCollectible& self, const std::vector<Value>& args) -> Value {
                    // The arguments come unchecked from the caller, so their number is tested
                    // before any is indexed; too few, or a first one that is not data, answers
                    // false.
                    if (args.size() < 4 || !args[0].isData()) return Value(false);
                    // No error pointer is handed on, so a caller by name learns only whether the
                    // save worked.
                    return Value(self.saveCoverData(args[0].data(), args[1].stringValue(),
                                                    static_cast<int>(args[2].integerValue()), args[3].boolValue()));
                });
    c.operation("loadCoverFromFile:as:", [](CBCollectible& self, const std::vector<Value>& args) -> Value {
        if (args.size() < 2) return Value(false);
        return Value(self.loadCoverFromFile(args[0].stringValue(), static_cast<int>(args[1].integerValue())));
    });
    c.operation("autoMarkCustomImage", [](CBCollectible& self) { self.autoMarkCustomImage(); });
    c.operation("updateLastEditDate", [](CBCollectible& self) { self.updateLastEditDate(); });
}

// ---------------------------------------------------------------------------------------------------------------
// Names and locations

std::string CBCollectible::imageKindPart(int kind) {
    // These parts keep pictures of different kinds apart when they belong to the same item and
    // title. Any other kind, 8 included, gets an empty part, which leaves two underscores side by
    // side in the file name.
    switch (kind) {
        case 1: return "f";
        case 2: return "b";
        case 3: return "a";
        case 4: return "p";
        case 5: return "d";
        case 6: return "d6";
        case 7: return "d7";
        default: return {};
    }
}

std::string CBCollectible::generateImageFileName(int kind, platform::ImageFormat format) const {
    return generateImageFileName(imageKindPart(kind), format);
}

// Item 12 with part "f" gets "12_f_", then the title as fileNamePart renders it, a dot and the
// format's extension. A new title or another format therefore gives another name, which is why
// storeCoverFile has to deal with a file left under the old one.
std::string CBCollectible::generateImageFileName(std::string_view kindPart, platform::ImageFormat format) const {
    return std::to_string(uniqueIDValue()) + "_" + std::string(kindPart) + "_" + CBImageFiles::fileNamePart(title()) +
           "." + CBImageFiles::extensionFor(format);
}

// The attribute holds either a bare file name or a full path, depending on where the picture was
// stored, so readers need this resolved form and not the raw value.
std::optional<std::string> CBCollectible::frontCoverImageLocation() const {
    return CBImageFiles::resolveStoredValue(frontCover());
}

std::optional<std::string> CBCollectible::backCoverImageLocation() const {
    return CBImageFiles::resolveStoredValue(backCover());
}

std::optional<std::string> CBCollectible::frontCoverImageLocationForUpload() const {
    return CBImageFiles::resolveStoredValue(frontCover());
}

std::optional<std::string> CBCollectible::backCoverImageLocationForUpload() const {
    return CBImageFiles::resolveStoredValue(backCover());
}

// Reads and decodes the file anew on each call. An empty result means either that there is no
// location or that the file could not be decoded.
std::optional<platform::Image> CBCollectible::frontCoverImage() const {
    std::optional<std::string> path = frontCoverImageLocation();
    return path ? platform::decodeImageFile(*path) : std::nullopt;
}

std::optional<platform::Image> CBCollectible::backCoverImage() const {
    std::optional<std::string> path = backCoverImageLocation();
    return path ? platform::decodeImageFile(*path) : std::nullopt;
}

// Answers the raw attribute value, not a resolved path. An unknown kind or an attribute the entity
// lacks gives an empty string, so callers can compare values before and after a change without
// testing for the attribute themselves.
std::string CBCollectible::storedCoverValue(int tag) const {
    if (tag == 1) return frontCover();
    if (tag == 2) return backCover();
    const char* attribute = attributeForKind(tag);
    if (!attribute || !hasAttribute(*this, attribute)) return {};
    return valueForKey(attribute).stringValue();
}

// ---------------------------------------------------------------------------------------------------------------
// Saving

bool CBCollectible::saveCoverData(std::span<const uint8_t> data, const std::string& directory, int tag,
                                  bool isInternalStorage, std::string* error) {
    // Refused before anything is written, so a bad number leaves no stray file behind.
    if (tag < 1 || tag > 8) {
        fail(error, "There is no image kind " + std::to_string(tag) + ".");
        return false;
    }
    // Only a kind that has an attribute name which this entity lacks is refused here; a kind
    // without an attribute name passes on.
    if (const char* attribute = attributeForKind(tag); attribute && !hasAttribute(*this, attribute)) {
        fail(error, "This item has no image of that kind.");
        return false;
    }
    // The format is found from the bytes alone. It later decides the file extension, whatever the
    // source file or address was called.
    std::optional<platform::ImageFormat> format = CBImageFiles::checkImageData(data, error);
    if (!format) return false;
    return storeCoverFile(data, *format, directory, tag, isInternalStorage, error);
}

// Order matters here: choose the name, write the file, remember the old value, set the new one,
// and only then arrange for the old file to go. Expects bytes that saveCoverData has already
// checked, because the format is taken as given.
bool CBCollectible::storeCoverFile(std::span<const uint8_t> data, platform::ImageFormat format,
                                   const std::string& directory, int tag, bool isInternalStorage, std::string* error) {
    // The picture now in use is passed along with the wanted name, and the answer may differ from
    // that wanted name, so only the returned name is used from here on.
    std::optional<std::string> named = CBImageFiles::nameForNewPicture(directory, generateImageFileName(tag, format),
                                                                       isInternalStorage, storedCoverValue(tag), error);
    if (!named) return false;
    const std::string& name = *named;
    // A failed write changes nothing: neither the old file nor the attribute.
    std::optional<std::string> target =
        CBImageFiles::writeCoverFile(data, directory, name, managedObjectContext(), error);
    if (!target) return false;
    // Taken before setCover, so that the test further down can tell whether setting the attribute
    // already raised the version.
    const int64_t versionBefore = frontCoverVersion_;
    // Has to be read now, since setCover overwrites the only record of which file was in use.
    const std::string previous = storedCoverValue(tag);
    // Internal storage keeps just the file name, and any other folder the full path. The flag must
    // therefore match the directory, or resolving the value later would look in the wrong place.
    const std::string stored = isInternalStorage ? name : *target;
    setCover(stored, previous, tag);
    // A cover saved under another name (a new title, PNG for JPEG) leaves the old file unused: it goes once the
    // change is saved.
    std::optional<std::string> previousPath = previous.empty() || !canDeleteCurrentCoverAtPath(previous)
                                                  ? std::nullopt
                                                  : CBImageFiles::resolveStoredValue(previous);
    // If old and new path are the same, the old file is the picture just written and must stay.
    // The attribute must also really hold the new value, otherwise the old file could still be in
    // use.
    if (previousPath && *previousPath != *target && storedCoverValue(tag) == stored)
        CBImageFiles::removeFilesAfterReplacementIsSaved(*this, {*previousPath}, [tag, stored](const auto& owner) {
            // Asks again about the item as it is when the predicate runs: if the attribute has
            // gone back to its old value by then, the old file is needed. Tag and value are
            // captured by copy because the predicate can outlive this call.
            const auto* item = dynamic_cast<const CBCollectible*>(&owner);
            return item && item->storedCoverValue(tag) == stored;
        });
    // A file replaced under its own name changes no attribute, so no observer raised the version.
    if (frontCoverVersion_ == versionBefore) raiseCoverVersion();
    // Reached only after the file is in place, so a failed save leaves the edit date alone.
    updateLastEditDate();
    return true;
}

// The undo step counts upward too. Starting at 4, a save gives 5 and undoing it gives 6, not 4, so
// imageUID does not fall back to a text it had before, under which a stale picture might be
// remembered.
void CBCollectible::raiseCoverVersion() {
    ++frontCoverVersion_;
    platform::ManagedObjectContext* context = managedObjectContext();
    platform::UndoManager* undo = context ? context->undoManager() : nullptr;
    // Without a context, an undo manager or enabled registration, the version has still been
    // raised; only the undo step is left out.
    if (!undo || !undo->isUndoRegistrationEnabled()) return;
    // A weak pointer keeps the undo stack from holding the item alive; if the item is gone, the
    // step does nothing.
    std::weak_ptr<CBCollectible> weak = as<CBCollectible>();
    undo->registerUndo(this, [weak] {
        if (std::shared_ptr<CBCollectible> self = weak.lock()) self->raiseCoverVersion();
    });
}

// Writes bytes under a name the caller has already chosen. Unlike the overload that takes a tag,
// it checks no image format and changes neither attribute, version nor edit date. The reason for a
// failure goes only to the debug log.
bool CBCollectible::saveCoverData(std::span<const uint8_t> data, const std::string& directory,
                                  const std::string& fileName) {
    std::string failure =
        CBImageFiles::writeFile((fs::path(platform::Paths::expandTilde(directory)) / fileName).string(), data);
    if (!failure.empty()) CB_DEBUG("Writing the cover back failed: " + failure);
    return failure.empty();
}

// Sets the attribute and touches no file. The result tells whether the new value differs from the
// earlier one, so a picture replaced under its own name gives false; storeCoverFile ignores it and
// compares versions instead. The old file matters only to kind 8.
bool CBCollectible::setCover(const std::string& value, const std::string& oldFile, int tag) {
    if (tag < 1 || tag > 8) return false;
    // Marked even when the value stays the same, because the bytes behind an unchanged name may be
    // new.
    didUpdateCover_ = true;
    if (tag == 8) return saveLookupItemsBackdrop(value, oldFile);
    std::string current = storedCoverValue(tag);
    if (tag == 1) {
        setFrontCover(value);
    } else if (tag == 2) {
        setBackCover(value);
    } else if (const char* attribute = attributeForKind(tag); attribute && hasAttribute(*this, attribute)) {
        setValueForKey(Value(value), attribute);
    }
    return current != value;
}

// Ignores both values; setCover returns this false for kind 8.
bool CBCollectible::saveLookupItemsBackdrop(const std::string&, const std::string&) { return false; }

// The source is read before the storage is prepared, so an unreadable file ends the call without
// touching the image folder. The picture is copied into the storage, and the item does not refer
// to the source path afterwards.
bool CBCollectible::loadCoverFromFile(const std::string& path, int tag, std::string* error) {
    std::string why;
    std::optional<std::vector<uint8_t>> data = CBImageFiles::readFile(path, &why);
    if (!data) {
        fail(error, "The file \"" + path + "\" could not be read (" + why + ").");
        return false;
    }
    // The folder and its internal flag belong together and are passed on as a pair, since the flag
    // decides whether a bare name or a full path is stored.
    std::optional<CBImageFiles::Storage> storage = CBImageFiles::preparedStorage(error);
    if (!storage) return false;
    return saveCoverData(*data, storage->folder, tag, storage->internal, error);
}

// Stores a picture that belongs to no fixed kind: the suffix goes straight into the file name, no
// attribute is set, and the caller has to keep the returned path. Each failure gives an empty
// string.
std::string CBCollectible::loadImageFromFile(const std::string& path, std::string_view imageTypeSuffix) {
    std::optional<std::vector<uint8_t>> data = CBImageFiles::readFile(path);
    if (!data) return {};
    std::optional<platform::ImageFormat> format = CBImageFiles::checkImageData(*data);
    if (!format) return {};
    std::optional<CBImageFiles::Storage> storage = CBImageFiles::preparedStorage();
    if (!storage) return {};
    // The empty last value says that no current picture is being replaced by this one.
    std::optional<std::string> name = CBImageFiles::nameForNewPicture(
        storage->folder, generateImageFileName(imageTypeSuffix, *format), storage->internal, {});
    if (!name) return {};
    std::string target = (fs::path(storage->folder) / *name).string();
    std::string failure = CBImageFiles::writeFile(target, *data);
    if (!failure.empty()) {
        CB_DEBUG("Saving the image failed: " + failure);
        return {};
    }
    return target;
}

// The keys read are "imageData", "directory", "tag" and "isInternal". A missing key yields an
// empty Value; only the image data is tested here, and the tag's range is left to saveCoverData.
bool CBCollectible::saveCoverDataFromDictionary(const Value::Dictionary& dictionary, std::string* error) {
    auto entry = [&](const char* key) {
        auto it = dictionary.find(key);
        return it == dictionary.end() ? Value() : it->second;
    };
    Value data = entry("imageData");
    if (!data.isData()) {
        CBImageFiles::systemLog("Image data is nil!!!");
        fail(error, "There is no image data to store.");
        return false;
    }
    if (!saveCoverData(data.data(), entry("directory").stringValue(), static_cast<int>(entry("tag").integerValue()),
                       entry("isInternal").boolValue(), error)) {
        return false;
    }
    // Called by name and only if the item answers to it, and only once the cover has been stored.
    if (respondsToSelector("setDirty:")) perform("setDirty:", {Value(true)});
    return true;
}

// Blocks the calling thread until the download ends or times out; saveCoverFromURLInBackground is
// the variant that does not. Address, storage and downloader are checked first, so nothing is
// fetched that could not be kept.
bool CBCollectible::saveCoverFromURL(const std::string& url, int tag, std::string* error) {
    if (!CBImageFiles::isWebAddress(url)) {
        fail(error, url.empty() ? "There is no address to load the cover from."
                                : "Covers are loaded only from http and https addresses.");
        return false;
    }
    std::optional<CBImageFiles::Storage> storage = CBImageFiles::preparedStorage(error);
    if (!storage) return false;
    std::shared_ptr<CBCoverDownloader> downloader = CBCoverDownloader::shared();
    if (!downloader) {
        fail(error, "Covers cannot be downloaded here.");
        return false;
    }
    std::optional<std::vector<uint8_t>> data = downloader->fetch(url, kCoverDownloadTimeout);
    // An empty reply counts as a failed download, not as an empty picture.
    if (!data || data->empty()) {
        fail(error, "The cover could not be downloaded from " + url + ".");
        return false;
    }
    return saveCoverData(*data, storage->folder, tag, storage->internal, error);
}

// Only the download runs on the extra thread; the item is locked, checked and changed on the main
// queue. The callback also arrives there, for early refusals as well, so a caller need not handle
// an answer given on another thread. It may be empty.
void CBCollectible::saveCoverFromURLInBackground(const std::string& url, int tag, CoverSaved done) {
    auto finish = [done](bool saved, std::string error) {
        if (done) platform::MainQueue::async([done, saved, error] { done(saved, error); });
    };
    if (!CBImageFiles::isWebAddress(url)) {
        finish(false, url.empty() ? "There is no address to load the cover from."
                                  : "Covers are loaded only from http and https addresses.");
        return;
    }
    std::shared_ptr<CBCoverDownloader> downloader = CBCoverDownloader::shared();
    if (!downloader) {
        finish(false, "Covers cannot be downloaded here.");
        return;
    }
    // The download must not keep the item alive; whether it still exists is asked when the bytes
    // arrive.
    std::weak_ptr<CBCollectible> weak = as<CBCollectible>();
    // The thread is detached and nobody waits for it, so it owns copies of all it uses, including
    // a share in the downloader.
    std::thread([weak, url, tag, done, downloader] {
        std::optional<std::vector<uint8_t>> data = downloader->fetch(url, kCoverDownloadTimeout);
        platform::MainQueue::async([weak, url, tag, done, data = std::move(data)] {
            bool saved = false;
            std::string error;
            std::shared_ptr<CBCollectible> self = weak.lock();
            // While the download ran, the item may have been freed, taken out of its context or
            // deleted. Saving then would write a file that no item refers to.
            if (!self || !self->managedObjectContext() || self->isDeleted()) {
                error = "The item was removed before its cover arrived.";
            } else if (!data || data->empty()) {
                error = "The cover could not be downloaded from " + url + ".";
            } else if (std::optional<CBImageFiles::Storage> storage = CBImageFiles::preparedStorage(&error)) {
                // The storage was prepared just above, after the download, so the folder used is
                // the one that holds now and not the one at the time of the request.
                saved = self->saveCoverData(*data, storage->folder, tag, storage->internal, &error);
            }
            if (done) done(saved, error);
        });
    }).detach();
}

// Reading must not allocate, so items without remembered covers share one constant empty object.
const CBCollectible::ImportedCovers& CBCollectible::importedCoversOrNone() const {
    static const ImportedCovers kNone;
    return importedCovers_ ? *importedCovers_ : kNone;
}

// Creates the object on first use. Meant for writing; readers take importedCoversOrNone, or each
// item looked at would get an object of its own.
CBCollectible::ImportedCovers& CBCollectible::importedCovers() {
    if (!importedCovers_) importedCovers_ = std::make_unique<ImportedCovers>();
    return *importedCovers_;
}

// The member pointer selects which remembered location to set, so one method serves them all. An
// empty value clears a location once the object exists.
void CBCollectible::setImportedCover(std::string ImportedCovers::*location, std::string value) {
    if (value.empty() && !importedCovers_) return;  // nothing remembered: nothing to clear
    importedCovers().*location = std::move(value);
}

void CBCollectible::saveCovers() {
    // No folder at all: this load is no file import, so no location in it is read.
    std::optional<std::string> folder = CBModelEnvironment::importFolder();
    // No folder and an empty folder name are different cases: with an empty name the work goes on,
    // and covers named by a full path can still be read.
    if (!folder) {
        if (!coverFront().empty() || !coverBack().empty() || !coverMoviePoster().empty() || !coverBackdrop().empty())
            CB_DEBUG("Covers named by a load that is no import are not read");
        return;
    }
    saveCovers(*folder);
}

namespace {

// The file an absolute location of an imported file names: the path as written, else (for a "file://" address
// whose path holds escaped letters, as an export writes them) its decoded form when that exists.
std::string absoluteCoverPath(const std::string& location, const std::string& path) {
    std::error_code ec;
    // The path as written wins, so a file whose real name contains a percent sign is not decoded
    // away. The error code form makes a failed look-up count as missing instead of throwing.
    if (fs::exists(path, ec) || location.rfind("file://", 0) != 0) return path;
    // The query is cut off before decoding, because it is no part of the path. If decoding fails,
    // the written path is returned and the later read reports the failure.
    std::optional<std::string> decoded = platform::FileURL::toPath(location.substr(0, location.find('?')));
    return decoded ? *decoded : path;
}

}  // namespace

void CBCollectible::saveCovers(const std::string& importFolder) {
    // Most items name no cover: the folders are looked at only for one that does.
    if (coverFront().empty() && coverBack().empty() && coverMoviePoster().empty() && coverBackdrop().empty()) return;
    // Pairs each location with its kind number. These are pointers to the item's own strings, so
    // the strings must stay in place until the last loop has ended.
    const std::pair<const std::string*, int> locations[] = {
        {&coverFront(), 1}, {&coverBack(), 2}, {&coverMoviePoster(), 4}, {&coverBackdrop(), 5}};
    std::string storageFailure;
    std::optional<CBImageFiles::Storage> storage = CBImageFiles::preparedStorage(&storageFailure);
    if (!storage) {
        // Nowhere to put them: every cover named is counted, so that the import says why none came.
        CB_DEBUG("Imported covers not stored: " + storageFailure);
        // Each kind has its own bit, so a cover is counted once however often it fails: front
        // cover and movie poster, kinds 1 and 4, give 2 + 16 = 18.
        for (const auto& [location, kind] : locations)
            if (!location->empty()) coversWithoutFolder_ |= 1u << kind;
        importedCovers().folderFailure = storageFailure;
        return;
    }
    const fs::path folder(platform::Paths::expandTilde(importFolder));
    std::error_code ec;
    // An empty name, a missing folder or a failed look-up all give false without throwing. That
    // stops only relative names; full paths do not need the folder.
    const bool folderUsable = !importFolder.empty() && fs::is_directory(folder, ec);
    for (const auto& [location, kind] : locations) {
        if (location->empty()) continue;
        // Whether the location is absolute is judged after the tilde is expanded, so one below the
        // home folder takes the branch for full paths.
        fs::path file(platform::Paths::expandTilde(CBString::removeFileString(*location)));
        std::string path;
        if (file.is_absolute()) {
            // A full path names a file anywhere, as an export from another database writes them; only a picture
            // of a sensible size is taken from it.
            path = absoluteCoverPath(*location, file.string());
        } else {
            // Without the folder (none chosen, or one the person was told is missing) a bare name names nothing.
            if (!folderUsable) continue;
            // A relative name may hold ".." or pass through a link, so the joined path has to
            // resolve to a place inside the import folder. One that leads out is counted as not
            // read.
            std::optional<std::string> resolved =
                CBImageFiles::resolvedInsideFolder((folder / file).string(), folder.string());
            if (!resolved) {
                CB_DEBUG("Cover outside the import folder ignored: " + *location);
                coversNotRead_ |= 1u << kind;
                continue;
            }
            path = *resolved;
        }
        std::string error;
        std::optional<std::vector<uint8_t>> data = CBImageFiles::readCoverFile(path, &error);
        // A file that cannot be read and one that cannot be stored set the same bit. The loop then
        // goes on, so one bad cover does not cost the item the others.
        if (!data || !saveCoverData(*data, storage->folder, kind, storage->internal, &error)) {
            CB_DEBUG("Imported cover not stored: " + *location + " " + error);
            coversNotRead_ |= 1u << kind;
        }
    }
}

// Looks only for the last part of the path, directly in the given folder: "C:\covers\front.jpg" is
// searched as "front.jpg" there. An empty result means that no usable file was found.
std::string CBCollectible::resolveFilePath(std::string_view path, const std::string& folderPath) {
    std::string slashed(path);
    // Paths written on Windows use backslashes, which other systems take as ordinary letters of a
    // name, so the last part could not be split off without this.
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    while (!slashed.empty() && slashed.back() == '/') slashed.pop_back();
    // Trailing slashes had to go first, because the file name of "covers/front/" would be empty.
    fs::path component = fs::path(slashed).filename();
    if (component.empty() || component == "." || component == ".." || folderPath.empty()) return {};
    // The name may be a link in the folder that leads out of it.
    std::optional<std::string> resolved =
        CBImageFiles::resolvedInsideFolder((fs::path(folderPath) / component).string(), folderPath);
    std::error_code ec;
    // A missing file or a directory gives an empty result silently; only a path leading out of the
    // folder is logged.
    if (!resolved || !fs::is_regular_file(*resolved, ec)) {
        if (!resolved) CB_DEBUG("Cover outside the import folder ignored: " + std::string(path));
        return {};
    }
    return *resolved;
}

// A second way to find imported covers: for each registered image type the item is asked for its
// location by getter name, and the file of that name is looked for in the folder. Without a folder
// or registries nothing happens.
void CBCollectible::resolveImageFilePaths(const std::string& folder) {
    if (folder.empty()) return;
    const CBRegistries* registries = CBModelEnvironment::registries();
    if (!registries) return;
    for (const std::string& imageName : registries->xmlImportImageTypes()) {
        CBXMLImportImageMetadata record = registries->xmlImportImageMetadataForKey(imageName);
        // A null record ends the whole pass: types after it are not tried, while covers already
        // loaded stay.
        if (CBXMLImportImageMetadataIsNull(record)) {
            CB_DEBUG("Cover image import error");
            return;
        }
        std::string location;
        // The record may name no getter, and this item may not answer to the one it names; both
        // leave the location empty, and the type is skipped.
        if (record.getter && respondsToSelector(*record.getter)) location = perform(*record.getter).stringValue();
        if (location.empty()) {
            CB_DEBUG("No cover found for type: " + imageName);
            continue;
        }
        std::string path = resolveFilePath(withoutQuery(location), folder);
        if (path.empty()) continue;
        std::string error;
        if (loadCoverFromFile(path, record.imageType, &error)) {
            // The cover has arrived after all, so an earlier failure of its kind is taken back in
            // both masks. With 18 noted for kinds 1 and 4, loading kind 1 leaves 18 - 2 = 16,
            // which counts as one cover.
            coversNotRead_ &= ~(1u << record.imageType);
            coversWithoutFolder_ &= ~(1u << record.imageType);
        } else
            CB_DEBUG("Imported cover not stored: " + error);
    }
}

// Counts the set bits, so the result is the number of kinds that failed and not the number of
// attempts.
int CBCollectible::importedCoversNotRead() const { return std::popcount(coversNotRead_); }

// Counted apart from the covers not read, because here the storage was at fault and not the
// picture.
int CBCollectible::importedCoversWithoutFolder() const { return std::popcount(coversWithoutFolder_); }

// ---------------------------------------------------------------------------------------------------------------
// Removing and copying

bool CBCollectible::canDeleteCurrentCoverAtPath(std::string_view value) {
    return CBImageFiles::canDeleteCurrentCoverAtPath(value);
}

// The paths are collected now, while the attributes can still be read, but the files are handed
// over to be removed once the deletion is saved. Removing them here would lose the pictures if the
// deletion were never saved.
void CBCollectible::prepareForDeletion() {
    CBItem::prepareForDeletion();
    std::vector<std::string> paths;
    for (const std::string& value : {frontCover(), backCover()}) {
        if (!canDeleteCurrentCoverAtPath(value)) continue;
        if (std::optional<std::string> path = CBImageFiles::resolveStoredValue(value)) paths.push_back(*path);
    }
    CBImageFiles::removeFilesAfterDeletionIsSaved(*this, paths);
}

std::optional<std::string> CBCollectible::duplicateCover(std::string_view value, const CBCollectible&,
                                                         std::string* failure) {
    // No cover is no failure: the result is empty and the failure text stays untouched, as it does
    // for a value that cannot be resolved.
    if (value.empty()) return std::nullopt;
    // A file the program never writes into or removes from its folder is shared.
    if (!CBImageFiles::isInImageFolder(value)) return std::string(value);
    std::optional<std::string> path = CBImageFiles::resolveStoredValue(value);
    if (!path) return std::nullopt;
    fs::path original(*path);
    const bool bareName = std::distance(fs::path(value).begin(), fs::path(value).end()) == 1;
    std::string reason;
    // Asked before copying; a refusal skips the copy and becomes the reason that is reported.
    std::optional<std::string> refusal = CBImageFiles::writeRefusal();
    // A copy in the folder the user chose is the collection's own, named so.
    std::optional<std::string> copy =
        refusal ? std::nullopt
                : CBImageFiles::copyToUniqueName(original.parent_path().string(), original.filename().string(), &reason,
                                                 bareName ? "" : CBImageFiles::ownNamePrefix());
    if (refusal) reason = *refusal;
    if (!copy) {
        CB_DEBUG("The cover could not be copied for the duplicate: " + *path + ": " + reason);
        if (failure) *failure = *path + ": " + reason;
        return std::nullopt;
    }
    // A bare name stays a bare name; a path stays a path.
    if (bareName) return copy;
    // The copy lies beside its original, so the original's folder with the new name gives its full
    // path.
    return (original.parent_path() / *copy).string();
}

// Only makes the files and returns the values to store; setting them on the duplicate is left to
// the caller. A cover that could not be copied comes back empty, so the duplicate does not share a
// file that would be removed with the other item.
CBCollectible::CoverCopies CBCollectible::copyCoverFilesForDuplicate(const CBCollectible& source) {
    CoverCopies copies;
    auto copyOne = [&](const std::string& value, std::string& into) {
        std::string failure;
        into = duplicateCover(value, source, &failure).value_or("");
        if (!failure.empty()) copies.failures.push_back(std::move(failure));
    };
    copyOne(source.frontCover(), copies.frontCover);
    copyOne(source.backCover(), copies.backCover);
    return copies;
}

// ---------------------------------------------------------------------------------------------------------------
// Download decisions

bool CBCollectible::shouldDownload(const std::optional<std::string>& location, std::string_view attribute) {
    // No location means that there is nothing to lose, so a download is wanted and the attribute
    // can stay as it is.
    if (!location || location->empty()) return true;
    std::error_code ec;
    if (fs::exists(*location, ec)) return false;
    // The attribute names a file that is gone, so it is cleared. The question can thus change the
    // item, and callers should not treat it as a mere look.
    setValueForKey(Value(std::string()), attribute);
    return true;
}

bool CBCollectible::shouldDownloadFrontCover() { return shouldDownload(frontCoverImageLocation(), "FrontCover"); }

bool CBCollectible::shouldDownloadBackCover() { return shouldDownload(backCoverImageLocation(), "BackCover"); }

bool CBCollectible::shouldDownloadPreviewArt() {
    // An item without this attribute has nowhere to record the picture, and the clearing step in
    // shouldDownload would use a key the entity lacks.
    if (!hasAttribute(*this, "PreviewArt")) return false;
    std::string location = previewArtImageLocation();
    // This location is a plain string that still has to be resolved, while the other three
    // questions pass on an optional path as they get it.
    return shouldDownload(location.empty() ? std::nullopt : CBImageFiles::resolveStoredValue(location), "PreviewArt");
}

bool CBCollectible::shouldDownloadBackdrop() {
    if (!hasAttribute(*this, "Backdrop")) return false;
    return shouldDownload(backdropImageLocation(), "Backdrop");
}

// ---------------------------------------------------------------------------------------------------------------
// Upload

std::optional<std::vector<uint8_t>> CBCollectible::getCoverDataForImgPath(const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::optional<std::vector<uint8_t>> bytes = CBImageFiles::readFile(path);
    if (!bytes) return std::nullopt;
    // Decoded even when no scaling follows, so that bytes which are no readable picture are not
    // passed on for upload.
    std::optional<platform::Image> image = platform::decodeImage(*bytes);
    if (!image) return std::nullopt;
    constexpr double kLargest = 750.0;
    double width = image->width(), height = image->height();
    // A picture that fits on both sides goes out as its original bytes, with no loss from encoding
    // it again.
    if (width <= kLargest && height <= kLargest) return bytes;
    // The larger ratio brings both sides within the limit and keeps the proportions: 1500 by 1001
    // gives 2.0 and about 1.33, so the factor is 2.0 and the result 750 by 500, with 500.5 rounded
    // down.
    double factor = std::max(width / kLargest, height / kLargest);
    auto fitWidth = static_cast<float>(std::floor(width / factor));
    auto fitHeight = static_cast<float>(std::floor(height / factor));
    std::optional<platform::Image> scaled = platform::Scaling::imageScaledToFitSize(
        *image, fitWidth, fitHeight, platform::CompositingOperation::sourceOver, 1.0f);
    // If scaling or encoding fails, the original bytes are returned, so callers cannot rely on the
    // size limit or on getting a JPEG.
    if (!scaled) return bytes;
    std::optional<std::vector<uint8_t>> jpeg = platform::encodeJPEG(*scaled, 0.9f);
    if (!jpeg) return bytes;
    // Reported only when a scaled JPEG was really made, and only to items that answer to this
    // name.
    if (respondsToSelector("setScaledImageSize:"))
        perform("setScaledImageSize:", {Value(static_cast<int64_t>(jpeg->size()))});
    return jpeg;
}

std::optional<std::vector<uint8_t>> CBCollectible::getCoverData() {
    std::optional<std::string> path = getCoverPath();
    return path ? getCoverDataForImgPath(*path) : std::nullopt;
}

std::optional<std::vector<uint8_t>> CBCollectible::getBackCoverData() {
    std::optional<std::string> path = getBackCoverPath();
    return path ? getCoverDataForImgPath(*path) : std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------------
// Image browser and edits

std::string CBCollectible::imageUID() const {
    // The on-line id as the item answers it (kwoID), which a plain collectible does not have.
    std::string onlineID;
    if (respondsToSelector("kwoID")) onlineID = valueForKey("kwoID").stringValue();
    // Item 12 with on-line id 345, title "Dune" and version 3 gives "12_345_Dune_3", or
    // "12__Dune_3" without an on-line id. The version is what changes the text when a picture is
    // replaced under the same file name.
    return std::to_string(uniqueIDValue()) + "_" + onlineID + "_" + title() + "_" + std::to_string(frontCoverVersion_);
}

// Answers a path, not pixels. The front cover is used only if its format is recognised and can be
// decoded; otherwise the placeholder's path is returned, so a browser is not given a file it
// cannot show.
Value CBCollectible::imageRepresentation() const {
    if (std::optional<std::string> path = frontCoverImageLocation()) {
        std::optional<platform::ImageFormat> format = platform::detectImageFormatOfFile(*path);
        if (format && platform::canDecodeImageFormat(*format)) return Value(*path);
    }
    return Value(CBResources::resourcePath("collectible-placeholder.png"));
}

}  // namespace trovex
