#include "core/exchange/CBXMLImport.h"

#include <cstdio>
#include <exception>

#include "core/model/CBCollectible.h"
#include "core/model/CBCollection.h"
#include "core/model/CBItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/CBNameIndex.h"
#include "core/support/CBDebugger.h"
#include "platform/Exception.h"
#include "platform/Notification.h"
#include "platform/NotificationCenter.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/SQLiteStore.h"
#include "platform/xml/XmlDocument.h"

namespace trovex {

using platform::ManagedObjectContext;
using platform::Value;

std::unique_ptr<CBXMLImport> CBXMLImport::make(const std::optional<std::string>& path, std::string coverDirectory,
                                               std::string baseTagName, Target target) {
    if (!path) return nullptr;
    return std::make_unique<CBXMLImport>(*path, std::move(coverDirectory), std::move(baseTagName), std::move(target));
}

namespace {

constexpr std::string_view kUserDefinedFieldEntityName = "UserDefinedField";

std::atomic<size_t> gChunkSize{CBXMLImport::kChunkSize};

std::mutex gItemDoneHookMutex;
std::function<void(uint64_t)> gItemDoneHook;

}  // namespace

void CBXMLImport::setChunkSizeForTesting(size_t items) { gChunkSize = items > 0 ? items : kChunkSize; }

void CBXMLImport::setItemDoneHookForTesting(std::function<void(uint64_t done)> hook) {
    std::lock_guard<std::mutex> lock(gItemDoneHookMutex);
    gItemDoneHook = std::move(hook);
}

size_t CBXMLImport::chunkSize() { return gChunkSize.load(); }

CBXMLImport::CBXMLImport(std::string path, std::string coverDirectory, std::string baseTagName, Target target)
    : importFileName_(std::move(path)),
      coverDirectory_(std::move(coverDirectory)),
      baseTagName_(std::move(baseTagName)),
      target_(std::move(target)) {}

CBXMLImport::~CBXMLImport() { waitUntilDone(); }

void CBXMLImport::startImport(uint64_t count) {
    if (isRunning_.load()) {
        CB_DEBUG("Import is already running");
        return;
    }
    waitUntilDone();
    isRunning_ = true;
    totalCount_ = count;
    processedItems_ = 0;
    unreadableItems_ = 0;
    unsavedItems_ = 0;
    unreadCovers_ = 0;
    coversWithoutFolder_ = 0;
    coverFolderFailure_.clear();
    daysLeftOut_.clear();
    saveFailure_.clear();
    chunkSize_ = chunkSize();
    {
        std::lock_guard<std::mutex> lock(gItemDoneHookMutex);
        itemDone_ = gItemDoneHook;
    }
    thread_ = std::thread([this] { import(); });
}

void CBXMLImport::waitUntilDone() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool CBXMLImport::cancelled() { return delegate_ && delegate_->shouldCancelXMLImport(); }

void CBXMLImport::import() {
    // The query type is this thread's own: loads elsewhere keep theirs.
    const CBQueryType previousType = CBModelEnvironment::currentQueryType();
    CBModelEnvironment::setCurrentQueryType(CBQueryType::ImportFile);
    // Covers named by a bare name are taken from the chosen folder (none when it is empty); those named by a full
    // path from there.
    CBModelEnvironment::setImportFolderProvider(
        [folder = coverDirectory_] { return std::optional<std::string>(folder); });
    // The chunks' saves keep their pages in the store's cache from one to the next, until the pass ends.
    platform::SQLiteStore::LargeWritesHold largeWrites(target_.coordinator ? target_.coordinator->store() : nullptr);
    std::string error;
    bool read = false;
    try {
        read = platform::xml::forEachElementNamedInFile(
            importFileName_, baseTagName_,
            [&](const platform::xml::XmlNode& element) {
                if (cancelled()) return false;
                importItem(element);
                return true;
            },
            &error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (delegate_) delegate_->finishXMLImportProgress();
    finishChunk(true);
    (void)endSave();
    dropSavedChunk();
    nextChunk_.reset();
    largeWrites.release();
    CBModelEnvironment::setImportFolderProvider(nullptr);
    CBModelEnvironment::setCurrentQueryType(previousType);
    isRunning_ = false;
    CB_DEBUG("Import stopped running.");
    if (!delegate_) return;
    if (!read) {
        CB_DEBUG("XML Parser error: " + error);
        if (!cancelled()) {
            delegate_->XMLImportErrorEncountered("XML Parsing error: " + error);
            return;
        }
        // A cancel that came as the reader failed still ends the pass with its one report: the delegate waits
        // for it to finish what was saved.
    }
    delegate_->XMLImportDone();
    CB_DEBUG("END OF DOCUMENT!");
}

void CBXMLImport::importItem(platform::xml::XmlNode element) {
    // Fields are found by their local names, whatever namespace the file puts them in.
    element.removeNamespaces();
    if (!chunk_) {
        chunkFollowsSave_ = nextChunk_ != nullptr;
        chunk_ =
            chunkFollowsSave_ ? std::move(nextChunk_) : std::make_shared<ManagedObjectContext>(target_.coordinator);
        chunkNames_ = std::make_unique<CBNameIndex>(*chunk_);
        inChunk_ = 0;
        if (target_.collection) chunkCollection_ = chunk_->objectWithID(*target_.collection);
        // Every item's user-defined values look their fields up: the chunk holds them all, so the lookups are
        // answered here, and the chunks after it take them over as saved instead of asking the store, which
        // would wait for the save under way to end.
        if (!chunkFollowsSave_) (void)chunk_->objectsOfEntity(kUserDefinedFieldEntityName);
    }
    auto item = std::dynamic_pointer_cast<CBCollectible>(
        CBItem::newObjectWithEntityName(target_.collectibleEntityName, chunk_.get()));
    // An element without any field is no item the loader can read.
    bool readable = item && !element.childElements().empty();
    if (readable) {
        item->setShouldOverrideExistingValues(true);
        readable = item->loadFromXMLRootItemNode(element, CBQueryType::ImportFile);
    }
    if (!readable) {
        if (item) chunk_->deleteObject(*item);
        ++unreadableItems_;
        CB_DEBUG("Item not read");
    } else {
        CB_DEBUG("Successfully added collectible");
        item->resolveImageFilePaths(coverDirectory_);
        unreadCovers_ += static_cast<uint64_t>(item->importedCoversNotRead());
        if (int withoutFolder = item->importedCoversWithoutFolder(); withoutFolder > 0) {
            if (coversWithoutFolder_.fetch_add(static_cast<uint64_t>(withoutFolder)) == 0)
                coverFolderFailure_ = item->importedCoversFolderFailure();
        }
        const std::vector<std::string>& daysLeftOut = item->importedDaysLeftOut();
        daysLeftOut_.insert(daysLeftOut_.end(), daysLeftOut.begin(), daysLeftOut.end());
        if (!item->collection())
            if (auto* collection = dynamic_cast<CBCollection*>(chunkCollection_.get())) item->setCollection(collection);
        ++inChunk_;
    }
    uint64_t done = ++processedItems_;
    uint64_t total = std::max<uint64_t>(totalCount_.load(), done);
    if (delegate_)
        delegate_->updateXMLImportProgress(
            {{"progress", Value(static_cast<double>(static_cast<float>(done) / static_cast<float>(total) * 100.0f))},
             {"message", Value("Importing: " + std::to_string(done) + " / " + std::to_string(total))},
             {"indeterminate", Value(false)}});
    if (itemDone_) itemDone_(done);
    if (inChunk_ >= chunkSize_) finishChunk(false);
}

struct CBXMLImport::ChunkSave {
    std::shared_ptr<ManagedObjectContext> chunk;
    uint64_t items = 0;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    bool writing = false;  // the save's transaction has begun
    bool ended = false;
    bool saved = false;
};

void CBXMLImport::finishChunk(bool last) {
    if (!chunk_) return;
    std::vector<const platform::EntityDescription*> names = chunkNames_->entitiesRead();
    if (chunkCollection_) names.push_back(&chunkCollection_->entity());
    if (const platform::EntityDescription* fields = chunk_->model().entity(kUserDefinedFieldEntityName))
        names.push_back(fields);
    chunkNames_.reset();
    std::shared_ptr<ManagedObjectContext> chunk = std::move(chunk_);
    chunkCollection_.reset();
    uint64_t items = inChunk_;
    inChunk_ = 0;
    // The chunk before is stored first.
    const bool previousSaved = endSave();
    if (chunkFollowsSave_ && !previousSaved) {
        // Made from what that save would have stored: it cannot be stored either. The next chunk reads the store.
        unsavedItems_ += items;
        chunk->reset();
        return;
    }
    if (!last && chunk->hasChanges()) {
        // The next chunk starts from the names this one holds, as its save will store them.
        chunk->assignKeysToInsertions();
        nextChunk_ = std::make_shared<ManagedObjectContext>(target_.coordinator);
        nextChunk_->adoptObjectsAsSavedBy(*chunk, names);
    }
    startSave(std::move(chunk), items);
}

void CBXMLImport::startSave(std::shared_ptr<ManagedObjectContext> chunk, uint64_t items) {
    saving_ = std::make_unique<ChunkSave>();
    ChunkSave& job = *saving_;
    job.chunk = std::move(chunk);
    job.items = items;
    job.chunk->setStoreWriteBegan([&job] {
        std::lock_guard<std::mutex> lock(job.mutex);
        job.writing = true;
        job.changed.notify_all();
    });
    job.thread = std::thread([this, &job] { save(job); });
    // The chunk saved before is let go here, while this save begins: its objects were made on this thread, and
    // freeing them on the saving thread would contend with the reading for the allocator's lock.
    dropSavedChunk();
    // Whatever the next chunk reads of the store from here on, it reads once this save has ended.
    std::unique_lock<std::mutex> lock(job.mutex);
    job.changed.wait(lock, [&job] { return job.writing || job.ended; });
}

void CBXMLImport::save(ChunkSave& job) {
    const CBQueryType previousType = CBModelEnvironment::currentQueryType();
    CBModelEnvironment::setCurrentQueryType(CBQueryType::ImportFile);
    std::shared_ptr<ManagedObjectContext> chunk = job.chunk;
    std::shared_ptr<const platform::SavedChanges> saved;
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    auto token = center.addObserverForName(
        platform::kManagedObjectContextDidSaveNotification, chunk->notificationObject(),
        [&saved](const platform::Notification& n) { saved = ManagedObjectContext::savedChangesIn(n); });
    platform::StoreError error;
    bool ok = false;
    try {
        ok = chunk->save(&error);
    } catch (const std::exception& e) {
        error.message = e.what();
    }
    center.removeObserver(token);
    chunk->setStoreWriteBegan(nullptr);
    if (!ok) {
        std::fprintf(stderr, "Save error: %s\n", error.message.c_str());
        CB_DEBUG("Save error: " + error.message);
        unsavedItems_ += job.items;
        // Saves run one at a time: no other thread writes this meanwhile.
        if (saveFailure_.empty()) saveFailure_ = error.reason.empty() ? error.message : error.reason;
    } else if (saved && target_.mergeSaved) {
        (void)target_.mergeSaved(saved);
    }
    chunk.reset();
    CBModelEnvironment::setCurrentQueryType(previousType);
    std::lock_guard<std::mutex> lock(job.mutex);
    job.saved = ok;
    job.ended = true;
    job.changed.notify_all();
}

bool CBXMLImport::endSave() {
    if (!saving_) return true;
    saving_->thread.join();
    const bool saved = saving_->saved;
    savedChunk_ = std::move(saving_->chunk);
    saving_.reset();
    return saved;
}

void CBXMLImport::dropSavedChunk() {
    if (!savedChunk_) return;
    savedChunk_->reset();
    savedChunk_.reset();
}

}  // namespace trovex
