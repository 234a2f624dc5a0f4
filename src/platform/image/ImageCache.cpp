/*
 * Loads and scales image files on worker threads and keeps the results in a least-recently-used
 * cache. A request marks its key pending and queues a job; a worker decodes it and posts the image
 * to the main queue, where the key stops being pending and the entry goes in. The mutex guards the
 * queue, the running count, the stop flag and the generation, while the entries and pending keys
 * stay on the main thread. Raising the generation disowns jobs already begun, so their images are
 * dropped.
 */
#include "platform/image/ImageCache.h"

#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/MainQueue.h"
#include "platform/image/ImageCodec.h"
#include "platform/image/Scaling.h"

namespace trovex::platform {

namespace {

// Waiting requests beyond this are the ones scrolled past long ago.
constexpr size_t kMaxWaiting = 512;
// What an entry costs beside its pixels.
constexpr size_t kEntryOverhead = 128;

struct Job {
    std::string key;
    std::string path;
    uint32_t width = 0;
    uint32_t height = 0;
};

// B, G, R, A with the colours premultiplied, in place.
void premultiplyToBGRA(Image& image) {
    std::span<uint8_t> bytes = image.pixels();
    for (size_t i = 0; i + 3 < bytes.size(); i += Image::kChannels) {
        const unsigned alpha = bytes[i + 3];
        // Adding 127 rounds to the nearest: colour 101 at alpha 128 gives 13055 / 255 = 51, where
        // plain division would give 50.
        const auto scaled = [alpha](uint8_t colour) { return static_cast<uint8_t>((colour * alpha + 127) / 255); };
        const uint8_t red = scaled(bytes[i]);
        bytes[i] = scaled(bytes[i + 2]);
        bytes[i + 1] = scaled(bytes[i + 1]);
        bytes[i + 2] = red;
    }
}

}  // namespace

struct ImageCache::Shared {
    // Between the main thread and the workers.
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Job> queue;
    size_t running = 0;
    bool stopping = false;
    Layout layout = Layout::rgba;
    uint64_t generation = 0;
    std::vector<std::thread> threads;

    // Main thread only.
    struct Entry {
        std::shared_ptr<const Image> image;
        // The entry's place in uses; list iterators stay valid while other nodes move or go.
        std::list<std::string>::iterator use;
        size_t cost = 0;
    };
    std::list<std::string> uses;  // most recent first
    std::unordered_map<std::string, Entry> entries;
    // A key stays here until its image is delivered on the main thread, so it is not queued again
    // in between.
    std::unordered_set<std::string> pendingKeys;
    size_t bytes = 0;
    size_t maxBytes = 0;
    Arrived arrived;

    void work(std::weak_ptr<Shared> self);
    void insert(const std::string& key, std::shared_ptr<const Image> image);
    void dropWaiting();
};

void ImageCache::Shared::work(std::weak_ptr<Shared> self) {
    for (;;) {
        Job job;
        uint64_t jobGeneration = 0;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return stopping || !queue.empty(); });
            if (stopping) return;
            // The newest request is taken first; request() drops the oldest from the other end.
            job = std::move(queue.back());
            queue.pop_back();
            // Read under the same lock as the job, so a later cancel is sure to differ from it.
            jobGeneration = generation;
            ++running;
        }
        // Starts empty, so a failed decode or scaling is delivered like any other result.
        auto image = std::make_shared<Image>();
        if (std::optional<Image> decoded = decodeImageFile(job.path)) {
            if (std::optional<Image> scaled = Scaling::imageScaledToFitSize(*decoded, static_cast<float>(job.width),
                                                                            static_cast<float>(job.height)))
                *image = std::move(*scaled);
            if (layout == Layout::premultipliedBGRA) premultiplyToBGRA(*image);
        }
        {
            std::lock_guard lock(mutex);
            // Lowered before the generation check, because dropWaiting() waits for zero even when
            // the image is to be dropped.
            --running;
            if (running == 0) idle.notify_all();
            if (jobGeneration != generation) continue;
        }
        MainQueue::async([self, key = std::move(job.key), image = std::move(image), jobGeneration] {
            // The cache may be gone by the time the main queue gets here.
            std::shared_ptr<Shared> shared = self.lock();
            if (!shared) return;
            {
                std::lock_guard lock(shared->mutex);
                // A cancel may have come after posting. The key may since have been requested
                // anew, and erasing it below would lose that mark.
                if (jobGeneration != shared->generation) return;
            }
            shared->pendingKeys.erase(key);
            shared->insert(key, image);
            // The lock is released and the entry is in, so the callback can look the image up or
            // request more.
            if (shared->arrived) shared->arrived(key);
        });
    }
}

void ImageCache::Shared::insert(const std::string& key, std::shared_ptr<const Image> image) {
    // The overhead gives even empty images a cost, so unreadable files count towards the bound
    // too.
    size_t cost = image->pixels().size() + kEntryOverhead;
    if (auto found = entries.find(key); found != entries.end()) {
        bytes -= found->second.cost;
        uses.erase(found->second.use);
        entries.erase(found);
    }
    uses.push_front(key);
    entries[key] = Entry{std::move(image), uses.begin(), cost};
    // With a bound of 1000, a second 10 x 10 image (400 + 128 = 528) makes 1056, so the older goes
    // and 528 remain.
    bytes += cost;
    // The newest entry stays even when it alone is over the bound.
    while (bytes > maxBytes && uses.size() > 1) {
        auto oldest = entries.find(uses.back());
        bytes -= oldest->second.cost;
        entries.erase(oldest);
        uses.pop_back();
    }
}

void ImageCache::Shared::dropWaiting() {
    std::unique_lock lock(mutex);
    ++generation;
    queue.clear();
    // Waiting releases the mutex, which the workers need to lower the count.
    idle.wait(lock, [&] { return running == 0; });
    pendingKeys.clear();
}

ImageCache::ImageCache(size_t maxBytes, unsigned workers, Layout layout) : shared_(std::make_shared<Shared>()) {
    // Both are set before the threads start, since work() reads the layout without locking.
    shared_->maxBytes = maxBytes;
    shared_->layout = layout;
    for (unsigned i = 0; i < std::max(1u, workers); ++i)
        shared_->threads.emplace_back(
            [raw = shared_.get(), self = std::weak_ptr<Shared>(shared_)] { raw->work(self); });
}

ImageCache::~ImageCache() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        ++shared_->generation;
        shared_->queue.clear();
    }
    shared_->wake.notify_all();
    // The workers use a raw pointer to the shared state, so they must end before it is released.
    for (std::thread& thread : shared_->threads) thread.join();
}

void ImageCache::setArrived(Arrived arrived) { shared_->arrived = std::move(arrived); }

std::shared_ptr<const Image> ImageCache::image(const std::string& key) {
    auto found = shared_->entries.find(key);
    if (found == shared_->entries.end()) return nullptr;
    shared_->uses.splice(shared_->uses.begin(), shared_->uses, found->second.use);
    return found->second.image;
}

void ImageCache::request(const std::string& key, const std::string& path, uint32_t width, uint32_t height) {
    // Only the key is compared, so the same picture at another size needs another key.
    if (shared_->entries.count(key) || !shared_->pendingKeys.insert(key).second) return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->queue.push_back(Job{key, path, width, height});
        if (shared_->queue.size() > kMaxWaiting) {
            // Unmarked so that the dropped key can be requested again.
            shared_->pendingKeys.erase(shared_->queue.front().key);
            shared_->queue.pop_front();
        }
    }
    shared_->wake.notify_one();
}

void ImageCache::cancel() { shared_->dropWaiting(); }

void ImageCache::clear() {
    // Comes first so that images already posted to the main queue do not enter the emptied cache.
    cancel();
    shared_->entries.clear();
    shared_->uses.clear();
    shared_->bytes = 0;
}

size_t ImageCache::bytes() const { return shared_->bytes; }
size_t ImageCache::maxBytes() const { return shared_->maxBytes; }
size_t ImageCache::count() const { return shared_->entries.size(); }
size_t ImageCache::pending() const { return shared_->pendingKeys.size(); }

}  // namespace trovex::platform
