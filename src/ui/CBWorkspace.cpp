#include "ui/CBWorkspace.h"

#include <QDesktopServices>

namespace trovex::ui::CBWorkspace {

namespace {

std::function<bool(const QUrl&)>& opener() {
    static std::function<bool(const QUrl&)> function;
    return function;
}

}  // namespace

bool openURL(const QUrl& url) {
    if (!url.isValid() || url.isRelative()) return false;
    if (opener()) return opener()(url);
    return QDesktopServices::openUrl(url);
}

void setURLOpener(std::function<bool(const QUrl&)> function) { opener() = std::move(function); }

}  // namespace trovex::ui::CBWorkspace
