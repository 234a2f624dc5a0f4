/*
 * Runs an XML import for a document in two passes off the main thread: a counter first counts the
 * file's items, then a CBXMLImport reads and saves them with that count as its total. The driver
 * is the delegate of both passes, and hop_ carries their progress, merges and endings over to the
 * main thread. Both passes poll the cancel flag kept in the document, so a cancel takes effect
 * between items. The current() slot keeps one driver alive at a time, until end or stopAndWait has
 * joined the passes and emptied it.
 */
#include "core/exchange/CBXMLImportDriver.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBMovieDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/Date.h"
#include "platform/NumberText.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

namespace {

// Faster than a person reads, slower than the thousands of items a second the import makes.
constexpr std::chrono::milliseconds kProgressInterval{50};

// Owns the running driver; an empty slot means that a new import may start.
std::shared_ptr<CBXMLImportDriver>& current() {
    static std::shared_ptr<CBXMLImportDriver> driver;
    return driver;
}

// The report's sentence on the days left out: the first ones named, the rest counted, so the alert stays readable
// whatever the file holds.
std::string daysLeftOutSentence(const std::vector<std::string>& daysLeftOut) {
    // With 12 days the loop names the first ten, separated by "; ", and the line after it adds ";
    // and 2 more". With exactly ten nothing is added. The caller passes a list that is not empty.
    constexpr size_t kNamed = 10;
    const size_t count = daysLeftOut.size();
    std::string sentence = std::to_string(count) + (count == 1 ? " day" : " days") + " named in the file " +
                           (count == 1 ? "does" : "do") + " not exist and " + (count == 1 ? "was" : "were") +
                           " left out: ";
    for (size_t i = 0; i < count && i < kNamed; ++i) sentence += (i == 0 ? "" : "; ") + daysLeftOut[i];
    if (count > kNamed) sentence += "; and " + std::to_string(count - kNamed) + " more";
    return sentence + ".";
}

}  // namespace

std::shared_ptr<CBXMLImportDriver> CBXMLImportDriver::running() { return current(); }

std::shared_ptr<CBXMLImportDriver> CBXMLImportDriver::importXMLFromFile(const std::shared_ptr<CBDocument>& document,
                                                                        const std::string& file,
                                                                        const std::string& coverDirectory) {
    // Null tells the caller that nothing was started: there is no open document, or another import
    // still holds the slot.
    if (!document || document->isClosed()) return nullptr;
    if (current()) {
        CB_DEBUG("Import is already running");
        return nullptr;
    }
    auto driver = std::make_shared<CBXMLImportDriver>(document);
    current() = driver;
    // start needs weak_from_this, which works only once a shared_ptr owns the driver, so it is a
    // step of its own and not part of the constructor.
    driver->start(file, coverDirectory);
    return driver;
}

// The document must not be null, as it is dereferenced here. The tag and names are copied once, so
// the passes' threads need not ask the application delegate for them.
CBXMLImportDriver::CBXMLImportDriver(std::shared_ptr<CBDocument> document) : document_(std::move(document)) {
    if (CBApplicationDelegate* delegate = document_->application().delegate()) {
        baseTag_ = delegate->baseXMLTag();
        collectiblesName_ = delegate->collectiblesName();
        entityName_ = delegate->collectibleEntityName();
    }
}

// Both passes hold this driver as a raw pointer, and mergeSaved captures it too, so their threads
// must have ended before the members go.
CBXMLImportDriver::~CBXMLImportDriver() {
    hop_.stop();
    joinPasses();
}

void CBXMLImportDriver::start(const std::string& file, const std::string& coverDirectory) {
    // The flag outlives an import, so a cancel left from an earlier one would stop this one at its
    // first check.
    document_->setCancelXMLImport(false);
    document_->setXmlFilePath(file);
    document_->setXmlCoverPath(coverDirectory);
    // The driver owns the document and the document keeps this callback, so a strong capture would
    // make a cycle that frees neither.
    std::weak_ptr<CBXMLImportDriver> weak = weak_from_this();
    document_->setStopBackgroundWork([weak] {
        if (auto self = weak.lock()) self->stopAndWait();
    });
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (seams.beginProgressSheet)
        seams.beginProgressSheet("Analyzing XML file", [weak] {
            if (auto self = weak.lock()) self->XMLProgressCancelClicked();
        });
    document_->setTimingStartDate(platform::Date::now());
    setProgress({{"progress", platform::Value(100.0)},
                 {"message", platform::Value("Analyzing XML file")},
                 {"indeterminate", platform::Value(true)}});
    std::lock_guard<std::mutex> lock(passes_);
    counter_ = std::make_unique<CBXMLImportItemsCounter>(baseTag_, collectiblesName_);
    // Set before the start, because the counter reports from its own thread.
    counter_->setDelegate(this);
    counter_->startCounting(file);
}

// Only raises the flag. A cancel during counting ends the import with nothing read; one during the
// second pass still leads to finish, which completes the items already saved.
void CBXMLImportDriver::XMLProgressCancelClicked() { document_->setCancelXMLImport(true); }

bool CBXMLImportDriver::shouldCancelXMLCounter() { return document_->cancelXMLImport(); }
bool CBXMLImportDriver::shouldCancelXMLImport() { return document_->cancelXMLImport(); }

void CBXMLImportDriver::setProgress(const platform::Value::Dictionary& progress) {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (seams.setProgress) seams.setProgress(progress);
}

void CBXMLImportDriver::updateXMLImportProgress(const platform::Value::Dictionary& progress) {
    // The pass reports thousands of items a second: the sheet takes the latest at most every kProgressInterval,
    // and the pass never waits for it to be painted.
    std::unique_lock<std::mutex> lock(progressMutex_);
    pendingProgress_ = progress;
    if (std::chrono::steady_clock::now() - progressShownAt_ >= kProgressInterval) postProgress(lock);
}

void CBXMLImportDriver::finishXMLImportProgress() {
    // The pass ends: its last report reaches the sheet before the finish, which the pass posts after this.
    std::unique_lock<std::mutex> lock(progressMutex_);
    postProgress(lock);
}

// At most one post is under way. While progressPosted_ is set, newer reports only replace
// pendingProgress_, so the waiting post shows the latest one and no queue builds up. The lock is
// released before posting, since showPendingProgress takes the same mutex.
void CBXMLImportDriver::postProgress(std::unique_lock<std::mutex>& lock) {
    if (progressPosted_ || !pendingProgress_) return;
    progressPosted_ = true;
    lock.unlock();
    hop_.post([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->showPendingProgress();
    });
}

void CBXMLImportDriver::showPendingProgress() {
    std::optional<platform::Value::Dictionary> report;
    {
        std::lock_guard<std::mutex> lock(progressMutex_);
        report = std::move(pendingProgress_);
        pendingProgress_.reset();
        progressPosted_ = false;
        // The interval runs from the moment a report is taken for showing, not from its posting,
        // so a busy main thread is sent fewer reports.
        progressShownAt_ = std::chrono::steady_clock::now();
    }
    // The sheet is updated outside the lock, so the pass can store its next report meanwhile.
    if (report) setProgress(*report);
}

// Runs on the counter's thread and starts the second pass from there.
void CBXMLImportDriver::XMLItemCountDone(uint64_t count) {
    if (document_->cancelXMLImport() || hop_.isStopped()) {
        // The strong reference keeps the driver alive until end has run; progress posts hold a
        // weak one, as a late report can be dropped.
        hop_.post([self = shared_from_this()] { self->end(); });
        return;
    }
    std::shared_ptr<platform::PersistentStoreCoordinator> coordinator;
    std::shared_ptr<platform::ManagedObjectContext> main;
    std::optional<platform::ManagedObjectID> collection;
    // The store stack is the main thread's to hand out.
    if (!hop_.run([&] {
            if (document_->isClosed()) return;
            coordinator = document_->persistentStoreCoordinator();
            main = document_->managedObjectContext();
            // The collection the finish gives the items without one; a saved one can be named in other contexts.
            if (platform::ManagedObjectPtr chosen = collectionForItemsWithout(); chosen && !chosen->isInserted())
                collection = chosen->objectID();
        }) ||
        !coordinator)
        return;
    CBXMLImport::Target target;
    target.coordinator = coordinator;
    // Stays empty when the chosen collection is itself unsaved; in a movie document, finish then
    // assigns the collection to the items without one.
    target.collection = collection;
    target.collectibleEntityName = entityName_;
    // Called from the import's saving thread, while the main context belongs to the main thread,
    // hence the hop. The capture of main keeps that context alive for as long as the import may
    // merge into it.
    target.mergeSaved = [this, main](const std::shared_ptr<const platform::SavedChanges>& changes) {
        return hop_.run([&] {
            main->mergeChanges(*changes);
            main->releaseUnusedObjects();
        });
    };
    std::lock_guard<std::mutex> lock(passes_);
    import_ = CBXMLImport::make(document_->xmlFilePath(), document_->xmlCoverPath(), baseTag_, std::move(target));
    // The delegate has to be in place before startImport, whose new thread reads it without a
    // lock.
    import_->setDelegate(this);
    import_->startImport(count);
}

// The counting failed, so no item was imported and there is nothing for finish to complete.
void CBXMLImportDriver::XMLItemErrorEncountered(const std::string& message) {
    CB_DEBUG("XML ITEM ERROR ENCOUNTERED");
    hop_.post([self = shared_from_this(), message] { self->showXMLError(message); });
}

void CBXMLImportDriver::XMLImportErrorEncountered(const std::string& message) {
    // The items saved before the fault stay, so they are finished like those of a whole file.
    hop_.post([self = shared_from_this(), message] { self->finish(message); });
}

void CBXMLImportDriver::XMLImportDone() {
    // A cancelled second pass arrives here as well, so its saved items are finished like those of
    // a full run.
    hop_.post([self = shared_from_this()] { self->finish(std::nullopt); });
}

void CBXMLImportDriver::showXMLError(const std::string& message) {
    end();
    CBAlert alert;
    alert.message = "XML Error";
    alert.informativeText = message;
    alert.buttons = {"OK"};
    alert.sheet = true;
    alert.style = CBAlertStyle::Warning;
    (void)CBMessageService::shared().runAlert(alert);
}

void CBXMLImportDriver::finish(const std::optional<std::string>& error) {
    CB_DEBUG("Importing took: " +
             platform::fixedText(platform::Date::now().timeIntervalSince(document_->timingStartDate()), 6) +
             " seconds");
    uint64_t unreadable = import_ ? import_->unreadableItems() : 0;
    uint64_t unsaved = import_ ? import_->unsavedItems() : 0;
    uint64_t unreadCovers = import_ ? import_->unreadCovers() : 0;
    uint64_t coversWithoutFolder = import_ ? import_->coversWithoutFolder() : 0;
    end();
    // These are plain members written by the import's threads, so they are read only after end has
    // joined them; the counts above are atomic. end leaves import_ set, so it can still be asked.
    std::string coverFolderFailure = import_ ? import_->coverFolderFailure() : std::string();
    std::string saveFailure = import_ ? import_->saveFailure() : std::string();
    std::vector<std::string> daysLeftOut = import_ ? import_->daysLeftOut() : std::vector<std::string>();
    if (document_->isClosed()) return;
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (CBApplicationDelegate* delegate = document_->application().delegate()) (void)delegate->loadUserDefinedFields();
    if (seams.loadUserDefinedFields) seams.loadUserDefinedFields();
    platform::ManagedObjectPtr collection = collectionForItemsWithout();
    if (auto* movies = dynamic_cast<CBMovieDocument*>(document_.get()); movies && collection)
        movies->setCollectionForCollectiblesWithNoCollection(collection);
    // The imported items keep their file's numbers; the next item added is numbered after them.
    document_->numberNewItemsAfterHighestIndex();
    CBDocumentError saveError;
    // A failed save shows its own alert, and the report below still follows.
    if (!document_->saveDocument(&saveError)) {
        std::fprintf(stderr, "Save error: %s\n", saveError.message.c_str());
        CBFailureAlerts::showSaveFailure(saveError);
    }
    if (seams.reloadOutlineView) seams.reloadOutlineView();
    // A read error comes first, then one sentence for each kind of loss, with a space between
    // them. Text that stays empty means that the import ends without an alert.
    std::string text = error.value_or("");
    auto add = [&text](const std::string& sentence) { text += (text.empty() ? "" : " ") + sentence; };
    if (unreadable > 0)
        add(std::to_string(unreadable) + " of the file's " + collectiblesName_ +
            " could not be read and were not imported.");
    if (unsaved > 0)
        add(std::to_string(unsaved) + " " + collectiblesName_ + " could not be saved" +
            (saveFailure.empty() ? std::string(".") : ": " + saveFailure + "."));
    if (unreadCovers > 0)
        add(std::to_string(unreadCovers) + (unreadCovers == 1 ? " cover" : " covers") +
            " named in the file could not be read (missing, not a JPEG or PNG picture, or too large) and " +
            (unreadCovers == 1 ? "was" : "were") + " not imported.");
    if (coversWithoutFolder > 0)
        add(std::to_string(coversWithoutFolder) + (coversWithoutFolder == 1 ? " cover" : " covers") +
            " named in the file " + (coversWithoutFolder == 1 ? "was" : "were") + " not imported: " +
            (coverFolderFailure.empty() ? std::string("there is no image folder to store them in.")
                                        : coverFolderFailure));
    if (!daysLeftOut.empty()) add(daysLeftOutSentence(daysLeftOut));
    if (!text.empty()) showXMLError(text);
}

// Prefers the collection current in the interface and falls back to the document's default. It is
// asked before the second pass and again in finish, so the two answers can differ if the selection
// changes.
platform::ManagedObjectPtr CBXMLImportDriver::collectionForItemsWithout() {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    platform::ManagedObjectPtr collection = seams.currentCollection ? seams.currentCollection() : nullptr;
    return collection ? collection : document_->defaultCollection();
}

// The sheet goes, the passes are let go and the document forgets the import (main thread).
void CBXMLImportDriver::end() {
    // finish calls end and then showXMLError, which calls it again; the flag makes the second call
    // do nothing.
    if (finished_) return;
    finished_ = true;
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (seams.endProgressSheet) seams.endProgressSheet();
    document_->setStopBackgroundWork(nullptr);
    joinPasses();
    // Emptying the slot may drop its reference to this driver, so keep holds one until the method
    // returns. The comparison leaves the slot alone if it holds another driver.
    std::shared_ptr<CBXMLImportDriver> keep = shared_from_this();
    if (current() == keep) current().reset();
}

// Abandons the import without finish; chunks already saved stay in the store. The hop is stopped
// before the join because the passes hop to the main thread, which could not serve them while it
// waits here.
void CBXMLImportDriver::stopAndWait() {
    document_->setCancelXMLImport(true);
    hop_.stop();
    joinPasses();
    if (!finished_) {
        finished_ = true;
        CBSubsystemSeams& seams = CBSubsystemSeams::shared();
        if (seams.endProgressSheet) seams.endProgressSheet();
    }
    std::shared_ptr<CBXMLImportDriver> keep = shared_from_this();
    if (current() == keep) current().reset();
}

void CBXMLImportDriver::joinPasses() {
    // The counter starts the import from its own thread: once it has ended, import_ is settled.
    if (counter_) counter_->waitUntilDone();
    // Taken only after the wait for the counter: XMLItemCountDone locks passes_ on the counter's
    // thread, so holding it during that wait would deadlock.
    std::lock_guard<std::mutex> lock(passes_);
    if (import_) import_->waitUntilDone();
}

}  // namespace trovex
