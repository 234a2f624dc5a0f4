/*
 * Paints a push button from a current background and a current text colour, which the mouse events
 * switch between a standard and a hover pair. paintEvent reads just the current pair, so a colour
 * change has no visible effect until it is copied there. hovered_ decides whether a new standard
 * colour is copied at once or waits for the mouse to leave.
 */
#include "ui/document/CMBackGroundButton.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

namespace trovex::ui {

CMBackGroundButton::CMBackGroundButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setAttribute(Qt::WA_Hover);
}

void CMBackGroundButton::setBGColor(const QColor& color) {
    bgColor_ = color;
    // Under the mouse the new colour is just stored; setColorsToStandard brings it in later.
    if (!hovered_) currentBackground_ = color;
    update();
}

void CMBackGroundButton::setTextColor(const QColor& color) {
    textColor_ = color;
    if (!hovered_) currentText_ = color;
    update();
}

void CMBackGroundButton::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    update();
}

void CMBackGroundButton::awakeFromNib() { setCornerRadius(4); }

void CMBackGroundButton::updateAttributedString() {
    if (textColor_ && !hovered_) currentText_ = textColor_;
    update();
}

void CMBackGroundButton::setColorsToStandard() {
    hovered_ = false;
    if (bgColor_) currentBackground_ = bgColor_;
    if (textColor_) currentText_ = textColor_;
    update();
}

void CMBackGroundButton::enterEvent(QEnterEvent* event) {
    QPushButton::enterEvent(event);
    if (!isEnabled()) return;
    hovered_ = true;
    // Without a hover colour the current one stays, so either colour can change alone.
    if (bgColorHover_) currentBackground_ = bgColorHover_;
    if (textColorHover_) currentText_ = textColorHover_;
    update();
}

void CMBackGroundButton::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    if (!isEnabled()) return;
    setColorsToStandard();
}

void CMBackGroundButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF bounds = rect();
    if (cornerRadius_ > 0) {
        QPainterPath clip;
        clip.addRoundedRect(bounds, cornerRadius_, cornerRadius_);
        // The clip stays on for everything painted after it, so the fills keep to the rounded
        // shape.
        painter.setClipPath(clip);
    }
    if (currentBackground_) painter.fillRect(bounds, *currentBackground_);
    // Pushed in while held down.
    if (isDown()) painter.fillRect(bounds, QColor(0, 0, 0, 40));
    // The keyboard's place: the colours fill the button, so the style's focus frame would not show, and a ring in
    // the highlight colour is lost on a blue button. A dark ring with a light one inside it stands out on any fill.
    if (hasFocus()) {
        // Saved so that the ring's pen and brush do not carry over to the icon and title.
        painter.save();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0, 0, 0), 2));
        painter.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), cornerRadius_, cornerRadius_);
        painter.setPen(QPen(QColor(255, 255, 255), 2));
        // A pen 2 wide is centred on its path, so insets of 1 and 3 cover 0 to 2 and 2 to 4 and
        // the rings meet without overlapping. A radius of 4 becomes 2 inside, and 0 stays 0
        // instead of going negative.
        painter.drawRoundedRect(bounds.adjusted(3, 3, -3, -3), std::max(0.0, cornerRadius_ - 2),
                                std::max(0.0, cornerRadius_ - 2));
        painter.restore();
    }
    QStyleOptionButton option;
    initStyleOption(&option);
    option.features |= QStyleOptionButton::Flat;
    if (currentText_) option.palette.setColor(QPalette::ButtonText, *currentText_);
    QRect content = rect().adjusted(6, 0, -6, 0);
    int x = content.left();
    if (!icon().isNull()) {
        QSize size = iconSize();
        QRect iconRect(x, content.center().y() - size.height() / 2, size.width(), size.height());
        icon().paint(&painter, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
        // With an icon 16 wide the title's space begins at 6 + 16 + 4 = 26, and a centred title is
        // centred in what remains, not in the whole button.
        x += size.width() + 4;
    }
    painter.setPen(currentText_ ? *currentText_ : palette().color(QPalette::ButtonText));
    QRect textRect(x, content.top(), content.right() - x, content.height());
    // The dynamic property titleAlignment holds Qt alignment flags as a number; vertical centring
    // is added to it, so it need only give the horizontal part.
    Qt::Alignment alignment = property("titleAlignment").isValid()
                                  ? Qt::Alignment(property("titleAlignment").toInt()) | Qt::AlignVCenter
                                  : Qt::AlignCenter;
    painter.drawText(textRect, static_cast<int>(alignment), text());
}

}  // namespace trovex::ui
