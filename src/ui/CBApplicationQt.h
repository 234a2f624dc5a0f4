#pragma once

#include <QApplication>
#include <QFont>
#include <QKeyEvent>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace trovex {
class CBApplication;
class CBDocument;
struct CBKeyEvent;
}  // namespace trovex

namespace trovex::ui {

// The Qt half of the application object: it sees every key event first (a Shift or Caps Lock key-down
// posts "kShiftKeyPressed", then the scanner may swallow the key), keeps the application-wide list font
// with the row heights derived from it, and opens the font chooser and the About window. The
// window-free half is trovex::CBApplication (core()).
class CBApplicationQt : public QApplication {
public:
    CBApplicationQt(int& argc, char** argv, CBApplication& core);

    static CBApplicationQt* instance();
    CBApplication& core() const { return core_; }

    bool notify(QObject* receiver, QEvent* event) override;

    // ---- The default font ----
    const QFont& defaultFont() const { return defaultFont_; }
    const QFont& getDefaultFont() const { return defaultFont_; }
    // Installs a font: the row heights follow it and, with a database open, its name and size are
    // stored as application preferences. The same font again changes nothing.
    void setDefaultFont(const QFont& font);
    const QString& defaultFontName() const { return defaultFontName_; }
    void setDefaultFontName(const QString& name) { defaultFontName_ = name; }
    double tableRowHeight() const { return tableRowHeight_; }
    void setTableRowHeight(double height) { tableRowHeight_ = height; }
    double sourceListRowHeight() const { return sourceListRowHeight_; }
    void setSourceListRowHeight(double height) { sourceListRowHeight_ = height; }
    // The row heights for a font's line height: the line plus 2, and for the folder list at least 20.
    static double tableRowHeightForLineHeight(double lineHeight) { return lineHeight + 2.0; }
    static double sourceListRowHeightFor(double tableRowHeight) {
        return tableRowHeight < 20.0 ? 20.0 : tableRowHeight;
    }
    // A database that opens brings back the font its preferences name.
    void restoreFontFromPreferences(CBDocument& document);
    // The windows that show the default font hear of each new one (the main window's list, folder panel and
    // details pane); a listener is removed by the number it was given, before its window goes.
    int64_t addDefaultFontListener(std::function<void(const QFont&)> listener);
    void removeDefaultFontListener(int64_t listener);

    // ---- Menu actions ----
    // The font chooser; the chosen font becomes the default font.
    void modifyFont();
    // The About window, modal, on the open database.
    void orderFrontStandardAboutPanel();

    // The modifier keys of a key event, and those held right now, as the core's flags.
    static uint64_t modifierFlagsOf(Qt::KeyboardModifiers modifiers, quint32 nativeModifiers = 0);
    static uint64_t launchModifierFlags();
    static CBKeyEvent keyEventOf(const QKeyEvent& event);

private:
    CBApplication& core_;
    QFont defaultFont_;
    bool hasDefaultFont_ = false;
    QString defaultFontName_;
    double tableRowHeight_ = 0.0;
    double sourceListRowHeight_ = 20.0;
    std::vector<std::pair<int64_t, std::function<void(const QFont&)>>> fontListeners_;
    int64_t lastFontListener_ = 0;
};

}  // namespace trovex::ui
