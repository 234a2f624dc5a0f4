#pragma once

#include <QPointer>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/picklists/CBLookupItemListView.h"

class QDialog;
class QEventLoop;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTabWidget;
class QTableView;
class QToolButton;
class QWidget;
class QComboBox;

namespace trovex {
class CBLookupItemListChild;
}

namespace trovex::ui {

class CBLookupItemTableModel;

// The pick-list manager's window: the kinds lists on the left (favourites above, dragged between the two),
// the value table with its filter, count and commands on the right, and the value panels as window-modal
// sheets over it. Every control acts on the headless manager (CBLookupItemListChild). Main thread only.
class CBLookupItemListWindow : public CBLookupItemListView {
public:
    CBLookupItemListWindow();
    ~CBLookupItemListWindow() override;

    void attach(CBLookupItemList& manager) override;

    void makeWindow() override;
    void setWindowTitle(const std::string& title) override;
    void orderOut() override;
    void beginModalSession() override;
    void endModalSession() override;
    void runModalSessionPass() override;
    void modalStateChanged() override;

    void kindsChanged() override;
    void labelsChanged() override;
    void columnsChanged() override;
    void rowsChanged() override;
    void selectionChanged() override;
    void controlsChanged() override;
    void valuesChanged() override;

    void beginPanel(const std::string& panelName) override;
    void endPanel() override;
    void selectBoxsetTab(int64_t index) override;
    void endEditing() override;
    std::optional<std::string> chooseImageFile() override;

    // ---- For tests and the screenshots ----
    QWidget* window() const { return window_; }
    QDialog* panel() const { return panel_; }
    QTableView* mainTableView() const { return mainTableView_; }
    QListWidget* mainFieldsTable() const { return mainFieldsTable_; }
    QListWidget* otherFieldsTable() const { return otherFieldsTable_; }
    QLineEdit* searchField() const { return searchField_; }
    // The panel's field for a key ("DisplayName", "Name", ...); null when the panel has none.
    QLineEdit* panelField(const std::string& key) const;
    QListWidget* boxsetMovieTable() const { return boxsetMovieTable_; }
    QTabWidget* boxsetTabs() const { return boxsetTabs_; }

private:
    void buildPanel(const std::string& panelName);
    void fillPanel();
    void fillKindList(QListWidget* list, bool favourites);
    // Widens each value column to the values it shows (never narrows one).
    void widenColumnsToTheirValues();
    void syncSelectionFromView();
    void updateMergeMenu();
    CBLookupItemListChild* manager() const { return manager_; }

    CBLookupItemListChild* manager_ = nullptr;
    QPointer<QWidget> window_;
    QPointer<QDialog> panel_;
    QEventLoop* pass_ = nullptr;
    bool updatingSelection_ = false;

    QLabel* titleTextField_ = nullptr;
    QLabel* listLabel_ = nullptr;
    QLabel* totalItemTextField_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QListWidget* mainFieldsTable_ = nullptr;
    QListWidget* otherFieldsTable_ = nullptr;
    QTableView* mainTableView_ = nullptr;
    CBLookupItemTableModel* model_ = nullptr;
    QPushButton* editButton_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    QToolButton* mergeButton_ = nullptr;
    QMenu* mergeMenu_ = nullptr;
    QPushButton* editInListButton_ = nullptr;

    std::map<std::string, QLineEdit*> panelFields_;
    QLabel* coverLabels_[2] = {nullptr, nullptr};
    QLabel* coverMessages_[2] = {nullptr, nullptr};
    QLineEdit* purchasePrice_ = nullptr;
    QLineEdit* currentValue_ = nullptr;
    QComboBox* storeField_ = nullptr;
    QComboBox* conditionField_ = nullptr;
    QListWidget* boxsetMovieTable_ = nullptr;
    QTabWidget* boxsetTabs_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QPushButton* prevButton_ = nullptr;
    QWidget* imageUrlRow_ = nullptr;
};

// Installs the pick-list manager with this window (at start-up, next to the browse seams).
void installPickListWindows();
void removePickListWindows();

}  // namespace trovex::ui
