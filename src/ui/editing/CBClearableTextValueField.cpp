#include "ui/editing/CBClearableTextValueField.h"

#include "core/editing/CBControlReaders.h"
#include "core/model/CBString.h"

namespace trovex::ui {

CBClearableTextValueField::CBClearableTextValueField(QWidget* parent) : CBClearableControl<QLineEdit>(parent) {
    watch(this);
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (userChanged()) return;
        const std::string typed = text().toStdString();
        setInvalid(!CBString::isBlank(typed) && !CBControlReaders::readPrice(typed));
    });
}

bool CBClearableTextValueField::isEmptyValue() const {
    std::optional<double> amount = CBControlReaders::readPrice(text().toStdString());
    return !amount || *amount == 0;
}

void CBClearableTextValueField::setInvalid(bool invalid) {
    invalid_ = invalid;
    setStyleSheet(invalid ? QStringLiteral("color: #c00000;") : QString());
    setToolTip(invalid ? QStringLiteral("This is not an amount; the stored amount is kept.") : QString());
}

}  // namespace trovex::ui
