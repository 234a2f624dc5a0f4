// Exchange benchmark: the movies of the movie XML benchmark (credits, discs with episodes, genres, user-defined
// values) in a database that is saved, closed and reopened; then, each beside a baseline of the same run:
//  (a) the XML export in chunks (a context per 500 movies with their relationships prefetched, written on the
//      export's queue, progress per movie on the main queue) beside the movie XML writer over the same movies
//      fetched once in one context with the same prefetching;
//  (b) the XML import in chunks into a new database (the count, then each movie loaded, a save and a merge into the
//      main context per 500, progress per movie waiting for the main queue, and the finish: a collection for every
//      movie, saved) beside the movie XML benchmark's import: the same file read and loaded into one context of an
//      empty store, one save;
//  (c) the text export of 12 columns in chunks beside a plain loop writing the same lines over the movies fetched
//      once;
//  (d) in a fresh process, 100,000 movies (the export of (a) repeated) imported through the document's import,
//      beside raw SQLite writing the rows it stored (INSERT … SELECT, one transaction) into the store as it was;
//  (e) in another fresh process, the same file imported as a person does: File > Import… in the main window
//      (offscreen), the file chosen and Import pressed, with the main window's progress sheet, until the import
//      has finished.
//
//   bench_exchange_bench [movies]        (a) to (e), 20,000 movies by default
//   bench_exchange_bench movies exports  (a) and (c) alone (for a profiler, or while the import is worked on)
//   bench_exchange_bench --import file   (d) alone, on that file (TROVEX_BENCH_KEEP_STORE=path keeps the store;
//                                        TROVEX_BENCH_SYSTEM_ALLOCATOR=1 leaves the allocator's settings)
//   bench_exchange_bench --window file   (e) alone, on that file (QT_QPA_PLATFORM chooses the display;
//                                        offscreen when unset)
#include <malloc.h>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "BenchMainWindow.h"
#include "BenchSupport.h"
#include "MainQueueTurns.h"
#include "RawStoreWrite.h"
#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBMovieDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/exchange/CBExportRun.h"
#include "core/exchange/CBTxtExport.h"
#include "core/exchange/CBXMLExport.h"
#include "core/exchange/CBXMLImport.h"
#include "core/exchange/CBXMLImportDriver.h"
#include "core/exchange/CBXMLImportItemsCounter.h"
#include "core/exchange/CBXMLWriter.h"
#include "core/model/CBModelEnvironment.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBResources.h"
#include "platform/Allocator.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/xml/XmlDocument.h"

using namespace trovex;
using platform::ManagedObjectPtr;

namespace {

using bench::processorSeconds;
using bench::seconds;
using Clock = std::chrono::steady_clock;

// A wall-clock and a processor-time stopwatch.
struct Watch {
    Clock::time_point wall = Clock::now();
    double processor = processorSeconds();
    double wallSeconds() const { return seconds(wall); }
    double processorSecondsSince() const { return processorSeconds() - processor; }
};

void line(const char* what, double seconds, double processor, int movies) {
    std::printf("%-58s %7.3f s (processor %7.3f s) = %6.0f movies/s\n", what, seconds, processor, movies / seconds);
}

void ratio(const char* what, double a, double b, double pa, double pb) {
    std::printf("%-58s %.2fx (processor %.2fx)\n", what, a / b, pa / pb);
}

struct ExportEnd : CBExportRun::Parent {
    bool ended = false, completed = false;
    std::string error;
    void setProgress(const std::string&, double) override {}
    void exportDidEnd(bool ok, const std::string& why) override {
        ended = true;
        completed = ok;
        error = why;
    }
};

// The defaults, the movie application and its delegate in folder.
struct App {
    explicit App(const std::string& folder) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        if (!platform::UserDefaults::resetStandardForTesting(folder).ok ||
            !CBApplicationDelegate::registerDefaultsList(platform::UserDefaults::standard(),
                                                         CBResources::defaultsListPath())
                 .ok) {
            std::fprintf(stderr, "the defaults could not be set up\n");
            std::exit(1);
        }
        delegate.init();
        delegate.registries().setCaptionsFilePath(folder + "/captions.kwo");
        delegate.awakeFromNib();
    }
    // Opens (or makes) the database and runs its opening to the end: the post-loading, which rebuilds the search
    // texts of a collection that has none and saves them, would otherwise run on the main queue during a phase.
    std::shared_ptr<CBDocument> open(const std::string& path, bool create) {
        bool loaded = false;
        CBSubsystemSeams::shared().mainWindowDidLoadDatabase = [&loaded] { loaded = true; };
        CBDocumentError error;
        bool ok = create ? delegate.newDBWithFilePath(path, &error) : delegate.openDatabaseAtPath(path, &error);
        if (!ok) {
            std::fprintf(stderr, "cannot open %s: %s\n", path.c_str(), error.message.c_str());
            std::exit(1);
        }
        turns.until([&] { return loaded && !platform::MainQueue::hasReadyWork(); });
        CBSubsystemSeams::shared().mainWindowDidLoadDatabase = nullptr;
        return CBApplication::shared().documents().back();
    }
    bench::MainQueueTurns turns;
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), CBApplication::shared()};
};

// (d) in this process: the document's import of file into a new database.
int importAlone(const std::string& file) {
    // The allocator keeps freed memory as the program's does, so each chunk does not fault its pages in anew
    // (TROVEX_BENCH_SYSTEM_ALLOCATOR=1: the system's settings).
    if (!std::getenv("TROVEX_BENCH_SYSTEM_ALLOCATOR")) platform::keepFreedLargeBlocks();
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("trovex-exchange-bench-import-" + std::to_string(getpid())))
            .string();
    App app(folder);
    auto document = app.open(folder + "/Many.tqbx", true);
    // The baseline: the same rows written by SQLite alone into the store as it was before the import.
    const std::string storeFile = bench::raw::storeOf(folder + "/Many.tqbx");
    const std::string rawCopy = folder + "/raw.sqlite";
    const std::map<std::string, int64_t> highest = bench::raw::rememberStore(storeFile, rawCopy);
    std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
    (void)quiet;
    Watch watch;
    auto driver = CBXMLImportDriver::importXMLFromFile(document, file, "");
    if (!driver) return 1;
    // Every few seconds: the movies saved so far, resident memory and what the main context holds, so memory
    // held per chunk shows as a line that keeps rising.
    auto store = document->managedObjectContextFromMainStore();
    auto main = document->managedObjectContext();
    Clock::time_point nextNote = Clock::now();
    app.turns.until([&] {
        if (Clock::now() >= nextNote) {
            nextNote = Clock::now() + std::chrono::seconds(5);
            struct mallinfo2 heap = mallinfo2();
            std::printf("    %7.1f s  %6zu saved  resident %5ld MB (allocated %5zu MB)  main context %7zu objects\n",
                        watch.wallSeconds(), store->countForFetchRequest(platform::FetchRequest("Movie")),
                        bench::residentMegabytes(), (heap.uordblks + heap.hblkhd) >> 20, main->registeredObjectCount());
            std::fflush(stdout);
        }
        return driver->isFinished();
    });
    double wall = watch.wallSeconds();
    int movies = static_cast<int>(
        document->managedObjectContextFromMainStore()->countForFetchRequest(platform::FetchRequest("Movie")));
    line("(d) document's import, fresh process", wall, watch.processorSecondsSince(), movies);
    std::printf("    %d movies; peak memory %ld MB (aim under 400 MB)\n", movies, bench::peakMegabytes());
    document->close();
    const Watch rawWatch;
    const bench::raw::Written raw = bench::raw::rawWrite(rawCopy, storeFile, highest);
    line("    baseline: raw SQLite, same rows, one transaction", raw.seconds, rawWatch.processorSecondsSince(), movies);
    std::printf("    (%lld rows; the import / raw SQLite %.2fx)\n", static_cast<long long>(raw.rows),
                wall / raw.seconds);
    // For comparing the stores two versions of the import make: TROVEX_BENCH_KEEP_STORE=path keeps a copy of
    // the imported package.
    if (const char* keep = std::getenv("TROVEX_BENCH_KEEP_STORE")) {
        std::filesystem::remove_all(keep);
        std::filesystem::copy(folder + "/Many.tqbx", keep, std::filesystem::copy_options::recursive);
    }
    std::filesystem::remove_all(folder);
    return 0;
}

// (e) in this process: File > Import… in the main window into a new database, the file chosen and Import pressed,
// until the import has finished (its progress on the main window's sheet all along).
int importThroughWindow(char** argv, const std::string& file) {
    if (!std::getenv("TROVEX_BENCH_SYSTEM_ALLOCATOR")) platform::keepFreedLargeBlocks();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("trovex-exchange-bench-window-" + std::to_string(getpid())))
            .string();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    if (!bench::benchDefaultsIn(folder)) return 1;
    int argc = 1;
    auto mainWindow = std::make_unique<bench::BenchMainWindow>(argc, argv, folder, folder + "/Many.tqbx");
    if (!mainWindow->ok()) return 1;
    std::shared_ptr<CBDocument> document = mainWindow->document();
    // The new collection's opening settles first.
    QTimer::singleShot(500, [] { QCoreApplication::exit(); });
    QCoreApplication::exec();
    std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
    (void)quiet;

    Watch watch;
    bench::answerNextModal([&](QWidget* dialog) {
        QList<QLineEdit*> fields = dialog->findChildren<QLineEdit*>();
        if (fields.size() != 2) {
            std::printf("the import window has %lld fields, not 2\n", static_cast<long long>(fields.size()));
            dialog->close();
            return;
        }
        fields[0]->setText(QString::fromStdString(file));
        fields[1]->setText(QString());
        watch = Watch();
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Import")) button->click();
    });
    mainWindow->window().actionNamed(QStringLiteral("Import…"))->trigger();
    // The event loop sleeps between events as the program's does; the import's end is looked for every 10 ms.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop] {
        if (!CBXMLImportDriver::running()) loop.quit();
    });
    poll.start(10);
    loop.exec();
    const double wall = watch.wallSeconds(), processor = watch.processorSecondsSince();
    const int movies = static_cast<int>(
        document->managedObjectContextFromMainStore()->countForFetchRequest(platform::FetchRequest("Movie")));
    line("(e) the same file through the window", wall, processor, movies);
    std::printf("    %d movies; peak memory %ld MB (aim under 400 MB)\n", movies, bench::peakMegabytes());
    std::fflush(stdout);

    document.reset();
    mainWindow.reset();
    std::filesystem::remove_all(folder);
    return 0;
}

// The import's second pass as the document drives it, with its phases timed.
struct ChunkedImport : CBXMLImportDelegate {
    double lastItem = 0;  // seconds on the main queue's clock
    double saves = 0, merges = 0;
    bool ended = false;
    std::string error;
    void updateXMLImportProgress(const platform::Value::Dictionary&) override {
        // The document's sheet shows every report before the pass goes on.
        platform::MainQueue::sync([] {});
        lastItem = platform::MainQueue::now();
    }
    bool shouldCancelXMLImport() override { return false; }
    void XMLImportDone() override { ended = true; }
    void XMLImportErrorEncountered(const std::string& message) override {
        error = message;
        ended = true;
    }
};

struct Count : CBXMLImportItemsCounterDelegate {
    std::optional<uint64_t> count;
    void XMLItemCountDone(uint64_t n) override { count = n; }
    void XMLItemErrorEncountered(const std::string&) override { count = 0; }
    bool shouldCancelXMLCounter() override { return false; }
};

// The movies of the store in one context, with the relationships the export prefetches.
std::vector<ManagedObjectPtr> fetchPrefetched(platform::ManagedObjectContext& context) {
    std::vector<ManagedObjectPtr> movies = context.objectsOfEntity("Movie");
    std::vector<platform::ManagedObject*> raw;
    for (const auto& movie : movies) raw.push_back(movie.get());
    if (!movies.empty())
        context.prefetchRelationshipKeyPaths(raw, CBExportRun::ownedRelationshipKeyPaths(movies.front()->entity()));
    return movies;
}

}  // namespace

int main(int argc, char** argv) {
    // The heap on large pages, as the program's start-up asks (TROVEX_BENCH_SYSTEM_ALLOCATOR=1: the system's
    // settings).
    if (!std::getenv("TROVEX_BENCH_SYSTEM_ALLOCATOR")) platform::restartWithLargeHeapPages(argv);
    if (argc > 2 && std::string(argv[1]) == "--import") return importAlone(argv[2]);
    if (argc > 2 && std::string(argv[1]) == "--window") return importThroughWindow(argv, argv[2]);
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    const bool exportsAlone = argc > 2 && std::string(argv[2]) == "exports";
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("trovex-exchange-bench-" + std::to_string(getpid()))).string();
    App app(folder);
    CBMovieApplicationDelegate& delegate = app.delegate;

    // ---- The collection, saved, closed and reopened ----
    const std::string sourcePath = folder + "/Source.tqbx";
    {
        auto document = app.open(sourcePath, true);
        std::vector<ManagedObjectPtr> keep;
        (void)bench::makeVariedMovies(*document->managedObjectContext(), delegate.userDefinedFields(), count, keep);
        if (!document->saveDocument()) return 1;
        document->close();
    }
    auto source = app.open(sourcePath, false);
    std::vector<platform::ManagedObjectID> ids;
    for (const auto& movie : source->managedObjectContextFromMainStore()->objectsOfEntity("Movie"))
        ids.push_back(movie->objectID());
    std::printf("%zu movies on the reopened store\n", ids.size());
    std::fflush(stdout);
    std::FILE* quiet = std::freopen("/dev/null", "w", stderr);  // the loader's notes on hooks not built yet
    (void)quiet;

    // ---- (a) XML export ----
    const std::string xmlFile = folder + "/movies.xml";
    ExportEnd xmlEnd;
    Watch watch;
    {
        CBXMLExport run(source);
        run.setParent(&xmlEnd);
        if (!run.startExport(xmlFile, ids, source->persistentStoreCoordinator())) return 1;
        app.turns.until([&] { return xmlEnd.ended; });
    }
    const double exportWall = watch.wallSeconds(), exportProcessor = watch.processorSecondsSince();
    watch = Watch();
    {
        auto context = source->managedObjectContextFromMainStore();
        std::vector<ManagedObjectPtr> movies = fetchPrefetched(*context);
        CBXMLWriter writer(folder + "/landed.xml");
        writer.writeString("<movieinfo><movielist>");
        std::string text;
        for (const auto& movie : movies) {
            auto* collectible = dynamic_cast<CBCollectible*>(movie.get());
            text.clear();
            collectible->loadFromUDFXML();
            collectible->exportXMLToString(text);
            writer.writeString(text);
        }
        writer.writeString("</movielist></movieinfo>");
    }
    const double writerWall = watch.wallSeconds(), writerProcessor = watch.processorSecondsSince();
    std::printf("file %.1f MB%s\n", static_cast<double>(std::filesystem::file_size(xmlFile)) / 1e6,
                xmlEnd.completed ? "" : " (export failed)");
    line("(a) XML export in chunks", exportWall, exportProcessor, count);
    line("    baseline: the writer over the movies fetched once", writerWall, writerProcessor, count);
    ratio("    export / baseline (aim at most 1.5x)", exportWall, writerWall, exportProcessor, writerProcessor);

    // ---- (c) text export of 12 columns ----
    const std::vector<std::string> columns = {
        "Index",  "Title",       "UPC",     "RunningTime",      "MovieReleaseDate",
        "Genres", "Actor",       "AllCrew", "CollectionStatus", "Format",
        "Plot",   "PurchaseDate"};
    ExportEnd txtEnd;
    watch = Watch();
    {
        CBTxtExport run(source, delegate.registries());
        run.setColumnKeys(columns);
        if (run.columns().size() != 12) std::printf("only %zu of the columns are known\n", run.columns().size());
        run.setParent(&txtEnd);
        if (!run.startExport(folder + "/movies.txt", ids, source->persistentStoreCoordinator())) return 1;
        app.turns.until([&] { return txtEnd.ended; });
    }
    const double txtWall = watch.wallSeconds(), txtProcessor = watch.processorSecondsSince();
    watch = Watch();
    {
        auto context = source->managedObjectContextFromMainStore();
        std::vector<ManagedObjectPtr> movies = fetchPrefetched(*context);
        CBTxtExport formatter(source, delegate.registries());
        formatter.setColumnKeys(columns);
        std::FILE* out = std::fopen((folder + "/plain.txt").c_str(), "wb");
        std::string header = formatter.exportFieldNamesToText() + "\n";
        std::fwrite(header.data(), 1, header.size(), out);
        for (const auto& movie : movies) {
            dynamic_cast<CBCollectible*>(movie.get())->loadFromUDFXML();
            std::string text = formatter.exportCollectibleToText(*movie);
            std::fwrite(text.data(), 1, text.size(), out);
        }
        std::fclose(out);
    }
    const double plainWall = watch.wallSeconds(), plainProcessor = watch.processorSecondsSince();
    line("(c) text export of 12 columns in chunks", txtWall, txtProcessor, count);
    line("    baseline: a plain loop writing the same lines", plainWall, plainProcessor, count);
    ratio("    export / baseline (aim at most 1.5x)", txtWall, plainWall, txtProcessor, plainProcessor);
    source->close();
    source.reset();
    if (exportsAlone) {
        std::filesystem::remove_all(folder);
        return xmlEnd.completed && txtEnd.completed ? 0 : 1;
    }

    // ---- (b) XML import ----
    auto target = app.open(folder + "/Imported.tqbx", true);
    auto main = target->managedObjectContext();
    watch = Watch();
    Count counted;
    {
        CBXMLImportItemsCounter counter("movie", "Movies");
        counter.setDelegate(&counted);
        counter.startCounting(xmlFile);
        counter.waitUntilDone();
    }
    const double countWall = watch.wallSeconds();
    ChunkedImport chunked;
    CBXMLImport::Target into;
    into.coordinator = target->persistentStoreCoordinator();
    into.collectibleEntityName = "Movie";
    into.mergeSaved = [&](const std::shared_ptr<const platform::SavedChanges>& changes) {
        chunked.saves += platform::MainQueue::now() - chunked.lastItem;
        platform::MainQueue::sync([&] {
            double start = platform::MainQueue::now();
            main->mergeChanges(*changes);
            main->releaseUnusedObjects();
            chunked.merges += platform::MainQueue::now() - start;
        });
        return true;
    };
    {
        CBXMLImport import(xmlFile, "", "movie", std::move(into));
        import.setDelegate(&chunked);
        import.startImport(counted.count.value_or(0));
        app.turns.until([&] { return chunked.ended; });
    }
    const double passWall = watch.wallSeconds() - countWall;
    Watch finishing;
    if (auto* movies = dynamic_cast<CBMovieDocument*>(target.get()))
        movies->setCollectionForCollectiblesWithNoCollection(target->defaultCollection());
    (void)target->saveDocument();
    const double finishWall = finishing.wallSeconds();
    const double importWall = watch.wallSeconds(), importProcessor = watch.processorSecondsSince();
    const size_t imported =
        target->managedObjectContextFromMainStore()->countForFetchRequest(platform::FetchRequest("Movie"));
    target->close();
    target.reset();

    watch = Watch();
    {
        auto landed = bench::openMovieStore(folder + "/landed.sqlite");
        const CBQueryType previous = CBModelEnvironment::currentQueryType();
        CBModelEnvironment::setCurrentQueryType(CBQueryType::ImportFile);
        std::string error;
        (void)platform::xml::forEachElementInFile(
            xmlFile, "movieinfo/movielist/movie",
            [&](platform::xml::XmlNode element) {
                auto object = CBItem::newObjectWithEntityName("Movie", landed.get());
                auto* movie = dynamic_cast<CBCollectible*>(object.get());
                movie->setShouldOverrideExistingValues(true);
                (void)movie->loadFromXMLRootItemNode(element, CBQueryType::ImportFile);
                return true;
            },
            &error);
        (void)landed->save(nullptr);
        CBModelEnvironment::setCurrentQueryType(previous);
    }
    const double landedWall = watch.wallSeconds(), landedProcessor = watch.processorSecondsSince();
    line("(b) XML import in chunks", importWall, importProcessor, static_cast<int>(imported));
    std::printf(
        "    count %.3f s; read, load, save and merge %.3f s, of which saves %.3f s and merges %.3f s; "
        "finish %.3f s\n",
        countWall, passWall, chunked.saves, chunked.merges, finishWall);
    line("    baseline: one context, one save", landedWall, landedProcessor, count);
    ratio("    import / baseline (aim at most 1.5x)", importWall, landedWall, importProcessor, landedProcessor);
    std::fflush(stdout);

    // ---- (d) 100,000 movies in a fresh process ----
    std::string text;
    {
        std::ifstream in(xmlFile, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        text = buffer.str();
    }
    const size_t open = text.find("<movielist>") + std::string("<movielist>").size();
    const size_t close = text.rfind("</movielist>");
    const std::string items = text.substr(open, close - open);
    const std::string many = folder + "/many.xml";
    {
        std::ofstream out(many, std::ios::binary);
        out << text.substr(0, open);
        for (int made = 0; made < 100000; made += count) out << items;
        out << text.substr(close);
    }
    text.clear();
    text.shrink_to_fit();
    // ---- (e) the same file through the window, in a fresh process ----
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    int status = std::system((self + " --import '" + many + "'").c_str());
    std::fflush(stdout);
    if (status == 0) status = std::system((self + " --window '" + many + "'").c_str());
    std::filesystem::remove_all(folder);
    return status == 0 ? 0 : 1;
}
