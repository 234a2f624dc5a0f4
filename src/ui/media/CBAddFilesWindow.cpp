/*
 * Lets the user scan a folder for movie files and add what is found to the collection or link it
 * to items there. The window is the view of a CBAddFilesController it owns: user actions become
 * calls on the controller, and the reload, show and select functions put the controller's data
 * into the widgets. A scan runs apart from the window, which polls it with a timer and passes the
 * outcome to the controller. Tree items carry bare pointers to the controller's rows, so
 * reloadList must run when those rows are replaced. The scanning and linking dialogs are built
 * once, then shown and hidden.
 */
#include "ui/media/CBAddFilesWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "core/document/CBDocument.h"
#include "core/support/CBMessageService.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "ui/CBWorkspace.h"
#include "ui/QtText.h"
#include "ui/SharedIcons.h"
#include "ui/document/QtWindowController.h"

namespace trovex::ui {

namespace {

// The order is that of the tree's five header labels, and makeRow greys a linked row by running
// from the first value to the last. A new column therefore needs its label, the column count and
// that loop changed together.
enum AddFilesColumn { kCheckColumn, kIconColumn, kTitleColumn, kFileColumn, kPathColumn };
// Holds the address of the item's CBAddFilesItem as a number. It is a role of the program's own,
// so Qt does not draw it.
constexpr int kAddFilesRowRole = Qt::UserRole + 1;

// Returned by reference so that openAddFilesWindow can store the new window here. The QPointer
// turns null by itself when the window is destroyed, so nobody has to clear it after a close.
QPointer<CBAddFilesWindow>& currentAddFilesWindow() {
    static QPointer<CBAddFilesWindow> window;
    return window;
}

// The system's content type of a file name, by its extension only (the scan never opens the files). Safe on the
// scanning thread: the type database may be used from any thread.
bool isSystemMovieType(const std::string& fileName) {
    static const QMimeDatabase types;
    // "film.mkv" gives video/x-matroska and passes; "notes.txt" gives text/plain and does not. A
    // name whose extension the database lacks gives application/octet-stream and is refused too.
    return types.mimeTypeForFile(qs(fileName), QMimeDatabase::MatchExtension)
        .name()
        .startsWith(QStringLiteral("video/"));
}

void openAddFilesHelp(CBAddFilesController::HelpPage page) {
    (void)CBWorkspace::openURL(QUrl(qs(CBAddFilesController::helpURL(page))));
}

// Table items are editable by default, so that flag is taken off and the others are kept. The
// caller gives the item to setItem, which makes the table its owner.
QTableWidgetItem* readOnlyCell(const std::string& text) {
    auto* item = new QTableWidgetItem(qs(text));
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

}  // namespace

// The files to pair: its rows are dragged onto other rows of the same table, which the controller rearranges.
class CBEpisodeFilesTable : public QTableWidget {
public:
    CBEpisodeFilesTable(CBAddFilesController& controller, QWidget* parent)
        : QTableWidget(parent), controller_(controller) {
        setDragEnabled(true);
        setAcceptDrops(true);
        // InternalMove keeps the drag within this one table and gives the drop indicator that
        // dropEvent reads; the move itself is left to dropEvent.
        setDragDropMode(QAbstractItemView::InternalMove);
        setDropIndicatorShown(true);
    }

protected:
    // Works out the row the drag was let go on and asks the controller to move there, instead of
    // letting Qt shift the cells. The rows to move are not passed, because the selection handler
    // in buildEpisodeLinkingWindow has already handed them over with setDraggedRows.
    void dropEvent(QDropEvent* event) override {
        if (event->source() != this) {
            event->ignore();
            return;
        }
        QModelIndex index = indexAt(event->position().toPoint());
        // The result is the row to insert before. In a table of 5 rows, a drop on row 2 gives 2,
        // on the lower edge of row 2 gives 3, and in the empty space under the rows gives 5.
        int row = index.isValid() ? index.row() : rowCount();
        if (index.isValid() && dropIndicatorPosition() == QAbstractItemView::BelowItem) ++row;
        // When a drag ends as a move, the view removes or clears the dragged cells itself.
        // Reporting IgnoreAction prevents that and leaves the order of the rows to the controller,
        // while accept() still marks the drop as handled.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        (void)controller_.moveToRow(row, 0);
    }

private:
    CBAddFilesController& controller_;
};

// The controller is made first, because buildWindow reads its settings and gives it to the episode
// table. setView follows buildWindow, so that a call from the controller finds the widgets in
// place; reloadList and updateButtons then fill them for the first time.
CBAddFilesWindow::CBAddFilesWindow(CBDocument& document, QWidget* parent)
    : QDialog(parent, Qt::Window), controller_(std::make_unique<CBAddFilesController>(document, &isSystemMovieType)) {
    setObjectName(QStringLiteral("addLinkFilesWindow"));
    setWindowTitle(QStringLiteral("Add or Link Movie Files"));
    setAttribute(Qt::WA_DeleteOnClose);
    buildWindow();
    controller_->setView(this);
    scanTimer_ = new QTimer(this);
    // About 33 polls a second, but just during a scan: scan() starts the timer and pollScan()
    // stops it.
    scanTimer_->setInterval(30);
    connect(scanTimer_, &QTimer::timeout, this, [this] { pollScan(); });
    reloadList();
    updateButtons();
}

// A scan still running is told to stop before the window lets go of it. The controller's view is
// cleared while the controller still exists, since controller_ is destroyed after this body; from
// then on it has no window to call into.
CBAddFilesWindow::~CBAddFilesWindow() {
    if (scan_) scan_->cancel();
    scan_.reset();
    controller_->setView(nullptr);
}

// The check boxes and the title combo are connected through clicked and activated, which
// setChecked and setCurrentIndex do not emit, so setting them from code does not call the
// controller. itemChanged is different: it also reports changes made by code, which is why
// cellChanged looks at filling_.
void CBAddFilesWindow::buildWindow() {
    auto* layout = new QVBoxLayout(this);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(new QLabel(QStringLiteral("Folder:")));
    filePathField_ = new QLineEdit;
    filePathField_->setObjectName(QStringLiteral("filePathField"));
    filePathField_->setPlaceholderText(QStringLiteral("Type a folder's path or press Choose…"));
    filePathField_->setText(qs(controller_->scannedFolder()));
    folderRow->addWidget(filePathField_, 1);
    auto* browse = new QPushButton(QStringLiteral("Choose…"));
    browse->setObjectName(QStringLiteral("browseButton"));
    auto* scanButton = new QPushButton(QStringLiteral("Scan"));
    scanButton->setObjectName(QStringLiteral("scanButton"));
    folderRow->addWidget(browse);
    folderRow->addWidget(scanButton);
    auto* helpAdd = new QPushButton(QStringLiteral("?"));
    helpAdd->setObjectName(QStringLiteral("addFilesHelpButton"));
    folderRow->addWidget(helpAdd);
    layout->addLayout(folderRow);

    auto* options = new QHBoxLayout;
    titleSource_ = new QComboBox;
    titleSource_->setObjectName(QStringLiteral("titleSourceCombo"));
    // The row number goes to switchGetTitleFrom unchanged, so the order of these entries is part
    // of the agreement with the controller.
    titleSource_->addItems({QStringLiteral("Titles from File Names"), QStringLiteral("Titles from Folder Names")});
    options->addWidget(titleSource_);
    hideLinkedFilesButton_ = new QCheckBox(QStringLiteral("Hide linked files"));
    hideLinkedFilesButton_->setObjectName(QStringLiteral("hideLinkedFilesButton"));
    hideLinkedFilesButton_->setChecked(controller_->hideLinkedFiles());
    options->addWidget(hideLinkedFilesButton_);
    asEpisodeButton_ = new QCheckBox(QStringLiteral("Add as episodes"));
    asEpisodeButton_->setObjectName(QStringLiteral("asEpisodeButton"));
    asEpisodeButton_->setChecked(controller_->addAsEpisode());
    options->addWidget(asEpisodeButton_);
    auto* editAfterLink = new QCheckBox(QStringLiteral("Edit after linking episodes"));
    editAfterLink->setObjectName(QStringLiteral("editAfterLinkButton"));
    // This setting does not pass through the controller: it is read from the user defaults here
    // and written back by the click handler below.
    editAfterLink->setChecked(
        platform::UserDefaults::standard().boolForKey(CBAddFilesController::kAddFilesEditAfterLink));
    options->addWidget(editAfterLink);
    options->addStretch(1);
    layout->addLayout(options);

    auto* listBar = new QHBoxLayout;
    selectAllButton_ = new QCheckBox(QStringLiteral("Select All"));
    selectAllButton_->setObjectName(QStringLiteral("selectAllButton"));
    selectAllButton_->setChecked(true);
    listBar->addWidget(selectAllButton_);
    auto* expandButton = new QPushButton(QStringLiteral("Expand All"));
    expandButton->setObjectName(QStringLiteral("expandButton"));
    auto* collapseButton = new QPushButton(QStringLiteral("Collapse All"));
    collapseButton->setObjectName(QStringLiteral("collapseButton"));
    listBar->addWidget(expandButton);
    listBar->addWidget(collapseButton);
    listBar->addStretch(1);
    listBar->addWidget(new QLabel(QStringLiteral("Files found:")));
    filesFound_ = new QLabel(QStringLiteral("0"));
    filesFound_->setObjectName(QStringLiteral("filesFound"));
    listBar->addWidget(filesFound_);
    layout->addLayout(listBar);

    filesOutlineView_ = new QTreeWidget;
    filesOutlineView_->setObjectName(QStringLiteral("filesOutlineView"));
    filesOutlineView_->setColumnCount(5);
    filesOutlineView_->setHeaderLabels(
        {QString(), QString(), QStringLiteral("Title"), QStringLiteral("File"), QStringLiteral("Path")});
    filesOutlineView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The view starts no editing by itself, although makeRow marks its items editable. The
    // double-click handler below opens the editor, and for the title column alone.
    filesOutlineView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    filesOutlineView_->header()->setSectionResizeMode(kCheckColumn, QHeaderView::ResizeToContents);
    filesOutlineView_->header()->setSectionResizeMode(kIconColumn, QHeaderView::ResizeToContents);
    filesOutlineView_->setColumnWidth(kTitleColumn, 260);
    filesOutlineView_->setColumnWidth(kFileColumn, 200);
    layout->addWidget(filesOutlineView_, 1);

    unreadableNote_ = new QLabel;
    // A label guesses the format of its text by default. Folder names come from the disk, and a
    // name that contains markup must appear as it is written, not as formatted text.
    unreadableNote_->setTextFormat(Qt::PlainText);
    unreadableNote_->setObjectName(QStringLiteral("unreadableFoldersNote"));
    unreadableNote_->setWordWrap(true);
    unreadableNote_->hide();
    layout->addWidget(unreadableNote_);

    auto* buttons = new QHBoxLayout;
    auto* helpBatch = new QPushButton(QStringLiteral("?"));
    helpBatch->setObjectName(QStringLiteral("addBatchHelpButton"));
    buttons->addWidget(helpBatch);
    batchAddCheckedButton_ = new QPushButton(QStringLiteral("Add Checked"));
    batchAddCheckedButton_->setObjectName(QStringLiteral("batchAddCheckedButton"));
    buttons->addWidget(batchAddCheckedButton_);
    buttons->addStretch(1);
    auto* helpLink = new QPushButton(QStringLiteral("?"));
    helpLink->setObjectName(QStringLiteral("linkSelectedFileHelpButton"));
    buttons->addWidget(helpLink);
    linkButton_ = new QPushButton(QStringLiteral("Link…"));
    linkButton_->setObjectName(QStringLiteral("linkButton"));
    addButton_ = new QPushButton(QStringLiteral("Add"));
    addButton_->setObjectName(QStringLiteral("addButton"));
    auto* closeButton = new QPushButton(QStringLiteral("Close"));
    closeButton->setObjectName(QStringLiteral("closeButton"));
    buttons->addWidget(linkButton_);
    buttons->addWidget(addButton_);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);
    resize(980, 620);

    connect(browse, &QPushButton::clicked, this, [this] { browseForFile(); });
    connect(scanButton, &QPushButton::clicked, this, [this] { scan(); });
    connect(filePathField_, &QLineEdit::editingFinished, this, [this] { takeTypedFolder(); });
    connect(titleSource_, &QComboBox::activated, this, [this](int row) { controller_->switchGetTitleFrom(row); });
    connect(hideLinkedFilesButton_, &QCheckBox::clicked, this,
            [this](bool hide) { controller_->toggleHideLinkedFiles(hide); });
    connect(asEpisodeButton_, &QCheckBox::clicked, this, [this](bool on) { controller_->toggleAsEpisode(on); });
    connect(editAfterLink, &QCheckBox::clicked, this, [](bool on) {
        (void)platform::UserDefaults::standard().setObject(platform::Value(on),
                                                           CBAddFilesController::kAddFilesEditAfterLink);
    });
    connect(selectAllButton_, &QCheckBox::clicked, this, [this](bool on) { controller_->selectAll(on); });
    connect(expandButton, &QPushButton::clicked, this, [this] { controller_->expand(); });
    connect(collapseButton, &QPushButton::clicked, this, [this] { controller_->collapse(); });
    connect(filesOutlineView_, &QTreeWidget::itemSelectionChanged, this, [this] { controller_->selectionChanged(); });
    connect(filesOutlineView_, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item, int column) { cellChanged(item, column); });
    // What the user types comes back through itemChanged, and cellChanged then passes it to
    // setTitle.
    connect(filesOutlineView_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int column) {
        if (column == kTitleColumn) filesOutlineView_->editItem(item, kTitleColumn);
    });
    connect(addButton_, &QPushButton::clicked, this, [this] { controller_->addSelectedFiles(); });
    connect(batchAddCheckedButton_, &QPushButton::clicked, this, [this] { controller_->addCheckedFiles(); });
    connect(linkButton_, &QPushButton::clicked, this, [this] { controller_->openLinkingWindow(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { controller_->closeWindow(); });
    connect(helpAdd, &QPushButton::clicked, this, [] { openAddFilesHelp(CBAddFilesController::HelpPage::AddFiles); });
    connect(helpBatch, &QPushButton::clicked, this, [] { openAddFilesHelp(CBAddFilesController::HelpPage::AddBatch); });
    connect(helpLink, &QPushButton::clicked, this,
            [] { openAddFilesHelp(CBAddFilesController::HelpPage::LinkSelectedFile); });

    scanningWindow_ = buildScanningWindow();
    linkingWindow_ = buildLinkingWindow();
    linkingEpisodesWindow_ = buildEpisodeLinkingWindow();
}

// This dialog is on screen from scan() until pollScan() has dealt with the outcome. Being window
// modal, it blocks this window meanwhile, so the user cannot change the folder or the list under a
// running scan.
QDialog* CBAddFilesWindow::buildScanningWindow() {
    auto* window = new QDialog(this);
    window->setObjectName(QStringLiteral("scanningWindow"));
    window->setWindowTitle(QStringLiteral("Scanning"));
    window->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(window);
    loadingDescriptionLabel_ = new QLabel;
    loadingDescriptionLabel_->setTextFormat(Qt::PlainText);
    loadingDescriptionLabel_->setObjectName(QStringLiteral("loadingDescriptionLabel"));
    loadingLabel_ = new QLabel;
    loadingLabel_->setTextFormat(Qt::PlainText);
    loadingLabel_->setObjectName(QStringLiteral("loadingLabel"));
    loadingLabel_->setMinimumWidth(420);
    scanningProgress_ = new QProgressBar;
    scanningProgress_->setObjectName(QStringLiteral("scanningProgress"));
    // The bar counts in thousandths, so its range need not follow the number of entries in a
    // folder.
    scanningProgress_->setRange(0, 1000);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelScanButton"));
    layout->addWidget(loadingDescriptionLabel_);
    layout->addWidget(scanningProgress_);
    layout->addWidget(loadingLabel_);
    layout->addWidget(cancel, 0, Qt::AlignRight);
    // Cancel only asks the scan to stop. scan_ stays set and the timer goes on until isFinished()
    // is true, so a cancelled scan ends through pollScan like a complete one, and the dialog is
    // hidden there.
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (scan_) scan_->cancel();
    });
    // Closing the progress window is Cancel too.
    connect(window, &QDialog::rejected, this, [this] {
        if (scan_) scan_->cancel();
    });
    return window;
}

// The Cancel button and closing the dialog with Escape or its title bar both lead to
// cancelLinkingWindow. showLinkingWindow(false) uses hide(), which does not emit rejected, so
// hiding the dialog from code is not taken for a cancel. The episode dialog follows the same rule.
QDialog* CBAddFilesWindow::buildLinkingWindow() {
    auto* window = new QDialog(this);
    window->setObjectName(QStringLiteral("linkingWindow"));
    window->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(window);
    searchTitleField_ = new QLineEdit;
    searchTitleField_->setObjectName(QStringLiteral("searchTitleField"));
    searchTitleField_->setPlaceholderText(QStringLiteral("Search titles"));
    layout->addWidget(searchTitleField_);
    linkItemsTable_ = new QTableWidget(0, 3);
    linkItemsTable_->setObjectName(QStringLiteral("linkItemsTable"));
    linkItemsTable_->setHorizontalHeaderLabels(
        {QStringLiteral("Title"), QStringLiteral("Year"), QStringLiteral("Runtime")});
    linkItemsTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    linkItemsTable_->setSelectionMode(QAbstractItemView::SingleSelection);
    linkItemsTable_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    linkItemsTable_->verticalHeader()->hide();
    layout->addWidget(linkItemsTable_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelLinkingButton"));
    selectButton_ = new QPushButton(QStringLiteral("Select Movie"));
    selectButton_->setObjectName(QStringLiteral("selectButton"));
    selectButton_->setEnabled(false);
    buttons->addWidget(cancel);
    buttons->addWidget(selectButton_);
    layout->addLayout(buttons);
    window->resize(520, 420);
    // textEdited reports typing but not setText, so setSearchText can fill the field without
    // starting another search.
    connect(searchTitleField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { controller_->searchTitle(text.toStdString()); });
    connect(linkItemsTable_, &QTableWidget::itemSelectionChanged, this,
            [this] { selectButton_->setEnabled(selectedLinkingRow().has_value()); });
    // The first click of the pair has already selected the row, so a double click can do the same
    // as the button.
    connect(linkItemsTable_, &QTableWidget::cellDoubleClicked, this, [this] { controller_->selectItemToLink(); });
    connect(selectButton_, &QPushButton::clicked, this, [this] { controller_->selectItemToLink(); });
    connect(cancel, &QPushButton::clicked, this, [this] { controller_->cancelLinkingWindow(); });
    connect(window, &QDialog::rejected, this, [this] { controller_->cancelLinkingWindow(); });
    return window;
}

// The files stand on the left, in an order the user changes by dragging or with the Move buttons;
// the episodes of the series stand on the right and cannot be selected. The table does not reorder
// itself: it reports the selection and the target row, and the controller keeps the order.
QDialog* CBAddFilesWindow::buildEpisodeLinkingWindow() {
    auto* window = new QDialog(this);
    window->setObjectName(QStringLiteral("linkingEpisodesWindow"));
    window->setWindowTitle(QStringLiteral("Link Files to Episodes"));
    window->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(window);
    movieTitleField_ = new QLabel;
    movieTitleField_->setTextFormat(Qt::PlainText);
    movieTitleField_->setObjectName(QStringLiteral("movieTitleField"));
    layout->addWidget(movieTitleField_);
    auto* tables = new QHBoxLayout;
    QFont heading = font();
    heading.setBold(true);
    heading.setPointSize(12);
    // Gives a table its bold heading and the three common columns. The name becomes the object
    // name of the heading label, not of the table.
    auto column = [&](const QString& title, const char* name, QTableWidget* table) {
        auto* box = new QVBoxLayout;
        auto* label = new QLabel(title);
        label->setObjectName(QString::fromUtf8(name));
        label->setFont(heading);
        box->addWidget(label);
        table->setColumnCount(3);
        table->setHorizontalHeaderLabels({QStringLiteral("#"), QStringLiteral("Title"), QStringLiteral("Runtime")});
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
        table->verticalHeader()->hide();
        box->addWidget(table, 1);
        tables->addLayout(box, 1);
    };
    episodesFilesTable_ = new CBEpisodeFilesTable(*controller_, window);
    episodesFilesTable_->setObjectName(QStringLiteral("episodesFilesTable"));
    // The rows to move always form one block: rows 2 to 4 can be selected together, but not 2 and
    // 4 without 3.
    episodesFilesTable_->setSelectionMode(QAbstractItemView::ContiguousSelection);
    existingSeriesTable_ = new QTableWidget(window);
    existingSeriesTable_->setObjectName(QStringLiteral("existingSeriesTable"));
    existingSeriesTable_->setSelectionMode(QAbstractItemView::NoSelection);
    column(QStringLiteral("Episodes Movie Files"), "episodesMovieField", episodesFilesTable_);
    column(QStringLiteral("Existing Series"), "existingSeriesField", existingSeriesTable_);
    layout->addLayout(tables, 1);
    auto* buttons = new QHBoxLayout;
    auto* help = new QPushButton(QStringLiteral("?"));
    help->setObjectName(QStringLiteral("linkEpisodesHelpButton"));
    auto* up = new QPushButton(QStringLiteral("Move Up"));
    up->setObjectName(QStringLiteral("moveUpButton"));
    auto* down = new QPushButton(QStringLiteral("Move Down"));
    down->setObjectName(QStringLiteral("moveDownButton"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelEpisodesButton"));
    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("linkEpisodesButton"));
    buttons->addWidget(help);
    buttons->addWidget(up);
    buttons->addWidget(down);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    window->resize(820, 480);
    // Each change of the selection is passed on at once, so the controller knows the rows before a
    // button or a drop asks it to move them. reloadEpisodeTables and selectEpisodeFileRows block
    // this signal while they work.
    connect(episodesFilesTable_, &QTableWidget::itemSelectionChanged, this, [this] {
        std::vector<size_t> rows;
        for (const QModelIndex& index : episodesFilesTable_->selectionModel()->selectedRows())
            rows.push_back(static_cast<size_t>(index.row()));
        controller_->setDraggedRows(std::move(rows));
    });
    // The buttons give no target row, and the second argument tells them apart: 0 for up, 1 for
    // down. A drop gives its row and 0.
    connect(up, &QPushButton::clicked, this, [this] { (void)controller_->moveToRow(std::nullopt, 0); });
    connect(down, &QPushButton::clicked, this, [this] { (void)controller_->moveToRow(std::nullopt, 1); });
    connect(ok, &QPushButton::clicked, this, [this] { controller_->linkFilesToEpisodes(); });
    connect(cancel, &QPushButton::clicked, this, [this] { controller_->cancelEpisodeLinkingWindow(); });
    connect(window, &QDialog::rejected, this, [this] { controller_->cancelEpisodeLinkingWindow(); });
    connect(help, &QPushButton::clicked, this, [] { openAddFilesHelp(CBAddFilesController::HelpPage::LinkEpisodes); });
    return window;
}

// ---- The folder and the scan ----

void CBAddFilesWindow::browseForFile() {
    // The panel opens at the current folder, or at the home folder when none is set. Cancelling it
    // leaves the folder as it was.
    QString start = qs(controller_->scannedFolder());
    if (start.isEmpty()) start = QDir::homePath();
    QFileDialog panel(this, QStringLiteral("Choose a Folder of Movie Files"), start);
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly, true);
    panel.setOption(QFileDialog::DontUseNativeDialog, true);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return;
    controller_->chooseFolder(panel.selectedFiles().front().toStdString());
    // Read back from the controller, so that the field and the comparison in takeTypedFolder work
    // from the same path.
    filePathField_->setText(qs(controller_->scannedFolder()));
}

// Runs on Return and also when the field loses focus, hence the check for an unchanged folder:
// without it, merely leaving the field would choose the same folder again. Trimming comes first,
// so " ~/Movies " reaches expandTilde as "~/Movies", with the tilde in front.
void CBAddFilesWindow::takeTypedFolder() {
    const std::string typed = platform::Paths::expandTilde(filePathField_->text().trimmed().toStdString());
    if (typed == controller_->scannedFolder()) return;
    controller_->chooseFolder(typed);
}

// scan_ is set from here until pollScan takes the outcome, and doubles as the sign that a scan is
// under way. A second call in that time does nothing, so two scans never share the progress
// dialog.
void CBAddFilesWindow::scan() {
    if (scan_) return;
    // Scan may be pressed before the field has reported editingFinished, so the typed path is
    // taken here, before the controller is asked whether it can be scanned.
    takeTypedFolder();
    if (std::optional<std::string> refusal = controller_->scanRefusal()) {
        CBAlert alert;
        alert.message = "There is no folder to scan.";
        alert.informativeText = *refusal;
        alert.style = CBAlertStyle::Warning;
        (void)CBMessageService::shared().runAlert(alert);
        return;
    }
    loadingDescriptionLabel_->setText(QStringLiteral("Scanning %1").arg(qs(controller_->scannedFolder())));
    loadingLabel_->clear();
    scanningProgress_->setValue(0);
    scan_ = controller_->startScan();
    scanningWindow_->show();
    scanningWindow_->raise();
    scanTimer_->start();
}

// Runs on each tick of scanTimer_: shows how far the scan has come and, once it is finished, takes
// the outcome. The scan itself touches no widget, because Qt allows that on the GUI thread only;
// its progress is fetched from here instead.
void CBAddFilesWindow::pollScan() {
    if (!scan_) return;
    CBAddFilesScan::Progress progress = scan_->progress();
    if (progress.total > 0) {
        loadingLabel_->setText(
            QStringLiteral("%1 / %2: %3").arg(progress.count).arg(progress.total).arg(qs(progress.entry)));
        // 30 of 120 entries give 250 of the bar's 1000. The count is held to the total, so 125 of
        // 120 still gives 1000, and the test above keeps a total of 0 out of the division.
        scanningProgress_->setValue(static_cast<int>(1000 * std::min(progress.count, progress.total) / progress.total));
    }
    if (!scan_->isFinished()) return;
    scanTimer_->stop();
    loadingDescriptionLabel_->setText(QStringLiteral("Finalizing... this could take several minutes."));
    loadingLabel_->clear();
    // scan_ is emptied before finishScan, so a tick or a Cancel that arrives during that work
    // finds no scan to act on. The local pointer keeps the scan alive until its outcome has been
    // taken.
    std::shared_ptr<CBAddFilesScan> finished = std::move(scan_);
    selectAllButton_->setChecked(true);
    controller_->finishScan(finished->takeOutcome());
    // Hidden last, so this window stays blocked until the controller has taken in the outcome.
    scanningWindow_->hide();
}

// ---- The list ----

CBAddFilesItem* CBAddFilesWindow::rowOf(const QTreeWidgetItem* item) {
    // An item without a stored address yields an invalid QVariant, hence 0 and a null pointer, the
    // same as a null item. cellChanged relies on this.
    return item ? reinterpret_cast<CBAddFilesItem*>(item->data(kTitleColumn, kAddFilesRowRole).value<quintptr>())
                : nullptr;
}

// Builds the tree item for one row and leaves it to the caller to put it into the tree. The item
// keeps the bare address of the row, so the controller must keep that row alive and in place for
// as long as the item exists.
QTreeWidgetItem* CBAddFilesWindow::makeRow(CBAddFilesItem& row) {
    auto* item = new QTreeWidgetItem;
    item->setData(kTitleColumn, kAddFilesRowRole, QVariant::fromValue(reinterpret_cast<quintptr>(&row)));
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    // Qt draws a check box as soon as an item has a check state, so the state is set just for the
    // rows that are to have one. ItemIsUserCheckable then lets the user change it.
    if (controller_->showsCheckBox(row)) {
        flags |= Qt::ItemIsUserCheckable;
        item->setCheckState(kCheckColumn, row.isChecked ? Qt::Checked : Qt::Unchecked);
    }
    if (row.isLinked) {
        // A file the collection links to already: marked, and greyed so the new files stand out.
        item->setText(kCheckColumn, QStringLiteral("linked"));
        const QString why = QStringLiteral("An item of the collection links to this file already.");
        for (int column = kCheckColumn; column <= kPathColumn; ++column) {
            item->setForeground(column, palette().brush(QPalette::Disabled, QPalette::Text));
            item->setToolTip(column, why);
        }
    }
    item->setFlags(flags);
    // Folder rows get the icon in both modes. File rows get it while titles come from file names,
    // so files listed under a folder stay without one.
    if (controller_->fromFileName() || row.isFolder())
        item->setIcon(kIconColumn, SharedIcons::resource("icons/Edit-Screen-Add-Local-Movie-File-16x16.png"));
    item->setText(kTitleColumn, qs(row.title));
    item->setText(kFileColumn, qs(controller_->fileColumnText(row)));
    item->setText(kPathColumn, qs(controller_->pathColumnText(row)));
    return item;
}

// Rebuilds the tree and the texts around it from the controller. filling_ is set while the items
// change, so that itemChanged signals raised by this work are not written back to the controller
// as the user's edits. The selection goes with the old items.
void CBAddFilesWindow::reloadList() {
    filling_ = true;
    filesOutlineView_->clear();
    QList<QTreeWidgetItem*> top;
    for (const auto& row : controller_->topLevelRows()) {
        QTreeWidgetItem* item = makeRow(*row);
        // The tree is at most two levels deep, a folder and its files; with titles from file names
        // the children are left out and the list is flat. selectedRows walks the same two levels,
        // so a deeper tree would need both changed.
        if (!controller_->fromFileName())
            for (const auto& child : row->children) item->addChild(makeRow(*child));
        top.push_back(item);
    }
    filesOutlineView_->addTopLevelItems(top);
    filling_ = false;
    filePathField_->setText(qs(controller_->scannedFolder()));
    filesFound_->setText(qs(controller_->filesFoundText()));
    auto names = [](const std::vector<std::string>& folders) {
        QStringList list;
        for (const std::string& name : folders) list << qs(name);
        return list.join(QStringLiteral(", "));
    };
    // The note has up to two lines, one for unreadable folders and one for folders beyond the
    // depth limit. With neither, it is hidden and takes no room.
    QStringList notes;
    if (!controller_->unreadableFolders().empty())
        notes << QStringLiteral("These folders could not be read and were passed over: %1")
                     .arg(names(controller_->unreadableFolders()));
    if (!controller_->tooDeepFolders().empty())
        notes << QStringLiteral("The scan goes %1 folders deep; these folders lie deeper and were not scanned: %2")
                     .arg(CBMediaFolderWalk::kMaxDepth)
                     .arg(names(controller_->tooDeepFolders()));
    unreadableNote_->setText(notes.join(QStringLiteral("\n")));
    unreadableNote_->setVisible(!notes.isEmpty());
    // New items start out collapsed, and expandAll reaches just the items present, so this has to
    // come after they have been added.
    if (controller_->isExpanded()) filesOutlineView_->expandAll();
}

// Passes the user's check mark or new title on to the controller. itemChanged comes for any change
// of an item's data, so changes made by reloadList, and those in the other columns, are dropped
// here.
void CBAddFilesWindow::cellChanged(QTreeWidgetItem* item, int column) {
    if (filling_) return;
    CBAddFilesItem* row = rowOf(item);
    if (!row) return;
    if (column == kCheckColumn)
        controller_->setChecked(*row, item->checkState(kCheckColumn) == Qt::Checked);
    else if (column == kTitleColumn)
        controller_->setTitle(*row, item->text(kTitleColumn).toStdString());
}

// Acts on the items now in the tree; reloadList asks isExpanded() again for those it creates
// later.
void CBAddFilesWindow::setExpanded(bool expanded) {
    if (expanded)
        filesOutlineView_->expandAll();
    else
        filesOutlineView_->collapseAll();
}

// Returns the rows from top to bottom as listed, a folder before its files, whatever order they
// were clicked in. A selected folder does not bring its files along: they are returned only when
// selected themselves.
std::vector<CBAddFilesItem*> CBAddFilesWindow::selectedRows() const {
    std::vector<CBAddFilesItem*> rows;
    for (int i = 0; i < filesOutlineView_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = filesOutlineView_->topLevelItem(i);
        if (item->isSelected()) rows.push_back(rowOf(item));
        for (int j = 0; j < item->childCount(); ++j)
            if (item->child(j)->isSelected()) rows.push_back(rowOf(item->child(j)));
    }
    return rows;
}

void CBAddFilesWindow::deselectAll() { filesOutlineView_->clearSelection(); }

// The controller decides which actions are possible. The file count is refreshed as well, so it
// can change without the whole list being rebuilt.
void CBAddFilesWindow::updateButtons() {
    CBAddFilesControllerBase::Buttons state = controller_->buttons();
    addButton_->setEnabled(state.add);
    linkButton_->setEnabled(state.link);
    batchAddCheckedButton_->setEnabled(state.addChecked);
    filesFound_->setText(qs(controller_->filesFoundText()));
}

// ---- The linking windows ----

void CBAddFilesWindow::showLinkingWindow(bool shown) {
    if (!shown) {
        linkingWindow_->hide();
        return;
    }
    // The one dialog is used again for each linking, so its title and button text are read from
    // the controller every time it is shown.
    linkingWindow_->setWindowTitle(qs(controller_->linkingWindowTitle()));
    selectButton_->setText(qs(controller_->linkingButtonTitle()));
    linkingWindow_->show();
    linkingWindow_->raise();
    searchTitleField_->setFocus();
}

// Row i shows filteredCollectibles()[i], and selectedLinkingRow returns that same index. The table
// must therefore not sort itself, and has to be refilled whenever the filtered list changes.
void CBAddFilesWindow::reloadLinkingTable() {
    const auto& items = controller_->filteredCollectibles();
    linkItemsTable_->clearContents();
    linkItemsTable_->setRowCount(static_cast<int>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        const int row = static_cast<int>(i);
        // A field without a value gives an empty cell.
        auto text = [&](const char* key) {
            platform::Value value = items[i]->valueForKey(key);
            return value.isNull() ? std::string() : value.stringValue();
        };
        linkItemsTable_->setItem(row, 0, readOnlyCell(text("Title")));
        linkItemsTable_->setItem(row, 1, readOnlyCell(text("MovieReleaseYear")));
        linkItemsTable_->setItem(row, 2, readOnlyCell(text("RunningTime")));
    }
    // Refilling can drop the selection without itemSelectionChanged being sent, so the button is
    // brought into line here directly.
    selectButton_->setEnabled(selectedLinkingRow().has_value());
}

// Gives the chosen item's index in filteredCollectibles(), or nullopt when nothing is selected.
// The table allows a single selection, so the first entry is also the last.
std::optional<size_t> CBAddFilesWindow::selectedLinkingRow() const {
    QModelIndexList rows = linkItemsTable_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return std::nullopt;
    return static_cast<size_t>(rows.front().row());
}

void CBAddFilesWindow::setSearchText(const std::string& text) { searchTitleField_->setText(qs(text)); }

void CBAddFilesWindow::showEpisodeLinkingWindow(bool shown) {
    if (!shown) {
        linkingEpisodesWindow_->hide();
        return;
    }
    // Only the heading is filled in here; the rows of both tables come from reloadEpisodeTables.
    movieTitleField_->setText(qs(controller_->seriesTitle()));
    linkingEpisodesWindow_->show();
    linkingEpisodesWindow_->raise();
}

void CBAddFilesWindow::reloadEpisodeTables() {
    const auto& files = controller_->episodesFilesArray();
    // Lasts to the end of the function. Without it, a selection change caused by the refill would
    // reach setDraggedRows and replace the rows the controller holds.
    QSignalBlocker blocker(episodesFilesTable_);
    episodesFilesTable_->clearContents();
    episodesFilesTable_->setRowCount(static_cast<int>(files.size()));
    for (size_t i = 0; i < files.size(); ++i) {
        const int row = static_cast<int>(i);
        // Both tables count from 1, so the file numbered 3 (index 2) stands level with the episode
        // numbered 3.
        episodesFilesTable_->setItem(row, 0, readOnlyCell(std::to_string(i + 1)));
        episodesFilesTable_->setItem(row, 1, readOnlyCell(files[i]->title));
        // An empty read-only item rather than no item, because a table widget lets the user type
        // into a cell that has none.
        episodesFilesTable_->setItem(row, 2, readOnlyCell(""));
    }
    const auto& episodes = controller_->existingSeriesArray();
    existingSeriesTable_->clearContents();
    existingSeriesTable_->setRowCount(static_cast<int>(episodes.size()));
    for (size_t i = 0; i < episodes.size(); ++i) {
        const int row = static_cast<int>(i);
        platform::Value runtime = episodes[i]->valueForKey("RunningTime");
        existingSeriesTable_->setItem(row, 0, readOnlyCell(std::to_string(i + 1)));
        existingSeriesTable_->setItem(row, 1, readOnlyCell(episodes[i]->valueForKey("Title").stringValue()));
        existingSeriesTable_->setItem(row, 2, readOnlyCell(runtime.isNull() ? std::string() : runtime.stringValue()));
    }
}

void CBAddFilesWindow::selectEpisodeFileRows(const std::vector<size_t>& rows) {
    // Without the blocker, each step below would be reported to setDraggedRows, beginning with the
    // empty selection after clearSelection, and would overwrite the rows the controller holds.
    QSignalBlocker blocker(episodesFilesTable_);
    episodesFilesTable_->clearSelection();
    for (size_t row : rows) episodesFilesTable_->selectRow(static_cast<int>(row));
}

// ---- Closing ----

void CBAddFilesWindow::closeWindow() {
    // Marks the close as coming from the program, so closeEvent does not call the controller's
    // closeWindow.
    closingItself_ = true;
    close();
}

void CBAddFilesWindow::closeEvent(QCloseEvent* event) {
    // The title bar's close button is the window's own Close; closing by the program leaves the setting alone.
    if (!closingItself_) {
        // Set before the call, so that a close started by the controller in turn finds the flag
        // and does not call it a second time.
        closingItself_ = true;
        controller_->closeWindow();
    }
    // The destructor cancels too, but after a close it runs later, from the event loop; this stops
    // the scan at once.
    if (scan_) scan_->cancel();
    // Not QDialog's own: it calls reject(), whose close() returns at once during a close under way, and then
    // refuses the close because the window is still shown. The window stayed open and blocked quitting.
    event->accept();
}

// Escape arrives here. Turning it into close() sends it through closeEvent, so the controller is
// told and a scan is cancelled just as with the title bar's button.
void CBAddFilesWindow::reject() { close(); }

// ---- Opening ----

void openAddFilesWindow(CBDocument& document) {
    // An earlier window is closed and replaced, not reused, since its controller belongs to the
    // document it was opened with. close() merely schedules the deletion, so the pointer is still
    // valid afterwards, and the delete makes sure the old window and its controller are gone
    // before the new ones are built.
    if (CBAddFilesWindow* open = currentAddFilesWindow()) {
        open->closeWindow();
        delete open;
    }
    auto* window = new CBAddFilesWindow(document, applicationMainWindow());
    currentAddFilesWindow() = window;
    // Centres the window on the main one: with the main window's centre at (800, 500), a window of
    // 980 by 620 goes to (310, 190). Without a main window the placement is left to the system.
    if (QWidget* main = applicationMainWindow())
        window->move(main->geometry().center() - QPoint(window->width() / 2, window->height() / 2));
    window->show();
    window->raise();
    window->activateWindow();
}

// Null when no such window exists.
CBAddFilesWindow* openAddFilesWindowInstance() { return currentAddFilesWindow(); }

}  // namespace trovex::ui
