#pragma once

#include <memory>

#include "core/online/CBSubmitController.h"
#include "ui/document/QtWindowController.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace trovex::ui {

// The submission's progress sheet ("SubmitProgressWindow"): a bar, the message and Cancel. Loading it starts
// the run; the run closes it after its alert.
class CBSubmitProgressWindow : public QtWindowController, public CBSubmitView {
public:
    ~CBSubmitProgressWindow() override;
    explicit CBSubmitProgressWindow(std::shared_ptr<CBSubmitController> controller);

    std::string windowNibName() const override { return "SubmitProgressWindow"; }
    void awakeFromNib() override;

    // CBSubmitView
    void progressChanged() override;
    void closeWindow() override { commitWindow(); }

    QProgressBar* progressIndicator() const { return progressIndicator_; }
    QLabel* progressMessage() const { return progressMessage_; }

protected:
    QWidget* buildWindow() override;

private:
    std::shared_ptr<CBSubmitController> controller_;
    QProgressBar* progressIndicator_ = nullptr;
    QLabel* progressMessage_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace trovex::ui
