// Every window the main window's menus open, on a large collection shaped like a person's: per 100,000 movies,
// 20,000 persons (15,000 actors, 5,000 crew), 5,000 locations, 5,000 studios, 5,000 series, 3,000 box sets, 2,000
// borrowers and 10,000 open loans, all scaled to the size asked for. The main window runs offscreen on a copy of
// the collection; each window is opened the way a person opens it (its menu command triggered, a row or a
// selection chosen first where the command needs one), counted usable once the event loop has had no turn longer
// than 40 ms for 0.8 s, and closed with Cancel (or Close, or its close box). Printed, one line a window:
//
//   window <title>: <ms> ms until usable, <MB> MB resident, +<MB> MB kept after it closed (+<MB> MB heap)
//
// (resident: VmRSS once usable; kept: VmRSS after it closed and the queue settled, less VmRSS before it opened;
// heap: the same for the heap in use).
// Edit Multiple opens on a tenth of the movies. The pick-list manager is opened once for each of its lists, the
// line timing the change to that list. Printing the list prints it to a PDF file through the print dialog. Export
// Text… is opened a second time and run to its end on every movie, into a file:
//
//   Export Text… every movie to a file: <ms> ms to its end (<MB> MB written), <MB> MB resident at most, +<MB> MB kept
//
// Then
//
//   all windows: <MB> MB resident after every window closed (<MB> MB after opening)
//
// and a long run on a collection of 2,000 movies: a cycle of everyday actions (a letter, a search, a sort, an edit
// with OK, the pick-list, collection, user-defined field, export and loan windows opened and closed, …) repeated,
// with the heap in use (mallinfo2) and the count of widgets read at every cycle:
//
//   long run: <cycles> cycles, +<kB> kB heap and +<n> widgets per cycle over the last half
//
// Left out: the commands that need the network (Add Automatically, Update Automatically, Link, Unlink, Link All
// Items, Update IMDb Info, Submit to Online Database, Search Images, Report Error, Report Missing Movie, Upload
// Cover, Sync Now, Whole-Collection Exchange, the account and the help pages, Test Connection); the commands of the
// program's shell that the main window only forwards (New Database, Open, Save As, Font, About, Quit, Close, Save);
// and the commands that change the collection without a window of their own (Remove, Duplicate, Return,
// Regenerate Search Strings).
//
//   bench_windows_bench [movies] [cycles]   (default 100,000 movies and 200 cycles; TROVEX_BENCH_CYCLES sets the
//   cycles too, 0 leaves the long run out; TROVEX_BENCH_WINDOWS=<text>[|<text>…] opens only the windows whose
//   title holds one of them; TROVEX_BENCH_STOP_AFTER_PASS ends the program right after the pass, for a heap
//   profiler)
//
// The collections are kept in /tmp/trovex-windows-<movies> (made when missing), so that later runs skip the making.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BenchMainWindow.h"
#include "BenchSupport.h"
#include "core/browse/CBOutlineReload.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/editing/CBEditItemWithOutlets.h"
#include "core/loans/CBLoanRules.h"
#include "core/model/CBCollection.h"
#include "core/model/CBItem.h"
#include "core/model/CBLoan.h"
#include "core/model/CBLoaner.h"
#include "core/moviemodel/CBActor.h"
#include "core/moviemodel/CBCreditPerson.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBResources.h"
#include "platform/Allocator.h"
#include "platform/Date.h"
#include "platform/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SQLiteStore.h"
#include "ui/CBApplicationMain.h"
#include "ui/CBApplicationQt.h"
#include "ui/MainQueueBridge.h"
#include "ui/browse/CBAlphabetBarView.h"
#include "ui/browse/CBDetailsBrowser.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/browse/CBProgressWindow.h"
#include "ui/editing/CBEditItemWindow.h"
#include "ui/editing/CBImageTools.h"

using namespace trovex;
using platform::Value;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A window is usable once no turn of the event loop took longer than kLongTurnMs for kUsableQuietMs.
constexpr double kLongTurnMs = 40;
constexpr double kUsableQuietMs = 800;
// The watch's timer ticks this often; a gap between ticks longer than a tick and a long turn was a long turn.
constexpr int kTickMs = 5;
// A window not usable after this long counts as hung: it is closed and the run goes on.
constexpr double kHungMs = 60000;
// A whole export of 100,000 movies takes about a minute on one processor: its end is waited for longer.
constexpr double kLongJobMs = 300000;
// A command that shows no window: its call has returned and the queue stood quiet this long.
constexpr double kNoWindowQuietMs = 3000;

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double residentMB() {
    long kB = 0;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmRSS: %ld kB", &kB) == 1) break;
        std::fclose(status);
    }
    return static_cast<double>(kB) / 1024.0;
}

size_t heapInUse() { return mallinfo2().uordblks; }

double heapMB() { return static_cast<double>(heapInUse()) / (1024.0 * 1024.0); }

// ---- The collection ----

// The shape of 100,000 movies, scaled to movies (at least one of each).
struct Shape {
    int movies, actors, crew, locations, studios, series, boxsets, borrowers, loans;
    explicit Shape(int n)
        : movies(n),
          actors(scaled(15000, n)),
          crew(scaled(5000, n)),
          locations(scaled(5000, n)),
          studios(scaled(5000, n)),
          series(scaled(5000, n)),
          boxsets(scaled(3000, n)),
          borrowers(scaled(2000, n)),
          loans(scaled(10000, n)) {}
    static int scaled(long long per100000, int n) {
        return static_cast<int>(std::max<long long>(1, per100000 * n / 100000));
    }
};

// Makes the package in a child process (the measured process never holds what the making held): every movie with
// a title, a year, three of 30 genres, three actors and a director, a location, a studio, every second one a
// series and every fourth one a box set, in the first collection, with its search text; the first of every
// movies/loans movies lent to a borrower and not returned.
bool makeCollection(const std::string& package, int movies) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child > 0) {
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    const Shape shape(movies);
    const auto started = Clock::now();
    const fs::path settings = fs::path(package).parent_path() / "maker-settings";
    if (!platform::UserDefaults::resetStandardForTesting(settings.string()).ok ||
        !CBApplicationDelegate::registerDefaultsList(platform::UserDefaults::standard(),
                                                     CBResources::defaultsListPath())
             .ok)
        _exit(1);
    CBApplication application{"windows-bench-maker"};
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), application};
    delegate.init();
    delegate.awakeFromNib();
    CBDocumentError error;
    if (!delegate.newDBWithFilePath(package, &error)) {
        std::fprintf(stderr, "cannot make %s: %s\n", package.c_str(), error.message.c_str());
        _exit(1);
    }
    std::shared_ptr<CBDocument> document = application.documents().front();
    document->setApplicationPreference(Value(true), "kPreferencesNeverShowSynchronizeSuggestionMessage");
    platform::ManagedObjectContext* context = document->managedObjectContext().get();
    std::vector<platform::ManagedObjectPtr> keep = document->getCollections();
    auto* collection = keep.empty() ? nullptr : dynamic_cast<CBCollection*>(keep.front().get());
    if (!collection) _exit(1);
    auto named = [&](const char* entity, int count, const char* prefix) {
        std::vector<platform::ManagedObject*> made;
        for (int i = 0; i < count; ++i) {
            keep.push_back(CBItem::newObjectWithEntityName(
                entity, std::string(prefix) + " " + bench::threeWords(i * 13 + 5, " ") + " " + std::to_string(i),
                context));
            made.push_back(keep.back().get());
        }
        return made;
    };
    const auto genres = named("Genre", 30, "Genre");
    const auto actors = named("Actor", shape.actors, "Actor");
    const auto crew = named("CreditPerson", shape.crew, "Director");
    const auto locations = named("Location", shape.locations, "Shelf");
    const auto studios = named("Studio", shape.studios, "Studio");
    const auto series = named("Series", shape.series, "Series");
    const auto boxsets = named("Boxset", shape.boxsets, "Box Set");
    const auto borrowers = named("Loaner", shape.borrowers, "Borrower");
    const platform::Date now = platform::Date::now();
    const int lendEvery = std::max(1, shape.movies / shape.loans);
    int lent = 0;
    for (int i = 0; i < shape.movies; ++i) {
        platform::ManagedObjectPtr object = CBItem::newObjectWithEntityName("Movie", context);
        auto* movie = dynamic_cast<CBMovie*>(object.get());
        movie->setTitle(bench::titleOf(i));
        movie->setCollection(collection);
        movie->setMovieReleaseYear(std::to_string(1950 + i % 70));
        for (int g = 0; g < 3; ++g) movie->addRelatedObject(genres[static_cast<size_t>((i + g * 7) % 30)], "Genres");
        for (int c = 0; c < 3; ++c)
            movie->addCast(dynamic_cast<CBActor*>(actors[static_cast<size_t>((i * 3 + c) % shape.actors)]),
                           "Role " + std::to_string(c));
        movie->addCrew(dynamic_cast<CBCreditPerson*>(crew[static_cast<size_t>((i * 7) % shape.crew)]), 1);
        movie->setRelatedObject(locations[static_cast<size_t>(i % shape.locations)], "Location");
        movie->addRelatedObject(studios[static_cast<size_t>((i * 11) % shape.studios)], "Studios");
        if (i % 2 == 0) movie->setRelatedObject(series[static_cast<size_t>((i / 2) % shape.series)], "Series");
        if (i % 4 == 1) movie->setRelatedObject(boxsets[static_cast<size_t>((i / 4) % shape.boxsets)], "Boxset");
        movie->updateSearchField();
        if (i % lendEvery == 0 && lent < shape.loans) {
            const platform::Date lentAt(now.timeIntervalSince1970() - 86400.0 * (1 + i % 60));
            if (CBLoan* loan = CBLoanRules::lend(*movie, lentAt, CBLoanRules::dueDate(lentAt, 14)))
                loan->setLoaner(dynamic_cast<CBLoaner*>(borrowers[static_cast<size_t>(lent % shape.borrowers)]));
            ++lent;
        }
        if ((i + 1) % 5000 == 0 && !document->saveDocument()) _exit(1);
    }
    if (!document->saveDocument()) _exit(1);
    // Every movie has its search text: the opening rebuilds none.
    document->setPreference(Value(true), "kCheckForOldSearchStrings");
    document->close();
    std::printf(
        "made %d movies (%d persons, %d locations, %d studios, %d series, %d box sets, %d borrowers, %d open "
        "loans) in %.1f s: %s\n",
        shape.movies, shape.actors + shape.crew, shape.locations, shape.studios, shape.series, shape.boxsets,
        shape.borrowers, lent, bench::seconds(started), package.c_str());
    std::fflush(stdout);
    _exit(0);
}

// The package of movies kept in /tmp/trovex-windows-<movies>, made when missing; empty when it cannot be made.
fs::path keptCollection(int movies) {
    const fs::path folder = "/tmp/trovex-windows-" + std::to_string(movies);
    const fs::path package = folder / ("Windows-" + std::to_string(movies) + ".tqbx");
    if (fs::exists(folder / "made")) return package;
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    if (!makeCollection(package.string(), movies)) return {};
    // Opened once as the program would, so that what a first opening adds (its indexes) is there.
    for (const auto& entry : fs::directory_iterator(package))
        if (entry.path().filename().string().ends_with("_data"))
            if (auto store = platform::SQLiteStore::open(entry.path().string(), CBMovieModel::makeModel()))
                store->close();
    std::FILE* made = std::fopen((folder / "made").c_str(), "w");
    if (!made) return {};
    std::fclose(made);
    return package;
}

// ---- Watching the event loop ----

// The visible top-level windows but pop-ups and tool tips.
QSet<QWidget*> shownWindows() {
    QSet<QWidget*> shown;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        const Qt::WindowType type = w->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || qobject_cast<QMenu*>(w)) continue;
        shown.insert(w);
    }
    return shown;
}

// A window shown since before: the modal one first.
QWidget* newWindow(const QSet<QWidget*>& before) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible() && !before.contains(modal)) return modal;
    for (QWidget* w : shownWindows())
        if (!before.contains(w)) return w;
    return nullptr;
}

// Lets the loop delete what was let go of (the program's own loop does so between its turns).
void deleteLetGo() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Turns the event loop until no turn took longer than kLongTurnMs for quietMs.
void settle(double quietMs = kUsableQuietMs) {
    auto lastBusy = Clock::now();
    while (true) {
        const auto before = Clock::now();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        deleteLetGo();
        const auto after = Clock::now();
        if (msBetween(before, after) > kLongTurnMs) lastBusy = after;
        if (msBetween(lastBusy, after) >= quietMs) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Closes a window as a person does: its own Cancel (not one of a sheet or progress window inside it), else Close or
// Done, else its close box.
void closeWindow(QWidget* window) {
    if (!window || !window->isVisible()) return;
    for (const char* label : {"Cancel", "Close", "Done"})
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            QString text = button->text();
            text.remove(QLatin1Char('&'));
            if (text == QLatin1String(label) && button->isVisible() && button->isEnabled() &&
                button->window() == window) {
                button->click();
                return;
            }
        }
    window->close();
}

struct Opening {
    double ms = 0;  // until usable
    double usableMB = 0;
    bool shown = false;              // a window came up
    bool hung = false;               // not usable within kHungMs
    Clock::time_point returnedAt{};  // when the command's call returned
};

// Runs trigger (in a turn of its own, so that a modal window's loop runs inside it), watches the loop from then on,
// and once a new window is usable hands it to use (which closes it; by default closeWindow). A tick every kTickMs
// marks a long turn where the gap since the last tick was longer; the window counts usable once it is shown and
// quietMs passed since it showed and since the last long turn.
// With within, the window is one already up (a list chosen in it): it counts as shown from the start. When use
// sets *watchOn, the watch goes on from then for what follows (a progress window; the queue quiet, without one),
// and the opening's figures are those of what followed; a window that follows is left up.
Opening openWindow(const std::function<void()>& trigger, const std::function<void(QWidget*)>& use = closeWindow,
                   double quietMs = kUsableQuietMs, QWidget* within = nullptr, bool* watchOn = nullptr) {
    QSet<QWidget*> before = shownWindows();
    Opening opening;
    auto started = Clock::now();
    auto lastTick = started, lastBusy = started, shownAt = started;
    QPointer<QWidget> window(within);
    bool triggered = false, returned = false, finished = false, following = false;
    auto returnedAt = started;
    // A window still up a while after it was closed is closed again, harder: its close box, then hidden.
    QPointer<QWidget> closed;
    Clock::time_point closedAt{};
    bool closedAgain = false;
    QTimer tick;
    tick.setInterval(kTickMs);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        if (finished) {
            if (closed && closed->isVisible() && !following) {
                const double since = msBetween(closedAt, now);
                if (since >= 10000) {
                    std::printf("  (%s stayed up after it was closed: hidden)\n",
                                closed->windowTitle().toUtf8().constData());
                    if (auto* dialog = qobject_cast<QDialog*>(closed.data())) dialog->reject();
                    closed->hide();
                    closed = nullptr;
                } else if (since >= 3000 && !closedAgain) {
                    closedAgain = true;
                    closed->close();
                }
            }
            return;
        }
        if (msBetween(lastTick, now) > kLongTurnMs + kTickMs) lastBusy = now;
        lastTick = now;
        if (!window || !window->isVisible()) {
            window = newWindow(before);
            if (window) shownAt = now;
        }
        if (window && (!within || returned)) {
            const auto since = std::max({shownAt, lastBusy, within ? returnedAt : started});
            if (msBetween(since, now) >= quietMs) {
                finished = true;
                opening.shown = true;
                opening.ms = msBetween(started, since);
                opening.usableMB = residentMB();
                if (following) return;
                closed = window;
                closedAt = now;
                use(window);
                if (watchOn && *watchOn) {
                    *watchOn = false;
                    following = true;
                    finished = false;
                    opening = {};
                    before = shownWindows();
                    started = lastBusy = Clock::now();
                    window = nullptr;
                }
                return;
            }
        } else if (returned && msBetween(lastBusy, now) >= std::max(quietMs, kNoWindowQuietMs)) {
            finished = true;  // the command showed no window
            if (following) {
                opening.shown = true;
                opening.ms = msBetween(started, lastBusy);
                opening.usableMB = residentMB();
            }
            return;
        }
        if (msBetween(started, now) >= kHungMs) {
            finished = true;
            opening.hung = true;
            opening.ms = msBetween(started, now);
            opening.usableMB = residentMB();
            closed = window ? window.data() : newWindow(before);
            closedAt = now;
            closeWindow(closed);
        }
    });
    tick.start();
    QTimer::singleShot(0, [&] {
        triggered = true;
        trigger();
        returned = true;
        returnedAt = Clock::now();
    });
    while (!triggered || !returned || !finished) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    tick.stop();
    opening.returnedAt = returnedAt;
    return opening;
}

// Closes whatever the closing left up (a question, a second window), a few times at most, then settles.
void closeLeftovers(const QSet<QWidget*>& before, double quietMs) {
    for (int round = 0; round < 5; ++round) {
        settle(quietMs);
        QWidget* left = newWindow(before);
        if (!left) return;
        closeWindow(left);
    }
    settle(quietMs);
}

// ---- The main window ----

struct Bench {
    fs::path folder;
    CBApplication& application = CBApplication::shared();
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), application};
    std::unique_ptr<ui::CBLayoutWindowController> window;
    std::shared_ptr<CBDocument> document;

    bool listShown() const { return window->outlineReload() && window->outlineReload()->sessionRestored(); }
    int rows() const { return window->listModel()->rowCount(); }
    QAction* action(const QString& text) const { return window->actionNamed(text); }
};

// Opens a copy of the package in the window and settles.
void openCopy(Bench& bench, const fs::path& source) {
    const fs::path copy = bench.folder / source.filename();
    std::error_code ec;
    fs::remove_all(copy, ec);
    fs::copy(source, copy, fs::copy_options::recursive);
    CBDocumentError error;
    if (!bench.delegate.openDatabaseAtPath(copy.string(), &error)) {
        std::fprintf(stderr, "open: %s\n", error.message.c_str());
        std::exit(1);
    }
    bench.document = bench.application.documents().front();
    bench.window->setDocument(bench.document);
    while (!bench.listShown() || bench.document->isRegeneratingSearchStrings()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    settle();
}

void closeCollection(Bench& bench) {
    bench.window->setDocument(nullptr);
    if (bench.document) std::exchange(bench.document, nullptr)->close();
    for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(bench.application.documents())) d->close();
    settle();
}

void selectRows(Bench& bench, int first, int count, double quietMs = kUsableQuietMs) {
    QTreeView* list = bench.window->listTableView();
    auto* model = bench.window->listModel();
    const int last = std::min(model->rowCount(), first + count) - 1;
    if (last < first) return;
    list->selectionModel()->setCurrentIndex(model->index(first, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (last > first)
        list->selectionModel()->select(QItemSelection(model->index(first, 0), model->index(last, 0)),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    settle(quietMs);
}

// The menu commands, in menu order, each with the menu it is in: every menu of the menu bar and its sub-menus, as
// they are once shown (a menu filled when it opens is filled first).
std::vector<std::pair<QMenu*, QAction*>> menuCommands(QMenu* menu) {
    std::vector<std::pair<QMenu*, QAction*>> commands;
    emit menu->aboutToShow();
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        if (action->menu()) {
            auto inner = menuCommands(action->menu());
            commands.insert(commands.end(), inner.begin(), inner.end());
        } else {
            commands.emplace_back(menu, action);
        }
    }
    return commands;
}

QString plain(QString text) { return text.remove(QLatin1Char('&')); }

// Whether a command opens a window this benchmark opens (see the top of the file for those left out).
bool opensMeasuredWindow(const QString& text) {
    static const QStringList leftOut = {// On-line.
                                        "Add Automatically…", "Update Automatically…", "Link All Items…",
                                        "Update IMDb Info…", "Submit to Online Database…", "Search Images…",
                                        "Report Error…", "Report Missing Movie…", "Whole-Collection Exchange…",
                                        "KWO Account…", "Test Connection…", "Update…",
                                        // The shell's.
                                        "New Database…", "Open…", "Save As…", "Font…",
                                        // Changes without a window of their own.
                                        "Remove…"};
    if (leftOut.contains(text)) return false;
    return text.endsWith(QStringLiteral("…")) || text.endsWith(QStringLiteral("...")) ||
           text == QStringLiteral("Select Folder Fields");
}

struct Line {
    std::string title;
    Opening opening;
    double keptMB = 0;
    // The heap in use after it closed less before it opened: what the program still holds, which resident memory
    // hides behind the freed pages the allocator keeps.
    double keptHeapMB = 0;
};

void printLine(const Line& line) {
    if (line.opening.hung)
        std::printf(
            "window %s: HUNG, not usable within %.0f ms, %.0f MB resident, %+.0f MB kept after it closed (%+.0f MB "
            "heap)\n",
            line.title.c_str(), line.opening.ms, line.opening.usableMB, line.keptMB, line.keptHeapMB);
    else
        std::printf(
            "window %s: %.0f ms until usable, %.0f MB resident, %+.0f MB kept after it closed (%+.0f MB heap)\n",
            line.title.c_str(), line.opening.ms, line.opening.usableMB, line.keptMB, line.keptHeapMB);
    std::fflush(stdout);
}

// Opens one window through trigger and prints its line; answers false when no window came up.
bool measure(const std::string& title, const std::function<void()>& trigger,
             const std::function<void(QWidget*)>& use = closeWindow) {
    settle();
    const QSet<QWidget*> before = shownWindows();
    const double beforeMB = residentMB();
    const double beforeHeapMB = heapMB();
    Line line{title, openWindow(trigger, use), 0};
    closeLeftovers(before, kUsableQuietMs);
    if (!line.opening.shown && !line.opening.hung) {
        std::printf("  (%s opened no window)\n", title.c_str());
        return false;
    }
    line.keptMB = residentMB() - beforeMB;
    line.keptHeapMB = heapMB() - beforeHeapMB;
    printLine(line);
    return true;
}

// Triggers a menu command as a person choosing it does: its menu opened first (which enables what may be chosen).
std::function<void()> choose(QMenu* menu, QAction* action) {
    return [menu, action] {
        emit menu->aboutToShow();
        if (!action->isEnabled()) {
            std::printf("  (%s is disabled)\n", plain(action->text()).toUtf8().constData());
            return;
        }
        action->trigger();
    };
}

// The pick-list manager once for each of its lists: opened (on the list it last showed), the list chosen (timed,
// until usable), closed.
void measurePickLists(QMenu* menu, QAction* action) {
    QStringList lists;
    const bool listed = measure("Edit Pick Lists…", choose(menu, action), [&](QWidget* manager) {
        for (const char* name : {"mainFieldsTable", "otherFieldsTable"})
            if (auto* kinds = manager->findChild<QListWidget*>(QString::fromLatin1(name)))
                for (int row = 0; row < kinds->count(); ++row) lists << kinds->item(row)->text();
        closeWindow(manager);
    });
    if (!listed) return;
    std::printf("  (%lld lists)\n", static_cast<long long>(lists.size()));
    for (const QString& list : lists) {
        settle();
        const QSet<QWidget*> before = shownWindows();
        const double beforeMB = residentMB();
        const double beforeHeapMB = heapMB();
        Opening opened, chosen;
        opened = openWindow(choose(menu, action), [&](QWidget* manager) {
            QListWidgetItem* item = nullptr;
            for (const char* name : {"mainFieldsTable", "otherFieldsTable"})
                if (auto* kinds = manager->findChild<QListWidget*>(QString::fromLatin1(name)))
                    if (QList<QListWidgetItem*> found = kinds->findItems(list, Qt::MatchExactly); !found.isEmpty())
                        item = found.front();
            if (!item) {
                closeWindow(manager);
                return;
            }
            QPointer<QWidget> kept(manager);
            chosen = openWindow(
                [item] {
                    item->listWidget()->clearSelection();
                    item->listWidget()->setCurrentItem(item);
                },
                [](QWidget*) {}, kUsableQuietMs, manager);
            closeWindow(kept);
        });
        closeLeftovers(before, kUsableQuietMs);
        // A manager that hung before the list could be chosen leaves the list's line hung too.
        if (opened.hung) chosen = opened;
        Line line{"Edit Pick Lists…, list \"" + list.toStdString() + "\"", chosen, residentMB() - beforeMB,
                  heapMB() - beforeHeapMB};
        printLine(line);
        std::printf("  (the manager opened in %.0f ms%s on the list it showed last)\n", opened.ms,
                    opened.hung ? ", hung," : "");
    }
}

// Export Text… run to its end on every movie in the main list's order, into a file of the bench's folder: the line
// times from Export until its progress window has gone, with the resident memory at most while it ran (sampled at
// every turn) and kept after the window closed.
void measureTextExport(Bench& bench, QMenu* menu, QAction* action) {
    const std::string file = (bench.folder / "export.txt").string();
    settle();
    const QSet<QWidget*> before = shownWindows();
    const double beforeMB = residentMB();
    const double beforeHeapMB = heapMB();
    double ms = -1, peakMB = 0;
    openWindow(choose(menu, action), [&](QWidget* window) {
        auto* field = window->findChild<QLineEdit*>();
        QAbstractButton* exportButton = nullptr;
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
            if (button->text() == QStringLiteral("Export")) exportButton = button;
        if (!field || !exportButton) {
            closeWindow(window);
            return;
        }
        field->setText(QString::fromStdString(file));
        emit field->editingFinished();
        const auto started = Clock::now();
        exportButton->click();
        while (msBetween(started, Clock::now()) < kLongJobMs) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            peakMB = std::max(peakMB, residentMB());
            auto* progress = window->findChild<ui::CBProgressWindow*>();
            if (!progress || !progress->isVisible()) {
                ms = msBetween(started, Clock::now());
                break;
            }
        }
        closeWindow(window);
    });
    closeLeftovers(before, kUsableQuietMs);
    std::error_code ignored;
    const auto bytes = fs::file_size(file, ignored);
    fs::remove(file, ignored);
    if (ms < 0) {
        std::printf("Export Text… every movie to a file: not finished in %.0f s\n", kLongJobMs / 1000);
    } else {
        std::printf(
            "Export Text… every movie to a file: %.0f ms to its end (%.1f MB written), %.0f MB resident at "
            "most, %+.0f MB kept after it closed (%+.0f MB heap)\n",
            ms, static_cast<double>(bytes) / 1048576.0, peakMB, residentMB() - beforeMB, heapMB() - beforeHeapMB);
    }
    std::fflush(stdout);
}

// Prints the list to a PDF file through the print dialog: the line times from the dialog's Print to the program
// usable again (a progress window, if one comes, usable); then the printing is waited for to its end.
void measurePrinting(Bench& bench, QMenu* menu, QAction* action) {
    const std::string pdf = (bench.folder / "list.pdf").string();
    settle();
    const QSet<QWidget*> before = shownWindows();
    const double beforeMB = residentMB();
    const double beforeHeapMB = heapMB();
    bool watchOn = false;
    Clock::time_point accepted{};
    Line line{"Print… the list to a PDF file", {}, 0};
    line.opening = openWindow(
        choose(menu, action),
        [&](QWidget* dialog) {
            auto* print = qobject_cast<QPrintDialog*>(dialog);
            if (!print) {
                closeWindow(dialog);
                return;
            }
            // The dialog's own choice of printer and file is what it prints to: a file, named.
            if (auto* printers = print->findChild<QComboBox*>(QStringLiteral("printers")))
                printers->setCurrentIndex(printers->count() - 1);
            if (auto* file = print->findChild<QLineEdit*>(QStringLiteral("filename")))
                file->setText(QString::fromStdString(pdf));
            print->printer()->setOutputFormat(QPrinter::PdfFormat);
            print->printer()->setOutputFileName(QString::fromStdString(pdf));
            watchOn = true;
            accepted = Clock::now();
            print->accept();
        },
        kUsableQuietMs, nullptr, &watchOn);
    // To the end of the printing: the print command returned, the queue quiet after it, no window of it left up.
    auto printed =
        std::max(line.opening.returnedAt, accepted + std::chrono::duration_cast<Clock::duration>(
                                                         std::chrono::duration<double, std::milli>(line.opening.ms)));
    const auto waitStarted = Clock::now();
    while (newWindow(before) && msBetween(waitStarted, Clock::now()) < 15 * 60000.0) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        printed = Clock::now();
    }
    const double printedMs = msBetween(accepted, printed);
    closeLeftovers(before, kUsableQuietMs);
    line.keptMB = residentMB() - beforeMB;
    line.keptHeapMB = heapMB() - beforeHeapMB;
    printLine(line);
    std::error_code ec;
    const auto size = fs::file_size(pdf, ec);
    if (ec)
        std::printf("  (no PDF file was written)\n");
    else
        std::printf("  (printed to its end %.0f ms after Print: a PDF file of %lld kB)\n", printedMs,
                    static_cast<long long>(size / 1024));
    std::fflush(stdout);
}

// The list sorted by the sort preset as the sort-fields editor's OK leaves it (the default preset, title then
// year, which the store cannot give in one order): the line times from OK to the program usable again, and the
// memory kept is what the sort left held once the queue settled. Run first, while the list is still in the order
// the opening gave it and no movie has been read for it.
// With fields (column keys), the editor's chosen fields are made those first, each ascending.
void measurePresetSort(QMenu* menu, QAction* action, const std::string& preset, const QStringList& fields = {}) {
    settle();
    const QSet<QWidget*> before = shownWindows();
    const double beforeMB = residentMB();
    const double beforeHeapMB = heapMB();
    bool watchOn = false;
    Line line{"Choose Sort Fields… with OK: the list sorted by the preset (" + preset + ")", {}, 0};
    line.opening = openWindow(
        choose(menu, action),
        [&](QWidget* editor) {
            auto* ok = editor->findChild<QPushButton*>(QStringLiteral("okButton"));
            auto* available = editor->findChild<QTableWidget*>(QStringLiteral("availableFields"));
            auto* selected = editor->findChild<QTableWidget*>(QStringLiteral("selectedFields"));
            if (!ok || (!fields.isEmpty() && (!available || !selected))) {
                closeWindow(editor);
                return;
            }
            if (!fields.isEmpty()) {
                while (selected->rowCount() > 0) {
                    selected->selectRow(0);
                    QTest::keyClick(selected, Qt::Key_Space);
                }
                for (const QString& field : fields)
                    for (int row = 0; row < available->rowCount(); ++row)
                        if (available->item(row, 0)->data(Qt::UserRole).toString() == field) {
                            available->selectRow(row);
                            QTest::keyClick(available, Qt::Key_Space);
                            break;
                        }
            }
            watchOn = true;
            ok->click();
        },
        kUsableQuietMs, nullptr, &watchOn);
    closeLeftovers(before, kUsableQuietMs);
    line.keptMB = residentMB() - beforeMB;
    line.keptHeapMB = heapMB() - beforeHeapMB;
    printLine(line);
}

// ---- The long run ----

// Chooses the command of the window's menus named text, its menu opened first.
void chooseNamed(Bench& bench, const QString& text) {
    QAction* action = bench.action(text);
    if (!action) {
        std::fprintf(stderr, "no command %s\n", text.toUtf8().constData());
        std::exit(1);
    }
    for (QObject* shownIn : action->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(shownIn)) emit menu->aboutToShow();
    if (action->isEnabled()) action->trigger();
}

// The long run's waits: short, for the run measures what stays, not how long it takes.
constexpr double kCycleQuietMs = 60;

void cycleWindow(Bench& bench, const QString& command, const std::function<void(QWidget*)>& use = closeWindow) {
    const QSet<QWidget*> before = shownWindows();
    openWindow([&] { chooseNamed(bench, command); }, use, kCycleQuietMs);
    closeLeftovers(before, kCycleQuietMs);
}

void clickLetter(Bench& bench, const QString& label) {
    for (QToolButton* button : bench.window->alphabetBar()->findChildren<QToolButton*>())
        if (button->text() == label) {
            QTest::mouseClick(button, Qt::LeftButton);
            settle(kCycleQuietMs);
            return;
        }
}

void searchFor(Bench& bench, const QString& text) {
    QLineEdit* field = bench.window->searchField();
    field->setText(text);
    emit field->textEdited(text);
    QTest::keyClick(field, Qt::Key_Return);
    settle(kCycleQuietMs);
}

// Types a title into the edit window and presses OK.
void titleAndOK(Bench& bench, QWidget* window, const QString& title) {
    auto* edit = dynamic_cast<CBEditItemWithOutlets*>(bench.document->editController().get());
    auto* view = edit ? dynamic_cast<ui::CBEditItemWindow*>(&edit->view()) : nullptr;
    auto* field = view ? dynamic_cast<QLineEdit*>(view->widget("titleField")) : nullptr;
    auto* ok = window->findChild<QPushButton*>(QStringLiteral("okButton"));
    if (!field || !ok) {
        closeWindow(window);
        return;
    }
    field->selectAll();
    QTest::keyClicks(field, title);
    QTest::mouseClick(ok, Qt::LeftButton);
}

QMenu* menuTitled(Bench& bench, const QString& title) {
    for (QMenu* menu : bench.window->menuBar()->findChildren<QMenu*>())
        if (plain(menu->title()) == title) return menu;
    return nullptr;
}

// One cycle of everyday actions (25): a letter and All, a search and its clearing, two clicks on the title header,
// an edit with OK and one with Cancel, Edit Multiple on three movies, Add Manually, ten windows opened and closed,
// the Templates menu opened, the details pane's context menu shown and hidden.
void everydayCycle(Bench& bench, int cycle) {
    clickLetter(bench, QStringLiteral("W"));
    clickLetter(bench, QStringLiteral("All"));
    searchFor(bench, QStringLiteral("river"));
    searchFor(bench, QString());
    QHeaderView* header = bench.window->listTableView()->header();
    const QPoint titleHeader(header->sectionViewportPosition(0) + 8, header->height() / 2);
    for (int click = 0; click < 2; ++click) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, titleHeader);
        settle(kCycleQuietMs);
    }
    selectRows(bench, 3, 1, kCycleQuietMs);
    cycleWindow(bench, QStringLiteral("Edit…"),
                [&](QWidget* window) { titleAndOK(bench, window, QStringLiteral("Edited %1").arg(cycle)); });
    cycleWindow(bench, QStringLiteral("Edit…"));
    selectRows(bench, 0, 3, kCycleQuietMs);
    cycleWindow(bench, QStringLiteral("Edit Multiple…"));
    selectRows(bench, 3, 1, kCycleQuietMs);
    cycleWindow(bench, QStringLiteral("Add Manually…"));
    for (const char* command :
         {"Manage User Defined Fields…", "Export Text…", "Export…", "Edit Pick Lists…", "Manage Collections…",
          "Database Totals…", "Loan Manager…", "Preferences…", "Field Names…", "Choose Columns..."})
        cycleWindow(bench, QString::fromUtf8(command));
    if (QMenu* templates = menuTitled(bench, QStringLiteral("Templates"))) emit templates->aboutToShow();
    settle(kCycleQuietMs);
    emit bench.window->detailView()->customContextMenuRequested(QPoint(20, 20));
    settle(kCycleQuietMs);
    bench.window->detailsMenu()->hide();
    settle(kCycleQuietMs);
}

// The widgets by class.
std::map<std::string, long> widgetsByClass() {
    std::map<std::string, long> counted;
    for (QWidget* w : QApplication::allWidgets()) ++counted[w->metaObject()->className()];
    return counted;
}

// The cycles, with the heap in use and the widgets counted after each; prints the growth over the last half.
void runLongDay(Bench& bench, int cycles) {
    std::vector<size_t> heap, widgets;
    std::map<std::string, long> atHalf;
    const auto started = Clock::now();
    for (int cycle = 0; cycle <= cycles; ++cycle) {
        if (cycle > 0) everydayCycle(bench, cycle);
        settle(kCycleQuietMs);
        heap.push_back(heapInUse());
        widgets.push_back(static_cast<size_t>(QApplication::allWidgets().size()));
        if (cycle == cycles / 2) atHalf = widgetsByClass();
        if (cycle > 0 && cycle % 50 == 0) {
            std::printf("  (cycle %d: %.1f MB heap in use, %zu widgets, %.0f MB resident, %.0f s)\n", cycle,
                        static_cast<double>(heap.back()) / 1048576.0, widgets.back(), residentMB(),
                        bench::seconds(started));
            std::fflush(stdout);
        }
    }
    const int half = cycles / 2;
    const int span = std::max(1, cycles - half);
    const double heapPerCycle = (static_cast<double>(heap[static_cast<size_t>(cycles)]) -
                                 static_cast<double>(heap[static_cast<size_t>(half)])) /
                                1024.0 / span;
    const double widgetsPerCycle = (static_cast<double>(widgets[static_cast<size_t>(cycles)]) -
                                    static_cast<double>(widgets[static_cast<size_t>(half)])) /
                                   span;
    std::printf("long run: %d cycles, %+.1f kB heap and %+.1f widgets per cycle over the last half\n", cycles,
                heapPerCycle, widgetsPerCycle);
    std::string grown;
    for (const auto& [name, count] : widgetsByClass()) {
        const long more = count - (atHalf.contains(name) ? atHalf[name] : 0);
        if (more != 0) grown += " " + name + " " + (more > 0 ? "+" : "") + std::to_string(more);
    }
    if (!grown.empty()) std::printf("  (the widgets over the last half, by class:%s)\n", grown.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // As the program's start-up does: the heap on large pages and freed large blocks kept.
    platform::restartWithLargeHeapPages(argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::keepFreedLargeBlocks();
    const int movies = argc > 1 ? std::atoi(argv[1]) : 100000;
    int cycles = 200;
    if (const char* env = std::getenv("TROVEX_BENCH_CYCLES")) cycles = std::atoi(env);
    if (argc > 2) cycles = std::atoi(argv[2]);
    const QStringList only = qEnvironmentVariable("TROVEX_BENCH_WINDOWS").split(QLatin1Char('|'), Qt::SkipEmptyParts);
    if (movies < 1) return 2;

    const fs::path large = keptCollection(movies);
    if (large.empty()) return 1;
    const fs::path small = cycles > 0 ? keptCollection(2000) : fs::path();
    if (cycles > 0 && small.empty()) return 1;

    auto bench = std::make_unique<Bench>();
    char pattern[] = "/tmp/trovex-windows-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    bench->folder = pattern;
    if (!bench::benchDefaultsIn(bench->folder.string())) return 1;
    ui::CBApplicationQt qt(argc, argv, bench->application);
    ui::MainQueueBridge bridge;
    bench::NotedMessages messages;
    bench->window = bench::startMainWindow(bench->delegate, bench->application, bench->folder.string());
    // As the program's start installs them, with its main window.
    ui::CBImageTools::install([&bench]() -> QWidget* { return bench->window.get(); },
                              [&bench] { return bench->application.mainWindowDocument(); },
                              bench->delegate.registries());

    std::printf("windows on %d movies, offscreen, window 1200 x 800; usable: no turn over %.0f ms for %.0f ms\n",
                movies, kLongTurnMs, kUsableQuietMs);
    const auto openingStarted = Clock::now();
    openCopy(*bench, large);
    const double openingSeconds = bench::seconds(openingStarted);
    const double afterOpening = residentMB();
    const double heapAfterOpening = static_cast<double>(heapInUse()) / (1024.0 * 1024.0);
    std::printf("  (%d rows, opened and settled in %.0f ms, %.0f MB resident, %.0f MB heap in use)\n", bench->rows(),
                openingSeconds * 1000, afterOpening, heapAfterOpening);
    std::fflush(stdout);

    // Every command that opens a window, in menu order; a row selected first, a tenth of the movies for Edit
    // Multiple.
    QStringList done;
    std::pair<QMenu*, QAction*> print{};
    for (QAction* top : bench->window->menuBar()->actions()) {
        if (!top->menu()) continue;
        for (auto [menu, action] : menuCommands(top->menu())) {
            const QString text = plain(action->text());
            if (!opensMeasuredWindow(text) || done.contains(text)) continue;
            if (!only.isEmpty() &&
                std::none_of(only.begin(), only.end(), [&](const QString& part) { return text.contains(part); }))
                continue;
            done << text;
            if (text.startsWith(QStringLiteral("Choose Sort Fields"))) {
                selectRows(*bench, 3, 1);
                measurePresetSort(menu, action, "title, year");
                // A pick list's sort names, which no column of the movies holds.
                measurePresetSort(menu, action, "location, title",
                                  {QStringLiteral("Location"), QStringLiteral("Title")});
                // The year alone: most movies share a year, and the title decides among them.
                measurePresetSort(menu, action, "year", {QStringLiteral("MovieReleaseYear")});
            }
            if (text == QStringLiteral("Edit Pick Lists…")) {
                measurePickLists(menu, action);
                continue;
            }
            if (text == QStringLiteral("Edit Multiple…")) {
                selectRows(*bench, 0, std::max(2, movies / 10));
                measure(text.toStdString() + " on " + std::to_string(std::max(2, movies / 10)) + " movies",
                        choose(menu, action));
                selectRows(*bench, 3, 1);
                continue;
            }
            if (text == QStringLiteral("Print…")) {
                // Printing the list reads every movie's columns: last, so that what it loads does not hide what
                // the other windows load.
                print = {menu, action};
                continue;
            }
            selectRows(*bench, 3, 1);
            measure(text.toStdString(), choose(menu, action));
            if (text == QStringLiteral("Export Text…")) measureTextExport(*bench, menu, action);
        }
    }
    if (print.second) {
        measure("Print…", choose(print.first, print.second));
        measurePrinting(*bench, print.first, print.second);
    }
    settle();
    // Resident memory holds freed heap the allocator keeps too: the heap in use tells what the program still holds.
    std::printf(
        "all windows: %.0f MB resident, %.0f MB heap in use after every window closed (%.0f MB, %.0f MB after "
        "opening)\n",
        residentMB(), static_cast<double>(heapInUse()) / (1024.0 * 1024.0), afterOpening, heapAfterOpening);
    std::fflush(stdout);
    // For a heap profiler: ends here, so that what it finds still allocated is what the pass left held.
    if (std::getenv("TROVEX_BENCH_STOP_AFTER_PASS")) std::_Exit(0);

    if (cycles > 0) {
        closeCollection(*bench);
        openCopy(*bench, small);
        std::printf("long run on %d movies, 25 actions a cycle\n", bench->rows());
        runLongDay(*bench, cycles);
    }

    ui::setApplicationMainWindow(nullptr);
    closeCollection(*bench);
    ui::CBImageTools::uninstall();
    bench->window.reset();
    ui::uninstallSubsystems();
    std::error_code ec;
    fs::remove_all(bench->folder, ec);
    return 0;
}
