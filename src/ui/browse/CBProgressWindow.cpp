#include "ui/browse/CBProgressWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace trovex::ui {

namespace {
// The bar counts in tenths of a percent.
constexpr int kSteps = 1000;
}  // namespace

CBProgressWindow::CBProgressWindow(QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("progressWindow"));
    auto* layout = new QVBoxLayout(this);
    progressMessage_ = new QLabel;
    progressMessage_->setTextFormat(Qt::PlainText);
    progressMessage_->setObjectName(QStringLiteral("progressMessage"));
    progressMessage_->setMinimumWidth(360);
    layout->addWidget(progressMessage_);
    progressIndicator_ = new QProgressBar;
    progressIndicator_->setObjectName(QStringLiteral("progressIndicator"));
    progressIndicator_->setRange(0, kSteps);
    progressIndicator_->setTextVisible(false);
    layout->addWidget(progressIndicator_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"));
    cancelButton_->setObjectName(QStringLiteral("progressCancelButton"));
    buttons->addWidget(cancelButton_);
    layout->addLayout(buttons);
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelClicked(); });
}

void CBProgressWindow::beginSheet(const QString& message, std::function<void()> cancel) {
    cancel_ = std::move(cancel);
    hide();
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, false);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(message);
    progressMessage_->setText(message);
    cancelButton_->show();
    cancelButton_->setEnabled(true);
    setFraction(0);
    show();
}

void CBProgressWindow::prepareNonCancellable(const QString& title, const QString& message) {
    cancel_ = nullptr;
    // It takes no input: it never takes the keyboard from the main window either.
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, true);
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    // Application-modal: nothing else takes input while the texts are rebuilt between its repaints.
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(title);
    progressMessage_->setText(message);
    cancelButton_->hide();
    progressIndicator_->setRange(0, kSteps);
    setFraction(0);
}

void CBProgressWindow::setProgress(const platform::Value::Dictionary& report) {
    if (auto indeterminate = report.find("indeterminate"); indeterminate != report.end()) {
        if (indeterminate->second.boolValue())
            progressIndicator_->setRange(0, 0);
        else
            progressIndicator_->setRange(0, kSteps);
    }
    if (auto progress = report.find("progress"); progress != report.end() && !isIndeterminate())
        setFraction(progress->second.doubleValue() / 100.0);
    if (auto message = report.find("message"); message != report.end())
        progressMessage_->setText(QString::fromStdString(message->second.stringValue()));
}

void CBProgressWindow::setFraction(double fraction) {
    if (isIndeterminate()) return;
    progressIndicator_->setValue(static_cast<int>(std::clamp(fraction, 0.0, 1.0) * kSteps));
}

double CBProgressWindow::fraction() const {
    return isIndeterminate() ? 0 : static_cast<double>(progressIndicator_->value()) / kSteps;
}

bool CBProgressWindow::isIndeterminate() const { return progressIndicator_->maximum() == 0; }

void CBProgressWindow::endSheet() {
    cancel_ = nullptr;
    giveBackTheKeyboard();
    hide();
}

// A sheet that holds the keyboard hands it to its window before it goes: once hidden, the window system may leave
// the keyboard with the window it already marks as focused, and the program would take no keys until clicked.
void CBProgressWindow::giveBackTheKeyboard() {
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (isVisible() && isActiveWindow() && owner && owner->isVisible()) owner->activateWindow();
}

void CBProgressWindow::reject() {
    // Escape cancels a cancellable sheet while its Cancel is offered; the rebuild cannot be stopped.
    if (cancel_ && cancelButton_->isEnabled()) cancelClicked();
}

void CBProgressWindow::cancelClicked() {
    std::function<void()> cancel = std::move(cancel_);
    cancel_ = nullptr;
    giveBackTheKeyboard();
    hide();
    if (cancel) cancel();
}

}  // namespace trovex::ui
