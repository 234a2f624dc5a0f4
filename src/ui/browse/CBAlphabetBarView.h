#pragma once

#include <QColor>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <vector>

#include "core/browse/CBMainWindowView.h"

namespace trovex::ui {

// One letter of the alphabet bar: a square cell with its text centred in a small font, its background filled
// and its frame stroked with the thinnest line, in the colours the bar hands it.
class CBLetterLabel : public QToolButton {
public:
    explicit CBLetterLabel(QWidget* parent = nullptr);

    void setColors(const QColor& border, const QColor& text, const QColor& background);
    const QColor& borderColor() const { return border_; }
    const QColor& textColor() const { return text_; }
    const QColor& backgroundColor() const { return background_; }
    // The letter the keyboard is on in the bar: drawn with a wider frame in the highlight colour.
    void setKeyboardCurrent(bool current);
    bool isKeyboardCurrent() const { return keyboardCurrent_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor border_{Qt::black};
    QColor text_{Qt::black};
    QColor background_{Qt::white};
    bool keyboardCurrent_ = false;
};

// The strip of letters across the window, on white. Its labels sit where the layout for its width puts them; a
// new width asks for that layout again. The bar is one stop of the window's Tab order: Left, Right, Home, End or a
// typed letter move the keyboard between its letters, Space or Return chooses the one it is on.
class CBAlphabetBarView : public QWidget {
public:
    explicit CBAlphabetBarView(QWidget* parent = nullptr);

    // The labels as the bar's core hands them: made once, then only changed (a click repaints the bar while its
    // label is still handling it). clicked gets a label's tag.
    void setLabels(const std::vector<CBAlphabetLabel>& labels, const std::function<void(int64_t tag)>& clicked);
    const std::vector<CBLetterLabel*>& labels() const { return labels_; }
    // Called with the bar's new width.
    std::function<void(int width)> resized;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The letter the keyboard is on becomes the label at index (kept within the labels).
    void setKeyboardLetter(int index);
    void showKeyboardLetter();

    std::vector<CBLetterLabel*> labels_;
    int keyboardLetter_ = 0;
};

}  // namespace trovex::ui
