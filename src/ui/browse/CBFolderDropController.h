#pragma once

#include <QModelIndex>
#include <QObject>
#include <QPoint>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/model/CBFolder.h"
#include "platform/Object.h"

class QDropEvent;
class QTreeView;

namespace trovex {
class CBApplicationDelegate;
class CBDocument;
}  // namespace trovex

namespace trovex::ui {

class CBFolderPanelModel;
class CBItemListModel;

// Items dragged from the list onto a folder row of the folder panel or of the list. The drag carries empty data of
// the type "MainViewPboardType"; the dragged rows stay here. Only movies are dropped (CBFolderDrop).
class CBFolderDropController : public QObject {
public:
    struct Host {
        std::function<std::shared_ptr<CBDocument>()> document;
        // The folder the list shows (the panel's selection), held so that a rebuild of the tree cannot free it.
        std::function<CBFolder::Ptr()> currentFolder;
        // The list expands folder rows of this title when they are shown again.
        std::function<void(const std::string& title)> addExpandedFolder;
        std::function<void()> reloadOutlineView;
        // Selects the panel folder of that identifier after the rebuild.
        std::function<void(const std::string& identifier)> selectFolder;
        std::function<bool()> isOnePaneLayout;
    };
    CBFolderDropController(QTreeView* list, CBItemListModel* listModel, QTreeView* panel,
                           CBFolderPanelModel* panelModel, CBApplicationDelegate& delegate, Host host, QObject* parent);

    // The drag begins with the list's selected rows (what a drag from the list keeps).
    void beginDrag();
    const std::vector<platform::ObjectPtr>& draggedItems() const { return draggedItems_; }
    // A drop of the dragged rows on a panel or list position: accepted or refused.
    bool dropOnPanel(QPoint position);
    bool dropOnList(QPoint position);
    // The folder a drop at that position would go to; nullptr when refused.
    CBFolder* panelTarget(QPoint position) const;
    CBFolder* listTarget(QPoint position) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool accept(CBFolder* target, CBFolder* source);
    // While a drag is over the panel, the folder under the pointer is highlighted; an invalid row puts the
    // highlight back on the panel's own folder.
    void highlightPanelRow(const QModelIndex& row);
    void startDrag();

    QTreeView* list_;
    CBItemListModel* listModel_;
    QTreeView* panel_;
    CBFolderPanelModel* panelModel_;
    CBApplicationDelegate& delegate_;
    Host host_;
    std::vector<platform::ObjectPtr> draggedItems_;
    // Held across the drag: a reload while it runs (a sync ending) replaces the tree the folder came from.
    CBFolder::Ptr draggedFrom_;
    // The two viewports, kept from the start: the views may be half gone when their last events arrive.
    QWidget* listViewport_ = nullptr;
    QWidget* panelViewport_ = nullptr;
    QPoint pressedAt_;
    bool pressed_ = false;
};

}  // namespace trovex::ui
