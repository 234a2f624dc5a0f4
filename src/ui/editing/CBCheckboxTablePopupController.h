#pragma once

#include <QPointer>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/editing/CBPopupController.h"

#include <QListWidget>

namespace trovex::ui {

// A table of check boxes, one per named row. OK (returnCode 1) hands back the rows as ticked; Cancel and the close
// button answer 0 and leave them as given. Rows are told apart by position, so two rows may share a name.
class CBCheckboxTablePopupController : public CBPopupController {
public:
    struct Row {
        std::string name;
        bool ticked = false;
    };

    std::string windowNibName() const override { return "CheckboxTablePopup"; }

    const std::vector<Row>& dataSource() const { return dataSource_; }
    void setDataSource(std::vector<Row> rows) { dataSource_ = std::move(rows); }

    void awakeFromNib() override;
    void commitWindow() override;

    QListWidget* table() const { return table_; }

protected:
    QWidget* buildWindow() override;

private:
    std::vector<Row> dataSource_;
    QPointer<QListWidget> table_;
};

}  // namespace trovex::ui
