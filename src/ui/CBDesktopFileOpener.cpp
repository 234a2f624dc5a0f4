#include "ui/CBDesktopFileOpener.h"

#include <QString>
#include <QUrl>

#include "ui/CBWorkspace.h"

namespace trovex::ui {

bool CBDesktopFileOpener::openFile(const std::string& filePath) {
    return CBWorkspace::openURL(QUrl::fromLocalFile(QString::fromStdString(filePath)));
}

}  // namespace trovex::ui
