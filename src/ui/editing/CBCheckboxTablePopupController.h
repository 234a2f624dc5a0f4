#pragma once

#include <QPointer>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/document/QtWindowController.h"

#include <QListWidget>

namespace trovex::ui {

// A table of check boxes, one per named row. OK (returnCode 1) hands back the rows as ticked; Cancel and the close
// button answer 0 and leave them as given. Rows are told apart by position, so two rows may share a name.
class CBCheckboxTablePopupController : public QtWindowController {
public:
    struct Row {
        std::string name;
        bool ticked = false;
    };

    std::string windowNibName() const override { return "CheckboxTablePopup"; }

    const std::vector<Row>& dataSource() const { return dataSource_; }
    void setDataSource(std::vector<Row> rows) { dataSource_ = std::move(rows); }
    int64_t returnCode() const { return returnCode_; }

    void awakeFromNib() override;
    void commitWindow() override;
    void cancelWindow() override;
    void windowWillClose() override;

    QListWidget* table() const { return table_; }

protected:
    QWidget* buildWindow() override;

private:
    void answer(int64_t code);

    std::vector<Row> dataSource_;
    int64_t returnCode_ = 0;
    bool answered_ = false;
    QPointer<QListWidget> table_;
};

}  // namespace trovex::ui
