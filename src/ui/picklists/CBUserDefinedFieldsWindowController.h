#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>

#include <memory>
#include <string>

#include "core/picklists/CBUserDefinedFieldsDesigner.h"
#include "ui/document/QtWindowController.h"

namespace trovex::ui {

// The user-defined field designer: the fields as a table (name, type, default), buttons that add a field of
// each type, remove and move fields, the tab's caption, and a live preview of the tab. Nothing is stored until
// OK applies the design; Cancel and the close button ask before discarding changes.
class CBUserDefinedFieldsWindowController : public QtWindowController {
public:
    std::string windowNibName() const override { return "UserDefinedFields"; }

    // The document command: runs the designer on the document modally, then the main window rebuilds its list,
    // columns, sorting, details and statistics menu.
    static void manageUserDefinedFields(CBDocument& document);

    CBUserDefinedFieldsDesigner& designer() { return *designer_; }

    void awakeFromNib() override;
    void addField(int32_t fieldType);
    void removeField();
    void moveFieldUp();
    void moveFieldDown();
    // A row dragged and dropped before the row childIndex (the row count: at the end).
    void dropRow(int row, int childIndex);
    // The date panel for the Date default of the row.
    void runDatePanel(int row);
    void okClicked();
    void cancelWindow() override;
    // The save happens in okClicked; the commit then saves the document.
    void commitEdits() override;

    QTableWidget* fieldDefinitions() const { return fieldDefinitions_; }
    QWidget* previewView() const { return previewView_; }

protected:
    QWidget* buildWindow() override;

private:
    void reloadTable(int selectRow = -1);
    void rebuildPreview();
    void cellChanged(int row, int column);
    int selectedRow() const;

    std::unique_ptr<CBUserDefinedFieldsDesigner> designer_;
    QPointer<QTableWidget> fieldDefinitions_;
    QPointer<QScrollArea> scrollViewCollectible_;
    QPointer<QWidget> previewView_;
    QPointer<QLabel> previewTitle_;
    QPointer<QLineEdit> headerTitle_;
    bool reloading_ = false;
    bool closingAnswered_ = false;
};

}  // namespace trovex::ui
