/*
 * Decodes pictures into thumbnails on one worker thread and hands the finished images to the main
 * thread. load() ends the running worker, picks the paths not yet recorded under mutex_ and starts
 * a new thread; that thread records each decoding under the same lock and queues the image to this
 * object, where the queued call fills icons_ and then calls ready. icons_ has no lock, because the
 * queued call and icon() are meant for the main thread alone.
 */
#include "ui/media/CBOrphanThumbnails.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QThread>

#include <optional>
#include <utility>
#include <vector>

#include "ui/QtText.h"
#include "ui/WholeFileImage.h"

namespace trovex::ui {

CBOrphanThumbnails::CBOrphanThumbnails(int edge, QObject* parent) : QObject(parent), edge_(edge) {}

CBOrphanThumbnails::~CBOrphanThumbnails() { stop(); }

void CBOrphanThumbnails::stop() {
    cancel_.store(true);
    if (worker_.joinable()) worker_.join();
    // The flag goes back to false only after the join, when no worker is left to miss the request;
    // the next load's worker would otherwise return before its first picture.
    cancel_.store(false);
}

void CBOrphanThumbnails::load(const std::vector<std::string>& paths) {
    stop();
    std::vector<std::string> missing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& path : paths)
            if (!decodedPaths_.contains(path)) missing.push_back(path);
    }
    if (missing.empty()) return;
    worker_ = std::thread([this, missing = std::move(missing)] {
        for (const std::string& path : missing) {
            if (cancel_.load()) return;
            // A file that cannot be read whole gets no thumbnail.
            QByteArray bytes = readWholeFileData(path).value_or(QByteArray());
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            // Decoding at the smaller size lets the reader skip most of a large picture's pixels.
            const QSize full = reader.size();
            // With an edge of 128, a picture of 4000 by 3000 is decoded at 128 by 96, while one of
            // 100 by 80 keeps its size.
            if (full.isValid() && (full.width() > edge_ || full.height() > edge_))
                reader.setScaledSize(full.scaled(edge_, edge_, Qt::KeepAspectRatio));
            QImage image = reader.read();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // A picture that failed to decode is recorded too, so a later load does not try it
                // again.
                decodedPaths_.insert(path);
                decodings_.push_back(
                    Decoding{path, image.size(), QThread::currentThread() == QCoreApplication::instance()->thread()});
            }
            // Pixmaps belong to the main thread: the image is handed over there.
            QMetaObject::invokeMethod(
                this,
                [this, path, image = std::move(image)] {
                    icons_[path] = image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
                    if (ready) ready(path);
                },
                Qt::QueuedConnection);
        }
    });
}

std::vector<CBOrphanThumbnails::Decoding> CBOrphanThumbnails::decodings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return decodings_;
}

QIcon CBOrphanThumbnails::icon(const std::string& path) const {
    auto found = icons_.find(path);
    return found == icons_.end() ? QIcon() : found->second;
}

}  // namespace trovex::ui
