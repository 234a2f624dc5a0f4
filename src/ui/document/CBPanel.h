#pragma once

#include <QPointer>
#include <QWidget>

namespace trovex::ui {

// The edit window's window: it remembers the last field of a text kind that had the keyboard focus (a
// combo box, text view, text field or table) and gives the focus back to it when the window is filled
// with the next item.
class CBPanel : public QWidget {
public:
    explicit CBPanel(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Dialog);
    ~CBPanel() override;

    // Moves the focus to widget; answers whether it got it. A widget of a remembered kind is remembered.
    bool makeFirstResponder(QWidget* widget);
    void restoreResponder();
    QWidget* theFirstResponder() const { return theFirstResponder_; }

    // The widget of a remembered kind that stands for a focused widget (an editable combo box's line
    // stands for the combo box); nullptr for other widgets.
    static QWidget* rememberedResponderFor(QWidget* focused);

private:
    void focusMoved(QWidget* now);

    QPointer<QWidget> theFirstResponder_;
    bool selectWhenFocused_ = false;
    QMetaObject::Connection focusConnection_;
};

}  // namespace trovex::ui
