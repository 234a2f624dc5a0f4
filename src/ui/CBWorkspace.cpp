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
    // The address is shown without its query, which may carry an account's details.
    CBAlert alert;
    alert.message = url.isLocalFile() ? "The file could not be opened." : "The page could not be opened.";
    alert.informativeText =
        "No application on this computer could open " +
        url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toStdString() +
        ". Install a web browser or choose a default application for it, then try again.";
    alert.style = CBAlertStyle::Warning;
    CBMessageService::shared().runAlert(alert);
    return false;
}

void setURLOpener(std::function<bool(const QUrl&)> function) { opener() = std::move(function); }

}  // namespace trovex::ui::CBWorkspace
