/*
 * Builds the main window's menus and keeps its title, enabled commands and placeholder text in
 * step with the open database. Menu actions run the callbacks handed to the constructor, so the
 * window itself opens, saves or closes no database. setDocument keeps a weak reference and calls
 * refresh, which reads the state back through document(). After the database is closed or its path
 * changes, refresh has to be called again, since nothing here watches for it.
 */
#include "ui/document/CBDatabaseWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>

#include <filesystem>

#include "core/document/CBDocument.h"

namespace trovex::ui {

namespace {

QAction* addCommand(QMenu* menu, const QString& title, const QKeySequence& key, const std::function<void()>& command) {
    QAction* action = menu->addAction(title);
    if (!key.isEmpty()) action->setShortcut(key);
    // The lambda holds its own copy of the command. With the menu as context the connection ends
    // when the menu goes, and an empty command does nothing.
    QObject::connect(action, &QAction::triggered, menu, [command] {
        if (command) command();
    });
    return action;
}

}  // namespace

CBDatabaseWindow::CBDatabaseWindow(Commands commands) : commands_(std::move(commands)) {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    newAction_ = addCommand(file, QStringLiteral("New Database…"), QKeySequence::New, commands_.newDocument);
    openAction_ = addCommand(file, QStringLiteral("Open…"), QKeySequence::Open, commands_.openDocument);
    file->addSeparator();
    closeAction_ = addCommand(file, QStringLiteral("Close"), QKeySequence::Close, commands_.closeDocument);
    saveAction_ = addCommand(file, QStringLiteral("Save"), QKeySequence::Save, commands_.saveDocument);
    saveAsAction_ = addCommand(file, QStringLiteral("Save As…"), QKeySequence::SaveAs, commands_.saveDocumentAs);
    file->addSeparator();
    quitAction_ = addCommand(file, QStringLiteral("Quit"), QKeySequence::Quit, commands_.quit);
    quitAction_->setMenuRole(QAction::QuitRole);
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    fontAction_ = addCommand(view, QStringLiteral("Font…"), QKeySequence(), commands_.modifyFont);
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    aboutAction_ = addCommand(help, QStringLiteral("About Movie Trovex"), QKeySequence(), commands_.about);
    aboutAction_->setMenuRole(QAction::AboutRole);

    placeholder_ = new QLabel(this);
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setWordWrap(true);
    QPalette muted = placeholder_->palette();
    muted.setColor(QPalette::WindowText, muted.color(QPalette::PlaceholderText));
    placeholder_->setPalette(muted);
    setCentralWidget(placeholder_);
    resize(1000, 680);
    // Must come last: refresh uses the placeholder and three of the actions, which hold no valid
    // pointer until they are created above.
    refresh();
}

void CBDatabaseWindow::setDocument(const std::shared_ptr<CBDocument>& document) {
    document_ = document;
    refresh();
}

std::shared_ptr<CBDocument> CBDatabaseWindow::document() const {
    // A closed document can still be alive through another owner, so the lock alone isn't enough:
    // expired and closed both give null.
    std::shared_ptr<CBDocument> document = document_.lock();
    return document && !document->isClosed() ? document : nullptr;
}

QString CBDatabaseWindow::titleFor(const CBDocument* document) {
    if (!document || !document->fileURL()) return QStringLiteral("Movie Trovex");
    // A trailing slash would leave an empty last part and so an empty title: "/data/Films.ext/"
    // becomes "/data/Films.ext" and gives "Films". A lone "/" is kept.
    std::string path = *document->fileURL();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return QString::fromStdString(std::filesystem::path(path).stem().string());
}

void CBDatabaseWindow::refresh() {
    std::shared_ptr<CBDocument> open = document();
    setWindowTitle(titleFor(open.get()));
    for (QAction* action : {saveAction_, saveAsAction_, closeAction_}) action->setEnabled(open != nullptr);
    placeholder_->setText(
        open ? QString() : QStringLiteral("No collection is open. Choose New Database or Open in the File menu."));
}

void CBDatabaseWindow::closeEvent(QCloseEvent* event) {
    // Without a menu bar outside its windows, a program with no window could not be reached: closing
    // the main window quits (saving and closing the database in the usual order).
    event->accept();
    if (commands_.quit) commands_.quit();
}

}  // namespace trovex::ui
