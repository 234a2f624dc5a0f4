// The text import of lines that each open a qualifier the following lines keep open (12" Single N;"4000N: the
// barcode's quote never closes, and each next line's title closes it only to open another), beside the same
// number of plain lines ("Single N";"4000N"), through the import's own reader and items, each into a new
// database. The time per line should not grow with the file: the per-line factor between the two sizes is
// printed for both kinds.
//
// Own harness: bench_text_import_quotes_bench [small] [large]   (default: 2000 16000)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "BenchDatabase.h"
#include "BenchSupport.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/exchange/CBTxtImport.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/UserDefaults.h"

using namespace trovex;

namespace {

namespace fs = std::filesystem;

// Imports the file into a new database; answers seconds, or exits when the import went wrong.
double importHere(const fs::path& folder, const std::string& file, int lines) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    CBApplication application{"bench"};
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), application};
    std::shared_ptr<CBDocument> document = bench::newBenchDatabase(application, delegate, folder.string());
    CBTxtImport import(*document);
    const auto started = std::chrono::steady_clock::now();
    const CBTxtImport::Result result = import.importFile(file);
    const double elapsed = bench::seconds(started);
    if (result.imported != static_cast<uint64_t>(lines) || !result.error.empty()) {
        std::fprintf(stderr, "%s: %llu of %d imported: %s\n", file.c_str(),
                     static_cast<unsigned long long>(result.imported), lines, result.error.c_str());
        std::exit(1);
    }
    for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(application.documents())) d->close();
    return elapsed;
}

// The same in a process of its own: every import starts from a program just started.
double importSeconds(const fs::path& folder, const std::string& file, int lines) {
    int channel[2];
    if (pipe(channel) != 0) std::exit(1);
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const double s = importHere(folder, file, lines);
        if (write(channel[1], &s, sizeof s) != static_cast<ssize_t>(sizeof s)) _exit(1);
        _exit(0);
    }
    close(channel[1]);
    double s = -1;
    const ssize_t got = read(channel[0], &s, sizeof s);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != static_cast<ssize_t>(sizeof s) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
    return s;
}

std::string writeLines(const fs::path& folder, const char* kind, int lines, bool quoteOpening) {
    const std::string file = (folder / (std::string(kind) + "-" + std::to_string(lines) + ".txt")).string();
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < lines; ++i)
        if (quoteOpening)
            out << "12\" Single " << i << ";\"4000" << i << "\n";
        else
            out << "\"Single " << i << "\";\"4000" << i << "\"\n";
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    const int small = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int large = argc > 2 ? std::atoi(argv[2]) : 16000;
    const fs::path base = fs::temp_directory_path() / "trovex-text-import-quotes-bench";
    fs::remove_all(base);
    fs::create_directories(base / "files");
    platform::UserDefaults::resetStandardForTesting(base.string());
    CBMovieModel::registerClasses();
    for (bool quoteOpening : {true, false}) {
        const char* kind = quoteOpening ? "quote-opening" : "plain";
        double perLine[2] = {};
        int index = 0;
        for (int lines : {small, large}) {
            const std::string file = writeLines(base / "files", kind, lines, quoteOpening);
            const double s = importSeconds(base / "db", file, lines);
            perLine[index++] = s / lines;
            std::printf("%s lines: %d imported in %.3f s (%.3f ms per 1,000 lines)\n", kind, lines, s, s / lines * 1e6);
        }
        std::printf("  %s lines: the time per line at %d lines is %.2f times that at %d\n", kind, large,
                    perLine[1] / perLine[0], small);
        std::fflush(stdout);
    }
    std::error_code ec;
    fs::remove_all(base, ec);
    return 0;
}
