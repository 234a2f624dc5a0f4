// The main window with a large collection, offscreen: (1) opening the database until its list is painted, no
// folders, default sort; (2) the same grouped by Genre and by Director, the folder tree's build beside raw SQLite
// reading the same rows; (3) painting the list page by page, first visits and revisits apart.
//
// Own harness: bench_mainwindow_bench [movies] [folder] (default 20,000; a folder keeps the collection, and a
// later run with the same folder and number opens it again instead of making it: the openings and painting only).
#include <sqlite3.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "SlowestWork.h"
#include "core/browse/CBAlphabetBar.h"
#include "core/browse/CBFolderGroupSet.h"
#include "core/browse/CBMainWindowCore.h"
#include "core/browse/CBOutlineReload.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollection.h"
#include "core/model/CBItem.h"
#include "core/moviemodel/CBCreditPerson.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBResources.h"
#include "platform/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "ui/CBApplicationQt.h"
#include "ui/MainQueueBridge.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"

using namespace trovex;
using platform::Value;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kGenres = 30;
constexpr int kGenresPerMovie = 3;
constexpr int kDirectors = 2000;
// How long the main queue is still watched once the work after the first paint is done (its late timers).
constexpr double kQuietAfterPaintMs = 300;

double msSince(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// The main thread's processor time: on a busy machine it moves far less than the wall time.
double threadProcessorMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void pumpUntil(const std::function<bool()>& done) {
    while (!done()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// The window with the times of the calls after loading.
class TimedWindow : public ui::CBLayoutWindowController {
public:
    using CBLayoutWindowController::CBLayoutWindowController;
    // The preload's end (the user-defined fields are loaded next, which rebuilds the columns), the start of the
    // ten calls and their end.
    std::optional<Clock::time_point> preloaded;
    Clock::time_point loadStarted, loaded;
    double treeMs = 0;
    bool done = false;
    void removeAllColumnsFromListTable() override {
        if (!preloaded) preloaded = Clock::now();
        loadStarted = Clock::now();
        CBLayoutWindowController::removeAllColumnsFromListTable();
    }
    void reloadOutlineView() override {
        auto started = Clock::now();
        CBLayoutWindowController::reloadOutlineView();
        treeMs = msSince(started);
    }
    void updateSyncStatus(bool syncing) override {
        CBLayoutWindowController::updateSyncStatus(syncing);
        loaded = Clock::now();
        done = true;
    }
};

struct Bench {
    fs::path folder;
    std::string package;
    CBApplication application{"bench"};
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), application};
    std::unique_ptr<TimedWindow> window;

    std::shared_ptr<CBDocument> open() {
        CBDocumentError error;
        if (!delegate.openDatabaseAtPath(package, &error)) {
            std::fprintf(stderr, "open: %s\n", error.message.c_str());
            std::exit(1);
        }
        return application.documents().front();
    }
    void close() {
        window->setDocument(nullptr);
        for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(application.documents())) d->close();
    }
};

void makeCollection(Bench& bench, int movies) {
    CBDocumentError error;
    if (!bench.delegate.newDBWithFilePath(bench.package, &error)) {
        std::fprintf(stderr, "new: %s\n", error.message.c_str());
        std::exit(1);
    }
    std::shared_ptr<CBDocument> document = bench.application.documents().front();
    platform::ManagedObjectContext* context = document->managedObjectContext().get();
    std::vector<platform::ManagedObjectPtr> keep;
    std::vector<platform::ManagedObject*> genres;
    for (int i = 0; i < kGenres; ++i) {
        keep.push_back(
            CBItem::objectWithEntityName("Genre", "DisplayName", Value("Genre " + std::to_string(i)), context));
        genres.push_back(keep.back().get());
    }
    std::vector<CBCreditPerson*> directors;
    for (int i = 0; i < kDirectors; ++i) {
        keep.push_back(CBItem::objectWithEntityName("CreditPerson", "DisplayName",
                                                    Value("Director " + std::to_string(i)), context));
        directors.push_back(dynamic_cast<CBCreditPerson*>(keep.back().get()));
    }
    // Movies are added into a collection, as every add of the program does: an opening then has no items to
    // repair.
    auto* collection = dynamic_cast<CBCollection*>(document->defaultCollection().get());
    auto started = Clock::now();
    for (int i = 0; i < movies; ++i) {
        platform::ManagedObjectPtr object = CBItem::newObjectWithEntityName("Movie", context);
        auto* movie = dynamic_cast<CBMovie*>(object.get());
        if (collection) movie->setCollection(collection);
        movie->setTitle(bench::titleOf(i));
        movie->setMovieReleaseYear(std::to_string(1950 + i % 70));
        movie->addCrew(directors[static_cast<size_t>((i * 7) % kDirectors)], 1);
        for (int g = 0; g < kGenresPerMovie; ++g) movie->addRelatedObject(genres[(i + g * 7) % kGenres], "Genres");
        movie->updateSearchField();
        if ((i + 1) % 5000 == 0 && !document->saveDocument()) std::exit(1);
    }
    if (!document->saveDocument()) std::exit(1);
    // The two groupings the openings use.
    std::vector<CBFolderGroupSet> sets(2);
    for (size_t s = 0; s < sets.size(); ++s) {
        const char* key = s == 0 ? "Genre" : "Director";
        sets[s].setFolderSetName(key);
        sets[s].changeSelectedFolders({CBFolderGroup::folderGroupWithKey(key, bench.delegate.registries())});
    }
    CBFolderGroupSet::storeFolderGroupSets(*document, 0, sets);
    // Every movie has its search text: no opening rebuilds them.
    document->setPreference(Value(true), "kCheckForOldSearchStrings");
    std::printf("made %d movies in %.1f s\n", movies, msSince(started) / 1000);
    document->close();
}

// Opens the database with the grouping of that name ("" for none) until the list is painted.
void openAndShow(Bench& bench, const std::string& grouping, const char* label) {
    // The grouping is an application preference: set it through an open database, then close it again.
    {
        std::shared_ptr<CBDocument> document = bench.open();
        std::string uuid = "0";
        for (const CBFolderGroupSet& set :
             CBFolderGroupSet::folderGroupSetsInDocument(*document, 0, bench.delegate.registries())
                 .value_or(std::vector<CBFolderGroupSet>{}))
            if (set.folderSetName() == grouping) uuid = set.UUID();
        document->setApplicationPreference(Value(uuid), "kPreferencesCurrentFolderSet_0");
        pumpUntil([&] { return document->isClosed() || !document->isRegeneratingSearchStrings(); });
        bench.close();
    }
    TimedWindow& window = *bench.window;
    window.done = false;
    window.preloaded.reset();
    bench::SlowestWork slowest;
    slowest.start();
    auto started = Clock::now();
    const double processorStarted = threadProcessorMs();
    std::shared_ptr<CBDocument> document = bench.open();
    double openMs = msSince(started);
    auto handOverStarted = Clock::now();
    window.setDocument(document);
    double handOverMs = msSince(handOverStarted);
    // The list is filled by the reload's second half, which may run after the ten calls.
    pumpUntil([&] { return window.done && window.outlineReload() && window.outlineReload()->sessionRestored(); });
    auto between = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double, std::milli>(to - from).count();
    };
    double preloadMs = between(started, window.preloaded.value_or(started)) - openMs - handOverMs;
    double postMs = between(window.preloaded.value_or(started), window.loadStarted);
    double callsMs = std::chrono::duration<double, std::milli>(window.loaded - window.loadStarted).count();
    auto paintStarted = Clock::now();
    window.listTableView()->viewport()->repaint();
    double paintMs = msSince(paintStarted);
    std::printf(
        "  (%s) until the list is painted: %.0f ms = open %.0f + hand-over %.0f + preload %.0f + post-loading %.0f + "
        "the ten calls %.0f "
        "(folder tree %.0f) + first paint %.0f; %d rows; main thread's processor time %.0f ms\n",
        label, msSince(started), openMs, handOverMs, preloadMs, postMs, callsMs, window.treeMs, paintMs,
        window.listModel()->rowCount(), threadProcessorMs() - processorStarted);
    // The main queue's long turns until the list is painted (Qt's own events not included).
    slowest.print(0.05);
    // Then those of the work that goes on after the paint: the search texts, the alphabet bar's letters and
    // whatever the list and the panels do in the next moments.
    slowest.start();
    auto afterPaint = Clock::now();
    pumpUntil([&] {
        const bool letters = window.core() && window.core()->alphabetBar.readingLetters();
        return document->isClosed() || (!document->isRegeneratingSearchStrings() && !letters);
    });
    const double busyMs = msSince(afterPaint);
    pumpUntil([&] { return msSince(afterPaint) > busyMs + kQuietAfterPaintMs; });
    const auto [longestSeconds, longestWork] = slowest.longest();
    std::printf("    after the first paint: work went on for %.0f ms; the longest main-queue turn %.1f ms%s%s\n",
                busyMs, longestSeconds * 1000, longestWork.empty() ? "" : ", ", longestWork.c_str());
}

// ---- Raw SQLite: the rows a grouped opening reads ----

size_t readAll(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "sql: %s: %s\n", sql.c_str(), sqlite3_errmsg(db));
        std::exit(1);
    }
    size_t rows = 0;
    std::vector<std::string> texts;
    std::vector<double> numbers;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        ++rows;
        for (int c = 0, n = sqlite3_column_count(statement); c < n; ++c) {
            if (sqlite3_column_type(statement, c) == SQLITE_TEXT)
                texts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)),
                                   static_cast<size_t>(sqlite3_column_bytes(statement, c)));
            else
                numbers.push_back(sqlite3_column_double(statement, c));
        }
    }
    sqlite3_finalize(statement);
    return rows;
}

std::string firstText(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    std::string text;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
        text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return text;
}

void rawGrouped(const std::string& store, bool byGenre) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    auto entity = [&](const char* name) {
        return firstText(db, std::string("SELECT number FROM _entities WHERE name = '") + name + "'");
    };
    auto started = Clock::now();
    const double processorStarted = threadProcessorMs();
    size_t movies = readAll(db, "SELECT * FROM Item WHERE _entity = " + entity("Movie"));
    size_t rows = 0;
    if (byGenre) {
        std::string link =
            firstText(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE '_link_%Genre%Movie%'");
        rows += readAll(db, "SELECT source, destination FROM \"" + link + "\"");
        rows += readAll(db, "SELECT * FROM Item WHERE _entity = " + entity("Genre"));
    } else {
        rows += readAll(db, "SELECT * FROM Item WHERE _entity = " + entity("Crew"));
        rows += readAll(db, "SELECT * FROM Item WHERE _entity = " + entity("CreditPerson"));
    }
    std::printf("  raw SQLite, the movie rows and the %s rows (%zu + %zu): %.0f ms; processor time %.0f ms\n",
                byGenre ? "genre link and genre" : "crew and person", movies, rows, msSince(started),
                threadProcessorMs() - processorStarted);
    sqlite3_close(db);
}

// ---- Painting page by page ----

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

void scrolling(Bench& bench, int pages) {
    QTreeView* list = bench.window->listTableView();
    QScrollBar* bar = list->verticalScrollBar();
    const int rowHeight = std::max(1, list->sizeHintForRow(0));
    const int pageRows = std::max(1, list->viewport()->height() / rowHeight);
    const int available = (bench.window->listModel()->rowCount() + pageRows - 1) / pageRows;
    pages = std::min(pages, available);
    // Pages spread over the whole list, so the first visits read rows nothing has read before.
    const int stride = std::max(1, available / std::max(1, pages));
    std::vector<double> first, again;
    for (std::vector<double>* times : {&first, &again})
        for (int page = 0; page < pages; ++page) {
            list->scrollTo(bench.window->listModel()->index(page * stride * pageRows, 0),
                           QAbstractItemView::PositionAtTop);
            QApplication::processEvents();
            QElapsedTimer clock;
            clock.start();
            list->viewport()->repaint();
            times->push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        }
    (void)bar;
    std::printf(
        "  (3) painting %d pages of %d rows: first visits median %.2f ms, p95 %.2f ms, max %.2f ms; "
        "revisits median %.2f ms, p95 %.2f ms, max %.2f ms\n",
        pages, pageRows, percentile(first, 0.5), percentile(first, 0.95), percentile(first, 1.0),
        percentile(again, 0.5), percentile(again, 0.95), percentile(again, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
    const int movies = argc > 1 ? std::atoi(argv[1]) : 20000;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    auto bench = std::make_unique<Bench>();
    const bool kept = argc > 2;
    if (kept) {
        bench->folder = argv[2];
        fs::create_directories(bench->folder);
    } else {
        char pattern[] = "/tmp/trovex-mainwindow-bench-XXXXXX";
        if (!mkdtemp(pattern)) return 1;
        bench->folder = pattern;
    }
    bench->package = (bench->folder / ("Bench-" + std::to_string(movies) + ".tqbx")).string();
    const bool made = fs::exists(bench->package);
    if (!platform::UserDefaults::resetStandardForTesting(bench->folder.string()).ok) return 1;
    if (!CBApplicationDelegate::registerDefaultsList(platform::UserDefaults::standard(),
                                                     CBResources::defaultsListPath())
             .ok)
        return 1;
    ui::CBApplicationQt qt(argc, argv, CBApplication::shared());
    ui::MainQueueBridge bridge;
    bench->delegate.init();
    bench->delegate.registries().setCaptionsFilePath((bench->folder / "captions.kwo").string());
    bench->delegate.awakeFromNib();

    if (!made) makeCollection(*bench, movies);
    bench->window = std::make_unique<TimedWindow>(ui::CBLayoutWindowController::Commands{}, bench->delegate);
    bench->window->resize(1200, 800);
    bench->window->show();

    std::printf("%d movies, offscreen, window 1200 x 800\n", movies);
    openAndShow(*bench, "", "1, no folders");
    scrolling(*bench, 200);
    const std::string store = *bench->application.documents().front()->documentStoreURLFromPath(bench->package);
    for (const char* grouping : {"Genre", "Director"}) {
        openAndShow(*bench, grouping, grouping[0] == 'G' ? "2, by Genre" : "2, by Director");
        rawGrouped(store, grouping[0] == 'G');
    }
    bench->close();
    bench->window.reset();
    std::error_code ec;
    if (!kept) fs::remove_all(bench->folder, ec);
    return 0;
}
