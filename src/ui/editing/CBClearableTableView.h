#pragma once

#include <QTableView>

#include "ui/editing/CBClearableControl.h"

namespace trovex::ui {

// A clearable table: in a multiple edit Delete toggles the clear state (grey, without alternating rows) and is
// no row command.
class CBClearableTableView : public CBClearableControl<QTableView> {
public:
    explicit CBClearableTableView(QWidget* parent = nullptr);

protected:
    bool isEmptyValue() const override { return true; }
    void setEditorText(const QString&) override {}
    void showClearState(bool clear) override;
    bool handleKey(QKeyEvent* event) override;
};

}  // namespace trovex::ui
