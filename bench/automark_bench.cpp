// Automatic marking of custom covers over a large collection: every movie's front cover is a 1500-pixel JPEG
// (hard links of one file, so the disk holds it once), marked one movie per turn of the main queue, beside
// reading the first 64 KB of each file. Own harness: bench_automark_bench [movies] (default 20000).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/editing/CBAutoMarkController.h"
#include "core/model/CBItem.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieModel.h"
#include "platform/MainQueue.h"
#include "platform/image/Image.h"
#include "platform/image/ImageCodec.h"

using namespace trovex;

namespace {

// A view that shows nothing and records one thing: that the controller has asked it to close. main
// takes that as the end of the marking.
class QuietWindow : public CBAutoMarkView {
public:
    void setProgressMessage(const std::string&) override {}
    void setProgressValue(double) override {}
    void closeWindow() override { closed = true; }
    // The controller passed in is not kept, so main's shared_ptr is not joined by one from the
    // window.
    void attachController(std::shared_ptr<CBAutoMarkController>) override {}
    bool closed = false;
};

}  // namespace

int main(int argc, char** argv) {
    const int movies = argc > 1 ? std::atoi(argv[1]) : 20000;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "trovex-automark-bench";
    // Leftovers of an earlier run have to go first, because link() fails on a name that exists
    // already.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "covers");
    platform::Image picture(1500, 1000);
    // The casts keep the low eight bits, so the pattern repeats every 256 pixels: x = 300 stores
    // 44. The picture thus has gradients and edges rather than one flat colour.
    for (uint32_t y = 0; y < 1000; ++y)
        for (uint32_t x = 0; x < 1500; ++x)
            picture.setPixel(x, y, platform::Image::Pixel{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 90, 255});
    std::optional<std::vector<uint8_t>> jpeg = platform::encodeJPEG(picture, 0.9f);
    if (!jpeg) return 1;
    const std::string original = (folder / "cover.jpg").string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the first link to it is made.
    std::ofstream(original, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg->data()), static_cast<std::streamsize>(jpeg->size()));

    CBMovieModel::registerClasses();
    auto context = bench::openMovieStore((folder / "movies.sqlite").string());
    std::vector<platform::ManagedObjectPtr> items;
    std::vector<std::string> paths;
    for (int i = 0; i < movies; ++i) {
        const std::string path = (folder / "covers" / (std::to_string(i) + ".jpg")).string();
        // Both names lie in one folder tree, as a hard link cannot cross file systems. The file
        // system's limit on links to one file also caps the number of movies; going past it ends
        // the run with 1.
        if (link(original.c_str(), path.c_str()) != 0) return 1;
        auto movie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", context.get()));
        movie->setTitle(bench::titleOf(i));
        movie->setFrontCover(path);
        items.push_back(movie);
        paths.push_back(path);
    }
    std::printf("%d movies, covers of %zu bytes\n", movies, jpeg->size());

    // Baseline: the first 64 KB of each file.
    auto start = std::chrono::steady_clock::now();
    std::vector<char> buffer(64 * 1024);
    size_t bytes = 0;
    // All paths lead to the same file data, so after the first read the system can answer from its
    // cache. The baseline is therefore mostly the cost of opening and copying, not of the disk.
    for (const std::string& path : paths) {
        std::ifstream in(path, std::ios::binary);
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // gcount gives what was really read, which is less than 64 KB when the cover is smaller.
        bytes += static_cast<size_t>(in.gcount());
    }
    const double baseline = bench::seconds(start);

    QuietWindow window;
    auto controller = std::make_shared<CBAutoMarkController>(window);
    start = std::chrono::steady_clock::now();
    // The marking goes on in turns of the main queue, so it advances while the loop below
    // processes them. The loop ends when the controller calls closeWindow, and the time includes
    // the whole wait.
    controller->markCollectibles(items);
    while (!window.closed) platform::MainQueue::processPending();
    const double marking = bench::seconds(start);
    int marked = 0;
    // Adds the flag of each movie as 0 or 1, which checks the outcome on the movies themselves.
    for (const auto& item : items) marked += std::dynamic_pointer_cast<CBMovie>(item)->syncFrontCover();
    std::printf(
        "auto-mark: %d of %d marked in %.3f s (%.2fx); reading the first 64 KB of each file (%zu bytes): "
        "%.3f s\n",
        marked, movies, marking, marking / baseline, bytes, baseline);
    std::filesystem::remove_all(folder);
    return 0;
}
