#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/document/CBEditSheet.h"
#include "core/document/CBWindowController.h"
#include "core/editing/CBEditView.h"
#include "platform/NotificationCenter.h"
#include "platform/Object.h"

namespace trovex {

class CBRegistries;

// The edit window without its widgets: it edits the selected objects of the document's edit set, one or many
// at once, and keeps or discards every change of one item as one undo group of the document's undo manager.
//
// Life: made by open() (the document's openEditSheet seam), which watches the edit set's selection and
// begins the first edit when the window receives its document; every later selection change (Next,
// Previous) begins the next edit. OK commits and ends, Cancel undoes back to the depth its begin recorded
// and ends. A window runs one sheet. Main thread only.
class CBEditItemWithOutletsBase : public CBWindowController, public CBEditSheet {
public:
    using Objects = std::vector<platform::ObjectPtr>;

    explicit CBEditItemWithOutletsBase(std::shared_ptr<CBEditView> view);
    ~CBEditItemWithOutletsBase() override;

    // Gives the window its document (which begins the first edit) and runs it as a sheet whose end goes to
    // the document's didEndEditSheetWithReturnCode.
    static void open(const std::shared_ptr<CBEditItemWithOutletsBase>& window, CBDocument& document);

    CBEditView& view() const { return *view_; }

    // ---- The edit set ----
    Objects selectedCollectibles() const;
    bool isEditingMultiple() const { return selectedCount() > 1; }
    bool isEditingSingleItem() const { return selectedCount() == 1; }
    // The item a single-item step works on: the last selected one.
    platform::ObjectPtr lastSelected() const;
    bool canDoNextItem() const;
    bool canDoPrevItem() const;
    bool canUpdateItem() const;

    // ---- Life cycle ----
    bool prepareItemForBeginEdit() override;
    bool prepareItemForEndEdit() override;
    void commitEdits() override;
    // Closes the edit's undo group (again after the subclass has applied its decisions).
    void prepareItemForEndEditDone();
    // The base shows and writes back the user-defined fields.
    virtual bool loadViewFromItem();
    virtual bool loadItemFromView();
    virtual bool isSomethingUpdated() const;

    // ---- Actions ----
    void commitWindow() override;
    void cancelWindow() override;
    void editNextItem() { editNeighbour(true); }
    void editPreviousItem() { editNeighbour(false); }
    void updateButtons();
    void updateItem();
    void clearKwoID();
    virtual void updateIDfields() {}
    void processBarcodes(const std::vector<std::string>& barcodes) override;
    void reportErrorToCore() { reportToCore(false); }
    void reportMissingMovie() { reportToCore(true); }
    // The preferences window, opened on the pane of that name above the edit window.
    void showOnlineSearch();
    void showAutoCapitalization();
    void showRecognizedArticles();
    void showFolders();

    // ---- Undo and Redo while the window records its changes ----
    // A single edit's changes are recorded on the document's undo stack as they are made (ticks, rows, discs).
    // Undo takes back the steps of this edit, never an earlier item's saved edit; Redo brings back what Undo took
    // in this edit. The window then shows the store as it now is. Nothing else is recorded, so outside an edit
    // (and in a multiple edit, whose decisions wait for its end) neither is offered.
    bool canUndoEdit() const;
    bool canRedoEdit() const;
    void undoEdit();
    void redoEdit();

    void setIsAddedManually(bool added) override { isAddedManually_ = added; }
    bool isAddedManually() const { return isAddedManually_; }
    bool itemPrepared() const { return itemPrepared_; }
    bool isGoingToEnd() const { return isGoingToEnd_; }
    const std::string& editScreenTitle() const { return editScreenTitle_; }

    static constexpr const char* kMultipleEditHelp[3] = {"Enter a value to apply it to ALL items.",
                                                         "Leave fields empty to keep current values.",
                                                         "Use delete on an empty field to clear values."};

protected:
    void awakeFromNib() override;
    const CBRegistries* registries() const;
    // Whether the controls hold what they may end with; a control that refuses its text has told the user why,
    // and OK, Next and Previous then keep the window open on the same item.
    virtual bool controlsAcceptTheirText() const { return true; }
    // The window shows the relations again from the store after an undo or a redo of this edit.
    virtual void relationsChangedByUndo() {}
    // The update from the on-line database has changed the items while the edit is open: the window shows what it
    // stored, where the person has not typed.
    virtual void itemsUpdatedWhileOpen() {}
    // Whether the end of the edit builds the items' search texts again (after decisions it applies then), so
    // the commit need not build them first.
    virtual bool searchTextsFollowAtEnd() const { return false; }
    // Whether this edit's items were committed (OK, Next, Previous) since it began.
    bool committedInEdit() const { return committedInEdit_; }

    // While a window opened over the edit keeps a history of its own (the pick-list manager, the update), what the
    // edit records is set aside: barcodes scanned meanwhile wait, and the edit takes them when that window has
    // closed, as its own undoable change. True when these were kept to wait.
    bool keepBarcodesWhileAWindowIsOver(const std::vector<std::string>& barcodes);

    // CBWindowController's window, played by the view; the edit window only runs as a sheet.
    void makeWindow() override { view_->makeWindow(); }
    std::optional<CBRect> windowFrame() const override { return std::nullopt; }
    void setWindowFrame(const CBRect&, bool) override {}
    std::optional<CBRect> mainWindowFrame() const override { return std::nullopt; }
    void setWindowTitle(const std::string& title) override { view_->setWindowTitle(title); }
    void orderOut() override { view_->orderOut(); }
    void beginModalSession() override {}
    void endModalSession() override {}
    void runModalSessionPass() override {}
    void beginSheetWindow() override { view_->beginSheetWindow(); }
    void endSheetWindow() override { view_->endSheetWindow(); }

private:
    size_t selectedCount() const;
    void editNeighbour(bool next);
    void reportToCore(bool isMissing);
    // Undoes the document's undo steps above the depth the current edit began at.
    void undoToBeginDepth();

    std::shared_ptr<CBEditView> view_;
    std::weak_ptr<CBDocument> document_;
    bool itemPrepared_ = false;
    bool isGoingToEnd_ = false;
    bool isAddedManually_ = false;
    bool committedInEdit_ = false;
    size_t undoDepthAtBegin_ = 0;
    // Steps this edit's undos put on the redo stack.
    size_t redoableInEdit_ = 0;
    std::string editScreenTitle_;
    std::vector<std::string> waitingBarcodes_;
    platform::NotificationCenter::Token nestedEnded_{};
};

}  // namespace trovex
