/*
 * Puts a pick-list manager on screen: two lists of kinds, a table of the chosen kind's values and
 * a panel for editing one value. User actions become calls on manager_, and the methods named
 * after a change read the manager's state back into the widgets. updatingSelection_ keeps
 * selection signals caused by such a refill from returning to the manager as user choices. attach
 * supplies the manager and makeWindow the widgets; the refill methods do nothing until both exist.
 * The panel is built afresh for each beginPanel, and endPanel forgets its widgets before letting
 * them go.
 */
#include "ui/picklists/CBLookupItemListWindow.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <vector>

#include "core/document/CBDocument.h"
#include "core/document/CBDocumentError.h"
#include "core/model/transformers/CBValueTransformers.h"
#include "core/moviemodel/CBMovie.h"
#include "core/picklists/CBLookupItemListChild.h"
#include "core/picklists/CBPickLists.h"
#include "platform/NumberText.h"
#include "platform/SortDescriptor.h"
#include "ui/CBWorkspace.h"
#include "ui/MenuRefill.h"
#include "ui/QtText.h"
#include "ui/SharedIcons.h"
#include "ui/WholeFileImage.h"
#include "ui/document/QtWindowController.h"

namespace trovex::ui {

using platform::Value;

namespace {

// A cell's text: a decimal number as the person's locale writes it ("2.500,5" in German).
std::string cellText(const Value& value) {
    // Null reads as an empty cell. A non-decimal number takes the last line, so a year held as the
    // integer 1999 is not put through the decimal format.
    if (value.isNull()) return {};
    if (value.type() == Value::Type::Double) return CBValueTransformers::decimalText(value.doubleValue());
    return value.stringValue();
}

// Tells the window when the user closes it.
class CloseWatcher : public QObject {
public:
    std::function<void()> onClose;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // It only observes: the event is passed on afterwards, so the close goes ahead.
        if (event->type() == QEvent::Close && onClose) onClose();
        return QObject::eventFilter(watched, event);
    }
};

// A kinds list: takes the kinds dragged from the other list, never from itself.
class KindList : public QListWidget {
public:
    std::function<void(const std::vector<std::string>& keys)> onDrop;
    KindList() {
        setDragEnabled(true);
        setAcceptDrops(true);
        setDropIndicatorShown(true);
        setDragDropMode(QAbstractItemView::DragDrop);
        setDefaultDropAction(Qt::MoveAction);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        // source() is null for a drag from another program, and the cast turns away drags from
        // other widgets of this one.
        if (event->source() && event->source() != this && dynamic_cast<KindList*>(event->source()))
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (event->source() && event->source() != this)
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void dropEvent(QDropEvent* event) override {
        auto* source = dynamic_cast<KindList*>(event->source());
        if (!source || source == this) {
            event->ignore();
            return;
        }
        std::vector<std::string> keys;
        // The key travels in the UserRole data that fillKindList stores; the visible text is the
        // kind's name and would not identify it.
        for (QListWidgetItem* item : source->selectedItems())
            keys.push_back(item->data(Qt::UserRole).toString().toStdString());
        // The lists are filled again from the manager; Qt must not move the rows itself.
        event->setDropAction(Qt::CopyAction);
        // accept() keeps the copy action just set, whereas acceptProposedAction() would put the
        // proposed action back. After a move, Qt's view removes the dragged rows from the source
        // list.
        event->accept();
        // The call waits for the event loop because the drag is still running here and refilling
        // the lists deletes their items. The keys are copied into the lambda, and the list as
        // context cancels the call if it is destroyed first.
        if (onDrop) QTimer::singleShot(0, this, [this, keys] { onDrop(keys); });
    }
};

// A cover view: takes a dropped image file or image data.
class CoverLabel : public QLabel {
public:
    std::function<void(const std::string& path)> onFile;
    std::function<void(const QImage& image)> onImage;
    CoverLabel() {
        setAcceptDrops(true);
        setFixedSize(140, 180);
        setAlignment(Qt::AlignCenter);
        setFrameShape(QFrame::StyledPanel);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (event->mimeData()->hasUrls() || event->mimeData()->hasImage()) event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override {
        const QMimeData* data = event->mimeData();
        // A local file wins over image data, and just the first of several files is taken. A drag
        // that carries a web address together with a picture falls through to the picture.
        if (data->hasUrls() && !data->urls().isEmpty() && data->urls().front().isLocalFile()) {
            if (onFile) onFile(data->urls().front().toLocalFile().toStdString());
        } else if (data->hasImage()) {
            if (onImage) onImage(qvariant_cast<QImage>(data->imageData()));
        }
        event->acceptProposedAction();
    }
};

// A file dropped on an image field names the image (its path, not the file's address as text).
class FileDropFilter : public QObject {
public:
    std::function<void(const std::string& path)> onFile;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Both drag events derive from QDropEvent, which makes the cast valid. Returning true
        // keeps the line edit from judging the drag itself and possibly refusing it.
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* drag = static_cast<QDropEvent*>(event);
            if (drag->mimeData()->hasUrls()) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            const QList<QUrl> urls = drop->mimeData()->urls();
            // Other drops, such as plain text or a web address, go on to the field's own handling.
            if (!urls.isEmpty() && urls.front().isLocalFile()) {
                if (onFile) onFile(urls.front().toLocalFile().toStdString());
                drop->acceptProposedAction();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// A row of buttons, each doing its action when clicked.
QHBoxLayout* buttonRow(const std::vector<std::pair<QString, std::function<void()>>>& buttons) {
    // The buttons have no parent until the layout is placed in a widget, which then owns them.
    // Each button is also the receiver of its own connection, so the action cannot run after the
    // button is destroyed.
    auto* row = new QHBoxLayout;
    for (const auto& [title, action] : buttons) {
        auto* button = new QPushButton(title);
        row->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, button, action);
    }
    return row;
}

// Encodes the image in memory, so pasted and dropped pictures reach the manager in one format. A
// null image cannot be saved and gives an empty vector.
std::vector<uint8_t> pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

// The value table: one row per arranged value, an icon column, then the kind's columns.
class CBLookupItemTableModel : public QAbstractTableModel {
public:
    // Holds a reference to the window's own pointer, not a copy, so a manager attached later is
    // seen here at once. The window must outlive the use of this model for the same reason.
    explicit CBLookupItemTableModel(CBLookupItemListChild*& manager) : manager_(manager) {}
    void reset() {
        // Makes the view ask for everything again, including row and column counts. It also drops
        // the view's selection and closes an open cell editor, so a caller that wants the
        // selection kept has to set it again.
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        // A valid parent means a child level, which a flat table does not have, so the answer
        // there is 0.
        return parent.isValid() || !manager_ ? 0 : static_cast<int>(manager_->arrangedObjects().size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        // The icon column shifts the others by one: three manager columns give four here, and view
        // column 2 reads columns()[1].
        return parent.isValid() || !manager_ ? 0 : static_cast<int>(manager_->columns().size()) + 1;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section == 0 || !manager_) return {};
        return qs(manager_->columns()[static_cast<size_t>(section - 1)].title);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!manager_ || !index.isValid()) return {};
        const auto& row = manager_->arrangedObjects()[static_cast<size_t>(index.row())];
        if (index.column() == 0) {
            if (role == Qt::DecorationRole) return SharedIcons::standard(QStyle::SP_DirIcon);
            return {};
        }
        const auto& column = manager_->columns()[static_cast<size_t>(index.column() - 1)];
        // In Edit in List the columns that can be typed into read black, the others grey; outside the mode every
        // column reads in the usual colour.
        if (role == Qt::ForegroundRole && manager_->editingListMode())
            return QColor(CBLookupItemList::isEditableColumn(column.title) ? Qt::black : Qt::gray);
        if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
        return qs(cellText(row->valueForKey(column.key)));
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = QAbstractTableModel::flags(index);
        // Editing needs both the Edit in List mode and a column whose title the manager's class
        // lists as editable.
        if (manager_ && index.column() > 0 && manager_->editingListMode() &&
            CBLookupItemList::isEditableColumn(manager_->columns()[static_cast<size_t>(index.column() - 1)].title))
            f |= Qt::ItemIsEditable;
        return f;
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (!manager_ || role != Qt::EditRole || index.column() == 0) return false;
        const auto& row = manager_->arrangedObjects()[static_cast<size_t>(index.row())];
        const auto& column = manager_->columns()[static_cast<size_t>(index.column() - 1)];
        // The typed text is stored as a string whatever the column. The whole row is then
        // announced as changed, so cells whose values follow from the edited one are repainted
        // too.
        row->setValueForKey(Value(value.toString().toStdString()), column.key);
        manager_->controlIsValidObject();
        emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
        return true;
    }

private:
    CBLookupItemListChild*& manager_;
};

CBLookupItemListWindow::CBLookupItemListWindow() = default;

namespace {

// A widget this window lets go of is deleted later; until then the focus leaving one of its fields still makes it
// signal that its editing finished, and the handlers reach this window: the fields say nothing more first.
void letGoOf(QWidget* widget) {
    if (!widget) return;
    // Only the line edits are silenced, as they are the ones that signal on losing the focus,
    // which hiding the widget on the next line can cause.
    for (QLineEdit* field : widget->findChildren<QLineEdit*>()) field->blockSignals(true);
    widget->hide();
    // Deletion waits for the event loop, so a widget can be let go of while a signal from one of
    // its own buttons is still being handled.
    widget->deleteLater();
}

}  // namespace

CBLookupItemListWindow::~CBLookupItemListWindow() {
    if (pass_) pass_->quit();
    letGoOf(panel_);
    letGoOf(window_);
}

void CBLookupItemListWindow::attach(CBLookupItemList& manager) {
    // A manager of another type gives null here, and the window then ignores what the user does
    // instead of failing.
    manager_ = dynamic_cast<CBLookupItemListChild*>(&manager);
}

void CBLookupItemListWindow::makeWindow() {
    auto* w = new QDialog(applicationMainWindow());
    w->setObjectName(QStringLiteral("LookupItemList"));
    w->setWindowTitle(QStringLiteral("Edit Pick Lists"));
    w->resize(900, 560);
    window_ = w;
    auto* watcher = new CloseWatcher;
    watcher->setParent(w);
    // The close box, and the OK button through close(), arrive here as a close event.
    watcher->onClose = [this] {
        if (manager_) manager_->windowWillClose();
    };
    w->installEventFilter(watcher);
    // Escape hides the dialog without a close event: it closes the manager as the window's close box does.
    QObject::connect(w, &QDialog::rejected, w, [this] {
        if (manager_) manager_->windowWillClose();
    });

    auto* kinds = new QWidget;
    auto* kindsLayout = new QVBoxLayout(kinds);
    kindsLayout->setContentsMargins(0, 0, 0, 0);
    auto* favouritesCaption = new QLabel(QStringLiteral("Favourites"));
    kindsLayout->addWidget(favouritesCaption);
    auto* favourites = new KindList;
    favourites->setObjectName(QStringLiteral("mainFieldsTable"));
    favourites->setAccessibleName(favouritesCaption->text());
    kindsLayout->addWidget(favourites, 1);
    auto* othersCaption = new QLabel(QStringLiteral("Other lists"));
    kindsLayout->addWidget(othersCaption);
    auto* others = new KindList;
    others->setObjectName(QStringLiteral("otherFieldsTable"));
    others->setAccessibleName(othersCaption->text());
    kindsLayout->addWidget(others, 3);
    mainFieldsTable_ = favourites;
    otherFieldsTable_ = others;
    favourites->onDrop = [this](const std::vector<std::string>& keys) {
        if (manager_) manager_->moveKinds(keys, true);
    };
    others->onDrop = [this](const std::vector<std::string>& keys) {
        if (manager_) manager_->moveKinds(keys, false);
    };
    // The two lists act as one selection. Choosing in one clears the other, and the flag keeps
    // that clearing from being handled as a choice. An empty selection is ignored, since it says
    // which kind was left and not which one is wanted.
    for (QListWidget* list : {mainFieldsTable_, otherFieldsTable_}) {
        QObject::connect(list, &QListWidget::itemSelectionChanged, list, [this, list] {
            if (updatingSelection_ || !manager_) return;
            QList<QListWidgetItem*> chosen = list->selectedItems();
            if (chosen.isEmpty()) return;
            updatingSelection_ = true;
            (list == mainFieldsTable_ ? otherFieldsTable_ : mainFieldsTable_)->clearSelection();
            updatingSelection_ = false;
            manager_->selectFieldFromKey(chosen.front()->data(Qt::UserRole).toString().toStdString());
        });
    }

    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    titleTextField_ = new QLabel;
    titleTextField_->setTextFormat(Qt::PlainText);
    titleTextField_->setObjectName(QStringLiteral("titleTextField"));
    QFont big = titleTextField_->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    titleTextField_->setFont(big);
    rightLayout->addWidget(titleTextField_);
    auto* filterRow = new QHBoxLayout;
    listLabel_ = new QLabel;
    listLabel_->setTextFormat(Qt::PlainText);
    listLabel_->setObjectName(QStringLiteral("listLabel"));
    filterRow->addWidget(listLabel_, 1);
    searchField_ = new QLineEdit;
    searchField_->setObjectName(QStringLiteral("searchField"));
    searchField_->setPlaceholderText(QStringLiteral("Filter"));
    searchField_->setAccessibleName(QStringLiteral("Filter"));
    SharedIcons::enableClearButton(searchField_);
    filterRow->addWidget(searchField_);
    rightLayout->addLayout(filterRow);
    QObject::connect(searchField_, &QLineEdit::textChanged, searchField_, [this](const QString& text) {
        if (manager_) manager_->setCurrentSearchString(text.toStdString());
    });

    // The model is given the manager_ member by reference, so it works even when the table is made
    // before a manager is attached.
    model_ = new CBLookupItemTableModel(manager_);
    mainTableView_ = new QTableView;
    mainTableView_->setObjectName(QStringLiteral("mainTableView"));
    // Read with the name of the list it shows (set with the title).
    mainTableView_->setAccessibleName(QStringLiteral("Items"));
    mainTableView_->setModel(model_);
    model_->setParent(mainTableView_);
    mainTableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    mainTableView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mainTableView_->verticalHeader()->hide();
    mainTableView_->verticalHeader()->setDefaultSectionSize(22);
    mainTableView_->horizontalHeader()->setSectionsClickable(true);
    mainTableView_->horizontalHeader()->setStretchLastSection(true);
    mainTableView_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    mainTableView_->setContextMenuPolicy(Qt::CustomContextMenu);
    rightLayout->addWidget(mainTableView_, 1);
    // Must come after setModel, which gives the view the selection model connected here.
    QObject::connect(mainTableView_->selectionModel(), &QItemSelectionModel::selectionChanged, mainTableView_,
                     [this] { syncSelectionFromView(); });
    // In Edit in List a double click opens the cell editor through the edit triggers set above, so
    // the manager is asked to open the row just outside that mode.
    QObject::connect(mainTableView_, &QTableView::doubleClicked, mainTableView_, [this](const QModelIndex& index) {
        if (manager_ && !manager_->editingListMode()) manager_->doubleClickedRow(index.row());
    });
    QObject::connect(
        mainTableView_->horizontalHeader(), &QHeaderView::sectionClicked, mainTableView_, [this](int section) {
            if (!manager_ || section == 0) return;
            const std::string& key = manager_->columns()[static_cast<size_t>(section - 1)].key;
            // A click on the column already sorted by reverses it; another column starts
            // ascending. After sorting by DisplayName ascending, a second click on that header
            // gives descending, and a click on a different header gives ascending again.
            bool ascending = true;
            if (!manager_->sortDescriptors().empty() && manager_->sortDescriptors().front().key() == key)
                ascending = !manager_->sortDescriptors().front().ascending();
            // The kind of comparison is taken from the last arranged row. A string there selects
            // the localized comparison that ignores case; a number, a null or an empty list
            // selects the plain one.
            bool text =
                !manager_->arrangedObjects().empty() && manager_->arrangedObjects().back()->valueForKey(key).isString();
            manager_->setSortDescriptors(
                {text ? platform::SortDescriptor(key, ascending, "localizedCaseInsensitiveCompare:")
                      : platform::SortDescriptor(key, ascending)});
        });
    // Qt sends this for widths set in code as well as for dragging, so widths applied by
    // columnsChanged or by the widening step also reach the manager. The icon column is left out.
    QObject::connect(mainTableView_->horizontalHeader(), &QHeaderView::sectionResized, mainTableView_,
                     [this](int section, int, int size) {
                         if (manager_ && section > 0) manager_->setColumnWidth(static_cast<size_t>(section), size);
                     });
    QObject::connect(mainTableView_, &QWidget::customContextMenuRequested, mainTableView_, [this](const QPoint& at) {
        if (!manager_) return;
        QMenu menu;
        // The second string is the action name the manager both validates and performs, so a new
        // entry needs a name known to both calls.
        const std::pair<const char*, const char*> items[] = {
            {"Add", "tableMenuAddItem:"},
            {"Edit", "tableMenuEditItem:"},
            {"Remove", "tableMenuRemoveItems:"},
            {"Select Unused", "tableMenuSelectUnused:"},
            {"Display Name from Name Fields", "tableMenuGenerateDisplayNames:"},
            {"Name Fields from Display Name", "tableMenuGenerateFromDisplayNames:"},
            {"Merge to Most Used", "doMergeToMostUsed:"}};
        for (const auto& [title, action] : items) {
            // When the kind does not allow merging, the entry is left out altogether; the others
            // stay in the menu and are greyed when they do not apply.
            if (std::string(action) == "doMergeToMostUsed:" && !manager_->allowLookupItemMerge()) continue;
            QAction* item = menu.addAction(QString::fromUtf8(title));
            item->setEnabled(manager_->validateMenuItem(action));
            std::string name = action;
            QObject::connect(item, &QAction::triggered, &menu, [this, name] { manager_->performMenuAction(name); });
        }
        // exec blocks until the menu closes, which is why the menu can live on the stack. The
        // position is given in viewport coordinates, so it is mapped from there and not from the
        // table, whose header would shift it.
        menu.exec(mainTableView_->viewport()->mapToGlobal(at));
    });

    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Add"));
    add->setObjectName(QStringLiteral("addButton"));
    editButton_ = new QPushButton(QStringLiteral("Edit"));
    editButton_->setObjectName(QStringLiteral("editButton"));
    removeButton_ = new QPushButton(QStringLiteral("Remove"));
    removeButton_->setObjectName(QStringLiteral("removeButton"));
    mergeButton_ = new QToolButton;
    mergeButton_->setObjectName(QStringLiteral("mergeButton"));
    mergeButton_->setText(QStringLiteral("Merge"));
    mergeButton_->setPopupMode(QToolButton::InstantPopup);
    mergeMenu_ = new QMenu(mergeButton_);
    mergeButton_->setMenu(mergeMenu_);
    editInListButton_ = new QPushButton(QStringLiteral("Edit in List"));
    editInListButton_->setObjectName(QStringLiteral("editInListButton"));
    editInListButton_->setCheckable(true);
    totalItemTextField_ = new QLabel;
    totalItemTextField_->setTextFormat(Qt::PlainText);
    totalItemTextField_->setObjectName(QStringLiteral("totalItemTextField"));
    auto* options = new QPushButton(QStringLiteral("Options…"));
    options->setObjectName(QStringLiteral("optionsButton"));
    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    // The element type is spelled out because the list mixes QPushButton and QToolButton pointers,
    // from which no common type would be deduced.
    for (QWidget* b : std::initializer_list<QWidget*>{add, editButton_, removeButton_, mergeButton_, editInListButton_})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(totalItemTextField_);
    buttons->addWidget(options);
    buttons->addWidget(ok);
    rightLayout->addLayout(buttons);
    QObject::connect(add, &QPushButton::clicked, add, [this] {
        if (manager_) manager_->addLookupItemClicked();
    });
    QObject::connect(editButton_, &QPushButton::clicked, editButton_, [this] {
        if (manager_) manager_->editLookupItemClicked();
    });
    QObject::connect(removeButton_, &QPushButton::clicked, removeButton_, [this] {
        if (manager_) manager_->removeLookupItemClicked();
    });
    // toggled also fires when controlsChanged sets the button from code, so the manager can be
    // told a mode it is already in.
    QObject::connect(editInListButton_, &QPushButton::toggled, editInListButton_, [this](bool on) {
        if (manager_) manager_->toggleEditListMode(on);
    });
    // The close that follows sends a close event, and the watcher passes it to windowWillClose.
    // window_ is tested again because the manager has run in between.
    QObject::connect(ok, &QPushButton::clicked, ok, [this] {
        if (!manager_) return;
        (void)manager_->mainOKButtonClicked();
        if (window_) window_->close();
    });
    QObject::connect(options, &QPushButton::clicked, options, [this] {
        if (manager_) manager_->openOptionsClicked();
    });

    auto* splitter = new QSplitter;
    splitter->addWidget(kinds);
    splitter->addWidget(right);
    // Extra width goes to the value table, while the kinds keep roughly their starting 220 pixels.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 680});
    auto* layout = new QVBoxLayout(w);
    layout->addWidget(splitter);
}

void CBLookupItemListWindow::setWindowTitle(const std::string& title) {
    if (window_) window_->setWindowTitle(qs(title));
}

// Hiding sends no close event, so the manager is not told that the user closed anything.
void CBLookupItemListWindow::orderOut() {
    if (panel_) panel_->hide();
    if (window_) window_->hide();
}

void CBLookupItemListWindow::beginModalSession() {
    if (!window_) return;
    // Qt applies a changed modality when a window is next shown, so it is set before show().
    window_->setWindowModality(Qt::ApplicationModal);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void CBLookupItemListWindow::endModalSession() {
    if (!window_) return;
    // Hidden first for the same reason: the modality of a visible window does not change until it
    // is hidden and shown again.
    window_->hide();
    window_->setWindowModality(Qt::NonModal);
}

// Runs one slice of the modal session in a nested event loop. The slice ends after half a second
// or as soon as modalStateChanged calls quit, whichever comes first, so the caller regains control
// regularly.
void CBLookupItemListWindow::runModalSessionPass() {
    QEventLoop loop;
    pass_ = &loop;
    QTimer::singleShot(500, &loop, &QEventLoop::quit);
    int result = loop.exec();
    // The loop lives on this stack frame, so the pointer is cleared before it can dangle.
    pass_ = nullptr;
    // An ordinary quit gives 0. exec gives -1 when the loop could not run, as while the
    // application is quitting; the manager is then closed, since no user action could end the
    // session any more.
    if (result == -1 && manager_) manager_->windowWillClose();
}

void CBLookupItemListWindow::modalStateChanged() {
    if (pass_) pass_->quit();
}

// ---------------------------------------------------------------------------------------------------------------
// What the manager changed

void CBLookupItemListWindow::fillKindList(QListWidget* list, bool favourites) {
    // Both clearing and setSelected can emit itemSelectionChanged, so the caller has to hold
    // updatingSelection_ during the fill. If the current kind is not in this list, nothing in it
    // is selected.
    list->clear();
    const std::string current = manager_->currentKey();
    for (const std::string& key : favourites ? manager_->mainFields() : manager_->otherFields()) {
        auto* item = new QListWidgetItem(qs(manager_->kindName(key)));
        item->setData(Qt::UserRole, qs(key));
        list->addItem(item);
        if (key == current) item->setSelected(true);
    }
}

void CBLookupItemListWindow::kindsChanged() {
    if (!manager_ || !window_) return;
    // Held across both fills, so that restoring the selected kind does not ask the manager to
    // select it again.
    updatingSelection_ = true;
    fillKindList(mainFieldsTable_, true);
    fillKindList(otherFieldsTable_, false);
    updatingSelection_ = false;
}

void CBLookupItemListWindow::labelsChanged() {
    if (!manager_ || !window_) return;
    titleTextField_->setText(qs(manager_->titleText()));
    mainTableView_->setAccessibleName(titleTextField_->text());
    listLabel_->setText(qs(manager_->listLabel()));
    totalItemTextField_->setText(qs(manager_->totalItemText()));
}

void CBLookupItemListWindow::columnsChanged() {
    if (!manager_ || !window_) return;
    // The reset comes first, because a width can be set only for a column the header already knows
    // about.
    model_->reset();
    mainTableView_->setColumnWidth(0, 22);
    for (size_t i = 0; i < manager_->columns().size(); ++i) {
        const auto& column = manager_->columns()[i];
        // A column without a remembered width starts at 110 pixels. Manager column 0 is view
        // column 1, after the icon.
        mainTableView_->setColumnWidth(static_cast<int>(i + 1), column.width ? static_cast<int>(*column.width) : 110);
    }
    widenColumnsToTheirValues();
}

void CBLookupItemListWindow::rowsChanged() {
    if (!manager_ || !window_) return;
    // A reset clears the view's selection without a selection signal, so the manager's own
    // selection is untouched and can be shown again by selectionChanged.
    model_->reset();
    widenColumnsToTheirValues();
}

void CBLookupItemListWindow::widenColumnsToTheirValues() {
    // A value is read whole ("Romantic Comedy", not "Romantic …"): a column narrower than the values shown grows
    // to them, up to a limit; one the person made wider stays as it is.
    constexpr int kWidest = 400;
    // With a width of 110, values needing 180 widen the column to 180, and values needing 600
    // widen it to 400. A column already at 450 stays there, as the capped need of 400 is smaller.
    // The icon column is skipped.
    for (int column = 1; column < model_->columnCount(); ++column) {
        // (The table's own answer, asked through the view class where it is public.)
        const int needed =
            std::min(static_cast<QAbstractItemView*>(mainTableView_)->sizeHintForColumn(column), kWidest);
        if (mainTableView_->columnWidth(column) < needed) mainTableView_->setColumnWidth(column, needed);
    }
}

void CBLookupItemListWindow::selectionChanged() {
    if (!manager_ || !window_) return;
    // Keeps syncSelectionFromView from sending this selection straight back, which could also put
    // the manager's indexes in another order.
    updatingSelection_ = true;
    QItemSelection selection;
    std::vector<size_t> indexes = manager_->selectionIndexes();
    for (size_t i : indexes)
        selection.select(model_->index(static_cast<int>(i), 0),
                         model_->index(static_cast<int>(i), model_->columnCount() - 1));
    // ClearAndSelect replaces what was selected, so an empty index list clears the table's
    // selection.
    mainTableView_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // The last index is the latest addition when the selection came from syncSelectionFromView, so
    // that row is brought into view.
    if (!indexes.empty()) mainTableView_->scrollTo(model_->index(static_cast<int>(indexes.back()), 1));
    updatingSelection_ = false;
}

// Passes the table's selection to the manager while keeping the order in which rows were chosen.
// With 4 and 1 selected before and rows 1, 2 and 4 selected now, the result is 4, 1, 2; a row no
// longer selected drops out.
void CBLookupItemListWindow::syncSelectionFromView() {
    if (!manager_ || updatingSelection_) return;
    std::vector<size_t> indexes;
    std::vector<size_t> previous = manager_->selectionIndexes();
    QModelIndexList rows = mainTableView_->selectionModel()->selectedRows();
    // Rows selected before keep their order; new ones come after.
    for (size_t p : previous)
        for (const QModelIndex& r : rows)
            if (static_cast<size_t>(r.row()) == p) indexes.push_back(p);
    for (const QModelIndex& r : rows)
        if (std::find(indexes.begin(), indexes.end(), static_cast<size_t>(r.row())) == indexes.end())
            indexes.push_back(static_cast<size_t>(r.row()));
    // The manager may answer by refreshing the window, and the flag keeps selection signals from
    // that from coming back in here.
    updatingSelection_ = true;
    manager_->setSelectionIndexes(indexes);
    updatingSelection_ = false;
}

// Expects a manager, which controlsChanged has checked. The menu is rebuilt from the selected
// values each time, because its entries are those values.
void CBLookupItemListWindow::updateMergeMenu() {
    clearMenuAndSubmenus(mergeMenu_);
    // Two separate questions: the button is visible if the kind allows merging, and enabled if the
    // present selection can be merged.
    mergeButton_->setVisible(manager_->allowLookupItemMerge());
    mergeButton_->setEnabled(manager_->canMerge());
    if (!manager_->canMerge()) return;
    QAction* most = mergeMenu_->addAction(QStringLiteral("Merge to Most Used"));
    most->setObjectName(QStringLiteral("mergeItem"));
    QObject::connect(most, &QAction::triggered, mergeMenu_, [this] { manager_->doMergeToMostUsed(); });
    QMenu* to = mergeMenu_->addMenu(QStringLiteral("Merge to"));
    to->setObjectName(QStringLiteral("mergeToMenu"));
    for (const auto& row : manager_->selectedObjects()) {
        std::string name = row->valueForKey("DisplayName").stringValue();
        QAction* item = to->addAction(qs(name.empty() ? "<Unnamed Item>" : name));
        // The entry holds the object itself and not its row number, so it still names the right
        // target if the rows are rearranged before it is chosen.
        platform::ManagedObjectPtr target = row->item();
        QObject::connect(item, &QAction::triggered, mergeMenu_, [this, target] { manager_->performMerge(target); });
    }
}

void CBLookupItemListWindow::controlsChanged() {
    if (!manager_ || !window_) return;
    editButton_->setEnabled(manager_->canEdit());
    removeButton_->setEnabled(manager_->canRemove());
    updateMergeMenu();
    bool editing = manager_->editingListMode();
    // When the states differ, setChecked emits toggled, and the manager is told the mode it
    // already reports.
    if (editInListButton_->isChecked() != editing) editInListButton_->setChecked(editing);
    editInListButton_->setText(editing ? QStringLiteral("Editing...") : QStringLiteral("Edit in List"));
    // The cells' colours follow the mode.
    model_->reset();
    // The reset has just dropped the view's selection, so it is restored from the manager.
    selectionChanged();
}

void CBLookupItemListWindow::valuesChanged() {
    if (!manager_ || !window_) return;
    // dataChanged repaints the cells but keeps the selection and scroll position, unlike a reset.
    // An empty table is skipped, as it has no last row to name.
    if (model_->rowCount() > 0)
        emit model_->dataChanged(model_->index(0, 0), model_->index(model_->rowCount() - 1, model_->columnCount() - 1));
    fillPanel();
}

void CBLookupItemListWindow::endEditing() {
    // Moving the focus off a cell editor hands its text to the model.
    if (mainTableView_ && mainTableView_->isAncestorOf(QApplication::focusWidget())) mainTableView_->setFocus();
    // Pressing Return or a button that takes no focus leaves the field focused, so its text may
    // not have been handed over yet. The signal is sent by hand; the handler ignores unchanged
    // text, so a second signal does nothing.
    for (auto& [key, field] : panelFields_)
        if (field && field->hasFocus()) emit field->editingFinished();
}

std::optional<std::string> CBLookupItemListWindow::chooseImageFile() {
    // The open panel is the parent when there is one, so the file dialog appears over it. The
    // suffixes are given in both cases for platforms that match them case-sensitively.
    QString path = QFileDialog::getOpenFileName(panel_ ? static_cast<QWidget*>(panel_) : window_.data(),
                                                QStringLiteral("Choose an Image"), QString(),
                                                QStringLiteral("Images (*.jpg *.jpeg *.png *.JPG *.JPEG *.PNG)"));
    // A cancelled dialog gives an empty path, reported as no value so that it cannot be mistaken
    // for a chosen file.
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

// ---------------------------------------------------------------------------------------------------------------
// The panel

QLineEdit* CBLookupItemListWindow::panelField(const std::string& key) const {
    // Null means the panel has no such field, for example because the value's kind does not permit
    // the key.
    auto at = panelFields_.find(key);
    return at == panelFields_.end() ? nullptr : at->second;
}

// Builds the editing panel for the selected value, either the tabbed box set form or the plain
// one. The old panel is let go of and the pointers into it are cleared first, since the code that
// fills the panel takes a non-null pointer to mean that the control exists.
void CBLookupItemListWindow::buildPanel(const std::string& panelName) {
    letGoOf(panel_);
    panelFields_.clear();
    coverLabels_[0] = coverLabels_[1] = nullptr;
    coverMessages_[0] = coverMessages_[1] = nullptr;
    purchasePrice_ = currentValue_ = nullptr;
    storeField_ = conditionField_ = nullptr;
    boxsetMovieTable_ = nullptr;
    boxsetTabs_ = nullptr;
    imageUrlRow_ = nullptr;

    auto* p = new QDialog(window_, Qt::Sheet | Qt::Dialog);
    p->setObjectName(qs(panelName));
    // Named after the list it edits ("List: Genre" gives "Edit Genre"), not left to the program's name.
    std::string list = manager_->titleText();
    // A title without the prefix is used whole, and one that is nothing but the prefix leaves an
    // empty name, which gets the general title.
    if (list.rfind("List: ", 0) == 0) list.erase(0, 6);
    p->setWindowTitle(qs(list.empty() ? std::string("Edit Pick List Value") : "Edit " + list));
    p->setWindowModality(Qt::WindowModal);
    panel_ = p;
    auto* layout = new QVBoxLayout(p);
    const CBProxyLookupListItemPtr row = manager_->currentSelectedItem();
    // The row selected now decides which fields are made, and with no row none are. The handlers
    // instead ask for the current row each time, because Previous and Next can move to another
    // value while the panel stays open.
    auto addField = [this, row](QFormLayout* form, const char* label, const char* key) {
        if (!row || !row->isPermittedKey(key)) return;
        auto* field = new QLineEdit;
        field->setObjectName(QString::fromUtf8(key));
        form->addRow(QString::fromUtf8(label), field);
        panelFields_[key] = field;
        std::string k = key;
        QObject::connect(field, &QLineEdit::editingFinished, field, [this, field, k] {
            const CBProxyLookupListItemPtr current = manager_ ? manager_->currentSelectedItem() : nullptr;
            if (!current) return;
            std::string text = field->text().toStdString();
            // editingFinished can come twice for one edit, on Return and on losing the focus.
            // Comparing first avoids storing the same text again.
            if (current->valueForKey(k).stringValue() == text) return;
            current->setValueForKey(Value(text), k);
            manager_->controlIsValidObject();
            // Shows the stored value in the table and refreshes the other fields, which may depend
            // on this one.
            valuesChanged();
        });
    };
    // Shared by both forms. Fields the kind does not permit are left out, so a kind without first
    // and last names shows a shorter form.
    auto nameFields = [&](QFormLayout* form) {
        addField(form, "Display Name", "DisplayName");
        addField(form, "First Name", "FirstName");
        addField(form, "Last Name", "LastName");
        addField(form, "The", "The");
        addField(form, "Name", "Name");
        addField(form, "Sort Name", "SortName");
        form->addRow(QString(), buttonRow({{QStringLiteral("Display Name from Parts"),
                                            [this] { manager_->generateSortNameUpButtonClicked(); }},
                                           {QStringLiteral("Parts from Display Name"),
                                            [this] { manager_->generateSortNameDownButtonClicked(); }}}));
    };
    auto imageFields = [&](QFormLayout* form) {
        // Tag 1 stands for Image and tag 2 for TemplateImage, and the same number goes to the
        // manager for dropping, browsing and clearing.
        for (int tag : {1, 2}) {
            const char* key = tag == 1 ? "Image" : "TemplateImage";
            // Skipping here also protects the panelFields_[key] lookups below, which would insert
            // a null field for a key that has none.
            if (!row || !row->isPermittedKey(key)) continue;
            addField(form, tag == 1 ? "Image" : "Template Image", key);
            auto* drops = new FileDropFilter;
            // The field owns its filter, so both go away together.
            drops->setParent(panelFields_[key]);
            drops->onFile = [this, tag](const std::string& path) { manager_->setImageField(tag, path); };
            panelFields_[key]->installEventFilter(drops);
            form->addRow(QString(),
                         buttonRow({{QStringLiteral("Browse…"), [this, tag] { manager_->browseForFile(tag); }},
                                    {QStringLiteral("Clear"), [this, tag] { manager_->setImageField(tag, ""); }}}));
        }
    };

    if (panelName == "boxsetPanel") {
        boxsetTabs_ = new QTabWidget;
        boxsetTabs_->setObjectName(QStringLiteral("boxsetMoviesTabView"));
        auto* details = new QWidget;
        auto* form = new QFormLayout(details);
        nameFields(form);
        addField(form, "Barcode", "UPC");
        addField(form, "Notes", "Notes");
        storeField_ = new QComboBox;
        storeField_->setObjectName(QStringLiteral("storeField"));
        conditionField_ = new QComboBox;
        conditionField_->setObjectName(QStringLiteral("conditionField"));
        // The names are added before the handler is connected, so filling the box stores nothing.
        // The blank first entry lets the user clear the value, and the editable box accepts a name
        // not in the list. Unlike the text fields, these store on every change of text, not when
        // editing ends.
        for (auto [combo, key, names] : {std::tuple{storeField_, "storeString", &manager_->storeNames()},
                                         std::tuple{conditionField_, "conditionString", &manager_->conditionNames()}}) {
            combo->setEditable(true);
            combo->addItem(QString());
            for (const std::string& name : *names) combo->addItem(qs(name));
            std::string k = key;
            QObject::connect(combo, &QComboBox::currentTextChanged, combo, [this, k](const QString& text) {
                if (const CBProxyLookupListItemPtr current = manager_->currentSelectedItem())
                    current->setValueForKey(Value(text.toStdString()), k);
            });
        }
        form->addRow(QStringLiteral("Store"), storeField_);
        form->addRow(QStringLiteral("Condition"), conditionField_);
        boxsetTabs_->addTab(details, QStringLiteral("Box Set"));

        auto* covers = new QWidget;
        auto* coversLayout = new QVBoxLayout(covers);
        auto* coverRow = new QHBoxLayout;
        // Tag 1 is the front and tag 2 the back; the arrays count from 0, hence tag - 1.
        for (int tag : {1, 2}) {
            auto* column = new QVBoxLayout;
            auto* label = new CoverLabel;
            label->setObjectName(tag == 1 ? QStringLiteral("boxsetFrontImageView")
                                          : QStringLiteral("boxsetBackImageView"));
            label->onFile = [this, tag](const std::string& path) { manager_->didDroppedFile(path, tag); };
            // The picture is encoded as PNG before it is handed on, the same form the Paste button
            // uses.
            label->onImage = [this, tag](const QImage& image) {
                manager_->processDroppedImageData(pngBytes(image), tag);
            };
            coverLabels_[tag - 1] = label;
            auto* message = new QLabel;
            message->setObjectName(tag == 1 ? QStringLiteral("boxsetFrontImageMessage")
                                            : QStringLiteral("boxsetBackImageMessage"));
            message->setTextFormat(Qt::PlainText);
            message->setWordWrap(true);
            message->setMaximumWidth(160);
            coverMessages_[tag - 1] = message;
            column->addWidget(new QLabel(tag == 1 ? QStringLiteral("Front") : QStringLiteral("Back")));
            column->addWidget(label);
            column->addWidget(message);
            auto* line = new QHBoxLayout;
            auto* browse = new QPushButton(QStringLiteral("Browse…"));
            auto* paste = new QPushButton(QStringLiteral("Paste"));
            auto* clear = new QPushButton(QStringLiteral("Clear"));
            auto* find = new QPushButton(QStringLiteral("Find…"));
            browse->setObjectName(tag == 1 ? QStringLiteral("browseFrontCover") : QStringLiteral("browseBackCover"));
            find->setObjectName(tag == 1 ? QStringLiteral("findFrontCover") : QStringLiteral("findBackCover"));
            // Decided once, while the panel is being built; it is not looked at again until the
            // next panel.
            find->setEnabled(CBLookupItemListChild::canFindBoxsetCover());
            for (QPushButton* b : {browse, paste, clear, find}) line->addWidget(b);
            column->addLayout(line);
            coverRow->addLayout(column);
            QObject::connect(browse, &QPushButton::clicked, browse,
                             [this, tag] { manager_->browseForBoxsetCover(tag); });
            QObject::connect(clear, &QPushButton::clicked, clear, [this, tag] { manager_->clearBoxsetCover(tag); });
            QObject::connect(find, &QPushButton::clicked, find, [this, tag] { manager_->findBoxsetCover(tag); });
            QObject::connect(paste, &QPushButton::clicked, paste, [this, tag] {
                QImage image = QApplication::clipboard()->image();
                // A clipboard without a picture gives a null image, and the cover is then left as
                // it was.
                if (!image.isNull()) manager_->processDroppedImageData(pngBytes(image), tag);
            });
        }
        coversLayout->addLayout(coverRow);
        auto* prices = new QFormLayout;
        purchasePrice_ = new QLineEdit;
        purchasePrice_->setObjectName(QStringLiteral("boxsetPurchasePrice"));
        currentValue_ = new QLineEdit;
        currentValue_->setObjectName(QStringLiteral("boxsetCurrentValue"));
        prices->addRow(QStringLiteral("Purchase Price"), purchasePrice_);
        prices->addRow(QStringLiteral("Current Value"), currentValue_);
        // Every text the box holds reaches the manager, however it came there; the manager's own text shown
        // back changes nothing.
        QObject::connect(purchasePrice_, &QLineEdit::textChanged, purchasePrice_,
                         [this](const QString& text) { manager_->setPurchasePriceText(text.toStdString()); });
        QObject::connect(currentValue_, &QLineEdit::textChanged, currentValue_,
                         [this](const QString& text) { manager_->setCurrentValueText(text.toStdString()); });
        coversLayout->addLayout(prices);
        boxsetTabs_->addTab(covers, QStringLiteral("Covers and Prices"));

        auto* movies = new QWidget;
        auto* moviesLayout = new QVBoxLayout(movies);
        boxsetMovieTable_ = new QListWidget;
        boxsetMovieTable_->setObjectName(QStringLiteral("boxsetMovieTable"));
        // Rows can be rearranged within the list but not dragged in from elsewhere.
        boxsetMovieTable_->setDragDropMode(QAbstractItemView::InternalMove);
        boxsetMovieTable_->setDefaultDropAction(Qt::MoveAction);
        moviesLayout->addWidget(new QLabel(QStringLiteral("Drag the movies into their order in the box.")));
        moviesLayout->addWidget(boxsetMovieTable_);
        // Qt gives the target as the row before which the moved one goes, counted before the move:
        // taking the first of three movies to the end gives start 0 and row 3. The call is delayed
        // because the manager's answer can refill the list, which must not happen while its model
        // is still reporting the move.
        QObject::connect(boxsetMovieTable_->model(), &QAbstractItemModel::rowsMoved, boxsetMovieTable_,
                         [this](const QModelIndex&, int start, int, const QModelIndex&, int row) {
                             QTimer::singleShot(0, boxsetMovieTable_, [this, start, row] {
                                 manager_->moveBoxsetMovie(static_cast<size_t>(start), static_cast<size_t>(row));
                             });
                         });
        boxsetTabs_->addTab(movies, QStringLiteral("Movies"));
        layout->addWidget(boxsetTabs_);
    } else {
        auto* form = new QFormLayout;
        nameFields(form);
        addField(form, "E-mail Address", "Email");
        addField(form, "Address", "Address");
        addField(form, "URL", "URL");
        if (row && row->isPermittedKey("ImageUrl")) {
            addField(form, "Image URL", "ImageUrl");
            // Kept apart from the other fields so that fillPanel can disable it when the manager
            // reports the image address as hidden.
            imageUrlRow_ = panelFields_["ImageUrl"];
        }
        // The flag picks the image address instead of the ordinary one. When the manager has
        // nothing to open, the click does nothing.
        auto open = [this](bool image) {
            if (std::optional<std::string> url = manager_->urlToOpen(image)) CBWorkspace::openURL(QUrl(qs(*url)));
        };
        // One of the two fields is enough to show both buttons. count() is used because it asks
        // without inserting an entry.
        if (panelFields_.count("URL") || panelFields_.count("ImageUrl"))
            form->addRow(QString(), buttonRow({{QStringLiteral("Open URL"), [open] { open(false); }},
                                               {QStringLiteral("Open Image URL"), [open] { open(true); }}}));
        imageFields(form);
        layout->addLayout(form);
    }
    auto* clearID = new QPushButton(QStringLiteral("Clear ID"));
    clearID->setObjectName(QStringLiteral("clearIDButton"));
    QObject::connect(clearID, &QPushButton::clicked, clearID, [this] { manager_->clearIDButtonClicked(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(clearID);
    buttons->addStretch(1);
    prevButton_ = new QPushButton(QStringLiteral("Previous"));
    nextButton_ = new QPushButton(QStringLiteral("Next"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("panelCancelButton"));
    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("panelOKButton"));
    ok->setDefault(true);
    for (QPushButton* b : {prevButton_, nextButton_, cancel, ok}) buttons->addWidget(b);
    layout->addLayout(buttons);
    // Previous, Next and OK commit first, while the edited value is still the current one; text
    // committed after a move would land in the next value. Cancel does not commit.
    auto commitFields = [this] { endEditing(); };
    QObject::connect(prevButton_, &QPushButton::clicked, prevButton_, [this, commitFields] {
        commitFields();
        manager_->panelPrevButtonClicked();
    });
    QObject::connect(nextButton_, &QPushButton::clicked, nextButton_, [this, commitFields] {
        commitFields();
        manager_->panelNextButtonClicked();
    });
    QObject::connect(cancel, &QPushButton::clicked, cancel, [this] { manager_->panelCancelButtonClicked(); });
    QObject::connect(ok, &QPushButton::clicked, ok, [this, commitFields] {
        commitFields();
        manager_->panelOKButtonClicked();
    });
    auto* watcher = new CloseWatcher;
    watcher->setParent(p);
    watcher->onClose = [this] {
        // isPanelOpen keeps a close that comes after the panel has already ended from cancelling a
        // second time.
        if (manager_ && manager_->isPanelOpen()) manager_->panelCancelButtonClicked();
    };
    p->installEventFilter(watcher);
}

// Copies the current value's state into whichever controls the panel has. It also runs after each
// stored edit, so it must not disturb what the user is typing.
void CBLookupItemListWindow::fillPanel() {
    if (!panel_ || !manager_) return;
    const CBProxyLookupListItemPtr row = manager_->currentSelectedItem();
    for (auto& [key, field] : panelFields_) {
        if (!field) continue;
        QString text = row ? qs(cellText(row->valueForKey(key))) : QString();
        // A focused field keeps its text, since it may hold an unfinished edit. Equal text is not
        // set again, which would move the cursor to the end. With no current value the fields are
        // emptied.
        if (field->text() != text && !field->hasFocus()) field->setText(text);
    }
    if (imageUrlRow_) imageUrlRow_->setEnabled(!manager_->isImageUrlHidden());
    if (prevButton_) prevButton_->setEnabled(manager_->nextPrevEnabled());
    if (nextButton_) nextButton_->setEnabled(manager_->nextPrevEnabled());
    for (int tag : {1, 2}) {
        // The plain panel has no cover views, so their pointers are null there.
        if (!coverLabels_[tag - 1]) continue;
        const auto& shown = manager_->coverShown(tag);
        QPixmap picture;
        std::string message = shown.message;
        if (shown.imagePath) {
            // A file that cannot be read whole is shown as a missing one.
            picture = QPixmap::fromImage(readWholeFileImage(*shown.imagePath));
            if (picture.isNull()) message = CBLookupItemListChild::messageForMissingCover();
        }
        // The picture is fitted inside the 140 by 180 view without distortion: one of 1000 by 1500
        // is limited by its height and becomes 120 by 180. An empty pixmap removes a picture shown
        // earlier.
        coverLabels_[tag - 1]->setPixmap(
            picture.isNull()
                ? QPixmap()
                : picture.scaled(coverLabels_[tag - 1]->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        coverMessages_[tag - 1]->setText(qs(message));
    }
    if (purchasePrice_ && !purchasePrice_->hasFocus()) purchasePrice_->setText(qs(manager_->purchasePriceText()));
    if (currentValue_ && !currentValue_->hasFocus()) currentValue_->setText(qs(manager_->currentValueText()));
    for (auto [combo, key] : {std::pair{storeField_, "storeString"}, std::pair{conditionField_, "conditionString"}}) {
        if (!combo || !row) continue;
        // Showing the value must not look like an edit: unblocked, the change handler would write
        // the text back to the row.
        QSignalBlocker block(combo);
        combo->setCurrentText(qs(row->valueForKey(key).stringValue()));
    }
    if (boxsetMovieTable_) {
        QSignalBlocker block(boxsetMovieTable_->model());
        boxsetMovieTable_->clear();
        for (CBMovie* movie : manager_->boxsetMoviesContent()) {
            // A line reads like "2.  Title  (1999)": the number is the movie's boxsetRank, and the
            // brackets are dropped when the year is empty.
            std::string year = movie->valueForKey("MovieReleaseYear").stringValue();
            boxsetMovieTable_->addItem(qs(std::to_string(movie->integerForKey("boxsetRank")) + ".  " + movie->title() +
                                          (year.empty() ? "" : "  (" + year + ")")));
        }
    }
}

void CBLookupItemListWindow::beginPanel(const std::string& panelName) {
    if (!manager_ || !window_) return;
    buildPanel(panelName);
    // Filled before its size is adjusted, so the panel is measured with its real contents and
    // appears complete.
    fillPanel();
    panel_->adjustSize();
    panel_->show();
    panel_->raise();
}

void CBLookupItemListWindow::endPanel() {
    if (!panel_) return;
    // The member is cleared before the dialog is let go of, so anything triggered by hiding it
    // finds no panel to fill or read. The other pointers lead into the same dialog and are cleared
    // for the same reason.
    QDialog* p = panel_;
    panel_ = nullptr;
    panelFields_.clear();
    boxsetMovieTable_ = nullptr;
    boxsetTabs_ = nullptr;
    coverLabels_[0] = coverLabels_[1] = nullptr;
    purchasePrice_ = currentValue_ = nullptr;
    storeField_ = conditionField_ = nullptr;
    prevButton_ = nextButton_ = nullptr;
    imageUrlRow_ = nullptr;
    // Hiding and deleting send no close event: the watcher stays quiet.
    letGoOf(p);
}

void CBLookupItemListWindow::selectBoxsetTab(int64_t index) {
    // An index outside the tabs, or a panel without tabs, leaves everything as it is. The check is
    // made before the cast, so a large 64-bit value cannot wrap into a valid tab.
    if (boxsetTabs_ && index >= 0 && index < boxsetTabs_->count())
        boxsetTabs_->setCurrentIndex(static_cast<int>(index));
}

// ---------------------------------------------------------------------------------------------------------------

void installPickListWindows() {
    // Installs a factory, not a window: each call of it makes a new, still empty window that needs
    // attach and makeWindow before it can show anything.
    CBPickLists::installSeams([] { return std::make_shared<CBLookupItemListWindow>(); });
}

void removePickListWindows() { CBPickLists::removeSeams(); }

}  // namespace trovex::ui
