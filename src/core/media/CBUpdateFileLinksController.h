#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/media/CBBackgroundFolderWalk.h"
#include "core/media/CBFileLink.h"
#include "core/media/CBFileLinkTargets.h"
#include "platform/store/ManagedObject.h"

namespace trovex {

class CBDocument;
class CBRegistries;

// The file link repair window's work: every stored path whose file is gone is listed (items, pick-list images,
// other objects), a few hundred objects a step so the window stays drawn, their paths read without filling the
// objects; the list is filtered by type, new folders are proposed by replacing a shared leading folder or by
// searching a folder for files of the same name, and the proposals are written on Update, then the list is
// scanned again.
class CBUpdateFileLinksController {
public:
    static constexpr const char* kAllTypes = "All Types";
    static constexpr const char* kReplacePathKey = "kPreferencesUpdateFileLinksReplacePath";
    // A step of the scan checks this many items, pick-list images or other objects.
    static constexpr size_t kObjectsPerStep = CBFileLinkTargets::kBatchSize;

    CBUpdateFileLinksController(CBDocument& document, const CBRegistries& registries);
    ~CBUpdateFileLinksController();
    CBUpdateFileLinksController(CBUpdateFileLinksController&&) = default;

    // Starts a scan for missing links; the list is emptied.
    void findMissingFileLinks();
    // Starts a search of folder for files that match the shown links; the folder is walked on a worker thread
    // while each step matches one file found. false with the reason in error when the folder cannot be read.
    bool startAutomaticSearch(const std::string& folder, std::string* error = nullptr);
    // Starts writing the proposals of the shown rows: all of them, or only the given rows when selectedOnly.
    void startUpdate(bool selectedOnly, const std::set<size_t>& selectedRows);

    // One step of the running work; false once it has ended.
    bool step();
    void runToEnd();
    void stop() { shouldStop_ = true; }
    bool isRunning() const { return phase_ != Phase::Idle; }
    // The search waits for its walk to find the next file: the window may pause between steps.
    bool isWaiting() const { return waiting_; }
    // True right after an update has ended (until the next work starts): the window shows updateResultText().
    bool updateJustEnded() const { return updateEnded_; }

    const std::vector<CBFileLink>& invalidFileLinks() const { return invalidFileLinks_; }
    // The shown rows: positions in invalidFileLinks(), in scan order.
    size_t rowCount() const { return filtered_.size(); }
    const CBFileLink& row(size_t index) const { return invalidFileLinks_[filtered_[index]]; }
    // The text of a cell: the link's value for the column key; empty for an unknown key.
    std::string cellText(size_t rowIndex, const std::string& columnKey) const;

    // The type filter: "All Types" then the distinct types of the list, sorted ignoring case.
    const std::vector<std::string>& typeTitles() const { return typeTitles_; }
    const std::string& selectedType() const { return selectedType_; }
    void filterOnType(const std::string& title);

    // The manual fix: the leading folder the shown rows share, and the folder proposed in its place.
    std::string computeManualCurrentBaseFolder() const;
    static std::string defaultManualNewBaseFolder();
    // Proposes for every shown row that lies in currentBase its path with currentBase replaced by newBase,
    // compared by whole path components, so /a/b never turns /a/bOld; the file names stay. A row outside
    // currentBase keeps what was proposed for it before. The number of rows that got a proposal; 0 when currentBase matches none.
    size_t applyManualReplacement(const std::string& currentBase, const std::string& newBase);
    // currentBase's components replaced by newBase's when folder lies in currentBase; nullopt otherwise.
    static std::optional<std::string> replaceLeadingFolder(const std::string& folder, const std::string& currentBase,
                                                           const std::string& newBase);

    std::string confirmationText(bool selectedOnly, const std::set<size_t>& selectedRows) const;
    // The rows an update touches: the selected ones when selectedOnly and some are selected, else all shown.
    size_t updateCount(bool selectedOnly, const std::set<size_t>& selectedRows) const;
    int64_t nrUpdated() const { return nrUpdated_; }
    // "<n> files have been updated.", then why each other row the confirmation counted was not (no proposal, a
    // proposal that is the path already stored, an item that takes no path, a stop), then what else went wrong.
    std::string updateResultText() const;
    // What went wrong in the last work, each with its reason (unreadable folders, a failed save).
    const std::vector<std::string>& failures() const { return failures_; }

    // What the progress sheet shows.
    const std::string& progressMessage() const { return progressMessage_; }
    const std::string& itemName() const { return itemName_; }
    double allItemsProgress() const { return allItemsProgress_; }
    bool showsProgressIndicator() const { return phase_ != Phase::Search; }

private:
    enum class Phase { Idle, ScanItems, ScanLookupItems, ScanOther, Search, Update };
    using Pending = CBFileLinkTarget;

    // Lists the target's path when its file is gone (stored: the target's value).
    void checkFilepathValid(const Pending& pending, const platform::Value& stored, const std::string& internalFolder);
    // Checks the targets in order. The faults' paths are read from the store without filling them; a fault that
    // keeps its path elsewhere (a pick-list value's name row) is read whole and turned back into a fault after.
    void checkFilepathsValid(const std::vector<Pending>& targets);
    // Checks the next step's share of targets from position_, and moves position_ past them.
    void checkNextTargets(const std::vector<Pending>& targets);
    void setProgress(const std::string& text, size_t done, size_t total);
    void endScan();
    void endUpdate();
    // One file of the search; false once the search has ended.
    bool searchStep();
    void endSearch();
    void fillTypeFilter();

    CBDocument& document_;
    const CBRegistries& registries_;
    Phase phase_ = Phase::Idle;
    bool shouldStop_ = false;
    bool updateEnded_ = false;
    std::vector<CBFileLink> invalidFileLinks_;
    std::vector<size_t> filtered_;
    std::vector<std::string> typeTitles_{kAllTypes};
    std::string selectedType_ = kAllTypes;

    std::vector<platform::ManagedObjectPtr> rootItems_;
    std::vector<Pending> itemKinds_;
    std::vector<Pending> lookupImages_;
    std::vector<Pending> otherObjects_;
    size_t position_ = 0;

    std::string automaticFolder_;
    std::unique_ptr<CBBackgroundFolderWalk> walk_;
    bool waiting_ = false;

    bool selectedOnly_ = false;
    std::set<size_t> selectedRows_;
    int64_t nrUpdated_ = 0;
    // The number the confirmation named, and the file names of the rows the update could not write.
    size_t updateCount_ = 0;
    std::vector<std::string> withoutProposal_;
    std::vector<std::string> unchanged_;
    std::vector<std::string> withoutSetter_;
    std::vector<std::string> failures_;

    std::string progressMessage_;
    std::string itemName_;
    double allItemsProgress_ = 0;
};

}  // namespace trovex
