#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/exchange/CBMainThreadHop.h"
#include "platform/OperationQueue.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectID.h"

namespace trovex {

namespace platform {
class EntityDescription;
class ManagedObject;
struct RelationshipDescription;
class ManagedObjectContext;
class PersistentStoreCoordinator;
class SQLiteStore;
}  // namespace platform

// The scheme the file exports share: the item list is taken on the main thread as object identifiers and cut into
// chunks of kChunkSize. A few chunks at a time are each read in a context of their own (the items in one go, the
// relationships they need prefetched, all at one moment of the store, so a deletion meanwhile never leaves an item
// half read), over a reader of the document's store with a connection of its own, and
// turned into text on the threads of a formatting queue, the context dropped on the thread that made it; a one-wide
// operation queue writes the chunks' texts to the file in the items' order. At most kChunksAhead chunks wait for the
// writing, whatever the collection's size.
// Progress follows the chunks written, handed over a few times a second with at most one update waiting for the
// main thread; Cancel stops between two items. The text goes to a file beside the chosen one, which takes the
// chosen name only once it is whole and on disk (ExportFile), so an earlier file under that name stays until then.
// A run ends in one of three ways, reported on the main thread: the whole file written; cancelled (what was written
// removed, the earlier file kept); or failed because the file could not be created or written (likewise, the reason
// given). An export that overrides what runs on the queues' threads cancels its run in its own destructor.
class CBExportRun {
public:
    static constexpr size_t kChunkSize = 500;
    // Chunks read or formatted before the writing gets to them, at most; the formatting queue is as wide as the
    // processors allow up to this.
    static constexpr size_t kChunksAhead = 4;
    static constexpr std::chrono::milliseconds kProgressInterval{50};

    // The window's side (main thread).
    class Parent {
    public:
        virtual ~Parent() = default;
        virtual void setProgress(const std::string& message, double value) = 0;
        // completed: the file is whole; otherwise error says why it failed (empty after a cancel).
        virtual void exportDidEnd(bool completed, const std::string& error) = 0;
    };

    CBExportRun();
    virtual ~CBExportRun();  // cancels a run and waits for it
    CBExportRun(const CBExportRun&) = delete;
    CBExportRun& operator=(const CBExportRun&) = delete;

    void setParent(Parent* parent) { parent_ = parent; }
    // Starts writing the items to path (main thread). False when a run is under way or there is no file name.
    bool startExport(const std::string& path, std::vector<platform::ManagedObjectID> items,
                     std::shared_ptr<platform::PersistentStoreCoordinator> coordinator);
    // Stops the run between two items, waits for it and drops what it wrote (main thread); the earlier file under
    // the chosen name stays. A file written whole before the cancel came is kept.
    void cancel();
    bool isRunning() const { return running_; }
    int64_t operationsScheduled() const { return scheduled_.load(); }
    int64_t operationsCompleted() const { return completed_.load(); }

    // The relationships an item's text reads, for prefetching: the entity's own, and those of what it owns
    // (delete rule cascade) other than the way back, with the name rows of what they lead to (addNameRows).
    static std::vector<std::string> ownedRelationshipKeyPaths(const platform::EntityDescription& entity);
    // The row that gives an item its identifier (its unique ID).
    static bool isIdentityRow(const platform::RelationshipDescription& rel);
    // path.<row> for the rows a shared object reached by step (a person, a pick-list entry) owns one of, its names
    // among them, other than its identity row: read with the path's objects instead of one by one as each object is
    // woken and shows its name.
    static void addNameRows(std::vector<std::string>& paths, const std::string& path,
                            const platform::RelationshipDescription& step);
    // What the items of entity and what they own refer to without owning it (people, pick-list entries), with
    // those objects' name rows: the same few objects named by chunk after chunk, whose rows the readers keep.
    static std::vector<const platform::EntityDescription*> sharedFamilies(const platform::EntityDescription& entity);

protected:
    // ---- What an export supplies ----
    // Opens the file, written beside the chosen path (ExportFile::Mode::Beside); false with the reason in error.
    virtual bool openFile(const std::string& path, std::string* error) = 0;
    virtual void write(std::string_view text) = 0;
    // Empty while every write succeeded.
    virtual std::string fileError() const = 0;
    // The file is whole: it takes the chosen name. False with the reason in error (the earlier file then stays).
    virtual bool commitFile(std::string* error) = 0;
    // Drops what was written; the chosen path keeps what it held.
    virtual void discardFile() = 0;
    // Text before the first item and after the last (taken on the main thread when the run starts).
    virtual std::string head() = 0;
    virtual std::string tail() = 0;
    // One item's text, on a thread of the formatting queue: several items of different chunks are formatted at
    // once, each in its own chunk's context.
    virtual void formatItem(platform::ManagedObject& item, std::string& out) = 0;
    virtual std::vector<std::string> prefetchKeyPaths(const platform::EntityDescription& entity) const;
    // "Exporting to XML: %ld/%ld"-style progress text.
    virtual std::string progressMessage(int64_t done, int64_t total) const = 0;

private:
    static void readTogether(platform::ManagedObjectContext& context,
                             const std::vector<platform::ManagedObjectID>& ids);
    // A chunk's text, handed from the formatting queue to the writing one.
    struct FormattedChunk {
        std::string text;
        int64_t items = 0;  // items whose text it holds
    };
    struct Pipeline {
        std::mutex mutex;
        std::condition_variable changed;
        std::map<size_t, FormattedChunk> formatted;  // by chunk index, waiting to be written
        size_t written = 0;                          // chunks written (or passed over)
        std::string readFailure;                     // why a chunk could not be read (empty: none)
    };
    // The stores the chunks are read through, each over the document's file with a connection of its own, so that
    // the chunks read at once do not wait for one another; one per chunk being read, opened as first needed.
    struct Readers {
        std::mutex mutex;
        std::shared_ptr<platform::SQLiteStore> of;  // the document's store
        std::vector<std::shared_ptr<platform::SQLiteStore>> idle;
        std::vector<std::shared_ptr<platform::SQLiteStore>> opened;
        bool unavailable = false;  // one could not be opened: the chunks are read through the coordinator
        std::vector<const platform::EntityDescription*> shared;  // sharedFamilies of the items
    };
    // A reader no other chunk is using; null when there is none (the chunk is read through the coordinator).
    std::shared_ptr<platform::SQLiteStore> takeReader();
    void giveBackReader(std::shared_ptr<platform::SQLiteStore> reader);
    // Closes the readers once no chunk is read (the formatting queue is idle).
    void closeReaders();
    void formatChunk(size_t index);
    // The identifiers of chunk index, made from the run's list.
    std::vector<platform::ManagedObjectID> chunkIDs(size_t index) const;
    // Reads the chunk's items with what their text needs into context; empty when none is left.
    std::vector<platform::ManagedObjectPtr> readChunk(platform::ManagedObjectContext& context,
                                                      const std::vector<platform::ManagedObjectID>& ids) const;
    FormattedChunk formatItems(const std::vector<platform::ManagedObjectPtr>& items);
    void writeChunk(size_t index);
    // Stops both queues between two items and waits for them.
    void stopQueues();
    // Hands the count to the main thread at most every kProgressInterval, and always when last.
    void showProgress(bool last);
    void complete();
    void report(bool completed, const std::string& error);

    // The run's items, kept compact: a list of 100,000 identifiers each with its store's name is megabytes.
    struct ItemKey {
        const platform::EntityDescription* entity = nullptr;
        int64_t primaryKey = 0;
        uint64_t temporaryNumber = 0;
        size_t store = 0;  // in stores
    };
    struct ItemKeys {
        std::vector<ItemKey> keys;
        std::vector<std::string> stores;
    };
    std::shared_ptr<const ItemKeys> items_;

    Parent* parent_ = nullptr;
    platform::OperationQueue queue_{1};     // writes the chunks in order
    platform::OperationQueue formatQueue_;  // reads and formats the next chunks while one is written
    std::shared_ptr<Pipeline> pipeline_;
    std::shared_ptr<CBMainThreadHop> hop_;
    std::shared_ptr<platform::PersistentStoreCoordinator> coordinator_;
    std::shared_ptr<Readers> readers_;
    bool running_ = false;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> written_{false};
    std::atomic<int64_t> scheduled_{0};
    std::atomic<int64_t> completed_{0};
    std::atomic<bool> progressPosted_{false};             // a progress hand-off waits for the main thread
    std::chrono::steady_clock::time_point lastProgress_;  // the queue's thread only
    std::string tail_;
};

}  // namespace trovex
