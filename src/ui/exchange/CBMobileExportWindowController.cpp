/*
 * Runs the window that sends the open database's items to a mobile device or into a zip file.
 * awakeFromNib fills the built window, starts the device browser and creates the exporter; from
 * then on refresh derives the message and the enabled states from the current choices. Starting an
 * export either hands a full replace straight to startBuilder or, for an update, compares the
 * items with the device's saved record and opens a list of changes whose ticked rows are sent.
 * changes_ is the state behind that list, and exportDidEnd closes the progress sheet and reports
 * the result.
 */
#include "ui/exchange/CBMobileExportWindowController.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/exchange/CBXMLExport.h"
#include "core/model/CBItem.h"
#include "core/model/CBSyncCollectible.h"
#include "core/moviemodel/CBSyncMovie.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "core/support/NSFileManagerAdditions.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/net/FixedServiceBrowser.h"
#include "platform/store/ManagedObjectContext.h"
#include "ui/CBWorkspace.h"
#include "ui/browse/CBProgressWindow.h"
#include "ui/exchange/CBExchangeFileChooser.h"
#include "ui/exchange/CBExchangeWindows.h"

namespace trovex::ui {

namespace {

constexpr const char* kPreferencesExportZipDirectory = "kPreferencesExportZipDirectory";
// The path under this key is what isDatabaseSameAsLast compares with the open document.
constexpr const char* kMobilePreviousDatabase = "previousDatabasePathName";
// "host:port" of a phone receiver to list instead of browsing the network (a stand-in on a known machine).
constexpr const char* kServiceHostPhone = "kServiceHostPhone";
constexpr const char* kNoChanges = "No changes to export";

// Gives a fixed one-entry browser when the setting holds an address that parses. A missing setting
// and one that does not parse both end in nullptr.
std::unique_ptr<platform::net::ServiceBrowser> defaultBrowser() {
    std::string host;
    uint16_t port = 0;
    std::optional<std::string> address = platform::UserDefaults::standard().stringForKey(kServiceHostPhone);
    if (address && platform::net::FixedServiceBrowser::parseAddress(*address, host, port))
        return std::make_unique<platform::net::FixedServiceBrowser>(
            "Receiver", host, port, std::map<std::string, std::string>{{"type", "movie"}, {"device", "androidhires"}});
    return nullptr;  // the system's
}

// Two radio buttons answering 0 and 1.
QButtonGroup* radioChoice(QWidget* owner, QRadioButton* zero, QRadioButton* one) {
    auto* group = new QButtonGroup(owner);
    group->addButton(zero, 0);
    group->addButton(one, 1);
    return group;
}

// The rows of one kind of change and how many of them are ticked.
std::pair<size_t, size_t> kindCounts(const CBSyncRows& changes, uint64_t status) {
    size_t total = 0;
    size_t ticked = 0;
    for (const auto& row : changes) {
        // A kind without rows gives {0, 0}, which callers must tell apart from "all ticked"
        // because both numbers are equal there too.
        if (row->syncStatus() != status) continue;
        ++total;
        if (row->toProcess()) ++ticked;
    }
    return {total, ticked};
}

QColor rowColor(CBSyncRowColor color) {
    switch (color) {
        case CBSyncRowColor::Green: return QColor(0, 128, 0);
        case CBSyncRowColor::Orange: return QColor(210, 110, 0);
        case CBSyncRowColor::Red: return QColor(200, 0, 0);
        // Plain rows leave the switch and get the black below, which also covers a value outside
        // the enum.
        case CBSyncRowColor::ControlText: break;
    }
    return QColor(Qt::black);
}

}  // namespace

// Answers a reference to one static function, so a caller can assign a replacement through it. It
// is read in awakeFromNib, so it has to be set before the window loads; while it is empty,
// defaultBrowser is used.
std::function<std::unique_ptr<platform::net::ServiceBrowser>()>& CBMobileExportWindowController::browserFactory() {
    static std::function<std::unique_ptr<platform::net::ServiceBrowser>()> factory;
    return factory;
}

// Works like browserFactory: a replaceable static that is read once per window in awakeFromNib.
// While it is empty, the application support folder is used.
std::function<std::string()>& CBMobileExportWindowController::supportFolder() {
    static std::function<std::string()> folder;
    return folder;
}

// Cuts the links back to this controller before its members go. The exporter loses its parent
// before it is destroyed, so it cannot reach a half-destroyed controller through it, and the
// browser's callback, which captured this, is cleared.
CBMobileExportWindowController::~CBMobileExportWindowController() {
    if (mobileExport_) mobileExport_->setParent(nullptr);
    mobileExport_.reset();
    if (serviceBrowser_) serviceBrowser_->servicesChanged = nullptr;
}

void CBMobileExportWindowController::runMobileExport(CBApplication& application) {
    CBExchangeWindows::runModalOnOpenDatabase<CBMobileExportWindowController>(application);
}

void CBMobileExportWindowController::install(CBApplication& application) {
    // The registered lambda holds this address for as long as the command exists, so the
    // application must outlive it.
    CBApplication* app = &application;
    CBSubsystemSeams::shared().registerWindowCommand("runMobileExport:", [app] { runMobileExport(*app); });
}

// Creates the widgets and connects them, but leaves out whatever depends on the database: the
// window title, the items box and its two radio texts, and the link's text are filled in by
// awakeFromNib. The changes panel is built here as well, hidden until an update finds something to
// show.
QWidget* CBMobileExportWindowController::buildWindow() {
    auto* w = new QWidget(nullptr, Qt::Dialog);
    w->setObjectName(QStringLiteral("mobileExportWindow"));
    auto* layout = new QVBoxLayout(w);

    auto* target = new QGroupBox(QStringLiteral("Export to"), w);
    auto* targetLayout = new QVBoxLayout(target);
    deviceRadio_ = new QRadioButton(QStringLiteral("Mobile device"), target);
    zipRadio_ = new QRadioButton(QStringLiteral("Zip file"), target);
    // The ids 0 and 1 match what the radio getters answer: 0 for device, all and replace, 1 for
    // zip file, selected and update.
    QButtonGroup* targetGroup = radioChoice(w, deviceRadio_, zipRadio_);
    targetLayout->addWidget(deviceRadio_);
    deviceList_ = new QListWidget(target);
    deviceList_->setObjectName(QStringLiteral("deviceList"));
    deviceList_->setMinimumHeight(90);
    targetLayout->addWidget(deviceList_);
    auto* helpRow = new QHBoxLayout;
    cannotFindDeviceLabel_ = new QLabel(QStringLiteral("Cannot find your device?"), target);
    QFont underlined = cannotFindDeviceLabel_->font();
    underlined.setUnderline(true);
    cannotFindDeviceLabel_->setFont(underlined);
    cannotFindDeviceButton_ = new QPushButton(QStringLiteral("?"), target);
    helpRow->addWidget(cannotFindDeviceLabel_);
    helpRow->addWidget(cannotFindDeviceButton_);
    helpRow->addStretch(1);
    targetLayout->addLayout(helpRow);
    targetLayout->addWidget(zipRadio_);
    auto* folderRow = new QHBoxLayout;
    zipFolderField_ = new QLineEdit(target);
    zipFolderField_->setMinimumWidth(300);
    browseButton_ = new QPushButton(QStringLiteral("Browse…"), target);
    folderRow->addWidget(zipFolderField_, 1);
    folderRow->addWidget(browseButton_);
    targetLayout->addLayout(folderRow);
    layout->addWidget(target);

    itemsBox_ = new QGroupBox(w);
    auto* items = itemsBox_.data();
    auto* itemsLayout = new QVBoxLayout(items);
    allRadio_ = new QRadioButton(items);
    selectedRadio_ = new QRadioButton(items);
    QButtonGroup* itemsGroup = radioChoice(w, allRadio_, selectedRadio_);
    itemsLayout->addWidget(allRadio_);
    itemsLayout->addWidget(selectedRadio_);
    layout->addWidget(items);

    auto* kind = new QGroupBox(QStringLiteral("Collection on the device"), w);
    auto* kindLayout = new QHBoxLayout(kind);
    replaceRadio_ = new QRadioButton(QStringLiteral("Replace"), kind);
    updateRadio_ = new QRadioButton(QStringLiteral("Update"), kind);
    QButtonGroup* kindGroup = radioChoice(w, replaceRadio_, updateRadio_);
    kindLayout->addWidget(replaceRadio_);
    kindLayout->addWidget(updateRadio_);
    kindLayout->addStretch(1);
    layout->addWidget(kind);

    messageLabel_ = new QLabel(w);
    messageLabel_->setTextFormat(Qt::PlainText);
    messageLabel_->setObjectName(QStringLiteral("messageLabel"));
    messageLabel_->setWordWrap(true);
    layout->addWidget(messageLabel_);

    auto* buttons = new QHBoxLayout;
    auto* link = new QPushButton(w);
    // awakeFromNib finds the button by this name to give it its text, so the two strings must stay
    // the same.
    link->setObjectName(QStringLiteral("hyperlinkButton"));
    link->setFlat(true);
    buttons->addWidget(link);
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), w);
    exportButton_ = new QPushButton(QStringLiteral("Start export"), w);
    exportButton_->setDefault(true);
    buttons->addWidget(close);
    buttons->addWidget(exportButton_);
    layout->addLayout(buttons);

    QObject* ctx = context();
    // idClicked comes from user clicks only, not from setChecked. Setters that change a radio in
    // code therefore call refresh themselves where it matters.
    for (QButtonGroup* group : {targetGroup, itemsGroup, kindGroup})
        QObject::connect(group, &QButtonGroup::idClicked, ctx, [this](int) { refresh(); });
    QObject::connect(deviceList_, &QListWidget::currentRowChanged, ctx, [this](int) { refresh(); });
    // editingFinished comes on Return or when the field loses focus, so the preference is written
    // once per edit and not at each keystroke.
    QObject::connect(zipFolderField_, &QLineEdit::editingFinished, ctx,
                     [this] { setExportZipFileDirectory(zipFolderField_->text().toStdString()); });
    QObject::connect(browseButton_, &QPushButton::clicked, ctx, [this] { browseButtonClicked(); });
    QObject::connect(exportButton_, &QPushButton::clicked, ctx, [this] { startExportClicked(); });
    QObject::connect(close, &QPushButton::clicked, ctx, [this] {
        if (QWidget* window = this->window()) window->close();
    });
    QObject::connect(link, &QPushButton::clicked, ctx, [this] {
        // The delegate is looked up at the click, not when the window is built, because the root
        // document may not be there yet at that time.
        CBApplicationDelegate* delegate = rootDocument() ? rootDocument()->application().delegate() : nullptr;
        if (delegate) (void)CBWorkspace::openURL(QUrl(QString::fromStdString(delegate->mobileAppURLString())));
    });
    QObject::connect(cannotFindDeviceButton_, &QPushButton::clicked, ctx, [this] {
        CBApplicationDelegate* delegate = rootDocument() ? rootDocument()->application().delegate() : nullptr;
        if (!delegate) return;
        std::string name = delegate->applicationName();
        // The lower-cased application name becomes one part of the manual's path, so "Abc" gives
        // "/abc/manual/...". The lambda takes unsigned char because tolower is undefined for
        // negative char values, which bytes above 127 can be.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        (void)CBWorkspace::openURL(QUrl(QString::fromStdString(
            CBMovieApplicationDelegate::serviceHost(CBMovieApplicationDelegate::Service::MakerSite) + "/" + name +
            "/manual/macos/topic/export-to-kwo-mobile-device-not-found")));
    });
    changesPanel_ = buildChangesPanel();
    return w;
}

// Builds the list of changes shown before an update: one table row per entry of changes_, in the
// same order, and below it a checkbox and a count for each kind. Handlers find their entry by row
// number, so the table must not be sorted or reordered separately from changes_.
QDialog* CBMobileExportWindowController::buildChangesPanel() {
    auto* panel = new QDialog(window());
    panel->setObjectName(QStringLiteral("changesPanel"));
    panel->setWindowModality(Qt::WindowModal);
    panel->setWindowTitle(QStringLiteral("Changes"));
    auto* layout = new QVBoxLayout(panel);
    changesTable_ = new QTableWidget(0, 4, panel);
    changesTable_->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("Title"), QStringLiteral("Year"), QStringLiteral("Barcode")});
    changesTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    changesTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Column 1, the title, takes the spare width.
    changesTable_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    changesTable_->verticalHeader()->hide();
    changesTable_->setMinimumSize(480, 240);
    layout->addWidget(changesTable_);
    static const char* const titles[] = {"Additions", "Updates", "Removals"};
    for (int i = 0; i < 3; ++i) {
        auto* row = new QHBoxLayout;
        kindCheckboxes_[i] = new QCheckBox(QString::fromUtf8(titles[i]), panel);
        kindCheckboxes_[i]->setTristate(true);
        kindLabels_[i] = new QLabel(panel);
        kindLabels_[i]->setTextFormat(Qt::PlainText);
        row->addWidget(kindCheckboxes_[i]);
        row->addWidget(kindLabels_[i]);
        row->addStretch(1);
        layout->addLayout(row);
        // Index 0, 1 and 2 stand for sync status 1, 2 and 3, so additions are 1, updates 2 and
        // removals 3. The other methods use status - 1 to get back to the array index, which makes
        // the order of titles significant.
        const auto status = static_cast<uint64_t>(i + 1);
        // A click ticks every row of the kind unless all are ticked already.
        QObject::connect(kindCheckboxes_[i], &QCheckBox::clicked, context(),
                         [this, status] { setKindCheckbox(status, kindCheckbox(status) == 1 ? 0 : 1); });
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), panel);
    changesExportButton_ = new QPushButton(QStringLiteral("Export"), panel);
    changesExportButton_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(changesExportButton_);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, context(), [this] { changesCancelButtonClicked(); });
    QObject::connect(changesExportButton_, &QPushButton::clicked, context(), [this] { changesExportButtonClicked(); });
    QObject::connect(changesTable_, &QTableWidget::itemChanged, context(), [this](QTableWidgetItem* item) {
        // Ticks set from code also raise itemChanged, and fillingTable_ keeps those from being
        // written back. Only column 0 carries a tick, and the row check covers a table that is
        // longer than changes_.
        if (fillingTable_ || item->column() != 0 || item->row() >= static_cast<int>(changes_.size())) return;
        changes_[static_cast<size_t>(item->row())]->setToProcess(item->checkState() == Qt::Checked);
        refreshChangeCounts();
    });
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), changesTable_);
    // With this context the shortcut works only while the table itself has the focus, so the space
    // bar still presses a focused button or checkbox in the panel.
    space->setContext(Qt::WidgetShortcut);
    QObject::connect(space, &QShortcut::activated, context(), [this] { spaceBarPressed(); });
    return panel;
}

// Connects the built widgets to the root document, which must be set before the window is loaded;
// without one nothing is set up. The order matters: items_ has to exist before the radio texts are
// read from it, and the closing reloadDevices does the first full refresh, once the browser, the
// exporter, the folder and the radios are in place.
void CBMobileExportWindowController::awakeFromNib() {
    CBDocument* document = rootDocument();
    if (!document) return;
    CBApplicationDelegate* delegate = document->application().delegate();
    if (QWidget* w = window())
        w->setWindowTitle(QString::fromStdString(delegate ? delegate->kwoExportWindowTitle() : "Export"));
    if (auto* link = window()->findChild<QPushButton*>(QStringLiteral("hyperlinkButton")))
        link->setText(QString::fromStdString(delegate ? delegate->mobileAppURLTitle() : ""));
    // "All" is every movie of the database, whichever collection tab the main window shows: a replace makes the
    // phone's collection exactly what is sent, and an update compares the phone's record with it.
    items_ = std::make_unique<CBExportItems>(*document, CBExportItems::Scope::WholeDatabase);
    std::unique_ptr<platform::net::ServiceBrowser> browser = browserFactory() ? browserFactory()() : defaultBrowser();
    serviceBrowser_ = std::make_unique<CBServiceBrowser>(std::move(browser));
    // Set before start(), so a device reported while the browser starts is not missed.
    serviceBrowser_->servicesChanged = [this] { reloadDevices(); };
    // Without a daemon the list stays empty: "No devices found", and the zip file still works.
    (void)serviceBrowser_->start();
    // The exporter's folder comes from the replacement function if one is set, then from the
    // application support directory, and from the desktop when that has no value.
    std::string folder =
        supportFolder()
            ? supportFolder()()
            : NSFileManagerAdditions::applicationSupportDirectory().value_or(platform::Paths::desktopFolder());
    mobileExport_ = std::make_unique<CBMobileExport>(document->shared_from_this(), folder);
    // Makes this controller the exporter's parent; the destructor undoes it before the exporter
    // goes.
    mobileExport_->setParent(this);
    std::optional<std::string> stored = platform::UserDefaults::standard().stringForKey(kPreferencesExportZipDirectory);
    // Assigned directly and not through setExportZipFileDirectory, because that would write the
    // desktop default into the preferences just by opening the window. setText does not raise
    // editingFinished, so the line below does not store it either.
    exportZipFileDirectory_ = stored ? *stored : platform::Paths::desktopFolder();
    zipFolderField_->setText(QString::fromStdString(exportZipFileDirectory_));
    itemsBox_->setTitle(QString::fromStdString(itemsToExportMessage()));
    allRadio_->setText(QString::fromStdString(items_->allItemsString()));
    selectedRadio_->setText(QString::fromStdString(items_->selectedItemsString()));
    selectedRadio_->setEnabled(items_->selectedItemsEnabled());
    setSelectedAllSelectedRadio(items_->initialAllSelectedRadioStatus());
    deviceRadio_->setChecked(true);
    replaceRadio_->setChecked(true);
    reloadDevices();
}

// ---- Choices ----

int64_t CBMobileExportWindowController::selectedDeviceFileRadio() const {
    // Before the window is built there is no radio button, and the answer is 0, the device.
    return zipRadio_ && zipRadio_->isChecked() ? 1 : 0;
}
// Only 1 chooses the zip file; any other value chooses the device. setChecked raises no idClicked,
// so refresh is called by hand to update the message, the folder field and the buttons.
void CBMobileExportWindowController::setSelectedDeviceFileRadio(int64_t value) {
    (value == 1 ? zipRadio_ : deviceRadio_)->setChecked(true);
    refresh();
}
int64_t CBMobileExportWindowController::selectedAllSelectedRadio() const {
    return selectedRadio_ && selectedRadio_->isChecked() ? 1 : 0;
}
// Needs no refresh, because neither the message nor any enabled state depends on this choice.
// startExportClicked reads it when the export begins.
void CBMobileExportWindowController::setSelectedAllSelectedRadio(int64_t value) {
    (value == 1 ? selectedRadio_ : allRadio_)->setChecked(true);
}
int64_t CBMobileExportWindowController::selectedReplaceUpdateRadio() const {
    return updateRadio_ && updateRadio_->isChecked() ? 1 : 0;
}
void CBMobileExportWindowController::setSelectedReplaceUpdateRadio(int64_t value) {
    (value == 1 ? updateRadio_ : replaceRadio_)->setChecked(true);
    refresh();
}
// A changed row raises currentRowChanged, which is connected to refresh, so no call is needed
// here.
void CBMobileExportWindowController::selectDevice(int index) { deviceList_->setCurrentRow(index); }

// The one place that changes the folder after loading: it keeps the member, the stored preference
// and the field in step, then refreshes because an empty folder disables the export button.
void CBMobileExportWindowController::setExportZipFileDirectory(const std::string& folder) {
    exportZipFileDirectory_ = folder;
    (void)platform::UserDefaults::standard().setObject(platform::Value(folder), kPreferencesExportZipDirectory);
    // When the call comes from the field itself the text is already equal, and skipping setText
    // leaves the cursor where it is.
    if (zipFolderField_ && zipFolderField_->text().toStdString() != folder)
        zipFolderField_->setText(QString::fromStdString(folder));
    refresh();
}

void CBMobileExportWindowController::browseButtonClicked() {
    // A cancelled chooser gives nullopt, and the current folder stays.
    if (std::optional<std::string> folder =
            CBExchangeFileChooser::choose(window(), CBExchangeFileChooser::Kind::Folder, "", exportZipFileDirectory_))
        setExportZipFileDirectory(*folder);
}

// ---- What the window shows ----

std::shared_ptr<CBMobileDevice> CBMobileExportWindowController::currentSelectedDevice() const {
    // The list row is used directly as an index into the browser's services, so both must have the
    // same order; reloadDevices fills the list that way. A row of -1 (nothing selected) or one
    // past the end gives null.
    if (!serviceBrowser_ || !deviceList_) return nullptr;
    const int row = deviceList_->currentRow();
    const auto& services = serviceBrowser_->services();
    if (row < 0 || row >= static_cast<int>(services.size())) return nullptr;
    return services[static_cast<size_t>(row)];
}

// True only when the stored path and the document's file URL both exist and are equal. A document
// without a file URL, or a first export with nothing stored, counts as different.
bool CBMobileExportWindowController::isDatabaseSameAsLast() const {
    CBDocument* document = rootDocument();
    std::optional<std::string> previous = platform::UserDefaults::standard().stringForKey(kMobilePreviousDatabase);
    return document && previous && document->fileURL() && *previous == *document->fileURL();
}

// Looks for a saved export record of this database under the device's host name, so a device that
// appears under another host name counts as new.
bool CBMobileExportWindowController::isDeviceSameAsLast() const {
    std::shared_ptr<CBMobileDevice> device = currentSelectedDevice();
    CBDocument* document = rootDocument();
    return device && document && CBSavedMobileDevice::lastExport(*document, device->hostName()).has_value();
}

// The first case that applies wins, so the order sets the priority. With a device selected, a
// different database is reported before an invalid device, and a missing earlier export comes
// last. Changing the order changes which reason the user sees when several hold.
std::string CBMobileExportWindowController::message() const {
    if (selectedDeviceFileRadio() == 1)
        return "Only possible to replace collection when exporting to file. Click 'Start export' to export your "
               "collection.";
    if (!serviceBrowser_ || serviceBrowser_->services().empty()) return "No devices found";
    std::shared_ptr<CBMobileDevice> device = currentSelectedDevice();
    if (!device) return "---";
    if (!isDatabaseSameAsLast())
        return "Collection is different than with the last export. Only possible to replace collection.";
    if (!device->isValid()) return "Invalid KWO mobile application selected.";
    if (!isDeviceSameAsLast())
        return "No export has been made to this device yet. Only possible to replace collection.";
    return "Click 'Start export' to export your collection.";
}

std::string CBMobileExportWindowController::itemsToExportMessage() const {
    CBDocument* document = rootDocument();
    CBApplicationDelegate* delegate = document ? document->application().delegate() : nullptr;
    return (delegate ? delegate->collectiblesName() : std::string("Items")) + " to export";
}

// A zip export needs only a folder text that is not empty; a device export needs a selected device
// that is valid.
bool CBMobileExportWindowController::exportButtonEnabled() const {
    if (selectedDeviceFileRadio() == 1) return !exportZipFileDirectory_.empty();
    std::shared_ptr<CBMobileDevice> device = currentSelectedDevice();
    return device && device->isValid();
}

// An update builds on the record of an earlier export, so it needs a device as target, the same
// database as last time and a record for that device. If one fails, both radios are disabled, and
// startExportClicked sends a replace even when Update is still checked.
bool CBMobileExportWindowController::replaceUpdateEnabled() const {
    return selectedDeviceFileRadio() == 0 && isDatabaseSameAsLast() && isDeviceSameAsLast();
}

// Recomputes what the window shows from the current state and stores nothing, so it can be called
// after any change and as often as needed. The check on messageLabel_ covers calls made before the
// widgets exist.
void CBMobileExportWindowController::refresh() {
    if (!messageLabel_) return;
    messageLabel_->setText(QString::fromStdString(message()));
    const bool noDevices = selectedDeviceFileRadio() == 0 && (!serviceBrowser_ || serviceBrowser_->services().empty());
    cannotFindDeviceLabel_->setVisible(noDevices);
    cannotFindDeviceButton_->setVisible(noDevices);
    // Stays disabled while an export runs, even if the choices are valid; exportDidEnd calls
    // refresh to look again.
    exportButton_->setEnabled(exportButtonEnabled() && !(mobileExport_ && mobileExport_->isRunning()));
    const bool updatable = replaceUpdateEnabled();
    replaceRadio_->setEnabled(updatable);
    updateRadio_->setEnabled(updatable);
    zipFolderField_->setEnabled(selectedDeviceFileRadio() == 1);
    browseButton_->setEnabled(selectedDeviceFileRadio() == 1);
}

void CBMobileExportWindowController::reloadDevices() {
    if (!deviceList_ || !serviceBrowser_) return;
    std::shared_ptr<CBMobileDevice> selected = currentSelectedDevice();
    // clear, addItem and setCurrentRow would each be able to raise currentRowChanged and so
    // refresh on a half-filled list. The signals are held back, and refresh runs once at the end
    // instead.
    const QSignalBlocker blocker(deviceList_);
    deviceList_->clear();
    int selectedRow = -1;
    const auto& services = serviceBrowser_->services();
    for (size_t i = 0; i < services.size(); ++i) {
        deviceList_->addItem(QString::fromStdString(services[i]->displayName()));
        if (services[i] == selected) selectedRow = static_cast<int>(i);
    }
    // The first phone found is chosen until the user picks another.
    if (selectedRow < 0 && !services.empty()) selectedRow = 0;
    // With no services the row is -1, so nothing is selected and message() answers "No devices
    // found".
    deviceList_->setCurrentRow(selectedRow);
    refresh();
}

// ---- Export ----

void CBMobileExportWindowController::startExportClicked() {
    CBDocument* document = rootDocument();
    // Repeats the conditions that enable the button, so a call that does not come from the button
    // cannot start a second export or one without a target.
    if (!document || !mobileExport_ || mobileExport_->isRunning() || !exportButtonEnabled()) return;
    // The progress window is created once and used again for later exports and for the second
    // stage of an update.
    if (!progressWindow_) progressWindow_ = new CBProgressWindow(window());
    progressWindow_->beginSheet(QStringLiteral("Processing changes"), [this] { exportSheetCancelButtonClicked(); });
    updateProgress(std::string("Processing changes"), false, 0.1);

    platform::ManagedObjectContext& context = *document->managedObjectContext();
    std::vector<platform::ManagedObjectPtr> items;
    // An identifier for which the context gives no object is left out.
    for (const platform::ManagedObjectID& id : items_->collectiblesToExport(selectedAllSelectedRadio()))
        if (platform::ManagedObjectPtr item = context.objectWithID(id)) items.push_back(std::move(item));
    // Sorts by unique ID, so the order does not depend on how the items were listed: 12, 3, 7
    // become 3, 7, 12. The cast is unchecked, so the objects must all be CBItem.
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        return static_cast<CBItem*>(a.get())->uniqueIDValue() < static_cast<CBItem*>(b.get())->uniqueIDValue();
    });
    // Drops what an earlier comparison left behind, so a replace or a new update does not start
    // with old rows.
    changes_.clear();
    chosenItems_.clear();

    // Update only where it is offered; everything else is sent as a replace.
    std::shared_ptr<CBMobileDevice> device = currentSelectedDevice();
    std::optional<CBSavedMobileDevice> record;
    if (selectedReplaceUpdateRadio() == 1 && replaceUpdateEnabled() && device)
        record = CBSavedMobileDevice::lastExport(*document, device->hostName());
    // Without a record everything chosen goes out as inserts. The progress sheet stays up here,
    // because startBuilder continues under it and exportDidEnd takes it down.
    if (!record) {
        CBMobileExportRequest request;
        request.inserts = CBExportItems::identifiers(items);
        startBuilder(std::move(request));
        return;
    }
    // Remembers the object behind each unique ID. The resolved changes name items by unique ID,
    // while the request wants object IDs, and objectIDs does that lookup later.
    for (const auto& item : items) chosenItems_[static_cast<CBItem*>(item.get())->uniqueIDValue()] = item->objectID();
    // The comparison reports only a fraction; passing nullopt leaves the message out of each
    // report.
    changes_ = calculateChanges(items, *record, [this](double value) { updateProgress(std::nullopt, false, value); });
    // The sheet has to go before the alert or the changes panel is shown on the same window.
    progressWindow_->endSheet();
    if (changes_.empty()) {
        CB_DEBUG(kNoChanges);
        showError(kNoChanges);
        return;
    }
    fillChangesTable();
    // open() returns at once. The update goes on in changesExportButtonClicked, so changes_ and
    // chosenItems_ must stay untouched while the panel is open.
    changesPanel_->open();
}

// Translates unique IDs through chosenItems_, keeping their order. An ID that is not in the map is
// skipped: with 3 and 7 in the map, asking for 3 and 9 gives one result.
std::vector<platform::ManagedObjectID> CBMobileExportWindowController::objectIDs(
    const std::vector<int64_t>& uniqueIDs) const {
    std::vector<platform::ManagedObjectID> ids;
    for (int64_t id : uniqueIDs)
        if (auto found = chosenItems_.find(id); found != chosenItems_.end()) ids.push_back(found->second);
    return ids;
}

// Second half of an update: turns the ticked rows into a request and starts it. If the ticks
// resolve to nothing, the user is told so and the panel stays open for another choice.
void CBMobileExportWindowController::changesExportButtonClicked() {
    CBResolvedChanges resolved = resolveTickedRows(changes_);
    if (resolved.empty()) {
        CB_DEBUG(kNoChanges);
        showError(kNoChanges);
        return;
    }
    // Hidden before the progress sheet begins, since both are shown on the same window.
    changesPanel_->hide();
    CBMobileExportRequest request;
    request.update = true;
    request.inserts = objectIDs(resolved.insertIDs);
    request.updates = objectIDs(resolved.updateIDs);
    // Passed on as resolved and not through objectIDs, because a removed item need not be among
    // the items chosen for this export.
    request.deletes = resolved.deletes;
    // The request gets the complete list, unticked rows included, next to the resolved IDs.
    request.changes = changes_;
    if (!progressWindow_) progressWindow_ = new CBProgressWindow(window());
    progressWindow_->beginSheet(QStringLiteral("Processing changes"), [this] { exportSheetCancelButtonClicked(); });
    startBuilder(std::move(request));
}

void CBMobileExportWindowController::changesCancelButtonClicked() {
    if (changesPanel_) changesPanel_->hide();
}

// Common end of both ways to export. The caller fills in what to send, and the target, folder and
// device are read from the window here. progressWindow_ must exist and its sheet be open, as both
// callers see to.
void CBMobileExportWindowController::startBuilder(CBMobileExportRequest request) {
    request.toZipFile = selectedDeviceFileRadio() == 1;
    request.zipFileDirectory = exportZipFileDirectory_;
    request.device = currentSelectedDevice();
    // When the exporter refuses to start, the sheet is closed here. After a good start it stays
    // until exportDidEnd, and the refresh below disables the export button while the exporter
    // runs.
    if (!mobileExport_->startExport(std::move(request))) {
        progressWindow_->endSheet();
        return;
    }
    refresh();
}

// Passes the wish on to the exporter and leaves the sheet up; exportDidEnd is what closes it after
// a build.
void CBMobileExportWindowController::exportSheetCancelButtonClicked() {
    if (mobileExport_) mobileExport_->cancel();
}

void CBMobileExportWindowController::updateProgress(const std::optional<std::string>& message, bool indeterminate,
                                                    double value) {
    if (!progressWindow_) return;
    platform::Value::Dictionary report{{"progress", platform::Value(value)},
                                       {"indeterminate", platform::Value(indeterminate)}};
    // The message is only part of the report when there is one, so a caller can send a new
    // fraction alone.
    if (message && !message->empty()) report["message"] = platform::Value(*message);
    progressWindow_->setProgress(report);
}

// The sheet is closed and the buttons refreshed before any alert, so the window behind the alert
// shows its final state. Only Failed and Delivered lead to an alert; another outcome ends quietly.
void CBMobileExportWindowController::exportDidEnd(CBMobileExport::Outcome outcome, const std::string& error) {
    if (progressWindow_) progressWindow_->endSheet();
    refresh();
    if (outcome == CBMobileExport::Outcome::Failed) showError(error);
    if (outcome == CBMobileExport::Outcome::Delivered) {
        std::string done = selectedDeviceFileRadio() == 1 ? "The collection was written to the zip file."
                                                          : "The phone has received the collection.";
        // Even a delivered export can have held something back, so the success text then gets a
        // second sentence that names it.
        if (const std::vector<std::string> heldBack =
                mobileExport_ ? mobileExport_->heldBack() : std::vector<std::string>();
            !heldBack.empty())
            done += " " + CBXMLExport::heldBackSentence(heldBack, "Left out of the phone's package",
                                                        "the next package then carries them");
        CBExchangeWindows::reportExportFinished(done);
    }
}

void CBMobileExportWindowController::showError(const std::string& text) {
    CBAlert alert;
    alert.informativeText = text;
    alert.buttons = {"OK"};
    alert.style = CBAlertStyle::Warning;
    (void)CBMessageService::shared().runAlert(alert);
}

// ---- The change list ----

void CBMobileExportWindowController::fillChangesTable() {
    // Filling cells raises itemChanged, whose handler would write ticks back into changes_. The
    // flag keeps it out until all rows are in place.
    fillingTable_ = true;
    changesTable_->setRowCount(static_cast<int>(changes_.size()));
    for (size_t i = 0; i < changes_.size(); ++i) {
        const auto& row = changes_[i];
        // Title and barcode exist only for movie rows. For another kind of row the cast gives
        // null, those two cells stay blank, and the year comes from the row itself.
        auto* movie = dynamic_cast<CBSyncMovie*>(row.get());
        const QColor color = rowColor(row->textColor());
        auto* tick = new QTableWidgetItem;
        tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        tick->setCheckState(row->toProcess() ? Qt::Checked : Qt::Unchecked);
        changesTable_->setItem(static_cast<int>(i), 0, tick);
        const std::optional<std::string> texts[] = {movie ? movie->title() : std::nullopt,
                                                    movie ? movie->year() : row->Year(),
                                                    movie ? movie->upc() : std::nullopt};
        // Column 0 holds the tick, so columns 1 to 3 take texts 0 to 2. A missing value becomes an
        // empty cell.
        for (int column = 1; column <= 3; ++column) {
            auto* cell = new QTableWidgetItem(QString::fromStdString(texts[column - 1].value_or("")));
            cell->setForeground(color);
            changesTable_->setItem(static_cast<int>(i), column, cell);
        }
    }
    fillingTable_ = false;
    for (uint64_t status = 1; status <= 3; ++status) {
        // A kind without rows has nothing to tick, so its checkbox is disabled.
        kindCheckboxes_[status - 1]->setEnabled(kindCounts(changes_, status).first > 0);
    }
    refreshChangeCounts();
}

// Answers 1 for all ticked, 0 for none and -1 for some. Of five rows, 5 ticked give 1, 2 give -1
// and 0 give 0. The test total > 0 makes an empty kind answer 0 and not 1, which
// changesExportButtonEnabled relies on.
int CBMobileExportWindowController::kindCheckbox(uint64_t status) const {
    const auto [total, ticked] = kindCounts(changes_, status);
    if (total > 0 && ticked == total) return 1;
    return ticked == 0 ? 0 : -1;
}

// Sets every row of the kind in changes_ first and then copies the ticks to the table. Any state
// other than 0 ticks the rows, -1 included.
void CBMobileExportWindowController::setKindCheckbox(uint64_t status, int state) {
    for (const auto& row : changes_)
        if (row->syncStatus() == status) row->setToProcess(state != 0);
    // Without the flag each setCheckState would come back through the itemChanged handler and
    // recount the kinds once per row.
    fillingTable_ = true;
    for (size_t i = 0; i < changes_.size(); ++i)
        if (QTableWidgetItem* tick = changesTable_->item(static_cast<int>(i), 0))
            tick->setCheckState(changes_[i]->toProcess() ? Qt::Checked : Qt::Unchecked);
    fillingTable_ = false;
    refreshChangeCounts();
}

// With 2 of 5 rows ticked this gives "2 out of 5".
std::string CBMobileExportWindowController::kindMessage(uint64_t status) const {
    const auto [total, ticked] = kindCounts(changes_, status);
    return std::to_string(ticked) + " out of " + std::to_string(total);
}

// One ticked row of any kind is enough, since a partly ticked kind answers -1 and not 0.
bool CBMobileExportWindowController::changesExportButtonEnabled() const {
    for (uint64_t status = 1; status <= 3; ++status)
        if (kindCheckbox(status) != 0) return true;
    return false;
}

// Accepts status 1 to 3 and answers null for anything else, which keeps the array index within 0
// to 2.
QCheckBox* CBMobileExportWindowController::kindCheckboxButton(uint64_t status) const {
    return status >= 1 && status <= 3 ? kindCheckboxes_[status - 1].data() : nullptr;
}

// Derives the three checkboxes, their counts and the export button from changes_, so it has to run
// after each change of a tick. Qt has already moved a clicked checkbox to its own next state, and
// the state set here replaces that. setCheckState raises no clicked signal, so this does not start
// the click handler again.
void CBMobileExportWindowController::refreshChangeCounts() {
    for (uint64_t status = 1; status <= 3; ++status) {
        const int state = kindCheckbox(status);
        kindCheckboxes_[status - 1]->setCheckState(state == 1    ? Qt::Checked
                                                   : state == -1 ? Qt::PartiallyChecked
                                                                 : Qt::Unchecked);
        kindLabels_[status - 1]->setText(QString::fromStdString(kindMessage(status)));
    }
    changesExportButton_->setEnabled(changesExportButtonEnabled());
}

// Gives all selected rows the same tick. If at least one is unticked they are all ticked,
// otherwise all are unticked: ticked, ticked, unticked becomes three ticked, and a second press
// clears the three. With nothing selected no row changes.
void CBMobileExportWindowController::spaceBarPressed() {
    CB_DEBUG("Lekker spacen");
    std::vector<size_t> rows;
    for (const QModelIndex& index : changesTable_->selectionModel()->selectedRows())
        if (index.row() >= 0 && index.row() < static_cast<int>(changes_.size()))
            rows.push_back(static_cast<size_t>(index.row()));
    const bool tick = std::any_of(rows.begin(), rows.end(), [this](size_t r) { return !changes_[r]->toProcess(); });
    // changes_ and the cells are set together in this loop, so the itemChanged handler is kept out
    // and the counts are refreshed once afterwards.
    fillingTable_ = true;
    for (size_t r : rows) {
        changes_[r]->setToProcess(tick);
        changesTable_->item(static_cast<int>(r), 0)->setCheckState(tick ? Qt::Checked : Qt::Unchecked);
    }
    fillingTable_ = false;
    refreshChangeCounts();
}

}  // namespace trovex::ui
