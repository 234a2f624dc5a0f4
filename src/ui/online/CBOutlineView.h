#pragma once

#include <QMenu>
#include <QPointer>
#include <QTreeView>

#include "core/model/CBSearchResult.h"

namespace trovex::ui {

// The result outline of the add window's tabs: it knows whether it has the keyboard focus (selected rows are
// drawn differently then), shows one spinning indicator where a row's request runs, runs one retry at a time,
// and shows or hides every item of its context menu as the selection allows.
class CBOutlineView : public QTreeView {
public:
    explicit CBOutlineView(QWidget* parent = nullptr);

    bool isSearching() const { return isSearching_; }
    void setIsSearching(bool searching) { isSearching_ = searching; }
    bool isFirstResponder() const { return isFirstResponder_; }
    bool menuEnabled() const { return menuEnabled_; }
    void setMenuEnabled(bool enabled) { menuEnabled_ = enabled; }
    // The context menu; its items are shown or hidden by menuEnabled each time it opens.
    void setContextMenu(QMenu* menu) { contextMenu_ = menu; }
    QMenu* contextMenu() const { return contextMenu_; }

    // Moves the spinning indicator (made on first use) to frame, in the viewport's coordinates, and starts it.
    void showProgressIndicatorAtFrame(const QRect& frame);
    // Stops the indicator, which hides itself.
    void hideProgressIndicator();
    QWidget* progressIndicator() const { return progressIndicator_; }

    // Retries the row's request unless a retry of this outline is running; the outline is busy until the tab
    // ends it (setIsSearching false).
    void retrySearch(const CBSearchResult::Ptr& result);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool isSearching_ = false;
    bool isFirstResponder_ = false;
    bool menuEnabled_ = true;
    QPointer<QMenu> contextMenu_;
    QWidget* progressIndicator_ = nullptr;
};

}  // namespace trovex::ui
