// The add-or-link files window's scan of a folder tree of 20,000 files in 2,000 folders (own harness:
// bench_media_bench [files-per-folder]): the scan on its worker thread until its rows are taken on the main thread,
// beside `find` listing the same tree; and the longest turn of the main thread while the scan runs (the window
// polls the progress every 30 ms, here every 10 ms) and the turn that takes the finished scan.
#include <QMimeDatabase>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "BenchDatabase.h"
#include "BenchSupport.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/media/CBAddFilesController.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;
using namespace trovex;

namespace {

// The printed folder count is 50 x 40 subfolders plus the 50 shelves themselves, 2,050. The file
// count covers the subfolders alone, as no file is put straight into a shelf.
constexpr int kTopFolders = 50;
constexpr int kSubFolders = 40;

// Fills each subfolder with perFolder one-byte files, taking the extensions in turn. With the
// default 10 files a folder gets one of each kind, six video kinds and four others, so the scan
// has files to leave out. With 6 or fewer there are only video kinds. The title number is top *
// 1000 + sub * 10 + i: shelf 2, subfolder 3, file 4 takes title 2034.
void makeTree(const std::string& root, int perFolder) {
    const char* extensions[] = {".mkv", ".avi", ".mp4", ".m2ts", ".webm", ".ogv", ".txt", ".jpg", ".nfo", ".srt"};
    for (int top = 0; top < kTopFolders; ++top)
        for (int sub = 0; sub < kSubFolders; ++sub) {
            fs::path folder = fs::path(root) / ("Shelf " + std::to_string(top)) / bench::threeWords(sub, " ");
            fs::create_directories(folder);
            for (int i = 0; i < perFolder; ++i)
                std::ofstream(folder / (bench::titleOf(top * 1000 + sub * 10 + i) + extensions[i % 10])) << "x";
        }
}

// Times `find` from its start until its output is read to the end, and counts newlines, one for
// each path. The root and the folders are listed too, so the count is larger than the number of
// files.
double findListing(const std::string& root, long* lines) {
    auto start = std::chrono::steady_clock::now();
    FILE* pipe = popen(("find '" + root + "'").c_str(), "r");
    if (!pipe) std::exit(1);
    char buffer[65536];
    long count = 0;
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) count += std::count(buffer, buffer + n, '\n');
    // pclose waits for `find` to exit, so the time covers its whole run.
    pclose(pipe);
    *lines = count;
    return bench::seconds(start);
}

// Times are in seconds; main multiplies by 1000 where it prints milliseconds.
struct ScanRun {
    double total = 0;        // start to rows taken
    double longestPoll = 0;  // the longest main-thread turn while the worker ran
    double finishTurn = 0;   // the turn that takes the finished scan
    size_t rows = 0;
};

// Plays the window's part on the calling thread: it starts the scan, polls until the worker is
// finished, then takes the outcome into the controller.
ScanRun scanOnce(CBAddFilesController& controller) {
    ScanRun run;
    auto start = std::chrono::steady_clock::now();
    std::shared_ptr<CBAddFilesScan> scan = controller.startScan();
    // A scan that finishes before the first check is never polled, and longestPoll stays 0.
    while (!scan->isFinished()) {
        auto turn = std::chrono::steady_clock::now();
        CBAddFilesScan::Progress progress = scan->progress();
        // The text is built only for its cost, so that a turn holds the work of showing progress
        // and not just of reading it.
        std::string label =
            std::to_string(progress.count) + " / " + std::to_string(progress.total) + ": " + progress.entry;
        run.longestPoll = std::max(run.longestPoll, bench::seconds(turn));
        // The pause is outside the measured turn but inside the total, which can therefore run
        // about 10 ms past the worker's real end.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto finish = std::chrono::steady_clock::now();
    controller.finishScan(scan->takeOutcome());
    run.finishTurn = bench::seconds(finish);
    run.total = bench::seconds(start);
    run.rows = controller.items().size();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1, so each folder has at least one
    // file.
    const int perFolder = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    // The process number keeps two runs at the same time out of each other's tree.
    const std::string base = platform::Paths::temporaryFolder() + "/trovex-media-bench-" + std::to_string(getpid());
    const std::string root = base + "/Movies";
    makeTree(root, perFolder);
    CBApplication application("3.1.0");
    CBMovieApplicationDelegate delegate(std::make_shared<CBMovieRegistryRows>(), application);
    std::shared_ptr<CBDocument> document = bench::newBenchDatabase(application, delegate, base);
    (void)platform::UserDefaults::standard().setObject(platform::Value(root),
                                                       CBAddFilesControllerBase::kAddFilesLatestPathToScan);

    long lines = 0;
    // Starts above any real time, so the first listing replaces it. The fastest of three plays
    // down a first listing slowed by a cold file cache.
    double find = 1e9;
    for (int i = 0; i < 3; ++i) find = std::min(find, findListing(root, &lines));

    // MatchExtension goes by the name alone and never opens the file. The database object is made
    // on the first call and kept, so its set-up falls into one scan and not into every one.
    auto systemType = [](const std::string& name) {
        static const QMimeDatabase types;
        return types.mimeTypeForFile(QString::fromStdString(name), QMimeDatabase::MatchExtension)
            .name()
            .startsWith(QStringLiteral("video/"));
    };
    struct Variant {
        const char* name;
        CBAddFilesController::MovieTypeTest test;
    };
    const Variant variants[] = {{"extension list", {}}, {"extension list and the system's video type", systemType}};
    std::printf("tree: %d folders, %d files (find lists %ld entries): find fastest of 3 %.3f s\n",
                kTopFolders * kSubFolders + kTopFolders, kTopFolders * kSubFolders * perFolder, lines, find);
    for (const Variant& variant : variants) {
        // One controller serves the three runs of a variant, so the later runs take their rows
        // into a controller that has been filled before.
        CBAddFilesController controller(*document, variant.test);
        ScanRun best;
        best.total = 1e9;
        double longestPoll = 0;
        double longestFinish = 0;
        for (int i = 0; i < 3; ++i) {
            ScanRun run = scanOnce(controller);
            // The total and the rows come from the fastest run, but the two longest turns are the
            // worst of all three. With totals of 0.30, 0.25 and 0.28 s the second run is printed,
            // even if the longest turn belongs to the third.
            if (run.total < best.total) best = run;
            longestPoll = std::max(longestPoll, run.longestPoll);
            longestFinish = std::max(longestFinish, run.finishTurn);
        }
        std::printf(
            "scan (%s): fastest of 3 %.3f s = %.2fx find, %zu rows; longest main turn while scanning %.3f ms, "
            "taking the finished scan %.1f ms (worst of 3)\n",
            variant.name, best.total, best.total / find, best.rows, longestPoll * 1000, longestFinish * 1000);
    }
    document->close();
    fs::remove_all(base);
    return 0;
}
