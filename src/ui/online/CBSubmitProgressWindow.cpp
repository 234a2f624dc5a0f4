/*
 * Shows a submission run's message and progress and lets the user cancel it. The window is the
 * controller's view from its constructor to its destructor. awakeFromNib starts the run, and
 * progressChanged then reads message and value afresh from the controller, so the window keeps no
 * progress of its own. Cancel only tells the controller and closes nothing itself.
 */
#include "ui/online/CBSubmitProgressWindow.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace trovex::ui {

CBSubmitProgressWindow::CBSubmitProgressWindow(std::shared_ptr<CBSubmitController> controller)
    : controller_(std::move(controller)) {
    // Goes through the member, since the parameter is empty after the move.
    controller_->setView(this);
}

// The run may outlive its window.
CBSubmitProgressWindow::~CBSubmitProgressWindow() { controller_->setView(nullptr); }

QWidget* CBSubmitProgressWindow::buildWindow() {
    auto* window = new QDialog(nullptr, Qt::Dialog);
    window->setObjectName(QStringLiteral("SubmitProgressWindow"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(20, 16, 20, 16);
    progressMessage_ = new QLabel(window);
    progressMessage_->setTextFormat(Qt::PlainText);
    progressMessage_->setObjectName(QStringLiteral("progressMessage"));
    progressMessage_->setMinimumWidth(380);
    layout->addWidget(progressMessage_);
    progressIndicator_ = new QProgressBar(window);
    progressIndicator_->setObjectName(QStringLiteral("progressIndicator"));
    progressIndicator_->setRange(0, 100);
    progressIndicator_->setTextVisible(false);
    layout->addWidget(progressIndicator_);
    auto* row = new QHBoxLayout;
    cancel_ = new QPushButton(QStringLiteral("Cancel"), window);
    row->addStretch(1);
    row->addWidget(cancel_);
    layout->addLayout(row);
    QObject::connect(cancel_, &QPushButton::clicked, context(), [this] { controller_->progressCancelClicked(); });
    return window;
}

void CBSubmitProgressWindow::awakeFromNib() { controller_->submitCollectibles(); }

void CBSubmitProgressWindow::progressChanged() {
    // The label and bar exist only after buildWindow, so an earlier report is dropped.
    if (!progressMessage_) return;
    progressMessage_->setText(QString::fromStdString(controller_->progressMessage()));
    // The bar runs from 0 to 100 and the cast drops a fraction: 45.9 shows as 45.
    progressIndicator_->setValue(static_cast<int>(controller_->progress()));
}

}  // namespace trovex::ui
