// Browse benchmark: a collection of movies shaped as the store benchmark's (10 credits of which one is the
// director, 3 of 30 shared genres) with a user-defined pick list, in phases apart, each in a child process:
// (a) the folder tree's root fetch, with the first level's relationship (the genres and their names) prefetched,
// beside raw SQLite reading the same movie, link, genre and name rows; (b) filing the loaded movies into
// folders by genre, director, first letter and the pick list, beside a plain group-by of the same values. The
// pick list's first filing, which also reads every movie's stored state, is timed beside its second. (c) The statistics pane's
// counting by genre and by director: the one-level tree (no "[None]" folder, built at once) with its fetch and
// the pie's and bars' data, beside raw SQLite counting the same with GROUP BY; then the same on loaded movies
// beside a plain count.
//
//   bench_browse_bench [movies]
//
// For profiling: TROVEX_BENCH_KEEP=1 keeps the collection it made and uses a kept one instead of making it again;
// TROVEX_BENCH_ONLY=fetch, =tree, =filing or =statistics runs that part of the object store's phases alone, in the benchmark's
// own process.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "BenchSupport.h"
#include "core/browse/CBFolderTree.h"
#include "core/browse/CBSortDescriptor.h"
#include "core/browse/CBStatistics.h"
#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/model/CBItem.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedFields.h"
#include "core/model/CBUserDefinedLookupItem.h"
#include "core/model/CBUserDefinedValue.h"
#include "core/moviemodel/CBActor.h"
#include "core/moviemodel/CBCreditPerson.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/UserDefaults.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

using namespace trovex;
using platform::ManagedObject;
using platform::ManagedObjectContext;
using platform::ManagedObjectPtr;
using platform::Value;

namespace {

constexpr int kCast = 9;  // and one director: 10 credits
constexpr int kGenres = 30;
// The genres of a movie are 7 apart, so three of them never coincide among 30.
constexpr int kGenresPerMovie = 3;
constexpr int kActors = 5000;
constexpr int kDirectors = 2000;
constexpr int kShelves = 12;
using bench::processorSeconds;
using bench::seconds;
using bench::titleOf;

// Elapsed and processor seconds of one call.
struct Timing {
    double elapsed = 0, processor = 0;
};
// The processor time is read outside the elapsed clock: first before it starts and again after it
// has stopped, since the braces are evaluated from left to right. Reading it therefore adds
// nothing to the elapsed figure.
Timing timed(const std::function<void()>& fn) {
    double p0 = processorSeconds();
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return {seconds(t0), processorSeconds() - p0};
}
// Several runs of one measurement: the first (in a fresh process, when its memory is touched for the first time)
// and the fastest (the steadiest figure on a machine busy with other work).
struct Runs {
    // A negative elapsed time marks that no run has been added yet, and 1e9 lets any real run
    // become the fastest.
    Timing first{-1, -1}, fastest{1e9, 1e9};
    void add(Timing t) {
        if (first.elapsed < 0) first = t;
        // Elapsed and processor time take their minimum separately, so the two fastest figures may
        // come from different runs.
        fastest.elapsed = std::min(fastest.elapsed, t.elapsed);
        fastest.processor = std::min(fastest.processor, t.processor);
    }
    std::string text() const {
        char line[160];
        std::snprintf(line, sizeof line, "first %.3f s (processor %.3f s), fastest %.3f s (processor %.3f s)",
                      first.elapsed, first.processor, fastest.elapsed, fastest.processor);
        return line;
    }
};
// Runs the call several times in this process and drops the first figure unless it is the fastest.
// `runs` must be at least 1, or the answer stays at 1e9.
Timing best(int runs, const std::function<void()>& fn) {
    Runs all;
    for (int i = 0; i < runs; ++i) all.add(timed(fn));
    return all.fastest;
}

using bench::inChild;

void saveOrDie(ManagedObjectContext& context) {
    platform::StoreError error;
    if (!context.save(&error)) {
        std::fprintf(stderr, "save: %s\n", error.message.c_str());
        std::exit(1);
    }
}

// The delegate the tree reads: registries, the movie entity, crew roles and the database's user-defined fields.
struct Application {
    // Declared before the delegate, which is constructed with a reference to it; members are built
    // in the order of their declaration.
    CBApplication application{"bench"};
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), application};
    explicit Application(ManagedObjectContext* context) {
        delegate.init();
        // A null context skips the loading, as makeCollection needs while the new store has no
        // fields yet. A failed load is reported and the run goes on; the phases that need the
        // Shelf field look for it themselves.
        if (context && !delegate.userDefinedFields().loadUserDefinedFields(*context))
            std::fprintf(stderr, "the user-defined fields could not be read\n");
    }
};

// ---- The collection ----

void makeCollection(const std::string& path, int movies) {
    auto context = bench::openMovieStore(path);
    Application app(nullptr);
    // Owns the shared actors, directors and genres. The lists below hold bare pointers to them,
    // which must stay valid across the releaseUnusedObjects calls in the loop.
    std::vector<ManagedObjectPtr> keep;
    // Answers a bare pointer to the object just put into `keep`. The pointer survives the growth
    // of the vector, because the vector moves its shared pointers and not the objects.
    auto named = [&](const char* entity, const std::string& name) {
        keep.push_back(CBItem::objectWithEntityName(entity, "DisplayName", Value(name), context.get()));
        return keep.back().get();
    };
    std::vector<CBActor*> actors;
    for (int i = 0; i < kActors; ++i)
        actors.push_back(dynamic_cast<CBActor*>(named("Actor", "Actor " + std::to_string(i))));
    std::vector<CBCreditPerson*> directors;
    for (int i = 0; i < kDirectors; ++i)
        directors.push_back(dynamic_cast<CBCreditPerson*>(named("CreditPerson", "Director " + std::to_string(i))));
    std::vector<ManagedObject*> genres;
    for (int i = 0; i < kGenres; ++i) genres.push_back(named("Genre", "Genre " + std::to_string(i)));
    auto key = CBUserDefinedField::generateMetaKey(*context);
    auto shelf = app.delegate.userDefinedFields().addUserDefinedField(*key, "Shelf", 1, "1", 0, *context);
    std::vector<std::shared_ptr<CBUserDefinedLookupItem>> shelves;
    for (int i = 0; i < kShelves; ++i) {
        // The name is set through the Delegate relationship, and the meta key ties the value to
        // the Shelf field made above.
        Value::Dictionary properties{{"Delegate.DisplayName", Value("Shelf " + std::to_string(i))},
                                     {"FieldMetaKey", Value(shelf->metaKey())}};
        shelves.push_back(std::dynamic_pointer_cast<CBUserDefinedLookupItem>(
            CBItem::objectWithEntityName("UserDefinedLookupItem", properties, context.get())));
    }
    // The shared objects are saved before the clock starts, so the time printed is that of the
    // movies.
    saveOrDie(*context);
    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < movies; ++i) {
        ManagedObjectPtr object = CBItem::newObjectWithEntityName("Movie", context.get());
        auto* movie = dynamic_cast<CBMovie*>(object.get());
        movie->setTitle(titleOf(i));
        // Years run from 1950 to 2019 and repeat after 70 movies. Many movies therefore share a
        // year, which gives the sorts by year and title ties to settle.
        movie->setMovieReleaseYear(std::to_string(1950 + i % 70));
        // Nine consecutive actors, starting 13 further on for the next movie: movie 0 gets actors
        // 0 to 8 and movie 1 gets 13 to 21. The remainder wraps at 5000, and no actor occurs twice
        // in one cast.
        for (int c = 0; c < kCast; ++c)
            movie->addCast(actors[(i * 13 + c) % kActors], "Character " + std::to_string(c));
        // Role 1 is what the group-bys and the SQL below test for to find directors. As 7 and 2000
        // share no factor, 2000 movies in a row use each director once, so 20000 movies give each
        // of them 10.
        movie->addCrew(directors[(i * 7) % kDirectors], 1);
        // Movie 0 gets genres 0, 7 and 14, and movie 25 gets 25, 2 and 9. The links spread evenly:
        // 20000 movies have 60000 links, or about 2000 movies to a genre.
        for (int g = 0; g < kGenresPerMovie; ++g) movie->addRelatedObject(genres[(i + g * 7) % kGenres], "Genres");
        // The pick-list value as the program stores it: the value's id in the movie's stored state.
        auto& chosen = shelves[static_cast<size_t>(i % kShelves)];
        auto value = std::make_unique<CBUserDefinedValue>();
        value->setFieldMetaKey(shelf->metaKey());
        value->setContext(context.get());
        value->setStrValue(std::to_string(chosen->uniqueIDValue()));
        movie->addUserDefinedValueToValues(std::move(value));
        // The choice is recorded a second time as a relationship from the pick-list value to the
        // movie, beside the id stored above.
        chosen->addItemsObject(movie);
        movie->setUDFXML(false);
        // Every movie the program stores has its search text (a load or an edit makes it).
        movie->updateSearchField();
        // Saving in batches bounds the memory: once written, the movies that nothing here holds
        // can be let go. The save comes first, so that no unsaved movie is pending when objects
        // are released.
        if ((i + 1) % 5000 == 0) {
            saveOrDie(*context);
            context->releaseUnusedObjects();
        }
    }
    // Writes the movies after the last full batch. With 12000 movies the loop saves at 5000 and
    // 10000, and this call saves the remaining 2000.
    saveOrDie(*context);
    std::printf("made %d movies in %.1f s\n", movies, seconds(started));
}

// ---- (a) The root fetch ----

void storeRootFetch(const std::string& path, int runs) {
    Runs all;
    size_t count = 0, links = 0;
    for (int run = 0; run < runs; ++run) {
        // A new context for each run starts with none of the movies loaded. Opening it and setting
        // up the delegate stay outside the timed call.
        auto context = bench::openMovieStore(path);
        Application app(context.get());
        Timing t = timed([&] {
            CBFolderTreeSource source;
            source.context = context.get();
            source.delegate = &app.delegate;
            // The tree's own fetch: every movie, the first level's genres and their names read with it.
            CBFolderTree tree(source, std::vector<std::string>{"Genre"}, true, false);
            // The root's items are the movies fetched, so the count shows that the tree covered
            // the whole collection.
            count = tree.root().rootItems().size();
        });
        // The links are counted after the clock has stopped. The collection has three to a movie,
        // so 20000 movies should print 60000.
        links = 0;
        for (const ManagedObjectPtr& movie : context->objectsOfEntity("Movie"))
            links += movie->relatedObjects("Genres").size();
        all.add(t);
    }
    std::printf("  (a) tree: fetch %zu movies with %zu genre links and file them by genre: %s\n", count, links,
                all.text().c_str());
}

// The fetch without a tree or a delegate. Set against storeRootFetch, it shows how much of that
// time goes into building the tree and filing.
void storeFetchOnly(const std::string& path, int runs) {
    Runs all;
    size_t count = 0;
    for (int run = 0; run < runs; ++run) {
        auto context = bench::openMovieStore(path);
        Timing t = timed([&] {
            platform::FetchRequest request("Movie");
            // A genre keeps its name on its Delegate object, so the path has two steps. With
            // "Genres" alone the names would not be part of the request.
            request.setRelationshipKeyPathsForPrefetching({"Genres.Delegate"});
            // The result is a temporary, so letting go of the list is timed as well.
            count = context->executeFetchRequest(request).size();
        });
        all.add(t);
    }
    std::printf("  (a) store: fetch %zu movies with Genres.Delegate prefetched: %s\n", count, all.text().c_str());
}

// Reads every column of every row a query answers, as the store reads them into values.
size_t readRows(sqlite3* db, const std::string& sql, std::vector<std::string>& texts, std::vector<double>& numbers) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "sql: %s: %s\n", sql.c_str(), sqlite3_errmsg(db));
        std::exit(1);
    }
    size_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        ++rows;
        for (int c = 0, n = sqlite3_column_count(statement); c < n; ++c) {
            switch (sqlite3_column_type(statement, c)) {
                case SQLITE_INTEGER: numbers.push_back(static_cast<double>(sqlite3_column_int64(statement, c))); break;
                case SQLITE_FLOAT: numbers.push_back(sqlite3_column_double(statement, c)); break;
                case SQLITE_TEXT:
                    texts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)),
                                       static_cast<size_t>(sqlite3_column_bytes(statement, c)));
                    break;
                default: break;
            }
        }
    }
    sqlite3_finalize(statement);
    return rows;
}

// Answers the first text found, or else the first number written as an integer, or else an empty
// string. The cast matters: the double 7 must become "7" and not "7.000000", because the result is
// put into further SQL and compared with other texts.
std::string singleText(sqlite3* db, const std::string& sql) {
    std::vector<std::string> texts;
    std::vector<double> numbers;
    readRows(db, sql, texts, numbers);
    if (!texts.empty()) return texts.front();
    return numbers.empty() ? std::string() : std::to_string(static_cast<int64_t>(numbers.front()));
}

void rawRootFetch(const std::string& path, int runs) {
    Runs all;
    size_t movies = 0, links = 0;
    for (int run = 0; run < runs; ++run) {
        sqlite3* db = nullptr;
        // Opened for reading alone, so the baseline cannot change the collection that later phases
        // use.
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        // The entity numbers and the name of the link table are looked up before the clock starts.
        // The store keeps the entities as rows of one Item table, told apart by the `_entity`
        // column.
        std::string movie = singleText(db, "SELECT number FROM _entities WHERE name = 'Movie'");
        std::string genre = singleText(db, "SELECT number FROM _entities WHERE name = 'Genre'");
        // In LIKE an underscore matches any one character, so the pattern is a little wider than
        // it looks. It needs "Genre" to come before "Movie" in the table's name.
        std::string link = singleText(db,
                                      "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE "
                                      "'_link_%Genre%Movie%'");
        // The lists are created and destroyed inside the call, so the allocation and release of
        // the values count, as they do for the store's objects.
        Timing t = timed([&] {
            std::vector<std::string> texts;
            std::vector<double> numbers;
            movies = readRows(db, "SELECT * FROM Item WHERE _entity = " + movie, texts, numbers);
            links = readRows(db, "SELECT source, destination FROM \"" + link + "\"", texts, numbers);
            readRows(db, "SELECT * FROM Item WHERE _entity = " + genre, texts, numbers);
            // The names are not in the genre rows themselves but in the rows that `_to_Delegate`
            // points to, so they take a fourth query.
            readRows(db,
                     "SELECT * FROM Item WHERE _pk IN (SELECT _to_Delegate FROM Item WHERE _entity = " + genre + ")",
                     texts, numbers);
        });
        sqlite3_close(db);
        all.add(t);
    }
    std::printf("  (a) raw SQLite: %zu movie rows, %zu genre link rows, the genres and their name rows: %s\n", movies,
                links, all.text().c_str());
}

// ---- (b) Filing the loaded movies ----

void filing(const std::string& path) {
    auto context = bench::openMovieStore(path);
    Application app(context.get());
    platform::FetchRequest request("Movie");
    request.setRelationshipKeyPathsForPrefetching({"Genres.Delegate", "Crew.CreditPerson.Delegate"});
    // This list holds the movies until the function ends, which keeps them loaded for the trees
    // and the group-bys that follow.
    std::vector<ManagedObjectPtr> movies = context->executeFetchRequest(request);
    auto field = app.delegate.findUserDefinedFieldByFieldName("Shelf");
    if (!field) {
        std::fprintf(stderr, "no Shelf field\n");
        std::exit(1);
    }

    CBFolderTreeSource source;
    source.context = context.get();
    source.delegate = &app.delegate;

    // The pick list's first filing reads every movie's stored state (its user-defined values); the second one,
    // on the same movies, has them read already. Both trees fetch the held movies again for their root.
    Timing first = timed([&] { CBFolderTree tree(source, std::vector<std::string>{"Shelf"}, true, false); });
    Timing second = timed([&] { CBFolderTree tree(source, std::vector<std::string>{"Shelf"}, true, false); });
    std::printf(
        "  (b) the pick list's first filing of %zu movies (their stored state read): %.3f s (processor %.3f s); "
        "the second: %.3f s (processor %.3f s)\n",
        movies.size(), first.elapsed, first.processor, second.elapsed, second.processor);
    // One folder key with a hand-written grouping by the same value. `plain` answers its number of
    // groups, printed beside the tree's folder count so that a difference in the work done is
    // visible.
    struct Level {
        const char* key;
        std::function<size_t()> plain;
    };
    // The lambdas refer to the local movies and field, so the list must not outlive this function.
    const std::vector<Level> levels = {
        {"Genre",
         [&] {
             // A movie goes into the list of each of its three genres, so the groups hold three
             // times as many entries as there are movies.
             std::unordered_map<ManagedObject*, std::vector<ManagedObjectPtr>> groups;
             for (const ManagedObjectPtr& m : movies)
                 for (ManagedObject* g : m->relatedObjects("Genres")) groups[g].push_back(m);
             return groups.size();
         }},
        {"Director",
         [&] {
             std::unordered_map<ManagedObject*, std::vector<ManagedObjectPtr>> groups;
             for (const ManagedObjectPtr& m : movies)
                 for (ManagedObject* credit : m->relatedObjects("Crew"))
                     if (credit->valueForKey("RoleID").integerValue() == 1)
                         groups[credit->relatedObject("CreditPerson")].push_back(m);
             return groups.size();
         }},
        {"Title First Letter",
         [&] {
             std::unordered_map<std::string, std::vector<ManagedObjectPtr>> groups;
             for (const ManagedObjectPtr& m : movies)
                 if (auto letter = dynamic_cast<CBCollectible&>(*m).titleFirstLetter()) groups[*letter].push_back(m);
             return groups.size();
         }},
        {"Shelf",
         [&] {
             // Groups by the stored text, which is the id of the pick-list value and not its name.
             std::unordered_map<std::string, std::vector<ManagedObjectPtr>> groups;
             for (const ManagedObjectPtr& m : movies)
                 if (CBUserDefinedValue* v = dynamic_cast<CBItem&>(*m).getUserDefinedValueForField(*field))
                     groups[v->strValue()].push_back(m);
             return groups.size();
         }},
    };
    for (const Level& level : levels) {
        // Building the tree fetches the movies, so it is done once and left out of the timing; the
        // runs below repeat just buildStructure on the same root. The arguments true and false are
        // the reverse of those of the counting tree in loadedStatistics.
        CBFolderTree tree(source, std::vector<std::string>{level.key}, true, false);
        size_t folders = 0;
        Timing filed = best(5, [&] {
            tree.buildStructure(tree.root(), true);
            // childFolders can be null, in which case the folders are counted as 0.
            folders = tree.root().childFolders() ? tree.root().childFolders()->size() : 0;
        });
        size_t groups = 0;
        Timing plain = best(5, [&] { groups = level.plain(); });
        // The closing ratio divides processor times, not elapsed ones, so that other work on the
        // machine distorts it less.
        std::printf(
            "  (b) %-18s tree %zu folders %.1f ms (processor %.1f ms); plain group-by %zu groups %.1f ms "
            "(processor %.1f ms): %.1fx\n",
            level.key, folders, filed.elapsed * 1000, filed.processor * 1000, groups, plain.elapsed * 1000,
            plain.processor * 1000, filed.processor / plain.processor);
    }
}

// ---- (c) Statistics: the one-level counting tree (showEmpty NO, alwaysBuild YES) and the graphs' data ----

// The pie's 15 entries (the rest as "Others") and the bars' 150, by count, largest first.
size_t graphData(const CBFolder& root) {
    // Both sets of data are always made. The answer is the number of bars, or 0 when either set is
    // missing, so a failure shows in the printed count.
    auto pie = root.statisticsForMaxItem(15, "folderCount", false, true);
    auto bars = root.statisticsForMaxItem(150, "folderCount", false, false);
    return pie && bars ? (*bars)["values"].array().size() : 0;
}

// The same from plain counts: sorted largest first, the first 14 and the rest summed, the first 150.
size_t plainGraphData(std::vector<std::pair<int64_t, std::string>> counts) {
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    int64_t others = 0;
    for (size_t i = 14; i < counts.size(); ++i) others += counts[i].first;
    std::vector<std::string> pie;
    for (size_t i = 0; i < std::min<size_t>(14, counts.size()); ++i)
        pie.push_back(counts[i].second + " (" + std::to_string(counts[i].first) + ")");
    if (others > 0) pie.push_back("Others (" + std::to_string(others) + ")");
    // The texts are kept, so the count is not optimised away.
    static volatile size_t kept = 0;
    kept = kept + pie.size();
    // The number of bars for comparison with graphData: 30 for the genres, and 150 when there are
    // 2000 directors.
    return std::min<size_t>(150, counts.size());
}

// The raw and loaded counts test for "Genre" and treat any other key as the director. A third key
// would need branches of its own there.
const char* const kStatisticsKeys[] = {"Genre", "Director"};

void storeStatistics(const std::string& path, const char* key, int runs) {
    Runs all;
    size_t bars = 0;
    for (int run = 0; run < runs; ++run) {
        auto context = bench::openMovieStore(path);
        Application app(context.get());
        all.add(timed([&] {
            CBFolderTreeSource source;
            source.context = context.get();
            source.delegate = &app.delegate;
            // The tree is a temporary that lives until the end of this statement, so the reference
            // to its root is valid while graphData runs. Fetch, counting and graph data all fall
            // within the timed call.
            bars = graphData(CBStatistics::countingTree(source, key)->root());
        }));
    }
    std::printf("  (c) statistics by %-8s counting tree with its fetch and the graph data (%zu bars): %s\n", key, bars,
                all.text().c_str());
}

void rawStatistics(const std::string& path, const char* key, int runs) {
    Runs all;
    size_t bars = 0;
    for (int run = 0; run < runs; ++run) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        auto entity = [&](const char* name) {
            return singleText(db, std::string("SELECT number FROM _entities WHERE name = '") + name + "'");
        };
        std::string movie = entity("Movie"), genre = entity("Genre"), crew = entity("Crew"),
                    person = entity("CreditPerson");
        std::string link = singleText(db,
                                      "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE "
                                      "'_link_%Genre%Movie%'");
        // Finds out which column of the link table holds the genres, by looking for the one with
        // 30 distinct values. This relies on the collection using all 30 genres and having a
        // number of movies other than 30.
        const bool genreIsSource =
            singleText(db, "SELECT COUNT(DISTINCT source) FROM \"" + link + "\"") == std::to_string(kGenres);
        const std::string genreSide = genreIsSource ? "source" : "destination";
        all.add(timed([&] {
            std::vector<std::string> texts;
            std::vector<double> numbers;
            // The movie rows play no part in the count. They are read because the counting tree
            // fetches its movies too.
            readRows(db, "SELECT * FROM Item WHERE _entity = " + movie, texts, numbers);
            std::string folders = std::string(key) == "Genre" ? genre : person;
            // A director credited twice on one movie counts once through DISTINCT, as the `seen`
            // list does in loadedStatistics. The genre links are counted as they are.
            std::string counting =
                std::string(key) == "Genre"
                    ? "SELECT " + genreSide + ", COUNT(*) FROM \"" + link + "\" GROUP BY 1"
                    : "SELECT _to_CreditPerson, COUNT(DISTINCT _to_Movie) FROM Item WHERE _entity = " + crew +
                          " AND RoleID = 1 GROUP BY 1";
            std::vector<std::string> noTexts;
            std::vector<double> pairs;
            // The rows arrive flattened as id, count, id, count. Both columns must be free of
            // nulls, since readRows would leave a null out and shift all later pairs.
            readRows(db, counting, noTexts, pairs);
            std::unordered_map<int64_t, std::string> names;
            {
                std::vector<std::string> nameTexts;
                std::vector<double> keys;
                // The key lands in the numbers and the name in the texts, so the two lists run in
                // parallel and are joined by index below.
                readRows(db,
                         "SELECT f._pk, n.DisplayName FROM Item f JOIN Item n ON n._pk = f._to_Delegate WHERE "
                         "f._entity = " +
                             folders,
                         nameTexts, keys);
                for (size_t i = 0; i < keys.size() && i < nameTexts.size(); ++i)
                    names[static_cast<int64_t>(keys[i])] = nameTexts[i];
            }
            std::vector<std::pair<int64_t, std::string>> counts;
            // Steps over the flattened pairs: 4, 2000, 9, 1500 becomes 2000 with the name of
            // folder 4 and 1500 with the name of folder 9. An id without a name gets an empty
            // text.
            for (size_t i = 0; i + 1 < pairs.size(); i += 2)
                counts.emplace_back(static_cast<int64_t>(pairs[i + 1]), names[static_cast<int64_t>(pairs[i])]);
            bars = plainGraphData(std::move(counts));
        }));
        sqlite3_close(db);
    }
    std::printf("  (c) raw SQLite by %-8s the movie rows, a GROUP BY count and the names (%zu bars): %s\n", key, bars,
                all.text().c_str());
}

void loadedStatistics(const std::string& path) {
    auto context = bench::openMovieStore(path);
    Application app(context.get());
    platform::FetchRequest request("Movie");
    // Credits and their people are prefetched beside the genres, so one loaded set of movies
    // serves both keys.
    request.setRelationshipKeyPathsForPrefetching({"Genres.Delegate", "Crew.CreditPerson.Delegate"});
    std::vector<ManagedObjectPtr> movies = context->executeFetchRequest(request);
    CBFolderTreeSource source;
    source.context = context.get();
    source.delegate = &app.delegate;
    for (const char* key : kStatisticsKeys) {
        // The one-level counting form, with the fetch left out of the timing. The runs below file
        // the same movies again and make the graph data.
        CBFolderTree tree(source, std::vector<std::string>{key}, false, true);
        size_t bars = 0, plainBars = 0;
        Timing filed = best(5, [&] {
            tree.buildStructure(tree.root(), false);
            bars = graphData(tree.root());
        });
        const bool byGenre = std::string(key) == "Genre";
        Timing plain = best(5, [&] {
            std::unordered_map<ManagedObject*, int64_t> groups;
            for (const ManagedObjectPtr& m : movies) {
                if (byGenre) {
                    for (ManagedObject* g : m->relatedObjects("Genres")) ++groups[g];
                } else {
                    // Keeps a movie from being counted twice for a director who has two credits on
                    // it. A linear search is enough for the few directors of one movie.
                    std::vector<ManagedObject*> seen;
                    for (ManagedObject* credit : m->relatedObjects("Crew"))
                        if (credit->valueForKey("RoleID").integerValue() == 1) {
                            ManagedObject* director = credit->relatedObject("CreditPerson");
                            if (std::find(seen.begin(), seen.end(), director) == seen.end()) {
                                seen.push_back(director);
                                ++groups[director];
                            }
                        }
                }
            }
            std::vector<std::pair<int64_t, std::string>> counts;
            // The names are read after the counting, so once for each folder and not once for each
            // movie.
            for (const auto& [folder, n] : groups)
                counts.emplace_back(n, dynamic_cast<CBItem&>(*folder).valueForKey("DisplayName").stringValue());
            plainBars = plainGraphData(std::move(counts));
        });
        std::printf(
            "  (c) loaded, by %-8s filing and graph data %zu bars %.1f ms (processor %.1f ms); plain count %zu bars "
            "%.1f ms (processor %.1f ms): %.1fx\n",
            key, bars, filed.elapsed * 1000, filed.processor * 1000, plainBars, plain.elapsed * 1000,
            plain.processor * 1000, filed.processor / plain.processor);
    }
}

// ---- (d) Sorting the unread movies ----

// The list's movies, none read, sorted as the list sorts them (what was read for the keys given back): by the
// preset of a user-defined pick list's field, and by a click on the release date's header. The time of the sort
// and the resident memory it leaves, in a fresh process each.
void unreadSort(const std::string& path, const std::string& which) {
    auto context = bench::openMovieStore(path);
    Application app(context.get());
    platform::FetchRequest request("Movie");
    // The fetch is made in batches of 64, so that the movies come back without all of their values
    // being read up front; the sort is then what makes them read.
    request.setFetchBatchSize(64);
    std::vector<platform::ObjectPtr> rows;
    for (const ManagedObjectPtr& movie : context->executeFetchRequest(request)) rows.push_back(movie);
    std::vector<CBSortDescriptor> descriptors;
    // A preset's field as the list makes its descriptor.
    auto presetField = [&](const std::string& columnKey, bool ascending) {
        CBTableColumnMetadata record = app.delegate.registries().tableColumnMetadataForKey(columnKey);
        descriptors.emplace_back(platform::SortDescriptor(record.columnSortKeyPath.value_or(columnKey), ascending,
                                                          record.columnSortSelector.value_or("compare:")));
    };
    if (which == "title, year") {
        // The default preset, which sorts the list from the first opening.
        presetField("Title", true);
        presetField("MovieReleaseYear", true);
    } else if (which == "year, title") {
        // A preset of the year alone, the title deciding the movies of one year.
        presetField("MovieReleaseYear", false);
        presetField("Title", true);
    } else if (which == "year") {
        presetField("MovieReleaseYear", false);
    } else if (which == "shelf") {
        // The field's sort key comes from the stored field itself, so a collection without Shelf
        // cannot be sorted this way and ends the process.
        auto shelf = app.delegate.userDefinedFields().findUserDefinedFieldByFieldName("Shelf", context.get());
        if (!shelf) {
            std::fprintf(stderr, "no field Shelf\n");
            std::exit(1);
        }
        descriptors.emplace_back(platform::SortDescriptor(shelf->sortKey(), true, "alphaNumericCompare:"));
    } else {
        // Any other word ends up here, "release date" among them. This descriptor has a comparator
        // and the column's record instead of a selector, which is what sets the click on a header
        // apart from the presets.
        CBTableColumnMetadata record = app.delegate.registries().tableColumnMetadataForKey("MovieReleaseDate");
        CBSortDescriptor header(record.columnBindingKeyPath.value_or("") + "_columnKey", true,
                                CBListComparators::headerComparator(record));
        header.setColumnSortKeys({CBColumnSortKeys::Form::Header, record});
        descriptors.push_back(std::move(header));
    }
    // Taken after the fetch and the making of the descriptors, so the difference printed is that
    // of the sort. It can be negative, hence the sign in the format.
    const long beforeMB = bench::residentMegabytes();
    // TROVEX_BENCH_SORT_KEPT: what the sort read is kept, to count it.
    const bool kept = std::getenv("TROVEX_BENCH_SORT_KEPT") != nullptr;
    Timing t = timed([&] {
        CBSortDescriptor::sortObjects(
            rows, descriptors, kept ? CBSortDescriptor::ReadItems::Kept : CBSortDescriptor::ReadItems::GivenBack);
    });
    // A movie that is no longer a fault has its values in memory. Counting them shows how many the
    // sort left read, in either mode.
    size_t read = 0;
    for (const platform::ObjectPtr& row : rows) read += std::static_pointer_cast<ManagedObject>(row)->isFault() ? 0 : 1;
    std::printf(
        "  (d) %zu unread movies sorted by %-28s %.0f ms (processor %.0f ms), %+ld MB resident, %zu left read\n",
        rows.size(),
        which == "shelf"          ? "the preset \"Shelf\":"
        : which == "release date" ? "a click on Release Date:"
                                  : ("the preset \"" + which + "\":").c_str(),
        t.elapsed * 1000, t.processor * 1000, bench::residentMegabytes() - beforeMB, read);
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    // The count is part of the folder's name, so kept collections of different sizes lie side by
    // side and are not taken for one another.
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("trovex-browse-bench-" + std::to_string(count))).string();
    const bool keep = std::getenv("TROVEX_BENCH_KEEP") != nullptr;
    const std::string path = folder + "/movies.sqlite";
    // An existing collection is used again only when keeping is asked for; otherwise the folder is
    // emptied and the collection made anew.
    const bool made = keep && std::filesystem::exists(path);
    if (!made) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    platform::UserDefaults::resetStandardForTesting(folder);
    // Done here once, ahead of the first child, so that the phases find the classes registered.
    CBMovieModel::registerClasses();

    // Made in a child of its own, so the memory used for making the movies does not weigh on the
    // phases measured later.
    if (!made) inChild([&] { makeCollection(path, count); });
    // Runs the chosen part and returns before the full set of phases. A word that matches none of
    // the tests runs nothing and ends with 0.
    if (const char* only = std::getenv("TROVEX_BENCH_ONLY")) {
        if (std::string(only) == "fetch") storeFetchOnly(path, 1);
        if (std::string(only) == "tree") storeRootFetch(path, 1);
        if (std::string(only) == "filing") filing(path);
        // The sorts, like the statistics below, still go through child processes here, because
        // each needs movies that nothing has read before. The fetch, tree and filing parts run
        // directly in this process.
        if (std::string(only) == "sort")
            for (const char* which : {"shelf", "release date", "title, year", "year, title", "year"})
                inChild([&] { unreadSort(path, which); });
        if (std::string(only) == "statistics") {
            for (const char* key : kStatisticsKeys) {
                inChild([&] { rawStatistics(path, key, 3); });
                inChild([&] { storeStatistics(path, key, 3); });
            }
            inChild([&] { loadedStatistics(path); });
        }
        return 0;
    }
    std::printf("phase (a): the root fetch, %d movies (3 runs each)\n", count);
    // The raw reading, the plain fetch and the tree are printed in this order, so that each line
    // adds a layer to the one above it.
    inChild([&] { rawRootFetch(path, 3); });
    inChild([&] { storeFetchOnly(path, 3); });
    inChild([&] { storeRootFetch(path, 3); });
    std::printf("phase (b): filing the loaded movies, %d movies (fastest of 5 runs each)\n", count);
    inChild([&] { filing(path); });
    std::printf("phase (c): statistics, the one-level counting tree and the graphs' data, %d movies\n", count);
    for (const char* key : kStatisticsKeys) {
        inChild([&] { rawStatistics(path, key, 3); });
        inChild([&] { storeStatistics(path, key, 3); });
    }
    inChild([&] { loadedStatistics(path); });
    std::printf("phase (d): sorting the unread movies, %d movies\n", count);
    // Five orders on the same collection, each in a new child, so that neither values already read
    // nor memory already taken carries over from one sort to the next.
    for (const char* which : {"shelf", "release date", "title, year", "year, title", "year"})
        inChild([&] { unreadSort(path, which); });
    if (!keep) std::filesystem::remove_all(folder);
    return 0;
}
