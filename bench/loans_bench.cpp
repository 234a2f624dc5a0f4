// The loan manager's barcodes on a large collection, phases apart: (a) the look-ups of 100 barcodes beside raw
// SQLite selecting the same movies by UPC; (b) lending those 100 movies by barcode and returning them, and the
// Lend and Return commands on 100 movies with their undo groups (the editor confirming); (c) the save of the
// manager's loans. Own harness: bench_loans_bench [movies]; every phase runs in one process on one database.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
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
#include "core/loans/CBLoanEdit.h"
#include "core/loans/CBLoanManager.h"
#include "core/loans/CBLoans.h"
#include "core/model/CBItem.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBResources.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"

using namespace trovex;
using platform::ManagedObjectPtr;
using platform::Value;

namespace {

// Also the divisor of the times per barcode, so the sample must hold exactly this many entries.
constexpr int kBarcodes = 100;

// Gives each index its own 13-character text, 42 becoming 0700000000042, so a look-up by barcode
// matches one movie. The movies and the sample both take their barcodes from here and so agree.
// The LL is needed because the base does not fit in 32 bits.
std::string barcodeOf(int i) { return "0" + std::to_string(700000000000LL + i); }

// Counts the processor time of all the process's threads: it can exceed the wall time when several
// work at once, and stays behind it while the process waits for the disk.
double processor() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Starts both clocks when it is constructed and never stops them: each call of wall or text reads
// the time up to that moment. A phase's text therefore has to be taken before the next phase
// begins.
struct Timing {
    std::chrono::steady_clock::time_point wall0 = std::chrono::steady_clock::now();
    double processor0 = processor();
    double wall() const { return bench::seconds(wall0); }
    std::string text() const {
        char out[64];
        std::snprintf(out, sizeof out, "%.3f s (processor %.3f s)", wall(), processor() - processor0);
        return out;
    }
};

// The barcodes lent: spread over the whole collection.
std::vector<std::string> sampleBarcodes(int count) {
    // With 100000 movies this picks 0, 1000, 2000 and so on up to 99000, always below the count.
    // The product is formed in long long because 99 times a count above some 21 million would
    // overflow an int. Below 100 movies some barcodes come up twice.
    std::vector<std::string> out;
    for (int i = 0; i < kBarcodes; ++i)
        out.push_back(barcodeOf(static_cast<int>((static_cast<long long>(i) * count) / kBarcodes)));
    return out;
}

// The baseline of (a): the same movies selected by UPC straight from the store file, one statement per barcode.
double rawLookups(const std::string& path, const std::vector<std::string>& barcodes) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::exit(1);
    // Started after the open, so the baseline covers preparing the statement and running it, but
    // not opening the file.
    Timing timing;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT * FROM Item WHERE \"UPC\" = ?", -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "raw look-up: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    int found = 0;
    for (const std::string& barcode : barcodes) {
        // SQLITE_TRANSIENT makes SQLite take its own copy of the text. The reset after the rows is
        // needed because a statement that has been stepped accepts no new binding until then.
        sqlite3_bind_text(statement, 1, barcode.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(statement) == SQLITE_ROW) ++found;
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    // Read once and returned, since main divides the manager's time by it. Seconds become
    // milliseconds per barcode: 0.05 s for 100 barcodes is 0.50 ms.
    double elapsed = timing.wall();
    std::printf("  (a) baseline: %d movies selected by UPC in SQLite: %s, %.2f ms a barcode\n", found,
                timing.text().c_str(), elapsed * 1000 / kBarcodes);
    sqlite3_close(db);
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("trovex-loans-bench-" + std::to_string(count))).string();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The defaults are redirected and the model classes registered before the application, the
    // delegate or a movie is made. The cast to CBMovie below is used without a test, so the entity
    // "Movie" has to produce that class.
    platform::UserDefaults::resetStandardForTesting(folder);
    CBMovieModel::registerClasses();
    std::printf("loans on %d movies, %d barcodes\n", count, kBarcodes);

    CBApplication application{"bench"};
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), application};
    std::shared_ptr<CBDocument> document = bench::newBenchDatabase(application, delegate, folder);
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    document->setApplicationPreference(Value(true), "kPreferencesNeverShowSynchronizeSuggestionMessage");
    platform::ManagedObjectContext& context = *document->managedObjectContext();
    for (int i = 0; i < count; ++i) {
        auto movie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", &context));
        movie->setTitle(bench::titleOf(i));
        // The barcode goes in as text under the same name as the column the raw statement selects
        // on.
        movie->setValueForKey(Value(barcodeOf(i)), "UPC");
    }
    // The raw baseline reads the store file through its own connection, so the movies have to be
    // written before it can find them.
    if (!document->saveDocument()) std::exit(1);
    // The store read afresh, as a database just opened.
    context.reset();
    // Has to match the package that newBenchDatabase makes in the folder.
    const std::string storePath = folder + "/Bench.tqbx/" + document->storeFileName();
    const std::vector<std::string> barcodes = sampleBarcodes(count);

    double raw = rawLookups(storePath, barcodes);
    // Stands in for the editor window: it gives the loan to an editor, commits at once and hands
    // back the editor's return code, so no phase waits for a person. The manager and the Lend and
    // Return commands share it.
    CBLoans::EditorRunner confirm = [](CBDocument& d, const ManagedObjectPtr& loan) -> int64_t {
        CBLoanEdit editor(d);
        editor.setCurrentLoan(loan);
        editor.commit();
        return editor.returnCode();
    };
    CBLoanManager manager(*document, confirm);
    manager.setLoanerText("Ann Lee");
    {
        Timing timing;
        int found = 0;
        for (const std::string& barcode : barcodes) {
            // The look-up fills this list with the objects it found. A fresh one per barcode means
            // nothing piles up over the 100 look-ups.
            std::vector<platform::ObjectPtr> keep;
            found += static_cast<int>(manager.itemsWithBarcode(barcode, keep).size());
        }
        double elapsed = timing.wall();
        // The last figure is the ratio of the two wall times: 0.20 s beside a baseline of 0.05 s
        // prints as 4.00×.
        std::printf("  (a) %d movies found by barcode: %s, %.2f ms a barcode, %.2f× the baseline\n", found,
                    timing.text().c_str(), elapsed * 1000 / kBarcodes, elapsed / raw);
    }
    {
        Timing timing;
        // Mode 0 lends and mode 1 returns. The same list goes through both, and the lending has to
        // come first so that there are loans to return.
        manager.setScreenMode(0);
        manager.processBarcodeList(barcodes);
        // Turned into text here, before the returns start, because the timing goes on running.
        std::string lent = timing.text();
        Timing back;
        manager.setScreenMode(1);
        manager.processBarcodeList(barcodes);
        std::printf("  (b) the manager lends %zu barcodes: %s; returns them: %s\n", barcodes.size(), lent.c_str(),
                    back.text().c_str());
    }
    {
        // Follows the lending and returning, so that their loans are there to be written.
        Timing timing;
        if (!document->saveDocument()) std::exit(1);
        std::printf("  (c) the save of the manager's loans: %s\n", timing.text().c_str());
    }
    {
        // The commands save after each loan; their undo groups and the editor's confirmation are timed apart.
        std::vector<platform::ObjectPtr> items;
        // The movies are looked up before the timer starts, so the commands' time holds no barcode
        // search. The copy in items keeps each object after its keep list is gone.
        for (const std::string& barcode : barcodes) {
            std::vector<platform::ObjectPtr> keep;
            if (!manager.itemsWithBarcode(barcode, keep).empty()) items.push_back(keep.front());
        }
        platform::ManagedObjectPtr shown;
        // The commands take no movie as an argument, so the loop names it through this hook,
        // changing shown before each pair. The hook refers to that local and is therefore cleared
        // before the block ends.
        seams.currentSelectedCollectible = [&shown] { return shown; };
        Timing timing;
        for (const platform::ObjectPtr& item : items) {
            shown = std::static_pointer_cast<platform::ManagedObject>(item);
            // Each movie is returned right after it is lent, so the next pair starts with no loan
            // left open by this one. The time printed covers both commands together.
            CBLoans::loanItem(*document, confirm, platform::Date::now());
            CBLoans::returnItem(*document, confirm);
        }
        std::printf("  (b) %zu Lend and %zu Return commands, each with its undo group, editor and save: %s\n",
                    items.size(), items.size(), timing.text().c_str());
        seams.currentSelectedCollectible = nullptr;
    }
    std::printf("  (peak memory %ld MB)\n", bench::peakMegabytes());
    // The store lies in the folder, so the document is closed before the folder is deleted.
    document->close();
    std::filesystem::remove_all(folder);
    return 0;
}
