// The edit window's costs on a large collection: (a) the begin of a multiple edit of every movie (its proxy
// lists) beside a plain group-by of the same join rows in SQLite; (b) OK of that edit (a location set, a genre
// ticked, the notes cleared, and the saves) beside a loop making the same changes through the model's setters
// and saving once; (c) Cancel of the same edit beside that loop; (d) the edit window's widgets (offscreen) opened on
// one movie and on every movie, beside (a). Own harness: bench_editing_bench [movies [phase]]; each phase runs in a
// child process on a database of its own.
#include <sqlite3.h>
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/editing/CBEditItemWithOutlets.h"
#include "core/editing/CBEditing.h"
#include "core/model/CBItem.h"
#include "core/moviemodel/CBLookupItemMovie.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBResources.h"
#include "platform/MainQueue.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "ui/editing/CBEditItemWindow.h"

using namespace trovex;
using platform::ManagedObjectPtr;
using platform::ObjectPtr;
using platform::Value;

namespace {

constexpr int kGenres = 30;
constexpr int kGenresPerMovie = 3;
constexpr int kFormats = 8;

// Wall and processor time since it was made; on a busy shared machine the processor time moves less.
struct Timing {
    static double processor() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
    }
    std::chrono::steady_clock::time_point wall0 = std::chrono::steady_clock::now();
    double processor0 = processor();
    std::string text() const {
        char out[64];
        std::snprintf(out, sizeof out, "%.3f s (processor %.3f s)", bench::seconds(wall0), processor() - processor0);
        return out;
    }
};

// The window's widgets, doing nothing.
class QuietView : public CBEditView {
public:
    void makeWindow() override {}
    void setWindowTitle(const std::string&) override {}
    void orderOut() override {}
    void beginSheetWindow() override {}
    void endSheetWindow() override {}
    CBControlValue& control(const std::string& outlet) override { return controls[outlet]; }
    void showMultipleEditHelp(bool) override {}
    void proxiesChanged(const std::string&) override {}
    void setNavigationEnabled(bool, bool) override {}
    void updateButtons(bool, bool) override {}
    void showBarcode(const std::string&) override {}
    std::map<std::string, CBControlValue> controls;
};

// A new database of `count` movies, with the editing subsystem installed and every movie selected in the main
// window.
struct Database {
    CBApplication application{"bench"};
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), application};
    std::shared_ptr<CBDocument> document;
    std::shared_ptr<QuietView> view;
    CBRootItemSelection selection;
    std::string storePath;

    Database(const std::string& folder, int count) {
        (void)CBApplicationDelegate::registerDefaultsList(platform::UserDefaults::standard(),
                                                          CBResources::defaultsListPath());
        platform::UserDefaults::standard().setObject(Value(int64_t{0}), "kPreferencesConfirmOnCancel");
        delegate.init();
        delegate.awakeFromNib();
        bool loaded = false;
        CBSubsystemSeams::shared().mainWindowDidLoadDatabase = [&loaded] { loaded = true; };
        std::string package = folder + "/Bench.tqbx";
        if (!delegate.newDBWithFilePath(package)) {
            std::fprintf(stderr, "cannot make %s\n", package.c_str());
            std::exit(1);
        }
        document = application.documents().front();
        while (!loaded) {
            platform::MainQueue::processPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        document->setApplicationPreference(Value(true), "kPreferencesNeverShowSynchronizeSuggestionMessage");
        storePath = package + "/" + document->storeFileName();
        platform::ManagedObjectContext& context = *document->managedObjectContext();
        std::vector<ManagedObjectPtr> genres, formats;
        for (int i = 0; i < kGenres; ++i)
            genres.push_back(
                CBItem::objectWithEntityName("Genre", "DisplayName", Value("Genre " + std::to_string(i)), &context));
        for (int i = 0; i < kFormats; ++i)
            formats.push_back(
                CBItem::objectWithEntityName("Format", "DisplayName", Value("Format " + std::to_string(i)), &context));
        for (int i = 0; i < count; ++i) {
            auto movie = std::dynamic_pointer_cast<CBMovie>(CBItem::newObjectWithEntityName("Movie", &context));
            movie->setTitle(bench::titleOf(i));
            movie->setValueForKey(Value("Notes of " + std::to_string(i)), "Notes");
            for (int g = 0; g < kGenresPerMovie; ++g)
                movie->addRelatedObject(genres[(i + g * 7) % kGenres].get(), "Genres");
            // The program's adds rank every format they give a movie (a fetched movie without a ranking gets
            // one when its transients load).
            auto* format = dynamic_cast<CBLookupItemMovie*>(formats[i % kFormats].get());
            movie->addRelatedObject(format, "Formats");
            movie->addFormatsToRanking({format});
            movie->updateSearchField();
            selection.listed.push_back(movie);
        }
        if (!document->saveDocument()) std::exit(1);
        selection.selected = selection.listed;
        selection.lastIndexPath = {0};
        CBSubsystemSeams::shared().selectedRootItems = [this] { return selection; };
        CBEditing::installSeams([this] {
            view = std::make_shared<QuietView>();
            return view;
        });
    }
    CBEditItemWithOutlets& window() { return dynamic_cast<CBEditItemWithOutlets&>(*document->editController()); }
    // The edit's changes: a location, a genre ticked, the notes cleared.
    void change() {
        view->controls["locationBox"].text = "Shelf A";
        view->controls["notesView"].clearFlag = true;
        for (const CBProxyPtr& proxy : window().proxies("genresProxy"))
            if (proxy->lastManagedItem()->valueForKey("DisplayName").stringValue() == "Genre 0") proxy->setIsChecked(1);
    }
};

// The baseline of (a): the pick-list join rows grouped by value, straight from the store file.
void rawGroupBy(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::exit(1);
    Timing timing;
    std::vector<std::string> tables;
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' AND name LIKE '\\_link\\_%' ESCAPE '\\'",
                       -1, &list, nullptr);
    while (sqlite3_step(list) == SQLITE_ROW)
        tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
    sqlite3_finalize(list);
    int64_t groups = 0;
    for (const std::string& table : tables) {
        sqlite3_stmt* statement = nullptr;
        std::string sql = "SELECT destination, count(*) FROM \"" + table + "\" GROUP BY destination";
        sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) groups += sqlite3_column_int64(statement, 1) > 0;
        sqlite3_finalize(statement);
    }
    std::string elapsed = timing.text();
    sqlite3_close(db);
    std::printf("  (a) baseline: group-by of the join rows of %zu link tables, %lld groups: %s\n", tables.size(),
                static_cast<long long>(groups), elapsed.c_str());
}

void beginPhase(const std::string& folder, int count) {
    Database db(folder, count);
    rawGroupBy(db.storePath);
    Timing timing;
    db.document->editSelectedRootItems();
    std::string begin = timing.text();
    size_t proxies = 0;
    for (const auto& list : CBEditItemWithOutlets::pickLists()) proxies += db.window().proxies(list.listKey).size();
    std::printf("  (a) begin of a multiple edit of %d movies (%zu pick-list proxies): %s\n", count, proxies,
                begin.c_str());
}

// The baseline of (b) and (c): the same changes through the model's setters, saved once.
void setterLoop(const std::string& folder, int count) {
    Database db(folder, count);
    platform::ManagedObjectContext& context = *db.document->managedObjectContext();
    Timing timing;
    ManagedObjectPtr genre = CBItem::objectWithEntityName("Genre", "DisplayName", Value("Genre 0"), &context);
    ManagedObjectPtr location = CBItem::objectWithEntityName("Location", "DisplayName", Value("Shelf A"), &context);
    for (const ObjectPtr& item : db.selection.selected) {
        auto* movie = dynamic_cast<CBMovie*>(item.get());
        movie->setRelatedObject(location.get(), "Location");
        movie->addRelatedObject(genre.get(), "Genres");
        movie->setValueForKey(Value(std::string()), "Notes");
    }
    if (!db.document->saveDocument()) std::exit(1);
    std::printf("  (b, c) baseline: the same changes through the setters, saved once: %s\n", timing.text().c_str());
}

void okPhase(const std::string& folder, int count, bool ok) {
    Database db(folder, count);
    db.document->editSelectedRootItems();
    long before = bench::peakMegabytes();
    Timing timing;
    db.change();
    if (ok) {
        db.window().commitWindow();
    } else {
        db.window().loadItemFromView();  // what the user typed reaches the movies before the cancel
        long peak = bench::peakMegabytes();
        db.window().cancelWindow();
        std::printf("  (c) undo stack peak: %ld MB above the begin (%ld MB)\n", peak - before, before);
    }
    std::string elapsed = timing.text();
    std::printf("  (%s) %s of the multiple edit of %d movies: %s (peak %ld MB)\n", ok ? "b" : "c",
                ok ? "OK, with its saves," : "Cancel, with its undo and save,", count, elapsed.c_str(),
                bench::peakMegabytes());
}

// A fixed sequence of edits for comparing the stores two builds write: a multiple edit confirmed, another
// cancelled, then one movie edited alone; the store is copied to `copy` for `sqlite3 .dump`.
void storeCopyPhase(const std::string& folder, int count, const std::string& copy) {
    Database db(folder, count);
    db.document->editSelectedRootItems();
    db.change();
    db.window().commitWindow();
    db.document->editSelectedRootItems();
    db.view->controls["locationBox"].text = "Shelf B";
    db.view->controls["countryBox"].text = "Iceland";
    db.window().loadItemFromView();
    db.window().cancelWindow();
    db.selection.selected = {db.selection.listed.front()};
    db.document->editSelectedRootItems();
    db.view->controls["notesView"].text = "Edited alone";
    db.view->controls["countryBox"].text = "Norway";
    db.window().commitWindow();
    while (platform::MainQueue::processPending()) {}
    sqlite3* store = nullptr;
    if (sqlite3_open_v2(db.storePath.c_str(), &store, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::exit(1);
    std::filesystem::remove(copy);
    std::string sql = "VACUUM INTO '" + copy + "'";
    if (sqlite3_exec(store, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) std::exit(1);
    sqlite3_close(store);
    std::printf("  the store after the fixed edits: %s\n", copy.c_str());
}

// (d): the sheet with its widgets, opened on one movie and then on all of them (the window and every list
// filled, the events of its showing handled).
void windowPhase(const std::string& folder, int count) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "bench";
    char* argv[] = {name, nullptr};
    QApplication qt(argc, argv);
    Database db(folder, count);
    CBEditing::installSeams([] { return std::make_shared<ui::CBEditItemWindow>(); });
    auto open = [&db](std::vector<ObjectPtr> selected, const char* what) {
        db.selection.selected = std::move(selected);
        Timing timing;
        db.document->editSelectedRootItems();
        QApplication::processEvents();
        std::printf("  (d) the edit window opened on %s: %s\n", what, timing.text().c_str());
        db.window().cancelWindow();
        while (platform::MainQueue::processPending()) {}
        QApplication::processEvents();
    };
    open({db.selection.listed.front()}, "1 movie");
    open(db.selection.listed, (std::to_string(count) + " movies").c_str());
    CBEditing::removeSeams();
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("trovex-editing-bench-" + std::to_string(count))).string();
    CBMovieModel::registerClasses();
    auto fresh = [&] {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        platform::UserDefaults::resetStandardForTesting(folder);
    };
    // A second argument runs one phase alone (begin, setters, ok, cancel, window), for a profiler; "copy" with
    // a third (a file) runs the fixed edits and copies the store there.
    const std::string only = argc > 2 ? argv[2] : "";
    if (only == "copy") {
        if (argc < 4) return 1;
        fresh();
        storeCopyPhase(folder, count, argv[3]);
        std::filesystem::remove_all(folder);
        return 0;
    }
    auto phase = [&](const char* name, const std::function<void()>& run) {
        if (only.empty() || only == name) bench::inChild([&] { fresh(), run(); });
    };
    std::printf("editing %d movies\n", count);
    phase("begin", [&] { beginPhase(folder, count); });
    phase("setters", [&] { setterLoop(folder, count); });
    phase("ok", [&] { okPhase(folder, count, true); });
    phase("cancel", [&] { okPhase(folder, count, false); });
    phase("window", [&] { windowPhase(folder, count); });
    std::filesystem::remove_all(folder);
    return 0;
}
