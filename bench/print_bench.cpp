// Printing the main list of a large collection to a PDF file, as File > Print… runs it once its dialog is accepted:
// the time until the file is whole, the longest turn of the event loop meanwhile (how long the program stood
// still), the pages written, and resident memory before, at its highest and after the printing ended.
//
// Own harness: bench_print_bench [package]   (default: /tmp/trovex-e2e-100000/Bench-100000.tqbx, made with
// bench_collection_maker when missing). The printing runs on a copy of the package, offscreen.
#include <QApplication>
#include <QPrinter>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "BenchMainWindow.h"
#include "BenchSupport.h"
#include "core/browse/CBOutlineReload.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBResources.h"
#include "platform/UserDefaults.h"
#include "ui/CBApplicationMain.h"
#include "ui/CBApplicationQt.h"
#include "ui/MainQueueBridge.h"
#include "ui/browse/CBItemListModel.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/QtWindowController.h"

using namespace trovex;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The pages of a PDF file: its "/Type /Page" objects (not the "/Type /Pages" tree).
size_t pdfPageCount(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string pdf = text.str();
    const std::string marker = "/Type /Page";
    size_t pages = 0;
    for (size_t at = pdf.find(marker); at != std::string::npos; at = pdf.find(marker, at + marker.size()))
        if (at + marker.size() < pdf.size() && pdf[at + marker.size()] != 's') ++pages;
    return pages;
}

// Turns the event loop for ms, so what the work left posted runs.
void settle(double ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(static_cast<int>(ms));
    while (Clock::now() < until) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Prints the list and waits for the end: the printing runs over turns of the event loop (a build whose printing
// paints every page in one call is measured the same way).
template <class Window>
void printList(Window& window, std::unique_ptr<QPrinter> printer) {
    if constexpr (requires { window.printCollection(*printer); }) {
        window.printCollection(*printer);
    } else {
        window.printCollection(std::move(printer));
        while (window.printJob()) QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const fs::path source = bench::hundredThousandPackage(argc, argv);
    if (source.empty()) return 1;
    char pattern[] = "/tmp/trovex-print-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path folder = pattern;
    const fs::path package = folder / source.filename();
    fs::copy(source, package, fs::copy_options::recursive);
    if (!bench::benchDefaultsIn(folder.string())) return 1;

    ui::CBApplicationQt qt(argc, argv, CBApplication::shared());
    ui::MainQueueBridge bridge;
    bench::NotedMessages messages;
    CBApplication application{"bench"};
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), application};
    delegate.init();
    delegate.registries().setCaptionsFilePath((folder / "captions.kwo").string());
    delegate.awakeFromNib();
    ui::installSubsystems(delegate, application);
    auto window = std::make_unique<ui::CBLayoutWindowController>(ui::CBLayoutWindowController::Commands{}, delegate);
    window->resize(1200, 800);
    window->show();
    ui::setApplicationMainWindow(window.get());
    CBDocumentError error;
    if (!delegate.openDatabaseAtPath(package.string(), &error)) {
        std::fprintf(stderr, "open: %s\n", error.message.c_str());
        return 1;
    }
    std::shared_ptr<CBDocument> document = application.documents().front();
    window->setDocument(document);
    while (!window->outlineReload() || !window->outlineReload()->sessionRestored() ||
           document->isRegeneratingSearchStrings())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    settle(1000);
    std::printf("the package %s, %d rows, offscreen\n", source.c_str(), window->listModel()->rowCount());

    // The longest stretch without a turn of the event loop, watched by a timer due every 5 ms.
    double longestTurnMs = 0;
    Clock::time_point lastTick = Clock::now();
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longestTurnMs = std::max(longestTurnMs, msBetween(lastTick, now));
        lastTick = now;
    });
    long highest = bench::residentMegabytes();
    QTimer sample;
    sample.setInterval(50);
    QObject::connect(&sample, &QTimer::timeout, [&] { highest = std::max(highest, bench::residentMegabytes()); });

    const fs::path pdf = folder / "list.pdf";
    const long before = bench::residentMegabytes();
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setOutputFileName(QString::fromStdString(pdf.string()));
    ui::CBLayoutWindowController::preparePrinter(*printer);
    lastTick = Clock::now();
    watch.start();
    sample.start();
    const auto started = Clock::now();
    printList(*window, std::move(printer));
    const double ms = msBetween(started, Clock::now());
    watch.stop();
    sample.stop();
    longestTurnMs = std::max(longestTurnMs, msBetween(lastTick, Clock::now()));
    highest = std::max(highest, bench::residentMegabytes());
    const long after = bench::residentMegabytes();
    settle(2000);
    const long settled = bench::residentMegabytes();
    std::printf("print the list: %.0f ms, %zu pages, %.1f MB file; longest event-loop turn %.0f ms\n", ms,
                pdfPageCount(pdf), static_cast<double>(fs::file_size(pdf)) / 1e6, longestTurnMs);
    std::printf("  resident: %ld MB before, %ld MB highest, %ld MB when it ended, %ld MB 2 s later (+%ld MB kept)\n",
                before, highest, after, settled, settled - before);
    std::fflush(stdout);

    ui::setApplicationMainWindow(nullptr);
    window->setDocument(nullptr);
    document.reset();
    for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(application.documents())) d->close();
    window.reset();
    ui::uninstallSubsystems();
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
