// The XML export of every movie of a large collection, as File > Export runs it (the document's export run, a
// context per chunk on its own queue, progress handed to the main queue), beside raw SQLite reading the rows the
// export needs on a copy of the same store. Prints the export's time, resident memory sampled through the run
// (before, highest, after) and the file's size.
//
// Own harness: bench_export_bench [package]   (default: /tmp/trovex-e2e-100000/Bench-100000.tqbx, made with
// bench_collection_maker when missing). The export runs on a copy of the package.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "MainQueueTurns.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/exchange/CBExportItems.h"
#include "core/exchange/CBExportRun.h"
#include "core/exchange/CBXMLExport.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBResources.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

using namespace trovex;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The clock is steady, so a change of the system time during a run cannot distort a figure, and
// the double keeps fractions of a millisecond.
double msSince(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// Every movie row with its crew, people, search texts and genre links, read to the end.
double rawExport(const std::string& path) {
    sqlite3* db = nullptr;
    // A store that cannot be opened yields -1, which main prints as the raw time instead of
    // stopping.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return -1;
    // Steps one statement to its last row. An empty sink still makes SQLite fetch each row, so the
    // cost of reading is counted even where nothing is kept. A statement that does not prepare
    // ends the process, so a baseline is not printed from half the queries.
    auto rows = [&](const std::string& sql, const std::function<void(sqlite3_stmt*)>& sink) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "raw: %s: %s\n", sql.c_str(), sqlite3_errmsg(db));
            std::exit(1);
        }
        while (sqlite3_step(s) == SQLITE_ROW)
            if (sink) sink(s);
        sqlite3_finalize(s);
    };
    // Finds the number that Item rows carry in _entity for a given name. It stays text because it
    // is only spliced into SQL. For a name missing from _entities it stays empty, the statement
    // built from it is then incomplete, and rows ends the run.
    auto entity = [&](const char* name) {
        std::string number;
        rows("SELECT number FROM _entities WHERE name = '" + std::string(name) + "'",
             [&](sqlite3_stmt* s) { number = reinterpret_cast<const char*>(sqlite3_column_text(s, 0)); });
        return number;
    };
    std::vector<std::string> texts;
    // Opening the file is left out of the time, but the entity look-ups fall inside it, since they
    // run as arguments of the calls below.
    auto started = Clock::now();
    rows("SELECT * FROM Item WHERE _entity = " + entity("Movie"), [&](sqlite3_stmt* s) {
        // Column indexes count from 0, so this is the third column. SQL NULL comes back as a null
        // pointer and is skipped, as no string can be built from it.
        if (const unsigned char* t = sqlite3_column_text(s, 2)) texts.emplace_back(reinterpret_cast<const char*>(t));
    });
    rows("SELECT * FROM Item WHERE _entity IN (" + entity("Crew") + ", " + entity("CreditPerson") + ", " +
             entity("SearchString") + ")",
         {});
    // The names of the link tables are known only from the schema, so they are collected first and
    // each table is then read whole.
    std::vector<std::string> links;
    rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE '_link_%Genre%'",
         [&](sqlite3_stmt* s) { links.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))); });
    for (const std::string& table : links) rows("SELECT * FROM \"" + table + "\"", {});
    // Taken before the close, so that closing the database is not counted.
    double ms = msSince(started);
    sqlite3_close(db);
    return ms;
}

// Receives the export's reports for main: exportDidEnd sets ended, which the waiting loop there
// tests, and setProgress keeps the latest message and a count. The fields have no lock, so the
// calls have to arrive on the thread that turns the main queue. It must also outlive the run that
// points to it.
struct Recorder : CBExportRun::Parent {
    bool ended = false, completed = false;
    std::string error, lastProgress;
    size_t progressReports = 0;
    void setProgress(const std::string& message, double) override {
        lastProgress = message;
        ++progressReports;
    }
    void exportDidEnd(bool ok, const std::string& why) override {
        ended = true;
        completed = ok;
        error = why;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const fs::path source = bench::hundredThousandPackage(argc, argv);
    if (source.empty()) return 1;
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
    // string literal; folder is built from it only afterwards.
    char pattern[] = "/tmp/trovex-export-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path folder = pattern;
    const fs::path package = folder / source.filename();
    fs::copy(source, package, fs::copy_options::recursive);
    // Within the package the store is recognised by the ending of its file name alone; if several
    // entries matched, the last one listed would be taken.
    std::string store;
    for (const auto& entry : fs::directory_iterator(package))
        if (entry.path().filename().string().ends_with("_data")) store = entry.path().string();
    // Twice, the faster counting: the first read also brings the file into the page cache.
    (void)rawExport(store);
    const double raw = rawExport(store);

    // The order matters: the standard defaults are first moved to the temporary folder, and the
    // short-circuit registers the list only once that has worked.
    if (!platform::UserDefaults::resetStandardForTesting(folder.string()).ok ||
        !CBApplicationDelegate::registerDefaultsList(platform::UserDefaults::standard(),
                                                     CBResources::defaultsListPath())
             .ok)
        return 1;
    bench::MainQueueTurns turns;
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), CBApplication::shared()};
    delegate.init();
    // Points into the temporary folder, so a captions file made there goes away with it at the
    // end.
    delegate.registries().setCaptionsFilePath((folder / "captions.kwo").string());
    delegate.awakeFromNib();
    bool loaded = false;
    // Set before the open, so that a load finishing early is not missed. It refers to the local
    // flag and is cleared again once the wait is over.
    CBSubsystemSeams::shared().mainWindowDidLoadDatabase = [&loaded] { loaded = true; };
    CBDocumentError error;
    if (!delegate.openDatabaseAtPath(package.string(), &error)) {
        std::fprintf(stderr, "open: %s\n", error.message.c_str());
        return 1;
    }
    // Waiting for the queue to run dry as well keeps leftover work of the opening out of the
    // export's time and memory.
    turns.until([&] { return loaded && !platform::MainQueue::hasReadyWork(); });
    CBSubsystemSeams::shared().mainWindowDidLoadDatabase = nullptr;
    std::shared_ptr<CBDocument> document = CBApplication::shared().documents().back();

    // Sampled with the database already loaded, so the distance from here to highest is the growth
    // during the listing and the export.
    const long before = bench::residentMegabytes();
    long highest = before;
    // The list the export window hands over when Export is clicked: every movie of the collection.
    auto started = Clock::now();
    const double processorBefore = bench::processorSeconds();
    CBExportItems exportItems(*document);
    // Making the list is part of the export's time: both figures count from the same start, so
    // listed is a share of ms and not an addition to it.
    std::vector<platform::ManagedObjectID> ids = exportItems.collectiblesToExport(0);
    const double listed = msSince(started);
    highest = std::max(highest, bench::residentMegabytes());

    Recorder recorder;
    const std::string file = (folder / "all.xml").string();
    {
        CBXMLExport run(document);
        // The parent is set before the start, so that even an early end is reported to the
        // recorder.
        run.setParent(&recorder);
        if (!run.startExport(file, ids, document->persistentStoreCoordinator())) return 1;
        auto nextSample = Clock::now();
        turns.until([&] {
            // The condition is tested over and over while the queue turns, so it doubles as the
            // sampler, limited to one reading per 100 ms to keep its own cost low. A spike between
            // two samples can be missed, which is why the process's peak is printed too.
            if (Clock::now() >= nextSample) {
                highest = std::max(highest, bench::residentMegabytes());
                nextSample = Clock::now() + std::chrono::milliseconds(100);
            }
            return recorder.ended;
        });
    }
    // Read after the block has closed, so taking down the run object is counted as well.
    const double ms = msSince(started);
    const double processorMs = (bench::processorSeconds() - processorBefore) * 1000.0;
    std::error_code ec;
    // The overload with an error code does not throw, so an export that left no file still gets
    // its failure printed.
    const auto size = fs::file_size(file, ec);
    std::printf("the package %s: %zu movies\n", source.c_str(), ids.size());
    std::printf(
        "export all to XML: %.0f ms, processor %.0f ms (raw %.0f ms; the list of movies %.0f ms), %s, %.1f MB "
        "written, %zu progress reports, last \"%s\"\n",
        ms, processorMs, raw, listed, recorder.completed ? "completed" : ("failed: " + recorder.error).c_str(),
        static_cast<double>(size) / 1e6, recorder.progressReports, recorder.lastProgress.c_str());
    std::printf("resident memory: %ld MB before, %ld MB highest during the run, %ld MB after; peak %ld MB\n", before,
                highest, bench::residentMegabytes(), bench::peakMegabytes());
    // The variable holds the path to keep the XML under; the copy has to be made before the folder
    // is removed below.
    if (const char* keep = std::getenv("TROVEX_EXPORT_BENCH_KEEP"))
        fs::copy_file(file, keep, fs::copy_options::overwrite_existing, ec);

    // The store lies in the folder, so the document is closed and let go before the folder is
    // deleted.
    document->close();
    document.reset();
    fs::remove_all(folder, ec);
    return recorder.completed ? 0 : 1;
}
