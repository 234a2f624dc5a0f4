/*
 * Picks movie files and DVD folders out of a folder walk and turns them into links, new movies, or
 * episodes of a series. A user default switches between movies and episodes; in movie mode most of
 * the work goes to the base class. In episode mode, new files become one series, while linking to
 * an existing series goes through a pairing step. selectItemToLink() fills two parallel lists,
 * moveToRow() reorders the file list, and linkFilesToEpisodes() writes the pairs by index and
 * saves, so they must run in that order.
 */
#include "core/media/CBAddFilesController.h"

#include <algorithm>
#include <utility>

#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBItem.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBLookupItemMovie.h"
#include "core/moviemodel/CBMovie.h"
#include "core/support/CBDebugger.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

namespace trovex {

using platform::Value;

namespace {

// Compared exactly, case included. A folder of this name stands for one whole movie, and the files
// inside it get no rows of their own.
constexpr const char* kDvdFolderName = "VIDEO_TS";

// Empty parts are kept: "a/b" gives two parts, "a/" gives "a" and an empty one, and an empty path
// gives one empty part. The result is therefore never empty, which checkFolderPath() relies on
// when it calls back() and end() - 1.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Trailing slashes are dropped first, so "Films/Heat/" gives "Heat"; "/" alone gives an empty
// string.
std::string lastComponentOf(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

platform::ManagedObjectPtr pointerTo(platform::ManagedObject* object) {
    return object ? std::static_pointer_cast<platform::ManagedObject>(object->self()) : nullptr;
}

}  // namespace

CBAddFilesController::CBAddFilesController(CBDocument& document, MovieTypeTest movieTypeTest)
    : CBAddFilesControllerBase(document), movieTypeTest_(std::move(movieTypeTest)) {}

// Entries must be lower case and without the dot, because hasMovieExtension() lowers the file's
// extension and cuts the dot off before it compares.
const std::vector<std::string>& CBAddFilesController::movieExtensions() {
    static const std::vector<std::string> extensions{
        "mk3d", "rmvb", "pvr", "img", "mkv",  "avi",  "mov", "qt",     "mpg", "mpeg", "mp4", "wmv",   "rm",
        "ra",   "ram",  "vob", "ifo", "divx", "flv",  "amv", "bsf",    "bin", "evo",  "f4v", "hdmov", "m2v",
        "m4e",  "moi",  "mts", "swf", "ts",   "xvid", "m4v", "dvr-ms", "wtv", "iso",  "m2ts"};
    return extensions;
}

// Only the part after the last dot counts: "Heat.1995.MKV" is tested as "mkv". A name without a
// dot or ending in one is no movie by this test.
bool CBAddFilesController::hasMovieExtension(std::string_view fileName) {
    size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == fileName.size()) return false;
    std::string extension = platform::Text::toLower(fileName.substr(dot + 1));
    const auto& list = movieExtensions();
    return std::find(list.begin(), list.end(), extension) != list.end();
}

// Three of the pages share the manual's topic folder; LinkEpisodes has a path of its own. The host
// comes from the application delegate, so only the path is built here.
std::string CBAddFilesController::helpURL(HelpPage page) {
    const std::string tag = "movie";
    const std::string topic = "/" + tag + "/" + tag + "-trovex/manual/macos/topic/";
    std::string path;
    switch (page) {
        case HelpPage::AddFiles: path = topic + "add-" + tag + "-files"; break;
        case HelpPage::AddBatch: path = topic + "batch-add-" + tag + "-files"; break;
        case HelpPage::LinkSelectedFile: path = topic + "link-" + tag + "-files"; break;
        case HelpPage::LinkEpisodes: path = "/" + tag + "/manual/link-" + tag + "-files.html"; break;
    }
    return CBMovieApplicationDelegate::serviceHost(CBMovieApplicationDelegate::Service::MakerSite) + path;
}

// Read from the user defaults at every call, so a change takes effect at once and is still there
// the next time the program runs.
bool CBAddFilesController::addAsEpisode() const {
    return platform::UserDefaults::standard().boolForKey(kAddFilesAddAsEpisode);
}

void CBAddFilesController::toggleAsEpisode(bool asEpisodes) {
    (void)platform::UserDefaults::standard().setObject(Value(asEpisodes), kAddFilesAddAsEpisode);
    // The two modes enable the buttons by different rules, so the state has to be worked out again
    // after the switch.
    updateButtons();
}

// In episode mode a selection is needed for both buttons, and unless titles come from file names
// every selected row must be a folder, because the folder's row gives the series its title. One
// file row among the folders switches both buttons off. Without a view nothing counts as selected.
CBAddFilesControllerBase::Buttons CBAddFilesController::buttons() const {
    if (!addAsEpisode()) return CBAddFilesControllerBase::buttons();
    std::vector<CBAddFilesItem*> selected = view() ? view()->selectedRows() : std::vector<CBAddFilesItem*>{};
    Buttons state;
    if (fromFileName())
        state.add = !selected.empty();
    else
        state.add = !selected.empty() && std::all_of(selected.begin(), selected.end(),
                                                     [](const CBAddFilesItem* row) { return row->isFolder(); });
    state.link = state.add;
    return state;
}

// ---- Recognising movie files ----

bool CBAddFilesController::checkFolderPath(const CBMediaFolderWalk::Entry& entry, const std::string& folder,
                                           std::vector<CBAddFilesItem::Ptr>& items) const {
    // The result is true only for something inside a VIDEO_TS folder, which adds no row. The
    // folder itself and everything outside it answer false. For "Heat/VIDEO_TS" one row with the
    // path "Heat" is made; "Heat/VIDEO_TS/a.vob" then adds nothing.
    std::vector<std::string> parts = components(entry.relativePath);
    if (parts.back() == kDvdFolderName && entry.kind == CBMediaFolderWalk::EntryKind::Folder) {
        size_t slash = entry.relativePath.rfind('/');
        // Empty when VIDEO_TS lies directly in the scanned folder; the title then comes from the
        // scanned folder's own name.
        std::string movieFolder = slash == std::string::npos ? std::string() : entry.relativePath.substr(0, slash);
        std::string title =
            CBAddFilesItem::displayName(movieFolder.empty() ? lastComponentOf(folder) : lastComponentOf(movieFolder));
        auto row = std::make_shared<CBAddFilesItem>(title, movieFolder);
        row->isChecked = true;
        items.push_back(std::move(row));
        return false;
    }
    // The last part is left out of the search, so a plain file that happens to be called VIDEO_TS
    // is not taken for something inside such a folder and goes through the usual file check.
    if (std::find(parts.begin(), parts.end() - 1, kDvdFolderName) != parts.end() - 1) return true;
    checkAndAddFile(entry, items);
    return false;
}

void CBAddFilesController::checkAndAddFile(const CBMediaFolderWalk::Entry& entry,
                                           std::vector<CBAddFilesItem::Ptr>& items) const {
    // Only regular files become links: a device, a pipe or a link to a folder is never offered.
    if (entry.kind != CBMediaFolderWalk::EntryKind::RegularFile) return;
    std::string name = lastComponentOf(entry.relativePath);
    // Either test is enough. The optional movieTypeTest_ is asked only about names whose extension
    // is not in the list.
    if (!hasMovieExtension(name) && !(movieTypeTest_ && movieTypeTest_(name))) return;
    // The title loses its last extension only: "Heat.1995.mkv" gives "Heat.1995". A name whose
    // only dot comes first, such as ".mkv", is kept whole, since cutting it would leave no title.
    size_t dot = name.rfind('.');
    auto row = std::make_shared<CBAddFilesItem>(
        CBAddFilesItem::displayName(dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)),
        entry.relativePath);
    row->isChecked = true;
    items.push_back(std::move(row));
}

// ---- Links and new movies ----

void CBAddFilesController::linkItem(const CBAddFilesItem& file, CBCollectible& item) {
    auto context = document().managedObjectContext();
    platform::ManagedObjectPtr link = CBItem::newObjectWithEntityName("LocalLink", context.get());
    if (!link) {
        CB_DEBUG("No local link could be made for " + fullPath(file));
        return;
    }
    link->setValueForKey(Value(int64_t{2}), "TypeID");
    // Counted before the new link is attached, so it does not count itself: an item with two links
    // gives the new one rank 3.
    link->setValueForKey(Value(static_cast<int64_t>(item.relatedObjects("LocalLinks").size()) + 1), "Rank");
    link->setValueForKey(Value(fullPath(file)), "URL");
    // The URL keeps the name as the file system spells it; the description is text to show.
    link->setValueForKey(Value(CBAddFilesItem::displayName(file.filename.empty() ? lastComponentOf(fullPath(file))
                                                                                 : file.lastComponent())),
                         "Description");
    item.addRelatedObject(link.get(), "LocalLinks");
}

// The base class fills in its values first. The format is added whatever isAdding says, so it also
// reaches an existing movie that goes through here.
void CBAddFilesController::setValuesForCollectible(CBCollectible& item, const CBAddFilesItem& row, bool isAdding) {
    CBAddFilesControllerBase::setValuesForCollectible(item, row, isAdding);
    addFilesFormat(item);
}

void CBAddFilesController::addFilesFormat(CBCollectible& item) {
    auto* movie = dynamic_cast<CBMovie*>(&item);
    if (!movie) return;
    // The cast also gives null for an object of another class, so the check below covers that case
    // as well as a failed lookup.
    auto format = std::dynamic_pointer_cast<CBLookupItemMovie>(CBItem::objectWithEntityName(
        "Format", "DisplayName", Value(std::string("Files")), document().managedObjectContext().get()));
    if (!format) {
        CB_DEBUG("The format \"Files\" could not be found or made");
        return;
    }
    movie->addRelatedObject(format.get(), "Formats");
    movie->addFormatsToRanking({format.get()});
}

// Appends the MovieUrl of every episode in the shown movies to linkedPaths and leaves what is
// already there. The shown items are the ones the main window lists when its seam is filled,
// otherwise all root objects of the document. Episodes with no path are skipped.
void CBAddFilesController::additionalFilteredItems(std::vector<std::string>& linkedPaths) {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    std::vector<platform::ManagedObjectPtr> shown;
    if (seams.selectedRootItems) {
        for (const platform::ObjectPtr& object : seams.selectedRootItems().listed)
            if (auto item = std::dynamic_pointer_cast<platform::ManagedObject>(object)) shown.push_back(item);
    } else {
        shown = document().allRootObjects();
    }
    for (const platform::ManagedObjectPtr& item : shown) {
        auto* movie = dynamic_cast<CBMovie*>(item.get());
        if (!movie) continue;
        for (CBDisc* disc : movie->discs())
            for (CBEpisode* episode : disc->episodes()) {
                Value url = episode->valueForKey("MovieUrl");
                if (!url.isNull() && !url.stringValue().empty()) linkedPaths.push_back(url.stringValue());
            }
    }
}

// ---- Cells ----

std::string CBAddFilesController::fileColumnText(const CBAddFilesItem& row) const {
    return row.isFolder() ? std::string() : lastComponentOf(fullPath(row));
}

std::string CBAddFilesController::pathColumnText(const CBAddFilesItem& row) const {
    return row.isFolder() ? std::string() : fullPath(row);
}

// ---- Adding as episodes ----

void CBAddFilesController::addSelectedFiles() {
    if (view()) view()->showEpisodeLinkingWindow(false);
    CBAddFilesControllerBase::addSelectedFiles();
}

void CBAddFilesController::addCheckedFiles() {
    if (view()) view()->showEpisodeLinkingWindow(false);
    CBAddFilesControllerBase::addCheckedFiles();
}

// False means that no episode was made; callers then leave the file out of their finished list.
bool CBAddFilesController::addEpisode(const CBAddFilesItem& file, CBDisc& disc) {
    auto episode = CBItem::newObjectWithEntityName("Episode", std::nullopt, document().managedObjectContext().get());
    if (!episode) return false;
    // Read before the episode is attached, so a disc with 4 episodes gives 5, stored as the text
    // "5" in SequenceNumber and as a number in Rank.
    const int64_t number = disc.numberOfEpisodes() + 1;
    episode->setValueForKey(Value(std::to_string(number)), "SequenceNumber");
    episode->setValueForKey(Value(number), "Rank");
    episode->setValueForKey(Value(file.title), "Title");
    episode->setValueForKey(Value(fullPath(file)), "MovieUrl");
    disc.addRelatedObject(episode.get(), "Episodes");
    return true;
}

// With a target, or outside episode mode, the base class does the work. Otherwise the whole list
// becomes one new series with an episode for each file. The result holds only the files that did
// become episodes; it is empty when there is no title row, the collection check refuses, or no
// movie could be made.
std::vector<CBAddFilesItem::Ptr> CBAddFilesController::addItems(const std::vector<CBAddFilesItem::Ptr>& list,
                                                                const platform::ManagedObjectPtr& target) {
    if (!addAsEpisode() || target) return CBAddFilesControllerBase::addItems(list, target);
    std::vector<CBAddFilesItem::Ptr> done;
    if (list.empty()) return done;
    // The series is named after the first file or after that file's folder row. A file without a
    // folder row gives no title, and nothing is added.
    CBAddFilesItem* titleRow = fromFileName() ? list.front().get() : list.front()->folderRow;
    if (!titleRow || !checkAlreadyInCollection(*titleRow)) return done;
    std::shared_ptr<CBCollectible> item = newCollectible(*titleRow);
    auto* movie = dynamic_cast<CBMovie*>(item.get());
    if (!movie) return done;
    // A movie made of episodes is a series.
    movie->setIsTVSeries(true);
    remember(item->as<platform::ManagedObject>());
    for (const auto& file : list) {
        CBDisc* disc = movie->discWithLowestRank();
        if (!disc || !addEpisode(*file, *disc)) continue;
        done.push_back(file);
        // Runs before the next file asks for the disc and its episode count.
        movie->loadTransients();
    }
    movie->updateSearchField();
    return done;
}

// ---- Pairing files with existing episodes ----

std::string CBAddFilesController::linkingWindowTitle() const {
    return addAsEpisode() ? "Select Existing Series" : "Select Existing Movie";
}

std::string CBAddFilesController::linkingButtonTitle() const {
    return addAsEpisode() ? "Select Series" : "Select Movie";
}

// Prepares the pairing: row n of episodesFilesArray_ belongs to episode n of existingSeriesArray_.
// Nothing is written to the episodes here; linkFilesToEpisodes() does that.
void CBAddFilesController::selectItemToLink() {
    if (!addAsEpisode()) {
        CBAddFilesControllerBase::selectItemToLink();
        return;
    }
    platform::ManagedObjectPtr target = selectedLinkTarget();
    auto* movie = dynamic_cast<CBMovie*>(target.get());
    if (!movie) return;
    if (view()) view()->showLinkingWindow(false);
    episodeTarget_ = target;
    existingSeriesArray_.clear();
    // Discs by rank, then episodes by rank, so the rows follow the order of the series across all
    // its discs.
    for (CBDisc* disc : movie->discsByRank())
        for (CBEpisode* episode : disc->episodesByRank()) existingSeriesArray_.push_back(pointerTo(episode));
    episodesFilesArray_.clear();
    std::vector<CBAddFilesItem*> selected = view() ? view()->selectedRows() : std::vector<CBAddFilesItem*>{};
    for (CBAddFilesItem* row : selected) {
        // The view hands out plain pointers, so each is looked up among the shown files to get the
        // shared pointer that the list keeps.
        if (fromFileName()) {
            for (const auto& file : shownFiles())
                if (file.get() == row) episodesFilesArray_.push_back(file);
        } else if (row->isFolder()) {
            // A selected folder stands for all its files. In this mode a file row selected by
            // itself adds nothing.
            episodesFilesArray_.insert(episodesFilesArray_.end(), row->children.begin(), row->children.end());
        }
    }
    // Pads the file list so that each episode has a row: 5 episodes and 3 files give 2
    // placeholders with an empty file name. Surplus files are kept as they are and later become
    // new episodes.
    while (episodesFilesArray_.size() < existingSeriesArray_.size())
        episodesFilesArray_.push_back(std::make_shared<CBAddFilesItem>(kNoFileTitle, ""));
    // The old row numbers belong to the previous list.
    draggedRows_.clear();
    if (!view()) return;
    view()->reloadEpisodeTables();
    view()->showEpisodeLinkingWindow(true);
}

std::string CBAddFilesController::seriesTitle() const {
    return episodeTarget_ ? episodeTarget_->valueForKey("Title").stringValue() : std::string();
}

// Sorted and without duplicates, because moveToRow() takes the first and last entries as the
// lowest and highest rows and searches the list by halves.
void CBAddFilesController::setDraggedRows(std::vector<size_t> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    draggedRows_ = std::move(rows);
}

// target is a gap between rows, from 0 (before the first) to the row count (after the last),
// numbered as before the move. Without a target the rows move one place: up for tag 0, down for
// any other tag. False means that nothing has changed.
bool CBAddFilesController::moveToRow(std::optional<int64_t> target, int64_t tag) {
    if (draggedRows_.empty()) return false;
    const auto count = static_cast<int64_t>(episodesFilesArray_.size());
    // The highest row is checked against the present list, so row numbers beyond its end are
    // refused before they are used as indexes.
    if (static_cast<int64_t>(draggedRows_.back()) >= count) return false;
    // For dragged rows 1 and 2 up gives gap 0 and down gives gap 4. Up from row 0 gives -1 and
    // down from the last row gives count + 1; the range check refuses both.
    int64_t to = target ? *target
                        : (tag == 0 ? static_cast<int64_t>(draggedRows_.front()) - 1
                                    : static_cast<int64_t>(draggedRows_.back()) + 2);
    if (to < 0 || to > count) return false;
    std::vector<CBAddFilesItem::Ptr> moved;
    std::vector<CBAddFilesItem::Ptr> rest;
    int64_t above = 0;
    for (int64_t row = 0; row < count; ++row) {
        bool isMoved = std::binary_search(draggedRows_.begin(), draggedRows_.end(), static_cast<size_t>(row));
        (isMoved ? moved : rest).push_back(episodesFilesArray_[static_cast<size_t>(row)]);
        if (isMoved && row < to) ++above;
    }
    // The gap counts rows that have been taken out, so those above it are subtracted. With A B C D
    // E, moving B and C to gap 4 gives above = 2 and insertAt = 2, which puts them into A D E
    // after D: A D B C E.
    const int64_t insertAt = to - above;
    rest.insert(rest.begin() + insertAt, moved.begin(), moved.end());
    episodesFilesArray_ = std::move(rest);
    std::vector<size_t> selection;
    for (size_t k = 0; k < moved.size(); ++k) selection.push_back(static_cast<size_t>(insertAt) + k);
    // The moved rows now lie together, even if they were apart before, and stay the dragged ones,
    // so the next move carries on from here.
    draggedRows_ = selection;
    if (view()) {
        view()->reloadEpisodeTables();
        view()->selectEpisodeFileRows(selection);
    }
    return true;
}

// One index runs through both loops: first the pairs, then the files beyond the last episode. With
// 3 episodes and 5 files, files 0 to 2 are linked and files 3 and 4 become new episodes.
void CBAddFilesController::linkFilesToEpisodes() {
    auto* movie = dynamic_cast<CBMovie*>(episodeTarget_.get());
    if (!movie) return;
    std::vector<CBAddFilesItem::Ptr> done;
    size_t index = 0;
    for (; index < existingSeriesArray_.size() && index < episodesFilesArray_.size(); ++index) {
        const auto& file = episodesFilesArray_[index];
        // A placeholder has no file name, so its episode keeps the MovieUrl it had.
        if (!file->filename.empty()) existingSeriesArray_[index]->setValueForKey(Value(fullPath(*file)), "MovieUrl");
        done.push_back(file);
    }
    for (; index < episodesFilesArray_.size(); ++index) {
        CBDisc* disc = movie->discWithLowestRank();
        if (!disc) break;
        const auto& file = episodesFilesArray_[index];
        // A file that gave no episode is not put in done, so it is not among the rows taken off
        // the lists below.
        if (!addEpisode(*file, *disc)) continue;
        remember(episodeTarget_);
        done.push_back(file);
    }
    // Done once, after all links and new episodes are in place.
    movie->loadTransients();
    movie->updateSearchField();
    removeFromLists(done, false);
    reload();
    if (view()) {
        view()->deselectAll();
        view()->setExpanded(true);
        view()->showEpisodeLinkingWindow(false);
    }
    updateButtons();
    saveAndShow(false);
    // The links are already saved when editing starts. The series has to be selected first,
    // because editSelectedRootItems() works on the selection.
    if (platform::UserDefaults::standard().boolForKey(kAddFilesEditAfterLink)) {
        if (view()) view()->closeWindow();
        CBSubsystemSeams& seams = CBSubsystemSeams::shared();
        if (seams.selectItem) seams.selectItem(episodeTarget_);
        document().editSelectedRootItems();
    }
}

// Only the window goes: the episodes are as before, since pairs are written in
// linkFilesToEpisodes() alone, and the lists stay until selectItemToLink() fills them again.
void CBAddFilesController::cancelEpisodeLinkingWindow() {
    if (view()) view()->showEpisodeLinkingWindow(false);
}

}  // namespace trovex
