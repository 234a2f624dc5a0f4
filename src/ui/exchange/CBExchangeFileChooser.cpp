/*
 * Gets a path from the user, through an installed replacement function if there is one, otherwise
 * through a Qt file dialog set up for the requested kind. The replacement lives in one static that
 * setChooser writes and choose reads, so it holds for the whole process until it is set again.
 */
#include "ui/exchange/CBExchangeFileChooser.h"

#include <QFileDialog>

namespace trovex::ui {

namespace {

CBExchangeFileChooser::Chooser& installed() {
    static CBExchangeFileChooser::Chooser chooser;
    return chooser;
}

}  // namespace

void CBExchangeFileChooser::setChooser(Chooser chooser) { installed() = std::move(chooser); }

std::optional<std::string> CBExchangeFileChooser::choose(QWidget* parent, Kind kind, const std::string& extension,
                                                         const std::string& startPath) {
    if (installed()) return installed()(parent, kind, extension, startPath);
    QFileDialog dialog(parent);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setDirectory(QString::fromStdString(startPath));
    switch (kind) {
        case Kind::SaveFile:
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            break;
        case Kind::OpenFile: dialog.setFileMode(QFileDialog::ExistingFile); break;
        case Kind::Folder:
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
            break;
    }
    // With "xml" the filter becomes "*.xml", and Qt adds that suffix to a typed name that has
    // none. An empty extension sets neither.
    if (!extension.empty()) {
        dialog.setNameFilter(QStringLiteral("*.") + QString::fromStdString(extension));
        dialog.setDefaultSuffix(QString::fromStdString(extension));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst().toStdString();
}

}  // namespace trovex::ui
