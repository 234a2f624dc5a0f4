/*
 * Moves the database's images to the currently chosen image place in small steps that a window can
 * drive. startMove gathers the objects and their image attributes, and step then takes them
 * through three collecting phases and one moving phase, with position_ as the shared cursor that
 * starts again at 0 in each. Collecting fills filesToMove_; moving copies those files and notes
 * the sources in removals_. saveAndClose ends the run, whether finished or stopped, and the
 * originals are deleted only after the save has succeeded.
 */
#include "core/media/CBMoveFilesController.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/media/CBImageFileIdentity.h"
#include "core/model/CBImageReferences.h"
#include "core/registry/CBRegistries.h"
#include "core/support/CBDebugger.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

namespace trovex {

namespace fs = std::filesystem;

namespace {

// counted("Moving Images", 3, 10) gives "Moving Images: 3/10".
std::string counted(const std::string& text, size_t done, size_t total) {
    return text + ": " + std::to_string(done) + "/" + std::to_string(total);
}

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Read anew at each call, by the collecting and the moving phases alike. Values below 2 mean the
// package's image folder, others the folder of the user's choice.
bool storesInternally() { return platform::UserDefaults::standard().integerForKey("kPreferencesSaveImageIn") < 2; }

}  // namespace

CBMoveFilesController::CBMoveFilesController(CBDocument& document, const CBRegistries& registries)
    : document_(document), registries_(registries) {}

std::string CBMoveFilesController::imageFolderRefusal(const std::string& folder) {
    if (folder.empty()) return "No folder is given: type the folder the images are to go to, or choose it.";
    if (folder.front() != '/' && folder.front() != '~')
        return "\"" + folder + "\" is not a full path: a folder's path starts with \"/\" or \"~\".";
    struct stat info {};
    const std::string path = platform::Paths::expandTilde(folder);
    // Only something that exists and is not a folder is refused. stat follows links, so a link to
    // a folder passes, and so does a path that stat cannot find.
    if (stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) return "\"" + folder + "\" is a file, not a folder.";
    return "";
}

void CBMoveFilesController::startMove() {
    // deleteOriginalFile_ is left alone here: it is the person's choice, not state of a run.
    filesToMove_.clear();
    failures_.clear();
    filesMoved_ = 0;
    shouldStop_ = false;
    position_ = 0;
    removals_.clear();
    // shouldMoveFile, step and removeOriginals use identity_ without a null check, so it has to be
    // set before the phase leaves Idle.
    identity_ =
        std::make_unique<CBImageFileIdentity>(CBFileLink::withoutTrailingSlash(document_.internalCoverDirectory()));
    rootItems_ = document_.allRootObjectsInBatches(CBFileLinkTargets::kFetchBatchSize);
    CBFileLinkTargets targets =
        CBFileLinkTargets::collect(registries_, document_.managedObjectContext(), /*imagesOnly=*/true);
    itemKinds_ = std::move(targets.itemKinds);
    otherImages_ = std::move(targets.otherObjects);
    lookupImages_ = std::move(targets.lookupImages);
    phase_ = Phase::CollectItems;
    show("Preparing", "Preparing", 0, 0);
}

void CBMoveFilesController::show(const std::string& message, const std::string& second, size_t done, size_t total) {
    progressMessage_ = message;
    allItemsValue_ = second;
    // A total of 0 shows as no progress instead of dividing by zero; 50 done of 200 gives 0.25.
    progress_ = total == 0 ? 0 : static_cast<double>(done) / static_cast<double>(total);
}

void CBMoveFilesController::collectImages(const std::vector<Pending>& targets) {
    const std::vector<platform::Value> stored =
        CBFileLinkTargets::storedValues(document_.managedObjectContext().get(), targets);
    // stored[i] is taken as the value of targets[i], so storedValues has to give one value per
    // target in the same order.
    for (size_t i = 0; i < targets.size(); ++i) shouldMoveFile(targets[i], stored[i]);
}

void CBMoveFilesController::collectNext(const std::vector<Pending>& targets) {
    // The last share is cut to what is left, so position_ lands exactly on targets.size(), which
    // step takes as the end of the phase. If a share were 200, a list of 450 would go as 200, 200
    // and 50.
    const size_t end = std::min(targets.size(), position_ + CBFileLinkTargets::kBatchSize);
    collectImages(std::vector<Pending>(targets.begin() + static_cast<std::ptrdiff_t>(position_),
                                       targets.begin() + static_cast<std::ptrdiff_t>(end)));
    position_ = end;
}

// Adds the target to filesToMove_ when its file exists and lies on the other side of the current
// image place. A value that is empty, names no regular file or points into the program's resources
// is passed over without being counted as a failure.
void CBMoveFilesController::shouldMoveFile(const Pending& target, const platform::Value& stored) {
    if (stored.isNull() || stored.stringValue().empty()) return;
    const std::string internalFolder = CBFileLink::withoutTrailingSlash(document_.internalCoverDirectory());
    std::string value = platform::Paths::expandTilde(stored.stringValue());
    size_t slash = value.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : value.substr(0, slash);
    // Any spelling of the image folder (a link to it, "/./", "//") is the image folder.
    const bool internal = folder.empty() || CBFileLink::withoutTrailingSlash(folder) == internalFolder ||
                          identity_->canonicalFolder(folder) == identity_->canonicalFolder(internalFolder);
    // A bare name such as "cover.jpg" is looked for in the package's image folder; a value with a
    // folder is used as it stands.
    const std::string path = folder.empty() ? internalFolder + "/" + value : value;
    if (!isRegularFile(path)) return;
    // The program's built-in pick-list icons stay where the program keeps them.
    if (CBFileLink::isProgramResourceFolder(folder)) return;
    // Equal flags mean the image is already on the wanted side. With the user's folder chosen, an
    // image in some other outside folder has false on both sides and stays where it is: only
    // images from the package's folder go out.
    if (internal == storesInternally()) return;
    CBFileLink link;
    slash = path.rfind('/');
    link.currentFileName = path.substr(slash + 1);
    link.currentFolder = slash == 0 ? "/" : path.substr(0, slash);
    link.item = target.object;
    link.keyPath = target.keyPath;
    link.setSelector = target.setter;
    filesToMove_.push_back(std::move(link));
}

// Does one share of work, or just changes the phase, and returns true while more is to come. A
// phase change takes a step of its own, so the window can draw the new message before the next
// share starts.
bool CBMoveFilesController::step() {
    if (phase_ == Phase::Idle || phase_ == Phase::Done) return false;
    // A stop is noticed between steps, not inside one, so the image in hand is finished first.
    // What has been moved by then is saved like a complete run.
    if (shouldStop_) {
        saveAndClose();
        return false;
    }
    switch (phase_) {
        case Phase::CollectItems:
            if (position_ < rootItems_.size()) {
                std::vector<Pending> targets;
                const size_t end = std::min(rootItems_.size(), position_ + CBFileLinkTargets::kBatchSize);
                for (; position_ < end; ++position_) {
                    // The kinds are patterns without an object. The loop variable is a copy on
                    // purpose: it receives the item and is moved away while the pattern stays for
                    // the next one. Ten items with three kinds make thirty targets.
                    for (Pending kind : itemKinds_) {
                        kind.object = rootItems_[position_];
                        targets.push_back(std::move(kind));
                    }
                }
                collectImages(targets);
                show(counted("Collecting Images to move", position_, rootItems_.size()),
                     counted("Collecting images", position_, rootItems_.size()), position_, rootItems_.size());
                return true;
            }
            phase_ = Phase::CollectLookupItems;
            position_ = 0;
            show("Preparing", "Preparing", 0, 0);
            return true;
        case Phase::CollectLookupItems:
            if (position_ < lookupImages_.size()) {
                collectNext(lookupImages_);
                show(counted("Collecting pick list Item Images to move", position_, lookupImages_.size()),
                     counted("Collecting pick list Item Images", position_, lookupImages_.size()), position_,
                     lookupImages_.size());
                return true;
            }
            phase_ = Phase::CollectOther;
            position_ = 0;
            show("Moving", "Moving", 0, 0);
            return true;
        case Phase::CollectOther:
            if (position_ < otherImages_.size()) {
                collectNext(otherImages_);
                show(counted("Collecting other images to move", position_, otherImages_.size()),
                     counted("Collecting other images", position_, otherImages_.size()), position_,
                     otherImages_.size());
                return true;
            }
            phase_ = Phase::Move;
            position_ = 0;
            // What was looked at is let go; the images to move hold their objects.
            std::vector<platform::ManagedObjectPtr>().swap(rootItems_);
            // Swapping with an empty vector gives the memory back and releases the objects held;
            // clear() would keep the capacity.
            std::vector<Pending>().swap(lookupImages_);
            std::vector<Pending>().swap(otherImages_);
            filesMoved_ = 0;
            show("Moving", "Moving", 0, 0);
            return true;
        case Phase::Move: {
            if (position_ >= filesToMove_.size()) {
                saveAndClose();
                return false;
            }
            // The cursor moves on before the work, so an image that fails is not tried again and
            // the progress text counts from 1.
            CBFileLink& link = filesToMove_[position_++];
            const std::string internalFolder = document_.internalCoverDirectory();
            const std::string target =
                storesInternally()
                    ? internalFolder
                    : platform::UserDefaults::standard().stringForKey("kPreferencesSaveImageFolder").value_or("");
            // Needed for the comparison below alone: moveFileTo receives target as it is
            // configured, with internalFolder beside it.
            const std::string effective = platform::Paths::expandTilde(target.empty() ? internalFolder : target);
            // An image already in the target folder, by any spelling, stays as it is: nothing to move, nothing
            // failed. Folders compare as the file system does (letter case counts).
            const bool inTarget =
                CBFileLink::withoutTrailingSlash(effective) == CBFileLink::withoutTrailingSlash(link.currentFolder) ||
                identity_->canonicalFolder(effective) == identity_->canonicalFolder(link.currentFolder);
            if (!inTarget) {
                const std::string source =
                    CBFileLink::withoutTrailingSlash(link.currentFolder) + "/" + link.currentFileName;
                std::string reason;
                // The original goes only once the run is saved and no item names it any more (removeOriginals).
                if (link.moveFileTo(target, /*deleteOriginal=*/false, internalFolder, &reason)) {
                    ++filesMoved_;
                    // Two items that share a picture put the same source here twice.
                    if (deleteOriginalFile_) removals_.push_back(source);
                } else {
                    failures_.push_back(source + ": " + reason);
                }
            }
            const std::string text = counted("Moving Images", position_, filesToMove_.size());
            show(text, text, position_, filesToMove_.size());
            return true;
        }
        default: return false;
    }
}

void CBMoveFilesController::runToEnd() {
    while (step()) {}
}

void CBMoveFilesController::saveAndClose() {
    CBDocumentError error;
    // The save comes before any removal. If it fails, the database on disk still names the old
    // paths, and deleting those files would leave it pointing at nothing.
    if (!document_.saveDocument(&error)) {
        CB_DEBUG("Save error: " + error.message);
        failures_.push_back("The database could not be saved: " + error.message);
        if (!removals_.empty()) failures_.push_back("The original files were kept.");
    } else {
        removeOriginals();
    }
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    // The hooks are optional, and calling an empty std::function would throw. They run after a
    // failed save too, since the run may have changed objects in memory.
    if (seams.reloadOutlineView) seams.reloadOutlineView();
    if (seams.refreshDetailView) seams.refreshDetailView();
    phase_ = Phase::Done;
}

void CBMoveFilesController::removeOriginals() {
    if (removals_.empty()) return;
    // A picture shared by several items, or also named by a value this window does not move, stays while any
    // stored value still names it, in whatever spelling.
    platform::StoreError error;
    std::vector<std::string> stored;
    if (auto context = document_.managedObjectContext())
        stored = CBImageReferences::referencedImageValues(*context, &error);
    // Without a full list of the values in use, no picture can be shown to be unused, so the
    // originals stay.
    if (error.code != platform::StoreError::None) {
        failures_.push_back("The original files were kept: the pictures still in use could not be read (" +
                            error.message + ").");
        return;
    }
    std::unordered_set<std::string> inUse;
    // Stored values and sources go through the same identity_, so the set compares files and not
    // spellings of their paths.
    for (const std::string& value : stored) inUse.insert(identity_->canonicalStored(value));
    for (const std::string& source : removals_) {
        // Say two items named one picture. If one of them still names it, the file is in inUse and
        // stays. If both now name their copies, the first round deletes it and the second finds
        // nothing to remove.
        if (inUse.contains(identity_->canonical(source))) continue;
        std::error_code ignored;
        // The error_code overload keeps fs::remove from throwing and ending the loop early.
        fs::remove(source, ignored);
    }
    removals_.clear();
}

std::string CBMoveFilesController::resultText() const {
    std::string text = std::to_string(filesMoved_) + " image" + (filesMoved_ == 1 ? "" : "s") + " moved successfully.";
    if (failures_.empty()) return text;
    text += "\n\nNot moved:";
    // Keeps the alert to a readable height: of 23 failures, 20 are listed and the last line reads
    // "… and 3 more". Notes about a failed save are in the same list and count among them.
    const size_t shown = std::min<size_t>(failures_.size(), 20);
    for (size_t i = 0; i < shown; ++i) text += "\n" + failures_[i];
    if (failures_.size() > shown) text += "\n… and " + std::to_string(failures_.size() - shown) + " more";
    return text;
}

}  // namespace trovex
