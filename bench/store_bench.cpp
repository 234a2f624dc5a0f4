// Store benchmark: a collection of 20,000 movies, each with 10 credits and 3 of 30 shared genres, written
// through the object store and read back sorted by title with a CONTAINS[cd] filter; the same rows written and
// read with plain SQLite beside it; then the merge of a private context's save of 20,000 new movies into the main
// context, beside the plain save of the same movies in one context; and the highest index number, as every opening
// asks for it, beside raw SQLite's MAX. Each phase runs in a child process so its
// peak memory is its own.
//
//   bench_store_bench [movies]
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
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "BenchSupport.h"
#include "platform/NotificationCenter.h"
#include "platform/Predicate.h"
#include "platform/SortDescriptor.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/SQLiteStore.h"

using namespace trovex::platform;

namespace {

// Both writers and the printed headline use these three counts, so the store and the raw database
// stay comparable. With 20,000 movies they give 200,000 credits and 60,000 genre links.
constexpr int kCredits = 10;
constexpr int kGenres = 30;
// Genres are picked as (i + g * 7) % kGenres. As 7 and 30 share no factor, a movie's picks stay
// distinct for any count up to 30; the raw link table needs that, because its index on movie and
// genre is unique.
constexpr int kGenresPerMovie = 3;
using trovex::bench::seconds;
using trovex::bench::titleOf;

std::string plotOf(int i) { return "A story about " + titleOf(i * 7) + " and what happened after it, in short."; }

// Each phase builds its own model, as it runs in its own process. Every relationship names its
// inverse on the other entity (Casts with Movie, Genres with Movies), so the two sides have to be
// changed together.
std::shared_ptr<const ManagedObjectModel> benchModel() {
    auto m = std::make_shared<ManagedObjectModel>(1);
    m->addEntity("Item", "", "", true);
    m->addEntity("Movie", "", "Item")
        .addAttribute("Title", AttributeType::String)
        .addAttribute("Plot", AttributeType::String)
        .addAttribute("UPC", AttributeType::String)
        .addAttribute("RunningTime", AttributeType::Integer)
        .addAttribute("Index", AttributeType::Integer)
        .addAttribute("SeenIt", AttributeType::Boolean)
        .addAttribute("ImdbRating", AttributeType::String)
        .addAttribute("MovieReleaseYear", AttributeType::String)
        .addToMany("Casts", "Cast", "Movie", DeleteRule::Cascade)
        .addToMany("Genres", "Genre", "Movies")
        // As the program's model keeps it: every opening asks for the highest index number.
        .indexAttributeByKind("Index");
    m->addEntity("Cast", "", "Item")
        .addAttribute("Rank", AttributeType::Integer)
        .addAttribute("Character", AttributeType::String)
        .addAttribute("ActorName", AttributeType::String)
        .addToOne("Movie", "Movie", "Casts");
    m->addEntity("Genre", "", "Item")
        .addAttribute("DisplayName", AttributeType::String)
        .addToMany("Movies", "Movie", "Genres");
    std::string error;
    // The model must be finalized before a store opens with it, and it is handed out as const
    // afterwards. A failure ends the child with status 1, which inChild reports.
    if (!m->finalize(&error)) {
        std::fprintf(stderr, "model: %s\n", error.c_str());
        std::exit(1);
    }
    return m;
}

// Runs fn in a child process; answers its peak resident memory in MB. fn prints its own timings; the child's
// processor time (user + system) is printed after them, which a machine busy with other work disturbs less
// than the elapsed times.
double inChild(const std::function<void()>& fn) {
    // Text still in the buffer would be copied into the child by fork and then printed twice, once
    // by each process.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        fn();
        std::fflush(stdout);
        // _exit skips the exit handlers and static destructors the child inherited from the
        // parent. It doesn't flush stdio either, hence the fflush just before it.
        _exit(0);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 gives the resource usage of this one child. The totals getrusage keeps for children
    // would mix in the phases that ran earlier.
    wait4(pid, &status, 0, &usage);
    // A child that was killed by a signal or left with a non-zero status is only reported; the
    // parent goes on with the next phase.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("  (child failed)\n");
    auto secondsOf = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    std::printf("  processor time %.3f s\n", secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime));
    // Linux gives ru_maxrss in kilobytes, so 204,800 becomes 200 MB.
    return usage.ru_maxrss / 1024.0;
}

// ---- object store ----

void storeWrite(const std::string& path, int movies) {
    // The model is built before the clock starts, so its cost is in none of the printed times; the
    // read phases do the same.
    auto model = benchModel();
    auto t0 = std::chrono::steady_clock::now();
    StoreError error;
    auto store = SQLiteStore::open(path, model, StoreCreation::IfMissing, &error);
    if (!store) {
        std::printf("open: %s\n", error.message.c_str());
        std::exit(1);
    }
    {
        // The inner block destroys the context and the objects held here before the store is
        // closed. That teardown and the close still count in the total.
        ManagedObjectContext ctx(model, store);
        // The genres are made once and kept here, so that all movies link to the same 30 objects.
        std::vector<ManagedObjectPtr> genres;
        for (int g = 0; g < kGenres; ++g) {
            genres.push_back(ctx.insertNewObject("Genre"));
            genres.back()->setValueForKey(Value("Genre " + std::to_string(g)), "DisplayName");
        }
        // The descriptions are looked up once, outside the loop, and point into the model, which
        // outlives this block.
        const EntityDescription& movieEntity = *model->entity("Movie");
        const RelationshipDescription& castsRel = *movieEntity.relationship("Casts");
        const RelationshipDescription& genresRel = *movieEntity.relationship("Genres");
        for (int i = 0; i < movies; ++i) {
            auto m = ctx.insertNewObject("Movie");
            m->setValueForKey(Value(titleOf(i)), "Title");
            m->setValueForKey(Value(plotOf(i)), "Plot");
            // The sum needs a 64-bit number and keeps the text at twelve digits: movie 5 gets
            // 100000000005.
            m->setValueForKey(Value(std::to_string(100000000000LL + i)), "UPC");
            // Running times go from 80 to 169 and then repeat.
            m->setValueForKey(Value(80 + i % 90), "RunningTime");
            m->setValueForKey(Value(i + 1), "Index");
            m->setValueForKey(Value(i % 2 == 0), "SeenIt");
            m->setValueForKey(Value("7.1"), "ImdbRating");
            m->setValueForKey(Value(std::to_string(1950 + i % 70)), "MovieReleaseYear");
            for (int c = 0; c < kCredits; ++c) {
                auto cast = ctx.insertNewObject("Cast");
                cast->setValueForKey(Value(c + 1), "Rank");
                cast->setValueForKey(Value("Character " + std::to_string(c)), "Character");
                // Names repeat between movies, but each credit is an object of its own. Movie 1
                // has Actor 13 to Actor 22, and movie 385 starts at 5005 % 5000, which is Actor 5.
                cast->setValueForKey(Value("Actor " + std::to_string((i * 13 + c) % 5000)), "ActorName");
                m->addRelatedObject(cast.get(), castsRel);
            }
            // Movie 25 gets the genres at 25, 32 % 30 = 2 and 39 % 30 = 9.
            for (int g = 0; g < kGenresPerMovie; ++g)
                m->addRelatedObject(genres[(i + g * 7) % kGenres].get(), genresRel);
        }
        auto tSave = std::chrono::steady_clock::now();
        // Everything inserted above goes out in this one save, as rawWrite puts all its rows in
        // one transaction.
        if (!ctx.save(&error)) {
            std::printf("save: %s\n", error.message.c_str());
            std::exit(1);
        }
        // The line is left open here; the total is added after the store has been closed.
        std::printf("  store write: insert %.3f s, save %.3f s", std::chrono::duration<double>(tSave - t0).count(),
                    seconds(tSave));
    }
    store->close();
    std::printf(", total %.3f s\n", seconds(t0));
}

// The benchmark's fetch: the movies whose title holds the needle, by title.
FetchRequest titleRequest(const std::string& needle) {
    // The needle is passed as an argument and not pasted into the predicate's text, so quotes in
    // it need no escaping.
    return FetchRequest("Movie", Predicate::parse("Title CONTAINS[cd] %@", {Value(needle)}), {SortDescriptor("Title")});
}

// How many credits and genre links the movies have (reading every list).
std::pair<size_t, size_t> creditsAndGenres(const std::vector<ManagedObjectPtr>& movies) {
    // A genre shared by two movies counts once for each of them. For n movies the result should be
    // 10n credits and 3n links, the same as rawRead prints.
    size_t credits = 0, genreLinks = 0;
    for (const auto& m : movies) {
        credits += m->relatedObjects("Casts").size();
        genreLinks += m->relatedObjects("Genres").size();
    }
    return {credits, genreLinks};
}

// Times three things in a fixed order: opening plus fetch, one movie's credits, then the credits
// and genres of every result. The single look has to come before the full walk, which would
// already have read that movie's list.
void storeRead(const std::string& path, const std::string& needle) {
    auto model = benchModel();
    auto t0 = std::chrono::steady_clock::now();
    auto store = SQLiteStore::open(path, model);
    ManagedObjectContext ctx(model, store);
    FetchRequest request = titleRequest(needle);
    auto result = ctx.executeFetchRequest(request);
    double fetchTime = seconds(t0);
    // The first look at one movie's credits right after the fetch.
    auto tFirst = std::chrono::steady_clock::now();
    // The middle result is taken, as rawRead does: index 2 of five movies. The check for an empty
    // result keeps the index in range.
    size_t firstCredits = result.empty() ? 0 : result[result.size() / 2]->relatedObjects("Casts").size();
    double firstTime = seconds(tFirst);
    std::printf("  store first look at one movie's credits (%zu) %.2f ms\n", firstCredits, firstTime * 1000);
    auto [credits, genreLinks] = creditsAndGenres(result);
    // The last time is counted from t0, so it includes the opening, the fetch and the first look.
    std::printf("  store read: fetch %zu movies %.3f s, with their credits and genres (%zu, %zu) %.3f s\n",
                result.size(), fetchTime, credits, genreLinks, seconds(t0));
}

// The same fetch with the results' credits and genres prefetched (one read per relationship), then everything no
// one holds any more let go.
void storeReadPrefetched(const std::string& path, const std::string& needle) {
    auto model = benchModel();
    auto t0 = std::chrono::steady_clock::now();
    auto store = SQLiteStore::open(path, model);
    ManagedObjectContext ctx(model, store);
    FetchRequest request = titleRequest(needle);
    // The key paths must be set before the fetch runs, and they name the same two lists
    // creditsAndGenres reads afterwards.
    request.setRelationshipKeyPathsForPrefetching({"Casts", "Genres"});
    auto result = ctx.executeFetchRequest(request);
    double fetchTime = seconds(t0);
    auto [credits, genreLinks] = creditsAndGenres(result);
    std::printf(
        "  store read prefetched: fetch %zu movies with their credits and genres (%zu, %zu) %.3f s, total %.3f s\n",
        result.size(), credits, genreLinks, fetchTime, seconds(t0));
    // The count is taken while the results are still held, so the line below can show how many of
    // these objects were let go.
    size_t held = ctx.registeredObjectCount();
    // The vector's references would keep the movies in use, so it is emptied before the release.
    // The clock starts after that, so only releaseUnusedObjects is timed.
    result.clear();
    auto tRelease = std::chrono::steady_clock::now();
    size_t dropped = ctx.releaseUnusedObjects();
    std::printf("  store release: %zu of %zu objects let go %.3f s\n", dropped, held, seconds(tRelease));
}

// The same fetch with a batch size: every result, the first batch read with values, the rest faults.
void storeReadBatched(const std::string& path, const std::string& needle, size_t batch) {
    auto model = benchModel();
    auto t0 = std::chrono::steady_clock::now();
    auto store = SQLiteStore::open(path, model);
    ManagedObjectContext ctx(model, store);
    FetchRequest request = titleRequest(needle);
    request.setFetchBatchSize(batch);
    auto result = ctx.executeFetchRequest(request);
    double fetchTime = seconds(t0);
    size_t titles = 0;
    // Reading the titles makes the values be used, not just the objects be listed. The bound
    // covers a result smaller than one batch.
    for (size_t i = 0; i < std::min(batch, result.size()); ++i)
        titles += result[i]->stringForKey("Title").empty() ? 0 : 1;
    // The number read is the results minus the context's remaining faults: 1,000 movies with 950
    // faults print 50. It is worked out after the first batch's titles were looked at, and the
    // second time includes the fetch.
    std::printf("  store read batched: fetch %zu movies, %zu read (batch %zu) %.4f s, first batch's titles %.4f s\n",
                result.size(), result.size() - ctx.faultCount(), batch, fetchTime, seconds(t0));
    auto tAll = std::chrono::steady_clock::now();
    // The walk starts again at the first movie, whose batch has been read already, so the time is
    // mostly that of the later batches.
    for (const auto& m : result) titles += m->stringForKey("Title").empty() ? 0 : 1;
    std::printf("  store read batched: every title, a batch at a time %.3f s\n", seconds(tAll));
}

// The first screenful of the same fetch: a fetch limit, which SQLite applies with the order.
void storeReadFirst(const std::string& path, const std::string& needle, size_t limit) {
    auto model = benchModel();
    auto t0 = std::chrono::steady_clock::now();
    auto store = SQLiteStore::open(path, model);
    // Opening is measured separately but is also part of the total: 0.010 s with an opening of
    // 0.004 s leaves 0.006 s for the fetch.
    double openTime = seconds(t0);
    ManagedObjectContext ctx(model, store);
    FetchRequest request("Movie", Predicate::parse("Title CONTAINS[cd] %@", {Value(needle)}), {SortDescriptor("Title")},
                         limit);
    auto result = ctx.executeFetchRequest(request);
    std::printf("  store read first: fetch the first %zu movies %.4f s (opening %.4f s)\n", result.size(), seconds(t0),
                openTime);
}

// The highest index number, as every opening asks for it.
void storeHighestIndex(const std::string& path) {
    auto model = benchModel();
    auto store = SQLiteStore::open(path, model);
    ManagedObjectContext ctx(model, store);
    const EntityDescription& movie = *model->entity("Movie");
    // The clock starts after the store is open, unlike in the read phases, so this is the time of
    // the query alone.
    auto t0 = std::chrono::steady_clock::now();
    std::optional<int64_t> highest;
    if (!ctx.highestInteger(movie, *movie.attribute("Index"), highest)) std::printf("  (highest index failed)\n");
    // Index runs from 1 to the number of movies, so 20,000 movies should print 20000; no value
    // prints 0. The object count shows whether the answer needed movies to be made in the context.
    std::printf("  store highest index %lld %.3f ms (%zu objects made)\n", static_cast<long long>(highest.value_or(0)),
                seconds(t0) * 1000, ctx.registeredObjectCount());
}

// ---- merging a private context's save into the main context ----

void fillMovie(ManagedObject& m, int i) {
    // Sets the same eight attributes as storeWrite, without credits or genres. Both sides of the
    // merge comparison call it, so they save the same movies.
    m.setValueForKey(Value(titleOf(i)), "Title");
    m.setValueForKey(Value(plotOf(i)), "Plot");
    m.setValueForKey(Value(std::to_string(100000000000LL + i)), "UPC");
    m.setValueForKey(Value(80 + i % 90), "RunningTime");
    m.setValueForKey(Value(i + 1), "Index");
    m.setValueForKey(Value(i % 2 == 0), "SeenIt");
    m.setValueForKey(Value("7.1"), "ImdbRating");
    m.setValueForKey(Value(std::to_string(1950 + i % 70)), "MovieReleaseYear");
}

// Contexts that share one coordinator work on the same store; storeMerge gives its main and
// private contexts the same one.
std::shared_ptr<PersistentStoreCoordinator> openCoordinator(const std::string& path) {
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(benchModel());
    StoreError error;
    if (!coordinator->addStore(path, StoreCreation::IfMissing, &error)) {
        std::printf("open: %s\n", error.message.c_str());
        std::exit(1);
    }
    return coordinator;
}

// Writes two databases of its own: plain.sqlite for the baseline and merge.sqlite for the import.
// Insert, save and merge are timed apart, so the merge can be set against the cost of the plain
// save.
void storeMerge(const std::string& dir, int movies) {
    using Type = ManagedObjectContext::ConcurrencyType;
    // Baseline: the same movies inserted and saved in one context.
    double baseInsert, baseSave;
    {
        // The block lets go of the baseline's context and coordinator before the merge part
        // begins.
        auto coordinator = openCoordinator(dir + "/plain.sqlite");
        ManagedObjectContext ctx(coordinator);
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < movies; ++i) fillMovie(*ctx.insertNewObject("Movie"), i);
        auto t1 = std::chrono::steady_clock::now();
        if (!ctx.save()) std::exit(1);
        baseInsert = std::chrono::duration<double>(t1 - t0).count();
        baseSave = seconds(t1);
    }
    // A private context inserts and saves; the main context, which has read the movies, merges the save.
    auto coordinator = openCoordinator(dir + "/merge.sqlite");
    ManagedObjectContext main(coordinator);
    // This read comes before the import, while the new database holds no movies yet.
    main.objectsOfEntity("Movie");
    std::shared_ptr<const SavedChanges> changes;
    auto importer = std::make_shared<ManagedObjectContext>(coordinator, Type::PrivateQueue);
    // The observer has to be in place before the importer saves, since the notification is the way
    // the changes get here. It listens to the importer's notifications alone and writes into the
    // local variable by reference.
    auto token = NotificationCenter::defaultCenter().addObserverForName(
        kManagedObjectContextDidSaveNotification, importer->notificationObject(),
        [&](const Notification& n) { changes = ManagedObjectContext::savedChangesIn(n); });
    double insert = 0, save = 0;
    // The call returns after the block has run, so the timings and the changes captured by
    // reference are set before they are read below.
    importer->performAndWait([&] {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < movies; ++i) fillMovie(*importer->insertNewObject("Movie"), i);
        auto t1 = std::chrono::steady_clock::now();
        if (!importer->save()) std::exit(1);
        insert = std::chrono::duration<double>(t1 - t0).count();
        save = seconds(t1);
    });
    // The observer refers to a local variable, so it is removed before this function returns.
    NotificationCenter::defaultCenter().removeObserver(token);
    auto t2 = std::chrono::steady_clock::now();
    // The changes start out null and are filled by the observer, so this line depends on the save
    // notification having been delivered.
    main.mergeChanges(*changes);
    double merge = seconds(t2);
    // Counted after the merge time was taken, so this lookup isn't part of it. The number should
    // equal the movies asked for.
    size_t count = main.objectsOfEntity("Movie").size();
    std::printf(
        "  merge of %zu inserted movies into the main context %.3f s (private context: insert %.3f s, "
        "save %.3f s)\n  baseline, plain save of the same movies in one context: insert %.3f s, save %.3f s\n",
        count, merge, insert, save, baseInsert, baseSave);
}

// ---- plain SQLite ----

void check(int rc, sqlite3* db) {
    // SQLite has three results that mean success: OK for calls such as open and exec, DONE for a
    // finished insert, and ROW for a step that has a row. Anything else ends the child.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::printf("sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Writes the rows of storeWrite with prepared statements. As there, the time includes opening the
// database and making its tables.
void rawWrite(const std::string& path, int movies) {
    auto t0 = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db);
    check(sqlite3_exec(db,
                       "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                       "CREATE TABLE movie (id INTEGER PRIMARY KEY, title TEXT, plot TEXT, upc TEXT, running INTEGER,"
                       " idx INTEGER, seen INTEGER, rating TEXT, year TEXT);"
                       "CREATE TABLE credit (id INTEGER PRIMARY KEY, movie INTEGER, rank INTEGER, character TEXT,"
                       " actor TEXT);"
                       "CREATE INDEX credit_movie ON credit (movie);"
                       "CREATE TABLE genre (id INTEGER PRIMARY KEY, name TEXT);"
                       "CREATE TABLE movie_genre (movie INTEGER, genre INTEGER);"
                       "CREATE UNIQUE INDEX mg ON movie_genre (movie, genre); CREATE INDEX gm ON movie_genre (genre);",
                       nullptr, nullptr, nullptr),
          db);
    // Without one transaction around them, each insert would commit and sync by itself: 280,030
    // times for 20,000 movies.
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt *sm, *sc, *sg, *sl;
    sqlite3_prepare_v2(db, "INSERT INTO movie VALUES (?,?,?,?,?,?,?,?,?)", -1, &sm, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO credit VALUES (?,?,?,?,?)", -1, &sc, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO genre VALUES (?,?)", -1, &sg, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO movie_genre VALUES (?,?)", -1, &sl, nullptr);
    for (int g = 0; g < kGenres; ++g) {
        std::string name = "Genre " + std::to_string(g);
        sqlite3_bind_int(sg, 1, g + 1);
        // The binding outlives the string, since sqlite3_reset keeps bindings and the name is gone
        // at the end of the pass. SQLITE_TRANSIENT makes SQLite take its own copy.
        sqlite3_bind_text(sg, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(sg), db);
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(sg);
    }
    // The number runs on across movies: the first has credits 1 to 10, the second 11 to 20.
    // Reading by id therefore gives each movie's credits in rank order.
    int creditId = 1;
    for (int i = 0; i < movies; ++i) {
        std::string title = titleOf(i), plot = plotOf(i), upc = std::to_string(100000000000LL + i),
                    year = std::to_string(1950 + i % 70);
        sqlite3_bind_int(sm, 1, i + 1);
        sqlite3_bind_text(sm, 2, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(sm, 3, plot.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(sm, 4, upc.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(sm, 5, 80 + i % 90);
        sqlite3_bind_int(sm, 6, i + 1);
        sqlite3_bind_int(sm, 7, i % 2 == 0);
        // A string literal lives as long as the program, so SQLite may use it without a copy.
        sqlite3_bind_text(sm, 8, "7.1", -1, SQLITE_STATIC);
        sqlite3_bind_text(sm, 9, year.c_str(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(sm), db);
        sqlite3_reset(sm);
        for (int c = 0; c < kCredits; ++c) {
            std::string character = "Character " + std::to_string(c),
                        actor = "Actor " + std::to_string((i * 13 + c) % 5000);
            sqlite3_bind_int(sc, 1, creditId++);
            sqlite3_bind_int(sc, 2, i + 1);
            sqlite3_bind_int(sc, 3, c + 1);
            sqlite3_bind_text(sc, 4, character.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(sc, 5, actor.c_str(), -1, SQLITE_TRANSIENT);
            check(sqlite3_step(sc), db);
            sqlite3_reset(sc);
        }
        for (int g = 0; g < kGenresPerMovie; ++g) {
            sqlite3_bind_int(sl, 1, i + 1);
            // Genre ids start at 1, hence the added one: movie 25 links to 26, 3 and 10. A
            // repeated pair would break the unique index and end the child through check.
            sqlite3_bind_int(sl, 2, (i + g * 7) % kGenres + 1);
            check(sqlite3_step(sl), db);
            sqlite3_reset(sl);
        }
    }
    // All statements have to be finalized first; sqlite3_close refuses to close a connection that
    // still has some.
    for (auto* s : {sm, sc, sg, sl}) sqlite3_finalize(s);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    // Closing the last connection moves the write-ahead log into the database file, which is the
    // file whose size main prints.
    sqlite3_close(db);
    std::printf("  raw write: total %.3f s\n", seconds(t0));
}

struct RawGenre {
    std::string name;
};
struct RawCredit {
    int64_t rank;
    std::string character, actor;
};
struct RawMovie {
    int64_t id, running, index;
    bool seen;
    std::string title, plot, upc, rating, year;
    std::vector<RawCredit> credits;
    // These pointers don't own the genres. They point into the vector of rawRead, which must
    // neither grow nor go away while they are used.
    std::vector<const RawGenre*> genres;
};

// NULL becomes an empty string. The text is asked for before its byte count, so the count belongs
// to the UTF-8 form, and zero bytes within the text are kept.
std::string column(sqlite3_stmt* s, int i) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return t ? std::string(t, static_cast<size_t>(sqlite3_column_bytes(s, i))) : std::string();
}

// The movie of the current row of a "SELECT id, title, plot, upc, running, idx, seen, rating, year" statement.
RawMovie rawMovieAt(sqlite3_stmt* s) {
    // The fields are read by position, so the SELECT lists in rawRead and rawReadFirst must both
    // keep this column order.
    RawMovie m;
    m.id = sqlite3_column_int64(s, 0);
    m.title = column(s, 1);
    m.plot = column(s, 2);
    m.upc = column(s, 3);
    m.running = sqlite3_column_int64(s, 4);
    m.index = sqlite3_column_int64(s, 5);
    m.seen = sqlite3_column_int(s, 6) != 0;
    m.rating = column(s, 7);
    m.year = column(s, 8);
    return m;
}

// Reads each table once and joins the rows in memory through hash maps from id to position. Filter
// and sort happen here and not in SQL, and the printed times cover the same steps as those of
// storeRead.
void rawRead(const std::string& path, const std::string& needle) {
    auto t0 = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db);
    // The same in-memory filter and order the store applies (case and accent folding, code-point order).
    Predicate contains = *Predicate::parse("SELF CONTAINS[cd] %@", {Value(needle)});
    std::vector<RawMovie> movies;
    // Positions are stored instead of pointers, because the vector moves its elements as it grows.
    std::unordered_map<int64_t, size_t> byId;
    sqlite3_stmt* s;
    sqlite3_prepare_v2(db, "SELECT id, title, plot, upc, running, idx, seen, rating, year FROM movie ORDER BY id", -1,
                       &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
        RawMovie m = rawMovieAt(s);
        // The position is noted before the movie is added, so the size is the index it will get: 0
        // for the first. The id is also read before the movie is moved away.
        byId.emplace(m.id, movies.size());
        movies.push_back(std::move(m));
    }
    sqlite3_finalize(s);
    // Pointers are fine from here on, since no more movies are added to the vector.
    std::vector<RawMovie*> result;
    for (auto& m : movies) {
        if (contains.evaluate(Value(m.title))) result.push_back(&m);
    }
    // Movies with equal titles stay in id order, as the sort is stable and they were read by id.
    // Comparing UTF-8 strings byte by byte gives code-point order.
    std::stable_sort(result.begin(), result.end(),
                     [](const RawMovie* a, const RawMovie* b) { return a->title < b->title; });
    double fetchTime = seconds(t0);
    if (!result.empty()) {
        auto tFirst = std::chrono::steady_clock::now();
        std::vector<RawCredit> one;
        sqlite3_prepare_v2(db, "SELECT rank, character, actor FROM credit WHERE movie = ? ORDER BY id", -1, &s,
                           nullptr);
        sqlite3_bind_int64(s, 1, result[result.size() / 2]->id);
        while (sqlite3_step(s) == SQLITE_ROW) one.push_back({sqlite3_column_int64(s, 0), column(s, 1), column(s, 2)});
        sqlite3_finalize(s);
        std::printf("  raw first look at one movie's credits (%zu) %.2f ms\n", one.size(), seconds(tFirst) * 1000);
    }
    std::vector<RawGenre> genres;
    std::unordered_map<int64_t, size_t> genreById;
    sqlite3_prepare_v2(db, "SELECT id, name FROM genre ORDER BY id", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
        genreById.emplace(sqlite3_column_int64(s, 0), genres.size());
        genres.push_back({column(s, 1)});
    }
    sqlite3_finalize(s);
    // Credits are attached to every movie, whether or not its title matched; only those of the
    // results are counted at the end. A row whose movie isn't known is skipped.
    sqlite3_prepare_v2(db, "SELECT movie, rank, character, actor FROM credit ORDER BY id", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
        auto it = byId.find(sqlite3_column_int64(s, 0));
        if (it != byId.end())
            movies[it->second].credits.push_back({sqlite3_column_int64(s, 1), column(s, 2), column(s, 3)});
    }
    sqlite3_finalize(s);
    // The rowid order is the order of insertion, so a movie's genres come in the order they were
    // picked. All genres have been loaded by now, so taking their addresses is possible.
    sqlite3_prepare_v2(db, "SELECT movie, genre FROM movie_genre ORDER BY rowid", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
        auto it = byId.find(sqlite3_column_int64(s, 0));
        auto g = genreById.find(sqlite3_column_int64(s, 1));
        if (it != byId.end() && g != genreById.end()) movies[it->second].genres.push_back(&genres[g->second]);
    }
    sqlite3_finalize(s);
    size_t credits = 0, genreLinks = 0;
    for (auto* m : result) {
        credits += m->credits.size();
        genreLinks += m->genres.size();
    }
    sqlite3_close(db);
    std::printf("  raw read: fetch %zu movies %.3f s, with their credits and genres (%zu, %zu) %.3f s\n", result.size(),
                fetchTime, credits, genreLinks, seconds(t0));
}

// SQLite calls this for each row it tests, and the predicate arrives as the function's user data.
// A NULL title is tested as an empty string.
void rawContains(sqlite3_context* context, int, sqlite3_value** argv) {
    const auto* predicate = static_cast<const Predicate*>(sqlite3_user_data(context));
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    std::string title(text ? text : "", text ? static_cast<size_t>(sqlite3_value_bytes(argv[0])) : 0);
    sqlite3_result_int(context, predicate->evaluate(Value(title)) ? 1 : 0);
}

// The same first screenful with raw SQLite: the filter through a registered function, order and limit in SQL.
void rawReadFirst(const std::string& path, const std::string& needle, size_t limit) {
    auto t0 = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db);
    // SQLite keeps just a pointer to this predicate, so it has to live until the connection is
    // closed.
    Predicate contains = *Predicate::parse("SELF CONTAINS[cd] %@", {Value(needle)});
    sqlite3_create_function_v2(db, "matches", 1, SQLITE_UTF8, &contains, &rawContains, nullptr, nullptr, nullptr);
    std::vector<RawMovie> movies;
    sqlite3_stmt* s;
    // The id settles ties between equal titles, as the stable sort does in rawRead. There is no
    // index on title, so every title is tested before the limit can take effect.
    sqlite3_prepare_v2(db,
                       "SELECT id, title, plot, upc, running, idx, seen, rating, year FROM movie WHERE matches(title)"
                       " ORDER BY title, id LIMIT ?",
                       -1, &s, nullptr);
    sqlite3_bind_int64(s, 1, static_cast<int64_t>(limit));
    while (sqlite3_step(s) == SQLITE_ROW) {
        RawMovie m = rawMovieAt(s);
        movies.push_back(std::move(m));
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    std::printf("  raw read first: fetch the first %zu movies %.4f s\n", movies.size(), seconds(t0));
}

// The same with raw SQLite: MAX over the column, which has no index of its own there.
void rawHighestIndex(const std::string& path) {
    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db);
    // As in storeHighestIndex, the clock starts after the opening; preparing the statement is
    // included.
    auto t0 = std::chrono::steady_clock::now();
    sqlite3_stmt* s;
    sqlite3_prepare_v2(db, "SELECT MAX(idx) FROM movie", -1, &s, nullptr);
    // MAX over an empty table still gives one row, holding NULL, which reads as 0.
    int64_t highest = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
    sqlite3_finalize(s);
    std::printf("  raw highest index %lld %.3f ms\n", static_cast<long long>(highest), seconds(t0) * 1000);
    sqlite3_close(db);
}

}  // namespace

// The two writers run first, because the read phases open the files they leave behind. The parent
// itself opens no database, so no SQLite connection is carried across a fork, and the children
// hand back nothing but files, printed lines and their resource usage.
int main(int argc, char** argv) {
    int movies = argc > 1 ? std::atoi(argv[1]) : 20000;
    std::string needle = "the";
    // The process id in the name keeps two runs at the same time in separate folders.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("trovex-store-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string storePath = (dir / "store.sqlite").string(), rawPath = (dir / "raw.sqlite").string();
    std::printf("%d movies, %d credits each, %d of %d shared genres each; filter Title CONTAINS[cd] \"%s\", by Title\n",
                movies, kCredits, kGenresPerMovie, kGenres, needle.c_str());

    double mb;
    mb = inChild([&] { storeWrite(storePath, movies); });
    std::printf("  store write peak memory %.1f MB\n", mb);
    mb = inChild([&] { rawWrite(rawPath, movies); });
    std::printf("  raw write peak memory %.1f MB\n", mb);
    mb = inChild([&] { storeRead(storePath, needle); });
    std::printf("  store read peak memory %.1f MB\n", mb);
    mb = inChild([&] { rawRead(rawPath, needle); });
    std::printf("  raw read peak memory %.1f MB\n", mb);
    mb = inChild([&] { storeReadPrefetched(storePath, needle); });
    std::printf("  store read prefetched peak memory %.1f MB\n", mb);
    mb = inChild([&] { storeReadBatched(storePath, needle, 50); });
    std::printf("  store read batched peak memory %.1f MB\n", mb);
    // The peak memory of these four short phases is not printed; inChild still prints their
    // processor time.
    inChild([&] { storeReadFirst(storePath, needle, 50); });
    inChild([&] { rawReadFirst(rawPath, needle, 50); });
    inChild([&] { storeHighestIndex(storePath); });
    inChild([&] { rawHighestIndex(rawPath); });
    // Sizes are taken once the phases using these files have ended. file_size throws if a file is
    // missing, so both writers must have made theirs.
    std::printf("  file sizes: store %.1f MB, raw %.1f MB\n", std::filesystem::file_size(storePath) / 1048576.0,
                std::filesystem::file_size(rawPath) / 1048576.0);
    mb = inChild([&] { storeMerge(dir.string(), movies); });
    std::printf("  merge phase peak memory %.1f MB\n", mb);
    // inChild waits for its child, so no phase is still using the folder when it is deleted.
    std::filesystem::remove_all(dir);
    return 0;
}
