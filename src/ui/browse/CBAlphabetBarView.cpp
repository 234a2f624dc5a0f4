/*
 * Lays out, paints and steers the strip of letters. The caller hands in finished label states;
 * setLabels copies them onto child buttons, and a click passes the button's tag to the callback.
 * Keyboard focus stays on the bar itself, which keeps an index of the current letter and has
 * showKeyboardLetter mark that label and tell screen readers. A change of width goes out through
 * resized, so that the caller can compute a layout and call setLabels again.
 */
#include "ui/browse/CBAlphabetBarView.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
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
    // The bar takes the focus for its letters, which keeps them from being Tab stops of their own.
    setFocusPolicy(Qt::NoFocus);
}

// setLabels calls this for each label at every refresh, so equal colours return early and cost
// neither a palette change nor a repaint.
void CBLetterLabel::setColors(const QColor& border, const QColor& text, const QColor& background) {
    if (border == border_ && text == text_ && background == background_) return;
    border_ = border;
    text_ = text;
    background_ = background;
    // The palette says the same, for whatever reads the label's colours from it.
    QPalette colours = palette();
    // The disabled group matters too: setLabels disables a letter that is not clickable, and its
    // palette should still give the colours handed in.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::ButtonText, text);
        colours.setColor(group, QPalette::WindowText, text);
        colours.setColor(group, QPalette::Button, background);
        colours.setColor(group, QPalette::Window, background);
    }
    setPalette(colours);
    update();
}

// The base class's painting is not called, so the style's pressed, checked and disabled looks
// don't appear; a letter's state shows through the three colours and the keyboard frame.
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
    // drawRect's outline reaches one pixel past the given width and height, hence the -1: a 20 by
    // 20 cell is outlined on pixels 0 to 19.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (keyboardCurrent_) {
        QPen focus(palette().color(QPalette::Active, QPalette::Highlight));
        focus.setWidth(2);
        painter.setPen(focus);
        // A pen two wide straddles its line, so the rectangle is moved in by one to keep the whole
        // stroke within the clip. It covers the thin frame drawn before it.
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
}

void CBLetterLabel::setKeyboardCurrent(bool current) {
    if (current == keyboardCurrent_) return;
    keyboardCurrent_ = current;
    update();
}

CBAlphabetBarView::CBAlphabetBarView(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setFixedHeight(kBarHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Reached by Tab but not by a mouse click, so clicking in the bar leaves the focus where it
    // was.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Alphabet"));
}

// Labels are rebuilt when their number changes and otherwise updated in place. The callback is
// bound as a label is made, so a call with the same number of labels keeps the callback of the
// earlier call.
void CBAlphabetBarView::setLabels(const std::vector<CBAlphabetLabel>& labels,
                                  const std::function<void(int64_t tag)>& clicked) {
    if (labels_.size() != labels.size()) {
        // deleteLater, as this may run inside the click of one of these very labels.
        for (CBLetterLabel* label : labels_) label->deleteLater();
        labels_.clear();
        for (size_t i = 0; i < labels.size(); ++i) {
            auto* label = new CBLetterLabel(this);
            connect(label, &QToolButton::clicked, this, [label, clicked] {
                // The tag is read at the time of the click, so a label that is kept and given
                // another tag reports the current one.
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
        // A checkable button toggles itself when clicked; this puts it back to the state handed
        // in. setChecked does not emit clicked, so the callback is not entered again.
        label->setChecked(state.chosen);
        label->setEnabled(state.clickable);
        label->setCursor(state.clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        label->setColors(colorOf(state.border), colorOf(state.textColor), colorOf(state.background));
        label->setGeometry(static_cast<int>(std::trunc(state.left)), top, static_cast<int>(state.width),
                           static_cast<int>(CBAlphabetBar::kLabelHeight));
    }
    // The number of labels may have shrunk, so the keyboard's index is brought back into range
    // before a key press uses it.
    showKeyboardLetter();
}

void CBAlphabetBarView::keyPressEvent(QKeyEvent* event) {
    const int count = static_cast<int>(labels_.size());
    // Shift is let through for capitals and the keypad flag for keypad keys. With another modifier
    // the key goes to the base class, which leaves it for the parent, so shortcuts keep working.
    if (count == 0 || (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier))) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
        // Stepping past an end is harmless, as setKeyboardLetter clamps: Left on letter 0 asks for
        // -1 and stays on 0.
        case Qt::Key_Left: setKeyboardLetter(keyboardLetter_ - 1); return;
        case Qt::Key_Right: setKeyboardLetter(keyboardLetter_ + 1); return;
        case Qt::Key_Home: setKeyboardLetter(0); return;
        case Qt::Key_End: setKeyboardLetter(count - 1); return;
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A letter that holds no movie cannot be chosen, as with a click.
            if (labels_[keyboardLetter_]->isEnabled()) labels_[keyboardLetter_]->click();
            return;
        default: break;
    }
    // A typed character goes to the next letter that starts with it, after the one the keyboard is on.
    const QString typed = event->text().trimmed();
    if (!typed.isEmpty()) {
        // Wraps round and tries the current letter last. With 27 labels and the keyboard on 25,
        // the order is 26, 0, 1 and so on up to 25, so typing the same character again moves
        // through the labels that share it.
        for (int step = 1; step <= count; ++step) {
            const int index = (keyboardLetter_ + step) % count;
            if (labels_[index]->text().startsWith(typed, Qt::CaseInsensitive)) {
                setKeyboardLetter(index);
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}

void CBAlphabetBarView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    showKeyboardLetter();
}

// Qt has already moved the focus when this event arrives, so hasFocus() is false and the mark
// comes off.
void CBAlphabetBarView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    showKeyboardLetter();
}

void CBAlphabetBarView::setKeyboardLetter(int index) {
    if (labels_.empty()) return;
    keyboardLetter_ = std::clamp(index, 0, static_cast<int>(labels_.size()) - 1);
    showKeyboardLetter();
}

void CBAlphabetBarView::showKeyboardLetter() {
    // The inner max keeps the upper bound at 0 when there are no labels; std::clamp needs a range
    // that is not reversed.
    keyboardLetter_ = std::clamp(keyboardLetter_, 0, std::max(0, static_cast<int>(labels_.size()) - 1));
    for (size_t i = 0; i < labels_.size(); ++i)
        labels_[i]->setKeyboardCurrent(hasFocus() && static_cast<int>(i) == keyboardLetter_);
    if (!hasFocus() || labels_.empty()) return;
    // A screen reader follows the letter the keyboard is on.
    QAccessibleEvent moved(labels_[keyboardLetter_], QAccessible::Focus);
    QAccessible::updateAccessibility(&moved);
}

void CBAlphabetBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // An unset std::function throws when called, hence the test.
    if (resized && event->size().width() != event->oldSize().width()) resized(event->size().width());
}

}  // namespace trovex::ui
