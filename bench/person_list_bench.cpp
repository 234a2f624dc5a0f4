// The person lists of the edit window that fill while typing, over a large store of persons: (a) the two-letter
// fetch cut at its limit, beside raw SQLite reading the same rows and names with the same LIKE and LIMIT; (b) a
// later keystroke filtering a whole fetched set in memory, beside a scan of names folded beforehand. Own harness:
// bench_person_list_bench [persons] (default 200000).
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/editing/CBLazyPersonList.h"
#include "core/model/CBItem.h"
#include "core/moviemodel/CBMovieModel.h"
#include "platform/Text.h"

using namespace trovex;

namespace {

const char* const kFirst[] = {"Ana",  "Bela", "Carl",  "Dana", "Emil",  "Frida", "Goran", "Hana", "Ivo",  "Jana",
                              "Karl", "Lena", "Milan", "Nora", "Oskar", "Petra", "Quinn", "Rosa", "Stan", "Tina"};
const char* const kLast[] = {"Adler", "Brand", "Conti",  "Dorn",   "Eckart", "Fischer", "Grant",
                             "Hagen", "Ibsen", "Jansen", "Keller", "Lund",   "Moran",   "Nagel",
                             "Olsen", "Prinz", "Quast",  "Roth",   "Sander", "Thal"};
// Names of the whole set that (b) filters: few enough to be fetched without the limit.
constexpr int kWholeSet = 499;

double milliseconds(std::chrono::steady_clock::time_point since) { return bench::seconds(since) * 1000; }

void makeStore(const std::string& path, int persons) {
    CBMovieModel::registerClasses();
    auto context = bench::openMovieStore(path);
    for (int i = 0; i < persons; ++i) {
        std::string name = std::string(kFirst[i % 20]) + " " + kLast[(i / 20) % 20] + " " + std::to_string(i);
        if (i < kWholeSet) name = "Xq" + name;
        if (!CBItem::newObjectWithEntityName("Actor", name, context.get())) std::exit(1);
    }
    platform::StoreError error;
    if (!context->save(&error)) {
        std::fprintf(stderr, "save failed: %s\n", error.message.c_str());
        std::exit(1);
    }
}

// The same rows and names as the two-letter fetch, straight from the store file.
double rawFetch(const std::string& path, const std::string& text, size_t* rows) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::exit(1);
    auto start = std::chrono::steady_clock::now();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT a._pk, d.DisplayName FROM Item a JOIN Item d ON d._pk = a._to_Delegate "
                       "WHERE a._entity = (SELECT number FROM _entities WHERE name = 'Actor') "
                       "AND d.DisplayName LIKE ?1 ORDER BY d.DisplayName LIMIT 500",
                       -1, &statement, nullptr);
    const std::string pattern = "%" + text + "%";
    sqlite3_bind_text(statement, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::string> names;
    while (sqlite3_step(statement) == SQLITE_ROW)
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
    sqlite3_finalize(statement);
    double elapsed = milliseconds(start);
    sqlite3_close(db);
    *rows = names.size();
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    const int persons = argc > 1 ? std::atoi(argv[1]) : 200000;
    const std::string folder = (std::filesystem::temp_directory_path() / "trovex-person-bench").string();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/persons.sqlite";
    auto made = std::chrono::steady_clock::now();
    makeStore(path, persons);
    std::printf("%d persons stored in %.1f s\n", persons, bench::seconds(made));

    size_t rawRows = 0;
    double raw = rawFetch(path, "an", &rawRows);
    // A fresh context: nothing of the store is held in memory yet.
    auto context = bench::openMovieStore(path);
    CBLazyPersonList list(*context, "Actor");
    auto start = std::chrono::steady_clock::now();
    size_t fetched = list.typed("an").size();
    double ours = milliseconds(start);
    std::printf("(a) two-letter fetch \"an\": %zu names in %.1f ms; raw SQLite %zu rows in %.1f ms (%.2fx)\n", fetched,
                ours, rawRows, raw, ours / raw);

    // (b) A whole set fetched at two letters, then one keystroke filtering it.
    CBLazyPersonList whole(*context, "Actor");
    const size_t set = whole.typed("xq").size();
    start = std::chrono::steady_clock::now();
    const size_t kept = whole.typed("xqa").size();
    const double filter = milliseconds(start);
    CBLazyPersonList again(*context, "Actor");
    again.typed("xq");
    std::vector<std::string> folded;
    for (const platform::ManagedObjectPtr& person : again.arrangedObjects())
        folded.push_back(platform::Text::toLower(person->valueForKey("DisplayName").stringValue()));
    start = std::chrono::steady_clock::now();
    size_t scanned = 0;
    for (const std::string& name : folded) scanned += name.find("xqa") != std::string::npos;
    const double scan = milliseconds(start);
    std::printf(
        "(b) keystroke filtering %zu fetched names to %zu: %.2f ms (fetches %d); pre-folded scan %zu: %.3f ms\n", set,
        kept, filter, whole.fetchCount(), scanned, scan);
    if (!std::getenv("TROVEX_BENCH_KEEP")) std::filesystem::remove_all(folder);
    return 0;
}
