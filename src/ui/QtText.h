#pragma once

#include <QString>

#include <string>

namespace trovex::ui {

// The window layer's texts are UTF-8 std::strings below it.
inline QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace trovex::ui
