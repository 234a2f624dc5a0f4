// Image views benchmark: the thumbnails and the card grid of a collection whose movies all have front covers,
// painted offscreen page by page while scrolling down. First visits (covers requested, read on the workers while
// the page shows without them; also the time until the page's covers have all arrived) and revisits (covers from
// the cache) are timed apart, beside QImageReader reading and scaling the same page's files on the main thread in
// the same run. The cover cache's memory stays within its bound.
//
//   bench_image_views_bench [movies] [pages]
#include <QApplication>
#include <QElapsedTimer>
#include <QImageReader>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/model/CBItem.h"
#include "core/moviemodel/CBMovie.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/UserDefaults.h"
#include "platform/image/ImageCache.h"
#include "platform/image/ImageCodec.h"
#include "ui/CBApplicationQt.h"
#include "ui/MainQueueBridge.h"
#include "ui/browse/CBCollectionView.h"
#include "ui/browse/CBCoverImages.h"
#include "ui/browse/CBImageBrowserView.h"
#include "ui/browse/CBImageContentModel.h"
#include "ui/browse/CBImageViews.h"

using namespace trovex;

namespace {

// The movies share these files in turn, movie 400 using cover0 again, so a large collection needs
// few files. The covers are larger than the boxes they are shown in, so each read has to scale
// down.
constexpr int kCoverFiles = 400;
constexpr int kCoverWidth = 400;
constexpr int kCoverHeight = 570;

// Cover files: a gradient with a few bands, so the encoder has some work.
std::vector<std::string> makeCovers(const std::string& folder) {
    std::vector<std::string> paths;
    for (int i = 0; i < kCoverFiles; ++i) {
        // The pixels depend only on position and file number, so every run gets the same pictures
        // while the files differ from each other. The integer division makes bands 40 rows high:
        // at x = 0, y = 80 in cover 2, red is 14, green 2 * 37 + 2 = 76 and blue 80.
        platform::Image image(kCoverWidth, kCoverHeight);
        for (uint32_t y = 0; y < kCoverHeight; ++y)
            for (uint32_t x = 0; x < kCoverWidth; ++x)
                image.setPixel(
                    x, y, {uint8_t((x + i * 7) % 256), uint8_t((y / 40 * 37 + i) % 256), uint8_t((x ^ y) % 256), 255});
        std::optional<std::vector<uint8_t>> jpeg = platform::encodeJPEG(image, 0.8f);
        std::string path = folder + "/cover" + std::to_string(i) + ".jpg";
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(jpeg->data(), 1, jpeg->size(), file);
        std::fclose(file);
        paths.push_back(path);
    }
    return paths;
}

// Collects one time per page and reads shares of the sorted list by index. With 40 values at(0.5)
// takes index 20, and at(1.0) would take index 40 but is held to 39, the largest. Sorting happens
// in place, so the order of the pages is lost.
struct Figures {
    std::vector<double> values;
    void add(double ms) { values.push_back(ms); }
    double at(double share) {
        std::sort(values.begin(), values.end());
        // Tested before size() - 1 is computed, which would wrap around to a huge index for an
        // empty list.
        if (values.empty()) return 0;
        return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
    }
    std::string text() {
        char line[120];
        std::snprintf(line, sizeof line, "median %6.2f ms, p95 %6.2f ms, max %6.2f ms", at(0.5), at(0.95), at(1.0));
        return line;
    }
};

// Measures only what fn finishes before it returns; work it merely queues is not counted.
// Nanoseconds keep short paints readable: 1,250,000 ns become 1.25 ms.
double millisecondsOf(const std::function<void()>& fn) {
    QElapsedTimer timer;
    timer.start();
    fn();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Pages of one view: paints each page on the first visit and again on the revisit, and reads the same page's
// files with QImageReader.
void scroll(const char* name, ui::CBImageItemView& view, ui::CBImageViews& views, int pages, QSize box) {
    QScrollBar* bar = view.verticalScrollBar();
    // A full viewport height per page, so neighbouring pages do not overlap. The scroll bar holds
    // its value to its maximum, so the content must be tall enough for all the pages, or the last
    // ones show the same place.
    const int step = view.viewport()->height();
    Figures first, complete, revisit, reader;
    // The first pass visits every page before the second begins again at the top, so a revisit
    // comes after all the other pages have been shown.
    for (int pass = 0; pass < 2; ++pass) {
        for (int page = 0; page < pages; ++page) {
            bar->setValue(page * step);
            QApplication::processEvents();
            // repaint paints before it returns, whereas update would only queue an event and leave
            // the timer nothing to measure.
            double paint = millisecondsOf([&] { view.viewport()->repaint(); });
            if (pass == 1) {
                // A revisit needs neither the wait for covers nor the baseline, so the rest of the
                // loop belongs to the first pass alone.
                revisit.add(paint);
                continue;
            }
            first.add(paint);
            // Turns the event loop in short slices until no cover is pending, then paints once
            // more with the covers that came in. The total adds the first paint: 4 ms of painting
            // and 30 ms of waiting count as 34 ms.
            double wait = millisecondsOf([&] {
                while (views.covers().pending() > 0) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
                view.viewport()->repaint();
            });
            complete.add(paint + wait);
            // The baseline: the visible cells' files, read and scaled here.
            std::vector<std::string> files;
            // The list of files is gathered outside the baseline's timer. visualRect is relative
            // to the viewport: a cell from -100 to -1 lies above it and is skipped, one from -50
            // to 49 is partly visible and counts. Stopping at the first cell below relies on the
            // rows running downwards.
            for (int row = 0; row < views.content().rowCount(); ++row) {
                QRect cell = view.visualRect(views.content().index(row));
                if (cell.bottom() < 0) continue;
                if (cell.top() > view.viewport()->height()) break;
                files.push_back(views.content().picture(row).path);
            }
            reader.add(millisecondsOf([&] {
                for (const std::string& file : files) {
                    QImageReader read(QString::fromStdString(file));
                    // size() is asked before the picture is read, so the target can be set first
                    // and the reader delivers the image already scaled. A 400x570 cover fits the
                    // 70x66 box as 46x66 and fills the 80x114 box exactly.
                    QSize size = read.size().scaled(box, Qt::KeepAspectRatio);
                    read.setScaledSize(size);
                    QImage image = read.read();
                    if (image.isNull()) std::fprintf(stderr, "unreadable %s\n", file.c_str());
                }
            }));
        }
    }
    std::printf("  %s, %d pages of %dx%d\n", name, pages, view.viewport()->width(), view.viewport()->height());
    std::printf("    first visit, paint:            %s\n", first.text().c_str());
    std::printf("    first visit, covers all in:    %s\n", complete.text().c_str());
    std::printf("    revisit, paint:                %s\n", revisit.text().c_str());
    std::printf("    QImageReader, the page's files: %s\n", reader.text().c_str());
    std::printf("    cover cache %.1f MB of %.1f MB (%zu covers)\n", double(views.covers().cache().bytes()) / 1e6,
                double(views.covers().cache().maxBytes()) / 1e6, views.covers().cache().count());
}

void run(int count, int pages, const std::vector<std::string>& covers, const std::string& folder) {
    auto context = bench::openMovieStore(folder + "/movies.sqlite");
    CBApplication application{"bench"};
    CBMovieApplicationDelegate delegate{std::make_shared<CBMovieRegistryRows>(), application};
    delegate.init();
    // Holds every movie until the end of the run, while the views show them.
    std::vector<platform::ObjectPtr> movies;
    movies.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        platform::ManagedObjectPtr object = CBItem::newObjectWithEntityName("Movie", context.get());
        auto* movie = dynamic_cast<CBMovie*>(object.get());
        movie->setTitle(bench::titleOf(i));
        // The years run from 1950 to 2019 and then repeat, so movie 70 is from 1950 again.
        movie->setMovieReleaseYear(std::to_string(1950 + i % 70));
        movie->setFrontCover(covers[size_t(i % kCoverFiles)]);
        movies.push_back(object);
    }
    // Qt goes on referring to argc and argv after the constructor, so both are locals declared
    // ahead of qt and outlive it.
    int argc = 1;
    char arg0[] = "bench";
    char* argv[] = {arg0, nullptr};
    ui::CBApplicationQt qt(argc, argv, application);
    ui::MainQueueBridge bridge;
    auto* list = new QWidget;
    ui::CBImageViews views(list);
    // A fixed size keeps the number of cells per page, and with it the figures, comparable between
    // runs.
    views.pane()->resize(1000, 720);
    views.setShelf(0, 1.0);
    views.setThumbnailSize(1.0);
    views.pane()->show();
    std::printf("%d movies with covers\n", count);
    // Handing over the movies, switching to the thumbnails, the queued events and the first paint
    // are measured as one figure, because layout work may fall into any of them.
    double layout = millisecondsOf([&] {
        views.setContent(movies);
        views.showItemView(1);
        QApplication::processEvents();
        views.imageBrowser()->viewport()->repaint();
    });
    std::printf("  content and the thumbnails' first layout: %.1f ms\n", layout);
    scroll("thumbnails (cells of 100)", *views.imageBrowser(), views, pages, QSize(70, 66));
    // Without this the cards could find covers the thumbnails had already loaded, and their first
    // visits would not be first reads.
    views.covers().clear();
    views.showItemView(3);
    QApplication::processEvents();
    scroll("cards", *views.collectionView(), views, pages, QSize(80, 114));
    // Outstanding requests are cancelled first; then the widgets are deleted while qt still
    // exists, since Qt widgets must not outlive the application object.
    views.covers().cancel();
    delete views.pane();
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is no number becomes 0 through atoi. With 0 pages every list of figures stays
    // empty and prints as 0.00 ms.
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int pages = argc > 2 ? std::atoi(argv[2]) : 40;
    // Qt reads this when the application object is constructed, so it has to be set before run; no
    // display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("trovex-image-views-bench-" + std::to_string(count))).string();
    // The name depends only on the count, so a folder left by an earlier run of the same size is
    // cleared away first.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    platform::UserDefaults::resetStandardForTesting(folder);
    CBMovieModel::registerClasses();
    std::vector<std::string> covers = makeCovers(folder);
    // The folder is removed right after this call, so inChild must not return before the run has
    // finished with the store and the covers.
    bench::inChild([&] { run(count, pages, covers, folder); });
    std::filesystem::remove_all(folder);
    return 0;
}
