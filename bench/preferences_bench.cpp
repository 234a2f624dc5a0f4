// The preferences window: (a) building its largest pane offscreen, beside making the same widgets unbound; (b)
// reloading every movie's display texts in main-queue chunks, beside a plain loop over the same fetched items.
// Own harness: bench_preferences_bench [movies].
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBPreferencesRows.h"
#include "core/document/CBTransientsReload.h"
#include "core/model/CBItem.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBResources.h"
#include "platform/UserDefaults.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "ui/CBApplicationQt.h"
#include "ui/MainQueueBridge.h"
#include "ui/document/CBPreferences2Controller.h"

using namespace trovex;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Returns fractional milliseconds, so builds shorter than one millisecond still differ. The steady
// clock is not moved by changes to the system time.
double msSince(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Pane 10's widgets as the builder makes them, with nothing bound.
void makeUnboundPane(QWidget* screen, const std::vector<CBPrefMetadata>& rows) {
    // Running vertical position; each branch places its widget at y and then moves y past it.
    int y = 3;
    QGroupBox* box = nullptr;
    for (const CBPrefMetadata& row : rows) {
        // A row goes into a box only when it asks for one and an earlier header row has made it;
        // otherwise it sits directly on the screen.
        QWidget* parent = row.inBox && box ? static_cast<QWidget*>(box) : screen;
        if (row.controlType == kPrefHeader) {
            box = new QGroupBox(QString::fromStdString(row.labels.front()), screen);
            // The box starts 20 high and grows with each boxed row that follows, since its final
            // height is not known here.
            box->setGeometry(10, y + 10, 620, 20);
            y += 39;
        } else if (row.controlType == kPrefRadioGroup) {
            auto* matrix = new QWidget(parent);
            int count = static_cast<int>(row.labels.size());
            // With three labels the matrix is 65 high, the box grows by 71 and y moves on by 68.
            matrix->setGeometry(10, y, 400, 20 * count + 5);
            auto* group = new QButtonGroup(matrix);
            for (int i = 0; i < count; ++i) {
                auto* button = new QRadioButton(QString::fromStdString(row.labels[static_cast<size_t>(i)]), matrix);
                button->setGeometry(0, 20 * i, 400, 20);
                // Ids start at 1, so the first button has id 1. The group is a child of the matrix
                // and is deleted with it.
                group->addButton(button, i + 1);
            }
            if (box && row.inBox) box->resize(box->width(), box->height() + matrix->height() + 6);
            y += 20 * count + 8;
        } else {
            auto* check = new QCheckBox(QString::fromStdString(row.labels.front()), parent);
            check->setGeometry(10, y, 500, 20);
            if (box && row.inBox) box->resize(box->width(), box->height() + 26);
            y += 23;
        }
    }
}

// fn returns its own time, so it can do setup before starting its clock. Taking the minimum drops
// passes slowed by other work on the machine. The start value of 1e300 is above any real time and
// comes back unchanged when runs is 0.
template <class Fn>
double fastestMs(int runs, Fn fn) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) best = std::min(best, fn());
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int movies = argc > 1 ? std::atoi(argv[1]) : 20000;
    // Must come before the Qt application is constructed, because Qt picks its platform plugin
    // then. A value already set in the environment is kept, so the bench can also run on a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // mkdtemp overwrites the X characters in place, so this has to be a writable array; afterwards
    // it holds the folder's path.
    char pattern[] = "/tmp/trovex-preferences-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path folder = pattern;
    // The standard defaults are reset to the temporary folder and filled from the defaults list
    // before the application objects are created.
    if (!platform::UserDefaults::resetStandardForTesting(folder.string()).ok) return 1;
    if (!CBApplicationDelegate::registerDefaultsList(platform::UserDefaults::standard(),
                                                     CBResources::defaultsListPath())
             .ok)
        return 1;
    // Has to exist before any widget is made. Locals are destroyed in reverse order, so the
    // delegate, the application and the bridge go before it.
    ui::CBApplicationQt qt(argc, argv, CBApplication::shared());
    ui::MainQueueBridge bridge;
    CBApplication application{"bench"};
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), application};
    delegate.init();
    delegate.awakeFromNib();

    // (a) The largest pane, Behaviour (ten rows, four boxes), built 50 times each way.
    {
        auto controller = CBWindowController::modalWindowWithSubClass<ui::CBPreferences2Controller>(delegate);
        controller->loadWindow();
        // The loop after this turns events until the controller reports its screen as current, so
        // the timed builds start from a finished pane.
        controller->window()->show();
        while (!controller->screenIsCurrent()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        std::vector<CBPrefMetadata> rows = CBPreferencesRows::rowsForScreen("10", "Movie");
        // No events are processed between the builds, so the figure covers the buildScreen call
        // alone and not later painting.
        double built = fastestMs(50, [&] {
            auto started = Clock::now();
            controller->buildScreen();
            return msSince(started);
        });
        QWidget plain;
        plain.resize(720, 460);
        double unbound = fastestMs(50, [&] {
            // The previous pass's widgets are removed before the clock starts. Only direct
            // children are listed because deleting a box deletes its contents; a recursive list
            // would delete those a second time.
            qDeleteAll(plain.findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
            auto started = Clock::now();
            makeUnboundPane(&plain, rows);
            return msSince(started);
        });
        std::printf("(a) pane 10 built and bound: fastest of 50 %.2f ms; the same widgets unbound %.2f ms (%.2fx)\n",
                    built, unbound, built / unbound);
        controller->window()->close();
    }

    // (b) Every movie's display texts reloaded.
    const std::string package = (folder / "Bench.tqbx").string();
    CBDocumentError error;
    if (!delegate.newDBWithFilePath(package, &error)) {
        std::fprintf(stderr, "new: %s\n", error.message.c_str());
        return 1;
    }
    std::shared_ptr<CBDocument> document = application.documents().front();
    platform::ManagedObjectContext* context = document->managedObjectContext().get();
    for (int i = 0; i < movies; ++i) {
        auto* movie = dynamic_cast<CBMovie*>(CBItem::newObjectWithEntityName("Movie", context).get());
        movie->setTitle(bench::titleOf(i));
        // Running times go from 60 to 179 and repeat every 120 movies; movie 125 gets 65.
        movie->setValueForKey(platform::Value(int64_t(60 + i % 120)), "RunningTime");
    }
    // The new movies are saved before any timing starts, so the save is in none of the figures.
    if (!document->saveDocument()) return 1;
    // The reload reports its end through the callback, which sets a local by reference, so this
    // must not return before done is true. The time includes the event-loop turns that run the
    // chunks.
    auto reloadIn = [&](size_t chunk) {
        bool done = false;
        auto started = Clock::now();
        (void)CBTransientsReload::reloadAllTransients(
            *document, [&done] { done = true; }, chunk);
        while (!done) QApplication::processEvents(QEventLoop::AllEvents, 5);
        return msSince(started);
    };
    // The fetch is inside the measured time. Fetched objects that are not a CBItem are skipped.
    auto plainLoop = [&] {
        auto started = Clock::now();
        platform::StoreError fetchError;
        for (const auto& item : context->executeFetchRequest(platform::FetchRequest("Item"), &fetchError))
            if (auto* reloadable = dynamic_cast<CBItem*>(item.get())) reloadable->reloadTransients();
        return msSince(started);
    };
    // Taken in turns, so both see the machine alike; the fastest of five each.
    double chunked = 1e300, loop = 1e300, whole = 1e300;
    for (int run = 0; run < 5; ++run) {
        loop = std::min(loop, plainLoop());
        chunked = std::min(chunked, reloadIn(CBTransientsReload::kChunkSize));
        // A chunk size of twice the movie count exceeds the number of movies, for example 40,000
        // for 20,000, so they fit in one chunk.
        whole = std::min(whole, reloadIn(static_cast<size_t>(movies) * 2));
    }
    std::printf("    (all in one turn: %.1f ms)\n", whole);
    // The ratio divides the chunked time by the plain loop, so 1.10x means that chunking costs ten
    // percent more.
    std::printf(
        "(b) %d movies' display texts: in chunks of %zu on the main queue %.1f ms; a plain loop %.1f ms "
        "(%.2fx)\n",
        movies, CBTransientsReload::kChunkSize, chunked, loop, chunked / loop);
    // The document is closed before its folder is deleted, as its package lies inside. With the
    // error code, a failed removal does not throw and the exit status stays 0.
    document->close();
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
