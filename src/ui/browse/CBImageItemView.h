#pragma once

#include <QListView>

#include <cstdint>
#include <functional>
#include <vector>

namespace trovex::ui {

class CBCoverImages;
class CBImageContentModel;

// What the three image views share: the content model, the covers, their selection as an index set, and the
// callbacks of the window (only a change the user makes is reported; selecting from code is silent).
class CBImageItemView : public QListView {
public:
    using IndexSet = std::vector<int64_t>;

    explicit CBImageItemView(QWidget* parent = nullptr);
    ~CBImageItemView() override;

    void setContentModel(CBImageContentModel* model);
    CBImageContentModel* contentModel() const { return content_; }
    // The covers it draws from; it repaints as they arrive.
    void setCovers(CBCoverImages* covers);
    CBCoverImages* covers() const { return covers_; }

    // The selected rows, ascending.
    IndexSet selectionIndexes() const;
    // Selects the rows (those beyond the content are skipped), without reporting; with scroll the last of them is
    // scrolled into view.
    void selectIndexes(const IndexSet& indexes, bool scroll);

    // The user changed the selection.
    std::function<void()> selectionDidChange;
    // The user double-clicked the row.
    std::function<void(int row)> doubleClicked;
    // The context menu is asked for at that global position (the clicked cell is selected first).
    std::function<void(const QPoint& global)> contextMenuRequested;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    virtual void scrollToRow(int row);
    // The model was given new content.
    virtual void contentDidChange() {}

private:
    CBImageContentModel* content_ = nullptr;
    CBCoverImages* covers_ = nullptr;
    int listener_ = 0;
    bool selectingFromCode_ = false;
};

}  // namespace trovex::ui
