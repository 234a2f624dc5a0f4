#pragma once

#include <functional>

class QBoxLayout;
class QHBoxLayout;
class QObject;
class QWidget;

namespace trovex::ui::CBDialogButtons {

// A row at the foot of a dialog: Cancel and the default OK at its right (object names "cancelButton" and
// "okButton"), with Escape as Cancel. The row is added to layout and answered so a caller can put more at its left.
QHBoxLayout* addOkCancelRow(QWidget* window, QBoxLayout* layout, QObject* context, const std::function<void()>& ok,
                            const std::function<void()>& cancel);

}  // namespace trovex::ui::CBDialogButtons
