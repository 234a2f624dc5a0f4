// Quick-search benchmark, per executed search (a keystroke only restarts the timer), at 20,000 and 100,000
// movies with their search texts: (a) the fetch-level "SearchString.SearchString CONTAINS[cd]" beside raw SQLite
// filtering the same texts through a registered function; (b) the in-memory field predicate (the chosen field
// "Title") over the loaded movies beside a scan of pre-folded titles; (c) the popup's per-keystroke
// MATCHES[cd] ".*\b<word>.*" over the titles beside the same ICU regex on plain strings. Fastest of five runs.
//
//   bench_quicksearch_bench [movies]
#include <sqlite3.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/browse/CBFolderFilters.h"
#include "core/browse/CBQuickSearch.h"
#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/model/CBItem.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/Predicate.h"
#include "platform/Text.h"
#include "platform/TextFolding.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

using namespace trovex;
using platform::ManagedObjectPtr;
using platform::Predicate;
using platform::Value;

namespace {

constexpr int kRuns = 5;
const char* const kNeedle = "river";

double fastest(const std::function<void()>& fn) { return bench::fastestOf(kRuns, fn); }

void saveOrDie(platform::ManagedObjectContext& context) {
    platform::StoreError error;
    if (!context.save(&error)) {
        std::fprintf(stderr, "save: %s\n", error.message.c_str());
        std::exit(1);
    }
}

void makeCollection(const std::string& path, int movies) {
    auto context = bench::openMovieStore(path);
    CBApplication application("bench");
    CBMovieApplicationDelegate delegate(std::make_shared<CBMovieRegistryRows>(), application);
    delegate.init();
    for (int i = 0; i < movies; ++i) {
        ManagedObjectPtr object = CBItem::newObjectWithEntityName("Movie", context.get());
        auto* movie = dynamic_cast<CBMovie*>(object.get());
        movie->setTitle(bench::titleOf(i));
        movie->setMovieReleaseYear(std::to_string(1950 + i % 70));
        movie->setValueForKey(Value(bench::threeWords(i * 7 + 3, " and ")), "Plot");
        movie->updateSearchField();
        if ((i + 1) % 5000 == 0) {
            saveOrDie(*context);
            context->releaseUnusedObjects();
        }
    }
    saveOrDie(*context);
}

std::string singleText(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    return out;
}

void rawContains(sqlite3_context* context, int, sqlite3_value** argv) {
    const auto* predicate = static_cast<const Predicate*>(sqlite3_user_data(context));
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    std::string value(text ? text : "", text ? static_cast<size_t>(sqlite3_value_bytes(argv[0])) : 0);
    sqlite3_result_int(context, predicate->evaluate(Value(value)) ? 1 : 0);
}

// (a) The fetch the folder tree makes for the search: the store and the raw database are opened once, outside
// the timing; each run searches with a new context, so the matching movies are made each time.
void fetchLevel(const std::string& path) {
    auto opened = bench::openMovieStore(path);
    std::shared_ptr<platform::PersistentStoreCoordinator> coordinator = opened->coordinator();
    size_t found = 0;
    double store = fastest([&] {
        platform::ManagedObjectContext context(coordinator);
        auto predicate = CBFolderFilters::predicateForSearchString(kNeedle);
        found = context.executeFetchRequest(platform::FetchRequest("Movie", predicate)).size();
    });
    // The same movie rows with raw SQLite: the search texts filtered by a registered function, joined to their
    // movies, each text column copied out.
    size_t rawFound = 0;
    Predicate contains = *Predicate::parse("SELF CONTAINS[cd] %@", {Value(kNeedle)});
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_create_function_v2(db, "matches", 1, SQLITE_UTF8, &contains, &rawContains, nullptr, nullptr, nullptr);
    std::string movie = singleText(db, "SELECT number FROM _entities WHERE name = 'Movie'");
    // Items and their search texts share the item table.
    std::string sql = "SELECT m.* FROM Item m JOIN Item s ON s._pk = m._to_SearchString WHERE m._entity = " + movie +
                      " AND matches(s.\"SearchString\")";
    double raw = fastest([&] {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "sql: %s: %s\n", sql.c_str(), sqlite3_errmsg(db));
            std::exit(1);
        }
        rawFound = 0;
        std::vector<std::string> texts;
        while (sqlite3_step(s) == SQLITE_ROW) {
            ++rawFound;
            for (int c = 0, n = sqlite3_column_count(s); c < n; ++c)
                if (sqlite3_column_type(s, c) == SQLITE_TEXT)
                    texts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, c)));
        }
        sqlite3_finalize(s);
    });
    sqlite3_close(db);
    std::printf(
        "  (a) fetch SearchString.SearchString CONTAINS[cd] \"%s\": %zu movies %.3f s | raw SQLite %zu rows "
        "%.3f s (%.2fx)\n",
        kNeedle, found, store, rawFound, raw, store / raw);
}

// (b) and (c) over the loaded movies.
void inMemory(const std::string& path) {
    auto context = bench::openMovieStore(path);
    CBApplication application("bench");
    CBMovieApplicationDelegate delegate(std::make_shared<CBMovieRegistryRows>(), application);
    delegate.init();
    std::vector<ManagedObjectPtr> movies = context->executeFetchRequest(platform::FetchRequest("Movie"));
    std::vector<Value> rows(movies.begin(), movies.end());
    std::vector<std::string> titles;
    for (const auto& m : movies) titles.push_back(dynamic_cast<CBMovie*>(m.get())->title());

    auto field = CBFolderFilters::collectiblePredicateForString(kNeedle, "Title", delegate.registries());
    size_t kept = 0;
    double predicate = fastest([&] { kept = field->filter(rows).size(); });
    std::vector<std::string> folded;
    for (const auto& t : titles) folded.push_back(platform::TextFolding::prepared(t, true, true));
    std::string needle = platform::TextFolding::prepared(kNeedle, true, true);
    size_t scanned = 0;
    double scan = fastest([&] {
        scanned = 0;
        for (const auto& t : folded) scanned += t.find(needle) != std::string::npos ? 1 : 0;
    });
    std::printf(
        "  (b) field predicate Title contains[cd] \"%s\" over %zu loaded movies: %zu kept %.1f ms | "
        "pre-folded scan %zu %.1f ms (%.1fx)\n",
        kNeedle, rows.size(), kept, predicate * 1e3, scanned, scan * 1e3, predicate / scan);

    Predicate popup = CBQuickSearch::wordPredicate("outlineTitle", "ri");
    double matchTime = fastest([&] { kept = popup.filter(rows).size(); });
    auto regex = platform::Text::Regex::compile(".*\\bri.*", {.caseInsensitive = true});
    double regexTime = fastest([&] {
        scanned = 0;
        for (const auto& t : titles) scanned += regex->matches(t) ? 1 : 0;
    });
    std::printf(
        "  (c) popup outlineTitle MATCHES[cd] \".*\\bri.*\" over %zu titles: %zu %.1f ms | ICU regex on "
        "plain strings %zu %.1f ms (%.1fx)\n",
        rows.size(), kept, matchTime * 1e3, scanned, regexTime * 1e3, matchTime / regexTime);
}

}  // namespace

int main(int argc, char** argv) {
    CBMovieModel::registerClasses();
    std::vector<int> sizes = argc > 1 ? std::vector<int>{std::atoi(argv[1])} : std::vector<int>{20000, 100000};
    for (int movies : sizes) {
        std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("trovex-quicksearch-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::string path = (dir / "store.sqlite").string();
        std::printf("%d movies\n", movies);
        makeCollection(path, movies);
        fetchLevel(path);
        inMemory(path);
        std::filesystem::remove_all(dir);
    }
    return 0;
}
