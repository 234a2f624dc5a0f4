// The pick-list manager's costs on a large collection: (a) renaming a genre used by half the movies in the value
// panel beside a plain loop marking the same movies dirty, rebuilding their search text and saving; (b) merging
// two genres used by a quarter of the movies each beside that loop over the merged genre's movies; (c) closing
// the manager after the rename beside rebuilding the transients of the renamed genre's movies alone.
// Own harness: bench_picklists_bench [movies]; each phase runs in a child process on a database of its own.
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
#include "core/moviemodel/CBMovie.h"
#include "core/picklists/CBLookupItemListChild.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBResources.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"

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

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 20000;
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
    run(renamePhase, true);
    run(renamePhase, false);
    run(mergePhase, true);
    run(mergePhase, false);
    return 0;
}
