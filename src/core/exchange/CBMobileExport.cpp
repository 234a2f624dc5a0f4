/*
 * Builds a package of XML files and cover pictures in a working folder of its own, zips it, and
 * moves the archive to a chosen place or uploads it to a phone. startExport prepares the state on
 * the caller's thread and starts the export thread, whose run writes the pick lists, then inserts,
 * updates and deletes, and goes on to finalizeExport. Workers in queue_ make covers and append
 * finished items; mutex_ guards the open XML file, the counters and the phase they share with the
 * export thread, and changed_ wakes whoever waits on them. Progress and the outcome reach the
 * parent through hop_.
 */
#include "core/exchange/CBMobileExport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/exchange/CBExportRun.h"
#include "core/exchange/CBExportTarget.h"
#include "core/exchange/CBXMLWriter.h"
#include "core/exchange/ExportFile.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBSyncCollectible.h"
#include "core/model/XMLExport.h"
#include "core/support/CBDebugger.h"
#include "platform/FileAccess.h"
#include "platform/Predicate.h"
#include "platform/Thread.h"
#include "platform/UserDefaults.h"
#include "platform/image/ImageCodec.h"
#include "platform/image/Scaling.h"
#include "platform/net/ZipWriter.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/SQLiteStore.h"

namespace trovex {

namespace fs = std::filesystem;

namespace {

// The user defaults key for the path of the document last delivered to a phone. It is written only
// after an upload, not for an archive saved to disk.
constexpr const char* kMobilePreviousDatabasePathName = "previousDatabasePathName";
// The start of a run's working folder's name in the support folder.
constexpr const char* kRunFolderPrefix = "phone-export-";
// A run's folder younger than this may belong to a run that has only just made it and not locked it yet.
constexpr std::time_t kFreshRunFolderSeconds = 60;

// Removes the working folders in supportFolder that runs which ended without removing theirs left: those no run
// holds locked (the system lets a run's lock go when its program ends, however it ends).
void removeAbandonedRunFolders(const std::string& supportFolder) {
    // The folders are gathered first and removed after the walk, so the directory does not change
    // under its own iterator.
    std::error_code ec;
    std::vector<fs::path> abandoned;
    for (const auto& entry : fs::directory_iterator(supportFolder, ec)) {
        if (!entry.path().filename().string().starts_with(kRunFolderPrefix)) continue;
        // O_DIRECTORY with O_NOFOLLOW makes the open fail for a plain file or a symbolic link that
        // happens to carry the prefix, so such an entry is passed over.
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info {};
        // Age is tested before the lock: a folder changed 59 seconds ago is kept untried, one
        // changed 60 seconds ago is tried. LOCK_NB makes the attempt fail at once when a live run
        // holds the lock, instead of waiting for that run to end.
        if (::fstat(fd, &info) == 0 && std::time(nullptr) - info.st_mtime >= kFreshRunFolderSeconds &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            abandoned.push_back(entry.path());
        ::close(fd);
    }
    // One error code serves all removals: a folder that cannot be removed does not stop the
    // others.
    for (const fs::path& folder : abandoned) {
        fs::remove_all(folder, ec);
        CB_DEBUG("Removed the working folder an earlier phone export left: " + folder.string());
    }
}

// One cover variant: the subfolder of the package it goes to, the box the picture is scaled to
// fit, and the quality handed to the JPEG encoder. run creates the folders by name, so a new
// folder name here needs one there too.
struct MobileCoverBox {
    const char* folder;
    float width;
    float height;
    float compression;
};
// By image code: 0 high resolution, 1 low.
constexpr MobileCoverBox kMobileCoverBoxes[2][2] = {
    {{"small", 200, 200, 0.4f}, {"large", 600, 1000, 0.5f}},
    {{"small", 78, 200, 0.4f}, {"large", 320, 1000, 0.5f}},
};

// The index is the Phase value cast to int, so it must be 0, 1 or 2 in the order inserts, updates,
// deletes. The two functions below rely on the same order.
const char* mobilePhaseName(int phase) {
    static const char* const names[] = {"Inserts", "Updates", "Deletes"};
    return names[phase];
}
// A collection file names all three sections in a fixed order, though only one carries items.
// Sections before the current one are written empty here and those after it by mobilePhaseClosing,
// so updates give an empty inserts element, the updates list, then an empty deletes element.
const char* mobilePhaseOpening(int phase) {
    static const char* const openings[] = {"<inserts><itemlist>", "<inserts/><updates><itemlist>",
                                           "<inserts/><updates/><deletes><itemlist>"};
    return openings[phase];
}
// Must match mobilePhaseOpening entry by entry. It also closes the sync element that nextFile
// opens.
const char* mobilePhaseClosing(int phase) {
    static const char* const closings[] = {"</itemlist></inserts><updates/><deletes/></sync>",
                                           "</itemlist></updates><deletes/></sync>", "</itemlist></deletes></sync>"};
    return closings[phase];
}

// Written whole or not at all, so a half-written cover never reaches the archive.
bool writeCoverFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The temporary file lies beside the final one, so the rename stays within one file system.
    // Each failure after the open removes it, or it would be zipped along with the finished
    // covers.
    const std::string temporary = path + ".part";
    std::error_code ec;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // What the stream still holds reaches the file only as it is closed: a full disk shows there.
        out.close();
        if (out.fail()) {
            fs::remove(temporary, ec);
            return false;
        }
    }
    fs::rename(temporary, path, ec);
    if (!ec) return true;
    fs::remove(temporary, ec);
    return false;
}

// Moves the archive under the chosen name. A rename replaces a file already there in one step; across file systems
// the archive is copied beside the chosen name first and takes it only once whole, so a failed copy leaves the
// earlier file as it was.
bool moveArchive(const std::string& from, const std::string& to, std::string* error) {
    // An archive that replaces an earlier one is open to whom that one was (its bits and group).
    struct stat earlier {};
    // This has to come before the rename, which takes the earlier file and its access bits away.
    // Without an earlier regular file the archive keeps the access it was made with.
    if (::stat(to.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode)) {
        if (const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
            platform::FileAccess::takeAccessOfReplaced(fd, earlier);
            ::close(fd);
        }
    }
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return true;
    // Only a move between file systems is worth a copy. Any other error, such as a folder without
    // write permission, ends the move with the system's message.
    if (ec != std::errc::cross_device_link) {
        if (error) *error = ec.message();
        return false;
    }
    std::ifstream in(from, std::ios::binary);
    if (!in) {
        if (error) *error = "the archive could not be read";
        return false;
    }
    ExportFile copy;
    if (!copy.open(to, ExportFile::Mode::Beside)) {
        if (error) *error = copy.errorText();
        return false;
    }
    std::vector<char> buffer(1 << 20);
    // The last read usually comes up short and sets the fail state, yet its bytes count, hence the
    // test of gcount. An archive of 2.5 MiB goes over as 1, 1 and 0.5 MiB, and the next read finds
    // nothing and ends the loop.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
        copy.write(std::string_view(buffer.data(), static_cast<size_t>(in.gcount())));
    // bad tells a read error from the normal end of the file; fail would be set in both cases.
    if (in.bad()) {
        copy.discard();
        if (error) *error = "the archive could not be read";
        return false;
    }
    // The loop above does not look at the result of its writes, so this is where a failed copy is
    // noticed.
    if (!copy.commit()) {
        if (error) *error = copy.errorText();
        return false;
    }
    fs::remove(from, ec);
    return true;
}

}  // namespace

// A width of 0 stands for as many workers as there are usable processors.
CBMobileExport::CBMobileExport(std::shared_ptr<CBDocument> document, std::string supportFolder, size_t width)
    : document_(std::move(document)),
      supportFolder_(std::move(supportFolder)),
      queue_(width ? width : platform::usableProcessorCount()) {
    CB_DEBUG("Init operation queue with " + std::to_string(queue_.maxConcurrentOperationCount()) + " threads");
}

// The order matters. The hop is stopped before the join because the export thread may be inside
// hop_->run, waiting for work on a main thread that the join would block. The files go last, once
// neither the export thread nor a worker can still write into the folder.
CBMobileExport::~CBMobileExport() {
    parent_ = nullptr;
    if (hop_) hop_->stop();
    cancel();
    if (thread_.joinable()) thread_.join();
    queue_.waitUntilAllOperationsAreFinished();
    cleanUpFiles();
}

// Leaves no more than one folder per object by removing its own earlier one first. A failure is
// kept in runFolderFailure_ for run to report, so the parent hears of it the same way as of other
// failures.
bool CBMobileExport::makeRunFolder() {
    cleanUpFiles();
    runFolderFailure_.clear();
    std::error_code ec;
    fs::create_directories(supportFolder_, ec);
    removeAbandonedRunFolders(supportFolder_);
    std::string pattern = (fs::path(supportFolder_) / (std::string(kRunFolderPrefix) + "XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so afterwards pattern holds the name of a
    // new folder that no other run shares.
    if (!::mkdtemp(pattern.data())) {
        runFolderFailure_ = std::strerror(errno);
        return false;
    }
    runFolder_ = pattern;
    // The lock lasts as long as this descriptor stays open and tells other runs that the folder is
    // in use. If it cannot be had, the run goes on without it.
    runFolderLock_ = ::open(runFolder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (runFolderLock_ >= 0) (void)::flock(runFolderLock_, LOCK_EX | LOCK_NB);
    syncFolder_ = runFolder_ + "/synch";
    return true;
}

// Works on a copy, so the stored order is left alone. The sort goes by bytes, which puts "Zulu"
// before "alpha"; equal titles are all kept.
std::vector<std::string> CBMobileExport::heldBack() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> titles = heldBackTitles_;
    std::sort(titles.begin(), titles.end());
    return titles;
}

// Returns false, changing nothing, while a run is under way or without a document. A refused
// destination or a missing folder still gives true and is reported later as a failed outcome. What
// the export thread reads must be set before the thread is made at the end.
bool CBMobileExport::startExport(CBMobileExportRequest request) {
    if (running_ || !document_) return false;
    // The earlier run has told its outcome, but its thread object still has to be joined:
    // assigning over a joinable std::thread ends the program.
    if (thread_.joinable()) thread_.join();
    queue_.cancelAllOperations();
    queue_.waitUntilAllOperationsAreFinished();
    running_ = true;
    cancelled_ = false;
    request_ = std::move(request);
    // The browser keeps updating the listed phone on the main thread; the export thread reads its own copy.
    if (request_.device) request_.device = request_.device->snapshot();
    // The counters are reset without the mutex because the earlier thread is joined and the queue
    // is empty, so no other thread of this object touches them.
    fileCount_ = 0;
    operationsScheduled_ = 0;
    operationsCompleted_ = 0;
    inFlight_ = 0;
    coverCount_ = 0;
    writeFailure_.clear();
    heldBackTitles_.clear();
    heldBackIDs_.clear();
    xmlWriter_.reset();
    collectionMeta_.clear();

    // Name, version and identifier lists are taken once, so they stay the same for the whole run.
    // Without a delegate the name and both lists are empty.
    CBApplication& application = document_->application();
    CBApplicationDelegate* delegate = application.delegate();
    applicationName_ = delegate ? delegate->applicationName() : std::string();
    appVersion_ = std::to_string(application.majorNumber()) + "." + std::to_string(application.minorNumber()) + "." +
                  std::to_string(application.buildNumber());
    lookupIdentifiers_ = delegate ? delegate->registries().lookupExportIdentifiers() : std::vector<std::string>();
    lookupInCollectiblesIdentifiers_ =
        delegate ? delegate->registries().lookupExportInCollectiblesMetadataIdentifiers() : std::vector<std::string>();
    // Without a device the code is 0 and the covers are made in high resolution. The package calls
    // itself low only when it goes straight to a phone whose code is 1.
    imageCode_ = request_.device ? request_.device->imageResolution() : 0;
    lowResolutionMeta_ = !request_.toZipFile && imageCode_ == 1;

    // The destination is checked here but refused in run, so the parent gets the reason through
    // exportDidEnd like any other failure.
    zipDestination_.clear();
    zipRefusal_.clear();
    if (request_.toZipFile) {
        zipDestination_ =
            (fs::path(request_.zipFileDirectory) / (delegate ? delegate->zipExportFileName() : "export.zip")).string();
        // Told before the package is built: the archive could not take its place.
        if (std::optional<std::string> refusal = CBExportTarget::collectionRefusal(document_.get(), zipDestination_))
            zipRefusal_ = *refusal;
        else
            zipRefusal_ = ExportFile::prepareTarget(zipDestination_).error;
    }

    // The new hop must exist before the first progress call, which posts through it without a null
    // check.
    if (hop_) hop_->stop();
    hop_ = std::make_shared<CBMainThreadHop>();
    progress(std::string("Generating XML"), true, 100);
    (void)makeRunFolder();  // a failure is reported by the run
    thread_ = std::thread([this] { run(); });
    return true;
}

// The flag is set first and the notice given under the mutex. A waiter holds the mutex from
// testing its condition until it sleeps, so it either sees the flag or is already asleep and gets
// woken. Queued operations that are dropped never lower inFlight_, so waits on the counters must
// also test cancelled_.
void CBMobileExport::cancel() {
    cancelled_ = true;
    queue_.cancelAllOperations();
    std::lock_guard lock(mutex_);
    changed_.notify_all();
}

// The folder is removed while its lock is still held, and only then is the descriptor closed, so
// no other run can take it for an abandoned one halfway. A second call finds nothing left to do.
void CBMobileExport::cleanUpFiles() {
    std::error_code ec;
    if (!runFolder_.empty()) fs::remove_all(runFolder_, ec);
    if (runFolderLock_ >= 0) ::close(runFolderLock_);
    runFolderLock_ = -1;
    runFolder_.clear();
}

// The conditions are tested when the posted call is carried out, not when it is posted. An update
// queued just before a cancel or the end of the run is thereby dropped.
void CBMobileExport::progress(const std::optional<std::string>& message, bool indeterminate, double value) {
    hop_->post([this, message, indeterminate, value] {
        if (parent_ && running_ && !cancelled_) parent_->updateProgress(message, indeterminate, value);
    });
}

// Called by the device during the upload, through the delegate interface. An empty text is passed
// on as no message at all.
void CBMobileExport::setProgress(double percent, const std::string& message) {
    progress(message.empty() ? std::nullopt : std::optional<std::string>(message), false, percent);
}

// The last step of a run, on whichever path it ends. Delivered stays Delivered even if a cancel
// came late, since the package is already out. running_ falls before the parent is told, so a
// startExport called from exportDidEnd is not refused on its account.
void CBMobileExport::end(Outcome outcome, const std::string& error) {
    // A run the person cancelled ends as cancelled, whatever failed after the cancel (a phone that never greeted).
    if (outcome == Outcome::Failed && cancelled_) outcome = Outcome::Cancelled;
    // A cover worker still busy would write into the folder being removed.
    queue_.waitUntilAllOperationsAreFinished();
    cleanUpFiles();
    hop_->post([this, outcome, error = outcome == Outcome::Cancelled ? std::string() : error] {
        running_ = false;
        if (parent_) parent_->exportDidEnd(outcome, error);
    });
}

// The body of the export thread. Each way out goes through end once, here or in finalizeExport and
// deliverToDevice; a return without it would leave running_ set and startExport refusing for good.
void CBMobileExport::run() {
    if (!zipRefusal_.empty()) {
        end(Outcome::Failed, zipRefusal_);
        return;
    }
    if (!runFolderFailure_.empty()) {
        end(Outcome::Failed, "The package folder could not be made in " + supportFolder_ + ": " + runFolderFailure_);
        return;
    }
    std::error_code ec;
    fs::create_directories(syncFolder_ + "/small", ec);
    fs::create_directories(syncFolder_ + "/large", ec);
    if (ec) {
        end(Outcome::Failed, "The package folder could not be made: " + ec.message());
        return;
    }
    if (!exportLookupItems()) {
        end(Outcome::Cancelled, {});
        return;
    }
    // Each phase that has items closes its last file before the next begins, so a collection file
    // never mixes inserts, updates and deletes.
    for (Phase phase : {Phase::Inserts, Phase::Updates, Phase::Deletes}) {
        if (!exportPhase(phase)) {
            CB_DEBUG("Cancel exporting collectibles");
            end(Outcome::Cancelled, {});
            return;
        }
    }
    // An export without items still sends one collection file: the phone's list is emptied by it.
    if (fileCount_ == 0) {
        // The phase must be set before nextFile, which writes the opening tags for it. The result
        // is collection1.xml with the meta block and an empty list of deletes.
        phase_ = Phase::Deletes;
        nextFile();
    }
    // Closes the file made just above; after ordinary phases no file is open and this does
    // nothing.
    finishFile();
    finalizeExport();
}

// Returns false only for a cancel. A write error is noted instead and makes finalizeExport fail
// the run. Progress counts whole pick lists: with four of them it shows 25, 50, 75 and 100.
bool CBMobileExport::exportLookupItems() {
    if (cancelled_) {
        CB_DEBUG("Cancel exporting pick list items");
        return false;
    }
    CBXMLWriter writer(syncFolder_ + "/lookupdata.xml");
    writer.writeString("<sync>");
    if (cancelled_) {
        CB_DEBUG("Cancel exporting meta");
        return false;
    }
    writer.writeString(metaXML(true));
    writer.writeString("<lookupdata>");
    writer.writeString(statesXML());
    CB_DEBUG("Writing pick list items");
    const size_t count = lookupIdentifiers_.size();
    for (size_t i = 0; i < count; ++i) {
        if (cancelled_) {
            CB_DEBUG("Cancel exporting pick list items");
            return false;
        }
        CB_DEBUG("Identifier: " + lookupIdentifiers_[i]);
        writer.writeString(lookupItemsXML(lookupIdentifiers_[i]));
        progress(std::string("Generating XML"), false, 100.0 * static_cast<double>(i + 1) / static_cast<double>(count));
    }
    writer.writeString("</lookupdata></sync>");
    if (!writer.errorText().empty()) noteWriteFailure(writer.errorText());
    return !cancelled_;
}

// Keeps the first failure, as later ones often follow from it. It takes mutex_ itself, so a thread
// already holding the mutex must not call it.
void CBMobileExport::noteWriteFailure(const std::string& what) {
    CB_DEBUG("Write error: " + what);
    std::lock_guard lock(mutex_);
    if (writeFailure_.empty()) writeFailure_ = what;
}

// The block at the head of each XML file. The counts describe the whole request and not the single
// file: with 3 inserts, 1 update and 2 deletes every collection file says 6, 3, 1 and 2. The pick
// list file leaves out the counts, the states and the lists.
std::string CBMobileExport::metaXML(bool forLookup) {
    std::string xml = "<meta>";
    xml += request_.update ? "<synctype>Update</synctype>" : "<synctype>Replace</synctype>";
    xml += "<xmlversion>4</xmlversion><collectionname>test</collectionname>";
    xml += "<appversion>" + appVersion_ + "</appversion>";
    xml += XMLExport::toXML(std::string_view(applicationName_), "application");
    xml += lowResolutionMeta_ ? "<resolution>low</resolution>" : "<resolution>high</resolution>";
    if (!forLookup) {
        const auto inserts = static_cast<int64_t>(request_.inserts.size());
        const auto updates = static_cast<int64_t>(request_.updates.size());
        const auto deletes = static_cast<int64_t>(request_.deletes.size());
        xml += "<totalcount>" + std::to_string(inserts + updates + deletes) + "</totalcount>";
        xml += "<insertcount>" + std::to_string(inserts) + "</insertcount>";
        xml += "<updatecount>" + std::to_string(updates) + "</updatecount>";
        xml += "<deletecount>" + std::to_string(deletes) + "</deletecount>";
        xml += statesXML();
        for (const std::string& identifier : lookupInCollectiblesIdentifiers_) xml += lookupItemsXML(identifier);
    }
    return xml + "</meta>";
}

// The position in the array decides the id, so id 3 is "In Collection". A new state goes at the
// end and needs the loop's upper bound raised with it.
std::string CBMobileExport::statesXML() const {
    static const char* const names[] = {"Not In Collection", "Wanted", "In Collection", "For Sale", "On Order"};
    std::string xml = "<states>";
    for (int id = 1; id <= 5; ++id)
        xml += "<status><id>" + std::to_string(id) + "</id><name>" + names[id - 1] + "</name></status>";
    return xml + "</states>";
}

// Gives an empty string, and so no element, without a delegate, for a row lacking an entity or
// element name, or for a predicate that does not parse. A list that merely has no items still gets
// its empty element.
std::string CBMobileExport::lookupItemsXML(const std::string& identifier) {
    CBApplicationDelegate* delegate = document_->application().delegate();
    if (!delegate) return {};
    const CBLookupExportMetadata row = delegate->registries().lookupExportMetadataForIdentifier(identifier);
    if (!row.entityName || !row.listElement || !row.itemElement) return {};
    std::optional<platform::Predicate> predicate;
    if (row.predicateFormat) {
        predicate = platform::Predicate::parse(*row.predicateFormat);
        if (!predicate) {
            CB_DEBUG("Bad pick-list predicate: " + *row.predicateFormat);
            return {};
        }
    }
    // A context of its own, because this runs on the export thread while the document's managed
    // object context is used on the main thread.
    auto context = std::make_shared<platform::ManagedObjectContext>(document_->persistentStoreCoordinator());
    std::string xml = "<" + *row.listElement + ">";
    for (const platform::ManagedObjectPtr& object :
         context->executeFetchRequest(platform::FetchRequest(*row.entityName, predicate)))
        if (auto* item = dynamic_cast<CBItem*>(object.get())) xml += item->toXML(*row.itemElement);
    return xml + "</" + *row.listElement + ">";
}

// Returns false only for a cancel. A phase without items opens no file.
bool CBMobileExport::exportPhase(Phase phase) {
    if (cancelled_) return false;
    static const char* const messages[] = {"Generating XML for inserted items", "Generating XML for updated items",
                                           "Generating XML for deleted items"};
    const size_t count = phase == Phase::Inserts   ? request_.inserts.size()
                         : phase == Phase::Updates ? request_.updates.size()
                                                   : request_.deletes.size();
    progress(std::string(messages[static_cast<int>(phase)]), false, 0.1);
    if (count == 0) return true;
    {
        // Phase, file and totals are set together before the first item is handed out.
        // itemExportDone compares against the total, so a total set later would make the phase
        // look finished too soon.
        std::lock_guard lock(mutex_);
        phase_ = phase;
        if (!xmlWriter_) nextFile();
        operationsScheduled_ = static_cast<int64_t>(count);
        operationsCompleted_ = 0;
    }
    // A deleted item is sent as its id alone, taken from the sync row. These are written on the
    // export thread itself, through the same counting and file splitting as the workers use.
    if (phase == Phase::Deletes) {
        for (const auto& row : request_.deletes) {
            std::string xml =
                "<item>" + XMLExport::toXML(XMLExport::Number(row->uniqueID().integerValue()), "id") + "</item>";
            itemExportDone(xml);
        }
    } else if (!exportItemsOfPhase(phase == Phase::Inserts ? request_.inserts : request_.updates)) {
        return false;
    }
    return waitForPhase();
}

// Reads the items and makes their XML on the export thread; the workers only make covers and
// append the text. Unless the run is cancelled, each id must end in exactly one itemSkipped or
// itemExportDone, or waitForPhase would never see the total reached.
bool CBMobileExport::exportItemsOfPhase(const std::vector<platform::ManagedObjectID>& ids) {
    // Ahead of the workers by a few items only: memory stays flat and a cancel leaves little queued.
    const size_t maxInFlight = 2 * queue_.maxConcurrentOperationCount() + 2;
    // Each chunk is read at one moment through a connection of the export's own: an item deleted meanwhile is sent
    // as it was then, or not at all, never half read.
    const std::shared_ptr<platform::PersistentStoreCoordinator> coordinator = document_->persistentStoreCoordinator();
    std::shared_ptr<platform::SQLiteStore> reader;
    if (const std::shared_ptr<platform::SQLiteStore>& store = coordinator ? coordinator->store() : nullptr) {
        platform::StoreError error;
        // Without a reader the loop below falls back to contexts on the document's coordinator,
        // and then no single reading moment covers a chunk.
        reader = store->openReader(&error);
        if (!reader) CB_DEBUG("The package reads through the document's store: " + error.message);
    }
    // Closes the reader on each way out, a cancel in mid-chunk included. It is declared outside
    // the loop so that the chunk's items, moment and context are gone by then.
    struct Closing {
        std::shared_ptr<platform::SQLiteStore> reader;
        ~Closing() {
            if (reader) reader->close();
        }
    } closing{reader};
    for (size_t start = 0; start < ids.size(); start += kChunkSize) {
        if (cancelled_) return false;
        auto context = reader ? std::make_shared<platform::ManagedObjectContext>(coordinator->sharedModel(), reader)
                              : std::make_shared<platform::ManagedObjectContext>(coordinator);
        // Holds one read open for as long as it lives. If the read cannot begin, the pointer is
        // dropped so that the destructor does not end a read that never started; the reader
        // variable outside keeps the store and its mutex alive meanwhile.
        struct Moment {
            std::shared_ptr<platform::SQLiteStore> store;
            explicit Moment(std::shared_ptr<platform::SQLiteStore> reader) : store(std::move(reader)) {
                std::lock_guard lock(store->mutex());
                if (!store->beginReading()) store.reset();
            }
            ~Moment() {
                if (!store) return;
                std::lock_guard lock(store->mutex());
                store->endReading();
            }
        };
        std::optional<Moment> moment;
        if (reader) moment.emplace(reader);
        const size_t stop = std::min(ids.size(), start + kChunkSize);
        std::vector<platform::ManagedObjectPtr> items;
        items.reserve(stop - start);
        for (size_t i = start; i < stop; ++i)
            if (platform::ManagedObjectPtr item = context->objectWithID(ids[i])) items.push_back(std::move(item));
        // Ids whose object is gone still count towards the total: if 48 of 50 are found, this runs
        // twice.
        for (size_t missing = (stop - start) - items.size(); missing > 0; --missing) itemSkipped();
        if (!items.empty()) {
            std::vector<platform::ManagedObject*> raw;
            raw.reserve(items.size());
            for (const auto& item : items) raw.push_back(item.get());
            // Loads the related rows for the whole chunk together rather than item by item. The
            // key paths come from the first item's entity and are applied to all.
            context->prefetchRelationshipKeyPaths(raw, CBExportRun::ownedRelationshipKeyPaths(items.front()->entity()));
        }
        for (platform::ManagedObjectPtr& object : items) {
            auto* collectible = dynamic_cast<CBCollectible*>(object.get());
            if (!collectible) {
                itemSkipped();
                continue;
            }
            // The phone is another computer: a day that cannot be decided here would reach it as a day its
            // writer may not have seen.
            if (collectible->hasUndecidedDays()) {
                {
                    // The titles are for heldBack to show; the ids let deliverToDevice leave these
                    // items out of the device record.
                    std::lock_guard lock(mutex_);
                    heldBackTitles_.push_back(collectible->title());
                    heldBackIDs_.insert(collectible->uniqueIDValue());
                }
                itemSkipped();
                continue;
            }
            // The worker gets plain text, an id and a path, never the managed object, which stays
            // with the thread that read it.
            auto data = std::make_shared<ItemData>();
            try {
                collectible->loadFromUDFXML();
                data->xml = collectible->toXML("item");
            } catch (const std::exception& e) {
                CB_DEBUG(std::string("Export of an item failed: ") + e.what());
                itemSkipped();
                continue;
            }
            data->uniqueID = collectible->uniqueIDValue();
            data->coverPath = collectible->frontCoverImageLocation().value_or("");
            if (!data->coverPath.empty()) ++coverCount_;
            // Drops the chunk's own reference as soon as the text is taken, so the object need not
            // wait for the rest of the chunk.
            object.reset();
            {
                // Waits for a free place: with 4 workers, 10 items may be under way. The place is
                // taken under the same lock as the test.
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return cancelled_ || inFlight_ < maxInFlight; });
                if (cancelled_) return false;
                ++inFlight_;
            }
            // The covers come before itemExportDone, so once a phase counts as complete its covers
            // are written too. Items land in the file in the order the workers finish, not in that
            // of the request. The place is given back even when the work was skipped for a cancel.
            queue_.addOperation([this, data] {
                if (cancelled_) {
                    CB_DEBUG("Scheduled task cancelled");
                } else {
                    if (!data->coverPath.empty()) makeCovers(*data);
                    itemExportDone(data->xml);
                }
                std::lock_guard lock(mutex_);
                --inFlight_;
                changed_.notify_all();
            });
        }
    }
    return !cancelled_;
}

// Runs on a worker. A picture that cannot be decoded, scaled or encoded only leaves the item
// without that cover, whereas a cover that cannot be written is noted and fails the whole package.
void CBMobileExport::makeCovers(const ItemData& item) {
    if (willMakeCovers) willMakeCovers();
    std::optional<platform::Image> image = platform::decodeImageFile(item.coverPath);
    if (!image) return;
    const std::string name = std::to_string(item.uniqueID) + ".jpg";
    // Any code other than 1 is treated as high resolution, which also keeps the table index within
    // its two rows.
    for (const MobileCoverBox& box : kMobileCoverBoxes[imageCode_ == 1 ? 1 : 0]) {
        if (cancelled_) return;
        std::optional<platform::Image> scaled = platform::Scaling::imageScaledToFitSize(*image, box.width, box.height);
        if (!scaled) continue;
        std::optional<std::vector<uint8_t>> jpeg = platform::encodeJPEG(*scaled, box.compression);
        if (!jpeg) {
            CB_DEBUG("Could not make the cover " + name);
        } else if (!writeCoverFile(syncFolder_ + "/" + box.folder + "/" + name, *jpeg)) {
            noteWriteFailure("the cover " + std::string(box.folder) + "/" + name + " could not be written");
        }
    }
}

// Called by workers and, for deletes, by the export thread. Writing, counting and splitting happen
// under one lock, so items are never interleaved. The fifth of 20 inserts shows as "Inserts: 5 /
// 20" at 25 percent.
void CBMobileExport::itemExportDone(const std::string& xml) {
    std::lock_guard lock(mutex_);
    if (xmlWriter_) xmlWriter_->writeString(xml);
    const int64_t done = ++operationsCompleted_;
    const int64_t total = operationsScheduled_;
    progress(std::string(mobilePhaseName(static_cast<int>(phase_))) + ": " + std::to_string(done) + " / " +
                 std::to_string(total),
             false, total > 0 ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 100.0);
    // The size is looked at only while items are outstanding, so the last one does not open
    // another file. The item that crosses the limit stays whole in its file: if the second of
    // three does so, two items are in one file and the third in the next.
    if (done >= total) {
        changed_.notify_all();
    } else if (xmlWriter_ && xmlWriter_->fileLength() >= kCollectionFileLimit) {
        CB_DEBUG("Filesize > 1mb creating new file");
        finishFile();
        nextFile();
    }
}

// Counts an item that is not sent, so that the phase can still complete. It writes nothing and
// shows no progress.
void CBMobileExport::itemSkipped() {
    std::lock_guard lock(mutex_);
    if (++operationsCompleted_ >= operationsScheduled_) changed_.notify_all();
}

// The caller holds mutex_ or is the export thread with no items outstanding, and phase_ is already
// set. Numbers start at 1. The meta block, with its pick list queries, is built once per run and
// repeated in each file.
void CBMobileExport::nextFile() {
    CB_DEBUG("Creating new file");
    ++fileCount_;
    if (collectionMeta_.empty()) collectionMeta_ = metaXML(false);
    xmlWriter_ = std::make_unique<CBXMLWriter>(syncFolder_ + "/collection" + std::to_string(fileCount_) + ".xml");
    xmlWriter_->writeString("<sync>");
    xmlWriter_->writeString(collectionMeta_);
    xmlWriter_->writeString(mobilePhaseOpening(static_cast<int>(phase_)));
}

// phase_ must still be what it was when nextFile opened the file, or the closing tags would not
// fit. Without an open file it does nothing.
void CBMobileExport::finishFile() {
    if (!xmlWriter_) return;
    CB_DEBUG("Finishing file");
    xmlWriter_->writeString(mobilePhaseClosing(static_cast<int>(phase_)));
    if (!xmlWriter_->errorText().empty()) {
        // Under mutex_ or on the export thread alone: noted directly.
        CB_DEBUG("Write error: " + xmlWriter_->errorText());
        if (writeFailure_.empty()) writeFailure_ = xmlWriter_->errorText();
    }
    xmlWriter_.reset();
}

// The mutex is let go while waiting, so the workers can finish. The file is closed here, before
// the next phase changes phase_; after a cancel it stays unfinished, as the package is given up
// anyway.
bool CBMobileExport::waitForPhase() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return cancelled_ || operationsCompleted_ >= operationsScheduled_; });
    if (cancelled_) return false;
    finishFile();
    operationsScheduled_ = 0;
    operationsCompleted_ = 0;
    return true;
}

// Runs after all phases have completed, so every file that goes into the archive is closed by now.
void CBMobileExport::finalizeExport() {
    if (cancelled_) {
        CB_DEBUG("Cancel finalizing items");
        end(Outcome::Cancelled, {});
        return;
    }
    std::string failure;
    {
        std::lock_guard lock(mutex_);
        failure = writeFailure_;
    }
    if (!failure.empty()) {
        // A package with a missing or broken file would replace the phone's collection with less than it is.
        end(Outcome::Failed, "The package could not be written: " + failure);
        return;
    }
    progress(std::string("Generating zip file"), false, 0);
    CB_DEBUG("Finalizing export!");
    std::string error;
    // The share runs from 0 to 1 and is shown as a percentage, 0.5 as 50. The second callback lets
    // a cancel stop the zipping midway.
    const bool zipped = platform::net::zipFolder(
        syncFolder_, zipPath(), [this](double share) { progress(std::nullopt, false, share * 100); },
        [this] { return cancelled_.load(); }, &error);
    // Tested before the result, because a cancel can also make zipFolder fail and should not be
    // reported as a zip error.
    if (cancelled_) {
        CB_DEBUG("Canceleing before transfer/zip");
        end(Outcome::Cancelled, {});
        return;
    }
    if (!zipped) {
        CB_DEBUG("zip failed: " + error);
        end(Outcome::Failed, "The package could not be zipped: " + error);
        return;
    }
    // The destination is prepared a second time: building the package takes a while, and what
    // stands under that name may have changed since startExport looked.
    if (request_.toZipFile) {
        const std::string& destination = zipDestination_;
        CB_DEBUG("New path = " + destination);
        // A link under the archive's name stays: the file it leads to is replaced.
        const ExportFile::Target target = ExportFile::prepareTarget(destination);
        if (!target.error.empty()) {
            end(Outcome::Failed, target.error);
            return;
        }
        if (!moveArchive(zipPath(), target.file, &error)) {
            end(Outcome::Failed, "The zip file could not be moved to " + destination + ": " + error);
            return;
        }
        end(Outcome::Delivered, {});
        return;
    }
    deliverToDevice();
}

// Works on the snapshot taken in startExport. The delegate is set before connecting, so a cancel
// is heard even while waiting for the greeting, and is taken off again on both ways out, since the
// device holds only a plain pointer to this object.
void CBMobileExport::deliverToDevice() {
    const std::shared_ptr<CBMobileDevice>& device = request_.device;
    progress("Connecting to " + (device ? device->displayName() : std::string()), true, 10);
    if (cancelled_) {
        CB_DEBUG("Cancel before transfer items");
        end(Outcome::Cancelled, {});
        return;
    }
    if (!device) {
        CB_DEBUG("Error, mobile device is not set");
        end(Outcome::Failed, "No mobile device is selected.");
        return;
    }
    device->setDelegate(this);
    std::string error;
    if (!device->connect(&error)) {
        CB_DEBUG("Could not connect to device");
        device->setDelegate(nullptr);
        end(Outcome::Failed, "Could not connect to " + device->displayName() + ": " + error);
        return;
    }
    CB_DEBUG("Connected to device");
    // The link is closed whatever the answer was, before the outcome is looked at.
    const bool uploaded = device->uploadData(zipPath(), &error);
    device->disconnect();
    device->setDelegate(nullptr);
    if (!uploaded) {
        CB_DEBUG("Failed to upload");
        if (cancelled_) {
            end(Outcome::Cancelled, {});
            return;
        }
        end(Outcome::Failed, "The package was not accepted by " + device->displayName() + ": " + error);
        return;
    }
    CB_DEBUG("Upload completed");
    // The record and the remembered database belong to the main thread's document.
    const bool recorded = hop_->run([this, device] {
        // This part runs on the main thread while the export thread waits for it, so the document
        // and its context are used where they belong.
        const std::optional<std::string>& path = document_->fileURL();
        (void)platform::UserDefaults::standard().setObject(platform::Value(path.value_or("")),
                                                           kMobilePreviousDatabasePathName);
        // What was left out stays unsent in the record: the next package offers it again.
        std::set<int64_t> heldBack;
        {
            // Copied under the lock and used after it, so mutex_ is not held while the document is
            // read and the record written.
            std::lock_guard lock(mutex_);
            heldBack = heldBackIDs_;
        }
        std::vector<platform::ManagedObjectPtr> items;
        // A package that replaces the phone's collection records the inserted items themselves,
        // fetched anew from the document's own context. One deleted since the export began is no
        // longer found and is left out. For an update the list stays empty and only the change
        // rows are passed.
        if (!request_.update) {
            platform::ManagedObjectContext& context = *document_->managedObjectContext();
            items.reserve(request_.inserts.size());
            for (const platform::ManagedObjectID& id : request_.inserts) {
                platform::ManagedObjectPtr item = context.objectWithID(id);
                if (!item) continue;
                auto* collectible = dynamic_cast<CBCollectible*>(item.get());
                if (collectible && heldBack.count(collectible->uniqueIDValue()) > 0) continue;
                items.push_back(std::move(item));
            }
        }
        // A row with sync status 3 is passed on even if its id was held back; other rows only if
        // it was not.
        CBSyncRows changes;
        for (const auto& row : request_.changes)
            if (row->syncStatus() == 3 || heldBack.count(row->uniqueID().integerValue()) == 0) changes.push_back(row);
        recordExport(*document_, device->hostName(), items, changes, request_.update);
    });
    // The outcome is still Delivered, because the phone has accepted the package by now.
    if (!recorded) CB_DEBUG("The export ended before the device record was written");
    end(Outcome::Delivered, {});
}

}  // namespace trovex
