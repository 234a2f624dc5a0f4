// What a person does with a large collection once it is open, through the main window's own actions, offscreen:
// open, a letter of the alphabet bar, All, a quick search with Return, clearing it, a barcode typed into the quick
// search with its suggestions on and Return, the same barcode looked up as the loan manager looks one up, a click
// on the title header, an edit of a title with OK (the window up, then OK), Remove of one movie, Add Manually (the
// window up, then a title and OK), the XML export of every movie, and the collection closed and opened again with
// the header sort the clicks stored. Each
// action is timed until the main queue has settled (no turn of 2 ms or more for a while after it), and printed as
// "ACTION: N ms, M MB resident", with raw SQLite doing the same query on a copy of the store beside it where there
// is one. The details pane follows a selection only 0.3 s after its last change, and a list made again (a letter,
// a search, a sort) or an edit, a removal or an add sets the selection again: beside those the part of the time the
// queue stood idle waiting for that timer is printed, with the work before it.
//
// Own harness: bench_everyday_bench [package]   (default: the package bench/open_collection_e2e.sh makes, in
// /tmp/trovex-e2e-100000, made with bench_collection_maker when missing). The actions run on a copy of it.
#include <sqlite3.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BenchMainWindow.h"
#include "BenchSupport.h"
#include "core/browse/CBMainWindowCore.h"
#include "core/browse/CBOutlineReload.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/editing/CBEditItemWithOutlets.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBMessageService.h"
#include "core/support/CBResources.h"
#include "platform/Allocator.h"
#include "platform/UserDefaults.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SQLiteStore.h"
#include "ui/CBApplicationMain.h"
#include "ui/CBApplicationQt.h"
#include "ui/MainQueueBridge.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/QtWindowController.h"
#include "ui/editing/CBEditItemWindow.h"
#include "ui/editing/CBEditingWindows.h"

using namespace trovex;
using platform::Value;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The main queue counts as settled once no turn of it took this long for kQuietMs.
constexpr double kBusyTurnMs = 2;
constexpr double kQuietMs = 400;

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// What settling took, and how much of it was the details pane's wait: the time the queue stood idle until the
// details timer fired (it fires 0.3 s after the last selection change), and the time the action's own work took
// before that wait began.
struct Settled {
    double ms = 0;
    double detailsWaitMs = 0;
    double beforeWaitMs = 0;
};

// Turns the event loop until done() holds and then nothing has taken kBusyTurnMs for kQuietMs; answers the time
// from started to the end of the last busy turn (or to done(), when later). With detailsPending, the turns in
// which the details timer fires are watched: the idle time from the last busy turn before such a turn until it
// counts as the details pane's wait.
Settled settleWatching(Clock::time_point started, const std::function<bool()>& done,
                       const std::function<bool()>& detailsPending) {
    Clock::time_point lastBusy = started;
    bool finished = false;
    bool pending = detailsPending && detailsPending();
    Settled settled;
    while (true) {
        auto before = Clock::now();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        auto after = Clock::now();
        if (detailsPending) {
            const bool stillPending = detailsPending();
            if (pending && !stillPending) {
                // The timer fired in this turn: the queue had stood idle since the last busy turn.
                settled.detailsWaitMs += msBetween(lastBusy, before);
                if (settled.beforeWaitMs == 0) settled.beforeWaitMs = msBetween(started, lastBusy);
            }
            pending = stillPending;
        }
        if (msBetween(before, after) >= kBusyTurnMs) lastBusy = after;
        if (!finished && (!done || done())) {
            finished = true;
            if (after > lastBusy) lastBusy = after;
        }
        if (finished && !pending && msBetween(lastBusy, after) >= kQuietMs) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    settled.ms = msBetween(started, lastBusy);
    return settled;
}

double settle(Clock::time_point started, const std::function<bool()>& done = {}) {
    return settleWatching(started, done, {}).ms;
}

// Answers every alert with its default button, as a person confirming would (Remove's question).
class ConfirmingMessages : public CBMessageService {
public:
    ConfirmingMessages() { CBMessageService::setShared(this); }
    ~ConfirmingMessages() override { CBMessageService::setShared(nullptr); }
    int runAlert(const CBAlert& alert) override {
        std::printf("  (alert \"%s\": answered with its second button)\n", alert.message.c_str());
        return 1;
    }
    int32_t runURLMessage(const CBURLMessage&) override { return 0; }
    CBCheckboxAnswer runCheckboxMessage(const CBCheckboxMessage&) override { return {}; }
};

// ---- Raw SQLite on a copy of the store ----

class RawStore {
public:
    explicit RawStore(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "raw: cannot open %s\n", path.c_str());
            std::exit(1);
        }
    }
    ~RawStore() { sqlite3_close(db_); }
    std::string entity(const char* name) {
        std::string number;
        rows("SELECT number FROM _entities WHERE name = '" + std::string(name) + "'",
             [&](sqlite3_stmt* s) { number = reinterpret_cast<const char*>(sqlite3_column_text(s, 0)); });
        return number;
    }
    // Steps sql to its end, handing each row to sink; answers the rows.
    size_t rows(const std::string& sql, const std::function<void(sqlite3_stmt*)>& sink = {}) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "raw: %s: %s\n", sql.c_str(), sqlite3_errmsg(db_));
            std::exit(1);
        }
        size_t n = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            ++n;
            if (sink) sink(s);
        }
        sqlite3_finalize(s);
        return n;
    }
    // The time of fn, in ms.
    static double timed(const std::function<void()>& fn) {
        auto started = Clock::now();
        fn();
        return msBetween(started, Clock::now());
    }

private:
    sqlite3* db_ = nullptr;
};

// The raw baselines, each the query the action needs answered, read to the end (texts copied out).
struct Baselines {
    double open = 0, letter = 0, search = 0, barcodeSearch = 0, barcode = 0, sort = 0, edit = 0, remove = 0,
           addWindow = 0, add = 0, exportAll = 0, reopenSorted = 0;
};

// The barcode the benchmark types and looks up; one movie of the collection carries it.
constexpr const char* kBarcode = "4006381333931";

// Gives the 500th movie the barcode, in its row and in its search text, as a scan stored with it would.
void storeBarcode(const std::string& storePath) {
    sqlite3* db = nullptr;
    if (sqlite3_open(storePath.c_str(), &db) != SQLITE_OK) std::exit(1);
    const std::string movie = "(SELECT number FROM _entities WHERE name = 'Movie')";
    const std::string victim = "(SELECT _pk FROM Item WHERE _entity = " + movie + " ORDER BY _pk LIMIT 1 OFFSET 499)";
    const std::string sql = "UPDATE Item SET UPC = '" + std::string(kBarcode) + "' WHERE _pk = " + victim +
                            "; UPDATE Item SET SearchString = SearchString || '\n" + kBarcode +
                            "' WHERE _pk = (SELECT _to_SearchString FROM Item WHERE _pk = " + victim + ");";
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot store the barcode: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    sqlite3_close(db);
}

Baselines measureRaw(const std::string& storeCopy) {
    RawStore raw(storeCopy);
    const std::string movie = raw.entity("Movie");
    Baselines b;
    std::vector<std::string> texts;
    auto keepText = [&](sqlite3_stmt* s, int column) {
        if (const unsigned char* t = sqlite3_column_text(s, column))
            texts.emplace_back(reinterpret_cast<const char*>(t));
    };
    // The opening's sorted keys and the first screen's rows.
    b.open = RawStore::timed([&] {
        raw.rows("SELECT _pk FROM Item WHERE _entity = " + movie + " ORDER BY Title");
        raw.rows("SELECT * FROM Item WHERE _entity = " + movie + " ORDER BY Title LIMIT 50");
    });
    // The reopening with the header sort stored (the titles' sort texts, descending): the keys in that order and the
    // first screen's rows.
    b.reopenSorted = RawStore::timed([&] {
        const std::string order = " ORDER BY COALESCE(NULLIF(TitleSort, ''), Title) DESC";
        raw.rows("SELECT _pk FROM Item WHERE _entity = " + movie + order);
        raw.rows("SELECT * FROM Item WHERE _entity = " + movie + order + " LIMIT 50");
    });
    // The movies whose title begins with W, from their titles.
    b.letter = RawStore::timed([&] {
        raw.rows("SELECT _pk, Title, TitleSort FROM Item WHERE _entity = " + movie, [&](sqlite3_stmt* s) {
            const unsigned char* t = sqlite3_column_text(s, 1);
            if (t && (t[0] == 'w' || t[0] == 'W')) keepText(s, 1);
        });
    });
    // The movies whose search text holds "river".
    b.search = RawStore::timed([&] {
        raw.rows(
            "SELECT m._pk, m.Title FROM Item AS m JOIN Item AS s ON s._pk = m._to_SearchString WHERE m._entity = " +
                movie + " AND s.SearchString LIKE '%river%'",
            [&](sqlite3_stmt* s) { keepText(s, 1); });
    });
    // The movies whose search text holds the barcode.
    b.barcodeSearch = RawStore::timed([&] {
        raw.rows(
            "SELECT m._pk, m.Title FROM Item AS m JOIN Item AS s ON s._pk = m._to_SearchString WHERE m._entity = " +
                movie + " AND s.SearchString LIKE '%" + kBarcode + "%'",
            [&](sqlite3_stmt* s) { keepText(s, 1); });
    });
    // The movies whose barcode is the barcode.
    b.barcode = RawStore::timed([&] {
        raw.rows("SELECT _pk, Title FROM Item WHERE _entity = " + movie + " AND UPC = '" + kBarcode + "'",
                 [&](sqlite3_stmt* s) { keepText(s, 1); });
    });
    // Every movie's key in title order, descending.
    b.sort = RawStore::timed([&] {
        raw.rows("SELECT _pk, Title FROM Item WHERE _entity = " + movie + " ORDER BY Title DESC",
                 [&](sqlite3_stmt* s) { keepText(s, 1); });
    });
    int64_t victim = 0;
    raw.rows("SELECT _pk FROM Item WHERE _entity = " + movie + " ORDER BY _pk LIMIT 1 OFFSET 500",
             [&](sqlite3_stmt* s) { victim = sqlite3_column_int64(s, 0); });
    const std::string key = std::to_string(victim);
    // One title changed, its search text rewritten, in one transaction.
    b.edit = RawStore::timed([&] {
        raw.rows("BEGIN");
        raw.rows("UPDATE Item SET Title = 'Edited' WHERE _pk = " + key);
        raw.rows("UPDATE Item SET SearchString = 'edited' WHERE _pk = (SELECT _to_SearchString FROM Item WHERE _pk = " +
                 key + ")");
        raw.rows("COMMIT");
    });
    // One movie and the rows it owns gone, its links removed.
    b.remove = RawStore::timed([&] {
        raw.rows("BEGIN");
        raw.rows("DELETE FROM Item WHERE _to_Movie = " + key);
        raw.rows("DELETE FROM Item WHERE _pk IN (SELECT _to_SearchString FROM Item WHERE _pk = " + key + ")");
        raw.rows("DELETE FROM ItemDelegate WHERE _pk IN (SELECT _to_ItemDelegate FROM Item WHERE _pk = " + key + ")");
        raw.rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE '_link_%'", [&](sqlite3_stmt* s) {
            texts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        });
        raw.rows("DELETE FROM Item WHERE _pk = " + key);
        raw.rows("COMMIT");
    });
    // The highest identifier in use (what the add window needs to come up), and the new movie's rows.
    int64_t highest = 0;
    b.addWindow = RawStore::timed([&] {
        raw.rows(
            "SELECT MAX(d.UniqueID) FROM Item AS m JOIN ItemDelegate AS d ON d._pk = m._to_ItemDelegate WHERE "
            "m._entity = " +
                movie,
            [&](sqlite3_stmt* s) { highest = sqlite3_column_int64(s, 0); });
    });
    b.add = b.addWindow + RawStore::timed([&] {
                raw.rows("BEGIN");
                raw.rows("INSERT INTO ItemDelegate (_entity, UniqueID) SELECT number, " + std::to_string(highest + 1) +
                         " FROM _entities WHERE name = 'ItemDelegate'");
                raw.rows("INSERT INTO Item (_entity, Title, _to_ItemDelegate) VALUES (" + movie +
                         ", 'Added', last_insert_rowid())");
                raw.rows("COMMIT");
            });
    // Every movie row with its crew, people and genre links, as an export reads them.
    b.exportAll = RawStore::timed([&] {
        raw.rows("SELECT * FROM Item WHERE _entity = " + movie, [&](sqlite3_stmt* s) { keepText(s, 2); });
        raw.rows("SELECT * FROM Item WHERE _entity IN (" + raw.entity("Crew") + ", " + raw.entity("CreditPerson") +
                 ", " + raw.entity("SearchString") + ")");
        raw.rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE '_link_%Genre%'",
                 [&](sqlite3_stmt* s) {
                     raw.rows(std::string("SELECT * FROM \"") +
                              reinterpret_cast<const char*>(sqlite3_column_text(s, 0)) + "\"");
                 });
    });
    return b;
}

// ---- The window ----

struct Bench {
    fs::path folder;
    std::string package;
    CBApplication application{"bench"};
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), application};
    std::unique_ptr<ui::CBLayoutWindowController> window;
    std::shared_ptr<CBDocument> document;

    bool listShown() const { return window->outlineReload() && window->outlineReload()->sessionRestored(); }
    int rows() const { return window->listModel()->rowCount(); }
    // The list painted, as the screen shows it once settled.
    void paint() const { window->listTableView()->viewport()->repaint(); }
    // Whether the list is back, painted when it is: what an action that reloads the list waits for.
    bool listPainted() const {
        if (!listShown()) return false;
        paint();
        return true;
    }
    // Whether the details pane waits for its timer (0.3 s after the last selection change).
    bool detailsPending() const { return window->core() && window->core()->details.hasPendingRefresh(); }
};

// Opens the package in the window and waits until the list is painted, the search texts checked and the details
// pane has followed the first selection.
Settled openPackage(Bench& bench) {
    auto started = Clock::now();
    CBDocumentError error;
    if (!bench.delegate.openDatabaseAtPath(bench.package, &error)) {
        std::fprintf(stderr, "open: %s\n", error.message.c_str());
        std::exit(1);
    }
    bench.document = bench.application.documents().front();
    bench.window->setDocument(bench.document);
    return settleWatching(
        started,
        [&] {
            if (!bench.listShown() || bench.document->isRegeneratingSearchStrings()) return false;
            bench.paint();
            return true;
        },
        [&] { return bench.detailsPending(); });
}

void report(const char* action, double ms, const std::string& beside) {
    std::printf("%s: %.0f ms, %ld MB resident%s\n", action, ms, bench::residentMegabytes(), beside.c_str());
    std::fflush(stdout);
}

std::string baseline(double ms) {
    char text[80];
    std::snprintf(text, sizeof text, " (raw SQLite: %.0f ms)", ms);
    return text;
}

// The part of an action's time that is the details pane's prescribed wait, and the work before it.
std::string detailsWait(const Settled& settled) {
    if (settled.detailsWaitMs == 0) return "; the details pane did not wait";
    char text[160];
    std::snprintf(text, sizeof text,
                  "; of which the details pane's 0.3 s wait after the selection: %.0f ms (the work "
                  "before it: %.0f ms)",
                  settled.detailsWaitMs, settled.beforeWaitMs);
    return text;
}

QToolButton* letterButton(Bench& bench, const QString& label) {
    for (QToolButton* button : bench.window->alphabetBar()->findChildren<QToolButton*>())
        if (button->text() == label) return button;
    std::fprintf(stderr, "no alphabet button %s\n", label.toUtf8().constData());
    std::exit(1);
}

// Clicks an alphabet bar button and waits for the list.
Settled clickLetter(Bench& bench, const QString& label) {
    QToolButton* button = letterButton(bench, label);
    auto started = Clock::now();
    QTest::mouseClick(button, Qt::LeftButton);
    return settleWatching(
        started, [&] { return bench.listPainted(); }, [&] { return bench.detailsPending(); });
}

// Types the text into the quick-search field key by key (its suggestions follow each key) and presses Return.
Settled typeAndReturn(Bench& bench, const QString& text) {
    QLineEdit* field = bench.window->searchField();
    field->setFocus();
    auto started = Clock::now();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
    return settleWatching(
        started, [&] { return bench.listPainted(); }, [&] { return bench.detailsPending(); });
}

Settled searchFor(Bench& bench, const QString& text) {
    QLineEdit* field = bench.window->searchField();
    field->setText(text);
    emit field->textEdited(text);
    auto started = Clock::now();
    QTest::keyClick(field, Qt::Key_Return);
    return settleWatching(
        started, [&] { return bench.listPainted(); }, [&] { return bench.detailsPending(); });
}

ui::CBEditItemWindow* editWindow(Bench& bench) {
    auto* edit = dynamic_cast<CBEditItemWithOutlets*>(bench.document->editController().get());
    auto* window = edit ? dynamic_cast<ui::CBEditItemWindow*>(&edit->view()) : nullptr;
    return window && window->window()->isVisible() ? window : nullptr;
}

// Types a title into the open edit window and presses OK: the time until the list has settled.
Settled typeTitleAndOK(Bench& bench, const QString& title) {
    ui::CBEditItemWindow* edit = nullptr;
    settle(Clock::now(), [&] { return (edit = editWindow(bench)) != nullptr; });
    auto* field = dynamic_cast<QLineEdit*>(edit->widget("titleField"));
    field->selectAll();
    QTest::keyClicks(field, title);
    auto* ok = edit->window()->findChild<QPushButton*>(QStringLiteral("okButton"), Qt::FindDirectChildrenOnly);
    auto started = Clock::now();
    QTest::mouseClick(ok, Qt::LeftButton);
    return settleWatching(
        started, [&] { return !bench.document->editController() && bench.listPainted(); },
        [&] { return bench.detailsPending(); });
}

void selectRow(Bench& bench, int row) {
    QTreeView* list = bench.window->listTableView();
    list->selectionModel()->setCurrentIndex(bench.window->listModel()->index(row, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    settle(Clock::now());
}

double exportAll(Bench& bench, const std::string& file) {
    double ms = 0;
    bench::answerNextModal([&](QWidget* dialog) {
        auto* field = dialog->findChild<QLineEdit*>();
        field->setText(QString::fromStdString(file));
        emit field->editingFinished();
        auto started = Clock::now();
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Export")) QTest::mouseClick(button, Qt::LeftButton);
        ms = settle(started, [&] {
            std::ifstream in(file, std::ios::ate);
            if (!in) return false;
            auto size = static_cast<std::streamoff>(in.tellg());
            if (size < 32) return false;
            in.seekg(size - 32);
            std::string tail(32, '\0');
            in.read(tail.data(), 32);
            return tail.find("</movielist></movieinfo>") != std::string::npos;
        });
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Cancel") && button->isVisible()) button->click();
    });
    bench.window->refresh();
    bench.window->actionNamed(QStringLiteral("Export…"))->trigger();
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    // As the program's start-up does: the heap on large pages and freed large blocks kept, which the figures must
    // include (GLIBC_TUNABLES=glibc.malloc.hugetlb=0 runs it on small pages).
    platform::restartWithLargeHeapPages(argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::keepFreedLargeBlocks();
    const fs::path source = bench::hundredThousandPackage(argc, argv);
    if (source.empty()) return 1;
    auto bench = std::make_unique<Bench>();
    char pattern[] = "/tmp/trovex-everyday-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    bench->folder = pattern;
    bench->package = (bench->folder / source.filename()).string();
    fs::copy(source, bench->package, fs::copy_options::recursive);
    const fs::path rawCopy = bench->folder / "raw";
    fs::copy(source, rawCopy, fs::copy_options::recursive);
    for (const fs::path& copy : {fs::path(bench->package), rawCopy})
        for (const auto& entry : fs::directory_iterator(copy))
            if (entry.path().filename().string().ends_with("_data")) {
                storeBarcode(entry.path().string());
                // Opened once as the program would, so that a package made by an earlier version has what the
                // program adds at the first opening (its indexes): the timed opening is an everyday one.
                if (auto store = platform::SQLiteStore::open(entry.path().string(), CBMovieModel::makeModel()))
                    store->close();
            }

    if (!platform::UserDefaults::resetStandardForTesting(bench->folder.string()).ok) return 1;
    if (!CBApplicationDelegate::registerDefaultsList(platform::UserDefaults::standard(),
                                                     CBResources::defaultsListPath())
             .ok)
        return 1;
    ui::CBApplicationQt qt(argc, argv, CBApplication::shared());
    ui::MainQueueBridge bridge;
    ConfirmingMessages messages;
    bench->delegate.init();
    bench->delegate.registries().setCaptionsFilePath((bench->folder / "captions.kwo").string());
    bench->delegate.awakeFromNib();
    ui::installSubsystems(bench->delegate, bench->application);
    // The edit commands act on this window's database (the program's own application object is not this one).
    ui::CBEditingWindows::install([&bench] { return bench->document.get(); });
    bench->window =
        std::make_unique<ui::CBLayoutWindowController>(ui::CBLayoutWindowController::Commands{}, bench->delegate);
    bench->window->resize(1200, 800);
    bench->window->show();
    ui::setApplicationMainWindow(bench->window.get());

    // The raw baselines first, on their own copy, while nothing else runs.
    std::string rawStore;
    for (const auto& entry : fs::directory_iterator(rawCopy))
        if (entry.path().filename().string().ends_with("_data")) rawStore = entry.path().string();
    if (rawStore.empty()) {
        std::fprintf(stderr, "no store in %s\n", rawCopy.c_str());
        return 1;
    }
    const Baselines raw = measureRaw(rawStore);

    std::printf("the package %s, offscreen, window 1200 x 800\n", source.c_str());
    // The opening selects the first movie, so its figure holds the details pane's wait too.
    // For profiling: perf record --control fifo:CTL -D -1 ... with TROVEX_BENCH_PERF_CTL=CTL records the opening
    // alone (with TROVEX_BENCH_PERF_REOPEN set, the reopening with the stored sort alone).
    const char* perfControl = std::getenv("TROVEX_BENCH_PERF_CTL");
    const bool perfAtReopen = std::getenv("TROVEX_BENCH_PERF_REOPEN") != nullptr;
    auto tellPerf = [perfControl](const char* command) {
        if (!perfControl) return;
        if (std::FILE* f = std::fopen(perfControl, "w")) {
            std::fputs(command, f);
            std::fclose(f);
        }
    };
    if (!perfAtReopen) tellPerf("enable\n");
    const Settled opened = openPackage(*bench);
    if (!perfAtReopen) tellPerf("disable\n");
    report("open", opened.ms, baseline(raw.open) + detailsWait(opened));
    const int all = bench->rows();
    std::printf("  (%d rows)\n", all);
    // For profiling the opening alone: the collection closed and opened again, the rest of the sequence left out.
    if (const char* openings = std::getenv("TROVEX_BENCH_OPENINGS")) {
        for (int n = std::atoi(openings); n > 1; --n) {
            bench->window->setDocument(nullptr);
            std::exchange(bench->document, nullptr)->close();
            settle(Clock::now());
            const Settled again = openPackage(*bench);
            report("open", again.ms, detailsWait(again));
        }
        std::printf("peak memory %ld MB\n", bench::peakMegabytes());
        ui::setApplicationMainWindow(nullptr);
        bench->window->setDocument(nullptr);
        std::exchange(bench->document, nullptr)->close();
        bench->window.reset();
        ui::uninstallSubsystems();
        std::error_code ec;
        fs::remove_all(bench->folder, ec);
        return 0;
    }

    const Settled letter = clickLetter(*bench, QStringLiteral("W"));
    report("letter W", letter.ms, baseline(raw.letter) + detailsWait(letter));
    std::printf("  (%d rows)\n", bench->rows());
    const Settled allRows = clickLetter(*bench, QStringLiteral("All"));
    report("All", allRows.ms, detailsWait(allRows));
    const Settled searched = searchFor(*bench, QStringLiteral("river"));
    report("search \"river\" with Return", searched.ms, baseline(raw.search) + detailsWait(searched));
    std::printf("  (%d rows)\n", bench->rows());
    const Settled cleared = searchFor(*bench, QString());
    report("clear the search", cleared.ms, detailsWait(cleared));
    std::printf("  (%d rows)\n", bench->rows());

    // With the suggestions on, as a person who types sees them.
    bench->document->setApplicationPreference(Value(int64_t{1}), "kPreferencesQuickSearchUsage");
    const Settled barcode = typeAndReturn(*bench, QString::fromLatin1(kBarcode));
    report("a barcode typed into the quick search + Return", barcode.ms,
           baseline(raw.barcodeSearch) + detailsWait(barcode));
    std::printf("  (%d rows)\n", bench->rows());
    bench->window->searchField()->clear();
    searchFor(*bench, QString());
    bench->document->setApplicationPreference(Value(), "kPreferencesQuickSearchUsage");

    auto started = Clock::now();
    const size_t lent = bench->document->managedObjectContext()
                            ->executeFetchRequest(platform::FetchRequest(
                                "Movie", platform::Predicate::parse("%K == %@", {Value("UPC"), Value(kBarcode)})))
                            .size();
    report("a barcode looked up as the loan manager does", msBetween(started, Clock::now()), baseline(raw.barcode));
    std::printf("  (%zu found)\n", lent);

    QHeaderView* header = bench->window->listTableView()->header();
    const QPoint titleHeader(header->sectionViewportPosition(0) + 8, header->height() / 2);
    // Each click is an action of its own: ascending, then descending.
    for (const char* action : {"header sort (title)", "header sort (a second click: descending)"}) {
        started = Clock::now();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, titleHeader);
        const Settled sorted = settleWatching(
            started, [&] { return bench->listPainted(); }, [&] { return bench->detailsPending(); });
        report(action, sorted.ms, baseline(raw.sort) + detailsWait(sorted));
    }

    selectRow(*bench, 3);
    started = Clock::now();
    QTest::keyClick(bench->window->listTableView(), Qt::Key_Return);
    report("edit window up", settle(started, [&] { return editWindow(*bench) != nullptr; }), "");
    const Settled edited = typeTitleAndOK(*bench, QStringLiteral("An edited title"));
    report("edit a title and OK", edited.ms, baseline(raw.edit) + detailsWait(edited));

    selectRow(*bench, 5);
    started = Clock::now();
    bench->window->actionNamed(QStringLiteral("Remove…"))->trigger();
    const Settled removed = settleWatching(
        started, [&] { return bench->listPainted(); }, [&] { return bench->detailsPending(); });
    report("remove one movie", removed.ms, baseline(raw.remove) + detailsWait(removed));

    started = Clock::now();
    bench->window->actionNamed(QStringLiteral("Add Manually…"))->trigger();
    const double windowUp = settle(started, [&] { return editWindow(*bench) != nullptr; });
    report("Add Manually: the window up", windowUp, baseline(raw.addWindow));
    report("add window up", windowUp, "");
    const Settled added = typeTitleAndOK(*bench, QStringLiteral("Added by hand"));
    report("add one movie (Add Manually, title, OK)", windowUp + added.ms,
           baseline(raw.add) + " = the window up " + std::to_string(static_cast<int>(windowUp)) + " ms + OK " +
               std::to_string(static_cast<int>(added.ms)) + " ms" + detailsWait(added));
    std::printf("  (%d rows of %d at the start)\n", bench->rows(), all);

    // The first letter after the saves reads what the saves made stale (the titles, the keys in title order, the
    // header's sort order) once again; All after it.
    for (const char* letter : {"W", "All"}) {
        const Settled clicked = clickLetter(*bench, QString::fromLatin1(letter));
        report(letter == std::string("W") ? "letter W after those saves, the header sort kept" : "All after it",
               clicked.ms, detailsWait(clicked));
    }
    report("export all to XML", exportAll(*bench, (bench->folder / "all.xml").string()), baseline(raw.exportAll));

    // The collection closed and opened again: the list comes back sorted by the header the clicks stored.
    bench->window->setDocument(nullptr);
    std::exchange(bench->document, nullptr)->close();
    settle(Clock::now());
    if (perfAtReopen) tellPerf("enable\n");
    const Settled reopened = openPackage(*bench);
    if (perfAtReopen) tellPerf("disable\n");
    report("reopen with the header sort stored (title, descending)", reopened.ms,
           baseline(raw.reopenSorted) + detailsWait(reopened));
    std::printf("  (%d rows)\n", bench->rows());
    std::printf("peak memory %ld MB\n", bench::peakMegabytes());

    ui::setApplicationMainWindow(nullptr);
    bench->window->setDocument(nullptr);
    bench->document.reset();
    for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(bench->application.documents())) d->close();
    bench->window.reset();
    ui::uninstallSubsystems();
    std::error_code ec;
    fs::remove_all(bench->folder, ec);
    return 0;
}
