#pragma once

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QCursor>
#include <QPushButton>

#include <optional>

namespace trovex::ui {

// A flat button that paints its own background and title colours, with other colours while the mouse is
// over it (when enabled) and optionally rounded corners. Buttons of a window's layout take corners of radius 4
// (awakeFromNib); buttons made by code keep 0 until set.
class CMBackGroundButton : public QPushButton {
public:
    explicit CMBackGroundButton(QWidget* parent = nullptr);

    const std::optional<QColor>& BGColor() const { return bgColor_; }
    void setBGColor(const QColor& color);
    const std::optional<QColor>& TextColor() const { return textColor_; }
    void setTextColor(const QColor& color);
    const std::optional<QColor>& BGColorHover() const { return bgColorHover_; }
    void setBGColorHover(const QColor& color) { bgColorHover_ = color; }
    const std::optional<QColor>& TextColorHover() const { return textColorHover_; }
    void setTextColorHover(const QColor& color) { textColorHover_ = color; }
    double CornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    // The cursor over the whole button; without one the default.
    void setButtonCursor(const QCursor& cursor) { setCursor(cursor); }

    // Set up as a button of a window's layout: rounded corners of radius 4.
    void awakeFromNib();
    // The title in TextColor again.
    void updateAttributedString();
    // The standard look (as when the mouse leaves), also when disabled.
    void setColorsToStandard();

    // What the button paints with now (hover or standard).
    const std::optional<QColor>& currentBackground() const { return currentBackground_; }
    const std::optional<QColor>& currentTextColor() const { return currentText_; }
    bool isHovered() const { return hovered_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::optional<QColor> bgColor_;
    std::optional<QColor> textColor_;
    std::optional<QColor> bgColorHover_;
    std::optional<QColor> textColorHover_;
    double cornerRadius_ = 0;
    std::optional<QColor> currentBackground_;
    std::optional<QColor> currentText_;
    bool hovered_ = false;
};

// Controls with a free string tag (the user-defined fields tab marks its generated controls with it).
template <class Control>
class CBTaggedControl : public Control {
public:
    using Control::Control;
    const QString& customIdentifier() const { return customIdentifier_; }
    void setCustomIdentifier(const QString& identifier) { customIdentifier_ = identifier; }

private:
    QString customIdentifier_;
};
using CBButton = CBTaggedControl<QPushButton>;
using CBButtonCell = CBTaggedControl<QCheckBox>;
using CBComboBoxCell = CBTaggedControl<QComboBox>;

}  // namespace trovex::ui
