#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

namespace trovex::ui {

// A text field's caret blinks while the person works and stops, shown steadily, once keyboard and mouse have
// been left alone for `limit`, as desktops do: otherwise a program idle with a focused text field would wake
// twice a second for ever to redraw its caret. Any key, click, wheel turn or change of focus makes it blink
// again. Create one on the main thread after the QApplication; it watches the application's events while it
// exists and gives the desktop's blink back when it goes.
class CaretBlinkLimit : public QObject {
public:
    static constexpr std::chrono::milliseconds kDefaultLimit{10000};

    explicit CaretBlinkLimit(std::chrono::milliseconds limit = kDefaultLimit);
    ~CaretBlinkLimit() override;
    CaretBlinkLimit(const CaretBlinkLimit&) = delete;
    CaretBlinkLimit& operator=(const CaretBlinkLimit&) = delete;

    bool isBlinking() const;
    // What the quiet spell's end does: the caret stays shown and stops blinking.
    void stopBlinking();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void resumeBlinking();

    const int desktopFlashTime_;  // ms; 0 when the desktop does not blink carets
    QTimer quietSpell_;
};

}  // namespace trovex::ui
