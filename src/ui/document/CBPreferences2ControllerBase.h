#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/document/CBPrefItem.h"
#include "core/document/CBPreferencesRows.h"
#include "core/document/CBSubsystemSeams.h"
#include "ui/document/QtWindowController.h"

class QMimeData;
class QStandardItemModel;
class QTimer;

namespace trovex {
class CBApplicationDelegate;
}

namespace trovex::ui {

// The pane area: rows are placed at fixed points from its top.
class CBPrefView : public QWidget {
public:
    using QWidget::QWidget;
};

// The "Browse" button of a folder row; it carries the user default it fills.
class CBPrefButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    const std::string& currentMetadataValue() const { return currentMetadataValue_; }
    void setCurrentMetadataValue(std::string key) { currentMetadataValue_ = std::move(key); }

private:
    std::string currentMetadataValue_;
};

// The pane tree.
class CBPrefOutlineView : public QTreeView {
public:
    using QTreeView::QTreeView;
};

// Draws a row of the pane tree: a selected row filled in its highlight colour across the whole width, the text
// indented, the selected row's image before it, a group row's text centred vertically.
class CBPrefCell : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// One of the two word lists (articles, capitalisation exceptions): rows are reordered by dragging, with a drag
// type of their own table.
class CBWordListTable : public QListWidget {
public:
    CBWordListTable(int64_t tag, QWidget* parent);
    int64_t tag() const { return tag_; }
    std::function<QMimeData*(const std::vector<size_t>& rows)> writeRows;
    std::function<bool(const QMimeData* data, size_t row)> acceptDrop;
    std::function<bool(const QMimeData* data)> validateDrop;

protected:
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    int64_t tag_;
};

// The preferences window: the pane tree on the left, the selected pane's rows on the right, every control bound
// to its setting and writing it as it changes. The product family's panes and rows are here; the movie layer
// (CBPreferences2Controller) adds its own.
class CBPreferences2ControllerBase : public QtWindowController {
public:
    explicit CBPreferences2ControllerBase(CBApplicationDelegate& delegate);
    ~CBPreferences2ControllerBase() override;

    std::string windowNibName() const override { return "Preferences2"; }
    void awakeFromNib() override;
    // Closing writes the settings to disk at once, and reloads the items' display texts when a setting they are
    // made with changed.
    void windowWillClose() override;

    // ---- Pane tree and panes ----
    const std::vector<CBPrefItem::Ptr>& dataSource() const { return dataSource_; }
    const std::string& currentScreen() const { return currentScreen_; }
    int32_t controlHeight() const { return controlHeight_; }
    // Rebuilds the pane of currentScreen.
    virtual void buildScreen();
    // Builds one row at y and answers the height to add before the next row.
    int32_t createControlWithMetadata(const CBPrefMetadata& row, int32_t y);
    // Selects the pane with that id (its tree row); the pane is rebuilt 0.01 s later.
    void selectPane(const std::string& idNumber);
    void showPane(CBPreferencesPane pane);
    void showOnlineSearch();
    void showAutoCapitalization();
    void showRecognizedArticles();
    void showFolders();
    // Whether the pane of the selection has been built since the selection changed.
    bool screenIsCurrent() const { return !rebuildPending_; }

    // ---- Actions ----
    void addSortTitle();
    void addCapitalizationException();
    // The drag of word-list rows and its drop above a row; a table other than the two word lists is refused.
    QMimeData* writeRows(CBWordListTable* table, const std::vector<size_t>& rows) const;
    bool acceptDrop(CBWordListTable* table, const QMimeData* data, size_t row);
    void browseForFile(CBPrefButton* sender);
    void browseForFolder(int64_t tag);
    // Reloads the cached display texts of every item of the main window's database.
    void sendNotificationReloadTransients();
    // What an action of a row waits for; nullopt when it can run.
    virtual std::optional<std::string> actionWaitsFor(const std::string& action) const;
    virtual void performAction(const std::string& action);

    // ---- Widgets ----
    CBPrefView* screen() const { return screen_; }
    QLabel* screenLabel() const { return screenLabel_; }
    CBPrefOutlineView* prefMenu() const { return prefMenu_; }
    QGroupBox* currentBoxToAddStuff() const { return currentBoxToAddStuff_; }
    QLineEdit* sortTitleInput() const { return sortTitleInput_; }
    CBWordListTable* sortTitleTable() const { return sortTitleTable_; }
    QLineEdit* capitalizationExceptionInput() const { return capitalizationExceptionInput_; }
    CBWordListTable* capitalizationTable() const { return capitalizationTable_; }

    // The region names of the on-line database, sorted (read when the window is made).
    const std::vector<std::string>& sortedRegions() const { return sortedRegions_; }

    // The controller's own bindable keys and the user defaults (see CBPreferencesBindings).
    platform::Value valueForKey(const std::string& keyPath) const { return bindings_.value(keyPath); }

protected:
    QWidget* buildWindow() override;
    // The movie layer's panes, added after the base table.
    virtual void addAdditionalMetadata(std::vector<CBPrefItem::Ptr>& allItems);
    // Builds the rows of currentScreen from a table, continuing from controlHeight.
    void buildRows(const std::vector<CBPrefMetadata>& rows);
    void showBuiltRows();
    std::string collectibleName() const;
    CBApplicationDelegate& delegate() const { return delegate_; }
    QCheckBox* autoCapAutoLabel() const { return autoCapAutoLabel_; }
    QCheckBox* autoCapTypeLabel() const { return autoCapTypeLabel_; }

private:
    void buildEmbeddedViews(QWidget* holder);
    QWidget* buildWordListView(const char* name, const char* addTitle, int64_t tag, QLineEdit*& input,
                               CBWordListTable*& table, const std::function<void()>& add);
    void selectionChanged();
    void setValue(const platform::Value& value, const std::string& keyPath);
    // Every bound control shows its setting again.
    void refreshBoundControls();
    void addWord(QLineEdit* input, CBWordListTable* table, const char* key);
    void reloadWordList(CBWordListTable* table, const char* key);
    const char* wordListKey(const CBWordListTable* table) const;
    // Places a row's controls: into the open box (restacked), or into the pane area.
    void place(const CBPrefMetadata& row, QWidget* leading, QWidget* control, int32_t extent);
    void restackBox(QGroupBox* box);
    void bindCheckbox(QCheckBox* box, const std::string& key, bool negate);

    CBApplicationDelegate& delegate_;
    CBPreferencesBindings bindings_;
    std::vector<std::string> sortedRegions_;
    std::vector<CBPrefItem::Ptr> dataSource_;
    std::map<std::string, CBPrefItem::Ptr> itemsById_;
    CBPrefItem::Ptr onlineSearchItem_, autoCapitalizationItem_, recognizedArticlesItem_, foldersItem_;
    std::string currentScreen_ = "10";
    int32_t controlHeight_ = 3;
    bool rebuildPending_ = true;
    // The settings of the items' display texts when the window opened: a change reloads them as it closes.
    std::vector<platform::Value> displayTextSettingsAtOpen_;
    // What each bound control does to show its setting again, kept while the control lives.
    using Refresher = std::pair<QPointer<QObject>, std::function<void()>>;
    std::vector<Refresher> refreshers_;
    std::vector<std::pair<QPointer<QWidget>, std::string>> embeddedViews_;

    QPointer<CBPrefView> screen_;
    QPointer<QLabel> screenLabel_;
    QPointer<CBPrefOutlineView> prefMenu_;
    QStandardItemModel* treeModel_ = nullptr;
    QPointer<QGroupBox> currentBoxToAddStuff_;
    QPointer<QWidget> viewHolder_;
    QPointer<QWidget> sortTitleView_, capitalizationView_, updateView_, pindleView_;
    QPointer<QLineEdit> sortTitleInput_, capitalizationExceptionInput_;
    QPointer<CBWordListTable> sortTitleTable_, capitalizationTable_;
    QPointer<QCheckBox> autoCapAutoLabel_, autoCapTypeLabel_;
    QPointer<QTimer> rebuildTimer_;
};

}  // namespace trovex::ui
