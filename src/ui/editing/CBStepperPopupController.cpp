/*
 * Moves one whole number through a small window: awakeFromNib puts the stored value in the field,
 * and OK reads the text back into it.
 */
#include "ui/editing/CBStepperPopupController.h"

#include <QVBoxLayout>

#include "platform/Value.h"
#include "ui/editing/CBDialogButtons.h"
#include "ui/editing/CBEditControls.h"

namespace trovex::ui {

QWidget* CBStepperPopupController::buildWindow() {
    QWidget* w = nullptr;
    QVBoxLayout* layout = makePopupWindow(QStringLiteral("stepperPopup"), w);
    textField_ = new CBNumericTextField(w);
    textField_->setObjectName(QStringLiteral("textField"));
    layout->addWidget(textField_);
    CBDialogButtons::addOkCancelRow(
        w, layout, context(), [this] { commitWindow(); }, [this] { cancelWindow(); });
    return w;
}

QLineEdit* CBStepperPopupController::textField() const { return textField_; }

void CBStepperPopupController::awakeFromNib() { textField_->setCurrentValue(value_); }

void CBStepperPopupController::commitWindow() {
    // The number is stored before answer(1), so whoever acts on the answer already finds the new
    // one in value().
    value_ = platform::integerFromText(textField_->text().toStdString());
    answer(1);
}

}  // namespace trovex::ui
