// The text import as a person runs it: File > Import Text in the main window (offscreen), a file of N lines
// "<title>";"<barcode>" chosen and Import pressed, timed until the window has closed, the main window's list shows
// the N new movies and the main queue is idle. Each size runs in a process of its own on a new, empty collection
// and prints "text import of N lines: S s, M MB resident", with the resident memory once settled, and when the
// import window closed (the rest is the main window's work after the import). Beside it, from
// the same run: raw SQLite writing the same rows (every row the import added to the store) into a copy of the store
// as it was before the import, in one transaction.
//
// Own harness: bench_text_import_bench [lines…]   (default: 20000 100000)
// For comparing the stores two versions of the import make: TROVEX_BENCH_KEEP_STORE=path keeps a copy of the
// imported store at path-<lines>.
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchMainWindow.h"
#include "BenchSupport.h"
#include "RawStoreWrite.h"
#include "core/browse/CBOutlineReload.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBMessageService.h"
#include "core/support/CBResources.h"
#include "platform/Allocator.h"
#include "platform/UserDefaults.h"
#include "ui/CBApplicationMain.h"
#include "ui/CBApplicationQt.h"
#include "ui/MainQueueBridge.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/browse/CBListSelection.h"
#include "ui/document/QtWindowController.h"

using namespace trovex;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::raw::check;

// The main queue counts as idle once no turn of it took this long for kQuietMs.
constexpr double kBusyTurnMs = 2;
constexpr double kQuietMs = 400;

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Turns the event loop until done() holds and then nothing has taken kBusyTurnMs for kQuietMs; answers the time
// from started to the end of the last busy turn (or to done(), when later), in ms.
double settle(Clock::time_point started, const std::function<bool()>& done) {
    Clock::time_point lastBusy = started;
    bool finished = false;
    while (true) {
        auto before = Clock::now();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        auto after = Clock::now();
        if (msBetween(before, after) >= kBusyTurnMs) lastBusy = after;
        if (!finished && done()) {
            finished = true;
            if (after > lastBusy) lastBusy = after;
        }
        if (finished && msBetween(lastBusy, after) >= kQuietMs) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return msBetween(started, lastBusy);
}

// ---- The window ----

int runOnce(int argc, char** argv, int lines) {
    char pattern[] = "/tmp/trovex-text-import-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path folder = pattern;
    const std::string file = (folder / "movies.txt").string();
    {
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < lines; ++i) out << '"' << bench::titleOf(i) << "\";\"" << (400000000000LL + i) << "\"\n";
    }
    if (!bench::benchDefaultsIn(folder.string())) return 1;
    const std::string package = (folder / "Bench.tqbx").string();
    auto mainWindow = std::make_unique<bench::BenchMainWindow>(argc, argv, folder.string(), package);
    if (!mainWindow->ok()) return 1;
    ui::CBLayoutWindowController* window = &mainWindow->window();
    auto listShown = [&] { return window->outlineReload() && window->outlineReload()->sessionRestored(); };
    settle(Clock::now(), listShown);
    const int before = window->listModel()->rowCount();
    const std::string store = bench::raw::storeOf(package);
    const std::string rawCopy = (folder / "raw.sqlite").string();
    const std::map<std::string, int64_t> highest = bench::raw::rememberStore(store, rawCopy);

    Clock::time_point started;
    double processorAtStart = 0;
    bench::answerNextModal([&](QWidget* dialog) {
        auto* field = dialog->findChild<QLineEdit*>();
        field->setText(QString::fromStdString(file));
        emit field->editingFinished();
        started = Clock::now();
        processorAtStart = bench::processorSeconds();
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Import")) button->click();
    });
    // When the import window has closed (its last chunk saved, the reload asked for): what comes after it is the
    // main window setting its list up again. Looked for every 10 ms, which costs the import nothing to speak of.
    Clock::time_point windowClosed;
    auto* closing = new QTimer(QCoreApplication::instance());
    QObject::connect(closing, &QTimer::timeout, closing, [&, closing] {
        if (started == Clock::time_point{} || QApplication::activeModalWidget()) return;
        windowClosed = Clock::now();
        closing->stop();
        closing->deleteLater();
    });
    closing->start(10);
    window->actionNamed(QStringLiteral("Import Text…"))->trigger();
    // The list shows the new movies, painted as the screen shows them.
    const double ms = settle(started, [&] {
        if (!listShown() || window->listModel()->rowCount() != before + lines) return false;
        window->listTableView()->viewport()->repaint();
        return true;
    });
    std::printf("text import of %d lines: %.2f s, %ld MB resident\n", lines, ms / 1000.0, bench::residentMegabytes());
    if (windowClosed != Clock::time_point{})
        std::printf("  (the import window closed after %.2f s)\n", msBetween(started, windowClosed) / 1000.0);
    std::printf("  (processor %.2f s, with the quiet %.1f s at the end)\n",
                bench::processorSeconds() - processorAtStart, kQuietMs / 1000.0);
    std::fflush(stdout);
    // One row clicked, leaving the import's selection; then the whole list selected from the keyboard: each until
    // painted and settled (a click also starts the details pane's 0.3 s wait).
    QTreeView* list = window->listTableView();
    auto selectedUntil = [&](Clock::time_point since, int64_t rows) {
        return settle(since, [&] {
            list->viewport()->repaint();
            return ui::CBListSelection::selectedRowCount(*list->selectionModel()) == rows;
        });
    };
    list->scrollTo(list->model()->index(0, 0));
    Clock::time_point since = Clock::now();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    const double oneMs = selectedUntil(since, 1);
    since = Clock::now();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    const double allMs = selectedUntil(since, list->model()->rowCount());
    std::printf("  one row clicked after the import: %.0f ms; then all %d rows selected (Ctrl+A): %.0f ms\n", oneMs,
                list->model()->rowCount(), allMs);
    const bench::raw::Written raw = bench::raw::rawWrite(rawCopy, store, highest);
    std::printf("  raw SQLite writing the same %lld rows in one transaction: %.2f s\n",
                static_cast<long long>(raw.rows), raw.seconds);
    std::printf("  (%d rows listed, %ld MB peak)\n", window->listModel()->rowCount(), bench::peakMegabytes());
    std::fflush(stdout);
    if (const char* keep = std::getenv("TROVEX_BENCH_KEEP_STORE")) {
        sqlite3* db = nullptr;
        const std::string copy = std::string(keep) + "-" + std::to_string(lines);
        std::error_code gone;
        fs::remove(copy, gone);
        check(sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open kept");
        check(sqlite3_exec(db, ("VACUUM INTO '" + copy + "'").c_str(), nullptr, nullptr, nullptr), db, "keep");
        sqlite3_close(db);
    }

    mainWindow.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // As the program's start-up does: the heap on large pages and freed large blocks kept, which the figures must
    // include (TROVEX_BENCH_SYSTEM_ALLOCATOR=1: the system's settings).
    if (!std::getenv("TROVEX_BENCH_SYSTEM_ALLOCATOR")) platform::restartWithLargeHeapPages(argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!std::getenv("TROVEX_BENCH_SYSTEM_ALLOCATOR")) platform::keepFreedLargeBlocks();
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {20000, 100000};
    int failed = 0;
    for (int lines : sizes) {
        // Each size in a fresh process: its resident memory is its own.
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) _exit(runOnce(1, argv, lines));
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("text import of %d lines: failed\n", lines);
            ++failed;
        }
    }
    return failed ? 1 : 0;
}
