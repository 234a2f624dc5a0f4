#include "core/exchange/CBExportRun.h"

#include <map>

#include "core/model/CBItem.h"
#include "core/support/CBDebugger.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

CBExportRun::CBExportRun() { CB_DEBUG("Init operation queue with 1 threads"); }

CBExportRun::~CBExportRun() {
    if (hop_) hop_->stop();
    stopQueues();
}

void CBExportRun::stopQueues() {
    cancelled_ = true;
    readQueue_.cancelAllOperations();
    queue_.cancelAllOperations();
    if (pipeline_) {
        // Wakes a reading or writing waiting for the other.
        std::lock_guard lock(pipeline_->mutex);
        pipeline_->changed.notify_all();
    }
    readQueue_.waitUntilAllOperationsAreFinished();
    queue_.waitUntilAllOperationsAreFinished();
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
    readQueue_.waitUntilAllOperationsAreFinished();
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
    readQueue_.setSuspended(true);
    pipeline_ = std::make_shared<Pipeline>();
    size_t index = 0;
    for (size_t start = 0; start < items.size(); start += kChunkSize, ++index) {
        std::vector<platform::ManagedObjectID> chunk(
            items.begin() + static_cast<std::ptrdiff_t>(start),
            items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), start + kChunkSize)));
        readQueue_.addOperation([this, index, chunk = std::move(chunk)] { readChunk(index, chunk); });
        queue_.addOperation([this, index] { writeChunk(index); });
    }
    queue_.addOperation([this] { complete(); });
    readQueue_.setSuspended(false);
    queue_.setSuspended(false);
    return true;
}

void CBExportRun::readTogether(platform::ManagedObjectContext& context,
                               const std::vector<platform::ManagedObjectID>& ids) {
    // One read per entity family instead of one per item; the look-ups by identifier then find them held.
    const std::string store = context.storeIdentifier();
    std::map<const platform::EntityDescription*, std::vector<int64_t>> keysByFamily;
    for (const platform::ManagedObjectID& id : ids) {
        if (id.isTemporaryID() || !id.entity() || id.entity()->model() != &context.model()) continue;
        if (!id.storeIdentifier().empty() && !store.empty() && id.storeIdentifier() != store) continue;
        keysByFamily[&id.entity()->rootEntity()].push_back(id.primaryKey());
    }
    for (const auto& [family, keys] : keysByFamily) (void)context.objectsWithSavedKeys(*family, keys);
}

void CBExportRun::readChunk(size_t index, const std::vector<platform::ManagedObjectID>& ids) {
    // One chunk ahead of the writing at most: memory holds two chunks' objects, whatever the collection's size.
    {
        std::unique_lock lock(pipeline_->mutex);
        pipeline_->changed.wait(lock, [&] { return index <= pipeline_->written + 1 || cancelled_ || failed_; });
    }
    ReadChunk chunk;
    if (!cancelled_ && !failed_) {
        try {
            chunk.context = std::make_shared<platform::ManagedObjectContext>(coordinator_);
            readTogether(*chunk.context, ids);
            chunk.items.reserve(ids.size());
            for (const platform::ManagedObjectID& id : ids)
                if (platform::ManagedObjectPtr item = chunk.context->objectWithID(id))
                    chunk.items.push_back(std::move(item));
            if (!chunk.items.empty()) {
                std::vector<platform::ManagedObject*> raw;
                raw.reserve(chunk.items.size());
                for (const auto& item : chunk.items) raw.push_back(item.get());
                chunk.context->prefetchRelationshipKeyPaths(raw, prefetchKeyPaths(chunk.items.front()->entity()));
            }
        } catch (const std::exception& e) {
            // The chunk's items cannot be written: the run fails with the reason, instead of the writing waiting
            // for a chunk that never comes.
            chunk = {};
            std::lock_guard lock(pipeline_->mutex);
            pipeline_->readFailure = std::string("The items could not be read: ") + e.what();
            failed_ = true;
        }
    }
    std::lock_guard lock(pipeline_->mutex);
    pipeline_->read.emplace(index, std::move(chunk));
    pipeline_->changed.notify_all();
}

void CBExportRun::writeChunk(size_t index) {
    ReadChunk chunk;
    {
        std::unique_lock lock(pipeline_->mutex);
        pipeline_->changed.wait(lock, [&] { return pipeline_->read.count(index) || cancelled_ || failed_; });
        auto found = pipeline_->read.find(index);
        if (found != pipeline_->read.end()) {
            chunk = std::move(found->second);
            pipeline_->read.erase(found);
        }
    }
    writeItems(chunk.items);
    // The chunk's objects go here, before the next chunk is asked for.
    chunk.items.clear();
    chunk.context.reset();
    std::lock_guard lock(pipeline_->mutex);
    pipeline_->written = index + 1;
    pipeline_->changed.notify_all();
}

void CBExportRun::writeItems(const std::vector<platform::ManagedObjectPtr>& items) {
    // The items' text goes to the file a few hundred kilobytes at a time rather than a write per item.
    constexpr size_t kWriteSize = 256 * 1024;
    std::string text;
    int64_t pending = 0;
    auto flush = [&] {
        if (!text.empty()) write(text);
        text.clear();
        if (!fileError().empty()) {
            failed_ = true;
            return false;
        }
        completed_ += pending;
        pending = 0;
        showProgress(false);
        return true;
    };
    for (const platform::ManagedObjectPtr& item : items) {
        if (cancelled_ || failed_) return;
        const size_t before = text.size();
        try {
            formatItem(*item, text);
        } catch (const std::exception& e) {
            // Nothing of an item that failed half-way is written.
            text.resize(before);
            CB_DEBUG(std::string("Export of an item failed: ") + e.what());
            continue;
        }
        ++pending;
        if (text.size() >= kWriteSize && !flush()) return;
    }
    if (!cancelled_) (void)flush();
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
        return;
    }
    discardFile();
    hop_->post([this, error] { report(false, error.empty() ? "The file could not be written." : error); });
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
