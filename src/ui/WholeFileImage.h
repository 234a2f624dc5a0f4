#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>
#include <string>

namespace trovex::ui {

// Pictures and other resources the windows show, read with every read checked: Qt's own file read takes a read that
// fails part-way (a disk error, a disk pulled out) for the file's end, and would show the picture cut short.

// The whole file's bytes; nullopt when it cannot be read whole.
[[nodiscard]] std::optional<QByteArray> readWholeFileData(const std::string& path);

// The picture the whole file holds, decoded from memory; a null image when the file cannot be read whole or holds no
// picture. With autoTransform, turned as the picture's own data says (a photo taken on its side).
[[nodiscard]] QImage readWholeFileImage(const std::string& path, bool autoTransform = false);

}  // namespace trovex::ui
