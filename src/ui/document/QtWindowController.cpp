#include "ui/document/QtWindowController.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

#include "platform/UndoManager.h"
#include "ui/document/CBAccessibleWindows.h"

namespace trovex::ui {

namespace {

QPointer<QWidget>& mainWindowSlot() {
    static QPointer<QWidget> window;
    return window;
}

// Tells the controller when its window closes; owned by the controller, so the wiring made with it as
// context goes with the controller.
class WindowWatcher : public QObject {
public:
    std::function<void()> onClose;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && onClose) {
            // After the window has agreed to close: a close it refuses is no close.
            auto* close = static_cast<QCloseEvent*>(event);
            if (close->isAccepted()) {
                watched->removeEventFilter(this);
                bool handled = QCoreApplication::sendEvent(watched, event);
                watched->installEventFilter(this);
                if (close->isAccepted()) onClose();
                return handled;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

constexpr const char* kSizedByBuilder = "trovexSizedByBuilder";

// The button Escape stands for in a window that is no dialog of Qt's: its shown Cancel, else its shown Close.
QAbstractButton* cancelOrCloseButton(QWidget* w, bool shownOnly) {
    QAbstractButton* close = nullptr;
    for (QAbstractButton* button : w->findChildren<QAbstractButton*>()) {
        if (button->window() != w || (shownOnly && (!button->isVisible() || !button->isEnabled()))) continue;
        QString text = button->text();
        text.remove(QLatin1Char('&'));
        if (text == QLatin1String("Cancel")) return button;
        if (text == QLatin1String("Close") && !close) close = button;
    }
    return close;
}

// A dialog's own Escape (QDialog::reject) only hides it: its controller is never told, and a modal session would go
// on behind a window nobody can see. Escape closes such a window as its close button does, unless the window gave
// Escape a meaning of its own. Another window with a Cancel or Close button takes Escape as that button.
void closeDialogWithEscape(QWidget* w) {
    for (const QShortcut* shortcut : w->findChildren<QShortcut*>())
        if (shortcut->key() == QKeySequence(Qt::Key_Escape)) return;
    const bool dialog = qobject_cast<QDialog*>(w) != nullptr;
    if (!dialog && !cancelOrCloseButton(w, false)) return;
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), w);
    escape->setContext(Qt::WindowShortcut);
    if (dialog) {
        QObject::connect(escape, &QShortcut::activated, w, &QWidget::close);
        return;
    }
    QObject::connect(escape, &QShortcut::activated, w, [w] {
        if (QAbstractButton* button = cancelOrCloseButton(w, true)) button->click();
    });
}

CBRect rectOf(const QRect& r) { return CBRect{double(r.x()), double(r.y()), double(r.width()), double(r.height())}; }

// The usable area (without panels and docks) of the screen at the point, else of the window's screen.
QRect availableArea(QWidget* w, const QPoint& at) {
    QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen && w) screen = w->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// A window never opens larger than its screen, whatever size its panes ask for.
void limitToScreen(QWidget* w) {
    QRect area = availableArea(w, w->geometry().center());
    if (area.isEmpty()) return;
    w->setMinimumSize(w->minimumSize().boundedTo(area.size()));
    if (w->width() > area.width() || w->height() > area.height()) w->resize(w->size().boundedTo(area.size()));
}

// The frame a pane switch asks for, kept on the screen it lands on. Only the switch fits: a frame that is
// stored or set on purpose is taken as it is.
CBRect fittedPaneFrame(QWidget* w, const CBRect& frame) {
    QPoint centre(static_cast<int>(frame.x + frame.width / 2), static_cast<int>(frame.y + frame.height / 2));
    QRect area = availableArea(w, centre);
    if (area.isEmpty()) return frame;
    w->setMinimumSize(w->minimumSize().boundedTo(area.size()));
    return CBWindowGeometry::fittedToScreen(frame, rectOf(area));
}

}  // namespace

QWidget* applicationMainWindow() { return mainWindowSlot().data(); }
void setApplicationMainWindow(QWidget* window) { mainWindowSlot() = window; }

void centerWindowOnMainWindow(QWidget* window) {
    QWidget* main = applicationMainWindow();
    if (!window || !main || !main->isVisible() || window == main) return;
    // A window never shown takes its layout's size only when it shows: take it now, so the centre is right.
    if (!window->isVisible()) {
        window->ensurePolished();
        if (QLayout* layout = window->layout()) layout->activate();  // grows the window to its layout's least size
        if (!window->testAttribute(Qt::WA_Resized)) window->adjustSize();
    }
    CBRect placed = CBWindowGeometry::centeredOn(rectOf(main->frameGeometry()), rectOf(window->frameGeometry()));
    window->move(static_cast<int>(std::lround(placed.x)), static_cast<int>(std::lround(placed.y)));
}

template <class Base>
QtWindowControllerT<Base>::QtWindowControllerT() : context_(new WindowWatcher) {}

template <class Base>
QtWindowControllerT<Base>::~QtWindowControllerT() {
    delete context_;  // first: nothing the window does from now on reaches this controller
    if (pass_) pass_->quit();
    if (window_) {
        window_->hide();
        window_->deleteLater();
    }
}

template <class Base>
QWidget* QtWindowControllerT<Base>::window() {
    this->loadWindow();
    return window_.data();
}

template <class Base>
void QtWindowControllerT<Base>::makeWindow() {
    QWidget* w = buildWindow();
    window_ = w;
    if (!w) return;
    // Dialogs stay over the main window.
    if (!w->parentWidget() && applicationMainWindow() && w != applicationMainWindow())
        w->setParent(applicationMainWindow(), w->windowFlags() | Qt::Dialog);
    w->ensurePolished();
    // A size the builder gave is the window's own; its first pane then fills it instead of sizing it.
    if (w->testAttribute(Qt::WA_Resized))
        w->setProperty(kSizedByBuilder, true);
    else
        w->adjustSize();
    limitToScreen(w);

    auto* watcher = static_cast<WindowWatcher*>(context_);
    watcher->onClose = [this] { this->windowWillClose(); };
    w->installEventFilter(watcher);
    closeDialogWithEscape(w);
    CBAccessibleWindows::announceAsDialog(w);

    // Undo and Redo outside text fields act on the database's one undo stack.
    auto* undo = new QAction(w);
    undo->setShortcut(QKeySequence::Undo);
    undo->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(undo, &QAction::triggered, context_, [this] {
        if (platform::UndoManager* manager = this->windowWillReturnUndoManager()) manager->undo();
    });
    auto* redo = new QAction(w);
    redo->setShortcut(QKeySequence::Redo);
    redo->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(redo, &QAction::triggered, context_, [this] {
        if (platform::UndoManager* manager = this->windowWillReturnUndoManager()) manager->redo();
    });
    w->addAction(undo);
    w->addAction(redo);
}

template <class Base>
std::optional<CBRect> QtWindowControllerT<Base>::windowFrame() const {
    if (!window_) return std::nullopt;
    return rectOf(window_->frameGeometry());
}

template <class Base>
void QtWindowControllerT<Base>::setWindowFrame(const CBRect& frame, bool animate) {
    (void)animate;  // the new frame is taken at once
    if (!window_) return;
    QRect outer = window_->frameGeometry();
    QRect inner = window_->geometry();
    int width = static_cast<int>(std::lround(frame.width));
    int height = static_cast<int>(std::lround(frame.height));
    if (width != outer.width() || height != outer.height())
        window_->resize(width - (outer.width() - inner.width()), height - (outer.height() - inner.height()));
    window_->move(static_cast<int>(std::lround(frame.x)), static_cast<int>(std::lround(frame.y)));
}

template <class Base>
std::optional<CBRect> QtWindowControllerT<Base>::mainWindowFrame() const {
    QWidget* main = applicationMainWindow();
    if (!main || !main->isVisible()) return std::nullopt;
    return rectOf(main->frameGeometry());
}

template <class Base>
void QtWindowControllerT<Base>::setWindowTitle(const std::string& title) {
    if (window_) window_->setWindowTitle(QString::fromStdString(title));
}

template <class Base>
void QtWindowControllerT<Base>::orderOut() {
    if (window_) window_->hide();
}

template <class Base>
void QtWindowControllerT<Base>::beginModalSession() {
    if (!window_) return;
    window_->hide();
    window_->setWindowModality(Qt::ApplicationModal);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

template <class Base>
void QtWindowControllerT<Base>::endModalSession() {
    if (!window_) return;
    window_->hide();
    window_->setWindowModality(Qt::NonModal);
    // A dialog that hid itself before closing (to run a chooser of its own) leaves no window active when its
    // session ends, and the main window would take no keys until clicked: hand it the keyboard back.
    QWidget* active = QApplication::activeWindow();
    QWidget* main = applicationMainWindow();
    if ((!active || !active->isVisible()) && !QApplication::activeModalWidget() && main && main->isVisible()) {
        main->raise();
        main->activateWindow();
    }
}

template <class Base>
void QtWindowControllerT<Base>::runModalSessionPass() {
    QEventLoop loop;
    pass_ = &loop;
    // Every other loop of the program goes on inside this one (the main queue runs in Qt's loop); the
    // pass still ends after half a second at the latest.
    QTimer::singleShot(500, &loop, &QEventLoop::quit);
    int result = loop.exec();
    pass_ = nullptr;
    // -1: the application is quitting and no loop runs any more; the dialog ends as closed.
    if (result == -1) this->windowWillClose();
}

template <class Base>
void QtWindowControllerT<Base>::modalStateChanged() {
    if (pass_) pass_->quit();
}

template <class Base>
void QtWindowControllerT<Base>::beginSheetWindow() {
    if (!window_) return;
    window_->hide();
    if (sheetParent_) {
        window_->setParent(sheetParent_, Qt::Sheet | Qt::Dialog);
        window_->setWindowModality(Qt::WindowModal);
    } else {
        window_->setWindowModality(Qt::ApplicationModal);
    }
    window_->show();
    window_->raise();
}

template <class Base>
void QtWindowControllerT<Base>::endSheetWindow() {
    if (window_) window_->hide();
}

template <class Base>
void QtWindowControllerT<Base>::commitEdits() {
    if (!window_) return;
    QWidget* focus = window_->focusWidget();
    // A spin box takes the number being typed only when told. Leaving the field would tell it, but only while
    // the window holds the keyboard focus, which another window may have at that moment: ask it directly.
    for (QWidget* w = focus; w; w = w->parentWidget()) {
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
            spin->interpretText();
            break;
        }
    }
    // Leaving the field finishes its editing (validators and editingFinished run).
    if (focus) focus->clearFocus();
    if (initialFirstResponder_) initialFirstResponder_->setFocus(Qt::OtherFocusReason);
}

template class QtWindowControllerT<CBWindowController>;
template class QtWindowControllerT<CBSwitchableWindowController>;

// ---- QtSwitchableWindowController ----

QWidget* QtSwitchableWindowController::buildWindow() {
    auto* w = new QWidget(nullptr, Qt::Dialog);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    mainToolbar_ = new QToolBar(w);
    mainToolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    layout->addWidget(mainToolbar_);
    contentBox_ = new QWidget(w);
    auto* boxLayout = new QVBoxLayout(contentBox_);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(contentBox_, 1);
    items_ = new QActionGroup(w);
    items_->setExclusive(true);
    return w;
}

void QtSwitchableWindowController::addPaneItem(int64_t tag, const QString& identifier, const QString& label) {
    window();
    auto* action = mainToolbar_->addAction(label);
    action->setObjectName(identifier);
    action->setData(QVariant::fromValue<qlonglong>(tag));
    action->setCheckable(true);
    items_->addAction(action);
    QObject::connect(action, &QAction::triggered, context(), [this, action] {
        ToolbarItem item{action->data().toLongLong(), action->objectName().toStdString(), action->text().toStdString()};
        changeView(&item);
    });
}

std::vector<CBSwitchableWindowController::ToolbarItem> QtSwitchableWindowController::toolbarItems() const {
    std::vector<ToolbarItem> items;
    if (!mainToolbar_) return items;
    for (QAction* action : mainToolbar_->actions())
        if (action->data().isValid())
            items.push_back(
                {action->data().toLongLong(), action->objectName().toStdString(), action->text().toStdString()});
    return items;
}

void QtSwitchableWindowController::selectToolbarItem(const std::string& identifier) {
    if (!mainToolbar_) return;
    for (QAction* action : mainToolbar_->actions())
        if (action->data().isValid()) action->setChecked(action->objectName().toStdString() == identifier);
}

CBSize QtSwitchableWindowController::contentPaneSize() const {
    QWidget* pane = currentPane_ ? currentPane_.data() : contentBox_;
    if (!pane) return CBSize{};
    return CBSize{double(pane->width()), double(pane->height())};
}

CBSize QtSwitchableWindowController::windowMinimumSize() const {
    auto* self = const_cast<QtSwitchableWindowController*>(this);
    QWidget* w = self->window();
    return w ? CBSize{double(w->minimumWidth()), double(w->minimumHeight())} : CBSize{};
}

void QtSwitchableWindowController::animateViewSwitchWithNewView(QWidget* view) {
    QWidget* w = window();
    if (!w || !view) return;
    QSize size = view->testAttribute(Qt::WA_Resized) ? view->size() : view->sizeHint();
    CBRect frame = frameForNewPane(CBSize{double(size.width()), double(size.height())});
    // The first pane fills a window that was given its size; a switch later resizes by the difference.
    bool resize = currentPane_ || !w->property(kSizedByBuilder).toBool();
    if (currentPane_) {
        contentBox_->layout()->removeWidget(currentPane_);
        currentPane_->hide();
    }
    if (resize) setWindowFrame(fittedPaneFrame(w, frame), shouldAnimate());
    view->setParent(contentBox_);
    contentBox_->layout()->addWidget(view);
    view->show();
    currentPane_ = view;
}

}  // namespace trovex::ui
