#pragma once

#include <QPointer>
#include <QTableWidget>

#include <string>

#include "core/picklists/CBFieldNamesModel.h"
#include "ui/document/QtWindowController.h"

namespace trovex::ui {

// The field captions window: every captioned field's caption (editable) beside its built-in column header; a
// header click sorts by that column. OK stores every caption; Cancel stores nothing.
class CBFieldNamesController : public QtWindowController {
public:
    std::string windowNibName() const override { return "FieldNames"; }

    // The application's command: runs the window modally, then the main window rebuilds its list columns,
    // details and statistics menu with the new captions.
    static void fieldNames(CBDocument& document);

    CBFieldNamesModel& model() { return model_; }
    void awakeFromNib() override;
    void commitWindow() override;
    void didClickTableColumn(int column);

    QTableWidget* table() const { return table_; }

protected:
    QWidget* buildWindow() override;

private:
    void reloadTable();
    CBFieldNamesModel model_;
    QPointer<QTableWidget> table_;
    bool reloading_ = false;
};

}  // namespace trovex::ui
