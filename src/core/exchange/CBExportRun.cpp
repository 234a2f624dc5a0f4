#include "core/exchange/CBExportRun.h"

#include <filesystem>
#include <map>

#include "core/model/CBItem.h"
#include "core/support/CBDebugger.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectContext.h"

namespace trovex {

CBExportRun::CBExportRun() { CB_DEBUG("Init operation queue with 1 threads"); }

CBExportRun::~CBExportRun() {
    if (hop_) hop_->stop();
    queue_.cancelAllOperations();
    queue_.waitUntilAllOperationsAreFinished();
}

std::vector<std::string> CBExportRun::ownedRelationshipKeyPaths(const platform::EntityDescription& entity) {
    std::vector<std::string> paths;
    for (const platform::RelationshipDescription* rel : entity.relationships()) {
        paths.push_back(rel->name);
        if (rel->deleteRule != platform::DeleteRule::Cascade || !rel->destination) continue;
        for (const platform::RelationshipDescription* owned : rel->destination->relationships())
            if (owned != rel->inverse) paths.push_back(rel->name + "." + owned->name);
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
    queue_.waitUntilAllOperationsAreFinished();
    running_ = true;
    cancelled_ = false;
    failed_ = false;
    written_ = false;
    scheduled_ = static_cast<int64_t>(items.size());
    completed_ = 0;
    progressPosted_ = false;
    lastProgress_ = {};
    path_ = path;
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
    for (size_t start = 0; start < items.size(); start += kChunkSize) {
        std::vector<platform::ManagedObjectID> chunk(
            items.begin() + static_cast<std::ptrdiff_t>(start),
            items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), start + kChunkSize)));
        queue_.addOperation([this, chunk = std::move(chunk)] { runChunk(chunk); });
    }
    queue_.addOperation([this] { complete(); });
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

void CBExportRun::runChunk(const std::vector<platform::ManagedObjectID>& ids) {
    if (cancelled_ || failed_) return;
    auto context = std::make_shared<platform::ManagedObjectContext>(coordinator_);
    readTogether(*context, ids);
    std::vector<platform::ManagedObjectPtr> items;
    items.reserve(ids.size());
    for (const platform::ManagedObjectID& id : ids)
        if (platform::ManagedObjectPtr item = context->objectWithID(id)) items.push_back(std::move(item));
    if (!items.empty()) {
        std::vector<platform::ManagedObject*> raw;
        raw.reserve(items.size());
        for (const auto& item : items) raw.push_back(item.get());
        context->prefetchRelationshipKeyPaths(raw, prefetchKeyPaths(items.front()->entity()));
    }
    std::string text;
    for (const platform::ManagedObjectPtr& item : items) {
        if (cancelled_) return;
        text.clear();
        try {
            formatItem(*item, text);
        } catch (const std::exception& e) {
            CB_DEBUG(std::string("Export of an item failed: ") + e.what());
            continue;
        }
        write(text);
        if (!fileError().empty()) {
            failed_ = true;
            return;
        }
        ++completed_;
        showProgress(false);
    }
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
    closeFile();
    if (error.empty() && !failed_) {
        written_ = true;
        hop_->post([this] { report(true, {}); });
        return;
    }
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    hop_->post([this, error] { report(false, error.empty() ? "The file could not be written." : error); });
}

void CBExportRun::report(bool completed, const std::string& error) {
    running_ = false;
    if (parent_) parent_->exportDidEnd(completed, error);
}

void CBExportRun::cancel() {
    if (!running_) return;
    cancelled_ = true;
    // The queue's work never waits on the main thread, so waiting for it here is safe.
    queue_.cancelAllOperations();
    queue_.waitUntilAllOperationsAreFinished();
    if (hop_) hop_->stop();
    if (written_) {
        // The whole file was written before the cancel came: it stays.
        report(true, {});
        return;
    }
    closeFile();
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    report(false, {});
}

}  // namespace trovex
