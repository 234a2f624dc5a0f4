/*
 * Passes the line edit's keys and typing to the shared clear-state code and paints the state on
 * the line edit, which draws the text's background.
 */
#include "ui/editing/CBClearableComboBox.h"

#include <QLineEdit>

#include "core/model/CBString.h"

namespace trovex::ui {

CBClearableComboBox::CBClearableComboBox(QWidget* parent) : CBClearableControl<QComboBox>(parent) {
    // Must come first: a combo box has no line edit to watch until it is editable.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    watch(lineEdit());
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { userChanged(); });
}

bool CBClearableComboBox::isEmptyValue() const { return CBString::isBlank(currentText().toStdString()); }

void CBClearableComboBox::showClearState(bool clear) {
    CBClearableControl<QComboBox>::showClearState(clear);
    QPalette palette = lineEdit()->palette();
    palette.setColor(QPalette::Base, clear ? QColor(Qt::lightGray) : QColor(Qt::white));
    lineEdit()->setPalette(palette);
    setFrame(!clear);
}

}  // namespace trovex::ui
