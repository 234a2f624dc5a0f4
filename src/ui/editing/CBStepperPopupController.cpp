#include "ui/editing/CBStepperPopupController.h"

#include <QVBoxLayout>

#include "platform/Value.h"
#include "ui/editing/CBDialogButtons.h"
#include "ui/editing/CBEditControls.h"

namespace trovex::ui {

QWidget* CBStepperPopupController::buildWindow() {
    auto* w = new QWidget(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
    w->setObjectName(QStringLiteral("stepperPopup"));
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(6, 6, 6, 6);
    textField_ = new CBNumericTextField(w);
    textField_->setObjectName(QStringLiteral("textField"));
    layout->addWidget(textField_);
    CBDialogButtons::addOkCancelRow(
        w, layout, context(), [this] { commitWindow(); }, [this] { cancelWindow(); });
    return w;
}

QLineEdit* CBStepperPopupController::textField() const { return textField_; }

void CBStepperPopupController::awakeFromNib() { textField_->setCurrentValue(value_); }

void CBStepperPopupController::answer(int64_t code) {
    returnCode_ = code;
    answered_ = true;
    if (QWidget* w = window()) w->close();
}

void CBStepperPopupController::commitWindow() {
    value_ = platform::integerFromText(textField_->text().toStdString());
    answer(1);
}

void CBStepperPopupController::cancelWindow() { answer(0); }

void CBStepperPopupController::windowWillClose() {
    if (!answered_) returnCode_ = 0;
    answered_ = false;
    QtWindowController::windowWillClose();
}

}  // namespace trovex::ui
