/*
 * Puts a user-defined fields tab into the edit window and passes the steps of an edit on to it.
 * begin names the items that load then reads from and save writes to, and end closes the edit. The
 * tab is held by a QPointer, so these calls do nothing once it has been deleted.
 */
#include "ui/editing/CBEditUserDefinedFields.h"

#include <QEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QTabWidget>
#include <QWidget>

#include "core/model/CBCollectible.h"
#include "ui/picklists/CBUserDefinedTabViewItem.h"

namespace trovex::ui {

// The document is set before the title and fields are asked for. addTab gives the tab to the tab
// widget, which then owns it.
CBEditUserDefinedFields::CBEditUserDefinedFields(QWidget* window, QTabWidget* tabs, CBDocument* document)
    : QObject(window), window_(window), tabs_(tabs), tab_(new CBUserDefinedTabViewItem) {
    tab_->setRootDocument(document);
    tabs->addTab(tab_, tab_->userDefinedTitle());
    tab_->setObjectName(QStringLiteral("udfTab"));
    tab_->showUserDefinedFields();
    tab_->updatePosition(window->width());
    window->installEventFilter(this);
    QObject::connect(tabs, &QTabWidget::currentChanged, this, [this, tabs] {
        if (tab_) tab_->updatePosition(tabs->width());
    });
}

// Only watches: the resize still reaches the window.
bool CBEditUserDefinedFields::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Resize && tab_) tab_->updatePosition(window_->width());
    return QObject::eventFilter(watched, event);
}

void CBEditUserDefinedFields::begin(const std::vector<platform::ObjectPtr>& items, bool multiple) {
    if (!tab_) return;
    // Items of another class are left out. These are plain pointers, so the items must stay alive
    // while the tab works on them.
    std::vector<CBCollectible*> edited;
    for (const platform::ObjectPtr& item : items)
        if (auto* collectible = dynamic_cast<CBCollectible*>(item.get())) edited.push_back(collectible);
    tab_->setEditedItems(std::move(edited), multiple);
    tab_->prepareItemForBeginEdit();
}

void CBEditUserDefinedFields::load() {
    if (tab_) tab_->loadUserDefinedFieldsFromItem();
}

void CBEditUserDefinedFields::save() {
    if (tab_) tab_->saveUserDefinedFieldsToItem();
}

void CBEditUserDefinedFields::end() {
    if (tab_) tab_->prepareItemForEndEdit();
}

std::optional<std::string> CBEditUserDefinedFields::refusal() {
    if (!tab_) return std::nullopt;
    std::optional<CBUserDefinedTabViewItem::Refusal> refused = tab_->refusal();
    if (!refused) return std::nullopt;
    // The tab comes to the front first, so that the field can be scrolled to and take the focus;
    // its text is selected so that typing replaces it.
    if (tabs_) tabs_->setCurrentWidget(tab_);
    if (QWidget* control = refused->control) {
        tab_->udfScrollView()->ensureWidgetVisible(control);
        control->setFocus(Qt::OtherFocusReason);
        if (auto* line = qobject_cast<QLineEdit*>(control)) line->selectAll();
    }
    return refused->message;
}

}  // namespace trovex::ui
