#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <functional>
#include <memory>
#include <string>

#include "core/picklists/CBManageCollectionsModel.h"
#include "ui/document/QtWindowController.h"

namespace trovex::ui {

// The collections list: Backspace and Delete ask to remove the selected collection; rows can be dragged to
// reorder them.
class CBCollectionsTableView : public QTableWidget {
public:
    using QTableWidget::QTableWidget;

    std::function<void()> deletePressed;
    // A row dragged from index from and dropped before row (the row count: after the last).
    std::function<void(int from, int row)> rowDropped;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// The collections manager: adds, renames, reorders and removes the open database's collections. Every change
// is saved at once; OK and Cancel only close the window.
class CBManageCollections : public QtWindowController {
public:
    std::string windowNibName() const override { return "ManageCollections"; }

    // The main window's command: runs the manager on the document modally, then the main window selects the
    // collection it showed before, rebuilds its collection menus and reloads its list.
    static void manageCollections(CBDocument& document);

    CBManageCollectionsModel& model() { return *model_; }
    void initCollections();

    // The actions.
    void addCollection();
    void editCollectionName();
    void removeCollection();

    CBCollectionsTableView* collectionsTable() const { return collectionsTable_; }
    QDialog* renamePanel() const { return renamePanel_; }
    QDialog* removePanel() const { return removePanel_; }

protected:
    QWidget* buildWindow() override;

private:
    void reloadTable();
    // The rename panel on the collection, modal on the manager; OK stores the title.
    void showRenamePanel(const CBManageCollectionsModel::CollectionPtr& collection, const QString& title);
    void showRemovePanel();
    void buildRenamePanel(QWidget* parent);
    void buildRemovePanel(QWidget* parent);
    int selectedRow() const;

    std::unique_ptr<CBManageCollectionsModel> model_;
    QPointer<CBCollectionsTableView> collectionsTable_;
    QPointer<QDialog> renamePanel_;
    QPointer<QLabel> renamePanelLabel_;
    QPointer<QLineEdit> collectionTitle_;
    QPointer<QPushButton> renamePanelOkButton_;
    QPointer<QDialog> removePanel_;
    QPointer<QLabel> removeQuestionLabel_;
    QPointer<QRadioButton> removeDoWhatRemoveAll_;
    QPointer<QRadioButton> removeDoWhatMoveTo_;
    QPointer<QComboBox> moveToCollectionsComboBox_;
};

}  // namespace trovex::ui
