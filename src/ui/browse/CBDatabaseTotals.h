#pragma once

#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

#include <string>
#include <vector>

#include "core/document/CBKeyValuePair.h"
#include "ui/document/QtWindowController.h"

namespace trovex {
class CBDocument;
}

namespace trovex::ui {

// The Database Totals window: a modal two-column table of the rows the document counts, shown at once with
// "Counting…" until the figures arrive, and OK, which saves the database and closes the window. At most one per
// database.
class CBDatabaseTotals : public QtWindowController {
public:
    std::string windowNibName() const override { return "DatabaseTotals"; }

    // Shows the document's totals modally, unless its totals window is already open.
    static void showDatabaseTotals(CBDocument& document);

    void setKeyValuePairArray(std::vector<CBKeyValuePair> rows);
    const std::vector<CBKeyValuePair>& keyValuePairArray() const { return keyValuePairArray_; }
    void awakeFromNib() override;
    void mainOKButtonClicked();
    // The window goes: its document forgets it.
    void windowWillClose() override;

    QTableWidget* mainTableView() const { return mainTableView_; }
    QPushButton* okButton() const { return okButton_; }

protected:
    QWidget* buildWindow() override;

private:
    std::vector<CBKeyValuePair> keyValuePairArray_;
    QPointer<QTableWidget> mainTableView_;
    QPointer<QPushButton> okButton_;
};

}  // namespace trovex::ui
