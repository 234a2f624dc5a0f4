/*
 * Drives the XML export window: the choice of items and the target path go from the widgets to a
 * CBXMLExport, which reports back through setProgress and exportDidEnd. buildWindow must have made
 * the widgets before awakeFromNib fills them, and awakeFromNib makes the objects that the Export
 * button works with. The path lives in exportFileName_, the field and the user defaults, and
 * setExportFileName brings the three into line. One CBXMLExport serves each export of the window,
 * so a click during a run is ignored.
 */
#include "ui/exchange/CBXMLExportWindowController.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/support/CBMessageService.h"
#include "core/support/NSFileManagerAdditions.h"
#include "platform/UserDefaults.h"
#include "ui/browse/CBProgressWindow.h"
#include "ui/exchange/CBExchangeFileChooser.h"
#include "ui/exchange/CBExchangeWindows.h"

namespace trovex::ui {

namespace {
constexpr const char* kPreferencesXMLExportXMLFileDirectory = "kPreferencesXMLExportXMLFileDirectory";
}

// The export was given this object as its parent. It is detached before the members are destroyed,
// so it has no half-destroyed window to report to. The pointer is null when awakeFromNib found no
// document.
CBXMLExportWindowController::~CBXMLExportWindowController() {
    if (xmlExport_) xmlExport_->setParent(nullptr);
}

void CBXMLExportWindowController::runXMLExport(CBApplication& application) {
    CBExchangeWindows::runModalOnOpenDatabase<CBXMLExportWindowController>(application);
}

QWidget* CBXMLExportWindowController::buildWindow() {
    auto* w = new QWidget(nullptr, Qt::Dialog);
    w->setObjectName(QStringLiteral("xmlExportWindow"));
    w->setWindowTitle(QStringLiteral("Export to XML"));
    auto* layout = new QVBoxLayout(w);
    allRadio_ = new QRadioButton(w);
    selectedRadio_ = new QRadioButton(w);
    auto* group = new QButtonGroup(w);
    // The ids are the same numbers that allSelectedRadioStatus returns: 0 for all items, 1 for the
    // selection.
    group->addButton(allRadio_, 0);
    group->addButton(selectedRadio_, 1);
    layout->addWidget(allRadio_);
    layout->addWidget(selectedRadio_);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("File:"), w));
    fileField_ = new QLineEdit(w);
    fileField_->setMinimumWidth(320);
    fileRow->addWidget(fileField_, 1);
    auto* browse = new QPushButton(QStringLiteral("Browse…"), w);
    fileRow->addWidget(browse);
    layout->addLayout(fileRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), w);
    exportButton_ = new QPushButton(QStringLiteral("Export"), w);
    exportButton_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(exportButton_);
    layout->addLayout(buttons);
    QObject::connect(browse, &QPushButton::clicked, context(), [this] { browseButtonClicked(); });
    QObject::connect(exportButton_, &QPushButton::clicked, context(), [this] { exportButtonClicked(); });
    QObject::connect(cancel, &QPushButton::clicked, context(), [this] {
        if (QWidget* window = this->window()) window->close();
    });
    // editingFinished comes on Return or when the field loses focus, so the path is stored once
    // per edit and not at each keystroke.
    QObject::connect(fileField_, &QLineEdit::editingFinished, context(),
                     [this] { setExportFileName(fileField_->text().toStdString()); });
    return w;
}

// Without a document neither items_ nor xmlExport_ is made, and exportButtonClicked then returns
// at its first check.
void CBXMLExportWindowController::awakeFromNib() {
    CBDocument* document = rootDocument();
    if (!document) return;
    items_ = std::make_unique<CBExportItems>(*document);
    xmlExport_ = std::make_unique<CBXMLExport>(document->shared_from_this());
    xmlExport_->setParent(this);
    std::optional<std::string> stored =
        platform::UserDefaults::standard().stringForKey(kPreferencesXMLExportXMLFileDirectory);
    // Set directly and not through setExportFileName, so the default path is not written to the
    // preferences until the user picks or edits one.
    exportFileName_ = stored ? *stored : NSFileManagerAdditions::defaultExportFolder() + "/export.xml";
    fileField_->setText(QString::fromStdString(exportFileName_));
    allRadio_->setText(QString::fromStdString(items_->allItemsString()));
    selectedRadio_->setText(QString::fromStdString(items_->selectedItemsString()));
    selectedRadio_->setEnabled(items_->selectedItemsEnabled());
    setAllSelectedRadioStatus(items_->initialAllSelectedRadioStatus());
}

void CBXMLExportWindowController::setExportFileName(const std::string& path) {
    exportFileName_ = path;
    (void)platform::UserDefaults::standard().setObject(platform::Value(path), kPreferencesXMLExportXMLFileDirectory);
    // Text that came from the field itself is not written back, since setText would move the
    // cursor to the end.
    if (fileField_ && fileField_->text().toStdString() != path) fileField_->setText(QString::fromStdString(path));
}

// Gives 0 (all items) also while the radio buttons do not exist yet.
int64_t CBXMLExportWindowController::allSelectedRadioStatus() const {
    return selectedRadio_ && selectedRadio_->isChecked() ? 1 : 0;
}

// A value other than 1 selects all items. The radio buttons must exist, so buildWindow has to run
// first.
void CBXMLExportWindowController::setAllSelectedRadioStatus(int64_t status) {
    (status == 1 ? selectedRadio_ : allRadio_)->setChecked(true);
}

void CBXMLExportWindowController::browseButtonClicked() {
    if (std::optional<std::string> path = CBExchangeFileChooser::choose(
            window(), CBExchangeFileChooser::Kind::SaveFile, "xml", NSFileManagerAdditions::defaultExportFolder()))
        setExportFileName(*path);
}

void CBXMLExportWindowController::exportButtonClicked() {
    CBDocument* document = rootDocument();
    if (!document || !xmlExport_ || xmlExport_->isRunning()) return;
    // Takes over text that editingFinished has not delivered yet, so the export writes to the path
    // the user sees.
    if (fileField_->text().toStdString() != exportFileName_) setExportFileName(fileField_->text().toStdString());
    // Made at the first export and used again for later ones; the QPointer turns null if Qt
    // deletes the window, and a new one is then made.
    if (!progressWindow_) progressWindow_ = new CBProgressWindow(window());
    // The sheet opens before the start, so that the first progress report already finds it.
    progressWindow_->beginSheet(QStringLiteral("Exporting to XML"), [this] { progressCancelButtonClicked(); });
    std::vector<platform::ManagedObjectID> items = items_->collectiblesToExport(allSelectedRadioStatus());
    if (!xmlExport_->startExport(exportFileName_, std::move(items), document->persistentStoreCoordinator()))
        progressWindow_->endSheet();
}

// Only passes the request on; the sheet stays until the end of the run is handled.
void CBXMLExportWindowController::progressCancelButtonClicked() {
    if (xmlExport_) xmlExport_->cancel();
}

void CBXMLExportWindowController::setProgress(const std::string& message, double value) {
    CBExchangeWindows::showProgress(progressWindow_, message, value);
}

void CBXMLExportWindowController::exportDidEnd(bool completed, const std::string& error) {
    // The window stays for the next export, whatever the end.
    const std::vector<std::string> heldBack = xmlExport_ ? xmlExport_->heldBack() : std::vector<std::string>();
    // Held-back items are counted among the completed operations and are taken off here: 120
    // completed with 3 held back reports 117 written.
    const int64_t written =
        (xmlExport_ ? xmlExport_->operationsCompleted() : 0) - static_cast<int64_t>(heldBack.size());
    std::string success = CBExchangeWindows::itemsWritten(rootDocument(), written, exportFileName_);
    if (!heldBack.empty()) success += " " + CBXMLExport::heldBackSentence(heldBack);
    // The success text is built whatever the outcome; completed and error go along with it, so the
    // shared function can tell the cases apart.
    CBExchangeWindows::exportDidEnd(progressWindow_, completed, error, success);
}

}  // namespace trovex::ui
