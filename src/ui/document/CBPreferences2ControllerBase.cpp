/*
 * Builds the preferences window in code and keeps its controls in step with the stored settings.
 * buildWindow has to run before awakeFromNib, which fills the pane tree that buildWindow made.
 * Selecting a pane stores its id in currentScreen_ and starts a short timer; when it fires,
 * buildScreen discards the old controls and createControlWithMetadata makes new ones from the row
 * descriptions for that id. A bound control leaves a refresher behind, and setValue writes a key
 * and then runs the refreshers, so controls that share a key agree. The two word lists go around
 * the bindings: they read and write their arrays in the user defaults directly. Closing the window
 * saves the settings and reloads the cached texts if a setting they depend on has changed.
 */
#include "ui/document/CBPreferences2ControllerBase.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/document/CBTransientsReload.h"
#include "core/support/CBResources.h"
#include "platform/UserDefaults.h"
#include "ui/CBStepper.h"
#include "ui/QtText.h"
#include "ui/browse/CBWaitsFor.h"

namespace trovex::ui {

using platform::Value;

namespace {

// The pane list's width when every name fits in it.
constexpr int kPrefMenuWidth = 270;

// The pane's id is kept in the tree item itself, so a selected index leads straight to the screen
// to build, without relying on the visible label.
constexpr int kIdRole = Qt::UserRole + 1;
// A number row's stepper stops here, beyond what a QSpinBox holds.
constexpr int64_t kNumberRowMaximum = 9999999999;
// The tag tells the two word lists apart when a drag type is made: it is handed to dragType
// together with the document's URL, both when a drag starts and when a drop is checked.
constexpr int64_t kSortTitleTableTag = 1;
constexpr int64_t kCapitalizationTableTag = 2;
// Both keys hold an array of strings in the user defaults. The position in the array is the
// position in the list on screen, which is why rows can be dragged by number.
constexpr const char* kTitleSortKey = "kPreferencesTitleSort";
constexpr const char* kCapitalizationExceptionsKey = "kPreferencesCapitalizationExceptions";

QFont prefFont() {
    QFont font = QApplication::font();
    // The layout is in pixels, so the font is too.
    font.setPixelSize(13);
    return font;
}

// A text that is not editable, not selectable and draws no background.
QLabel* plainText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(prefFont());
    label->setProperty("plainText", true);
    return label;
}

// Measures with the font that the labels and buttons are given, so a width computed here fits the
// drawn text once the caller has added its own margin.
int textWidth(const QString& text) { return QFontMetrics(prefFont()).horizontalAdvance(text); }

// Reads back the row list that writeRows encodes. The text "2,5," splits into "2", "5" and an
// empty last part; the empty part is skipped and the result is 2 and 5. A part that is not a
// number is dropped without failing the rest.
std::vector<size_t> decodeRows(const QByteArray& data) {
    std::vector<size_t> rows;
    for (const QByteArray& part : data.split(','))
        if (bool ok = false; !part.isEmpty()) {
            qulonglong row = part.toULongLong(&ok);
            if (ok) rows.push_back(static_cast<size_t>(row));
        }
    return rows;
}

}  // namespace

// ---- Small views ----

void CBPrefCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    QRect frame = option.rect;
    if (option.state & QStyle::State_Selected) {
        // The highlight starts at x 0 and not at the item's own rectangle, which in a tree begins
        // after the indentation, so a nested pane is highlighted across the whole list too.
        int width = option.widget ? option.widget->width() : frame.right();
        painter->fillRect(QRect(0, frame.y(), width, frame.height()), QColor::fromRgbF(0.67, 0.72, 0.82, 1.0));
    }
    frame.adjust(10, 0, 0, 0);
    QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    if (!icon.isNull()) {
        QPixmap image = icon.pixmap(16, 16);
        painter->drawPixmap(frame.x() + 5, frame.y() + 2, image);
        // The text moves by the width the pixmap really has, since an icon may supply a smaller
        // image than requested. With a full 16 pixel image the text starts 10 + 16 + 10 = 36
        // pixels into the item.
        frame.adjust(image.width() + 10, 0, 0, 0);
    }
    QFont font = option.font;
    font.setPixelSize(14);
    painter->setFont(font);
    QColor text = (option.state & QStyle::State_Selected) ? option.palette.color(QPalette::Text)
                                                          : QColor::fromRgbF(0.3, 0.3, 0.3, 1.0);
    painter->setPen(text);
    painter->drawText(frame, Qt::AlignVCenter | Qt::AlignLeft, index.data(Qt::DisplayRole).toString());
    painter->restore();
}

// The fixed height of 20 leaves room for the 16 pixel icon that paint draws 2 pixels down. The
// extra width allows for the indent paint adds, and awakeFromNib depends on it when it sizes the
// list to the longest name.
QSize CBPrefCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width() + 20, 20);
}

// The list knows nothing about the stored words. It turns mouse gestures into row numbers and MIME
// data and leaves the decisions to writeRows, validateDrop and acceptDrop, which buildWordListView
// sets. While a callback is unset, the matching drag or drop is refused.
CBWordListTable::CBWordListTable(int64_t tag, QWidget* parent) : QListWidget(parent), tag_(tag) {
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
}

// Replaces Qt's own drag, which would remove the dragged rows from the source after a move. Here
// the result of exec is ignored on purpose: by the time it returns, acceptDrop has already stored
// the new order and refilled the list, and removing rows again would lose words.
void CBWordListTable::startDrag(Qt::DropActions) {
    std::vector<size_t> rows;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        rows.push_back(static_cast<size_t>(index.row()));
    if (rows.empty() || !writeRows) return;
    QMimeData* data = writeRows(rows);
    // writeRows gives null for a table that is not one of the two word lists, and then no drag
    // begins.
    if (!data) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction);
}

// The base class is not asked, because it would judge the data by the list model's own MIME types
// and not by the type made for this list.
void CBWordListTable::dragEnterEvent(QDragEnterEvent* event) {
    if (validateDrop && validateDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// Qt asks again at each move within the list, so the answer has to be the same test as on
// entering; otherwise the drop could be refused halfway.
void CBWordListTable::dragMoveEvent(QDragMoveEvent* event) {
    if (validateDrop && validateDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CBWordListTable::dropEvent(QDropEvent* event) {
    // A drop on a row goes above it; below the last row, at the end.
    QModelIndex on = indexAt(event->position().toPoint());
    // The row number is taken out before acceptDrop runs, because acceptDrop clears and refills
    // this list and so invalidates the index found under the mouse. The value runs from 0 to
    // count(): with four words, 4 means after the last one.
    size_t row = on.isValid() ? static_cast<size_t>(on.row()) : static_cast<size_t>(count());
    if (acceptDrop && acceptDrop(event->mimeData(), row)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else
        event->ignore();
}

// ---- The controller ----

CBPreferences2ControllerBase::CBPreferences2ControllerBase(CBApplicationDelegate& delegate)
    : delegate_(delegate),
      bindings_(&delegate),
      sortedRegions_(CBPreferencesRows::sortedRegions(
          platform::UserDefaults::standard().dictionaryForKey("kSearchPreferencesRegions"))) {}

// The holder is created without a parent, so no window deletes it. Deleting it takes along the
// embedded views waiting inside; one that is on show at this moment is a child of screen_ and goes
// with the window.
CBPreferences2ControllerBase::~CBPreferences2ControllerBase() {
    if (viewHolder_) delete viewHolder_.data();
}

std::string CBPreferences2ControllerBase::collectibleName() const { return delegate_.collectibleName(); }

QWidget* CBPreferences2ControllerBase::buildWindow() {
    auto* w = new QWidget(nullptr, Qt::Dialog);
    w->setObjectName(QStringLiteral("Preferences2"));
    w->setWindowTitle(QStringLiteral("Preferences"));
    auto* layout = new QHBoxLayout(w);
    prefMenu_ = new CBPrefOutlineView(w);
    prefMenu_->setObjectName(QStringLiteral("prefMenu"));
    prefMenu_->setHeaderHidden(true);
    prefMenu_->setFixedWidth(kPrefMenuWidth);
    // A view does not take ownership of its delegate, so the list is made its parent to have it
    // deleted in time.
    prefMenu_->setItemDelegate(new CBPrefCell(prefMenu_));
    prefMenu_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    prefMenu_->setSelectionMode(QAbstractItemView::SingleSelection);
    treeModel_ = new QStandardItemModel(prefMenu_);
    prefMenu_->setModel(treeModel_);
    layout->addWidget(prefMenu_);
    auto* right = new QVBoxLayout;
    screenLabel_ = new QLabel(w);
    screenLabel_->setObjectName(QStringLiteral("screenLabel"));
    QFont title = prefFont();
    title.setBold(true);
    screenLabel_->setFont(title);
    right->addWidget(screenLabel_);
    screen_ = new CBPrefView(w);
    screen_->setObjectName(QStringLiteral("screen"));
    screen_->setMinimumSize(720, 460);
    right->addWidget(screen_, 1);
    // Every setting is written as it changes: closing is the only thing left to do, by the button or Escape.
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"), w);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAutoDefault(false);
    closeRow->addWidget(close);
    right->addLayout(closeRow);
    layout->addLayout(right, 1);
    QObject::connect(close, &QPushButton::clicked, w, &QWidget::close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), w);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, w, &QWidget::close);
    // The embedded views wait here, hidden, while their pane is not shown.
    viewHolder_ = new QWidget;
    // viewHolder_ must be set before this call, because buildWordListView reads the member, not
    // the argument, when it parents its views.
    buildEmbeddedViews(viewHolder_);
    // Selection changes restart this single-shot timer, so a run of arrow key presses less than 10
    // milliseconds apart builds one screen. It also lets the selection signal finish before
    // controls are deleted.
    rebuildTimer_ = new QTimer(w);
    rebuildTimer_->setSingleShot(true);
    rebuildTimer_->setInterval(10);
    QObject::connect(rebuildTimer_, &QTimer::timeout, context(), [this] {
        // buildScreen is virtual, so this order matters: rows added by a subclass exist by the
        // time showBuiltRows makes the new widgets visible. The pending flag is cleared last and
        // therefore covers the whole rebuild.
        buildScreen();
        showBuiltRows();
        rebuildPending_ = false;
    });
    // This has to come after setModel, which gives the view a new selection model; a connection
    // made earlier would listen to the one that was replaced.
    QObject::connect(prefMenu_->selectionModel(), &QItemSelectionModel::selectionChanged, context(),
                     [this] { selectionChanged(); });
    QObject::connect(prefMenu_, &QTreeView::doubleClicked, context(),
                     [this](const QModelIndex& index) { prefMenu_->expandRecursively(index); });
    return w;
}

// Makes one word list: an input field, an add button and the table, named after the view with
// "Input", "Add" and "Table" appended. The field and the table are handed back through the
// reference parameters. The add function runs on a click and on Return alike.
QWidget* CBPreferences2ControllerBase::buildWordListView(const char* name, const char* addTitle, int64_t tag,
                                                         QLineEdit*& input, CBWordListTable*& table,
                                                         const std::function<void()>& add) {
    auto* view = new QWidget(viewHolder_);
    view->setObjectName(QString::fromUtf8(name));
    input = new QLineEdit(view);
    input->setObjectName(QString::fromUtf8(name) + QStringLiteral("Input"));
    input->setGeometry(0, 0, 300, 24);
    auto* button = new QPushButton(QString::fromUtf8(addTitle), view);
    button->setObjectName(QString::fromUtf8(name) + QStringLiteral("Add"));
    button->setGeometry(310, 0, 100, 24);
    QObject::connect(button, &QPushButton::clicked, context(), add);
    QObject::connect(input, &QLineEdit::returnPressed, context(), add);
    table = new CBWordListTable(tag, view);
    table->setObjectName(QString::fromUtf8(name) + QStringLiteral("Table"));
    table->setGeometry(0, 32, 300, 260);
    // The callbacks hold the pointer's value, because table refers to a local variable of the
    // caller, which reuses it for the second list.
    CBWordListTable* self = table;
    table->writeRows = [this, self](const std::vector<size_t>& rows) { return writeRows(self, rows); };
    table->acceptDrop = [this, self](const QMimeData* data, size_t row) { return acceptDrop(self, data, row); };
    table->validateDrop = [this, self](const QMimeData* data) {
        // The type is worked out anew at each check and not stored, as it depends on the URL of
        // the root document. Without a document, or with one that has no file yet, the URL part is
        // an empty string, the same as in writeRows and acceptDrop.
        std::string type = CBPreferencesRows::dragType(
            rootDocument() && rootDocument()->fileURL() ? *rootDocument()->fileURL() : std::string(), self->tag());
        return data && data->hasFormat(qs(type));
    };
    view->setFixedSize(420, 300);
    return view;
}

// Creates the views that outlive a change of pane. buildScreen moves them between the holder and
// the screen instead of deleting them, so their contents and bindings are set up once, here.
void CBPreferences2ControllerBase::buildEmbeddedViews(QWidget* holder) {
    QLineEdit* input = nullptr;
    CBWordListTable* table = nullptr;
    sortTitleView_ =
        buildWordListView("sortTitleView", "Add", kSortTitleTableTag, input, table, [this] { addSortTitle(); });
    sortTitleInput_ = input;
    sortTitleTable_ = table;
    capitalizationView_ = buildWordListView("capitalizationView", "Add", kCapitalizationTableTag, input, table,
                                            [this] { addCapitalizationException(); });
    capitalizationExceptionInput_ = input;
    capitalizationTable_ = table;
    // Overrides the height of 300 set by buildWordListView, to make room for the two checkboxes
    // below the table; the lower one ends at 324 + 20 = 344.
    capitalizationView_->setFixedSize(420, 360);
    autoCapAutoLabel_ = new QCheckBox(capitalizationView_);
    autoCapAutoLabel_->setObjectName(QStringLiteral("autoCapAutoLabel"));
    autoCapAutoLabel_->setGeometry(0, 300, 420, 20);
    bindCheckbox(autoCapAutoLabel_, "kPreferencesAutoCapAdding", false);
    autoCapTypeLabel_ = new QCheckBox(capitalizationView_);
    autoCapTypeLabel_->setObjectName(QStringLiteral("autoCapTypeLabel"));
    autoCapTypeLabel_->setGeometry(0, 324, 420, 20);
    bindCheckbox(autoCapTypeLabel_, "kPreferencesAutoCapTyping", false);

    updateView_ = new QWidget(holder);
    updateView_->setObjectName(QStringLiteral("updateView"));
    auto* note = plainText(QStringLiteral("Updates of this program come with your system's packages: install them with "
                                          "the system's software updater."),
                           updateView_);
    note->setWordWrap(true);
    note->setGeometry(0, 0, 600, 60);
    updateView_->setFixedSize(620, 60);

    pindleView_ = new QWidget(holder);
    pindleView_->setObjectName(QStringLiteral("pindleView"));
    plainText(QStringLiteral("Phone barcode scanner:"), pindleView_)->setGeometry(0, 4, 200, 20);
    auto* settings = new QPushButton(QStringLiteral("Settings…"), pindleView_);
    settings->setObjectName(QStringLiteral("openKWOPindleSettings:"));
    settings->setGeometry(210, 0, 120, 25);
    // Asked once, while the window is built, so a command that becomes available later does not
    // enable this button until the window is built again.
    if (std::optional<std::string> waits = actionWaitsFor("openKWOPindleSettings:")) {
        settings->setEnabled(false);
        settings->setToolTip(qs(*waits));
    }
    QObject::connect(settings, &QPushButton::clicked, context(), [this] { performAction("openKWOPindleSettings:"); });
    pindleView_->setFixedSize(400, 30);
    // The names are what connects a row to its view: the embedded-view case in
    // createControlWithMetadata compares them with the row's last label. A view missing from this
    // list cannot be shown by any row.
    embeddedViews_ = {{sortTitleView_.data(), "sortTitleView"},
                      {capitalizationView_.data(), "capitalizationView"},
                      {updateView_.data(), "updateView"},
                      {pindleView_.data(), "pindleView"}};
    reloadWordList(sortTitleTable_, kTitleSortKey);
    reloadWordList(capitalizationTable_, kCapitalizationExceptionsKey);
}

// A hook for subclasses: awakeFromNib calls it after the base panes are collected and before the
// tree is built, so panes appended here are sorted into the tree like the others.
void CBPreferences2ControllerBase::addAdditionalMetadata(std::vector<CBPrefItem::Ptr>&) {}

namespace {
// The settings the items' cached display texts are made with.
std::vector<Value> displayTextSettings() {
    // The keys are read in a fixed order, so two snapshots can be compared as whole vectors.
    std::vector<Value> values;
    for (const char* key : {"kPreferencesTimeFormatHoursMins", "kPreferencesShowLastFirstName",
                            "kPreferencesShowSortTitlesForCollectibles", "kPreferencesSortOnPersonDisplayName",
                            "kPreferencesDoNotSortOnSortTitle"})
        values.push_back(platform::UserDefaults::standard().objectForKey(key));
    return values;
}
}  // namespace

void CBPreferences2ControllerBase::awakeFromNib() {
    // Taken before the panes are shown and anything can be changed. windowWillClose compares
    // against it to decide whether the cached texts are stale.
    displayTextSettingsAtOpen_ = displayTextSettings();
    std::vector<CBPrefItem::Ptr> allItems;
    const std::string online = CBPreferencesRows::onlineSearchLabel(collectibleName());
    for (const CBPrefPaneEntry& pane : CBPreferencesRows::basePanes(collectibleName()))
        allItems.push_back(
            std::make_shared<CBPrefItem>(pane.label, pane.id, std::vector<CBPrefItem::Ptr>{}, pane.topLevel));
    addAdditionalMetadata(allItems);
    for (const CBPrefItem::Ptr& item : allItems) {
        // Items added later win here: an id that occurs twice keeps the last item in the map,
        // although both items are passed on to the tree builder. The panes that can be opened
        // directly are recognised by label instead, since callers ask for them by purpose and not
        // by id.
        itemsById_[item->idNumber()] = item;
        if (item->label() == online) onlineSearchItem_ = item;
        if (item->label() == CBPreferencesRows::kAutoCapitalizationLabel) autoCapitalizationItem_ = item;
        if (item->label() == CBPreferencesRows::kRecognizedArticlesLabel) recognizedArticlesItem_ = item;
        if (item->label() == CBPreferencesRows::kFoldersLabel) foldersItem_ = item;
    }
    dataSource_ = CBPrefItem::buildPaneTree(allItems);
    // A std::function and not a plain lambda, because it calls itself for the children. The
    // recursion copies the pane tree into model items, parents before children.
    std::function<void(QStandardItem*, const CBPrefItem::Ptr&)> add = [&](QStandardItem* parent,
                                                                          const CBPrefItem::Ptr& item) {
        auto* row = new QStandardItem(qs(item->label()));
        row->setData(qs(item->idNumber()), kIdRole);
        parent->appendRow(row);
        for (const CBPrefItem::Ptr& child : item->children()) add(row, child);
    };
    for (const CBPrefItem::Ptr& root : dataSource_) add(treeModel_->invisibleRootItem(), root);
    // A starting value that lasts until the first row is selected at the end of this method;
    // selectionChanged then replaces it with that row's id.
    currentScreen_ = "10";
    // Must come before the measuring, since names below a collapsed pane are not laid out and
    // would not count towards the column width.
    prefMenu_->expandAll();
    // Wide enough for the longest pane name, which a narrower list would cut.
    prefMenu_->resizeColumnToContents(0);
    // The frame takes its width on both sides, and 8 pixels are spare. A column of 300 with a
    // frame of 1 needs 310, which is used; a column of 200 needs 210, so the list stays at 270.
    const int needed = prefMenu_->columnWidth(0) + 2 * prefMenu_->frameWidth() + 8;
    prefMenu_->setFixedWidth(std::max(kPrefMenuWidth, needed));
    // Selecting the first pane runs selectionChanged, which starts the timer for the first screen;
    // nothing else here builds one.
    prefMenu_->setCurrentIndex(treeModel_->index(0, 0));
}

// Moves the icon to the selected pane, takes over its title and id and schedules the rebuild. The
// controls themselves are not touched yet, so until the timer fires the old pane is still visible
// under the new title.
void CBPreferences2ControllerBase::selectionChanged() {
    QModelIndexList selected = prefMenu_->selectionModel()->selectedIndexes();
    QIcon image(qs(CBResources::resourcePath("TOOLS-Options-16x16.png")));
    std::function<void(QStandardItem*)> clear = [&](QStandardItem* item) {
        for (int row = 0; row < item->rowCount(); ++row) {
            item->child(row)->setData(QVariant(), Qt::DecorationRole);
            clear(item->child(row));
        }
    };
    // The icon is removed from the whole tree and not just from the last pane, so there is no
    // earlier selection to remember.
    clear(treeModel_->invisibleRootItem());
    // With nothing selected, the current screen and its title stay as they are and no rebuild is
    // scheduled.
    if (selected.isEmpty()) return;
    QStandardItem* item = treeModel_->itemFromIndex(selected.front());
    if (!image.isNull()) item->setData(image, Qt::DecorationRole);
    screenLabel_->setText(item->text());
    currentScreen_ = item->data(kIdRole).toString().toStdString();
    rebuildPending_ = true;
    rebuildTimer_->start();
}

// Searches the tree depth first and selects the first match, so the screen changes by the same
// path as after a click. An unknown id leaves the selection alone, and selecting the pane that is
// already selected sends no signal and causes no rebuild.
void CBPreferences2ControllerBase::selectPane(const std::string& idNumber) {
    std::function<QModelIndex(const QModelIndex&)> find = [&](const QModelIndex& parent) -> QModelIndex {
        for (int row = 0; row < treeModel_->rowCount(parent); ++row) {
            QModelIndex index = treeModel_->index(row, 0, parent);
            if (index.data(kIdRole).toString().toStdString() == idNumber) return index;
            if (QModelIndex found = find(index); found.isValid()) return found;
        }
        return {};
    };
    if (QModelIndex index = find(QModelIndex()); index.isValid())
        prefMenu_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

// Default leaves the selection as it is, which right after awakeFromNib is the first pane.
void CBPreferences2ControllerBase::showPane(CBPreferencesPane pane) {
    switch (pane) {
        case CBPreferencesPane::OnlineSearch: return showOnlineSearch();
        case CBPreferencesPane::AutoCapitalization: return showAutoCapitalization();
        case CBPreferencesPane::RecognizedArticles: return showRecognizedArticles();
        case CBPreferencesPane::Folders: return showFolders();
        case CBPreferencesPane::Default: break;
    }
}

// The item is found by its label in awakeFromNib, so before that, or when no pane has the label,
// this does nothing. The three methods below follow the same rule.
void CBPreferences2ControllerBase::showOnlineSearch() {
    if (onlineSearchItem_) selectPane(onlineSearchItem_->idNumber());
}
void CBPreferences2ControllerBase::showAutoCapitalization() {
    if (autoCapitalizationItem_) selectPane(autoCapitalizationItem_->idNumber());
}
void CBPreferences2ControllerBase::showRecognizedArticles() {
    if (recognizedArticlesItem_) selectPane(recognizedArticlesItem_->idNumber());
}
void CBPreferences2ControllerBase::showFolders() {
    if (foldersItem_) selectPane(foldersItem_->idNumber());
}

void CBPreferences2ControllerBase::buildScreen() {
    // The embedded views go back to wait; everything else of the last pane goes.
    for (auto& [view, name] : embeddedViews_)
        if (view && view->parentWidget() == screen_) {
            // The embedded views have to leave the screen before the deletion below, or they would
            // be deleted with the other children and be missing when their pane is opened again.
            view->hide();
            view->setParent(viewHolder_);
        }
    // Deleting the direct children is enough, because a box or a radio group takes its own
    // controls with it.
    for (QWidget* child : screen_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
    // The box was among the widgets just deleted, so the pointer must be cleared before a new row
    // can look at it.
    currentBoxToAddStuff_ = nullptr;
    // A refresher's first member turns null when its control is deleted. Removing those entries
    // here stops the list from growing with each pane visited; the refreshers of the two
    // checkboxes in the embedded view stay, since those boxes still exist.
    std::erase_if(refreshers_, [](const Refresher& refresher) { return !refresher.first; });
    controlHeight_ = 3;
    std::vector<CBPrefMetadata> rows;
    for (const CBPrefMetadata& row : CBPreferencesRows::baseRows(collectibleName()))
        if (row.screenID == currentScreen_) rows.push_back(row);
    buildRows(rows);
}

void CBPreferences2ControllerBase::showBuiltRows() {
    // Widgets made after the window was shown appear only when told to.
    for (QWidget* child : screen_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->show();
}

// Stacks the rows downwards, each starting where the last one ended, and skips rows of other
// screens. A checkbox at 3 uses 20 + 3, so the next row starts at 26; a pop-up there uses 35 + 3,
// and the one after starts at 64.
void CBPreferences2ControllerBase::buildRows(const std::vector<CBPrefMetadata>& rows) {
    for (const CBPrefMetadata& row : rows)
        if (row.screenID == currentScreen_) controlHeight_ += createControlWithMetadata(row, controlHeight_);
}

// ---- Bindings ----

void CBPreferences2ControllerBase::setValue(const Value& value, const std::string& keyPath) {
    (void)bindings_.setValue(value, keyPath);
    // The control that caused the write is refreshed as well, so it shows what is stored
    // afterwards and not merely what was entered.
    refreshBoundControls();
}

void CBPreferences2ControllerBase::refreshBoundControls() {
    for (const Refresher& refresher : refreshers_)
        if (refresher.first) refresher.second();
}

// Ties a checkbox to a key in both directions. With negate the box shows the opposite of the
// setting: a stored 0 appears checked, and unchecking it stores 1. A non-zero number reads as on,
// while writing produces just 0 or 1.
void CBPreferences2ControllerBase::bindCheckbox(QCheckBox* box, const std::string& key, bool negate) {
    QPointer<QCheckBox> control(box);
    auto refresh = [this, control, key, negate] {
        if (!control) return;
        // setChecked sends toggled when the state changes, and that would write the value back and
        // start another round of refreshing.
        QSignalBlocker quiet(control);
        control->setChecked((bindings_.value(key).integerValue() != 0) != negate);
    };
    refresh();
    refreshers_.emplace_back(box, refresh);
    QObject::connect(box, &QCheckBox::toggled, context(), [this, key, negate](bool on) {
        setValue(Value(static_cast<int64_t>(on != negate ? 1 : 0)), key);
    });
}

// ---- The row builder ----

int32_t CBPreferences2ControllerBase::createControlWithMetadata(const CBPrefMetadata& row, int32_t y) {
    // Every row but a header and a row going into the open box ends that box.
    if (row.controlType != kPrefHeader && !(row.inBox && currentBoxToAddStuff_)) currentBoxToAddStuff_ = nullptr;
    const std::string key = row.key();
    // A row with a single label has it as both first and last. Which one a control uses depends on
    // its type: a checkbox takes the first as its title, a pop-up or number row the last as the
    // text beside it.
    const QString first = row.labels.empty() ? QString() : qs(row.labels.front());
    const QString last = row.labels.empty() ? QString() : qs(row.labels.back());
    QWidget* control = nullptr;
    QWidget* leading = nullptr;
    // The height the row takes up, which each case sets for itself. The result adds 3 pixels of
    // spacing, and buildRows moves down by that sum.
    int32_t extent = 50;
    switch (row.controlType) {
        case kPrefCheckbox: {
            auto* box = new QCheckBox(first, screen_);
            box->setFont(prefFont());
            box->setGeometry(10, y, 500, 20);
            box->setObjectName(qs(key));
            bindCheckbox(box, key, row.negate);
            control = box;
            extent = 20;
            break;
        }
        case kPrefRadioGroup: {
            auto* matrix = new QWidget(screen_);
            matrix->setObjectName(qs(key));
            const int count = static_cast<int>(row.labels.size());
            matrix->setGeometry(10, y, 400, 20 * count + 5);
            auto* group = new QButtonGroup(matrix);
            for (int i = 0; i < count; ++i) {
                auto* button = new QRadioButton(qs(row.labels[static_cast<size_t>(i)]), matrix);
                button->setFont(prefFont());
                button->setGeometry(0, 20 * i, 400, 20);
                // The ids count from 1 in label order, so in a group without negate a stored 2
                // checks the second button and a stored 0 checks none.
                group->addButton(button, i + 1);
            }
            QPointer<QButtonGroup> bound(group);
            auto refresh = [this, bound, key, negate = row.negate] {
                if (!bound) return;
                int64_t tag = bindings_.value(key).integerValue();
                if (negate) tag = tag == 0 ? 1 : 0;
                // An exclusive group does not let its checked button be unchecked, so a value that
                // matches no button could not clear the old choice. The group is made exclusive
                // again once the buttons are set.
                bound->setExclusive(false);
                for (QAbstractButton* button : bound->buttons()) {
                    QSignalBlocker quiet(button);
                    button->setChecked(bound->id(button) == tag);
                }
                bound->setExclusive(true);
            };
            refresh();
            refreshers_.emplace_back(group, refresh);
            QObject::connect(group, &QButtonGroup::idClicked, context(),
                             [this, key, action = row.actionName, negate = row.negate](int id) {
                                 setValue(Value(static_cast<int64_t>(negate ? (id == 0 ? 1 : 0) : id)), key);
                                 // The action runs after the value is stored, so it already works
                                 // with the new setting.
                                 if (action) performAction(*action);
                             });
            control = matrix;
            extent = 20 * count + 5;
            break;
        }
        case kPrefHeader: {
            auto* box = new QGroupBox(first, screen_);
            box->setFont(prefFont());
            box->setObjectName(QStringLiteral("box:") + first);
            // The box starts with just the height of its title. place makes it taller for each row
            // that goes into it.
            box->setGeometry(10, y + 10, 620, 20);
            currentBoxToAddStuff_ = box;
            control = box;
            extent = 20 + 16;
            break;
        }
        case kPrefLabelledPopUp: {
            leading = plainText(last, screen_);
            leading->setGeometry(10, y + 4, textWidth(last) + 28, 20);
            auto* popUp = new QComboBox(screen_);
            popUp->setFont(prefFont());
            popUp->setObjectName(qs(key));
            popUp->setGeometry(110, y, 200, 25);
            // The second entry is the key path of an array of strings, read once when the pane is
            // built. Without a pair of entries the pop-up gets no items here.
            if (row.contentBinding.size() == 2) {
                const Value items = bindings_.value(row.contentBinding[1]);
                for (const Value& item : items.array()) popUp->addItem(qs(item.stringValue()));
            }
            // Decides what is stored: the chosen text when the first key is "selectedValue",
            // otherwise the position counted from 0. Reading and writing both follow this flag.
            const bool byValue = !row.keys.empty() && row.keys.front() == "selectedValue";
            QPointer<QComboBox> bound(popUp);
            auto refresh = [this, bound, key, byValue] {
                if (!bound) return;
                QSignalBlocker quiet(bound);
                Value stored = bindings_.value(key);
                // findText gives -1 for a stored text that is not among the items, and the pop-up
                // then shows no choice; the stored value is left alone.
                bound->setCurrentIndex(byValue ? bound->findText(qs(stored.stringValue()))
                                               : static_cast<int>(stored.integerValue()));
            };
            refresh();
            refreshers_.emplace_back(popUp, refresh);
            QObject::connect(
                popUp, &QComboBox::activated, context(),
                [this, bound, key, byValue, action = row.actionName](int index) {
                    setValue(byValue ? Value(bound->itemText(index).toStdString()) : Value(static_cast<int64_t>(index)),
                             key);
                    if (action) performAction(*action);
                });
            control = popUp;
            extent = 25 + 10;
            break;
        }
        case kPrefFolderChooser: {
            auto* box = new QGroupBox(last, screen_);
            box->setFont(prefFont());
            box->setFlat(true);
            box->setStyleSheet(QStringLiteral("QGroupBox { border: none; }"));
            box->setObjectName(QStringLiteral("folder:") + qs(key));
            box->setGeometry(10, y + 10, 700, 45);
            auto* field = new QLineEdit(box);
            field->setObjectName(qs(key));
            // Typing is blocked, so the path changes through the Browse button, and the field
            // picks it up from the refresh that follows setValue.
            field->setReadOnly(true);
            field->setGeometry(10, 20, 450, 20);
            auto* browse = new CBPrefButton(QStringLiteral("Browse"), box);
            browse->setObjectName(QStringLiteral("browse:") + qs(key));
            // The button carries the key with it, so browseForFile can serve all folder rows
            // without knowing which one was clicked.
            browse->setCurrentMetadataValue(key);
            browse->setGeometry(field->width() + 10, 17, 80, 24);
            QObject::connect(browse, &QPushButton::clicked, context(), [this, browse] { browseForFile(browse); });
            QPointer<QLineEdit> bound(field);
            auto refresh = [this, bound, key] {
                if (bound) bound->setText(qs(bindings_.value(key).stringValue()));
            };
            refresh();
            refreshers_.emplace_back(field, refresh);
            control = box;
            extent = 45 + 10;
            break;
        }
        case kPrefEmbeddedView: {
            for (auto& [view, name] : embeddedViews_)
                if (view && name == row.labels.back()) {
                    // Changing the parent hides a widget, so it is shown again explicitly. The row
                    // returns from here without going through place, which keeps the view in the
                    // pane area whatever its inBox flag says.
                    view->setParent(screen_);
                    view->move(10, y);
                    view->show();
                    // The fixed height of the view decides how much room it takes: the 300 of the
                    // sort title view makes the row 313 high in all. A name that matches no view
                    // leaves a gap of 13.
                    extent = view->height() + 10;
                    return extent + 3;
                }
            return 10 + 3;
        }
        case kPrefButton: {
            // The labels are, in order, the button's title, a text before it and a text after it.
            // With a leading text 100 wide and a title 60 wide, the button starts at 118 and is
            // 110 wide, and the last text follows at 238.
            int leadingWidth = 0;
            if (row.labels.size() >= 2) {
                QString text = qs(row.labels[1]);
                leadingWidth = textWidth(text) + 8;
                leading = plainText(text, screen_);
                leading->setGeometry(10, y + 10, leadingWidth, 20);
            }
            auto* button = new QPushButton(first, screen_);
            button->setFont(prefFont());
            button->setObjectName(qs(row.actionName.value_or(row.labels.front())));
            int buttonWidth = textWidth(first) + 50;
            button->setGeometry(leading ? leadingWidth + 10 : 10, y + 10, buttonWidth, 25);
            if (row.actionName) {
                // A command whose provider is not there yet leaves its button visible but
                // disabled, with the reason as the tooltip.
                if (std::optional<std::string> waits = actionWaitsFor(*row.actionName)) {
                    button->setEnabled(false);
                    button->setToolTip(qs(*waits));
                }
                QObject::connect(button, &QPushButton::clicked, context(),
                                 [this, action = *row.actionName] { performAction(action); });
            }
            if (row.labels.size() > 2)
                plainText(last, screen_)->setGeometry(leadingWidth + 10 + buttonWidth + 10, y + 10, 100, 20);
            control = button;
            extent = 25 + 10;
            break;
        }
        case kPrefNumber: {
            int labelWidth = 0;
            if (!row.labels.empty()) {
                labelWidth = textWidth(last) + 20;
                plainText(last, screen_)->setGeometry(10, y + 10, labelWidth, 20);
            }
            auto* field = new QLineEdit(screen_);
            field->setFont(prefFont());
            field->setObjectName(qs(key));
            field->setGeometry(labelWidth + 10, y + 7, 100, 20);
            // At most ten digits can be typed, and the stepper's maximum is the largest ten-digit
            // number, so both controls cover the same range. An empty field is allowed, so that a
            // number can be cleared before a new one is typed.
            field->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), field));
            auto* stepper = new CBStepper(screen_);
            stepper->setRange(0, kNumberRowMaximum);
            stepper->setObjectName(qs(key) + QStringLiteral(":stepper"));
            stepper->setGeometry(labelWidth + 100 + 10, y + 5, 20, 23);
            QPointer<QLineEdit> boundField(field);
            QPointer<CBStepper> boundStepper(stepper);
            auto refresh = [this, boundField, boundStepper, key] {
                int64_t value = bindings_.value(key).integerValue();
                // The text is replaced only when it stands for another number. Typing "007" stores
                // 7, and the refresh that follows leaves "007" and the cursor alone; an empty
                // field is filled with the stored value.
                if (boundField && (boundField->text().isEmpty() || boundField->text().toLongLong() != value)) {
                    QSignalBlocker quiet(boundField);
                    boundField->setText(QString::number(value));
                }
                if (boundStepper) boundStepper->setValue(value);
            };
            refresh();
            refreshers_.emplace_back(field, refresh);
            QObject::connect(field, &QLineEdit::textEdited, context(), [this, key](const QString& text) {
                bool ok = false;
                qlonglong value = text.toLongLong(&ok);
                // An empty text fails the conversion, so clearing the field stores nothing and the
                // old value stays until a digit is typed.
                if (ok && value <= kNumberRowMaximum) setValue(Value(static_cast<int64_t>(value)), key);
            });
            stepper->valueChanged = [this, key](int64_t value) { setValue(Value(value), key); };
            // This row also skips place, so its label, field and stepper remain direct children of
            // the screen.
            return 20 + 10 + 3;
        }
        case kPrefNote: {
            auto* note = new QTextEdit(screen_);
            note->setReadOnly(true);
            note->setFrameShape(QFrame::NoFrame);
            note->viewport()->setAutoFillBackground(false);
            note->setStyleSheet(QStringLiteral("background: transparent"));
            note->setFont(prefFont());
            note->setGeometry(10, y + 7, 620, 40);
            note->setPlainText(last);
            return 40 + 10 + 3;
        }
        case kPrefSpacer: return 10 + 3;
        // An unknown control type makes no widget but keeps its room, so the rows below it are
        // still laid out.
        default: return 50 + 3;
    }
    place(row, leading, control, extent);
    return extent + 3;
}

void CBPreferences2ControllerBase::place(const CBPrefMetadata& row, QWidget* leading, QWidget* control,
                                         int32_t /*extent*/) {
    QGroupBox* box = currentBoxToAddStuff_;
    // An in-box row without an open box stays in the pane area like any other row.
    if (row.inBox && box && row.controlType != kPrefHeader) {
        // The leading text goes into the box first because restackBox follows the order of the
        // children: a pop-up must come after its label to end up beside it.
        if (leading) leading->setParent(box);
        control->setParent(box);
        box->resize(box->width(), box->height() + control->height() + 6);
        restackBox(box);
        if (leading) leading->show();
        control->show();
    }
}

void CBPreferences2ControllerBase::restackBox(QGroupBox* box) {
    // Downwards from below the box's title: each control but a pop-up takes its height, a text 4 more; the
    // running total measured from the box's bottom.
    int z = 0;
    for (QWidget* child : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // A pop-up adds nothing, since it stands beside the label that was just counted and shares
        // its line.
        if (!qobject_cast<QComboBox*>(child)) z += child->height();
        if (child->property("plainText").toBool() || qobject_cast<QLineEdit*>(child)) z += 4;
        // The box's height cancels out, so a control's top is z + 30 minus its own height. Two
        // checkboxes of 20 land at 30 and 50. A label of 20 brings z to 24 and lands at 34, and
        // its pop-up of 25 at 29, which puts both on one line.
        int fromBottom = box->height() - z - 30;
        child->move(child->x(), box->height() - fromBottom - child->height());
    }
}

// ---- Word lists ----

const char* CBPreferences2ControllerBase::wordListKey(const CBWordListTable* table) const {
    // The null test comes first so that a null table does not match a list that has not been
    // created. Null as the result means the table is not a word list, and writeRows and acceptDrop
    // then refuse.
    if (table && table == sortTitleTable_) return kTitleSortKey;
    if (table && table == capitalizationTable_) return kCapitalizationExceptionsKey;
    return nullptr;
}

namespace {
// The words are read from the user defaults each time. The stored array is what counts, and the
// table on screen is a copy of it.
std::vector<std::string> storedWords(const char* key) {
    std::vector<std::string> words;
    const Value stored = platform::UserDefaults::standard().arrayForKey(key);
    for (const Value& word : stored.array()) words.push_back(word.stringValue());
    return words;
}

void storeWords(const std::vector<std::string>& words, const char* key) {
    Value::Array stored(words.begin(), words.end());
    (void)platform::UserDefaults::standard().setObject(Value(std::move(stored)), key);
}
}  // namespace

// Run after each stored change, so that row n of the table is always word n of the array; dragging
// by row number depends on that. Refilling also drops the selection.
void CBPreferences2ControllerBase::reloadWordList(CBWordListTable* table, const char* key) {
    table->clear();
    for (const std::string& word : storedWords(key)) table->addItem(qs(word));
}

void CBPreferences2ControllerBase::addWord(QLineEdit* input, CBWordListTable* table, const char* key) {
    std::vector<std::string> words = storedWords(key);
    CBPreferencesRows::WordAdd added = CBPreferencesRows::addWord(words, input->text().toStdString());
    // The field is set whether or not the word was taken, since addWord decides what should stand
    // there afterwards. If it was not added, nothing is stored and the list is left as it is.
    input->setText(qs(added.fieldText));
    if (!added.added) return;
    storeWords(words, key);
    reloadWordList(table, key);
    input->setFocus();
}

void CBPreferences2ControllerBase::addSortTitle() { addWord(sortTitleInput_, sortTitleTable_, kTitleSortKey); }

void CBPreferences2ControllerBase::addCapitalizationException() {
    addWord(capitalizationExceptionInput_, capitalizationTable_, kCapitalizationExceptionsKey);
}

// Encodes row numbers and not the words, so the drop moves entries of the stored array. The caller
// owns the result; startDrag passes it on to the QDrag.
QMimeData* CBPreferences2ControllerBase::writeRows(CBWordListTable* table, const std::vector<size_t>& rows) const {
    if (!wordListKey(table)) return nullptr;
    QByteArray encoded;
    for (size_t row : rows) encoded += QByteArray::number(static_cast<qulonglong>(row)) + ',';
    auto* data = new QMimeData;
    std::string url = rootDocument() && rootDocument()->fileURL() ? *rootDocument()->fileURL() : std::string();
    data->setData(qs(CBPreferencesRows::dragType(url, table->tag())), encoded);
    return data;
}

// The target row counts positions before the move. The format is tested again here, although
// validateDrop has seen it, because the data is about to be read under that type.
bool CBPreferences2ControllerBase::acceptDrop(CBWordListTable* table, const QMimeData* data, size_t row) {
    const char* key = wordListKey(table);
    if (!key || !data) return false;
    std::string url = rootDocument() && rootDocument()->fileURL() ? *rootDocument()->fileURL() : std::string();
    QString type = qs(CBPreferencesRows::dragType(url, table->tag()));
    if (!data->hasFormat(type)) return false;
    std::vector<std::string> words = storedWords(key);
    // When moveWord refuses, the changed copy is thrown away: the stored order and the table stay
    // as they were, and dropEvent ignores the drop.
    if (!CBPreferencesRows::moveWord(words, decodeRows(data->data(type)), row)) return false;
    storeWords(words, key);
    reloadWordList(table, key);
    return true;
}

// ---- Folders ----

namespace {
// Gives no value when the dialog is cancelled, so callers can tell that apart from a choice and
// leave the setting unchanged.
std::optional<QString> chooseFolder(QWidget* parent) {
    QFileDialog panel(parent);
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly, true);
    panel.setOption(QFileDialog::DontUseNativeDialog, true);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return std::nullopt;
    return panel.selectedFiles().last();
}
}  // namespace

void CBPreferences2ControllerBase::browseForFile(CBPrefButton* sender) {
    if (!sender) return;
    // The key is copied before the dialog opens, so the button is not needed any more while the
    // dialog runs its own event loop.
    std::string key = sender->currentMetadataValue();
    if (std::optional<QString> folder = chooseFolder(window())) setValue(Value(folder->toStdString()), key);
}

void CBPreferences2ControllerBase::browseForFolder(int64_t tag) {
    std::optional<std::string> key = CBPreferencesRows::keyForFolderTag(tag);
    std::optional<QString> folder = chooseFolder(window());
    // Something is written only if a folder was chosen and the tag belongs to a key.
    if (folder && key) setValue(Value(folder->toStdString()), *key);
}

// ---- Actions ----

std::optional<std::string> CBPreferences2ControllerBase::actionWaitsFor(const std::string& action) const {
    // Gives the text to show while a command has no provider registered, and no value when it can
    // run. Actions other than these two are never held back.
    if (action == "openAddUpdateSettings:" && !CBSubsystemSeams::shared().openAddUpdateSettings)
        return std::string(kWaitsOnline);
    if (action == "openKWOPindleSettings:" && !CBSubsystemSeams::shared().hasWindowCommand(action))
        return std::string(kWaitsScanners);
    return std::nullopt;
}

void CBPreferences2ControllerBase::performAction(const std::string& action) {
    // Checked again at the moment of the call and not just when the button was made, so that a
    // missing provider is not called. An unknown action name matches none of the lines below and
    // does nothing.
    if (actionWaitsFor(action)) return;
    if (action == "sendNotificationReloadTransients:") sendNotificationReloadTransients();
    if (action == "openAddUpdateSettings:") CBSubsystemSeams::shared().openAddUpdateSettings();
    if (action == "openKWOPindleSettings:") CBSubsystemSeams::shared().performWindowCommand(action);
}

void CBPreferences2ControllerBase::sendNotificationReloadTransients() {
    // Without an open document there are no cached texts to reload, and the call ends here.
    if (CBDocument* document = delegate_.currentDocument()) (void)CBTransientsReload::reloadAllTransients(*document);
}

void CBPreferences2ControllerBase::windowWillClose() {
    // What was set survives a crash or a killed program, not only a proper quit.
    (void)CBFailureAlerts::synchronizeProgramSettings();
    // Compares the values and not whether something was touched: a setting switched on and back
    // off again costs no reload.
    if (displayTextSettings() != displayTextSettingsAtOpen_) sendNotificationReloadTransients();
    QtWindowController::windowWillClose();
}

}  // namespace trovex::ui
