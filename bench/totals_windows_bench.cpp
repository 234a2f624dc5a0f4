// What the Manage Collections and Database Totals windows cost on a large collection, each in a fresh process on a
// copy of the package: the time the main thread is held, the time until the figures are there, and the resident
// memory after opening and after the window's work is let go (the document still open).
//   - collections, loaded: every collection's row text from its loaded list of movies (what the rows used to read);
//   - collections: the manager's rows as it makes them;
//   - totals, in memory: the totals walked over every movie and its discs on the main thread;
//   - totals: the totals as the window asks for them.
//
// Own harness: bench_totals_windows_bench [package]   (default: the package bench/open_collection_e2e.sh makes, in
// /tmp/trovex-e2e-100000, made with bench_collection_maker when missing), or
// bench_totals_windows_bench varied <movies>   (a package made here with copies, discs, episodes, ratings, prices
// and values, in two collections).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BenchDatabase.h"
#include "BenchSupport.h"
#include "MainQueueTurns.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollection.h"
#include "core/model/CBItem.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBMovie.h"
#include "core/picklists/CBManageCollectionsModel.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBResources.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"

using namespace trovex;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point start) { return bench::seconds(start) * 1000.0; }

// Opens a copy of source in a folder of its own, runs phase on it and prints its line.
void inFreshProcess(const fs::path& source, const char* name,
                    const std::function<std::string(CBDocument&, bench::MainQueueTurns&)>& phase) {
    bench::inChild([&] {
        char pattern[] = "/tmp/trovex-totals-bench-XXXXXX";
        if (!mkdtemp(pattern)) std::exit(1);
        const fs::path folder = pattern;
        const fs::path package = folder / source.filename();
        fs::copy(source, package, fs::copy_options::recursive);
        if (!platform::UserDefaults::resetStandardForTesting(folder.string()).ok ||
            !CBApplicationDelegate::registerDefaultsList(platform::UserDefaults::standard(),
                                                         CBResources::defaultsListPath())
                 .ok)
            std::exit(1);
        bench::MainQueueTurns turns;
        CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), CBApplication::shared()};
        delegate.init();
        delegate.registries().setCaptionsFilePath((folder / "captions.kwo").string());
        delegate.awakeFromNib();
        bool loaded = false;
        CBSubsystemSeams::shared().mainWindowDidLoadDatabase = [&loaded] { loaded = true; };
        CBDocumentError error;
        if (!delegate.openDatabaseAtPath(package.string(), &error)) {
            std::fprintf(stderr, "open: %s\n", error.message.c_str());
            std::exit(1);
        }
        turns.until([&] { return loaded && !platform::MainQueue::hasReadyWork(); });
        CBSubsystemSeams::shared().mainWindowDidLoadDatabase = nullptr;
        std::shared_ptr<CBDocument> document = CBApplication::shared().documents().back();
        const long before = bench::residentMegabytes();
        const std::string line = phase(*document, turns);
        std::printf("%s: %s; %ld MB resident before\n", name, line.c_str(), before);
        std::fflush(stdout);
        document->close();
        fs::remove_all(folder);
    });
}

std::string memoryAfter(long open, long closed) {
    return std::to_string(open) + " MB resident while open, " + std::to_string(closed) + " MB after it closed";
}

std::string collectionsLoaded(CBDocument& document, bench::MainQueueTurns&) {
    auto start = Clock::now();
    std::string rows;
    {
        CBManageCollectionsModel model(document);
        model.initCollections();
        for (const auto& collection : model.collectionsArray())
            rows += collection->title() + " (" + std::to_string(collection->kollectibles().size()) + ") ";
    }
    const double ms = msSince(start);
    const long open = bench::residentMegabytes();
    return std::to_string(static_cast<long>(ms)) + " ms [" + rows + "], " + memoryAfter(open, open);
}

std::string collections(CBDocument& document, bench::MainQueueTurns&) {
    auto start = Clock::now();
    std::string rows;
    long open = 0;
    {
        CBManageCollectionsModel model(document);
        model.initCollections();
        for (size_t row = 0; row < model.collectionsArray().size(); ++row)
            rows += model.titleForRow(static_cast<int64_t>(row)) + " ";
        open = bench::residentMegabytes();
    }
    const double ms = msSince(start);
    return std::to_string(static_cast<long>(ms)) + " ms [" + rows + "], " +
           memoryAfter(open, bench::residentMegabytes());
}

std::string rowsText(const std::vector<CBKeyValuePair>& rows) {
    std::string text;
    for (const CBKeyValuePair& row : rows) text += row.keyString + "=" + row.valueString + " ";
    return text;
}

std::string totalsInMemory(CBDocument& document, bench::MainQueueTurns&) {
    auto start = Clock::now();
    std::vector<CBKeyValuePair> rows = document.databaseTotalsKeyValues();
    const double ms = msSince(start);
    const long open = bench::residentMegabytes();
    return std::to_string(static_cast<long>(ms)) + " ms held [" + rowsText(rows) + "], " + memoryAfter(open, open);
}

std::string totals(CBDocument& document, bench::MainQueueTurns& turns) {
    auto start = Clock::now();
    std::optional<std::vector<CBKeyValuePair>> rows;
    document.countDatabaseTotals([&rows](std::vector<CBKeyValuePair> given) { rows = std::move(given); });
    const double held = msSince(start);
    const double longestTurn = turns.until([&] { return rows.has_value(); }) * 1000.0;
    const double ready = msSince(start);
    const long open = bench::residentMegabytes();
    document.stopCountingDatabaseTotals();
    return std::to_string(static_cast<long>(held)) + " ms held, figures after " +
           std::to_string(static_cast<long>(ready)) + " ms (longest turn " +
           std::to_string(static_cast<long>(longestTurn)) + " ms) [" + rowsText(*rows) + "], " +
           memoryAfter(open, bench::residentMegabytes());
}

}  // namespace

// A package of count movies with every figure the totals add up: copies, discs with episodes, ratings, lengths,
// prices and values (some left empty), in two collections (the second holding every third movie). Kept in
// /tmp/trovex-totals-varied-<count> for the next run.
fs::path variedPackage(int count) {
    const fs::path folder = "/tmp/trovex-totals-varied-" + std::to_string(count);
    const fs::path package = folder / ("Varied-" + std::to_string(count) + ".tqbx");
    if (fs::exists(package)) return package;
    fs::create_directories(folder);
    if (!platform::UserDefaults::resetStandardForTesting(folder.string()).ok) return {};
    bench::inChild([&] {
        CBApplication application{"bench"};
        CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), application};
        std::shared_ptr<CBDocument> document = bench::newBenchDatabase(application, delegate, folder.string());
        platform::ManagedObjectContext& context = *document->managedObjectContext();
        auto first = std::dynamic_pointer_cast<CBCollection>(document->defaultCollection());
        auto second = std::dynamic_pointer_cast<CBCollection>(CBItem::newObjectWithEntityName("Collection", &context));
        second->setTitle("Second");
        second->setRank(1);
        for (int i = 0; i < count; ++i) {
            auto movie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", &context));
            movie->setTitle(bench::titleOf(i));
            movie->setQuantity(i % 4);
            movie->setMyRating(i % 6);
            if (i % 9 != 0) movie->setRunningTime(80 + i % 60);
            if (i % 5 != 0) movie->setPurchasePrice(5 + (i % 400) / 20.0 + 0.01 * (i % 7));
            if (i % 3 != 0) movie->setCurrentValue(0.1 * (i % 13) + 0.07);
            for (int e = 0; e < i % 4; ++e) movie->discWithLowestRank()->addNewEpisode();
            if (i % 5 == 0) movie->addNewDisc()->addNewEpisode();
            movie->moveToCollection(i % 3 == 0 ? second.get() : first.get());
            movie->updateSearchField();
            if ((i + 1) % 10000 == 0 && !document->saveDocument()) std::exit(1);
        }
        if (!document->saveDocument()) std::exit(1);
        document->close();
        fs::rename(folder / "Bench.tqbx", package);
    });
    return fs::exists(package) ? package : fs::path();
}

int main(int argc, char** argv) {
    // "varied <count>": a package made here with every figure set; otherwise the one given or the usual one.
    const bool varied = argc > 2 && std::string(argv[1]) == "varied";
    const fs::path source = varied ? variedPackage(std::atoi(argv[2])) : bench::hundredThousandPackage(argc, argv);
    if (source.empty()) return 1;
    std::printf("the package %s\n", source.c_str());
    inFreshProcess(source, "collections, loaded", collectionsLoaded);
    inFreshProcess(source, "collections", collections);
    inFreshProcess(source, "totals, in memory", totalsInMemory);
    inFreshProcess(source, "totals", totals);
    return 0;
}
