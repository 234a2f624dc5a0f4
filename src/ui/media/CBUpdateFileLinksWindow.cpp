/*
 * Repairs missing file links from a modal window with a table of missing files and three kinds of
 * long work: the scan, the folder search and the update. Each work is begun on controller_ and
 * then handed to startWork, which shows the progress window and starts the steps_ timer; nextStep
 * advances it in small steps on the window's own thread, and workEnded takes over once a step
 * reports nothing more. A finished update leads into a new scan; the other works end by filling
 * the type filter and the table again.
 */
#include "ui/media/CBUpdateFileLinksWindow.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "core/registry/CBRegistries.h"
#include "core/support/CBMessageService.h"
#include "platform/UserDefaults.h"
#include "ui/QtText.h"
#include "ui/document/QtWindowController.h"

namespace trovex::ui {

namespace {

QPushButton* button(const QString& title, const QString& name) {
    auto* made = new QPushButton(title);
    made->setObjectName(name);
    return made;
}

// An empty string means that nothing was chosen; both callers then give up without a message.
QString chooseFolder(QWidget* parent, const QString& title, const QString& start) {
    QFileDialog panel(parent, title, start);
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly, true);
    panel.setOption(QFileDialog::DontUseNativeDialog, true);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return {};
    return panel.selectedFiles().front();
}

void showFailure(const std::string& message, const std::string& text) {
    CBAlert alert;
    alert.message = message;
    alert.informativeText = text;
    alert.style = CBAlertStyle::Warning;
    (void)CBMessageService::shared().runAlert(alert);
}

}  // namespace

// Builds the window and its progress window, connects them and starts the first scan at the very
// end, since startWork uses the labels, buttons and timer made here. registries_ is kept as a
// reference, so the registries must outlive the window.
CBUpdateFileLinksWindow::CBUpdateFileLinksWindow(CBDocument& document, const CBRegistries& registries, QWidget* parent)
    : QDialog(parent), registries_(registries), controller_(document, registries) {
    setObjectName(QStringLiteral("updateFileLinksWindow"));
    setWindowTitle(QStringLiteral("Update File Links"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Missing files of type:")));
    typesFilter_ = new QComboBox;
    typesFilter_->setObjectName(QStringLiteral("typesFilter"));
    top->addWidget(typesFilter_);
    top->addStretch(1);
    waitingSpinner_ = new QLabel(QStringLiteral("Working…"));
    waitingSpinner_->setObjectName(QStringLiteral("waitingSpinner"));
    waitingSpinner_->hide();
    top->addWidget(waitingSpinner_);
    layout->addLayout(top);

    // The columns stand in their registry position, whatever the order of its keys.
    std::vector<CBUpdateFilesColumnMetadata> columns;
    for (const std::string& key : registries_.updateFilesColumnMetadata())
        columns.push_back(registries_.updateFilesColumnMetadataForKey(key));
    // Keys that come with the column indexes 2, 0, 1 end up as 0, 1, 2; columns with equal indexes
    // keep the order of their keys.
    std::stable_sort(columns.begin(), columns.end(),
                     [](const auto& a, const auto& b) { return a.columnIndex < b.columnIndex; });
    table_ = new QTableWidget(0, static_cast<int>(columns.size()));
    table_->setObjectName(QStringLiteral("fileLinksTableView"));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setTextElideMode(Qt::ElideRight);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // columnKeys_ is filled in table order, so its entry n belongs to table column n; reloadTable
    // asks for the cell texts through it. A width of 0 or less leaves the table's default width.
    for (size_t index = 0; index < columns.size(); ++index) {
        columnKeys_.push_back(columns[index].columnKey);
        table_->setHorizontalHeaderItem(static_cast<int>(index),
                                        new QTableWidgetItem(qs(columns[index].columnHeader.value_or(""))));
        if (columns[index].width > 0) table_->setColumnWidth(static_cast<int>(index), columns[index].width);
    }
    layout->addWidget(table_, 1);

    auto* buttons = new QHBoxLayout;
    QPushButton* manual = button(QStringLiteral("Manual…"), QStringLiteral("manualButton"));
    QPushButton* automatic = button(QStringLiteral("Automatic…"), QStringLiteral("automaticButton"));
    updateButton_ = button(QStringLiteral("Update"), QStringLiteral("updateButton"));
    updateAllButton_ = button(QStringLiteral("Update All"), QStringLiteral("updateAllButton"));
    QPushButton* close = button(QStringLiteral("Close"), QStringLiteral("cancelButton"));
    buttons->addWidget(manual);
    buttons->addWidget(automatic);
    buttons->addStretch(1);
    buttons->addWidget(updateButton_);
    buttons->addWidget(updateAllButton_);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    resize(1180, 520);

    progressWindow_ = new QDialog(this);
    progressWindow_->setObjectName(QStringLiteral("progressWindow"));
    progressWindow_->setWindowTitle(QStringLiteral("Update File Links"));
    progressWindow_->setWindowModality(Qt::WindowModal);
    auto* progressLayout = new QVBoxLayout(progressWindow_);
    progressMessage_ = new QLabel;
    progressMessage_->setTextFormat(Qt::PlainText);
    progressMessage_->setObjectName(QStringLiteral("progressMessage"));
    itemName_ = new QLabel;
    itemName_->setTextFormat(Qt::PlainText);
    itemName_->setObjectName(QStringLiteral("itemName"));
    itemName_->setMinimumWidth(420);
    progressIndicator_ = new QProgressBar;
    progressIndicator_->setObjectName(QStringLiteral("progressIndicator"));
    progressIndicator_->setRange(0, 100);
    QPushButton* cancel = button(QStringLiteral("Cancel"), QStringLiteral("progressCancelButton"));
    progressLayout->addWidget(progressMessage_);
    progressLayout->addWidget(itemName_);
    progressLayout->addWidget(progressIndicator_);
    progressLayout->addWidget(cancel, 0, Qt::AlignRight);

    steps_ = new QTimer(this);
    // An interval of 0 fires whenever the event loop has no events waiting, so the work goes on at
    // full pace while the window still paints and Cancel still gets its clicks.
    steps_->setInterval(0);
    connect(steps_, &QTimer::timeout, this, [this] { nextStep(); });
    // Cancel only tells the controller to stop. The progress window stays up until workEnded hides
    // it, so a cancelled work passes through the same ending as a finished one.
    connect(cancel, &QPushButton::clicked, this, [this] { controller_.stop(); });
    // Escape or the title bar's close button rejects the progress window, which hides it at once;
    // without this connection the work would go on unseen.
    connect(progressWindow_, &QDialog::rejected, this, [this] { controller_.stop(); });
    // activated comes from the user's choice alone, so the changes fillTypeFilter makes to the box
    // do not filter again.
    connect(typesFilter_, &QComboBox::activated, this, [this](int) {
        controller_.filterOnType(typesFilter_->currentText().toStdString());
        reloadTable();
    });
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    connect(manual, &QPushButton::clicked, this, [this] { manualFix(); });
    connect(automatic, &QPushButton::clicked, this, [this] { automaticFix(); });
    connect(updateButton_, &QPushButton::clicked, this, [this] { update(true); });
    connect(updateAllButton_, &QPushButton::clicked, this, [this] { update(false); });
    connect(close, &QPushButton::clicked, this, [this] { reject(); });

    controller_.findMissingFileLinks();
    startWork(QStringLiteral("Scanning for Missing Files"));
}

// The work must already be begun on controller_, because its message and whether it shows a bar
// are read here. The interval is set back to 0, as the work before may have ended while it rested
// at 15 milliseconds.
void CBUpdateFileLinksWindow::startWork(const QString& title) {
    waitingSpinner_->show();
    progressWindow_->setWindowTitle(title);
    progressMessage_->setText(qs(controller_.progressMessage()));
    itemName_->clear();
    progressIndicator_->setVisible(controller_.showsProgressIndicator());
    progressIndicator_->setValue(0);
    progressWindow_->show();
    updateButtons();
    steps_->setInterval(0);
    steps_->start();
}

void CBUpdateFileLinksWindow::nextStep() {
    const bool more = controller_.step();
    // While the search's walk has nothing new the window rests between looks instead of spinning.
    steps_->setInterval(controller_.isWaiting() ? 15 : 0);
    itemName_->setText(qs(controller_.itemName()));
    // A progress of 0 leaves the bar as it stands; 0.5 sets it to 50 of 100.
    if (controller_.allItemsProgress() > 0)
        progressIndicator_->setValue(static_cast<int>(controller_.allItemsProgress() * 100));
    if (!more) workEnded();
}

void CBUpdateFileLinksWindow::workEnded() {
    // The timer stops before an alert is shown: should the alert run an event loop, nextStep would
    // otherwise be called again for a work that has ended.
    steps_->stop();
    progressWindow_->hide();
    waitingSpinner_->hide();
    // An update reports its result and goes straight into a new scan. The type filter and the
    // table are filled by that scan's own ending, hence the return.
    if (controller_.updateJustEnded()) {
        CBAlert alert;
        alert.message = "Files Updated";
        alert.informativeText = controller_.updateResultText();
        alert.style = controller_.failures().empty() ? CBAlertStyle::Informational : CBAlertStyle::Warning;
        (void)CBMessageService::shared().runAlert(alert);
        // Repaired links leave the list.
        controller_.findMissingFileLinks();
        startWork(QStringLiteral("Scanning for Missing Files"));
        return;
    }
    if (!controller_.failures().empty()) {
        std::string text;
        // One failure to a line, with no line break before the first.
        for (const std::string& failure : controller_.failures()) text += (text.empty() ? "" : "\n") + failure;
        showFailure("Some folders could not be searched", text);
    }
    fillTypeFilter();
    reloadTable();
}

void CBUpdateFileLinksWindow::fillTypeFilter() {
    typesFilter_->clear();
    for (const std::string& title : controller_.typeTitles()) typesFilter_->addItem(qs(title));
    typesFilter_->setCurrentText(qs(controller_.selectedType()));
}

// Table row n shows the controller's row n. The table does no sorting of its own, and update
// passes its row numbers straight back, so this match must hold. setItem takes the new item over
// and deletes the one it replaces.
void CBUpdateFileLinksWindow::reloadTable() {
    table_->clearSelection();
    table_->setRowCount(static_cast<int>(controller_.rowCount()));
    for (size_t row = 0; row < controller_.rowCount(); ++row)
        for (size_t column = 0; column < columnKeys_.size(); ++column)
            table_->setItem(static_cast<int>(row), static_cast<int>(column),
                            new QTableWidgetItem(qs(controller_.cellText(row, columnKeys_[column]))));
    updateButtons();
}

// Both buttons stay off while the controller is running; besides that, Update needs a selected row
// and Update All at least one row. startWork, reloadTable and each change of the selection call
// this, since these change what it looks at.
void CBUpdateFileLinksWindow::updateButtons() {
    const bool idle = !controller_.isRunning();
    updateButton_->setEnabled(idle && !table_->selectionModel()->selectedRows().isEmpty());
    updateAllButton_->setEnabled(idle && table_->rowCount() > 0);
}

// Asks for a folder and its replacement in a panel of its own, then lets the controller propose
// new folders for the missing files. The panel lives on the stack, so its fields are read before
// the method returns.
void CBUpdateFileLinksWindow::manualFix() {
    QDialog panel(this);
    panel.setObjectName(QStringLiteral("manualPanel"));
    panel.setWindowTitle(QStringLiteral("Replace a Folder"));
    auto* layout = new QVBoxLayout(&panel);
    auto* form = new QFormLayout;
    auto* current = new QLineEdit(qs(controller_.computeManualCurrentBaseFolder()));
    current->setObjectName(QStringLiteral("manualCurrentBaseFolder"));
    current->setMinimumWidth(460);
    auto* replacement = new QLineEdit(qs(CBUpdateFileLinksController::defaultManualNewBaseFolder()));
    replacement->setObjectName(QStringLiteral("manualNewBaseFolder"));
    auto* newRow = new QHBoxLayout;
    newRow->addWidget(replacement, 1);
    QPushButton* browse = button(QStringLiteral("Browse…"), QStringLiteral("browseButton"));
    newRow->addWidget(browse);
    form->addRow(QStringLiteral("Replace the folder:"), current);
    form->addRow(QStringLiteral("With the folder:"), newRow);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* cancel = button(QStringLiteral("Cancel"), QStringLiteral("manualCancelButton"));
    QPushButton* ok = button(QStringLiteral("OK"), QStringLiteral("manualOKButton"));
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(browse, &QPushButton::clicked, &panel, [&panel, replacement] {
        const QString chosen = chooseFolder(&panel, QStringLiteral("Choose the New Folder"), replacement->text());
        if (chosen.isEmpty()) return;
        // A folder picked here is stored at once, even if the panel is cancelled afterwards; one
        // typed into the field by hand is not stored here.
        replacement->setText(chosen);
        (void)platform::UserDefaults::standard().setObject(platform::Value(chosen.toStdString()),
                                                           CBUpdateFileLinksController::kReplacePathKey);
    });
    connect(ok, &QPushButton::clicked, &panel, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, &panel, &QDialog::reject);
    // Centred across the window and level with its top: for a window 1180 wide at x 100 the centre
    // is 689, so a panel 600 wide goes to x 389.
    panel.move(geometry().center().x() - panel.sizeHint().width() / 2, geometry().top());
    current->setFocus();
    if (panel.exec() != QDialog::Accepted) return;
    const std::string currentBase = current->text().trimmed().toStdString();
    const std::string newBase = replacement->text().trimmed().toStdString();
    // A stored path is a full one: a folder that is not could never be found again.
    if (newBase.empty() || (newBase.front() != '/' && newBase.front() != '~')) {
        showFailure("Nothing was replaced",
                    "The new folder must be a full path, starting with \"/\" or \"~\": \"" + newBase + "\".");
        return;
    }
    const size_t proposed = controller_.applyManualReplacement(currentBase, newBase);
    reloadTable();
    if (proposed == 0)
        showFailure("Nothing was replaced", "No missing file shown lies in \"" + currentBase +
                                                "\" (letter case counts), so no new folder is proposed. The folder "
                                                "to replace is the beginning of an Old Folder.");
}

void CBUpdateFileLinksWindow::automaticFix() {
    const QString folder = chooseFolder(this, QStringLiteral("Choose a Folder to Search"), QString());
    if (folder.isEmpty()) return;
    std::string error;
    // A refused folder leaves the reason in error; no work was begun then, so startWork must not
    // run.
    if (!controller_.startAutomaticSearch(folder.toStdString(), &error)) {
        showFailure("The folder could not be searched", error);
        return;
    }
    startWork(QStringLiteral("Searching for Files"));
}

void CBUpdateFileLinksWindow::update(bool selectedOnly) {
    // The row numbers are taken before the question is asked, so the text that asks and the update
    // that follows speak of the same rows.
    std::set<size_t> selected;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        selected.insert(static_cast<size_t>(index.row()));
    CBAlert alert;
    alert.message = "Confirm update";
    alert.informativeText = controller_.confirmationText(selectedOnly, selected);
    // runAlert answers with the position of the button: 0 is No, 1 is Yes. Closing the alert
    // counts as 0, so only a pushed Yes goes on.
    alert.buttons = {"No", "Yes"};
    alert.closeAnswer = 0;
    if (CBMessageService::shared().runAlert(alert) != 1) return;
    controller_.startUpdate(selectedOnly, selected);
    startWork(QStringLiteral("Updating File Links"));
}

// The window and its controller live on the stack for the length of exec(). Without a main window
// it opens with no parent and where the window system puts it.
void CBUpdateFileLinksWindow::runModal(CBDocument& document, const CBRegistries& registries) {
    CBUpdateFileLinksWindow window(document, registries, applicationMainWindow());
    if (QWidget* main = applicationMainWindow())
        window.move(main->geometry().center() - QPoint(window.width() / 2, window.height() / 2));
    window.exec();
}

}  // namespace trovex::ui
