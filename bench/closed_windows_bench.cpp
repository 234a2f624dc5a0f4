// What a window keeps once it has closed, on a large collection, through the main window's own actions,
// offscreen: Edit Multiple on 10,000 movies ended by Cancel, and the pick-list manager on its largest lists (each
// opened and closed in turn). For each: "WINDOW: R MB resident before, R MB open, R MB after it closed (+K MB
// kept); heap H MB before, H MB after; objects O before, O after (F faults)". Resident memory is read once the
// main queue has settled after the close.
//
// Own harness: bench_closed_windows_bench [package] [lists…]   (default: the package bench/open_collection_e2e.sh
// makes, in /tmp/trovex-e2e-100000, made with bench_collection_maker when missing; lists "Director" and "Genre").
// It works on a copy of the package.
#include <malloc.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeView>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchMainWindow.h"
#include "BenchSupport.h"
#include "core/browse/CBOutlineReload.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/editing/CBEditItemWithOutlets.h"
#include "core/picklists/CBPickLists.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBResources.h"
#include "platform/Allocator.h"
#include "platform/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "ui/CBApplicationMain.h"
#include "ui/CBApplicationQt.h"
#include "ui/MainQueueBridge.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/editing/CBEditItemWindow.h"
#include "ui/editing/CBEditingWindows.h"

using namespace trovex;
using platform::Value;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Turns the event loop until done() holds and then no turn has taken 2 ms for 400 ms.
void settle(const std::function<bool()>& done = {}) {
    // The quiet period is counted from here. A turn of 2 ms or more, or the moment done() first
    // holds, moves this time forward.
    Clock::time_point lastBusy = Clock::now();
    bool finished = false;
    // There is no time limit, so a caller must pass a condition that does come true. An empty done
    // counts as true on the first turn.
    while (true) {
        auto before = Clock::now();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        auto after = Clock::now();
        if (msBetween(before, after) >= 2) lastBusy = after;
        // done() is asked only until it first holds, and lastBusy then moves to that moment. If it
        // holds at 1,000 ms and the turns after it are short, the function returns at about 1,400
        // ms; a slow turn at 1,200 ms puts that off to about 1,600 ms.
        if (!finished && (!done || done())) {
            finished = true;
            lastBusy = std::max(lastBusy, after);
        }
        if (finished && msBetween(lastBusy, after) >= 400) return;
        // The sleep keeps the loop from spinning, and it lies outside the before/after pair, so it
        // is never taken for a busy turn.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Adds the bytes in use in the heap proper and those in separately mapped blocks, in whole
// megabytes rounded down. Memory that was freed but is still held by the allocator shows in the
// resident figure and not here, which is why both are reported.
long heapMegabytes() {
    struct mallinfo2 info = mallinfo2();
    return static_cast<long>((info.uordblks + info.hblkhd) / (1024 * 1024));
}

// The order of the members matters: delegate is constructed with application, so application has
// to be declared before it. Destruction runs the other way, with document and window going before
// the two.
struct Bench {
    fs::path folder;
    std::string package;
    CBApplication application{"bench"};
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), application};
    std::unique_ptr<ui::CBLayoutWindowController> window;
    std::shared_ptr<CBDocument> document;

    // Needs window to be set. The reload object may still be null while the list starts, which
    // counts as not shown.
    bool listShown() const { return window->outlineReload() && window->outlineReload()->sessionRestored(); }
    // Needs document to be set, so it can be used only between the opening in main and the close
    // at its end.
    platform::ManagedObjectContext& context() const { return *document->managedObjectContext(); }
};

// The figures of the program now.
struct Figures {
    long resident = 0;
    long heap = 0;
    size_t objects = 0;
    size_t faults = 0;
    size_t linkSlots = 0;
    static Figures of(const Bench& bench) {
        // The values fill the fields by position. Several neighbours have the same type, so a
        // field moved above without its value here would still compile and print under the wrong
        // label.
        return {bench::residentMegabytes(), heapMegabytes(), bench.context().registeredObjectCount(),
                bench.context().faultCount(), bench.context().linkSlotHolderCount()};
    }
};

// Only resident memory is given for the open window; heap and objects are compared before and
// after. With 500 MB before, 620 MB open and 530 MB after, the line says +30 MB kept.
void report(const std::string& window, const Figures& before, long open, const Figures& after) {
    std::printf(
        "%s: %ld MB resident before, %ld MB open, %ld MB after it closed (+%ld MB kept); heap %ld MB before, %ld MB "
        "after; objects %zu before, %zu after (%zu faults, %zu with their links read)\n",
        window.c_str(), before.resident, open, after.resident, after.resident - before.resident, before.heap,
        after.heap, before.objects, after.objects, after.faults, after.linkSlots);
    // Flushed so that each window's line appears as soon as it is measured, even when the output
    // goes to a pipe.
    std::fflush(stdout);
}

// Gives null at every stage at which the window is not ready: no edit controller yet, a controller
// or view of another type, or a window not visible yet. That lets settle() ask it again and again
// while the window opens.
ui::CBEditItemWindow* editWindow(Bench& bench) {
    auto* edit = dynamic_cast<CBEditItemWithOutlets*>(bench.document->editController().get());
    auto* window = edit ? dynamic_cast<ui::CBEditItemWindow*>(&edit->view()) : nullptr;
    return window && window->window()->isVisible() ? window : nullptr;
}

// count must be from 1 to the number of rows, as the last row selected is count - 1: 10,000 movies
// are rows 0 to 9,999.
void editMultipleAndCancel(Bench& bench, int count) {
    QTreeView* list = bench.window->listTableView();
    auto* model = bench.window->listModel();
    QItemSelection rows(model->index(0, 0), model->index(count - 1, 0));
    list->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The selection causes work of its own. Letting it finish before the first figures are read
    // keeps that work from being charged to the edit window.
    settle();
    const Figures before = Figures::of(bench);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the key to the list directly, within this call, so the list needs no
    // keyboard focus.
    QApplication::sendEvent(list, &press);
    ui::CBEditItemWindow* edit = nullptr;
    // The condition also stores the window it finds. Since settle() returns only after the
    // condition has held, edit is not null below.
    settle([&] { return (edit = editWindow(bench)) != nullptr; });
    const long open = bench::residentMegabytes();
    auto* cancel = edit->window()->findChild<QPushButton*>(QStringLiteral("cancelButton"), Qt::FindDirectChildrenOnly);
    cancel->click();
    // The edit is over when the document has let go of its edit controller; the quiet time that
    // follows lets deferred deletions run before the figures are read.
    settle([&] { return !bench.document->editController(); });
    report("Edit Multiple on " + std::to_string(count) + " movies, Cancel", before, open, Figures::of(bench));
}

void pickListManager(Bench& bench, const std::string& list) {
    // No settle() is needed first: the edit step and each earlier pick-list step have settled
    // before they reported.
    const Figures before = Figures::of(bench);
    long open = 0;
    // The handler has to be in place before editLookupLists() is called, because it is what
    // measures the open dialog and closes it. It settles first, so that the list's loading is part
    // of the open figure.
    bench::answerNextModal([&](QWidget* dialog) {
        settle();
        open = bench::residentMegabytes();
        dialog->close();
    });
    CBPickLists::editLookupLists(*bench.document, list);
    settle();
    report("pick-list manager, list " + list, before, open, Figures::of(bench));
}

}  // namespace

int main(int argc, char** argv) {
    platform::restartWithLargeHeapPages(argv);
    // Qt chooses its platform when the application object is made, so this must come before that.
    // A value already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::keepFreedLargeBlocks();
    const fs::path source = bench::hundredThousandPackage(argc, argv);
    if (source.empty()) return 1;
    std::vector<std::string> lists;
    // List names start at the second argument, so naming a list means giving the package too. With
    // a package and "Genre", only Genre is measured.
    for (int i = 2; i < argc; ++i) lists.emplace_back(argv[i]);
    if (lists.empty()) lists = {"Director", "Genre"};
    auto bench = std::make_unique<Bench>();
    // mkdtemp writes the folder's name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/trovex-closed-windows-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    bench->folder = pattern;
    bench->package = (bench->folder / source.filename()).string();
    fs::copy(source, bench->package, fs::copy_options::recursive);

    // The settings are placed in the temporary folder before the first one is written below, so
    // they go away with it at the end.
    if (!bench::benchDefaultsIn(bench->folder.string())) return 1;
    // The edit step clicks Cancel and answers no dialog, so a question asked at that point would
    // hold up the run.
    platform::UserDefaults::standard().setObject(Value(int64_t{0}), "kPreferencesConfirmOnCancel");
    ui::CBApplicationQt qt(argc, argv, CBApplication::shared());
    ui::MainQueueBridge bridge;
    bench::NotedMessages messages;
    bench->window = bench::startMainWindow(bench->delegate, bench->application, bench->folder.string());
    // The function reads bench->document each time it is called. It can therefore be installed
    // before the document is opened, and it gives null until then and again once the document is
    // let go.
    ui::CBEditingWindows::install([&bench] { return bench->document.get(); });

    std::printf("the package %s, offscreen, window 1200 x 800\n", source.c_str());
    CBDocumentError error;
    if (!bench->delegate.openDatabaseAtPath(bench->package, &error)) {
        std::fprintf(stderr, "open: %s\n", error.message.c_str());
        return 1;
    }
    bench->document = bench->application.documents().front();
    bench->window->setDocument(bench->document);
    // Waits for the search strings as well as the list; otherwise memory used in regenerating them
    // would be counted against the first window.
    settle([&] { return bench->listShown() && !bench->document->isRegeneratingSearchStrings(); });
    const Figures opened = Figures::of(*bench);
    std::printf("open: %ld MB resident, heap %ld MB, objects %zu (%zu faults)\n", opened.resident, opened.heap,
                opened.objects, opened.faults);

    // A smaller collection is selected whole: 3,000 rows give 3,000 movies, and the report names
    // that number.
    editMultipleAndCancel(*bench, std::min(10000, bench->window->listModel()->rowCount()));
    for (const std::string& list : lists) pickListManager(*bench, list);
    const Figures end = Figures::of(*bench);
    std::printf("all: %ld MB resident (+%ld MB since the opening), heap %ld MB, objects %zu (%zu faults)\n",
                end.resident, end.resident - opened.resident, end.heap, end.objects, end.faults);

    // The teardown goes from the outside in: the application forgets the main window, the window
    // lets go of the document, and only then is the document closed and the window destroyed.
    ui::setApplicationMainWindow(nullptr);
    bench->window->setDocument(nullptr);
    // The exchange empties bench->document before close() runs, so the function given to
    // CBEditingWindows already returns null during the close, while the temporary pointer keeps
    // the document alive until the call ends.
    std::exchange(bench->document, nullptr)->close();
    bench->window.reset();
    ui::uninstallSubsystems();
    std::error_code ignored;
    // With an error code passed, a folder that can't be removed does not throw and does not change
    // the result.
    fs::remove_all(bench->folder, ignored);
    return 0;
}
