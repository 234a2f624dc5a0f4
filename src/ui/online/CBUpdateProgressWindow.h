#pragma once

#include <memory>

#include "core/online/CBUpdateAutomatically.h"
#include "ui/document/QtWindowController.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace trovex::ui {

// The small progress window of an update ("UpdateProgressWindow") or of an IMDb-rating update ("UpdateIMDb"),
// bound to its run: the status line, the texts and bars, a spinner and Stop. The run closes it; closing it
// otherwise stops the run.
class CBUpdateProgressWindow : public QtWindowController, public CBUpdateProgressView {
public:
    ~CBUpdateProgressWindow() override;
    explicit CBUpdateProgressWindow(std::shared_ptr<CBUpdateAutomatically> controller);

    std::string windowNibName() const override { return imdb_ ? "UpdateIMDb" : "UpdateProgressWindow"; }
    const std::shared_ptr<CBUpdateAutomatically>& controller() const { return controller_; }

    // CBUpdateProgressView
    void progressChanged() override;
    void closeWindow() override;

    void windowWillClose() override;
    // The connection test's text in the "Test Connection" sheet, whatever it is.
    static void testConnection();

    QLabel* statusLine() const { return status_; }
    QLabel* firstLine() const { return firstLine_; }
    QLabel* secondLine() const { return secondLine_; }
    QProgressBar* firstBar() const { return firstBar_; }
    QProgressBar* allItemsBar() const { return allBar_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* testConnectionButton() const { return testConnection_; }

protected:
    QWidget* buildWindow() override;

private:
    std::shared_ptr<CBUpdateAutomatically> controller_;
    bool imdb_ = false;
    bool closing_ = false;
    QLabel* status_ = nullptr;
    QLabel* firstLine_ = nullptr;
    QLabel* secondLine_ = nullptr;
    QProgressBar* firstBar_ = nullptr;
    QProgressBar* allBar_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* testConnection_ = nullptr;
};

}  // namespace trovex::ui
