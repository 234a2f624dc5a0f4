#pragma once

// What the benchmarks share: the made-up titles of their collections, their clocks, and a movie store.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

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

}  // namespace trovex::bench
