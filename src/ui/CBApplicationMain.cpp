#include "ui/CBApplicationMain.h"

#include <QDir>

#include "core/browse/CBBrowseSeams.h"
#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/online/CBOnlineServices.h"
#include "core/support/CBMessageService.h"
#include "core/support/CBResources.h"
#include "ui/CBApplicationQt.h"
#include "ui/MainQueueBridge.h"
#include "ui/document/CBApplicationShellQt.h"
#include "ui/document/CBMessagePanelService.h"

namespace trovex::ui {

QIcon applicationIcon() {
    QIcon icon;
    QDir themes(QString::fromStdString(CBResources::resourcePath("linux/icons/hicolor")));
    for (const QString& size : themes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QString png = themes.filePath(size + QStringLiteral("/apps/movie-trovex.png"));
        if (QFile::exists(png)) icon.addFile(png);
    }
    return icon;
}

int runApplication(int argc, char** argv) {
    CBApplication& core = CBApplication::shared();
    CBApplicationQt application(argc, argv, core);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Movie Trovex"));
    QGuiApplication::setDesktopFileName(QStringLiteral("movie-trovex"));
    QApplication::setWindowIcon(applicationIcon());
    MainQueueBridge bridge;

    CBMovieApplicationDelegate delegate(std::make_shared<CBMovieRegistryRows>(), core);
    delegate.init();
    // The application delegate rewrites the presets through the browse layer when a field is removed.
    CBBrowseSeams::installSeams();
    CBOnlineServices::install();
    CBMessagePanelService panels;
    CBMessageService::setShared(&panels);

    int status = 0;
    {
        CBApplicationShellQt shell(application, delegate);
        shell.quitOnTerminationSignals();
        shell.launch();
        status = QApplication::exec();
        shell.terminate();
    }
    CBMessageService::setShared(nullptr);
    CBOnlineServices::uninstall();
    CBBrowseSeams::removeSeams();
    return status;
}

}  // namespace trovex::ui
