#include "ui/CBWorkspace.h"

#include <QDesktopServices>

#include "core/support/CBMessageService.h"

namespace trovex::ui::CBWorkspace {

namespace {

std::function<bool(const QUrl&)>& opener() {
    static std::function<bool(const QUrl&)> function;
    return function;
}

}  // namespace

bool openURL(const QUrl& url) {
    if (!url.isValid() || url.isRelative()) return false;
    if (opener() ? opener()(url) : QDesktopServices::openUrl(url)) return true;
    // Without a browser (or a file's application) nothing else would tell the person why the click did nothing.
    CBAlert alert;
    if (url.isLocalFile()) {
        alert.message = "The file could not be opened.";
        alert.informativeText = "No program on this computer is set up to open \"" + url.toLocalFile().toStdString() +
                                "\". Choose an application for this kind of file in the desktop's settings, then "
                                "try again.";
    } else {
        // The address is shown whole but for its query, which may carry an account's details, so that it can be
        // copied into a browser elsewhere.
        alert.message = "No web browser is set up on this computer.";
        alert.informativeText =
            "The page could not be opened. Its address, to copy into a web browser:\n\n" +
            url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toStdString();
    }
    alert.style = CBAlertStyle::Warning;
    CBMessageService::shared().runAlert(alert);
    return false;
}

void setURLOpener(std::function<bool(const QUrl&)> function) { opener() = std::move(function); }

}  // namespace trovex::ui::CBWorkspace
