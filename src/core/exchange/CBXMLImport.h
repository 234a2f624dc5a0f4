#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Value.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectID.h"
#include "platform/xml/XmlDocument.h"

namespace trovex {

namespace platform {
class ManagedObjectContext;
class PersistentStoreCoordinator;
class SavedChanges;

}  // namespace platform

// What the second pass of an XML import tells its delegate, on the pass's own thread.
class CBNameIndex;

class CBXMLImportDelegate {
public:
    virtual ~CBXMLImportDelegate() = default;
    // {"progress": 0 to 100, "message": "Importing: n / total", "indeterminate": false}, after every item.
    virtual void updateXMLImportProgress(const platform::Value::Dictionary& progress) = 0;
    // For a delegate that shows only some reports: the pass has reported its last item and ends next, so the
    // last report should be shown (without waiting for it).
    virtual void finishXMLImportProgress() {}
    // Asked before each item; true stops the pass at once (what is finished is kept).
    virtual bool shouldCancelXMLImport() = 0;
    // The end of the file was reached, or the pass stopped on a cancel (a read fault met after the cancel
    // included). Every pass ends with exactly one of XMLImportDone and XMLImportErrorEncountered.
    virtual void XMLImportDone() = 0;
    // The file could not be read to its end and no cancel was asked for; message is for the user.
    virtual void XMLImportErrorEncountered(const std::string& message) = 0;
};

// The second pass of an XML import: every item element (the base tag's local name, at any depth) becomes a new
// item, loaded from its parsed subtree as a file import (query type 12), its covers taken from the cover folder.
// The items are made in chunks of kChunkSize, one context on the store per chunk: a finished chunk is saved, its
// changes merged into the main context (mergeSaved, which also lets the main context drop what it no longer
// needs) and the context dropped, so memory stays bounded whatever the file's size. On a cancel or a fault the
// finished part of the chunk under way is saved too: the store then holds exactly the items reported done.
//
// A chunk is saved on a thread of its own while the next one is read. The next chunk's context starts with the
// persons, genres, pick-list values, user-defined fields and collection the saved one holds, as its save will
// store them (its new ones keyed ahead), so it finds the same names without reading the store; and it reads nothing of the store
// before the save's transaction has begun, so whatever else it reads, it reads after that save. One save runs
// at a time, in the chunks' order. A chunk made from a chunk whose save failed is not saved either (its items
// are counted as not saved); the one after it starts again from the store.
class CBXMLImport {
public:
    // Each chunk's commit lets SQLite's cache of the item table's many indexes go, so the next chunk reads
    // those pages again: in a store of 100,000 items, 2,000 a chunk take about two thirds of the time 500 take,
    // for about 100 MB more while a chunk is held.
    static constexpr size_t kChunkSize = 2000;
    // The chunk size of passes started later (0: kChunkSize), so that tests can cross chunks with few items.
    static void setChunkSizeForTesting(size_t items);
    static size_t chunkSize();
    // Called on the pass's thread of passes started later after each item is reported, before its chunk may be
    // handed to its save (the number of items done), so that tests can act at an exact item; null: none.
    static void setItemDoneHookForTesting(std::function<void(uint64_t done)> hook);

    struct Target {
        std::shared_ptr<platform::PersistentStoreCoordinator> coordinator;
        std::string collectibleEntityName;
        // Brings a saved chunk into the main context; false when that could not happen (the document closes).
        // Called on the pass's thread.
        std::function<bool(const std::shared_ptr<const platform::SavedChanges>& changes)> mergeSaved;
        // The collection an item that names none joins as it is saved (what the document's finish would give
        // it), so the finish need not read every item back; none: the items are saved as read.
        std::optional<platform::ManagedObjectID> collection;
    };

    // Null when there is no file path.
    static std::unique_ptr<CBXMLImport> make(const std::optional<std::string>& path, std::string coverDirectory,
                                             std::string baseTagName, Target target);
    CBXMLImport(std::string path, std::string coverDirectory, std::string baseTagName, Target target);
    ~CBXMLImport();  // waits for the pass
    CBXMLImport(const CBXMLImport&) = delete;
    CBXMLImport& operator=(const CBXMLImport&) = delete;

    void setDelegate(CBXMLImportDelegate* delegate) { delegate_ = delegate; }
    const std::string& importFileName() const { return importFileName_; }
    const std::string& coverDirectory() const { return coverDirectory_; }
    uint64_t totalCount() const { return totalCount_.load(); }
    uint64_t processedItems() const { return processedItems_.load(); }
    // Item elements the loader could not read: counted, reported, not saved.
    uint64_t unreadableItems() const { return unreadableItems_.load(); }
    // Covers the imported items name that could not be read (missing, no picture, too large).
    uint64_t unreadCovers() const { return unreadCovers_.load(); }
    // Covers the imported items name that were not read because the image folder could not be made, and the
    // sentence that says why (the first item's); read once the pass ended.
    uint64_t coversWithoutFolder() const { return coversWithoutFolder_.load(); }
    const std::string& coverFolderFailure() const { return coverFolderFailure_; }
    // The days the file named that their months do not have and that were left out, each named with its item
    // (CBCollectible::importedDaysLeftOut); read once the pass ended.
    const std::vector<std::string>& daysLeftOut() const { return daysLeftOut_; }
    // Items whose chunk could not be saved.
    uint64_t unsavedItems() const { return unsavedItems_.load(); }
    // Why the first chunk that could not be saved was refused, in the store's words; read once the pass ended.
    const std::string& saveFailure() const { return saveFailure_; }
    bool isRunning() const { return isRunning_.load(); }

    // Starts the pass on a new thread with the first pass's count; refused (logged) while a pass runs.
    void startImport(uint64_t count);
    // Waits until the pass has ended (not from the pass's own thread).
    void waitUntilDone();

private:
    void import();
    bool cancelled();
    void importItem(platform::xml::XmlNode element);
    // Hands the chunk under way to its save (last: no chunk follows it); an empty one is dropped.
    void finishChunk(bool last);
    struct ChunkSave;
    // Starts the save of chunk on its own thread and waits until it has begun writing or has ended.
    void startSave(std::shared_ptr<platform::ManagedObjectContext> chunk, uint64_t items);
    void save(ChunkSave& job);
    // Waits for the save under way, if any; false when it failed.
    bool endSave();
    // Lets go of the chunk whose save has ended.
    void dropSavedChunk();

    CBXMLImportDelegate* delegate_ = nullptr;
    std::string importFileName_;
    std::string coverDirectory_;
    std::string baseTagName_;
    Target target_;
    std::atomic<uint64_t> totalCount_{0};
    std::atomic<uint64_t> processedItems_{0};
    std::atomic<uint64_t> unreadableItems_{0};
    std::atomic<uint64_t> unsavedItems_{0};
    std::atomic<uint64_t> unreadCovers_{0};
    std::atomic<uint64_t> coversWithoutFolder_{0};
    std::string coverFolderFailure_;
    std::vector<std::string> daysLeftOut_;
    std::string saveFailure_;
    std::atomic<bool> isRunning_{false};
    std::thread thread_;
    // The chunk under way (pass thread only).
    std::shared_ptr<platform::ManagedObjectContext> chunk_;
    // The chunk's persons, genres and pick-list values by name, so each name is looked up once; opened and
    // closed on the import's thread with the chunk.
    std::unique_ptr<CBNameIndex> chunkNames_;
    platform::ManagedObjectPtr chunkCollection_;
    // The context of the chunk after the one being saved, made from what that save stores (pass thread only).
    std::shared_ptr<platform::ManagedObjectContext> nextChunk_;
    bool chunkFollowsSave_ = false;  // the chunk under way was made so
    std::unique_ptr<ChunkSave> saving_;
    std::shared_ptr<platform::ManagedObjectContext> savedChunk_;  // saved (or not), not let go yet
    uint64_t inChunk_ = 0;
    size_t chunkSize_ = kChunkSize;
    std::function<void(uint64_t done)> itemDone_;
};

}  // namespace trovex
