#pragma once

#include <QLabel>

#include <functional>

namespace trovex::ui {

// A line of text that acts like a link: underlined, a pointing hand over it, and an action on a click.
class CBLinkLabel : public QLabel {
public:
    explicit CBLinkLabel(QWidget* parent = nullptr);
    void setAction(std::function<void()> action) { action_ = std::move(action); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // The second click of a double click is no click: its release sends nothing.
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::function<void()> action_;
    bool pressed_ = false;
};

}  // namespace trovex::ui
