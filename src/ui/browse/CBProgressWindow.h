#pragma once

#include <QDialog>

#include <functional>

#include "platform/Value.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace trovex::ui {

// The main window's one progress window: a bar (with a value or indeterminate), a message line and Cancel.
// Long work such as an import runs it as a sheet (window-modal on the main window, cancellable); the search-text
// rebuild shows it application-modal without Cancel, taking no keyboard input. Main thread only.
class CBProgressWindow : public QDialog {
public:
    explicit CBProgressWindow(QWidget* mainWindow);

    // A cancellable sheet on the main window with its first message; Cancel (or Escape) takes it down first and
    // then runs cancel.
    void beginSheet(const QString& message, std::function<void()> cancel);
    // The rebuild's form: titled, with a fixed message, no Cancel, application-modal, the bar at 0. Not shown.
    void prepareNonCancellable(const QString& title, const QString& message);
    // A report {"progress": 0 to 100, "message": text, "indeterminate": bool}; missing keys leave their part as
    // it is.
    void setProgress(const platform::Value::Dictionary& report);
    // The bar's value as a share of the whole (0 to 1).
    void setFraction(double fraction);
    double fraction() const;
    void endSheet();

    QProgressBar* progressIndicator() const { return progressIndicator_; }
    QLabel* progressMessage() const { return progressMessage_; }
    // Disabled while work that cannot be stopped runs: Escape then does nothing either.
    QPushButton* cancelButton() const { return cancelButton_; }
    bool isIndeterminate() const;

protected:
    void reject() override;

private:
    void cancelClicked();
    void giveBackTheKeyboard();

    QProgressBar* progressIndicator_;
    QLabel* progressMessage_;
    QPushButton* cancelButton_;
    std::function<void()> cancel_;
};

}  // namespace trovex::ui
