#include "ui/CBApplicationQt.h"

#include <QFontDialog>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPointer>
#include <QWindow>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "platform/NotificationCenter.h"
#include "ui/document/CBAboutWindowController.h"
#include "ui/document/CBAccessibleWindows.h"
#include "ui/document/QtWindowController.h"

namespace trovex::ui {

namespace {

constexpr const char* kFontName = "kCBPreferencesFontName";
constexpr const char* kFontPointSize = "kCBPreferencesFontPointSize";
constexpr quint32 kX11LockMask = 0x2;

bool isModifierKey(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_ScrollLock:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R: return true;
        default: return false;
    }
}

bool isMouseEvent(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel: return true;
        default: return false;
    }
}

}  // namespace

CBApplicationQt::CBApplicationQt(int& argc, char** argv, CBApplication& core) : QApplication(argc, argv), core_(core) {
    QFont system = QApplication::font();
    system.setPointSizeF(13.0);
    setDefaultFont(system);
}

CBApplicationQt* CBApplicationQt::instance() { return dynamic_cast<CBApplicationQt*>(QCoreApplication::instance()); }

uint64_t CBApplicationQt::modifierFlagsOf(Qt::KeyboardModifiers modifiers, quint32 nativeModifiers) {
    uint64_t flags = 0;
    if (modifiers & Qt::ShiftModifier) flags |= kModifierShift;
    if (modifiers & Qt::ControlModifier) flags |= kModifierControl;
    if (modifiers & Qt::AltModifier) flags |= kModifierOption;
    if (modifiers & Qt::MetaModifier) flags |= kModifierCommand;
    // Qt does not report Caps Lock; on X11 the key state carries it.
    if ((nativeModifiers & kX11LockMask) && QGuiApplication::platformName() == QLatin1String("xcb"))
        flags |= kModifierCapsLock;
    return flags;
}

uint64_t CBApplicationQt::launchModifierFlags() { return modifierFlagsOf(QGuiApplication::queryKeyboardModifiers()); }

CBKeyEvent CBApplicationQt::keyEventOf(const QKeyEvent& event) {
    CBKeyEvent key;
    key.keyDown = event.type() == QEvent::KeyPress;
    key.modifierFlags = modifierFlagsOf(event.modifiers(), event.nativeModifiers());
    key.characters = event.text().toStdString();
    key.keyCode = event.key();
    return key;
}

bool CBApplicationQt::notify(QObject* receiver, QEvent* event) {
    // A key reaches its window first and is then passed on to the focused widget: look at it once, there.
    // A modifier key on its own changes the modifiers rather than typing a key, and is left alone.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && receiver &&
        receiver->isWindowType() && !isModifierKey(static_cast<QKeyEvent*>(event)->key())) {
        CBKeyEvent key = keyEventOf(*static_cast<QKeyEvent*>(event));
        if (key.keyDown && (key.modifierFlags & (kModifierShift | kModifierCapsLock)))
            platform::NotificationCenter::defaultCenter().postNotificationName("kShiftKeyPressed");
        if (CBSubsystemSeams::shared().offerKeyEventToScanner(key)) return true;
    }
    // Any mouse event (a move too) ends a scan under way, so the keys after it reach the window as typed.
    if (isMouseEvent(event->type()) && receiver && receiver->isWindowType()) {
        CBKeyEvent mouse;
        mouse.keyDown = false;
        mouse.mouseEvent = true;
        (void)CBSubsystemSeams::shared().offerKeyEventToScanner(mouse);
    }
    // Tables leave Tab to their window and form captions name their fields, in every window however it is built.
    if (event->type() == QEvent::Polish && receiver && receiver->isWidgetType())
        CBAccessibleWindows::widgetPolished(static_cast<QWidget*>(receiver));
    if (event->type() == QEvent::Show && receiver && receiver->isWidgetType())
        CBAccessibleWindows::widgetShown(static_cast<QWidget*>(receiver));
    // Return that went through the focused control and its window untaken presses the window's button, as in a
    // dialog. The control may go while the key is handled (a window it closes).
    if (event->type() == QEvent::KeyPress && receiver && receiver->isWidgetType()) {
        QPointer<QWidget> focused = static_cast<QWidget*>(receiver);
        const bool handled = QApplication::notify(receiver, event);
        if (!event->isAccepted() && focused &&
            CBAccessibleWindows::returnNotTaken(focused, *static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
        return handled;
    }
    return QApplication::notify(receiver, event);
}

void CBApplicationQt::setDefaultFont(const QFont& font) {
    if (hasDefaultFont_ && font == defaultFont_) return;
    hasDefaultFont_ = true;
    defaultFont_ = font;
    tableRowHeight_ = tableRowHeightForLineHeight(QFontMetricsF(font).height());
    sourceListRowHeight_ = sourceListRowHeightFor(tableRowHeight_);
    // The lists and the details pane take the font (and with it the new row heights) at once.
    for (const auto& [number, listener] : std::vector(fontListeners_)) listener(defaultFont_);
    defaultFontName_ = font.family();
    if (CBDocument* document = core_.mainWindowDocument()) {
        document->setApplicationPreference(platform::Value(defaultFontName_.toStdString()), kFontName);
        document->setApplicationPreference(platform::Value(font.pointSizeF()), kFontPointSize);
    }
}

void CBApplicationQt::restoreFontFromPreferences(CBDocument& document) {
    platform::Value name = document.applicationPreferenceForKey(kFontName);
    if (!name.isString() || name.string().empty()) return;
    defaultFontName_ = QString::fromStdString(name.string());
    platform::Value size = document.applicationPreferenceForKey(kFontPointSize);
    if (size.isNull()) return;
    double points = size.doubleValue();
    if (points <= 0.0) return;
    QFont font(defaultFontName_);
    font.setPointSizeF(points);
    setDefaultFont(font);
}

int64_t CBApplicationQt::addDefaultFontListener(std::function<void(const QFont&)> listener) {
    fontListeners_.emplace_back(++lastFontListener_, std::move(listener));
    return lastFontListener_;
}

void CBApplicationQt::removeDefaultFontListener(int64_t listener) {
    std::erase_if(fontListeners_, [listener](const auto& entry) { return entry.first == listener; });
}

void CBApplicationQt::modifyFont() {
    bool ok = false;
    QFont chosen = QFontDialog::getFont(&ok, defaultFont_, applicationMainWindow(), QStringLiteral("Fonts"));
    if (ok) setDefaultFont(chosen);
}

void CBApplicationQt::orderFrontStandardAboutPanel() {
    auto about = CBWindowController::modalWindowWithSubClass<CBAboutWindowController>();
    about->setRootDocument(core_.mainWindowDocument());
    about->loadWindow();
    about->centerOnMainWindow();
    about->showModal();
}

}  // namespace trovex::ui
