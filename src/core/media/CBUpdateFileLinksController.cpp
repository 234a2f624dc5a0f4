/*
 * Finds stored file paths whose file is missing, gathers a new folder for them, and writes the new
 * paths back. findMissingFileLinks and step fill invalidFileLinks_, and filterOnType picks the
 * shown rows as indexes in filtered_. Proposals come from applyManualReplacement or from an
 * automatic search, where step matches files delivered by a background walk. startUpdate and
 * further steps then write the proposals and save the document. Scan, search and update share
 * phase_, step and shouldStop_, so one of them runs at a time, and the phase returns to Idle after
 * each.
 */
#include "core/media/CBUpdateFileLinksController.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <thread>
#include <utility>

#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/registry/CBRegistries.h"
#include "core/support/CBDebugger.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

namespace trovex {

namespace {

std::string progressText(const std::string& text, size_t done, size_t total) {
    return text + std::to_string(done) + "/" + std::to_string(total);
}

bool pathExists(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link whose target is gone counts as missing. A folder of that name
    // counts as present.
    return stat(path.c_str(), &info) == 0;
}

std::string lowered(std::string_view text) { return platform::Text::toLower(text); }

// Whether folder is base or lies inside it, compared by whole components.
bool inFolder(const std::string& folder, const std::string& base, bool ignoringCase) {
    const std::string f = CBFileLink::withoutTrailingSlash(ignoringCase ? lowered(folder) : folder);
    const std::string b = CBFileLink::withoutTrailingSlash(ignoringCase ? lowered(base) : base);
    // An empty base would be a prefix of any path, so it is made to contain nothing.
    if (b.empty()) return false;
    if (f == b) return true;
    // The root needs its own test: for "/films" the character after the base "/" is "f", not the
    // slash that the general test below looks for.
    if (b == "/") return !f.empty() && f.front() == '/';
    // The character after the prefix has to be a slash, so "/a/b" contains "/a/b/c" but not
    // "/a/bc".
    return f.size() > b.size() && f.compare(0, b.size(), b) == 0 && f[b.size()] == '/';
}

std::string withoutLastComponent(const std::string& path) {
    const std::string trimmed = CBFileLink::withoutTrailingSlash(path);
    const size_t slash = trimmed.rfind('/');
    // "/a/b/" gives "/a", "/a" gives "/", and a single name without a slash gives an empty string.
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : trimmed.substr(0, slash);
}

}  // namespace

CBUpdateFileLinksController::CBUpdateFileLinksController(CBDocument& document, const CBRegistries& registries)
    : document_(document), registries_(registries) {}

CBUpdateFileLinksController::~CBUpdateFileLinksController() = default;

void CBUpdateFileLinksController::findMissingFileLinks() {
    // Lets go of a search that may still be under way, since its matches would belong to the list
    // being cleared here.
    walk_.reset();
    waiting_ = false;
    invalidFileLinks_.clear();
    // filtered_ holds indexes into invalidFileLinks_, so the two have to be emptied together.
    filtered_.clear();
    failures_.clear();
    shouldStop_ = false;
    updateEnded_ = false;
    position_ = 0;
    rootItems_ = document_.allRootObjectsInBatches(CBFileLinkTargets::kFetchBatchSize);
    CBFileLinkTargets targets =
        CBFileLinkTargets::collect(registries_, document_.managedObjectContext(), /*imagesOnly=*/false);
    itemKinds_ = std::move(targets.itemKinds);
    otherObjects_ = std::move(targets.otherObjects);
    lookupImages_ = std::move(targets.lookupImages);
    progressMessage_ = "Scanning...";
    setProgress("", 0, 0);
    phase_ = Phase::ScanItems;
}

void CBUpdateFileLinksController::setProgress(const std::string& text, size_t done, size_t total) {
    itemName_ = text;
    allItemsProgress_ = total == 0 ? 0 : static_cast<double>(done) / static_cast<double>(total);
}

void CBUpdateFileLinksController::checkFilepathValid(const Pending& pending, const platform::Value& stored,
                                                     const std::string& internalFolder) {
    if (stored.isNull()) return;
    std::optional<CBFileLink::StoredPath> path = CBFileLink::readStoredPath(stored.stringValue(), internalFolder);
    if (!path || path->fileName.empty()) return;
    // A file that is where its path says needs no link. Whatever gets past this line becomes a row
    // of the window.
    if (pathExists(CBFileLink::withoutTrailingSlash(path->folder) + "/" + path->fileName)) return;
    CBFileLink link;
    link.currentFileName = path->fileName;
    link.currentFolder = path->folder;
    link.item = pending.object;
    link.keyPath = pending.keyPath;
    link.setSelector = pending.setter;
    // The link carries object, key path and setter, so a later update can write the value without
    // looking the target up again.
    invalidFileLinks_.push_back(std::move(link));
}

void CBUpdateFileLinksController::checkFilepathsValid(const std::vector<Pending>& targets) {
    const std::vector<platform::Value> stored =
        CBFileLinkTargets::storedValues(document_.managedObjectContext().get(), targets);
    // Worked out once for the share and handed down, not asked of the document again for each
    // target.
    const std::string internalFolder = CBFileLink::withoutTrailingSlash(document_.internalCoverDirectory());
    for (size_t i = 0; i < targets.size(); ++i) checkFilepathValid(targets[i], stored[i], internalFolder);
}

bool CBUpdateFileLinksController::step() {
    if (phase_ == Phase::Idle) return false;
    // How a stop ends depends on the phase: a stopped scan still shows the links found so far, a
    // stopped search keeps its proposals, and a stopped update saves the rows already written.
    if (shouldStop_) {
        if (phase_ == Phase::Update)
            endUpdate();
        else if (phase_ == Phase::Search)
            endSearch();
        else
            endScan();
        return false;
    }
    switch (phase_) {
        case Phase::ScanItems:
            if (position_ < rootItems_.size()) {
                std::vector<Pending> targets;
                const size_t end = std::min(rootItems_.size(), position_ + kObjectsPerStep);
                for (; position_ < end; ++position_) {
                    for (Pending kind : itemKinds_) {
                        kind.object = rootItems_[position_];
                        // Root items can be of different entities; a kind whose attribute the
                        // item's entity lacks is left out before the values are read.
                        if (kind.object->entity().hasAttribute(kind.attribute)) targets.push_back(std::move(kind));
                    }
                }
                checkFilepathsValid(targets);
                setProgress(progressText("Scanning item files: ", position_, rootItems_.size()), position_,
                            rootItems_.size());
                return true;
            }
            phase_ = Phase::ScanLookupItems;
            position_ = 0;
            setProgress("", 0, 0);
            return true;
        case Phase::ScanLookupItems:
            if (position_ < lookupImages_.size()) {
                checkNextTargets(lookupImages_);
                setProgress(progressText("Scanning pick list items: ", position_, lookupImages_.size()), position_,
                            lookupImages_.size());
                return true;
            }
            phase_ = Phase::ScanOther;
            position_ = 0;
            setProgress("", 0, 0);
            return true;
        case Phase::ScanOther:
            if (position_ < otherObjects_.size()) {
                checkNextTargets(otherObjects_);
                setProgress(progressText("Scanning other items ", position_, otherObjects_.size()), position_,
                            otherObjects_.size());
                return true;
            }
            // Ends within this call and returns false, so no further step is needed for the type
            // list and the rows to be ready.
            endScan();
            return false;
        case Phase::Search: return searchStep();
        case Phase::Update: {
            if (position_ >= filtered_.size()) {
                endUpdate();
                return false;
            }
            // position_ counts shown rows, not links. With filtered_ holding 2, 5 and 9, row 1 is
            // link 5. A row outside the selection is passed over but still moves the progress on.
            const size_t rowIndex = position_++;
            if (!selectedOnly_ || selectedRows_.contains(rowIndex)) {
                CBFileLink& link = invalidFileLinks_[filtered_[rowIndex]];
                // The order of the tests matters: updatePath is reached only with a proposal that
                // differs from the stored path. A handled row ends in exactly one of the three
                // lists or in nrUpdated_, which updateResultText relies on when it adds them up.
                if (link.theNewFolder.empty())
                    withoutProposal_.push_back(link.currentFileName);
                else if (link.proposesCurrentPath())
                    unchanged_.push_back(link.currentFileName);
                else if (link.updatePath())
                    ++nrUpdated_;
                else
                    withoutSetter_.push_back(link.currentFileName);
            }
            setProgress(progressText("Updating files: ", position_, filtered_.size()), position_, filtered_.size());
            return true;
        }
        default: return false;
    }
}

// Handles at most one file of the background walk, comparing it with the shown links. Returns true
// while the walk may still deliver, even if this call had no file to look at.
bool CBUpdateFileLinksController::searchStep() {
    std::optional<std::string> file = walk_ ? walk_->takeFile() : std::nullopt;
    waiting_ = false;
    if (!file) {
        if (walk_ && !walk_->isFinished()) {
            // Tells the caller that the walk is still running but has nothing ready, so that it
            // can pause before calling again; runToEnd does so.
            waiting_ = true;
            return true;
        }
        endSearch();
        return false;
    }
    const std::string fullPath = CBFileLink::withoutTrailingSlash(automaticFolder_) + "/" + *file;
    itemName_ = fullPath;
    CBFileLink* winner = nullptr;
    int64_t best = 0;
    // Gives the file to at most one link: the one with the highest score among those whose own
    // best it beats. If link A already has 3 and link B has 1, a file scoring 3 for A and 2 for B
    // goes to B. On equal scores the earlier row wins, and a score of 0 wins nothing.
    for (size_t index : filtered_) {
        CBFileLink& link = invalidFileLinks_[index];
        const int64_t score = link.match(fullPath);
        if (score > link.matchScore && score > best) {
            best = score;
            winner = &link;
        }
    }
    if (winner) {
        winner->theNewFolder = withoutLastComponent(fullPath);
        // Raised together with the proposal, so a later file has to score higher to replace it; an
        // equal one does not.
        winner->matchScore = best;
    }
    return true;
}

void CBUpdateFileLinksController::endSearch() {
    waiting_ = false;
    phase_ = Phase::Idle;
    if (!walk_) return;
    // The walk is told to stop before it is let go, which matters when the person ended the search
    // early.
    walk_->cancel();
    const bool finished = walk_->isFinished();
    // Kept in a vector of its own because walk_ is released before the messages are built. A walk
    // that has not finished contributes no folder names.
    const std::vector<std::string> unreadable = finished ? walk_->unreadableFolders() : std::vector<std::string>{};
    walk_.reset();
    // "." stands for the searched folder itself and is shown by its full path; other names are
    // relative to it.
    for (const std::string& folder : unreadable)
        failures_.push_back("The folder " + (folder == "." ? automaticFolder_ : automaticFolder_ + "/" + folder) +
                            " could not be read.");
}

void CBUpdateFileLinksController::runToEnd() {
    // The pause of one millisecond applies only while the walk has nothing ready, so the loop
    // neither spins idly nor slows down when files are waiting.
    while (step())
        if (waiting_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void CBUpdateFileLinksController::checkNextTargets(const std::vector<Pending>& targets) {
    // The last share may be shorter. position_ then equals targets.size(), which step takes as the
    // end of the phase.
    const size_t end = std::min(targets.size(), position_ + kObjectsPerStep);
    checkFilepathsValid(std::vector<Pending>(targets.begin() + static_cast<std::ptrdiff_t>(position_),
                                             targets.begin() + static_cast<std::ptrdiff_t>(end)));
    position_ = end;
}

// Closes a scan, complete or stopped, and prepares the rows for display.
void CBUpdateFileLinksController::endScan() {
    phase_ = Phase::Idle;
    // What was to be scanned is let go; the missing links hold their objects.
    std::vector<platform::ManagedObjectPtr>().swap(rootItems_);
    std::vector<Pending>().swap(lookupImages_);
    std::vector<Pending>().swap(otherObjects_);
    // Has to come before the filter: it may set selectedType_ back to kAllTypes when the chosen
    // type no longer occurs, and filterOnType needs the corrected value.
    fillTypeFilter();
    filterOnType(selectedType_);
}

void CBUpdateFileLinksController::fillTypeFilter() {
    std::vector<std::string> types;
    for (const CBFileLink& link : invalidFileLinks_) {
        std::string type = link.typeString(registries_);
        // Links without a type get no title of their own and show up under kAllTypes.
        if (type.empty()) continue;
        if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(std::move(type));
    }
    std::sort(types.begin(), types.end(),
              [](const std::string& a, const std::string& b) { return lowered(a) < lowered(b); });
    // Put in after the sort, so that the entry for all types stays first whatever the other titles
    // are.
    typeTitles_ = {kAllTypes};
    typeTitles_.insert(typeTitles_.end(), types.begin(), types.end());
    // A type chosen before a rescan stays chosen as long as some missing link still has it.
    if (std::find(typeTitles_.begin(), typeTitles_.end(), selectedType_) == typeTitles_.end())
        selectedType_ = kAllTypes;
}

void CBUpdateFileLinksController::filterOnType(const std::string& title) {
    selectedType_ = title.empty() ? std::string(kAllTypes) : title;
    // Only the indexes are rebuilt. The links keep their proposals and scores, so changing the
    // filter back and forth loses nothing.
    filtered_.clear();
    const bool all = selectedType_ == kAllTypes;
    for (size_t index = 0; index < invalidFileLinks_.size(); ++index)
        if (all || lowered(invalidFileLinks_[index].typeString(registries_)) == lowered(selectedType_))
            filtered_.push_back(index);
}

std::string CBUpdateFileLinksController::cellText(size_t rowIndex, const std::string& columnKey) const {
    const CBFileLink& link = row(rowIndex);
    if (columnKey == "itemTitle") return link.itemTitle(registries_);
    if (columnKey == "typeString") return link.typeString(registries_);
    if (columnKey == "currentFileName") return link.currentFileName;
    if (columnKey == "currentFolder") return link.currentFolder;
    if (columnKey == "theNewFolder") return link.theNewFolder;
    return "";
}

// Finds the deepest folder that holds the current folders of all shown links, ignoring letter
// case. It starts from the first folder and goes up until the next one fits: "/a/b/c" followed by
// "/a/b/d" gives "/a/b", and a further "/a/x" gives "/a". With no rows shown the result is empty.
std::string CBUpdateFileLinksController::computeManualCurrentBaseFolder() const {
    std::string base;
    for (size_t index : filtered_) {
        const std::string folder = invalidFileLinks_[index].currentFolder;
        if (base.empty()) {
            base = CBFileLink::withoutTrailingSlash(folder);
            continue;
        }
        // The length test ends the climb at "/", and the slash test ends it at a single name,
        // where there is no parent left to try.
        while (base.size() >= 2 && base.find('/') != std::string::npos && !inFolder(folder, base, true))
            base = withoutLastComponent(base);
    }
    return base;
}

std::string CBUpdateFileLinksController::defaultManualNewBaseFolder() {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // The first non-empty choice is taken: the path under kReplacePathKey, then the image folder
    // from the preferences, then the desktop.
    std::string folder = defaults.stringForKey(kReplacePathKey).value_or("");
    if (folder.empty()) folder = defaults.stringForKey("kPreferencesSaveImageFolder").value_or("");
    if (folder.empty()) folder = platform::Paths::desktopFolder();
    return folder;
}

// Swaps the base at the front of a folder and keeps the rest: "/old/films/a" with base "/old" and
// new base "/new" gives "/new/films/a". A folder outside the base gives nullopt, so "/older/films"
// is not touched.
std::optional<std::string> CBUpdateFileLinksController::replaceLeadingFolder(const std::string& folder,
                                                                             const std::string& currentBase,
                                                                             const std::string& newBase) {
    if (!inFolder(folder, currentBase, false)) return std::nullopt;
    const std::string base = CBFileLink::withoutTrailingSlash(currentBase);
    const std::string trimmed = CBFileLink::withoutTrailingSlash(folder);
    // inFolder has confirmed the prefix, so both cuts stay within the string. The root is its own
    // slash, so one character is dropped; for other bases the slash that remains is removed on the
    // next line.
    std::string rest = base == "/" ? trimmed.substr(1) : trimmed.substr(base.size());
    if (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    const std::string target = CBFileLink::withoutTrailingSlash(newBase);
    // The folder is the base itself, so the new base is the whole answer, without a slash at its
    // end.
    if (rest.empty()) return target;
    return target == "/" ? "/" + rest : target + "/" + rest;
}

size_t CBUpdateFileLinksController::applyManualReplacement(const std::string& currentBase, const std::string& newBase) {
    size_t proposed = 0;
    for (size_t index : filtered_) {
        CBFileLink& link = invalidFileLinks_[index];
        // Only proposals are set here; the stored paths stay as they are until an update runs.
        // Shown links outside currentBase keep the proposal they had and are not counted.
        if (std::optional<std::string> folder = replaceLeadingFolder(link.currentFolder, currentBase, newBase)) {
            link.theNewFolder = *folder;
            ++proposed;
        }
    }
    return proposed;
}

bool CBUpdateFileLinksController::startAutomaticSearch(const std::string& folder, std::string* error) {
    failures_.clear();
    updateEnded_ = false;
    // The folder itself is tried here, so that an unreadable choice is told at once.
    if (DIR* dir = opendir(folder.c_str())) {
        closedir(dir);
    } else {
        // Returns before phase_ and automaticFolder_ are touched, so a refused folder starts no
        // search.
        if (error) *error = "The folder " + folder + " could not be read.";
        return false;
    }
    automaticFolder_ = folder;
    // Scores from an earlier search stay with their links, so a search in a second folder replaces
    // a proposal only where it finds a better match.
    walk_ = std::make_unique<CBBackgroundFolderWalk>(folder);
    waiting_ = false;
    shouldStop_ = false;
    progressMessage_ = "Scanning...";
    itemName_.clear();
    phase_ = Phase::Search;
    return true;
}

std::string CBUpdateFileLinksController::confirmationText(bool selectedOnly,
                                                          const std::set<size_t>& selectedRows) const {
    return "This will update " + std::to_string(updateCount(selectedOnly, selectedRows)) + " file paths. Are you sure?";
}

size_t CBUpdateFileLinksController::updateCount(bool selectedOnly, const std::set<size_t>& selectedRows) const {
    // With 3 rows selected out of 40 shown, this gives 3 if only the selection is wanted,
    // otherwise 40; an empty selection also gives 40. The confirmation and startUpdate both use
    // it, so the number asked about is the number later accounted for.
    return selectedOnly && !selectedRows.empty() ? selectedRows.size() : filtered_.size();
}

void CBUpdateFileLinksController::startUpdate(bool selectedOnly, const std::set<size_t>& selectedRows) {
    walk_.reset();
    waiting_ = false;
    // With no row selected the update covers every shown row, as its confirmation said.
    selectedOnly_ = selectedOnly && !selectedRows.empty();
    // These are row numbers into filtered_, looked up step by step, so the filter has to stay
    // unchanged until the update has ended.
    selectedRows_ = selectedRows;
    failures_.clear();
    updateEnded_ = false;
    position_ = 0;
    nrUpdated_ = 0;
    updateCount_ = updateCount(selectedOnly, selectedRows);
    // The three lists and nrUpdated_ start empty together; anything left from an earlier update
    // would spoil the sum in updateResultText.
    withoutProposal_.clear();
    unchanged_.clear();
    withoutSetter_.clear();
    shouldStop_ = false;
    progressMessage_ = "Updating...";
    setProgress("", 0, 0);
    phase_ = Phase::Update;
}

void CBUpdateFileLinksController::endUpdate() {
    phase_ = Phase::Idle;
    updateEnded_ = true;
    CBDocumentError error;
    // Reached after a stop as well, so the paths already written are saved. A failed save becomes
    // a line of the result text, while nrUpdated_ keeps its count.
    if (!document_.saveDocument(&error)) {
        CB_DEBUG("Save error: " + error.message);
        failures_.push_back("The database could not be saved: " + error.message);
    }
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    // The hooks are optional, and an empty std::function would throw when called.
    if (seams.reloadOutlineView) seams.reloadOutlineView();
    if (seams.refreshDetailView) seams.refreshDetailView();
}

std::string CBUpdateFileLinksController::updateResultText() const {
    std::string text = std::to_string(nrUpdated_) + " files have been updated.";
    // Every path the confirmation counted is accounted for: written, or why not.
    auto names = [](const std::vector<std::string>& files) {
        constexpr size_t kNamed = 10;
        std::string list;
        // At most ten names are written out: for 13 files the text holds ten names and then " and
        // 3 more".
        for (size_t i = 0; i < files.size() && i < kNamed; ++i) list += (i == 0 ? "" : ", ") + files[i];
        if (files.size() > kNamed) list += " and " + std::to_string(files.size() - kNamed) + " more";
        return list;
    };
    if (!withoutProposal_.empty())
        text += "\n\n" + std::to_string(withoutProposal_.size()) + " not updated: no new folder was proposed for " +
                (withoutProposal_.size() == 1 ? "it" : "them") + " (" + names(withoutProposal_) + ").";
    if (!unchanged_.empty())
        text += "\n\n" + std::to_string(unchanged_.size()) + " not updated: the new path is the one stored (" +
                names(unchanged_) + ").";
    if (!withoutSetter_.empty())
        text += "\n\n" + std::to_string(withoutSetter_.size()) + " not updated: " +
                (withoutSetter_.size() == 1 ? "its item no longer takes" : "their items no longer take") +
                " a file path (" + names(withoutSetter_) + ").";
    // What is missing from the sum are rows that the update did not reach. If 40 were confirmed,
    // 25 written and 5 had no proposal when it was stopped, the text reports 10 as not updated.
    const size_t accounted =
        static_cast<size_t>(nrUpdated_) + withoutProposal_.size() + unchanged_.size() + withoutSetter_.size();
    if (accounted < updateCount_)
        text += "\n\n" + std::to_string(updateCount_ - accounted) + " not updated: the update was stopped.";
    for (const std::string& failure : failures_) text += "\n\n" + failure;
    return text;
}

}  // namespace trovex
