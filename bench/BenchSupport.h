#pragma once

// What the benchmarks share: the made-up titles of their collections, their clocks, and a movie store.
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
#include <vector>

#include "core/model/CBItem.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedFields.h"
#include "core/moviemodel/CBActor.h"
#include "core/moviemodel/CBCreditPerson.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieModel.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

namespace trovex::bench {

inline const char* const kTitleWords[] = {"the",  "last",    "night", "river", "city",   "dark",  "summer",
                                          "road", "house",   "star",  "lost",  "blue",   "king",  "dream",
                                          "fire", "Ägypten", "heart", "storm", "garden", "winter"};

// Three of the words, the same for the same i: the pieces of a title, joined by separator.
inline std::string threeWords(int i, const char* separator) {
    unsigned h = static_cast<unsigned>(i) * 2654435761u;
    return std::string(kTitleWords[h % 20]) + " " + kTitleWords[(h >> 8) % 20] + separator +
           kTitleWords[(h >> 16) % 20];
}
// "<three words> <i>".
inline std::string titleOf(int i) { return threeWords(i, " ") + " " + std::to_string(i); }

inline double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Processor time of the process (user + system): what a machine busy with other work disturbs less.
// The fastest of a few runs of fn, in seconds: the run least disturbed by the rest of the machine.
inline double fastestOf(int runs, const std::function<void()>& fn) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        best = std::min(best, seconds(t0));
    }
    return best;
}

inline double processorSeconds() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    auto of = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return of(usage.ru_utime) + of(usage.ru_stime);
}

inline long peakMegabytes() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Resident memory now (MB), from /proc; 0 where it cannot be read.
inline long residentMegabytes() {
    long pages = 0, resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
    return resident * sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

// Runs fn in a child process and prints its peak memory.
inline void inChild(const std::function<void()>& fn) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        fn();
        std::printf("  (peak memory %ld MB)\n", peakMegabytes());
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("  (child failed)\n");
}

// A context on the movie store at path, made when missing; the benchmark stops when it cannot be opened.
inline std::shared_ptr<platform::ManagedObjectContext> openMovieStore(const std::string& path) {
    auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(CBMovieModel::makeModel());
    platform::StoreError error;
    if (!coordinator->addStore(path, platform::StoreCreation::IfMissing, &error)) {
        std::fprintf(stderr, "cannot open %s: %s\n", path.c_str(), error.message.c_str());
        std::exit(1);
    }
    return std::make_shared<platform::ManagedObjectContext>(coordinator);
}

// count varied movies in context: 6 cast and 3 crew credits from 500 people each, 3 of 30 genres, one disc with
// 0 to 3 episodes and a second disc for every fifth, a plot with a line break, and the values of two user-defined
// fields added to fields ("Shelf" text, "Stars" number). Answers the movies; keep holds everything made.
inline std::vector<CBMovie*> makeVariedMovies(platform::ManagedObjectContext& context, CBUserDefinedFields& fields,
                                              int count, std::vector<platform::ManagedObjectPtr>& keep) {
    auto phrase = [](int i) { return threeWords(i, " & "); };
    auto named = [&](const char* entity, const std::string& name) {
        auto object = CBItem::objectWithEntityName(entity, "DisplayName", platform::Value(name), &context);
        keep.push_back(object);
        return object.get();
    };
    auto shelfKey = CBUserDefinedField::generateMetaKey(context);
    auto shelf = fields.addUserDefinedField(*shelfKey, "Shelf", 0, "1", 0, context);
    auto starsKey = CBUserDefinedField::generateMetaKey(context);
    auto stars = fields.addUserDefinedField(*starsKey, "Stars", 2, "1", 1, context);
    std::vector<CBActor*> actors;
    std::vector<CBCreditPerson*> crew;
    for (int i = 0; i < 500; ++i) {
        actors.push_back(dynamic_cast<CBActor*>(named("Actor", "Actor " + phrase(i) + " " + std::to_string(i))));
        crew.push_back(dynamic_cast<CBCreditPerson*>(named("CreditPerson", "Crew " + std::to_string(i))));
    }
    std::vector<platform::ManagedObject*> genres;
    for (int i = 0; i < 30; ++i) genres.push_back(named("Genre", "Genre " + std::to_string(i)));
    std::vector<CBMovie*> movies;
    for (int i = 0; i < count; ++i) {
        auto object = CBItem::newObjectWithEntityName("Movie", &context);
        keep.push_back(object);
        auto* movie = dynamic_cast<CBMovie*>(object.get());
        movie->setTitle(phrase(i) + " " + std::to_string(i));
        movie->setPlot("A story about " + phrase(i * 7) + ",\nand what happened after it.");
        movie->setUpc(std::to_string(100000000 + i));
        movie->setRunningTime(80 + i % 60);
        movie->setMovieReleaseYear(std::to_string(1950 + i % 70));
        movie->setPurchasePrice(5 + (i % 400) / 20.0);
        movie->setSeenIt(i % 2 == 0);
        movie->setIndex(i + 1);
        for (int g = 0; g < 3; ++g) movie->addRelatedObject(genres[(i + g * 7) % 30], "Genres");
        for (int c = 0; c < 6; ++c) movie->addCast(actors[(i * 3 + c) % 500], "Role " + std::to_string(c));
        for (int c = 0; c < 3; ++c) movie->addCrew(crew[(i + c * 11) % 500], 1 + c);
        CBDisc* disc = movie->discWithLowestRank();
        for (int e = 0; e < i % 4; ++e) disc->addNewEpisode()->setTitle("Episode " + std::to_string(e + 1));
        if (i % 5 == 0) movie->addNewDisc()->setTitle("Bonus");
        movie->setValueForKey(platform::Value("Row " + std::to_string(i % 12)), shelf->bindingKey());
        movie->setValueForKey(platform::Value(int64_t{i % 5}), stars->bindingKey());
        movies.push_back(movie);
    }
    return movies;
}

// The package of 100,000 movies the everyday and export benchmarks open: the one given, else the one
// open_collection_e2e.sh keeps, made with bench_collection_maker (beside this program) when missing. Empty when it
// could not be made.
inline std::filesystem::path hundredThousandPackage(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path source = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/trovex-e2e-100000/Bench-100000.tqbx");
    if (fs::exists(source)) return source;
    fs::create_directories(source.parent_path());
    const fs::path maker = fs::path(argv[0]).parent_path() / "bench_collection_maker";
    const std::string command = maker.string() + " '" + source.string() + "' 100000";
    return std::system(command.c_str()) == 0 ? source : fs::path();
}

}  // namespace trovex::bench
