/*
 * Drives a window that scans a folder for media files and turns the found files into new
 * collection items or links them to an existing one. A scan gathers rows on a thread of its own,
 * and finishScan takes them over, marks which are linked already and groups them by folder. From
 * then on the controller works on one of two views of the same rows, files or folders, as
 * fromFileName_ says. Adding and linking both go through proceedAdding, which asks, calls
 * addItems, takes the finished rows out of the lists, then saves and refreshes. The scanned folder
 * lives in the user defaults, and row paths are relative to it, so rows make sense only together
 * with the folder they were scanned from.
 */
#include "core/media/CBAddFilesControllerBase.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/Exception.h"
#include "platform/MainQueue.h"
#include "platform/TextFolding.h"
#include "platform/Timer.h"
#include "platform/UserDefaults.h"

namespace trovex {

using platform::Value;

namespace {

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

// Trailing slashes are cut first, so "/media/films/" and "/media/films" both give "films". The
// loop stops at one character, so "/" is not cut to nothing before the search, though its last
// component is still the empty string.
std::string lastComponent(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string titleOf(const platform::ManagedObjectPtr& item) { return item->valueForKey("Title").stringValue(); }

// Reads each title once into a pair instead of at every comparison, then moves the items back in
// order. The order is plain string order, so "Z" comes before "a"; items of one title keep their
// order.
void sortByTitle(std::vector<platform::ManagedObjectPtr>& items) {
    std::vector<std::pair<std::string, platform::ManagedObjectPtr>> keyed;
    keyed.reserve(items.size());
    for (auto& item : items) keyed.emplace_back(titleOf(item), std::move(item));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    items.clear();
    for (auto& [title, item] : keyed) items.push_back(std::move(item));
}

}  // namespace

// ---- The scan's thread ----

CBAddFilesScan::CBAddFilesScan(Work work) {
    // The thread starts here, so whatever the work captures must stay alive until it has been
    // joined. The work must also not let an exception out, because one that leaves a thread
    // function ends the program.
    thread_ = std::thread([this, work = std::move(work)] {
        Outcome outcome = work(cancel_, *this);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            outcome_ = std::move(outcome);
        }
        // Set after the outcome is stored, so whoever sees the flag set finds the outcome in
        // place.
        finished_.store(true);
    });
}

// Asks the work to stop and then joins, since destroying a std::thread that is still joinable ends
// the program. The destructor therefore blocks until the work notices the cancel flag and returns.
CBAddFilesScan::~CBAddFilesScan() {
    cancel();
    wait();
}

void CBAddFilesScan::wait() {
    // The test makes a second wait harmless: once joined, the thread is no longer joinable, so
    // takeOutcome and then the destructor can both call this.
    if (thread_.joinable()) thread_.join();
}

// Returns a copy made under the lock, so count, total and entry belong to the same report even
// while the scanning thread goes on.
CBAddFilesScan::Progress CBAddFilesScan::progress() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return progress_;
}

// Blocks until the work has ended. The outcome is moved out, so it can be taken once; a later call
// gets what the move left behind.
CBAddFilesScan::Outcome CBAddFilesScan::takeOutcome() {
    wait();
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(outcome_);
}

// Called from the scanning thread. Each report replaces the one before, so a slow reader sees the
// latest entry and not a queue of them.
void CBAddFilesScan::report(int64_t count, int64_t total, const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_ = Progress{count, total, entry};
}

// ---- The controller ----

CBAddFilesControllerBase::CBAddFilesControllerBase(CBDocument& document) : document_(document) {}

CBAddFilesControllerBase::~CBAddFilesControllerBase() = default;

// Reads the folder from the user defaults at each call, with an empty string when none was chosen
// yet. The choice thus outlives the window.
std::string CBAddFilesControllerBase::scannedFolder() const {
    return defaults().stringForKey(kAddFilesLatestPathToScan).value_or("");
}

// The rows of the old folder go before the new path is stored, because fullPath joins a row's
// relative name to the current folder and would build wrong paths for old rows.
void CBAddFilesControllerBase::chooseFolder(const std::string& folder) {
    items_.clear();
    folderItems_.clear();
    filteredItems_.reset();
    unreadableFolders_.clear();
    filesFound_ = "0";
    (void)defaults().setObject(Value(folder), kAddFilesLatestPathToScan);
    reload();
    updateButtons();
}

// Gives the text that says why a scan cannot start, or nothing when it can.
std::optional<std::string> CBAddFilesControllerBase::scanRefusal() const {
    const std::string folder = scannedFolder();
    if (folder.empty()) return "Choose a folder, or type its path in the Folder field, then press Scan.";
    // With the error code, a path that cannot be examined counts as no folder instead of throwing.
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return "\"" + folder + "\" is not a folder.";
    return std::nullopt;
}

// A row without a file name stands for the scanned folder itself. Otherwise "/m" and "a/b.mkv"
// give "/m/a/b.mkv", the form compared with stored link URLs.
std::string CBAddFilesControllerBase::fullPath(const CBAddFilesItem& item) const {
    std::string folder = scannedFolder();
    if (item.filename.empty()) return folder;
    return folder + "/" + item.filename;
}

// The folder is read on the calling thread and copied into the work, so a choice made during the
// scan does not change what is walked. The work also holds a bare pointer to this controller,
// which must outlive the scan.
std::shared_ptr<CBAddFilesScan> CBAddFilesControllerBase::startScan() {
    std::string folder = scannedFolder();
    return std::make_shared<CBAddFilesScan>([this, folder](const std::atomic<bool>& cancel, CBAddFilesScan& scan) {
        return scanFolder(folder, &cancel, &scan);
    });
}

// Runs on the scanning thread when called from startScan, so it fills a local outcome and leaves
// the controller's lists alone; finishScan takes the result over. The progress pointer may be
// null, in which case nothing is reported.
CBAddFilesScan::Outcome CBAddFilesControllerBase::scanFolder(const std::string& folder, const std::atomic<bool>* cancel,
                                                             CBAddFilesScan* progress) const {
    CBAddFilesScan::Outcome outcome;
    const int64_t total = CBMediaFolderWalk::countEntries(folder);
    int64_t count = 0;
    CBMediaFolderWalk::Options options;
    options.cancel = cancel;
    // The callback captures locals by reference, which holds because the walk runs inside this
    // call. Rows reach the outcome through checkFolderPath, whose true answer ends the handling of
    // that entry.
    options.onEntry = [&](const CBMediaFolderWalk::Entry& entry) {
        if (checkFolderPath(entry, folder, outcome.items)) return;
        // Only direct entries of the scanned folder move the progress, so files deeper down do not
        // raise the count.
        if (entry.depth != 1) return;
        ++count;
        if (progress) progress->report(count, total, entry.relativePath);
    };
    CBMediaFolderWalk::Result walked = CBMediaFolderWalk::walk(folder, options);
    outcome.unreadableFolders = std::move(walked.unreadableFolders);
    outcome.tooDeepFolders = std::move(walked.tooDeepFolders);
    outcome.cancelled = walked.cancelled;
    return outcome;
}

// Order matters here: the rows are sorted before grouping, so folder rows and their children
// follow title order, and updateFilteredItems must set isLinked before the loop below reads it.
void CBAddFilesControllerBase::finishScan(CBAddFilesScan::Outcome outcome) {
    scanCancelled_ = outcome.cancelled;
    unreadableFolders_ = std::move(outcome.unreadableFolders);
    tooDeepFolders_ = std::move(outcome.tooDeepFolders);
    items_.clear();
    // A cancelled scan leaves the list empty instead of showing part of the folder, but the
    // folders that could not be read are still kept.
    if (!outcome.cancelled) items_ = std::move(outcome.items);
    std::stable_sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) { return a->title < b->title; });
    updateFilteredItems();
    // A file linked already is shown as such and left unchecked: adding the folder again adds only what is new.
    for (const auto& item : items_)
        if (item->isLinked) item->isChecked = false;
    selectAllState_ = true;
    reload();
    if (view_) view_->setExpanded(true);
    updateButtons();
}

// Has to be overridden: scanFolder calls it for each entry the walk reports, and the base has no
// notion of which files count.
bool CBAddFilesControllerBase::checkFolderPath(const CBMediaFolderWalk::Entry&, const std::string&,
                                               std::vector<CBAddFilesItem::Ptr>&) const {
    throw platform::Exception("AbstractMethod", "checkFolderPath: must be answered by the media layer");
}

void CBAddFilesControllerBase::checkAndAddFile(const CBMediaFolderWalk::Entry&,
                                               std::vector<CBAddFilesItem::Ptr>&) const {
    throw platform::Exception("AbstractMethod", "checkAndAddFile: must be answered by the media layer");
}

// ---- Hiding and grouping ----

bool CBAddFilesControllerBase::hideLinkedFiles() const { return defaults().boolForKey(kAddFilesHideLinkedFile); }

// Works out isLinked for the rows afresh from the document's LocalLink objects, then rebuilds the
// filtered list and the folder rows. Run it whenever the rows or the hide setting change, since
// both lists depend on it.
void CBAddFilesControllerBase::updateFilteredItems() {
    filteredItems_.reset();
    // Every file is marked linked or not, whether or not linked files are hidden.
    std::vector<std::string> linked;
    if (auto context = document_.managedObjectContext())
        for (const platform::ManagedObjectPtr& link : context->objectsOfEntity("LocalLink")) {
            Value url = link->valueForKey("URL");
            if (!url.isNull()) linked.push_back(url.stringValue());
        }
    // A subclass may append paths of its own here, so this has to come before the sort that the
    // binary search relies on.
    additionalFilteredItems(linked);
    // Empty entries are dropped so that a link without a path cannot match anything.
    linked.erase(std::remove(linked.begin(), linked.end(), std::string()), linked.end());
    std::sort(linked.begin(), linked.end());
    // The match is on the exact path text: "/m/a.mkv" is linked only if a link stores that very
    // string, with the same letter case.
    for (const auto& item : items_) item->isLinked = std::binary_search(linked.begin(), linked.end(), fullPath(*item));
    if (!hideLinkedFiles()) {
        generateFolders(false);
        return;
    }
    std::vector<CBAddFilesItem::Ptr> unlinked;
    for (const auto& item : items_)
        if (!item->isLinked) unlinked.push_back(item);
    // Set even when it ends up empty: an empty list means every file is hidden, whereas no list at
    // all means nothing is filtered.
    filteredItems_ = std::move(unlinked);
    generateFolders(true);
}

// Builds one folder row per folder, in the order in which each folder's first file appears. The
// rows share the file objects with the flat list, so a change to a file shows in both views.
void CBAddFilesControllerBase::generateFolders(bool useFilteredItems) {
    folderItems_.clear();
    const std::vector<CBAddFilesItem::Ptr>& source = useFilteredItems && filteredItems_ ? *filteredItems_ : items_;
    const std::string scanned = scannedFolder();
    // Plain pointers are enough here, since folderItems_ owns the rows and moving a shared pointer
    // does not move the row it points to.
    std::unordered_map<std::string, CBAddFilesItem*> byFolder;
    for (const auto& file : source) {
        std::string folder = file->path();
        // A file directly in the scanned folder has no folder part of its own, so it is grouped
        // under the scanned folder.
        if (folder.empty()) folder = scanned;
        auto found = byFolder.find(folder);
        if (found != byFolder.end()) {
            found->second->children.push_back(file);
            file->folderRow = found->second;
            // One unlinked file is enough to check the row. With a linked file first and an
            // unlinked one second, the row starts unchecked and is checked here; a later linked
            // file does not uncheck it.
            if (!file->isLinked) found->second->isChecked = true;
            continue;
        }
        auto row = std::make_shared<CBAddFilesItem>(CBAddFilesItem::displayName(lastComponent(folder)), folder,
                                                    std::vector<CBAddFilesItem::Ptr>{file});
        // Checked while it holds a file that is not linked yet.
        row->isChecked = !file->isLinked;
        // The file points back without owning its folder row, as the row already owns the file and
        // two owning pointers would keep both alive for good.
        file->folderRow = row.get();
        byFolder.emplace(folder, row.get());
        folderItems_.push_back(std::move(row));
    }
    filesFound_ = std::to_string(source.size());
}

// The returned reference is to the live list, so it must not be kept across a call that filters
// again or removes rows.
const std::vector<CBAddFilesItem::Ptr>& CBAddFilesControllerBase::shownFiles() const {
    return filteredItems_ ? *filteredItems_ : items_;
}

const std::vector<CBAddFilesItem::Ptr>& CBAddFilesControllerBase::topLevelRows() const {
    return fromFileName_ ? shownFiles() : folderItems_;
}

// Filtering builds new folder rows, so the last select-all state is applied again to give them and
// the files matching check marks.
void CBAddFilesControllerBase::toggleHideLinkedFiles(bool hide) {
    (void)defaults().setObject(Value(hide), kAddFilesHideLinkedFile);
    updateFilteredItems();
    selectAll(selectAllState_);
}

// Row 0 takes titles from file names; any other row takes them from folders. The marks cleared
// here are set again by selectAll at the end, so marks made by hand do not survive the switch.
void CBAddFilesControllerBase::switchGetTitleFrom(int64_t row) {
    fromFileName_ = row == 0;
    reload();
    for (const auto& folder : folderItems_) folder->isChecked = false;
    for (const auto& file : items_) file->isChecked = false;
    if (view_) view_->setExpanded(true);
    updateButtons();
    selectAll(selectAllState_);
}

// Sets both the folder rows and the files, whichever view is showing, and remembers the state for
// toggleHideLinkedFiles and switchGetTitleFrom. A folder whose files are all linked stays
// unchecked.
void CBAddFilesControllerBase::selectAll(bool checked) {
    selectAllState_ = checked;
    // Select all takes in what is not linked yet; a linked file is checked only by hand.
    for (const auto& folder : folderItems_)
        folder->isChecked = checked && std::any_of(folder->children.begin(), folder->children.end(),
                                                   [](const auto& file) { return !file->isLinked; });
    for (const auto& file : items_) file->isChecked = checked && !file->isLinked;
    reload();
    if (view_ && isExpanded_) view_->setExpanded(true);
    updateButtons();
}

// The state is remembered as well as shown, so that selectAll can open the rows again after its
// reload.
void CBAddFilesControllerBase::expand() {
    isExpanded_ = true;
    if (view_) view_->setExpanded(true);
}

void CBAddFilesControllerBase::collapse() {
    isExpanded_ = false;
    if (view_) view_->setExpanded(false);
}

// Changes this row alone: checking a folder does not touch the marks of its files, and checkedList
// does not need them.
void CBAddFilesControllerBase::setChecked(CBAddFilesItem& row, bool checked) {
    row.isChecked = checked;
    updateButtons();
}

// The edited title becomes the new item's title and is the one compared with the collection. The
// list is not sorted again, so the row stays in place.
void CBAddFilesControllerBase::setTitle(CBAddFilesItem& row, const std::string& title) {
    row.title = title;
    updateButtons();
}

// Without a view the selection counts as empty, so add and link stay off. By file name, a link
// needs exactly one selected row; by folder, any selected folder row with files allows both add
// and link.
CBAddFilesControllerBase::Buttons CBAddFilesControllerBase::buttons() const {
    Buttons state;
    std::vector<CBAddFilesItem*> selected = view_ ? view_->selectedRows() : std::vector<CBAddFilesItem*>{};
    if (fromFileName_) {
        state.add = !selected.empty();
        state.link = selected.size() == 1;
        const auto& files = shownFiles();
        state.addChecked = std::any_of(files.begin(), files.end(), [](const auto& f) { return f->isChecked; });
    } else {
        bool folderWithFiles = std::any_of(selected.begin(), selected.end(), [](const CBAddFilesItem* row) {
            return row->isFolder() && !row->children.empty();
        });
        state.add = folderWithFiles;
        state.link = folderWithFiles;
        state.addChecked =
            std::any_of(folderItems_.begin(), folderItems_.end(), [](const auto& f) { return f->isChecked; });
    }
    return state;
}

// Returns files in both views. By file name they come in selection order; by folder they are the
// files of the selected folder rows in list order, and a selected file under a folder adds nothing
// itself.
std::vector<CBAddFilesItem::Ptr> CBAddFilesControllerBase::selectionList() const {
    std::vector<CBAddFilesItem::Ptr> list;
    if (!view_) return list;
    std::vector<CBAddFilesItem*> selected = view_->selectedRows();
    auto isSelected = [&](const CBAddFilesItem* row) {
        return std::find(selected.begin(), selected.end(), row) != selected.end();
    };
    if (fromFileName_) {
        for (CBAddFilesItem* row : selected)
            for (const auto& file : shownFiles())
                if (file.get() == row) list.push_back(file);
        return list;
    }
    for (const auto& folder : folderItems_)
        if (isSelected(folder.get())) list.insert(list.end(), folder->children.begin(), folder->children.end());
    return list;
}

// By folder, a checked folder brings in all its files, whatever their own marks say.
std::vector<CBAddFilesItem::Ptr> CBAddFilesControllerBase::checkedList() const {
    std::vector<CBAddFilesItem::Ptr> list;
    if (fromFileName_) {
        for (const auto& file : shownFiles())
            if (file->isChecked) list.push_back(file);
        return list;
    }
    for (const auto& folder : folderItems_)
        if (folder->isChecked) list.insert(list.end(), folder->children.begin(), folder->children.end());
    return list;
}

// ---- Adding and linking ----

void CBAddFilesControllerBase::addSelectedFiles() {
    // Adding makes new items, which a null target stands for below, so a linking window left open
    // is hidden first.
    if (view_) view_->showLinkingWindow(false);
    expand();
    (void)proceedAdding(selectionList(), nullptr);
}

void CBAddFilesControllerBase::addCheckedFiles() {
    if (view_) view_->showLinkingWindow(false);
    (void)proceedAdding(checkedList(), nullptr);
}

std::string CBAddFilesControllerBase::linkingInformativeText(const platform::ManagedObject& target) const {
    return "The files will be linked to \"" + target.valueForKey("Title").stringValue() + "\". Continue?";
}

// Returns whether to go on. Despite its name, the stored setting being true means the person asked
// not to see the warning again, so the add continues without a question.
bool CBAddFilesControllerBase::showWarningBeforeAdding(const platform::ManagedObjectPtr& target) {
    if (defaults().boolForKey(kAddFilesShowAddFilesWarning)) return true;
    CBApplicationDelegate* delegate = CBApplication::shared().delegate();
    std::string name = delegate ? delegate->collectibleName() : "Movie";
    CBCheckboxMessage warning;
    warning.title = "Add/Link " + name + " Files";
    warning.message = target ? linkingInformativeText(*target) : informativeText();
    warning.checkboxTitle = "Never show this again";
    CBCheckboxAnswer answer = CBMessageService::shared().runCheckboxMessage(warning);
    // The tick is stored whichever button closed the message; only the return code decides about
    // this add.
    if (answer.checked) (void)defaults().setObject(Value(true), kAddFilesShowAddFilesWarning);
    return answer.returnCode == 1;
}

// A null target makes new items; otherwise the files are linked to the target. Returns true only
// if at least one row was handled, and a refusal or an empty list leaves the rows as they were.
bool CBAddFilesControllerBase::proceedAdding(const std::vector<CBAddFilesItem::Ptr>& list,
                                             const platform::ManagedObjectPtr& target) {
    if (list.empty()) return false;
    if (!showWarningBeforeAdding(target)) return false;
    if (target && view_) view_->showLinkingWindow(false);
    // The items this add makes follow those made earlier while the window is open.
    const size_t madeBefore = justAddedCollectibles_.size();
    notAdded_.clear();
    std::vector<CBAddFilesItem::Ptr> done = addItems(list, target);
    // Comes before the test for an empty result, so the person is also told when every row was
    // skipped. After Cancel there is nothing to tell, as addItems then records no skipped rows.
    tellNotAdded();
    if (done.empty()) return false;
    // Finished rows go before the reload, so the view does not offer them a second time.
    removeFromLists(done, true);
    reload();
    if (view_) {
        view_->deselectAll();
        view_->setExpanded(true);
    }
    updateButtons();
    // Only new items are selected and passed on to the link-and-update window; linking to an
    // existing item just saves and refreshes.
    saveAndShow(!target, madeBefore);
    if (items_.empty() && folderItems_.empty()) closeLater();
    return true;
}

void CBAddFilesControllerBase::tellNotAdded() {
    if (notAdded_.empty()) return;
    std::vector<const CBAddFilesItem*> declined;
    std::vector<const CBAddFilesItem*> untitled;
    // Rows skipped for want of a title and rows answered with No share one list, and an empty
    // title is what tells them apart.
    for (const CBAddFilesItem* row : notAdded_) (row->title.empty() ? untitled : declined).push_back(row);
    // Without a word the person would take them for added: they stay in the list, linked to nothing.
    CBAlert alert;
    alert.message =
        notAdded_.size() == 1 ? "1 file was not added" : std::to_string(notAdded_.size()) + " files were not added";
    std::string text;
    if (!declined.empty()) text += "Not added, as you answered No: " + namedRows(declined) + ".";
    if (!untitled.empty())
        text += std::string(text.empty() ? "" : "\n\n") + "Not added, as " +
                (untitled.size() == 1 ? "it has" : "they have") + " no title: " + namedRows(untitled) + ".";
    text += "\n\n" + std::string(notAdded_.size() == 1 ? "It stays" : "They stay") +
            " in the list, linked to no movie: add " + (notAdded_.size() == 1 ? "it" : "them") + " again, or link " +
            (notAdded_.size() == 1 ? "it" : "them") + " to a movie with Link.";
    alert.informativeText = text;
    (void)CBMessageService::shared().runAlert(alert);
    // The list holds bare pointers to rows, so it is emptied as soon as the message has been
    // shown.
    notAdded_.clear();
}

// Names at most five rows to keep the message short: seven rows give five names and " and 2 more".
std::string CBAddFilesControllerBase::namedRows(const std::vector<const CBAddFilesItem*>& rows) const {
    constexpr size_t kNamed = 5;
    std::string names;
    for (size_t i = 0; i < rows.size() && i < kNamed; ++i) names += (i == 0 ? "" : ", ") + rowWithPath(*rows[i]);
    if (rows.size() > kNamed) names += " and " + std::to_string(rows.size() - kNamed) + " more";
    return names;
}

std::string CBAddFilesControllerBase::rowWithPath(const CBAddFilesItem& row) const {
    // Files of one name in two folders are told apart by their folders.
    std::string name = row.title.empty() ? std::string() : "\"" + row.title + "\" ";
    return name + "(" + CBAddFilesItem::displayName(row.filename.empty() ? row.title : row.filename) + ")";
}

// Returns the rows that were handled, files or folder rows depending on the view; the caller
// removes just these, so anything left out stays in the list.
std::vector<CBAddFilesItem::Ptr> CBAddFilesControllerBase::addItems(const std::vector<CBAddFilesItem::Ptr>& list,
                                                                    const platform::ManagedObjectPtr& target) {
    std::vector<CBAddFilesItem::Ptr> done;
    auto targetItem = std::dynamic_pointer_cast<CBCollectible>(target);
    // The rows that would become items: the files, or the folder rows holding a file of the list.
    std::vector<CBAddFilesItem::Ptr> rows;
    if (fromFileName_) {
        rows = list;
    } else {
        // One listed file is enough to take in its folder row, and the loop below then links all
        // of that folder's files to one item.
        std::unordered_set<const CBAddFilesItem*> listed;
        for (const auto& file : list) listed.insert(file.get());
        for (const auto& folder : folderItems_)
            if (std::any_of(folder->children.begin(), folder->children.end(),
                            [&](const auto& child) { return listed.contains(child.get()); }))
                rows.push_back(folder);
    }
    std::unordered_set<const CBAddFilesItem*> skipped;
    // The questions about titles concern new items only; with an existing target nothing is
    // created, so no row is skipped.
    if (!targetItem) {
        std::vector<const CBAddFilesItem*> candidates;
        for (const auto& row : rows) candidates.push_back(row.get());
        // Asked for the whole batch before the first item is made, so Cancel leaves nothing to
        // undo and the titles read are those from before the add.
        std::optional<std::vector<const CBAddFilesItem*>> answer = rowsToSkip(candidates);
        if (!answer) return done;  // Cancel: nothing is added
        skipped.insert(answer->begin(), answer->end());
        notAdded_.insert(notAdded_.end(), answer->begin(), answer->end());
    }
    for (const auto& row : rows) {
        if (skipped.contains(row.get())) continue;
        std::shared_ptr<CBCollectible> item = targetItem;
        if (!item) {
            item = newCollectible(*row);
            // A row whose item could not be made is left out of the result and therefore stays in
            // the list.
            if (!item) continue;
        }
        remember(item->as<platform::ManagedObject>());
        if (fromFileName_) {
            linkItem(*row, *item);
        } else {
            for (const auto& child : row->children) linkItem(*child, *item);
        }
        // Comes after the links are made, so the refreshed values can take them into account.
        item->loadTransients();
        // The quick search finds the item by its search text, whichever way the item was made.
        item->updateSearchField();
        done.push_back(row);
    }
    return done;
}

void CBAddFilesControllerBase::setValuesForCollectible(CBCollectible& item, const CBAddFilesItem& row, bool) {
    item.setValueForKey(Value(row.title), "Title");
}

// Despite its name, true means the row may be added. An empty title, No and Cancel all give false.
bool CBAddFilesControllerBase::checkAlreadyInCollection(const CBAddFilesItem& row) {
    std::optional<std::vector<const CBAddFilesItem*>> skipped = rowsToSkip({&row});
    return skipped && skipped->empty();
}

// Returns the rows not to add, or no value at all when the person cancels. An empty list means
// every row goes ahead, so callers must tell it from the missing value.
std::optional<std::vector<const CBAddFilesItem*>> CBAddFilesControllerBase::rowsToSkip(
    const std::vector<const CBAddFilesItem*>& rows) {
    std::vector<const CBAddFilesItem*> skipped;
    // Titles the collection holds before this add, and titles a row earlier in this very batch takes.
    std::vector<const CBAddFilesItem*> inCollection;
    std::vector<const CBAddFilesItem*> inBatch;
    std::unordered_set<std::string> titles;
    std::unordered_set<std::string> batchTitles;
    // The collection's titles are read at the first row that has one, and once only, so a batch of
    // untitled rows does not walk the collection.
    bool titlesRead = false;
    for (const CBAddFilesItem* row : rows) {
        // A row without a title is not added.
        if (row->title.empty()) {
            skipped.push_back(row);
            continue;
        }
        if (!titlesRead) {
            for (const platform::ManagedObjectPtr& item : document_.allRootObjects()) titles.insert(titleOf(item));
            titlesRead = true;
        }
        // Titles must match exactly. With "B" in the collection and rows "A", "A", "B", the first
        // "A" passes, the second lands in inBatch and "B" in inCollection. No then skips the
        // second "A" and "B", while the first "A" is still added.
        if (titles.contains(row->title))
            inCollection.push_back(row);
        else if (!batchTitles.insert(row->title).second)
            inBatch.push_back(row);
    }
    if (inCollection.empty() && inBatch.empty()) return skipped;
    // One question covers every such row: add them all anyway, skip them, or add nothing.
    CBAlert alert;
    alert.message = "Already in Collection";
    std::string text;
    if (inCollection.size() == 1) {
        text = alreadyInCollectionItem(*inCollection.front()) + " already exists in your collection.";
    } else if (!inCollection.empty()) {
        constexpr size_t kNamed = 5;
        std::string names;
        for (size_t i = 0; i < inCollection.size() && i < kNamed; ++i)
            names += (i == 0 ? "" : ", ") + alreadyInCollectionItem(*inCollection[i]);
        if (inCollection.size() > kNamed) names += " and " + std::to_string(inCollection.size() - kNamed) + " more";
        text = std::to_string(inCollection.size()) + " items already exist in your collection: " + names + ".";
    }
    if (!inBatch.empty())
        text += std::string(text.empty() ? "" : " ") +
                (inBatch.size() == 1
                     ? namedRows(inBatch) + " has the title of another file added with it."
                     : std::to_string(inBatch.size()) +
                           " files have the title of another file added with them: " + namedRows(inBatch) + ".");
    const bool one = inCollection.size() + inBatch.size() == 1;
    alert.informativeText = text + (one ? " Would you like to add it anyway?" : " Would you like to add them anyway?");
    std::vector<const CBAddFilesItem*> duplicates = inCollection;
    duplicates.insert(duplicates.end(), inBatch.begin(), inBatch.end());
    alert.buttons = {"Yes", "No", "Cancel"};
    // The answer is the index of the button: 0 adds the duplicates too, 1 skips them, and anything
    // else counts as Cancel. Untitled rows are skipped after Yes as well.
    const int answer = CBMessageService::shared().runAlert(alert);
    if (answer == 0) return skipped;
    if (answer == 1) {
        skipped.insert(skipped.end(), duplicates.begin(), duplicates.end());
        return skipped;
    }
    return std::nullopt;
}

std::string CBAddFilesControllerBase::alreadyInCollectionItem(const CBAddFilesItem& row) const {
    std::string name = "\"" + row.title + "\"";
    // A file is named too: its title may have been edited, or come from a folder.
    if (!row.isFolder() && !row.filename.empty()) name += " (" + CBAddFilesItem::displayName(row.lastComponent()) + ")";
    return name;
}

// Gives null when the document makes no item, which callers must test. The values go in through
// the virtual setValuesForCollectible, so a subclass can fill in more than the title.
std::shared_ptr<CBCollectible> CBAddFilesControllerBase::newCollectible(const CBAddFilesItem& row) {
    std::shared_ptr<CBCollectible> item = document_.addCollectible();
    if (!item) {
        CB_DEBUG("No new item could be made for " + row.title);
        return nullptr;
    }
    setValuesForCollectible(*item, row, true);
    return item;
}

// Keeps each item once, in the order of first use. Linking several files to one item therefore
// adds one entry, and the positions counted in proceedAdding stay meaningful.
void CBAddFilesControllerBase::remember(const platform::ManagedObjectPtr& item) {
    if (std::find(justAddedCollectibles_.begin(), justAddedCollectibles_.end(), item) == justAddedCollectibles_.end())
        justAddedCollectibles_.push_back(item);
}

// Takes finished rows out of all three lists, since a file is shared by the flat list, the
// filtered list and its folder row. A finished folder row stands for its files too.
void CBAddFilesControllerBase::removeFromLists(const std::vector<CBAddFilesItem::Ptr>& done, bool includingFolders) {
    // These are bare pointers that stay valid because the caller's list still owns the rows while
    // the lists below let go of them.
    std::vector<CBAddFilesItem*> files;
    std::vector<CBAddFilesItem*> folders;
    for (const auto& row : done) {
        if (row->isFolder()) {
            folders.push_back(row.get());
            for (const auto& child : row->children) files.push_back(child.get());
        } else {
            files.push_back(row.get());
        }
    }
    auto isDone = [&](const CBAddFilesItem::Ptr& row) {
        return std::find(files.begin(), files.end(), row.get()) != files.end();
    };
    std::erase_if(items_, isDone);
    if (filteredItems_) std::erase_if(*filteredItems_, isDone);
    // A file added on its own also leaves its folder row, and a folder row left without files goes, so switching
    // the title source never offers it again.
    for (const auto& folder : folderItems_) std::erase_if(folder->children, isDone);
    std::erase_if(folderItems_, [&](const CBAddFilesItem::Ptr& folder) {
        bool named = includingFolders && std::find(folders.begin(), folders.end(), folder.get()) != folders.end();
        return named || folder->children.empty();
    });
    filesFound_ = std::to_string(shownFiles().size());
}

// A failed save is reported, but the refresh and, for new items, the link-and-update step still
// follow.
void CBAddFilesControllerBase::saveAndShow(bool newItems, size_t madeFrom) {
    CBDocumentError error;
    if (!document_.saveDocument(&error)) {
        CB_DEBUG("Save error: " + error.message);
        CBMessageService::showAlertWithMsg("The added files could not be saved: " + error.message);
    }
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (newItems) {
        // The list selects the items this add made, once it shows them again: the link-and-update window that
        // follows acts on the selection, never on the batches added before.
        std::vector<platform::ObjectPtr>& select = document_.lastCollectiblesToSelect();
        select.clear();
        // Starts at the count taken before the add: with three items made earlier and two now,
        // indexes 3 and 4 are selected. The smaller of the two numbers keeps the start within the
        // list.
        for (size_t i = std::min(madeFrom, justAddedCollectibles_.size()); i < justAddedCollectibles_.size(); ++i)
            select.push_back(justAddedCollectibles_[i]);
    }
    if (seams.reloadOutlineView) seams.reloadOutlineView();
    if (!newItems) return;
    linkAndUpdateOnceSelected(document_.weak_from_this(), static_cast<bool>(seams.reloadOutlineView));
}

void CBAddFilesControllerBase::linkAndUpdateOnceSelected(std::weak_ptr<CBDocument> weak, bool listReloads,
                                                         int attempt) {
    // The link-and-update window acts on the list's selection, which the reload gives the new items a moment
    // later; the document's list of items to select is empty once the list has taken them. The wait does not
    // depend on this window, which may have closed itself meanwhile.
    constexpr int kAttempts = 300;  // every 0.01 s: three seconds at most
    // Each timer fires once and schedules the next try, so the main thread is free for the list to
    // reload in between. The weak pointer lets the document close during the wait, which ends it.
    platform::Timer::scheduled(0.01, false, [weak, listReloads, attempt] {
        std::shared_ptr<CBDocument> document = weak.lock();
        if (!document) return;
        // Without a list that reloads, nothing would ever empty the selection list, so the first
        // firing goes straight on. After the last attempt it also goes on, with whatever is
        // selected by then.
        if (listReloads && !document->lastCollectiblesToSelect().empty() && attempt < kAttempts) {
            linkAndUpdateOnceSelected(weak, listReloads, attempt + 1);
            return;
        }
        const auto& linkAndUpdate = CBSubsystemSeams::shared().linkAndUpdateSelectedRootItems;
        if (linkAndUpdate)
            linkAndUpdate(*document);
        else
            CB_DEBUG("The on-line link window is not available; the new items stay unlinked");
    });
}

// Closing waits for a later turn of the main queue, so the window does not go away under the call
// that is still running. The controller may be gone by then, so the weak pointer is tested before
// any member is touched.
void CBAddFilesControllerBase::closeLater() {
    std::weak_ptr<bool> alive = alive_;
    platform::MainQueue::async([this, alive] {
        if (!alive.expired() && view_) view_->closeWindow();
    });
}

void CBAddFilesControllerBase::updateButtons() {
    if (view_) view_->updateButtons();
}

void CBAddFilesControllerBase::reload() {
    if (view_) view_->reloadList();
}

// ---- The linking window ----

void CBAddFilesControllerBase::openLinkingWindow() {
    // The search field is prefilled from the first selected row: its own title by file name, or
    // the folder's title by folder, where a selected file uses the row it sits under.
    std::string search;
    std::vector<CBAddFilesItem*> selected = view_ ? view_->selectedRows() : std::vector<CBAddFilesItem*>{};
    if (!selected.empty()) {
        CBAddFilesItem* first = selected.front();
        if (fromFileName_) {
            search = first->title;
        } else {
            expand();
            if (first->isFolder() && !first->children.empty())
                search = first->title;
            else if (first->folderRow)
                search = first->folderRow->title;
        }
    }
    // Every item is offered at first; the search field's text narrows the list once the person edits it.
    fillLinkingList("");
    if (!view_) return;
    view_->setSearchText(search);
    view_->reloadLinkingTable();
    view_->showLinkingWindow(true);
}

void CBAddFilesControllerBase::searchTitle(const std::string& text) {
    fillLinkingList(text);
    if (view_) view_->reloadLinkingTable();
}

// Keeps the items whose title contains the text anywhere. Text and titles go through the same
// folding, so they are compared in one form, and a text that folds to nothing keeps every item.
void CBAddFilesControllerBase::fillLinkingList(const std::string& text) {
    filteredCollectibles_.clear();
    std::string needle = platform::TextFolding::prepared(text, true, true);
    for (platform::ManagedObjectPtr& item : document_.allRootObjects())
        if (needle.empty() ||
            platform::TextFolding::prepared(titleOf(item), true, true).find(needle) != std::string::npos)
            filteredCollectibles_.push_back(std::move(item));
    sortByTitle(filteredCollectibles_);
}

// The row number counts in filteredCollectibles_, so the table must show that list in its order.
// The range test covers a selection left over from a longer list.
platform::ManagedObjectPtr CBAddFilesControllerBase::selectedLinkTarget() const {
    if (!view_ || filteredCollectibles_.empty()) return nullptr;
    std::optional<size_t> row = view_->selectedLinkingRow();
    if (!row || *row >= filteredCollectibles_.size()) return nullptr;
    return filteredCollectibles_[*row];
}

// Without a chosen target this does nothing; passing null on would make new items instead of
// links.
void CBAddFilesControllerBase::selectItemToLink() {
    platform::ManagedObjectPtr target = selectedLinkTarget();
    if (!target) return;
    (void)proceedAdding(selectionList(), target);
}

void CBAddFilesControllerBase::cancelLinkingWindow() {
    if (view_) view_->showLinkingWindow(false);
}

// Records in the user defaults that the window is no longer open, then closes it.
void CBAddFilesControllerBase::closeWindow() {
    (void)defaults().setObject(Value(false), kAddFilesScreenIsOpen);
    if (view_) view_->closeWindow();
}

}  // namespace trovex
