#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/picklists/CBUserDefinedLayout.h"
#include "core/picklists/CBUserDefinedTabModel.h"

class QComboBox;

namespace trovex {
class CBDocument;
}

namespace trovex::ui {

// The edit window's "User Defined" tab: one generated control per user-defined field of the collectible list,
// in two columns that follow the window's width. The edit window forwards its view calls to it: show (build the
// controls), begin, load, save and end of an edit, and relayout on a resize or tab change.
class CBUserDefinedTabViewItem : public QWidget {
public:
    explicit CBUserDefinedTabViewItem(QWidget* parent = nullptr);
    ~CBUserDefinedTabViewItem() override;

    void setRootDocument(CBDocument* document);
    CBUserDefinedTabModel* model() const { return model_.get(); }
    // The tab's label: the user's caption for the tab, else "User Defined".
    QString userDefinedTitle() const;

    // Builds the controls of the fields stored now.
    void showUserDefinedFields();
    // Places them again for a window (or tab view) of that width.
    void updatePosition(int width);

    void setEditedItems(std::vector<CBCollectible*> items, bool multiple);
    void prepareItemForBeginEdit();
    void loadUserDefinedFieldsFromItem();
    void saveUserDefinedFieldsToItem();
    void prepareItemForEndEdit();

    QScrollArea* udfScrollView() const { return udfScrollView_; }
    QWidget* documentView() const { return documentView_; }
    // The widgets of the field with that tag: caption (or null), main control, scroll view (or null), companions.
    struct Controls {
        QWidget* caption = nullptr;
        QWidget* control = nullptr;
        QWidget* scrollView = nullptr;
        std::vector<QWidget*> others;
    };
    const Controls* controlsForTag(int64_t tag) const;

    // A number field whose text is no number of its kind: the message naming it, and its control.
    struct Refusal {
        std::string message;
        QWidget* control = nullptr;
    };
    std::optional<Refusal> refusal() const;
    // The edit-list button of the field with that tag: the pick-list manager on the field's values, pointed at
    // the box's value (a checkbox list's chosen row), merging forbidden; the field offers the values as the
    // manager left them.
    void openUDFLookupList(int64_t tag);

private:
    void place(const std::vector<trovex::CBUserDefinedLayout::CBFieldPlacement>& placements, double height);
    void viewToModel();
    void modelToView();
    void refreshCheckRows(CBUserDefinedControlRecord& record);
    void addCheckboxListItem(int64_t tag);
    std::vector<int32_t> types() const;
    // The pick list's box offers the field's values as stored now, its text kept.
    void fillPickList(const CBUserDefinedControlRecord& record, QComboBox* box) const;
    // The width the widest caption needs (at least the usual 100 points).
    double captionWidth() const;

    std::unique_ptr<CBUserDefinedTabModel> model_;
    CBDocument* document_ = nullptr;
    QPointer<QScrollArea> udfScrollView_;
    QPointer<QWidget> documentView_;
    std::vector<Controls> controls_;
    bool awoken_ = false;
};

}  // namespace trovex::ui
