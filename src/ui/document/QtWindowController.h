#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

#include "core/document/CBWindowController.h"

class QEventLoop;
class QObject;
class QToolBar;
class QActionGroup;

namespace trovex::ui {

// The application's main window, on which dialogs are placed and over which they stay.
QWidget* applicationMainWindow();
void setApplicationMainWindow(QWidget* window);
// Moves a window so that it is horizontally centred on the visible main window, top edges together; nothing
// without one. Windows that open each time where the main window is call it just before they show, once their
// size for that showing is known.
void centerWindowOnMainWindow(QWidget* window);

// A window controller whose window is a Qt widget. Subclasses build their widgets in buildWindow()
// (the window's layout) and wire their buttons with context() as the connection context, so nothing
// reaches a controller that has gone. The window closing (its close button, close()) is
// windowWillClose; Undo and Redo outside text fields act on the open database's undo stack.
//
// Base is CBWindowController or CBSwitchableWindowController.
template <class Base>
class QtWindowControllerT : public Base {
public:
    QtWindowControllerT();
    ~QtWindowControllerT() override;

    // The window, built on first request.
    QWidget* window();
    // The parent window of a sheet; set before beginSheet.
    void setSheetParent(QWidget* parent) { sheetParent_ = parent; }
    // The field made current again after a commit takes the value being edited.
    void setInitialFirstResponder(QWidget* widget) { initialFirstResponder_ = widget; }

    void commitEdits() override;

protected:
    // Builds the window: a top-level widget (made with the Qt::Dialog flag for dialogs). Its size is
    // its own (or its size hint when it sets none).
    virtual QWidget* buildWindow() = 0;
    // The connection context of the window's wiring: it goes with the controller.
    QObject* context() const { return context_; }

    void makeWindow() override;
    std::optional<CBRect> windowFrame() const override;
    void setWindowFrame(const CBRect& frame, bool animate) override;
    std::optional<CBRect> mainWindowFrame() const override;
    void setWindowTitle(const std::string& title) override;
    void orderOut() override;
    void beginModalSession() override;
    void endModalSession() override;
    void runModalSessionPass() override;
    void modalStateChanged() override;
    void beginSheetWindow() override;
    void endSheetWindow() override;

private:
    QPointer<QWidget> window_;
    QPointer<QWidget> sheetParent_;
    QPointer<QWidget> initialFirstResponder_;
    QObject* context_;
    QEventLoop* pass_ = nullptr;
};

using QtWindowController = QtWindowControllerT<CBWindowController>;

// A window with a toolbar whose items choose the content pane (each action's data is its pane's index,
// from 1; its object name is its identifier and its text its label).
class QtSwitchableWindowController : public QtWindowControllerT<CBSwitchableWindowController> {
public:
    // Shows view in the content box and resizes the window to fit it; subclasses call it from their
    // toolbar action.
    void animateViewSwitchWithNewView(QWidget* view);
    QToolBar* mainToolbar() const { return mainToolbar_; }
    QWidget* contentBox() const { return contentBox_; }
    QWidget* currentPane() const { return currentPane_; }

protected:
    // Makes the window with its toolbar and content box; subclasses add their items with addPaneItem
    // and build their panes.
    QWidget* buildWindow() override;
    void addPaneItem(int64_t tag, const QString& identifier, const QString& label);

    std::vector<ToolbarItem> toolbarItems() const override;
    void selectToolbarItem(const std::string& identifier) override;
    CBSize contentPaneSize() const override;
    CBSize windowMinimumSize() const override;

private:
    QToolBar* mainToolbar_ = nullptr;
    QWidget* contentBox_ = nullptr;
    QPointer<QWidget> currentPane_;
    QActionGroup* items_ = nullptr;
};

// Creates a controller of class T and runs it as a sheet on parent with the document; end receives the
// return code (1 OK, 0 Cancel) after the sheet has gone. The sheet keeps itself alive until then.
template <class T, class... Args>
std::shared_ptr<T> beginSheetWindowWithSubClass(QWidget* parent, CBDocument* document, CBWindowController::SheetEnd end,
                                                Args&&... args) {
    auto controller = std::make_shared<T>(std::forward<Args>(args)...);
    controller->setSheetParent(parent);
    controller->beginSheet(document, std::move(end));
    return controller;
}

}  // namespace trovex::ui
