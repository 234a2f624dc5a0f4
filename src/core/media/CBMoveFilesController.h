#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/media/CBFileLink.h"
#include "core/media/CBFileLinkTargets.h"
#include "core/media/CBImageFileIdentity.h"
#include "platform/store/ManagedObject.h"

namespace trovex {

class CBDocument;
class CBRegistries;

// The move images window's work: every image of the database that lies on the other side of the current image
// place (the package's image folder or the folder of the user's choice) is collected, then copied into the current
// place with its stored value rewritten. Unless kept, the originals are removed once the run is saved, each only
// when no stored image value names it any more (a picture two items share goes after both have their copy). A few
// hundred objects a step while collecting (their paths read without filling them), one image a step while moving,
// so the window stays drawn; Cancel stops at the next step with what was moved so far.
class CBMoveFilesController {
public:
    CBMoveFilesController(CBDocument& document, const CBRegistries& registries);

    bool deleteOriginalFile() const { return deleteOriginalFile_; }
    void setDeleteOriginalFile(bool remove) { deleteOriginalFile_ = remove; }

    // Why folder cannot be the image folder, for the person; empty when it can. It must be a full path (from "/"
    // or "~") and not a file; a folder that does not exist yet is made when the first image goes there.
    static std::string imageFolderRefusal(const std::string& folder);

    // Starts a run: the positions and the list are reset, collecting begins.
    void startMove();
    // One step; false once the run has ended (saveAndClose has run).
    bool step();
    // Steps until the run ends.
    void runToEnd();
    void stop() { shouldStop_ = true; }
    bool isRunning() const { return phase_ != Phase::Idle && phase_ != Phase::Done; }
    bool isDone() const { return phase_ == Phase::Done; }

    const std::vector<CBFileLink>& filesToMove() const { return filesToMove_; }
    int64_t filesMoved() const { return filesMoved_; }
    // The images that could not be moved, each "<path>: <reason>".
    const std::vector<std::string>& failures() const { return failures_; }

    // What the progress sheet shows.
    const std::string& progressMessage() const { return progressMessage_; }
    double progress() const { return progress_; }
    const std::string& allItemsValue() const { return allItemsValue_; }

    // The closing alert's text: "<n> image(s) moved successfully.", with the failures after it.
    std::string resultText() const;

private:
    enum class Phase { Idle, CollectItems, CollectLookupItems, CollectOther, Move, Done };
    using Pending = CBFileLinkTarget;

    // Collects the target's image (stored: the target's value) when it is to be moved.
    void shouldMoveFile(const Pending& target, const platform::Value& stored);
    // Collects the images of the targets to be moved, their paths read without filling the objects.
    void collectImages(const std::vector<Pending>& targets);
    // Collects from the next step's share of targets from position_, and moves position_ past them.
    void collectNext(const std::vector<Pending>& targets);
    void show(const std::string& message, const std::string& second, size_t done, size_t total);
    void saveAndClose();
    // Removes the sources of the moved images that no stored value names any more.
    void removeOriginals();

    CBDocument& document_;
    const CBRegistries& registries_;
    bool deleteOriginalFile_ = true;
    bool shouldStop_ = false;
    Phase phase_ = Phase::Idle;
    std::vector<platform::ManagedObjectPtr> rootItems_;
    std::vector<Pending> itemKinds_;
    std::vector<Pending> lookupImages_;
    std::vector<Pending> otherImages_;
    size_t position_ = 0;
    std::vector<CBFileLink> filesToMove_;
    int64_t filesMoved_ = 0;
    std::vector<std::string> failures_;
    // The sources of images copied in this run, to be removed when the run is saved.
    std::vector<std::string> removals_;
    std::unique_ptr<CBImageFileIdentity> identity_;
    std::string progressMessage_;
    std::string allItemsValue_;
    double progress_ = 0;
};

}  // namespace trovex
