#pragma once

#include <QRect>

#include "core/document/CBWindowGeometry.h"

namespace trovex::ui {

// A laid-out frame as a widget geometry (whole points).
inline QRect toQRect(const CBRect& r) {
    return QRect(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width), static_cast<int>(r.height));
}

}  // namespace trovex::ui
