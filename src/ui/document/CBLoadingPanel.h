#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace trovex::ui {

// The small panel shown while a database loads: a text and a running spinner. It is shown in front
// without taking the keyboard.
class CBLoadingPanel : public QWidget {
public:
    explicit CBLoadingPanel(QWidget* parent = nullptr);

    // Sets the text, starts the spinner and brings the panel to the front (the keyboard stays where it is).
    void showWithText(const QString& text);
    // Replaces the text and redraws at once.
    void setLoadingText(const QString& text);
    QLabel* loadingTextField() const { return loadingTextField_; }
    QProgressBar* loadingSpinner() const { return loadingSpinner_; }

private:
    QLabel* loadingTextField_;
    QProgressBar* loadingSpinner_;
};

}  // namespace trovex::ui
