// The phone package of a large collection with a cover per movie: the package builder (items read in chunks by
// one reader, covers scaled and encoded on a queue as wide as the machine, the folder zipped) beside the same
// item XML, cover scaling and zipping in a one-thread loop, in the same run. Each runs in a child process of its
// own, which reports its peak memory. Own harness: bench_mobile_bench [movies].
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchDatabase.h"
#include "BenchSupport.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/exchange/CBExportItems.h"
#include "core/exchange/CBExportRun.h"
#include "core/exchange/CBMobileExport.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBItem.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBResources.h"
#include "platform/Allocator.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "platform/image/ImageCodec.h"
#include "platform/image/Scaling.h"
#include "platform/net/ZipWriter.h"

using namespace trovex;
using platform::Value;

namespace {

namespace fs = std::filesystem;

// A cover as the on-line database gives them: 600 x 900, a gradient with some detail so JPEG has work to do.
std::string makeCover(const std::string& folder) {
    // Four bytes a pixel make 600 x 900 x 4 = 2,160,000 bytes, row after row with no padding.
    const uint32_t width = 600;
    const uint32_t height = 900;
    std::vector<uint8_t> rgba(size_t{width} * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &rgba[(size_t{y} * width + x) * 4];
            // Red runs from 0 to 254 across the width (599 * 255 / 600 = 254) and green likewise
            // down the height.
            p[0] = static_cast<uint8_t>(x * 255 / width);
            p[1] = static_cast<uint8_t>(y * 255 / height);
            // Changes in blocks 7 pixels wide and 5 high. x / 7 reaches 85 and y / 5 reaches 179,
            // so the result fits a byte even before the mask.
            p[2] = static_cast<uint8_t>(((x / 7) ^ (y / 5)) & 0xff);
            p[3] = 255;
        }
    auto jpeg = platform::encodeJPEG(platform::Image(width, height, std::move(rgba)), 0.8f);
    const std::string path = folder + "/cover.jpg";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // when its path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg->data()), static_cast<std::streamsize>(jpeg->size()));
    return path;
}

// Counts the cores this process may run on, not those of the machine: pinned to two cores it gives
// 2. The speed-up aim in main rests on this number. If the mask can't be read, the library's own
// count stands in.
int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return static_cast<int>(std::thread::hardware_concurrency());
    return CPU_COUNT(&set);
}

// The baseline: the same reads, item XML, covers and zip, one item after the other on this thread.
void oneThreadLoop(CBDocument& document, const std::vector<platform::ManagedObjectID>& ids, const std::string& out) {
    // Clears what an earlier run left, so the archive holds this run's files only.
    fs::remove_all(out);
    fs::create_directories(out + "/synch/small");
    fs::create_directories(out + "/synch/large");
    std::ofstream xml(out + "/synch/collection1.xml", std::ios::binary);
    struct Box {
        const char* folder;
        float width, height, compression;
    };
    // The 600 x 900 cover already fits the large box. In the small one the height is the limit, as
    // 200 / 900 is less than 200 / 600.
    const Box boxes[] = {{"small", 200, 200, 0.4f}, {"large", 600, 1000, 0.5f}};
    // Each chunk has a context of its own, which goes with its items at the end of the pass, so
    // the loop does not hold the whole collection at once.
    for (size_t start = 0; start < ids.size(); start += CBExportRun::kChunkSize) {
        auto context = std::make_shared<platform::ManagedObjectContext>(document.persistentStoreCoordinator());
        std::vector<platform::ManagedObjectPtr> items;
        for (size_t i = start; i < std::min(ids.size(), start + CBExportRun::kChunkSize); ++i)
            items.push_back(context->objectWithID(ids[i]));
        // Borrowed pointers for the prefetch; items keeps the objects alive.
        std::vector<platform::ManagedObject*> raw;
        for (const auto& item : items) raw.push_back(item.get());
        // Asks for the owned relationships of the whole chunk at once, ahead of the XML, instead
        // of item by item. The key paths come from the first item's entity, so the ids must all be
        // of one kind, as main's movies are. A chunk is never empty, because start is below
        // ids.size().
        context->prefetchRelationshipKeyPaths(raw, CBExportRun::ownedRelationshipKeyPaths(items.front()->entity()));
        for (const auto& object : items) {
            // The cast is unchecked: the ids passed in must be those of collectible items.
            auto* movie = static_cast<CBCollectible*>(object.get());
            movie->loadFromUDFXML();
            xml << movie->toXML("item");
            auto image = platform::decodeImageFile(movie->frontCoverImageLocation().value_or(""));
            // An item whose cover can't be decoded keeps its XML and gets no pictures.
            if (!image) continue;
            // The cover is decoded once and scaled from the full picture for each box. The files
            // are named by the item's unique ID, so movies sharing one cover still write separate
            // pictures.
            for (const Box& box : boxes) {
                auto scaled = platform::Scaling::imageScaledToFitSize(*image, box.width, box.height);
                auto jpeg = platform::encodeJPEG(*scaled, box.compression);
                std::ofstream(out + "/synch/" + box.folder + "/" + std::to_string(movie->uniqueIDValue()) + ".jpg",
                              std::ios::binary)
                    .write(reinterpret_cast<const char*>(jpeg->data()), static_cast<std::streamsize>(jpeg->size()));
            }
        }
    }
    // Closed before zipping; otherwise the last buffered XML could be missing from the archive.
    xml.close();
    std::string error;
    // The archive is written beside the synch folder, not inside it, so it can't take itself in.
    if (!platform::net::zipFolder(out + "/synch", out + "/synch.zip", nullptr, nullptr, &error))
        std::fprintf(stderr, "zip: %s\n", error.c_str());
}

// Receives the builder's reports for the code that waits in turnUntil. The fields are plain
// variables without a lock, so this relies on the reports arriving on the waiting thread, while it
// turns the main queue.
struct Ended : CBMobileExport::Parent {
    bool ended = false;
    CBMobileExport::Outcome outcome = CBMobileExport::Outcome::Failed;
    std::string error;
    int itemReports = 0;
    void updateProgress(const std::optional<std::string>& message, bool, double) override {
        // Counts only the messages about inserted items. The cancel run uses this count to choose
        // its moment, so a changed message prefix would leave it waiting until the export ends.
        if (message && message->starts_with("Inserts: ")) ++itemReports;
    }
    void exportDidEnd(CBMobileExport::Outcome o, const std::string& e) override {
        ended = true;
        outcome = o;
        error = e;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    // As the program does at start-up; TROVEX_BENCH_SYSTEM_ALLOCATOR=1 leaves the allocator as it comes.
    if (!std::getenv("TROVEX_BENCH_SYSTEM_ALLOCATOR")) platform::keepFreedLargeBlocks();
    // The name carries the movie count and no process number, so the next run with the same count
    // clears what a broken-off run left. Two such runs at once would share the folder.
    const std::string folder = (fs::temp_directory_path() / ("trovex-mobile-bench-" + std::to_string(count))).string();
    fs::remove_all(folder);
    fs::create_directories(folder + "/support");
    fs::create_directories(folder + "/out");
    platform::UserDefaults::resetStandardForTesting(folder);
    CBMovieModel::registerClasses();
    const int cores = usableCores();
    std::printf("phone package of %d movies with a cover each; %d usable cores (%u processors), queue width %u\n",
                count, cores, std::thread::hardware_concurrency(), std::thread::hardware_concurrency());

    CBApplication application{"3.1.0"};
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), application};
    std::shared_ptr<CBDocument> document = bench::newBenchDatabase(application, delegate, folder);
    const std::string cover = makeCover(folder);
    platform::ManagedObjectContext& context = *document->managedObjectContext();
    std::vector<platform::ManagedObjectPtr> movies;
    for (int i = 0; i < count; ++i) {
        auto movie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", &context));
        movie->setTitle(bench::titleOf(i));
        // The years repeat every 70 movies, from 1950 to 2019: movie 75 gets 1955.
        movie->setReleaseYear(std::to_string(1950 + i % 70));
        movie->setPlot("A story of " + bench::threeWords(i, " and ") + ".");
        // A zero and twelve digits make 13, different for each movie: movie 5 gets 0700000000005.
        // The LL suffix makes the sum a long long, as the number is too large for 32 bits.
        movie->setValueForKey(Value("0" + std::to_string(700000000000LL + i)), "UPC");
        // All movies point at the same file, so the disk holds one cover while the loop still
        // decodes, scales and encodes it once per movie.
        movie->setValueForKey(Value(cover), "FrontCover");
        movies.push_back(movie);
    }
    // Saved before the measuring, because the loop reads through new contexts on the store, which
    // would not find unsaved movies.
    if (!document->saveDocument()) return 1;
    std::vector<platform::ManagedObjectID> ids = CBExportItems::identifiers(movies);
    // The movies are let go and the context emptied, so this set-up weighs less on the memory the
    // children report. The pointers go first, so that none is still held when the context is
    // reset.
    movies.clear();
    context.reset();

    double loop = 0;
    // Each child reports its elapsed time through a file: its memory is its own.
    bench::inChild([&] {
        // The assignment to loop stays in the child; the parent's copy is filled from loop.txt
        // further down.
        auto start = std::chrono::steady_clock::now();
        const double processor0 = bench::processorSeconds();
        oneThreadLoop(*document, ids, folder + "/loop");
        loop = bench::seconds(start);
        std::printf("one-thread loop (item XML, covers, zip): %.2f s (processor %.2f s)\n", loop,
                    bench::processorSeconds() - processor0);
        // Written with the stream's default six significant digits: 12.3456789 becomes 12.3457,
        // ample for the ratio.
        std::ofstream(folder + "/loop.txt") << loop;
    });
    // Starts a package of every movie to a zip file; turnUntil turns the main queue until done answers true.
    auto package = [&](CBMobileExport& builder, Ended& ended) {
        // Set before the start, so no report can come before there is someone to receive it.
        builder.setParent(&ended);
        CBMobileExportRequest request;
        request.inserts = ids;
        request.toZipFile = true;
        request.zipFileDirectory = folder + "/out";
        if (!builder.startExport(request)) std::exit(1);
    };
    // The condition is checked before each turn, so one that already holds costs nothing. The 1 ms
    // sleep keeps the waiting thread from taking a core from the workers, and the end may be
    // noticed about that much late.
    auto turnUntil = [](const std::function<bool()>& done) {
        while (!done()) {
            platform::MainQueue::processPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    bench::inChild([&] {
        // Declared before the builder and so destroyed after it: the builder's parent pointer
        // stays valid for the builder's whole life.
        Ended ended;
        CBMobileExport builder(document, folder + "/support");
        auto start = std::chrono::steady_clock::now();
        const double processor0 = bench::processorSeconds();
        package(builder, ended);
        turnUntil([&] { return ended.ended; });
        // Taken before the results are printed and the counts asked for, so neither is in the
        // time.
        const double elapsed = bench::seconds(start);
        std::printf("package builder: %.2f s (processor %.2f s), %s, %lld collection files, %lld covers\n", elapsed,
                    bench::processorSeconds() - processor0,
                    ended.outcome == CBMobileExport::Outcome::Delivered ? "delivered" : ended.error.c_str(),
                    static_cast<long long>(builder.fileCount()), static_cast<long long>(builder.coverCount()));
        std::ofstream(folder + "/builder.txt") << elapsed;
    });
    // Cancel once 1,000 items are written, while the reader is ahead of the busy cover workers.
    bench::inChild([&] {
        Ended ended;
        CBMobileExport builder(document, folder + "/support");
        package(builder, ended);
        // The second condition is for small collections: with 500 movies the count never reaches
        // 1,000, and the wait stops when the export ends. The cancel then comes after the end and
        // the time printed is close to zero.
        turnUntil([&] { return ended.itemReports >= 1000 || ended.ended; });
        // The clock starts before cancel(), so time spent in the call itself counts as well as the
        // wait for exportDidEnd.
        auto start = std::chrono::steady_clock::now();
        builder.cancel();
        turnUntil([&] { return ended.ended; });
        // The count is read after the end, so it includes items reported between the cancel and
        // the end and may be above 1,000.
        std::printf("cancel after %d items: ended in %.3f s\n", ended.itemReports, bench::seconds(start));
    });
    // Stays 0 if the child left no file, and the speed-up is then printed as 0.00 instead of
    // dividing by zero.
    double builder = 0;
    std::ifstream(folder + "/loop.txt") >> loop;
    std::ifstream(folder + "/builder.txt") >> builder;
    // A loop of 120 s and a builder of 40 s give 3.00x. The aim stops growing at four cores: 0.75
    // x 2 = 1.50x on two, 0.75 x 4 = 3.00x on four or more.
    std::printf("speed-up %.2fx on %d usable cores (aim at least 0.75 x min(cores, 4) = %.2fx)\n",
                builder > 0 ? loop / builder : 0.0, cores, 0.75 * std::min(cores, 4));
    document->close();
    fs::remove_all(folder);
    return 0;
}
