/*
 * Drives an ImageCache through real PNG files: requests go out by key, workers read and scale the
 * files, and the results come back through the main queue, which waitUntil or runUntilIdle has to
 * serve before a test can see them. The tests cover scaling, the failed read, the pixel layout for
 * drawing, eviction at the byte bound and cancelling. The fixture's folder and list of arrived
 * keys are fresh for each test.
 */
#include "platform/image/ImageCache.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/MainQueue.h"
#include "platform/image/ImageCodec.h"
#include "support/MainQueueWait.h"
#include "support/TestFiles.h"

using namespace trovex::platform;
using trovex::testsupport::TemporaryFolder;
using trovex::testsupport::waitUntil;

namespace {

class ImageCacheTest : public ::testing::Test {
protected:
    // The main queue is shared by the whole process, so it is reset on both sides of a test: a
    // callback left over from one test must not run in another, where its captured fixture is
    // gone.
    void SetUp() override { MainQueue::resetForTesting(); }
    void TearDown() override { MainQueue::resetForTesting(); }

    // A PNG of that size and colour in the folder.
    std::string cover(const std::string& name, uint32_t width, uint32_t height,
                      Image::Pixel colour = {200, 40, 40, 255}) {
        Image image(width, height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) image.setPixel(x, y, colour);
        std::optional<std::vector<uint8_t>> png = encodePNG(image);
        std::string path = folder_.file(name);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
        return path;
    }

    TemporaryFolder folder_{"trovex-image-cache"};
    std::vector<std::string> arrived_;
};

TEST_F(ImageCacheTest, FilesAreScaledToFitOffTheMainThreadAndAnUnreadableOneIsKeptEmpty) {
    ImageCache cache(1 << 20, 2);
    cache.setArrived([this](const std::string& key) { arrived_.push_back(key); });
    cache.request("tall", cover("tall.png", 140, 200), 100, 100);
    cache.request("small", cover("small.png", 20, 30), 100, 100);
    cache.request("broken", folder_.file("missing.png"), 100, 100);
    cache.request("tall", folder_.file("tall.png"), 100, 100);  // already waiting: not read twice
    // Three and not four, since the second request for "tall" joins the first. The number is exact
    // however fast the workers are only as long as a finished read stays pending until the main
    // queue delivers it.
    EXPECT_EQ(cache.pending(), 3u);
    ASSERT_TRUE(waitUntil([&] { return arrived_.size() == 3; }));
    EXPECT_EQ(cache.pending(), 0u);
    std::shared_ptr<const Image> tall = cache.image("tall");
    ASSERT_NE(tall, nullptr);
    // 140 x 200 fitted into 100 x 100 is scaled by the tighter side, 100 / 200, which gives 70 x
    // 100. The 20 x 30 picture already fits and is not enlarged.
    EXPECT_EQ(tall->width(), 70u);
    EXPECT_EQ(tall->height(), 100u);
    EXPECT_EQ(cache.image("small")->width(), 20u);
    // A null pointer means that the key is not cached, an empty image that its file was tried and
    // could not be read.
    ASSERT_NE(cache.image("broken"), nullptr);
    EXPECT_TRUE(cache.image("broken")->isEmpty());
    EXPECT_EQ(cache.image("other"), nullptr);
    // A cached key is not read again.
    cache.request("tall", folder_.file("tall.png"), 100, 100);
    EXPECT_EQ(cache.pending(), 0u);
}

TEST_F(ImageCacheTest, ImagesForDrawingArePremultipliedInBlueGreenRedOrder) {
    ImageCache cache(1 << 20, 1, ImageCache::Layout::premultipliedBGRA);
    cache.request("half", cover("half.png", 4, 4, {200, 40, 100, 128}), 100, 100);
    ASSERT_TRUE(waitUntil([&] { return cache.image("half") != nullptr; }));
    // Each colour is multiplied by 128 / 255: blue 100 becomes 50, green 40 becomes 20, red 200
    // becomes 100. They are stored in that order, with alpha unchanged.
    EXPECT_EQ(cache.image("half")->pixel(1, 1), (Image::Pixel{50, 20, 100, 128}));
}

TEST_F(ImageCacheTest, TheLeastRecentlyUsedImagesGoWhenTheBoundIsReached) {
    // Room for two 50 x 50 images (10,000 bytes each) and their overhead, not three.
    ImageCache cache(25'000, 1);
    cache.setArrived([this](const std::string& key) { arrived_.push_back(key); });
    std::string path = cover("square.png", 50, 50);
    for (const char* key : {"a", "b"}) {
        cache.request(key, path, 100, 100);
        ASSERT_TRUE(waitUntil([&] { return cache.image(key) != nullptr; }));
    }
    // Looking an image up counts as using it. Without this line b would be the more recent, and
    // the arrival of c would push out a instead.
    ASSERT_NE(cache.image("a"), nullptr);  // a is now the more recent
    cache.request("c", path, 100, 100);
    ASSERT_TRUE(waitUntil([&] { return cache.image("c") != nullptr; }));
    EXPECT_NE(cache.image("a"), nullptr);
    EXPECT_EQ(cache.image("b"), nullptr);
    EXPECT_EQ(cache.count(), 2u);
    EXPECT_LE(cache.bytes(), cache.maxBytes());
}

TEST_F(ImageCacheTest, CancellingDropsTheWaitingRequestsAndWhatIsBeingRead) {
    ImageCache cache(64 << 20, 2);
    cache.setArrived([this](const std::string& key) { arrived_.push_back(key); });
    std::string path = cover("large.png", 600, 800);
    // Forty different keys for two workers, so that requests are still waiting when the cancel
    // comes while others may be in the middle of a read.
    for (int i = 0; i < 40; ++i) cache.request("k" + std::to_string(i), path, 100, 100);
    cache.cancel();
    EXPECT_EQ(cache.pending(), 0u);
    // Runs whatever a worker had posted before the cancel; even such a result must not arrive or
    // enter the cache.
    MainQueue::runUntilIdle();
    EXPECT_TRUE(arrived_.empty());
    EXPECT_EQ(cache.count(), 0u);
    // Requests after the cancel are served again.
    cache.request("k1", path, 100, 100);
    EXPECT_TRUE(waitUntil([&] { return arrived_.size() == 1; }));
    // A cache that goes away with work queued waits for its workers and posts nothing that outlives it.
    {
        ImageCache gone(1 << 20, 2);
        for (int i = 0; i < 10; ++i) gone.request("g" + std::to_string(i), path, 100, 100);
    }
    MainQueue::runUntilIdle();
}

}  // namespace
