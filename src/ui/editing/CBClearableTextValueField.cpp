/*
 * Checks the amount as the user types and marks text that cannot be accepted; the same reading
 * decides when the field counts as empty.
 */
#include "ui/editing/CBClearableTextValueField.h"

#include "core/model/CBString.h"
#include "core/model/CBTypedValues.h"

namespace trovex::ui {

CBClearableTextValueField::CBClearableTextValueField(QWidget* parent) : CBClearableControl<QLineEdit>(parent) {
    watch(this);
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (userChanged()) return;
        const std::string typed = text().toStdString();
        const std::optional<double> amount = CBTypedValues::readPrice(typed);
        // Blank text is left unmarked, 0 passes and a negative amount is marked.
        setInvalid(!CBString::isBlank(typed) && (!amount || *amount < 0));
    });
}

bool CBClearableTextValueField::isEmptyValue() const {
    // Text that reads as no amount counts as empty too, so Delete on it enters the clear state.
    std::optional<double> amount = CBTypedValues::readPrice(text().toStdString());
    return !amount || *amount == 0;
}

void CBClearableTextValueField::setInvalid(bool invalid) {
    invalid_ = invalid;
    setStyleSheet(invalid ? QStringLiteral("color: #c00000;") : QString());
    setToolTip(invalid ? QStringLiteral("This is not an amount of 0 or more; OK names what to correct.") : QString());
}

}  // namespace trovex::ui
