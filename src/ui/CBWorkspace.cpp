#include "ui/CBWorkspace.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

#include "core/support/CBMessageService.h"

namespace trovex::ui::CBWorkspace {

namespace {

std::function<bool(const QUrl&)>& opener() {
    static std::function<bool(const QUrl&)> function;
    return function;
}

void tellNoProgram(const QString& path) {
    CBAlert alert;
    alert.message = "The file could not be opened.";
    alert.informativeText = "No program on this computer is set up to open \"" + path.toStdString() +
                            "\". Choose an application for this kind of file in the desktop's settings, then try "
                            "again.";
    alert.style = CBAlertStyle::Warning;
    CBMessageService::shared().runAlert(alert);
}

// What the desktop's opener is given for a local file: its path, or, when the path's bytes are no valid UTF-8 (a
// name from another system), its address with every such byte escaped: a path passes through text on the way to
// the opener and would come out as another name.
QString openerArgument(const QUrl& url) {
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (QString::fromUtf8(bytes).toUtf8() == bytes) return url.toLocalFile();
    return QString::fromLatin1(url.toEncoded());
}

// The desktop's opener answers only whether it started; whether it found a program it says by its exit status,
// which comes later. It may also run as long as the program it started (a player), so it is not waited for.
bool openLocalFile(const QUrl& url) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) return QDesktopServices::openUrl(url);
    // Not owned by the application: a player still running when the program quits is not killed with it.
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments({openerArgument(url)});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    const QString path = url.toLocalFile();
    QObject::connect(process, &QProcess::finished, QCoreApplication::instance(),
                     [process, path](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if (status != QProcess::NormalExit || code != 0) tellNoProgram(path);
                     });
    process->start();
    if (process->waitForStarted()) return true;
    delete process;
    return false;
}

}  // namespace

bool openURL(const QUrl& url) {
    if (!url.isValid() || url.isRelative()) return false;
    if (opener() ? opener()(url) : url.isLocalFile() ? openLocalFile(url) : QDesktopServices::openUrl(url)) return true;
    // Without a browser (or a file's application) nothing else would tell the person why the click did nothing.
    if (url.isLocalFile()) {
        tellNoProgram(url.toLocalFile());
        return false;
    }
    // The address is shown whole but for its query, which may carry an account's details, so that it can be
    // copied into a browser elsewhere.
    CBAlert alert;
    alert.message = "No web browser is set up on this computer.";
    alert.informativeText = "The page could not be opened. Its address, to copy into a web browser:\n\n" +
                            url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toStdString();
    alert.style = CBAlertStyle::Warning;
    CBMessageService::shared().runAlert(alert);
    return false;
}

void setURLOpener(std::function<bool(const QUrl&)> function) { opener() = std::move(function); }

}  // namespace trovex::ui::CBWorkspace
