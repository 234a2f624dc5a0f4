#pragma once

#include <QPushButton>

#include <functional>

namespace trovex::ui {

// A button that looks like a pop-up button and opens no menu: a press runs its action after the current event,
// so the calendar the action opens runs outside the press. Space and Return run it from the keyboard.
class CBDatePopupButton : public QPushButton {
public:
    explicit CBDatePopupButton(QWidget* parent = nullptr);
    void setAction(std::function<void()> action) { action_ = std::move(action); }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void later();

    std::function<void()> action_;
};

}  // namespace trovex::ui
