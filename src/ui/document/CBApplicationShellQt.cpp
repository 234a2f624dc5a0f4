#include "ui/document/CBApplicationShellQt.h"

#include <QDir>
#include <QFileDialog>
#include <QScreen>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "platform/UserDefaults.h"
#include "ui/CBApplicationQt.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/document/CBLoadingPanel.h"
#include "ui/document/CBWindowedMovieDocument.h"
#include "ui/document/QtWindowController.h"

namespace trovex::ui {

namespace {

// The main window's place, size and maximized state between runs (Qt's own geometry record, as Base64 text).
constexpr const char* kMainWindowFrame = "NSWindow Frame CBMainWindow";

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    char byte = 1;
    // Only an async-signal-safe write here; the event loop does the rest.
    [[maybe_unused]] ssize_t written = ::write(signalPipe[0], &byte, 1);
}

QString filterFor(const std::string& extension) {
    return QStringLiteral("Movie Trovex collections (*.%1)").arg(QString::fromStdString(extension));
}

std::optional<std::string> chosenPath(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    return QDir::cleanPath(path).toStdString();
}

}  // namespace

CBApplicationShellQt::CBApplicationShellQt(CBApplicationQt& application, CBApplicationDelegate& delegate)
    : application_(application), delegate_(delegate) {
    CBLayoutWindowController::Commands commands;
    commands.newDocument = [this] { command(&CBApplicationDelegate::newDocument); };
    commands.openDocument = [this] { command(&CBApplicationDelegate::openDocument); };
    commands.saveDocument = [this] { command(&CBApplicationDelegate::saveDocument); };
    commands.saveDocumentAs = [this] { command(&CBApplicationDelegate::saveDocumentAs); };
    commands.closeDocument = [this] { command(&CBApplicationDelegate::closeMainWindowDocument); };
    commands.quit = [this] { requestQuit(); };
    commands.about = [this] { application_.orderFrontStandardAboutPanel(); };
    commands.modifyFont = [this] { application_.modifyFont(); };
    window_ = new CBLayoutWindowController(std::move(commands), delegate_);
    setApplicationMainWindow(window_);
    loadingPanel_ = new CBLoadingPanel;

    // Closing the last window quits through quit(), in the stated order, never on Qt's own.
    QApplication::setQuitOnLastWindowClosed(false);
    delegate_.setShell(this);
    CBApplication& core = application_.core();
    delegate_.setDocumentMaker([this, &core] { return std::make_shared<CBWindowedMovieDocument>(core, *this); });
}

CBApplicationShellQt::~CBApplicationShellQt() {
    delegate_.setDocumentMaker({});
    if (delegate_.shell() == this) delegate_.setShell(nullptr);
    if (applicationMainWindow() == window_) setApplicationMainWindow(nullptr);
    delete signalNotifier_;
    delete loadingPanel_;
    delete window_;
}

void CBApplicationShellQt::command(void (CBApplicationDelegate::*action)()) {
    (delegate_.*action)();
    if (window_) window_->refresh();
}

void CBApplicationShellQt::launch() {
    delegate_.awakeFromNib();
    delegate_.applicationWillFinishLaunching(CBApplicationQt::launchModifierFlags());
    delegate_.applicationDidFinishLaunching();
}

void CBApplicationShellQt::quit() {
    quitting_ = true;
    // Qt's quit first asks every window to close; the main window lets the decided quit through.
    if (window_) window_->setProperty("quitting", true);
    // Queued: asked during the launch, before the event loop runs, it still ends the program.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

void CBApplicationShellQt::requestQuit() {
    if (quitting_ || !delegate_.applicationShouldTerminate()) return;
    quit();
}

void CBApplicationShellQt::terminate() {
    if (terminated_) return;
    terminated_ = true;
    // Before the delegate writes the settings out for the last time.
    if (window_ && frameRestored_)
        platform::UserDefaults::standard().setObject(platform::Value(window_->saveGeometry().toBase64().toStdString()),
                                                     kMainWindowFrame);
    delegate_.applicationWillTerminate();
    if (loadingPanel_) loadingPanel_->hide();
    if (window_) {
        window_->refresh();
        window_->hide();
    }
}

void CBApplicationShellQt::quitOnTerminationSignals() {
    if (signalNotifier_ || ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
    signalNotifier_ = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read);
    QObject::connect(signalNotifier_, &QSocketNotifier::activated, signalNotifier_, [this] {
        char byte;
        [[maybe_unused]] ssize_t read = ::read(signalPipe[1], &byte, 1);
        quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

void CBApplicationShellQt::showDocumentWindow(const std::shared_ptr<CBDocument>& document) {
    if (!window_) return;
    if (!frameRestored_) {
        frameRestored_ = true;
        if (std::optional<std::string> frame = platform::UserDefaults::standard().stringForKey(kMainWindowFrame))
            window_->restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*frame)));
    }
    // The window comes up at once with a progress line; the loading's long turns wait for its first paint.
    // The hand-over still comes before the loading goes on, so the loading finds the window's seams in place.
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (document && !document->isClosed()) document->holdContinuationUntilWindowIsShown();
    window_->setDocument(document);
    if (!document || document->isClosed()) return;
    window_->showLoadingProgress();
    std::weak_ptr<CBDocument> weak = document;
    window_->whenFirstPainted([weak] {
        if (std::shared_ptr<CBDocument> shown = weak.lock()) shown->windowIsShown();
    });
}

// ---- CBApplicationShell ----

void CBApplicationShellQt::showLoadingPanel(const std::string& text) {
    if (!loadingPanel_) return;
    loadingPanel_->showWithText(QString::fromStdString(text));
    if (window_ && window_->isVisible()) {
        QRect main = window_->frameGeometry();
        loadingPanel_->move(main.x() + (main.width() - loadingPanel_->width()) / 2, main.y() + 80);
    }
}

void CBApplicationShellQt::setLoadingText(const std::string& text) {
    if (loadingPanel_) loadingPanel_->setLoadingText(QString::fromStdString(text));
}

void CBApplicationShellQt::hideLoadingPanel() {
    if (loadingPanel_) loadingPanel_->hide();
}

void CBApplicationShellQt::fillScreenWithMainWindow() {
    if (!window_) return;
    // The screen's frame, for a desktop without a window manager too; a window manager maximizes it.
    if (QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen())
        window_->setGeometry(screen->availableGeometry());
    window_->showMaximized();
}

std::string CBApplicationShellQt::documentsFolder() const {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
}

std::optional<std::string> CBApplicationShellQt::chooseNewDatabasePath(const std::string& title,
                                                                       const std::string& extension,
                                                                       const std::string& proposedName) {
    return chooseWhereToSave(title, extension, documentsFolder(), proposedName);
}

std::optional<std::string> CBApplicationShellQt::chooseSaveAsPath(const std::string& title,
                                                                  const std::string& extension,
                                                                  const std::string& folder, const std::string& name) {
    return chooseWhereToSave(title, extension, folder, name);
}

std::optional<std::string> CBApplicationShellQt::chooseWhereToSave(const std::string& title,
                                                                   const std::string& extension,
                                                                   const std::string& folder, const std::string& name) {
    // Folder and name are given apart: given as one path, the chooser would step into a folder of that name,
    // and a collection is a folder.
    QFileDialog dialog(window_, QString::fromStdString(title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filterFor(extension));
    dialog.setDirectory(QString::fromStdString(folder));
    dialog.selectFile(QString::fromStdString(name));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return chosenPath(dialog.selectedFiles().constFirst());
}

std::optional<std::string> CBApplicationShellQt::chooseDatabaseToOpen(const std::string& extension) {
    (void)extension;  // a package is a folder: the chooser offers folders, the delegate checks the name
    return chosenPath(
        QFileDialog::getExistingDirectory(window_, QStringLiteral("Open"), QString::fromStdString(documentsFolder())));
}

void CBApplicationShellQt::launchDidFinish() {
    // Without a database the empty window keeps the menus in reach.
    if (window_) {
        window_->refresh();
        if (!window_->isVisible()) window_->show();
    }
}

}  // namespace trovex::ui
