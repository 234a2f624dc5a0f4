/*
 * Builds menu items from a tree of entries, calling itself for each entry whose submenu is not
 * empty; such an entry's own action is ignored. The handlers are copied into the connections, so
 * the caller's list and functions need not outlive the call.
 */
#include "ui/browse/CBTemplateMenu.h"

#include <QAction>
#include <QMenu>

namespace trovex::ui::CBTemplateMenu {

void fill(QMenu* menu, const std::vector<CBTemplateMenuItem>& entries, const Choose& choose, const Other& other) {
    for (const CBTemplateMenuItem& entry : entries) {
        if (!entry.submenu.empty()) {
            fill(menu->addMenu(QString::fromStdString(entry.title)), entry.submenu, choose, other);
            continue;
        }
        QAction* item = menu->addAction(QString::fromStdString(entry.title));
        if (entry.action != "didSelectTemplate:") {
            item->setEnabled(other != nullptr);
            if (other)
                QObject::connect(item, &QAction::triggered, item, [other, action = entry.action] { other(action); });
            continue;
        }
        item->setCheckable(true);
        item->setChecked(entry.checked);
        // The connection below captures this shared pointer, so the variant stays alive as long as
        // the item can be triggered.
        std::shared_ptr<const CBTemplateSubItem> variant = entry.representedObject;
        item->setEnabled(variant != nullptr && choose != nullptr);
        if (variant && choose)
            QObject::connect(item, &QAction::triggered, item, [choose, variant] { choose(variant); });
    }
}

}  // namespace trovex::ui::CBTemplateMenu
