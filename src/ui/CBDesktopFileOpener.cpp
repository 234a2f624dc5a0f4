#include "ui/CBDesktopFileOpener.h"

#include <QByteArray>
#include <QUrl>

#include "ui/CBWorkspace.h"

namespace trovex::ui {

bool CBDesktopFileOpener::openFile(const std::string& filePath) {
    // The address is made from the name's bytes, so a name that is no valid UTF-8 still names this very file.
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    url.setPath(QString::fromLatin1(QByteArray::fromStdString(filePath).toPercentEncoding("/")), QUrl::StrictMode);
    return CBWorkspace::openURL(url);
}

}  // namespace trovex::ui
