#pragma once

#include <QObject>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointer>

#include "ui/editing/CBAutocompleteTextField.h"

#include <cstdint>
#include <functional>
#include <memory>

#include "ui/editing/CBAutocompleteTextField.h"

class QAction;
class QModelIndex;
class QTreeView;

namespace trovex {
class CBApplicationDelegate;
class CBDocument;
class CBListEditing;
}  // namespace trovex

namespace trovex::ui {

class CBItemListModel;

// "Edit in List" on the main window's list: the toggle, the cell editors (text with completions in place, a click
// for check boxes, the calendar and check-box table pop-ups) and the cell colours while the mode is on. The
// decisions are CBListEditing's; this wires them to the list.
class CBListEditController : public QObject {
public:
    struct Host {
        std::function<std::shared_ptr<CBDocument>()> document;
        std::function<void()> reloadOutlineView;
        std::function<void()> blockAutoSync;
        std::function<void(bool syncNow)> unblockAutoSync;
        // A row's value was changed in place: the details shown of it follow.
        std::function<void()> rowChanged;
    };
    CBListEditController(QTreeView* list, CBItemListModel* model, CBApplicationDelegate& delegate, Host host,
                         QObject* parent);
    ~CBListEditController() override;

    // A database was handed over (or went): the mode starts off.
    void documentChanged();
    // Leaves the mode without reloading (the window is being torn down).
    void tearDown();

    // The toggle, titled "Edit in List" or "Editing...".
    QAction* editInListAction() const { return action_; }
    int64_t editingListMode() const;
    void setEditingListMode(int64_t mode);
    // Edit and the add window leave the mode before they open: what is being typed in a cell is stored and the
    // database saved, without the list's rebuild, which would take the selection the command works on; both
    // commands rebuild the list themselves when they end.
    void leaveModeForCommand();
    CBListEditing* editing() const { return editing_.get(); }

    // The list's Return and Escape (or Tab) while the mode is on: the cell being typed in is stored, or left as it
    // was; the mode stays on either way.
    void commitCurrentEditingPopup() { closeTextEditor(true); }
    void cancelCurrentEditingPopup() { closeTextEditor(false); }
    // What a click on the cell does in the mode (mouse: where, on the screen); false when the cell is not edited.
    bool editCell(const QModelIndex& index, QPoint mouse);
    // The text editor open in a cell, nullptr when none.
    CBAutocompleteTextField* currentEditor() const { return editor_; }
    // The open cell's editor takes the keyboard with its text selected; false when no cell is open.
    bool focusOpenCell();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class ColourDelegate;
    void openTextEditor(const QModelIndex& index);
    void closeTextEditor(bool commit);
    void runDatePanel(const QModelIndex& index, QPoint mouse);
    void runCheckboxTablePanel(const QModelIndex& index, QPoint mouse);
    void refresh(const QModelIndex& index);
    void updateAction();

    QTreeView* list_;
    // Kept from the start: the list may be half gone when its viewport's last events arrive.
    QWidget* viewport_ = nullptr;
    CBItemListModel* model_;
    CBApplicationDelegate& delegate_;
    Host host_;
    QAction* action_ = nullptr;
    std::unique_ptr<CBListEditing> editing_;
    QPointer<CBAutocompleteTextField> editor_;
    QPersistentModelIndex editedIndex_;
};

}  // namespace trovex::ui
