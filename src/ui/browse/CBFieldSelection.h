#pragma once

#include <QPointer>
#include <QTableWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/browse/CBFieldSelectionModel.h"
#include "ui/document/QtWindowController.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
class QPushButton;

namespace trovex {
class CBRegistries;
}

namespace trovex::ui {

// A table of field names in the field-selection dialog: Delete and the space bar ask to move the selected field
// to the other table; rows are dragged (one field per drag) with the table's own drag type.
class CBFieldTableView : public QTableWidget {
public:
    CBFieldTableView(QString dragType, QWidget* parent);

    // Delete (or forward delete) and the space bar.
    std::function<void()> deleteHit, spaceBarHit;
    // The drag types this table takes, and what a drop does: the dragged row of the source type at the row above
    // which it was dropped (-1: at the end). Answers whether the drop was taken.
    QStringList acceptedTypes;
    std::function<bool(const QString& type, int sourceRow, int destinationRow)> dropped;
    const QString& dragType() const { return dragType_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QString acceptedType(const class QMimeData* data) const;
    QString dragType_;
};

// The dialog in which column presets (type 0), sort presets (type 1) and folder presets (type 2) are edited: a
// preset is chosen in the combo box, fields move between the available and the selected table, sort fields get
// their direction, presets are added, copied, renamed and removed. OK stores every preset and the chosen one;
// Cancel stores nothing.
class CBFieldSelection : public QtWindowController {
public:
    CBFieldSelection(CBDocument& document, const CBRegistries& registries, int32_t type,
                     std::optional<std::string> postfix = std::nullopt);
    ~CBFieldSelection() override;

    // Runs the dialog modally on the document for the main list's presets of type, centred on the main window;
    // answers how it ended (CBWindowController's modal codes).
    static int64_t runModal(CBDocument& document, const CBRegistries& registries, int32_t type);

    std::string windowNibName() const override { return "FieldSelection"; }
    CBFieldSelectionModel& model() { return model_; }

    void awakeFromNib() override;
    // OK: every preset stored; Cancel: nothing.
    void commitWindow() override;
    void cancelWindow() override;

    // ---- Preset commands ----
    void addFieldSet();
    void removeFieldSet();
    void copyFieldSet();
    void editFieldSetName();
    // The rename sheet's OK: the current preset takes the sheet's name.
    void renamePanelOK();
    void comboBoxDidChange();

    // ---- Widgets ----
    CBFieldTableView* availableFields() const { return availableFields_; }
    CBFieldTableView* selectedFields() const { return selectedFields_; }
    QComboBox* setCombo() const { return setCombo_; }
    QLabel* selectedFieldsLabel() const { return selectedFieldsLabel_; }
    QLabel* savedPresetsLabel() const { return savedPresetsLabel_; }
    QPushButton* helpButton() const { return helpButton_; }
    QDialog* renamePanel() const { return renamePanel_; }
    QLineEdit* setName() const { return setName_; }

protected:
    QWidget* buildWindow() override;

private:
    void reloadTables();
    void reloadCombo();
    void applySelection(int64_t index);
    void moveSelected(CBFieldSelectionModel::Table from);
    void move(CBFieldSelectionModel::Table from, CBFieldSelectionModel::Table to, int sourceRow, int destinationRow);
    void openRenamePanel(const QString& title, const QString& name);

    CBFieldSelectionModel model_;
    QPointer<CBFieldTableView> availableFields_;
    QPointer<CBFieldTableView> selectedFields_;
    QPointer<QComboBox> setCombo_;
    QPointer<QLabel> selectedFieldsLabel_;
    QPointer<QLabel> savedPresetsLabel_;
    QPointer<QPushButton> helpButton_;
    QPointer<QDialog> renamePanel_;
    QPointer<QLineEdit> setName_;
    bool reloadingCombo_ = false;
};

}  // namespace trovex::ui
