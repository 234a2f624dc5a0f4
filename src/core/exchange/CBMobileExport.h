#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/exchange/CBMainThreadHop.h"
#include "core/exchange/CBMobileDevice.h"
#include "core/exchange/CBSavedMobileDevice.h"
#include "platform/OperationQueue.h"
#include "platform/store/ManagedObjectID.h"

namespace trovex {

class CBDocument;
class CBXMLWriter;

// What one phone package holds and where it goes, decided on the main thread by the export window.
struct CBMobileExportRequest {
    std::vector<platform::ManagedObjectID> inserts;
    std::vector<platform::ManagedObjectID> updates;
    // Rows whose UniqueID the phone drops.
    CBSyncRows deletes;
    // An "Update" package; otherwise "Replace".
    bool update = false;
    bool toZipFile = false;
    std::string zipFileDirectory;
    // The device chosen in the list (its resolution picks the cover size); may be null.
    std::shared_ptr<CBMobileDevice> device;
    // The whole change list of an update, merged into the device record once the phone confirmed.
    CBSyncRows changes;
};

// Builds the phone package in a folder "synch" ("lookupdata.xml" with the states and pick lists,
// "collection<n>.xml" per phase cut at 1,000,000 bytes, covers in "small" and "large"), zips it to
// "synch.zip" and delivers it: moved to a folder under the product's archive name, or uploaded to the device.
// Each run works in a folder of its own under the support folder ("phone-export-XXXXXX", locked while the run
// lasts and removed at its end), so runs of several copies of the program never touch each other's files; a
// run's start removes the folders that runs which ended without removing theirs (killed) left.
//
// Threads: the request is taken on the main thread as object identifiers. One export thread reads the items
// in chunks in a context of its own, renders their XML and hands plain data (the XML text, the cover path, the
// UniqueID) to a queue as wide as the machine, where only the covers are scaled and encoded; each finished item
// is appended under a lock in the order items finish. The export thread then zips and delivers; the device
// record and "previousDatabasePathName" are written on the main thread after the phone confirmed. Progress and
// the end are reported on the main thread. Cancel is seen between two items and at each step; every cancelled
// or failed run removes the working files.
class CBMobileExport : private CBMobileDeviceUploadDelegate {
public:
    static constexpr int64_t kCollectionFileLimit = 1'000'000;
    static constexpr size_t kChunkSize = 500;

    enum class Outcome { Delivered, Cancelled, Failed };

    // The window's side; every call comes on the main thread.
    class Parent {
    public:
        virtual ~Parent() = default;
        // message: shown when given; value 0 to 100.
        virtual void updateProgress(const std::optional<std::string>& message, bool indeterminate, double value) = 0;
        // error: what the user is told after a failure.
        virtual void exportDidEnd(Outcome outcome, const std::string& error) = 0;
    };

    // supportFolder: where each run's working folder is made. width: the cover workers (0: the processor count).
    CBMobileExport(std::shared_ptr<CBDocument> document, std::string supportFolder, size_t width = 0);
    ~CBMobileExport() override;  // cancels a run and waits for it
    CBMobileExport(const CBMobileExport&) = delete;
    CBMobileExport& operator=(const CBMobileExport&) = delete;

    void setParent(Parent* parent) { parent_ = parent; }
    // Starts a package (main thread); false while one is under way.
    bool startExport(CBMobileExportRequest request);
    // Asks the run to stop at its next cancel point; its end (Cancelled) follows on the main thread.
    void cancel();
    bool shouldCancel() override { return cancelled_.load(); }
    bool isRunning() const { return running_; }

    // The running (or last) run's "synch" folder and archive; empty before the first run.
    const std::string& syncFolder() const { return syncFolder_; }
    std::string zipPath() const { return runFolder_.empty() ? std::string() : runFolder_ + "/synch.zip"; }
    // Removes the run's working folder, with "synch" and "synch.zip", when there is one.
    void cleanUpFiles();

    // The titles of the movies the last run left out, as a day of theirs cannot be decided in this zone
    // (CBCollectible::hasUndecidedDays), sorted; read once the run ended. The device record leaves them unsent.
    std::vector<std::string> heldBack() const;

    int64_t fileCount() const { return fileCount_; }
    int64_t coverCount() const { return coverCount_.load(); }
    // Test hook: runs on a cover worker before an item's covers are made.
    std::function<void()> willMakeCovers;

private:
    enum class Phase { Inserts, Updates, Deletes };
    struct ItemData {
        int64_t uniqueID = 0;
        std::string xml;
        std::string coverPath;
    };

    void run();
    bool exportLookupItems();
    std::string metaXML(bool forLookup);
    std::string statesXML() const;
    std::string lookupItemsXML(const std::string& identifier);
    bool exportPhase(Phase phase);
    bool exportItemsOfPhase(const std::vector<platform::ManagedObjectID>& ids);
    void makeCovers(const ItemData& item);
    void itemExportDone(const std::string& xml);
    void itemSkipped();
    void nextFile();
    void finishFile();
    bool waitForPhase();
    void finalizeExport();
    void deliverToDevice();
    void end(Outcome outcome, const std::string& error);
    void progress(const std::optional<std::string>& message, bool indeterminate, double value);
    // CBMobileDeviceUploadDelegate (the upload's thread).
    void setProgress(double percent, const std::string& message) override;

    // Makes this run's working folder and takes its lock; false with the reason in runFolderFailure_.
    bool makeRunFolder();

    std::shared_ptr<CBDocument> document_;
    std::string supportFolder_;
    std::string runFolder_;   // this run's working folder; empty without one
    int runFolderLock_ = -1;  // held open, and locked, while the run lasts
    std::string runFolderFailure_;
    std::string syncFolder_;
    Parent* parent_ = nullptr;
    platform::OperationQueue queue_;
    std::shared_ptr<CBMainThreadHop> hop_;
    std::thread thread_;
    CBMobileExportRequest request_;
    bool running_ = false;
    std::atomic<bool> cancelled_{false};

    // Taken on the main thread when a run starts.
    std::string applicationName_;
    std::string appVersion_;
    std::vector<std::string> lookupIdentifiers_;
    std::vector<std::string> lookupInCollectiblesIdentifiers_;
    bool lowResolutionMeta_ = false;
    int64_t imageCode_ = 0;
    // The zip-file target's path, and why the archive may not take it (empty: it may).
    std::string zipDestination_;
    std::string zipRefusal_;

    // The export thread's state; the completion fields under mutex_.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::unique_ptr<CBXMLWriter> xmlWriter_;
    Phase phase_ = Phase::Inserts;
    std::string collectionMeta_;
    int64_t fileCount_ = 0;
    int64_t operationsScheduled_ = 0;
    int64_t operationsCompleted_ = 0;
    size_t inFlight_ = 0;
    std::atomic<int64_t> coverCount_{0};
    // The first file of the package that could not be written (under mutex_): such a package is not sent.
    std::string writeFailure_;
    void noteWriteFailure(const std::string& what);
    // The movies left out (under mutex_): their titles and UniqueIDs.
    std::vector<std::string> heldBackTitles_;
    std::set<int64_t> heldBackIDs_;
};

}  // namespace trovex
