#pragma once

#include <QPointer>

class QLabel;
class QWidget;

namespace trovex {
class CBScannerManager;
}

namespace trovex::ui {

// The small "Scanners" dialog of Find Scanner: the scanner found (following the wand as it comes and goes) and a
// Close button. Built once and kept.
class CBScannerDialog {
public:
    // Runs the dialog until the manager's dialog ends or the window is closed.
    static void run(CBScannerManager& manager);
    // The dialog while it is open (tests).
    static QWidget* openDialog();

private:
    explicit CBScannerDialog(CBScannerManager& manager);
    void refresh();

    CBScannerManager& manager_;
    QPointer<QWidget> window_;
    QPointer<QLabel> name_, text_;
};

}  // namespace trovex::ui
