#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace trovex::ui {

// A view filled with one colour; a blue-grey one unless it is given another.
class CBBackgroundView : public QWidget {
public:
    using QWidget::QWidget;
    static QColor defaultColor() { return QColor::fromRgbF(0.15f, 0.33f, 0.54f, 1.0f); }
    const std::optional<QColor>& bgColor() const { return bgColor_; }
    void setBgColor(const QColor& color) {
        bgColor_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QColor> bgColor_;
};

// A view whose coordinates start at the top left. Every Qt view does; the class names the role for the
// layouts that lay their rows out from the top.
class CBFlippedView : public QWidget {
public:
    using QWidget::QWidget;
    static constexpr bool isFlipped() { return true; }
};

}  // namespace trovex::ui
