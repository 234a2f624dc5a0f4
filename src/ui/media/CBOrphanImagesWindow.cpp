/*
 * Shows the image files the controller's scan lists, in a table and as thumbnails, and lets the
 * user check and remove them. Row i of both views stands for entry i of the controller's images,
 * so reload rebuilds both together after a scan or a removal. Checks live in the controller: a
 * click goes through checkChanged to it, and showChecks writes the result back. filling_ is true
 * while code fills or syncs the views, so their signals are not taken for the user's. open keeps
 * to one window at a time and starts the first scan.
 */
#include "ui/media/CBOrphanImagesWindow.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <set>

#include "ui/CBWorkspace.h"
#include "ui/QtText.h"
#include "ui/document/QtWindowController.h"

namespace trovex::ui {

namespace {

// A QPointer turns null by itself when the window is destroyed, which closing does here, so a
// closed window is not returned as a dangling pointer.
QPointer<CBOrphanImagesWindow>& currentOrphanImagesWindow() {
    static QPointer<CBOrphanImagesWindow> window;
    return window;
}

// The desktop's trash (the freedesktop trash on Linux).
bool moveToDesktopTrash(const std::string& path, std::string* error) {
    QFile file(qs(path));
    if (file.moveToTrash()) return true;
    // The reason is written only on failure and only when the caller passed somewhere to put it;
    // an empty Qt message gets a fixed text.
    if (error) *error = file.errorString().isEmpty() ? "the trash refused it" : file.errorString().toStdString();
    return false;
}

// The order must match the four header labels given to the table, where the check column has an
// empty one.
enum OrphanColumn { kOrphanCheck, kOrphanName, kOrphanPath, kOrphanSize };

constexpr int kThumbnailEdge = 128;

}  // namespace

CBOrphanImagesWindow::CBOrphanImagesWindow(CBDocument& document, QWidget* parent)
    : QDialog(parent, Qt::Window),
      controller_(document, &moveToDesktopTrash),
      thumbnails_(new CBOrphanThumbnails(kThumbnailEdge, this)) {
    setObjectName(QStringLiteral("orphanImagesWindow"));
    setWindowTitle(QStringLiteral("Remove Orphan Images"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    warningField_ = new QLabel;
    warningField_->setTextFormat(Qt::PlainText);
    warningField_->setObjectName(QStringLiteral("warningField"));
    warningField_->setWordWrap(true);
    warningField2_ = new QLabel;
    warningField2_->setTextFormat(Qt::PlainText);
    warningField2_->setObjectName(QStringLiteral("warningField2"));
    warningField2_->setWordWrap(true);
    layout->addWidget(warningField_);
    layout->addWidget(warningField2_);

    auto* bar = new QHBoxLayout;
    selectAllButton_ = new QCheckBox(QStringLiteral("Select All"));
    selectAllButton_->setObjectName(QStringLiteral("selectAllButton"));
    bar->addWidget(selectAllButton_);
    bar->addStretch(1);
    auto* views = new QButtonGroup(this);
    const char* names[] = {"listViewButton", "thumbnailViewButton"};
    const char* titles[] = {"List", "Thumbnails"};
    for (int i = 0; i < 2; ++i) {
        auto* segment = new QPushButton(QString::fromUtf8(titles[i]));
        segment->setObjectName(QString::fromUtf8(names[i]));
        segment->setCheckable(true);
        segment->setChecked(i == 0);
        // The id doubles as the page index of the stack: 0 is the table and 1 the thumbnails, so
        // the pages must be added in that order.
        views->addButton(segment, i);
        bar->addWidget(segment);
    }
    auto* rescan = new QPushButton(QStringLiteral("Scan Again"));
    rescan->setObjectName(QStringLiteral("scanButton"));
    bar->addWidget(rescan);
    layout->addLayout(bar);

    tabView_ = new QStackedWidget;
    imagesTableView_ = new QTableWidget(0, 4);
    imagesTableView_->setObjectName(QStringLiteral("imagesTableView"));
    imagesTableView_->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("File"), QStringLiteral("Path"), QStringLiteral("Size")});
    imagesTableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    imagesTableView_->verticalHeader()->hide();
    imagesTableView_->horizontalHeader()->setSectionResizeMode(kOrphanPath, QHeaderView::Stretch);
    imagesBrowserView_ = new QListWidget;
    imagesBrowserView_->setObjectName(QStringLiteral("imagesBrowserView"));
    imagesBrowserView_->setViewMode(QListView::IconMode);
    imagesBrowserView_->setIconSize(QSize(kThumbnailEdge, kThumbnailEdge));
    imagesBrowserView_->setResizeMode(QListView::Adjust);
    imagesBrowserView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tabView_->addWidget(imagesTableView_);
    tabView_->addWidget(imagesBrowserView_);
    layout->addWidget(tabView_, 1);

    auto* bottom = new QHBoxLayout;
    auto* help = new QPushButton(QStringLiteral("?"));
    help->setObjectName(QStringLiteral("helpButton"));
    bottom->addWidget(help);
    countLabel_ = new QLabel;
    countLabel_->setObjectName(QStringLiteral("countLabel"));
    sizeLabel_ = new QLabel;
    sizeLabel_->setObjectName(QStringLiteral("sizeLabel"));
    bottom->addWidget(countLabel_);
    bottom->addWidget(sizeLabel_);
    bottom->addStretch(1);
    deleteButton_ = new QPushButton(QStringLiteral("Delete Selected Images"));
    deleteButton_->setObjectName(QStringLiteral("deleteButton"));
    deleteButton_->setStyleSheet(QStringLiteral("color: red;"));
    QFont buttonFont = deleteButton_->font();
    buttonFont.setPointSize(13);
    deleteButton_->setFont(buttonFont);
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("closeButton"));
    bottom->addWidget(deleteButton_);
    bottom->addWidget(close);
    layout->addLayout(bottom);
    resize(860, 560);

    connect(views, &QButtonGroup::idClicked, tabView_, &QStackedWidget::setCurrentIndex);
    connect(rescan, &QPushButton::clicked, this, [this] { scan(); });
    // clicked rather than toggled, so the reset in scan does not run selectAll(false) on the new
    // list.
    connect(selectAllButton_, &QCheckBox::clicked, this, [this](bool on) {
        controller_.selectAll(on);
        showChecks();
    });
    thumbnails_->ready = [this](const std::string& path) {
        // An icon can arrive after the list was rebuilt, so the row is looked up by path; a path
        // no longer listed is ignored.
        auto row = rowOfPath_.find(path);
        if (row != rowOfPath_.end() && row->second < imagesBrowserView_->count())
            imagesBrowserView_->item(row->second)->setIcon(thumbnails_->icon(path));
    };
    connect(imagesTableView_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!filling_ && item->column() == kOrphanCheck) checkChanged(item->row(), item->checkState() == Qt::Checked);
    });
    // The two views share one selection.
    connect(imagesTableView_, &QTableWidget::itemSelectionChanged, this, [this] {
        if (filling_) return;
        // Setting the list's selection fires its own handler; the flag makes that return at once
        // instead of writing back to the table halfway through.
        filling_ = true;
        for (int row = 0; row < imagesBrowserView_->count(); ++row)
            imagesBrowserView_->item(row)->setSelected(imagesTableView_->item(row, kOrphanName)->isSelected());
        filling_ = false;
    });
    connect(imagesBrowserView_, &QListWidget::itemSelectionChanged, this, [this] {
        if (filling_) return;
        // Without the flag, clearSelection would run the table's handler, which would deselect the
        // thumbnails before the loop below reads them.
        filling_ = true;
        imagesTableView_->clearSelection();
        for (int row = 0; row < imagesBrowserView_->count(); ++row)
            if (imagesBrowserView_->item(row)->isSelected()) imagesTableView_->selectRow(row);
        filling_ = false;
    });
    connect(deleteButton_, &QPushButton::clicked, this, [this] { removeImages(); });
    connect(close, &QPushButton::clicked, this, [this] { this->close(); });
    connect(help, &QPushButton::clicked, this,
            [] { (void)CBWorkspace::openURL(QUrl(qs(CBOrphanImagesController::helpURL()))); });
}

void CBOrphanImagesWindow::scan() {
    controller_.scan();
    selectAllButton_->setChecked(false);
    warningField_->setText(qs(controller_.folderNote()));
    warningField2_->setText(qs(controller_.databaseNote()));
    reload();
    std::vector<std::string> paths;
    for (const CBOrphanImageItem& image : controller_.images()) paths.push_back(image.path);
    // Loaded after reload, so rowOfPath_ already knows each path when its icon is reported.
    thumbnails_->load(paths);
}

void CBOrphanImagesWindow::checkChanged(int row, bool checked) {
    // A check changes every selected row with it.
    std::set<size_t> rows{static_cast<size_t>(row)};
    // The set drops the repeat when the clicked row is itself selected: clicking row 4 with 2 and
    // 4 selected gives 2 and 4, and both take the clicked state.
    for (const QModelIndex& index : imagesTableView_->selectionModel()->selectedRows())
        rows.insert(static_cast<size_t>(index.row()));
    controller_.setChecked(std::vector<size_t>(rows.begin(), rows.end()), checked);
    showChecks();
}

void CBOrphanImagesWindow::showChecks() {
    // A setCheckState that changes a cell emits itemChanged; without the flag it would count as a
    // click and spread to the selected rows.
    filling_ = true;
    const auto& images = controller_.images();
    for (size_t i = 0; i < images.size(); ++i)
        if (QTableWidgetItem* check = imagesTableView_->item(static_cast<int>(i), kOrphanCheck))
            check->setCheckState(images[i].isChecked ? Qt::Checked : Qt::Unchecked);
    filling_ = false;
    updateLabels();
}

void CBOrphanImagesWindow::reload() {
    // Held from before the clearing to the last row. Emptying the table can change the selection,
    // and the selection handler would then use name cells that are already gone.
    filling_ = true;
    const auto& images = controller_.images();
    imagesTableView_->clearContents();
    imagesTableView_->setRowCount(static_cast<int>(images.size()));
    imagesBrowserView_->clear();
    // Old rows must go first, or a late icon could land on a row that now shows another file.
    rowOfPath_.clear();
    for (size_t i = 0; i < images.size(); ++i) {
        const int row = static_cast<int>(i);
        auto* check = new QTableWidgetItem;
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        check->setCheckState(images[i].isChecked ? Qt::Checked : Qt::Unchecked);
        imagesTableView_->setItem(row, kOrphanCheck, check);
        auto text = [](const QString& value) {
            auto* item = new QTableWidgetItem(value);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            return item;
        };
        imagesTableView_->setItem(row, kOrphanName, text(qs(images[i].fileName())));
        imagesTableView_->setItem(row, kOrphanPath, text(qs(images[i].path)));
        // The size is printed as it stands, with two decimals, so 1.5 reads 1.50 MB.
        imagesTableView_->setItem(row, kOrphanSize, text(QString::asprintf("%.02f MB", images[i].size)));
        // The thumbnail as decoded so far; the rest arrive from the worker.
        rowOfPath_[images[i].path] = row;
        imagesBrowserView_->addItem(new QListWidgetItem(thumbnails_->icon(images[i].path), qs(images[i].fileName())));
    }
    filling_ = false;
    updateLabels();
}

// Both texts and the button's state follow the controller's images and checks, so showChecks and
// reload end with this call.
void CBOrphanImagesWindow::updateLabels() {
    countLabel_->setText(qs(controller_.countText()));
    sizeLabel_->setText(qs(controller_.sizeText()));
    deleteButton_->setEnabled(controller_.deleteEnabled());
}

// A false result leaves the views as they are. After a removal no thumbnails are loaded again:
// reload takes the icons decoded so far, and later ones find their new row by path.
void CBOrphanImagesWindow::removeImages() {
    if (controller_.removeImages()) reload();
}

void CBOrphanImagesWindow::open(CBDocument& document) {
    if (CBOrphanImagesWindow* previous = currentOrphanImagesWindow()) {
        previous->close();
        // With WA_DeleteOnClose, close only schedules the deletion, so the pointer is still valid
        // here; deleting at once also drops the scheduled one.
        delete previous;
    }
    auto* window = new CBOrphanImagesWindow(document, applicationMainWindow());
    currentOrphanImagesWindow() = window;
    if (QWidget* main = applicationMainWindow())
        window->move(main->geometry().center() - QPoint(window->width() / 2, window->height() / 2));
    window->show();
    window->raise();
    // Last, so that the window is already shown when the scan fills it; the constructor does not
    // scan.
    window->scan();
}

CBOrphanImagesWindow* CBOrphanImagesWindow::openInstance() { return currentOrphanImagesWindow(); }

}  // namespace trovex::ui
