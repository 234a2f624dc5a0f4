#pragma once

#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QLabel;

namespace trovex {
class CBDocument;
}

namespace trovex::ui {

// The window of the open database, titled with its name, with the menus of the commands that exist.
// Without a database it stays up, empty, so the menus stay in reach. Closing it quits the program.
class CBDatabaseWindow : public QMainWindow {
public:
    struct Commands {
        std::function<void()> newDocument, openDocument, saveDocument, saveDocumentAs, closeDocument, quit, about,
            modifyFont;
    };

    explicit CBDatabaseWindow(Commands commands);

    // The database shown (kept weakly); the window follows it until it closes.
    void setDocument(const std::shared_ptr<CBDocument>& document);
    std::shared_ptr<CBDocument> document() const;
    // Title, menus and contents after a change of the open database.
    void refresh();

    // The window title of a database: its package name without the extension.
    static QString titleFor(const CBDocument* document);

    QAction* newAction() const { return newAction_; }
    QAction* openAction() const { return openAction_; }
    QAction* saveAction() const { return saveAction_; }
    QAction* saveAsAction() const { return saveAsAction_; }
    QAction* closeAction() const { return closeAction_; }
    QAction* quitAction() const { return quitAction_; }
    QAction* aboutAction() const { return aboutAction_; }
    QAction* fontAction() const { return fontAction_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Commands commands_;
    std::weak_ptr<CBDocument> document_;
    QLabel* placeholder_;
    QAction *newAction_, *openAction_, *saveAction_, *saveAsAction_, *closeAction_, *quitAction_, *aboutAction_,
        *fontAction_;
};

}  // namespace trovex::ui
