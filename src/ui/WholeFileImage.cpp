#include "ui/WholeFileImage.h"

#include <QBuffer>
#include <QImageReader>

#include <new>

#include "platform/WholeFile.h"

namespace trovex::ui {

std::optional<QByteArray> readWholeFileData(const std::string& path) {
    std::optional<std::vector<uint8_t>> bytes = platform::readWholeFileBytes(path);
    if (!bytes) return std::nullopt;
    // The copy needs as much memory again: a file that leaves no room for it is one that cannot be read.
    try {
        return QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

QImage readWholeFileImage(const std::string& path, bool autoTransform) {
    std::optional<QByteArray> data = readWholeFileData(path);
    if (!data) return {};
    QBuffer buffer(&*data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (autoTransform) reader.setAutoTransform(true);
    return reader.read();
}

}  // namespace trovex::ui
