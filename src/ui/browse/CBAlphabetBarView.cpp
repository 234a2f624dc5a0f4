#include "ui/browse/CBAlphabetBarView.h"

#include <QPainter>
#include <QResizeEvent>

#include <cmath>

#include "core/browse/CBAlphabetBar.h"

namespace trovex::ui {

namespace {

QColor colorOf(const CBRGB& rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }

// Room for a label above the bar's bottom margin, and as much again above it.
constexpr int kBarHeight = static_cast<int>(CBAlphabetBar::kLabelHeight + 2 * CBAlphabetBar::kLabelBottom);

}  // namespace

CBLetterLabel::CBLetterLabel(QWidget* parent) : QToolButton(parent) {
    QFont small = font();
    small.setPointSizeF(CBAlphabetBar::kLabelFontSize);
    setFont(small);
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
}

void CBLetterLabel::setColors(const QColor& border, const QColor& text, const QColor& background) {
    if (border == border_ && text == text_ && background == background_) return;
    border_ = border;
    text_ = text;
    background_ = background;
    // The palette says the same, for whatever reads the label's colours from it.
    QPalette colours = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::ButtonText, text);
        colours.setColor(group, QPalette::WindowText, text);
        colours.setColor(group, QPalette::Button, background);
        colours.setColor(group, QPalette::Window, background);
    }
    setPalette(colours);
    update();
}

void CBLetterLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.fillRect(rect(), background_);
    painter.setPen(text_);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
    // The thinnest line, on the cell's edge.
    QPen frame(border_);
    frame.setWidth(0);
    painter.setPen(frame);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

CBAlphabetBarView::CBAlphabetBarView(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setFixedHeight(kBarHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CBAlphabetBarView::setLabels(const std::vector<CBAlphabetLabel>& labels,
                                  const std::function<void(int64_t tag)>& clicked) {
    if (labels_.size() != labels.size()) {
        for (CBLetterLabel* label : labels_) label->deleteLater();
        labels_.clear();
        for (size_t i = 0; i < labels.size(); ++i) {
            auto* label = new CBLetterLabel(this);
            connect(label, &QToolButton::clicked, this, [label, clicked] {
                if (clicked) clicked(label->property("tag").toLongLong());
            });
            label->show();
            labels_.push_back(label);
        }
    }
    const int top = height() - static_cast<int>(CBAlphabetBar::kLabelBottom + CBAlphabetBar::kLabelHeight);
    for (size_t i = 0; i < labels.size(); ++i) {
        CBLetterLabel* label = labels_[i];
        const CBAlphabetLabel& state = labels[i];
        label->setText(QString::fromStdString(state.text));
        label->setProperty("tag", QVariant::fromValue<qlonglong>(state.tag));
        label->setChecked(state.chosen);
        label->setEnabled(state.clickable);
        label->setCursor(state.clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        label->setColors(colorOf(state.border), colorOf(state.textColor), colorOf(state.background));
        label->setGeometry(static_cast<int>(std::trunc(state.left)), top, static_cast<int>(state.width),
                           static_cast<int>(CBAlphabetBar::kLabelHeight));
    }
}

void CBAlphabetBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (resized && event->size().width() != event->oldSize().width()) resized(event->size().width());
}

}  // namespace trovex::ui
