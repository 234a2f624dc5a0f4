#include "core/exchange/CBExportRun.h"

#include <algorithm>
#include <map>

#include "core/model/CBItem.h"
#include "core/support/CBDebugger.h"
#include "platform/Allocator.h"
#include "platform/Thread.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/SQLiteStore.h"

namespace trovex {

namespace {

// A run pinned to a few processors gains nothing from more chunks at once, only their objects held in memory
// together and threads taking turns.
size_t formattingWidth() { return std::min<size_t>(platform::usableProcessorCount(), CBExportRun::kChunksAhead); }

}  // namespace

CBExportRun::CBExportRun() : formatQueue_(formattingWidth()) { CB_DEBUG("Init operation queue with 1 threads"); }

CBExportRun::~CBExportRun() {
    if (hop_) hop_->stop();
    stopQueues();
}

void CBExportRun::stopQueues() {
    cancelled_ = true;
    formatQueue_.cancelAllOperations();
    queue_.cancelAllOperations();
    if (pipeline_) {
        // Wakes a formatting or writing waiting for the other.
        std::lock_guard lock(pipeline_->mutex);
        pipeline_->changed.notify_all();
    }
    formatQueue_.waitUntilAllOperationsAreFinished();
    queue_.waitUntilAllOperationsAreFinished();
    closeReaders();
}

std::shared_ptr<platform::SQLiteStore> CBExportRun::takeReader() {
    std::shared_ptr<Readers> readers = readers_;
    if (!readers) return nullptr;
    std::lock_guard lock(readers->mutex);
    if (!readers->idle.empty()) {
        std::shared_ptr<platform::SQLiteStore> reader = std::move(readers->idle.back());
        readers->idle.pop_back();
        return reader;
    }
    if (readers->unavailable || !readers->of) return nullptr;
    platform::StoreError error;
    std::shared_ptr<platform::SQLiteStore> reader = readers->of->openReader(&error);
    if (!reader) {
        // Slower, not wrong: the chunks share the document's connection.
        CB_DEBUG("Export reads through the document's store: " + error.message);
        readers->unavailable = true;
        return nullptr;
    }
    reader->keepSharedRowsOf(readers->shared);
    readers->opened.push_back(reader);
    return reader;
}

void CBExportRun::giveBackReader(std::shared_ptr<platform::SQLiteStore> reader) {
    if (!reader || !readers_) return;
    std::lock_guard lock(readers_->mutex);
    readers_->idle.push_back(std::move(reader));
}

void CBExportRun::closeReaders() {
    std::shared_ptr<Readers> readers = std::move(readers_);
    if (!readers) return;
    std::lock_guard lock(readers->mutex);
    for (const std::shared_ptr<platform::SQLiteStore>& reader : readers->opened) reader->close();
    readers->opened.clear();
    readers->idle.clear();
}

bool CBExportRun::isIdentityRow(const platform::RelationshipDescription& rel) {
    return rel.destinationName == "ItemDelegate";
}

void CBExportRun::addNameRows(std::vector<std::string>& paths, const std::string& path,
                              const platform::RelationshipDescription& step) {
    if (!step.destination) return;
    for (const platform::RelationshipDescription* row : step.destination->relationships())
        if (row != step.inverse && row->isToOne() && row->deleteRule == platform::DeleteRule::Cascade &&
            !isIdentityRow(*row))
            paths.push_back(path + "." + row->name);
}

std::vector<const platform::EntityDescription*> CBExportRun::sharedFamilies(const platform::EntityDescription& entity) {
    std::vector<const platform::EntityDescription*> families;
    auto add = [&](const platform::RelationshipDescription& step) {
        if (!step.destination || isIdentityRow(step)) return;
        families.push_back(step.destination);
        for (const platform::RelationshipDescription* row : step.destination->relationships())
            if (row != step.inverse && row->isToOne() && row->deleteRule == platform::DeleteRule::Cascade &&
                !isIdentityRow(*row) && row->destination)
                families.push_back(row->destination);
    };
    for (const platform::RelationshipDescription* rel : entity.relationships()) {
        if (!rel->destination) continue;
        if (rel->deleteRule != platform::DeleteRule::Cascade) {
            add(*rel);
            continue;
        }
        for (const platform::RelationshipDescription* owned : rel->destination->relationships())
            if (owned != rel->inverse && owned->deleteRule != platform::DeleteRule::Cascade) add(*owned);
    }
    std::sort(families.begin(), families.end());
    families.erase(std::unique(families.begin(), families.end()), families.end());
    return families;
}

std::vector<std::string> CBExportRun::ownedRelationshipKeyPaths(const platform::EntityDescription& entity) {
    std::vector<std::string> paths;
    for (const platform::RelationshipDescription* rel : entity.relationships()) {
        paths.push_back(rel->name);
        if (!rel->destination) continue;
        if (rel->deleteRule != platform::DeleteRule::Cascade) {
            addNameRows(paths, rel->name, *rel);
            continue;
        }
        for (const platform::RelationshipDescription* owned : rel->destination->relationships()) {
            if (owned == rel->inverse) continue;
            paths.push_back(rel->name + "." + owned->name);
            // An identity row's links lead back to the items owning such rows: nothing to name there.
            if (owned->deleteRule != platform::DeleteRule::Cascade && !isIdentityRow(*rel))
                addNameRows(paths, rel->name + "." + owned->name, *owned);
        }
    }
    return paths;
}

std::vector<std::string> CBExportRun::prefetchKeyPaths(const platform::EntityDescription& entity) const {
    return ownedRelationshipKeyPaths(entity);
}

bool CBExportRun::startExport(const std::string& path, std::vector<platform::ManagedObjectID> items,
                              std::shared_ptr<platform::PersistentStoreCoordinator> coordinator) {
    if (running_) return false;
    if (path.empty()) {
        CB_DEBUG("Something is going wrong!");
        return false;
    }
    formatQueue_.waitUntilAllOperationsAreFinished();
    queue_.waitUntilAllOperationsAreFinished();
    running_ = true;
    cancelled_ = false;
    failed_ = false;
    written_ = false;
    scheduled_ = static_cast<int64_t>(items.size());
    completed_ = 0;
    progressPosted_ = false;
    lastProgress_ = {};
    coordinator_ = std::move(coordinator);
    readers_ = std::make_shared<Readers>();
    readers_->of = coordinator_ ? coordinator_->store() : nullptr;
    if (hop_) hop_->stop();
    hop_ = std::make_shared<CBMainThreadHop>();
    std::string error;
    if (!openFile(path, &error)) {
        report(false, error.empty() ? "The file could not be created." : error);
        return true;
    }
    write(head());
    tail_ = tail();
    // Filled while suspended, so nothing completes before every chunk is counted.
    queue_.setSuspended(true);
    formatQueue_.setSuspended(true);
    pipeline_ = std::make_shared<Pipeline>();
    auto keys = std::make_shared<ItemKeys>();
    keys->keys.reserve(items.size());
    for (const platform::ManagedObjectID& id : items) {
        size_t store = 0;
        while (store < keys->stores.size() && keys->stores[store] != id.storeIdentifier()) ++store;
        if (store == keys->stores.size()) keys->stores.push_back(id.storeIdentifier());
        keys->keys.push_back({id.entity(), id.primaryKey(), id.temporaryNumber(), store});
    }
    items = {};
    items_ = std::move(keys);
    for (const ItemKey& key : items_->keys)
        if (key.entity) {
            readers_->shared = sharedFamilies(*key.entity);
            break;
        }
    const size_t chunks = (items_->keys.size() + kChunkSize - 1) / kChunkSize;
    for (size_t index = 0; index < chunks; ++index) {
        formatQueue_.addOperation([this, index] { formatChunk(index); });
        queue_.addOperation([this, index] { writeChunk(index); });
    }
    queue_.addOperation([this] { complete(); });
    formatQueue_.setSuspended(false);
    queue_.setSuspended(false);
    return true;
}

void CBExportRun::readTogether(platform::ManagedObjectContext& context,
                               const std::vector<platform::ManagedObjectID>& ids) {
    // One read per entity instead of one per item, of that entity's columns only; the look-ups by identifier then
    // find them held.
    const std::string store = context.storeIdentifier();
    std::map<const platform::EntityDescription*, std::vector<int64_t>> keysByEntity;
    for (const platform::ManagedObjectID& id : ids) {
        if (id.isTemporaryID() || !id.entity() || id.entity()->model() != &context.model()) continue;
        if (!id.storeIdentifier().empty() && !store.empty() && id.storeIdentifier() != store) continue;
        keysByEntity[id.entity()].push_back(id.primaryKey());
    }
    for (const auto& [entity, keys] : keysByEntity) (void)context.objectsWithSavedKeys(*entity, keys);
}

std::vector<platform::ManagedObjectPtr> CBExportRun::readChunk(
    platform::ManagedObjectContext& context, const std::vector<platform::ManagedObjectID>& ids) const {
    readTogether(context, ids);
    std::vector<platform::ManagedObjectPtr> items;
    items.reserve(ids.size());
    for (const platform::ManagedObjectID& id : ids)
        if (platform::ManagedObjectPtr item = context.objectWithID(id)) items.push_back(std::move(item));
    if (!items.empty()) {
        std::vector<platform::ManagedObject*> raw;
        raw.reserve(items.size());
        for (const auto& item : items) raw.push_back(item.get());
        context.prefetchRelationshipKeyPaths(raw, prefetchKeyPaths(items.front()->entity()));
    }
    return items;
}

CBExportRun::FormattedChunk CBExportRun::formatItems(const std::vector<platform::ManagedObjectPtr>& items) {
    FormattedChunk chunk;
    for (const platform::ManagedObjectPtr& item : items) {
        if (cancelled_ || failed_) break;
        const size_t before = chunk.text.size();
        try {
            formatItem(*item, chunk.text);
        } catch (const std::exception& e) {
            // Nothing of an item that failed half-way is written.
            chunk.text.resize(before);
            CB_DEBUG(std::string("Export of an item failed: ") + e.what());
            continue;
        }
        ++chunk.items;
    }
    return chunk;
}

std::vector<platform::ManagedObjectID> CBExportRun::chunkIDs(size_t index) const {
    std::vector<platform::ManagedObjectID> ids;
    const size_t start = index * kChunkSize;
    const size_t end = std::min(items_->keys.size(), start + kChunkSize);
    ids.reserve(end > start ? end - start : 0);
    for (size_t i = start; i < end; ++i) {
        const ItemKey& key = items_->keys[i];
        ids.emplace_back(key.entity, key.primaryKey, key.temporaryNumber, items_->stores[key.store]);
    }
    return ids;
}

void CBExportRun::formatChunk(size_t index) {
    // A few chunks ahead of the writing at most: memory holds their objects and texts, whatever the collection's
    // size.
    {
        std::unique_lock lock(pipeline_->mutex);
        pipeline_->changed.wait(lock,
                                [&] { return index < pipeline_->written + kChunksAhead || cancelled_ || failed_; });
    }
    FormattedChunk chunk;
    if (!cancelled_ && !failed_) {
        // The context and its objects go on this thread, with the chunk's text made.
        std::shared_ptr<platform::SQLiteStore> reader = takeReader();
        auto context = reader ? std::make_shared<platform::ManagedObjectContext>(coordinator_->sharedModel(), reader)
                              : std::make_shared<platform::ManagedObjectContext>(coordinator_);
        // The chunk is read at one moment, its items' rows and everything their text reads after them: an item
        // deleted or changed meanwhile is written as it was then, or not at all if it was gone, never half. The
        // document's own connection, read when no reader could be had, is held for the chunk.
        std::shared_ptr<platform::SQLiteStore> store = reader ? reader : coordinator_ ? coordinator_->store() : nullptr;
        std::unique_lock<std::recursive_mutex> held;
        if (store && !reader) held = std::unique_lock(store->mutex());
        bool atOneMoment = false;
        if (store) {
            std::lock_guard lock(store->mutex());
            platform::StoreError error;
            atOneMoment = store->beginReading(&error);
            if (!atOneMoment) CB_DEBUG("Export reads a chunk in several steps: " + error.message);
        }
        std::vector<platform::ManagedObjectPtr> items;
        try {
            items = readChunk(*context, chunkIDs(index));
        } catch (const std::exception& e) {
            // The chunk's items cannot be written: the run fails with the reason, instead of the writing waiting
            // for a chunk that never comes.
            std::lock_guard lock(pipeline_->mutex);
            pipeline_->readFailure = std::string("The items could not be read: ") + e.what();
            failed_ = true;
        }
        chunk = formatItems(items);
        if (atOneMoment) {
            std::lock_guard lock(store->mutex());
            store->endReading();
        }
        // The context lets go of the reader before another chunk takes it.
        items.clear();
        context.reset();
        if (held.owns_lock()) held.unlock();
        giveBackReader(std::move(reader));
    }
    std::lock_guard lock(pipeline_->mutex);
    pipeline_->formatted.emplace(index, std::move(chunk));
    pipeline_->changed.notify_all();
}

void CBExportRun::writeChunk(size_t index) {
    FormattedChunk chunk;
    {
        std::unique_lock lock(pipeline_->mutex);
        pipeline_->changed.wait(lock, [&] { return pipeline_->formatted.count(index) || cancelled_ || failed_; });
        auto found = pipeline_->formatted.find(index);
        if (found != pipeline_->formatted.end()) {
            chunk = std::move(found->second);
            pipeline_->formatted.erase(found);
        }
    }
    if (!cancelled_ && !failed_) {
        if (!chunk.text.empty()) write(chunk.text);
        if (!fileError().empty()) {
            failed_ = true;
        } else {
            completed_ += chunk.items;
            showProgress(false);
        }
    }
    std::lock_guard lock(pipeline_->mutex);
    pipeline_->written = index + 1;
    pipeline_->changed.notify_all();
}

void CBExportRun::showProgress(bool last) {
    // A sheet cannot show more than a few counts a second; waking the main thread for every item cost the run
    // more than writing it.
    const auto now = std::chrono::steady_clock::now();
    if (!last && now - lastProgress_ < kProgressInterval) return;
    lastProgress_ = now;
    // One hand-off at a time: the sheet shows the count as it is when the main thread gets to it, so a main
    // thread slower than the writing is not sent one task per item.
    if (progressPosted_.exchange(true)) return;
    hop_->post([this] {
        progressPosted_ = false;
        int64_t done = completed_.load();
        int64_t total = scheduled_.load();
        if (parent_ && !cancelled_)
            parent_->setProgress(progressMessage(done, total), total > 0 ? 100.0 * done / total : 100.0);
    });
}

void CBExportRun::complete() {
    if (cancelled_) return;
    // The run ends only once no chunk is being read or formatted: the owner may let the export go as soon as it
    // hears of the end, and those call the export's own functions. After a failure they are quick to finish.
    formatQueue_.waitUntilAllOperationsAreFinished();
    closeReaders();
    // The last count is shown before the run's end is told.
    showProgress(true);
    if (!failed_) write(tail_);
    std::string error = fileError();
    if (error.empty()) {
        std::lock_guard lock(pipeline_->mutex);
        error = pipeline_->readFailure;
    }
    if (error.empty() && !failed_ && commitFile(&error)) {
        written_ = true;
        hop_->post([this] { report(true, {}); });
    } else {
        discardFile();
        hop_->post([this, error] { report(false, error.empty() ? "The file could not be written." : error); });
    }
    // Once the end is told: the chunks' objects were made and let go on the formatting threads, whose heaps would
    // keep their pages for as long as the program runs.
    platform::releaseFreePages();
}

void CBExportRun::report(bool completed, const std::string& error) {
    running_ = false;
    if (parent_) parent_->exportDidEnd(completed, error);
}

void CBExportRun::cancel() {
    if (!running_) return;
    // The queues' work never waits on the main thread, so waiting for it here is safe.
    stopQueues();
    if (hop_) hop_->stop();
    if (written_) {
        // The whole file was written before the cancel came: it stays.
        report(true, {});
        return;
    }
    discardFile();
    report(false, {});
}

}  // namespace trovex
