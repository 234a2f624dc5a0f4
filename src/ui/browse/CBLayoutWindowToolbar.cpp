// The main window's toolbar: its items, the person's choice of them and the dialog that makes it.
#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>

#include "core/browse/CBToolbarItems.h"
#include "core/document/CBSubsystemSeams.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "ui/SharedIcons.h"
#include "ui/browse/CBLayoutWindowController.h"
#include "ui/browse/CBListEditController.h"
#include "ui/browse/CBWaitsFor.h"

namespace trovex::ui {

namespace {

QIcon resourceIcon(const std::string& name) { return SharedIcons::resource(name); }

}  // namespace

// Makes an action owned by the window and registers it under its identifier, which is also its
// object name. The action is not yet on the toolbar: setToolbarItems puts it there if the
// identifier is among those chosen. An empty icon name leaves the icon for the caller to set.
QAction* CBLayoutWindowController::addToolbarItem(const std::string& identifier, const QString& title,
                                                  const QString& icon) {
    auto* item = new QAction(title, this);
    item->setObjectName(QString::fromStdString(identifier));
    if (!icon.isEmpty()) item->setIcon(resourceIcon(icon.toStdString()));
    toolbarItems_.emplace_back(identifier, item);
    return item;
}

// Registers every item the toolbar can show, then lays out the chosen ones. The menu, search
// field, print action and list edit controller used here must exist beforehand, since their
// pointers are put into the items directly.
void CBLayoutWindowController::buildToolbarItems() {
    // Items whose command a subsystem registers under the validate name; until then they say what they wait for.
    struct Forwarded {
        const char* identifier;
        const char* title;
        const char* icon;
        const char* command;
        const std::string* waitsFor;
    };
    for (const Forwarded& item : {
             Forwarded{"addAutomatically", "Add", "toolbar-add.png", "addItem", &kWaitsOnline},
             Forwarded{"addManually", "Add Manually", "toolbar-add-manually.png", "addItemManually:", &kWaitsEditing},
             Forwarded{"editItem", "Edit", "toolbar-edit.png", "editItem", &kWaitsEditing},
             Forwarded{"editMultiple", "Edit Multiple", "toolbar-edit.png", "editMultiple", &kWaitsEditing},
             Forwarded{"connectSync", "Sync Now", "toolbar-sync.png", "syncNow:", &kWaitsSync},
             Forwarded{"myKWOCloud", "My Cloud", "cloud-sync-toolbar-zonder-pijlen-32.png", "myKWOCloud", &kWaitsSync},
             Forwarded{"loanManager", "Loan Manager", "toolbar-loan.png", "showLoanManager:", &kWaitsLoans},
             Forwarded{"loanItem", "Lend", "toolbar-loan.png", "loanItem", &kWaitsLoans},
             Forwarded{"returnItem", "Return", "toolbar-loan.png", "returnItem", &kWaitsLoans},
         }) {
        QAction* action = addToolbarItem(item.identifier, QString::fromUtf8(item.title), QString::fromUtf8(item.icon));
        // The lambda outlives this loop and its temporary table, so it holds its own copy of the
        // command and no reference to the row.
        const std::string command = item.command;
        connect(action, &QAction::triggered, this,
                [command] { CBSubsystemSeams::shared().performWindowCommand(command); });
        // The same command name keys both the text to wait with and the validation, so the two
        // must be spelled alike.
        waitingFor_.emplace_back(command, *item.waitsFor);
        validated(action, command);
    }
    // The phone scanner's item opens its pairing window; its icon and tool tip follow the link's status.
    pindleToolbarItem_ = addToolbarItem("KWOPindle", QStringLiteral("KWO Pindle"), QString());
    connect(pindleToolbarItem_, &QAction::triggered, this,
            [] { CBSubsystemSeams::shared().performWindowCommand("openKWOPindle:"); });
    platform::NotificationCenter::defaultCenter().addObserver(
        this, [this](const platform::Notification& note) { updatePindleScannerIcons(note.object.integerValue()); },
        "kPindleScannerChangeStatus");
    // The notification tells only of changes, so the status at the start is asked for here. It
    // counts as 0 while no subsystem has set scannerStatus.
    updatePindleScannerIcons(CBSubsystemSeams::shared().scannerStatus ? CBSubsystemSeams::shared().scannerStatus() : 0);
    QAction* remove = addToolbarItem("removeItem", QStringLiteral("Remove"), QStringLiteral("toolbar-remove.png"));
    connect(remove, &QAction::triggered, this, [this] { removeSelectedItems(); });
    validated(remove, "removeItem");
    QAction* play = addToolbarItem("playButton", QStringLiteral("Play"), QString());
    play->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    connect(play, &QAction::triggered, this, [this] { playSelectedMovie(); });
    validated(play, "playButton");

    // The grouping choices (the Folders menu) behind one button.
    QAction* folders =
        addToolbarItem("viewFolders", QStringLiteral("Folders"), QStringLiteral("GenericFolderIcon-16x16.png"));
    folders->setMenu(foldersMenu_);
    documentActions_.push_back(folders);
    // The button belongs to the toolbar and not to the action, so it is looked up at each trigger.
    // When the item is not on the toolbar the lookup gives null and nothing opens.
    connect(folders, &QAction::triggered, this, [this] {
        if (auto* button = qobject_cast<QToolButton*>(mainToolBar_->widgetForAction(toolbarItem("viewFolders"))))
            button->showMenu();
    });
    // This action belongs to the list edit controller and is only listed here, without
    // addToolbarItem, so its object name stays the controller's own. An icon it already has is
    // kept.
    QAction* editList = listEdit_->editInListAction();
    toolbarItems_.emplace_back("editList", editList);
    if (editList->icon().isNull()) editList->setIcon(resourceIcon("edit-inlist-16x16.png"));
    QAction* sort = addToolbarItem("sortFieldEditor", QStringLiteral("Sort"), QStringLiteral("icon_sort_asc.png"));
    connect(sort, &QAction::triggered, this, [this] { showSortFieldEditor(); });
    documentActions_.push_back(sort);
    syncStatusItem_ = addToolbarItem("cloudSyncStatus", QStringLiteral("Sync"), QStringLiteral("toolbar-sync.png"));
    connect(syncStatusItem_, &QAction::triggered, this,
            [] { CBSubsystemSeams::shared().performWindowCommand("syncStatusItem"); });
    waitingFor_.emplace_back("syncStatusItem", kWaitsSync);
    validated(syncStatusItem_, "syncStatusItem");
    QAction* customize = addToolbarItem("customizeToolbar", QStringLiteral("Customize"), QString());
    customize->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    connect(customize, &QAction::triggered, this, [this] { customizeToolbar(); });
    // The print action exists already, so it is registered under a toolbar identifier and not made
    // a second time; setting the icon changes it wherever else the action is shown.
    toolbarItems_.emplace_back("toolbarPrintItem", printAction_);
    printAction_->setIcon(resourceIcon("toolbar-print.png"));
    QAction* nextLayout =
        addToolbarItem("switchLayout", QStringLiteral("Layout"), QStringLiteral("toolbar-layout.png"));
    connect(nextLayout, &QAction::triggered, this, [this] { switchToNextLayout(); });
    documentActions_.push_back(nextLayout);

    // A widget action takes ownership of its default widget, so the search field now belongs to
    // this item. There is a single field, which means it can sit in one place at a time.
    auto* search = new QWidgetAction(this);
    search->setText(QStringLiteral("Search"));
    search->setDefaultWidget(searchField_);
    toolbarItems_.emplace_back("quickSearch", search);
    // An empty widget with an expanding width takes up the free room and pushes the items after it
    // to the far end.
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* space = new QWidgetAction(this);
    space->setText(QStringLiteral("Flexible Space"));
    space->setDefaultWidget(spacer);
    toolbarItems_.emplace_back(CBToolbarItems::kSpaceItem, space);
    auto* separator = new QAction(QStringLiteral("Separator"), this);
    separator->setSeparator(true);
    toolbarItems_.emplace_back(CBToolbarItems::kSeparatorItem, separator);

    // This comes last because setToolbarItems finds items by identifier in toolbarItems_: one
    // registered later would be left out of the toolbar even if the stored choice names it.
    setToolbarItems(CBToolbarItems::shownItemIdentifiers(
        platform::UserDefaults::standard().objectForKey(CBToolbarItems::kPreferencesToolbarItems)));
}

// Searches in order of registration and gives the first match, or null for an unknown identifier,
// which the callers have to expect.
QAction* CBLayoutWindowController::toolbarItem(const std::string& identifier) const {
    for (const auto& [name, action] : toolbarItems_)
        if (name == identifier) return action;
    return nullptr;
}

// Rebuilds the toolbar in the given order. Identifiers without a registered item are skipped and
// not recorded, so shownToolbarItems_ holds just what was found. The argument must not be
// shownToolbarItems_ itself, because that list is emptied before the argument is read.
void CBLayoutWindowController::setToolbarItems(const std::vector<std::string>& identifiers) {
    // Clearing takes the actions off the toolbar without deleting them, as they have other owners;
    // the same actions are added again below.
    mainToolBar_->clear();
    shownToolbarItems_.clear();
    for (const std::string& identifier : identifiers)
        if (QAction* item = toolbarItem(identifier)) {
            mainToolBar_->addAction(item);
            shownToolbarItems_.push_back(identifier);
        }
    // The toolbar makes a new button each time an action is added, so the popup mode has to be set
    // again after each rebuild. With InstantPopup a press opens the menu at once.
    if (QAction* folders = toolbarItem("viewFolders"))
        if (auto* button = qobject_cast<QToolButton*>(mainToolBar_->widgetForAction(folders)))
            button->setPopupMode(QToolButton::InstantPopup);
}

// Runs the dialog modally and applies its result. The rows are the working copy: ticks and moves
// touch neither the toolbar nor the preferences until OK, and Cancel drops them with the dialog.
void CBLayoutWindowController::customizeToolbar() {
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("customizeToolbar"));
    dialog.setWindowTitle(QStringLiteral("Customize Toolbar"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(
        new QLabel(QStringLiteral("Tick the items the toolbar shows; move them into the order you like.")));
    auto* rows = new QListWidget;
    rows->setObjectName(QStringLiteral("toolbarItems"));
    // Every row as tall as the tallest: icons of one size, a blank one where an item has none, and scrolling by
    // pixels so the last row can be seen whole.
    const QSize iconSize(24, 24);
    // Eight pixels are added to the taller of icon and text: with a font 16 high the row is 24 + 8
    // = 32.
    const int rowHeight = std::max(iconSize.height(), rows->fontMetrics().height()) + 8;
    rows->setIconSize(iconSize);
    rows->setUniformItemSizes(true);
    rows->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Smaller icons are centred on a canvas of the full size, so that every title starts at the same place.
    auto padded = [iconSize](const QIcon& icon) {
        QPixmap canvas(iconSize);
        canvas.fill(Qt::transparent);
        if (!icon.isNull()) {
            const QPixmap drawn = icon.pixmap(iconSize);
            // The size is measured in device independent pixels, as the painter's coordinates are.
            // A 16 by 16 icon lands at (24 - 16) / 2 = 4 from the left and top; a pixmap of 48
            // pixels at ratio 2 measures 24 and lands at 0.
            const QSize size = drawn.deviceIndependentSize().toSize();
            QPainter painter(&canvas);
            painter.drawPixmap((iconSize.width() - size.width()) / 2, (iconSize.height() - size.height()) / 2, drawn);
        }
        return QIcon(canvas);
    };
    // Fills the list from a set of shown identifiers, both at the start and for Default Set. The
    // order comes from customizeOrder, and an identifier with no registered item gets no row.
    auto fill = [this, rows, rowHeight, padded](const std::vector<std::string>& shown) {
        rows->clear();
        for (const std::string& identifier : CBToolbarItems::customizeOrder(shown)) {
            QAction* item = toolbarItem(identifier);
            if (!item) continue;
            // The ellipsis character is taken out of the row's title only; the action keeps its
            // own text.
            auto* row = new QListWidgetItem(padded(item->icon()), item->text().remove(QChar(0x2026)), rows);
            row->setSizeHint(QSize(0, rowHeight));
            // The identifier travels with the row, so moving a row or changing its title cannot
            // break the link to its item.
            row->setData(Qt::UserRole, QString::fromStdString(identifier));
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            const bool on = std::find(shown.begin(), shown.end(), identifier) != shown.end();
            row->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
        // A current row is needed from the start, since the move buttons act on it and do nothing
        // without one.
        rows->setCurrentRow(0);
    };
    fill(shownToolbarItems_);
    auto* body = new QHBoxLayout;
    body->addWidget(rows, 1);
    auto* moves = new QVBoxLayout;
    auto* up = new QPushButton(QStringLiteral("Move Up"));
    up->setObjectName(QStringLiteral("moveUp"));
    auto* down = new QPushButton(QStringLiteral("Move Down"));
    down->setObjectName(QStringLiteral("moveDown"));
    auto* defaults = new QPushButton(QStringLiteral("Default Set"));
    defaults->setObjectName(QStringLiteral("defaultSet"));
    // Moves the current row by one place. Steps past either end are ignored: with 3 rows, row 2
    // moved by 1 gives 3, which is not below the count. The same item is taken out and put back,
    // so its tick and identifier stay, and it becomes current again so that repeated clicks carry
    // it further.
    auto move = [rows](int by) {
        int from = rows->currentRow();
        int to = from + by;
        if (from < 0 || to < 0 || to >= rows->count()) return;
        QListWidgetItem* row = rows->takeItem(from);
        rows->insertItem(to, row);
        rows->setCurrentRow(to);
    };
    connect(up, &QPushButton::clicked, &dialog, [move] { move(-1); });
    connect(down, &QPushButton::clicked, &dialog, [move] { move(1); });
    // Only the rows are refilled here; the default set reaches the toolbar when the dialog is
    // accepted.
    connect(defaults, &QPushButton::clicked, &dialog, [fill] { fill(CBToolbarItems::defaultItemIdentifiers()); });
    moves->addWidget(up);
    moves->addWidget(down);
    moves->addStretch(1);
    moves->addWidget(defaults);
    body->addLayout(moves);
    layout->addLayout(body);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Tall enough for every row where the screen allows; the list scrolls otherwise.
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    // Swaps the list's own height hint for the height of all its rows plus both frame edges. With
    // a dialog hint of 300, a list hint of 192, 20 rows of 32 and a frame of 1 this is 300 - 192 +
    // 640 + 2 = 750.
    const int wanted =
        dialog.sizeHint().height() - rows->sizeHint().height() + rows->count() * rowHeight + 2 * rows->frameWidth();
    // On a screen 768 high the upper limit is 688, so a wanted height of 750 becomes 688. The
    // inner max keeps the upper limit from falling below 520 on a low screen, as clamp requires
    // ordered bounds.
    dialog.resize(420, std::clamp(wanted, 520, std::max(520, screen.height() - 80)));
    if (dialog.exec() != QDialog::Accepted) return;
    // The order of the rows from top to bottom becomes the order on the toolbar; rows without a
    // tick are left out.
    std::vector<std::string> shown;
    for (int i = 0; i < rows->count(); ++i)
        if (rows->item(i)->checkState() == Qt::Checked)
            shown.push_back(rows->item(i)->data(Qt::UserRole).toString().toStdString());
    // The toolbar is set before the choice is stored, because the stored value is made from
    // shownToolbarItems_, which this call fills.
    setToolbarItems(shown);
    (void)platform::UserDefaults::standard().setObject(CBToolbarItems::storedValue(shownToolbarItems_),
                                                       CBToolbarItems::kPreferencesToolbarItems);
    validateCommands();
}

}  // namespace trovex::ui
