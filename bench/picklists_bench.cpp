// The pick-list manager's costs on a large collection: (a) renaming a genre used by half the movies in the value
// panel beside a plain loop marking the same movies dirty, rebuilding their search text and saving; (b) merging
// two genres used by a quarter of the movies each beside that loop over the merged genre's movies; (c) closing
// the manager after the rename beside rebuilding the transients of the renamed genre's movies alone; (d) the
// manager's window, offscreen, opened on each of its lists over a collection shaped like a real one (per 100,000
// movies: 15,000 actors and 5,000 crew persons, 5,000 locations, studios and series, 3,000 box sets, 2,000
// borrowers and 10,000 open loans), timed until its table is painted, then leaving "Loaned To" for "Genre" and
// reopening on the list last shown.
// Own harness: bench_picklists_bench [movies] [phase: all, edits, open]; each phase runs in a child process on a
// database of its own (the shaped collection of (d) is made once and kept in /tmp for later runs).
#include <QApplication>
#include <QDialog>
#include <QTableView>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
#include "core/model/CBItem.h"
#include "core/model/CBLoan.h"
#include "core/model/CBLoaner.h"
#include "core/moviemodel/CBActor.h"
#include "core/moviemodel/CBBoxset.h"
#include "core/moviemodel/CBCreditPerson.h"
#include "core/moviemodel/CBMovie.h"
#include "core/picklists/CBLookupItemListChild.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBResources.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "ui/picklists/CBLookupItemListWindow.h"

using namespace trovex;
using platform::ManagedObjectPtr;
using platform::Value;

namespace {

struct Timing {
    std::chrono::steady_clock::time_point wall0 = std::chrono::steady_clock::now();
    double processor0 = bench::processorSeconds();
    double wall() const { return bench::seconds(wall0); }
    double processor() const { return bench::processorSeconds() - processor0; }
};

// A new database of count movies: "Half" on every second movie, "Quarter A" and "Quarter B" on every fourth
// (apart), and "Other" on all.
struct Database {
    CBApplication application{"bench"};
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), application};
    std::shared_ptr<CBDocument> document;
    std::vector<CBMovie*> half, quarterA;

    Database(const std::string& folder, int count) {
        document = bench::newBenchDatabase(application, delegate, folder);
        document->setApplicationPreference(Value(true), "kPreferencesNeverShowSynchronizeSuggestionMessage");
        platform::ManagedObjectContext& context = *document->managedObjectContext();
        auto genre = [&](const char* name) {
            return CBItem::objectWithEntityName("Genre", "DisplayName", Value(name), &context, true);
        };
        ManagedObjectPtr h = genre("Half"), a = genre("Quarter A"), b = genre("Quarter B"), o = genre("Other");
        for (int i = 0; i < count; ++i) {
            auto movie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", &context));
            movie->setTitle(bench::titleOf(i));
            movie->addRelatedObject(o.get(), "Genres");
            if (i % 2 == 0) {
                movie->addRelatedObject(h.get(), "Genres");
                half.push_back(movie.get());
            }
            if (i % 4 == 1) {
                movie->addRelatedObject(a.get(), "Genres");
                quarterA.push_back(movie.get());
            }
            if (i % 4 == 3) movie->addRelatedObject(b.get(), "Genres");
            movie->updateSearchField();
        }
        if (!document->saveDocument()) std::exit(1);
        for (const ManagedObjectPtr& m : context.objectsOfEntity("Movie"))
            dynamic_cast<CBMovie*>(m.get())->setDirty(false, false);
        if (!document->saveDocument()) std::exit(1);
    }
    std::shared_ptr<CBLookupItemListChild> manager() {
        auto m = CBWindowController::modalWindowWithSubClass<CBLookupItemListChild>(
            std::make_shared<CBLookupItemListView>());
        m->setRootDocument(document.get());
        m->setLoadCategory("Genre");
        m->loadWindow();
        return m;
    }
    static void select(CBLookupItemListChild& m, const std::vector<std::string>& names) {
        std::vector<size_t> indexes;
        for (const std::string& name : names)
            for (size_t i = 0; i < m.arrangedObjects().size(); ++i)
                if (m.arrangedObjects()[i]->valueForKey("DisplayName").stringValue() == name) indexes.push_back(i);
        m.setSelectionIndexes(indexes);
    }
    // What a rename or merge must at least do for these movies.
    void plainLoop(const std::vector<CBMovie*>& movies) {
        for (CBMovie* movie : movies) {
            movie->setDirty(true);
            movie->updateSearchField();
        }
        platform::StoreError error;
        if (!document->managedObjectContext()->save(&error)) std::exit(1);
    }
};

void report(const char* what, const Timing& t) {
    std::printf("  %s: %.3f s (processor %.3f s)\n", what, t.wall(), t.processor());
}

void renamePhase(const std::string& folder, int count, bool baseline) {
    Database db(folder, count);
    if (baseline) {
        Timing t;
        db.plainLoop(db.half);
        report("(a) baseline: the renamed genre's movies marked dirty, search text rebuilt, saved", t);
        Timing c;
        for (CBMovie* movie : db.half) movie->reloadTransients();
        report("(c) baseline: the transients of the renamed genre's movies rebuilt", c);
        return;
    }
    auto manager = db.manager();
    Database::select(*manager, {"Half"});
    Timing t;
    manager->editLookupItemClicked();
    manager->currentSelectedItem()->setValueForKey(Value("Half renamed"), "DisplayName");
    if (!manager->commitChangesAndClose(true)) std::exit(1);
    report(("(a) rename of a genre used by " + std::to_string(db.half.size()) + " movies").c_str(), t);
    Timing c;
    manager->windowWillClose();
    report("(c) closing the manager after the rename", c);
}

void mergePhase(const std::string& folder, int count, bool baseline) {
    Database db(folder, count);
    if (baseline) {
        Timing t;
        db.plainLoop(db.quarterA);
        report("(b) baseline: the merged genre's movies marked dirty, search text rebuilt, saved", t);
        return;
    }
    auto manager = db.manager();
    Database::select(*manager, {"Quarter A", "Quarter B"});
    ManagedObjectPtr target = manager->arrangedObjects()[manager->selectionIndexes().back()]->item();
    Timing t;
    manager->mergeSelection(target);
    report(("(b) merge of two genres used by " + std::to_string(db.quarterA.size()) + " movies each").c_str(), t);
}

// ---- (d) The manager's window opened on each list ----

// The collection's shape for count movies.
struct Shape {
    int actors, crew, locations, studios, series, boxsets, borrowers, loans;
    explicit Shape(int count)
        : actors(std::max(1, count * 15 / 100)),
          crew(std::max(1, count * 5 / 100)),
          locations(std::max(1, count / 20)),
          studios(std::max(1, count / 20)),
          series(std::max(1, count / 20)),
          boxsets(std::max(1, count * 3 / 100)),
          borrowers(std::max(1, count / 50)),
          loans(count / 10) {}
};

std::string shapedFolder(int count) {
    return (std::filesystem::temp_directory_path() / ("trovex-picklists-shaped-" + std::to_string(count))).string();
}

struct Program {
    CBApplication application{"bench"};
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), application};
};

// Every movie: 3 of 30 genres, 4 actors and a director, a location and a studio; every second one a series,
// every eleventh one a box set; the first tenth lent, in turn, to the borrowers.
void makeShapedCollection(const std::string& folder, int count) {
    Program program;
    std::shared_ptr<CBDocument> document = bench::newBenchDatabase(program.application, program.delegate, folder);
    document->setApplicationPreference(Value(true), "kPreferencesNeverShowSynchronizeSuggestionMessage");
    platform::ManagedObjectContext& context = *document->managedObjectContext();
    const Shape shape(count);
    std::vector<ManagedObjectPtr> keep;
    auto many = [&](const char* entity, const char* prefix, int n) {
        std::vector<platform::ManagedObject*> out;
        for (int i = 0; i < n; ++i) {
            keep.push_back(CBItem::newObjectWithEntityName(
                entity, std::string(prefix) + " " + bench::threeWords(i, " ") + " " + std::to_string(i), &context));
            out.push_back(keep.back().get());
        }
        return out;
    };
    std::vector<platform::ManagedObject*> genres = many("Genre", "Genre", 30);
    std::vector<platform::ManagedObject*> actors = many("Actor", "Actor", shape.actors);
    std::vector<platform::ManagedObject*> crew = many("CreditPerson", "Director", shape.crew);
    std::vector<platform::ManagedObject*> locations = many("Location", "Shelf", shape.locations);
    std::vector<platform::ManagedObject*> studios = many("Studio", "Studio", shape.studios);
    std::vector<platform::ManagedObject*> series = many("Series", "Series", shape.series);
    std::vector<platform::ManagedObject*> boxsets = many("Boxset", "Box", shape.boxsets);
    std::vector<platform::ManagedObject*> borrowers = many("Loaner", "Friend", shape.borrowers);
    if (!document->saveDocument()) std::exit(1);
    auto at = [](const std::vector<platform::ManagedObject*>& list, int64_t i) {
        return list[static_cast<size_t>(i % static_cast<int64_t>(list.size()))];
    };
    for (int i = 0; i < count; ++i) {
        auto movie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", &context));
        movie->setTitle(bench::titleOf(i));
        for (int g = 0; g < 3; ++g) movie->addRelatedObject(at(genres, i + g * 7), "Genres");
        for (int c = 0; c < 4; ++c)
            movie->addCast(dynamic_cast<CBActor*>(at(actors, int64_t{i} * 4 + c)), "Role " + std::to_string(c));
        movie->addCrew(dynamic_cast<CBCreditPerson*>(at(crew, int64_t{i} * 7)), 1);
        movie->setRelatedObject(at(locations, i), "Location");
        movie->addRelatedObject(at(studios, int64_t{i} * 3), "Studios");
        if (i % 2 == 0) movie->setRelatedObject(at(series, i / 2), "Series");
        if (i % 11 == 0) movie->setBoxset(dynamic_cast<CBBoxset*>(at(boxsets, i / 11)));
        if (i < shape.loans) {
            auto loan = std::dynamic_pointer_cast<CBLoan>(CBItem::newObjectWithEntityName("Loan", &context));
            loan->setLoaner(dynamic_cast<CBLoaner*>(at(borrowers, i)));
            loan->setLoanDate(platform::Date::now());
            movie->addRelatedObject(loan.get(), "LoanHistory");
            movie->setLastLoan(loan.get());
        }
        movie->updateSearchField();
        if ((i + 1) % 5000 == 0 && !document->saveDocument()) std::exit(1);
    }
    if (!document->saveDocument()) std::exit(1);
    document->close();
}

// Runs the main queue and the window's events until nothing is left, then paints the window: what a person
// sees once the manager is usable.
void settleAndPaint(QWidget* window) {
    for (int turn = 0; turn < 3; ++turn) {
        platform::MainQueue::processPending();
        QApplication::processEvents();
    }
    if (window) (void)window->grab();
}

struct OpenManager {
    std::shared_ptr<ui::CBLookupItemListWindow> view = std::make_shared<ui::CBLookupItemListWindow>();
    std::shared_ptr<CBLookupItemListChild> manager;

    OpenManager(CBDocument& document, const std::string& key) {
        manager = CBWindowController::modalWindowWithSubClass<CBLookupItemListChild>(view);
        manager->setRootDocument(&document);
        if (!key.empty()) manager->setLoadCategory(key);
        view->attach(*manager);
        manager->loadWindow();
        view->window()->show();
        settleAndPaint(view->window());
    }
    ~OpenManager() {
        manager->windowWillClose();
        manager.reset();
        view.reset();
        settleAndPaint(nullptr);
    }
    size_t rows() const { return manager->arrangedObjects().size(); }
};

void openingPhase(const std::string& folder, int count, bool) {
    static int argc = 1;
    static char name[] = "bench_picklists_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform's notes on every window shown would hide the figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg && type != QtWarningMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QApplication qt(argc, argv);
    const std::string package = shapedFolder(count) + "/Bench.tqbx";
    Program program;
    (void)CBApplicationDelegate::registerDefaultsList(platform::UserDefaults::standard(),
                                                      CBResources::defaultsListPath());
    program.delegate.init();
    program.delegate.awakeFromNib();
    bool loaded = false;
    CBSubsystemSeams::shared().mainWindowDidLoadDatabase = [&loaded] { loaded = true; };
    CBDocumentError error;
    if (!program.delegate.openDatabaseAtPath(package, &error)) {
        std::fprintf(stderr, "open %s: %s\n", package.c_str(), error.message.c_str());
        std::exit(1);
    }
    while (!loaded) settleAndPaint(nullptr);
    CBSubsystemSeams::shared().mainWindowDidLoadDatabase = nullptr;
    CBDocument& document = *program.application.documents().front();
    (void)folder;

    std::printf("  (d) the manager's window opened on each list, until its table is painted:\n");
    for (const std::string& key : program.delegate.registries().editableLookupItems()) {
        Timing t;
        OpenManager open(document, key);
        std::printf("    %-24s %7zu rows: %.3f s (processor %.3f s), %ld MB resident\n", key.c_str(), open.rows(),
                    t.wall(), t.processor(), bench::residentMegabytes());
        std::fflush(stdout);
    }
    {
        Timing t;
        OpenManager open(document, "Loaned To");
        report("(d) opened on \"Loaned To\"", t);
        Timing g;
        open.manager->selectFieldFromKey("Genre");
        settleAndPaint(open.view->window());
        report("(d) leaving \"Loaned To\" for \"Genre\"", g);
        open.manager->selectFieldFromKey("Loaned To");
        settleAndPaint(open.view->window());
    }
    Timing r;
    OpenManager reopened(document, "");
    report("(d) reopened on the list last shown (\"Loaned To\")", r);
}

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    const std::string which = argc > 2 ? argv[2] : "all";
    std::printf("Pick-list manager on %d movies\n", count);
    auto run = [&](void (*phase)(const std::string&, int, bool), bool baseline) {
        bench::inChild([&] {
            std::string folder =
                std::filesystem::temp_directory_path() / ("trovex-picklists-bench-" + std::to_string(getpid()));
            std::filesystem::create_directories(folder);
            (void)platform::UserDefaults::resetStandardForTesting(folder);
            phase(folder, count, baseline);
            std::filesystem::remove_all(folder);
        });
    };
    if (which == "all" || which == "edits") {
        run(renamePhase, true);
        run(renamePhase, false);
        run(mergePhase, true);
        run(mergePhase, false);
    }
    if (which == "all" || which == "open") {
        const std::string shaped = shapedFolder(count);
        if (!std::filesystem::exists(shaped + "/Bench.tqbx")) {
            Timing t;
            // Made beside, renamed when whole: a run stopped halfway leaves nothing a later run would take.
            run(
                [](const std::string&, int n, bool) {
                    const std::string making = shapedFolder(n) + ".making";
                    std::filesystem::remove_all(making);
                    std::filesystem::create_directories(making);
                    makeShapedCollection(making, n);
                    std::filesystem::rename(making, shapedFolder(n));
                },
                false);
            std::printf("  (the shaped collection made in %.1f s: %s)\n", t.wall(), shaped.c_str());
        }
        run(openingPhase, false);
    }
    return 0;
}
