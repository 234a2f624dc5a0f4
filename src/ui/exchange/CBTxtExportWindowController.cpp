/*
 * Builds the delimited text export dialog, restores the last choices from the user defaults, keeps
 * a live preview and runs the export. awakeFromNib creates the item source and the export driver;
 * until then preview and export requests return early. Widget changes lead to updatePreviewString,
 * which feeds the widgets' values to the same driver that later writes the file, so previewing
 * pauses while that driver runs. Pressing Export stores the choices, opens the progress sheet and
 * hands over the item IDs, and the driver reports back through setProgress and exportDidEnd.
 */
#include "ui/exchange/CBTxtExportWindowController.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/support/CBMessageService.h"
#include "core/support/NSFileManagerAdditions.h"
#include "platform/UserDefaults.h"
#include "ui/browse/CBFieldSelection.h"
#include "ui/exchange/CBExchangeFileChooser.h"
#include "ui/exchange/CBExchangeWindows.h"

namespace trovex::ui {

namespace {
// The path under this key is written as soon as it changes; the other five are written when Export
// is pressed, so closing the dialog with Cancel leaves them as they were.
constexpr const char* kFile = "kPreferencesTxtExportTxtFileDirectory";
constexpr const char* kIncludeFieldNames = "kPreferencesTxtExportIncludeFieldNames";
// Holds the radio index, not a yes or no: 0 is the custom sort and 1 the main list's order.
constexpr const char* kUseCustomSorting = "kPreferencesTxtExportUseCustomSortingRadioIndex";
constexpr const char* kDelimiter = "kPreferencesTxtExportDelimiter";
constexpr const char* kQualifier = "kPreferencesTxtExportQualifier";
constexpr const char* kLineBreak = "kPreferencesTxtExportLineBreakReplacement";
}  // namespace

CBTxtExportWindowController::~CBTxtExportWindowController() {
    // The driver reports to this object through a plain parent pointer, and the driver member is
    // destroyed after this body has run. Clearing the pointer first keeps a late report from
    // reaching a controller that is already being torn down.
    if (txtExport_) txtExport_->setParent(nullptr);
}

void CBTxtExportWindowController::runTxtExport(CBApplication& application) {
    // The column and sort-field editors in this dialog change the main list's presets, so the main
    // list is told once the modal run is over.
    CBExchangeWindows::mainListPresetsMayHaveChanged(
        CBExchangeWindows::runModalOnOpenDatabase<CBTxtExportWindowController>(application, true));
}

QWidget* CBTxtExportWindowController::buildWindow() {
    auto* w = new QWidget(nullptr, Qt::Dialog);
    w->setObjectName(QStringLiteral("txtExportWindow"));
    w->setWindowTitle(QStringLiteral("Export to Text"));
    auto* layout = new QVBoxLayout(w);
    // All four radio buttons share the parent w, and Qt makes sibling radio buttons exclude one
    // another by default. A button group for each pair keeps the item choice and the sort choice
    // independent.
    auto pair = [&](QPointer<QRadioButton>& a, QPointer<QRadioButton>& b, const QString& ta, const QString& tb) {
        a = new QRadioButton(ta, w);
        b = new QRadioButton(tb, w);
        auto* group = new QButtonGroup(w);
        group->addButton(a);
        group->addButton(b);
        // Checked before the group is connected, so building the window does not ask for a
        // preview.
        a->setChecked(true);
        layout->addWidget(a);
        layout->addWidget(b);
        // A switch between the two buttons emits this signal twice, once for the button going off
        // and once for the one going on. Acting on the second alone gives one preview for each
        // switch.
        QObject::connect(group, &QButtonGroup::buttonToggled, context(), [this](QAbstractButton*, bool on) {
            if (on) updatePreviewString();
        });
    };
    whatToExport_ = new QLabel(w);
    whatToExport_->setTextFormat(Qt::PlainText);
    whatToExport_->setObjectName(QStringLiteral("whatToExport"));
    layout->addWidget(whatToExport_);
    pair(allRadio_, selectedRadio_, QString(), QString());
    pair(mainSortRadio_, customSortRadio_, QStringLiteral("Keep the main list's order"),
         QStringLiteral("Sort by the sort fields"));
    auto* editors = new QHBoxLayout;
    auto* columnsButton = new QPushButton(QStringLiteral("Choose Columns…"), w);
    columnsButton->setObjectName(QStringLiteral("showTableColumnEditor"));
    editCustomSortFieldsButton_ = new QPushButton(QStringLiteral("Choose Sort Fields…"), w);
    editCustomSortFieldsButton_->setObjectName(QStringLiteral("editCustomSortFieldsButton"));
    editors->addWidget(columnsButton);
    editors->addWidget(editCustomSortFieldsButton_);
    editors->addStretch(1);
    layout->addLayout(editors);
    QObject::connect(columnsButton, &QPushButton::clicked, context(), [this] { showTableColumnEditor(); });
    QObject::connect(editCustomSortFieldsButton_, &QPushButton::clicked, context(), [this] { showSortFieldEditor(); });
    QObject::connect(customSortRadio_, &QRadioButton::toggled, context(),
                     [this](bool on) { editCustomSortFieldsButton_->setEnabled(on); });
    auto* form = new QFormLayout;
    // The items are added before the signal is connected, because filling an empty combo box moves
    // its index from -1 to 0 and would otherwise ask for a preview.
    auto combo = [&](QPointer<QComboBox>& box, const QString& label, QStringList items) {
        box = new QComboBox(w);
        box->addItems(items);
        form->addRow(label, box);
        QObject::connect(box, &QComboBox::currentIndexChanged, context(), [this] { updatePreviewString(); });
    };
    // The position in the list is the value that settings() passes on and the defaults keep: Tab
    // is 2, for example. Reordering or inserting entries here would change the meaning of choices
    // already stored, and the counts given to index() in awakeFromNib must match the lists.
    combo(delimiter_, QStringLiteral("Delimiter:"),
          {QStringLiteral("Semicolon"), QStringLiteral("Comma"), QStringLiteral("Tab"), QStringLiteral("Space")});
    combo(qualifier_, QStringLiteral("Text qualifier:"),
          {QStringLiteral("Double quote"), QStringLiteral("Single quote"), QStringLiteral("None")});
    combo(lineBreak_, QStringLiteral("Line breaks become:"),
          {QStringLiteral("A space"), QStringLiteral("A line feed")});
    includeFieldNames_ = new QCheckBox(QStringLiteral("Include field names"), w);
    form->addRow(QString(), includeFieldNames_);
    QObject::connect(includeFieldNames_, &QCheckBox::toggled, context(), [this] { updatePreviewString(); });
    layout->addLayout(form);
    preview_ = new QPlainTextEdit(w);
    preview_->setReadOnly(true);
    preview_->setLineWrapMode(QPlainTextEdit::NoWrap);
    preview_->setMinimumSize(520, 220);
    layout->addWidget(preview_, 1);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("File:"), w));
    fileField_ = new QLineEdit(w);
    fileRow->addWidget(fileField_, 1);
    auto* browse = new QPushButton(QStringLiteral("Browse…"), w);
    fileRow->addWidget(browse);
    layout->addLayout(fileRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), w);
    auto* exportButton = new QPushButton(QStringLiteral("Export"), w);
    exportButton->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(exportButton);
    layout->addLayout(buttons);
    QObject::connect(browse, &QPushButton::clicked, context(), [this] {
        if (auto path = CBExchangeFileChooser::choose(window(), CBExchangeFileChooser::Kind::SaveFile, "txt",
                                                      NSFileManagerAdditions::defaultExportFolder()))
            setExportFileName(*path);
    });
    // Fires when Return is pressed or the field loses focus, not at each keystroke, so half-typed
    // paths are not stored.
    QObject::connect(fileField_, &QLineEdit::editingFinished, context(),
                     [this] { setExportFileName(fileField_->text().toStdString()); });
    QObject::connect(exportButton, &QPushButton::clicked, context(), [this] { exportButtonClicked(); });
    QObject::connect(cancel, &QPushButton::clicked, context(), [this] {
        if (QWidget* window = this->window()) window->close();
    });
    return w;
}

void CBTxtExportWindowController::awakeFromNib() {
    CBDocument* document = rootDocument();
    CBApplicationDelegate* delegate = document ? document->application().delegate() : nullptr;
    // Without a document or a delegate the driver stays null, and the methods that need it test
    // for that.
    if (!document || !delegate) return;
    items_ = std::make_unique<CBExportItems>(*document);
    txtExport_ = std::make_unique<CBTxtExport>(document->shared_from_this(), delegate->registries());
    txtExport_->setParent(this);
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    exportFileName_ =
        defaults.stringForKey(kFile).value_or(NSFileManagerAdditions::defaultExportFolder() + "/export.txt");
    fileField_->setText(QString::fromStdString(exportFileName_));
    // These blockers last until the end of the method, so restoring the boxes does not rebuild the
    // preview once for each value. The radio buttons are not blocked and may ask for a preview
    // along the way; the call at the end is the one that sees all the restored values.
    const QSignalBlocker blocks[] = {QSignalBlocker(delimiter_), QSignalBlocker(qualifier_), QSignalBlocker(lineBreak_),
                                     QSignalBlocker(includeFieldNames_)};
    // A key that was never stored counts as on; boolForKey alone could not tell that from a stored
    // false. The sort choice below treats a missing key the same way and falls back to the main
    // list's order.
    includeFieldNames_->setChecked(defaults.objectForKey(kIncludeFieldNames).isNull() ||
                                   defaults.boolForKey(kIncludeFieldNames));
    (defaults.objectForKey(kUseCustomSorting).isNull() || defaults.integerForKey(kUseCustomSorting) != 0
         ? mainSortRadio_
         : customSortRadio_)
        ->setChecked(true);
    // Set by hand because the main-order button is already checked since buildWindow: checking it
    // again emits no toggled signal, and the sort-field button would stay enabled.
    editCustomSortFieldsButton_->setEnabled(useCustomSortingRadioIndex() == 0);
    // Guards against stored numbers the list does not have: with a count of 4, a stored 3 selects
    // Space, while 4 or -1 selects entry 0, Semicolon.
    auto index = [&](const char* key, int count) {
        int64_t value = defaults.integerForKey(key);
        return value >= 0 && value < count ? static_cast<int>(value) : 0;
    };
    delimiter_->setCurrentIndex(index(kDelimiter, 4));
    qualifier_->setCurrentIndex(index(kQualifier, 3));
    lineBreak_->setCurrentIndex(index(kLineBreak, 2));
    whatToExport_->setText(QString::fromStdString(txtExport_->whatToExportString()));
    updateSortDescriptions();
    allRadio_->setText(QString::fromStdString(items_->allItemsString()));
    selectedRadio_->setText(QString::fromStdString(items_->selectedItemsString()));
    selectedRadio_->setEnabled(items_->selectedItemsEnabled());
    (items_->initialAllSelectedRadioStatus() == 1 ? selectedRadio_ : allRadio_)->setChecked(true);
    updatePreviewString();
}

void CBTxtExportWindowController::updateSortDescriptions() {
    if (!txtExport_) return;
    // Without a main sort there is no field to name: the choice keeps the list's order.
    const std::string mainSort = txtExport_->mainSortDescriptionString();
    mainSortRadio_->setText(mainSort.empty() ? QStringLiteral("Keep the main list's order")
                                             : QString::fromStdString(mainSort));
    customSortRadio_->setText(QString::fromStdString(txtExport_->customSortDescriptionString()));
}

CBTxtSettings CBTxtExportWindowController::settings() const {
    return CBTxtSettings{delimiter_->currentIndex(), qualifier_->currentIndex(), lineBreak_->currentIndex(),
                         includeFieldNames_->isChecked()};
}

std::optional<std::vector<platform::SortDescriptor>> CBTxtExportWindowController::sortDescriptors() const {
    // Radio index 0 means the custom sort is on. In the other case nullopt goes to the item
    // source, which stands for no custom order.
    return useCustomSortingRadioIndex() == 0 && txtExport_ ? txtExport_->customSortDescriptors() : std::nullopt;
}

void CBTxtExportWindowController::setExportFileName(const std::string& path) {
    exportFileName_ = path;
    (void)platform::UserDefaults::standard().setObject(platform::Value(path), kFile);
    // The comparison leaves the field alone when the path came from it, so the cursor does not
    // jump. setText does not emit editingFinished, so this cannot call itself in a loop.
    if (fileField_ && fileField_->text().toStdString() != path) fileField_->setText(QString::fromStdString(path));
}

void CBTxtExportWindowController::updatePreviewString() {
    // The preview uses the driver, which a running export holds.
    if (!txtExport_ || !items_ || txtExport_->isRunning()) return;
    // The settings go in first, since the driver formats the preview text with them.
    txtExport_->setSettings(settings());
    preview_->setPlainText(QString::fromStdString(txtExport_->getPreviewString(
        items_->itemsToPreview(allSelectedRadioStatus(), sortDescriptors(), CBTxtExport::kPreviewItems))));
}

void CBTxtExportWindowController::showTableColumnEditor() { runFieldSelection(0); }

void CBTxtExportWindowController::showSortFieldEditor() { runFieldSelection(1); }

// The editors change the main list's presets, which the columns and the custom sort are read from.
void CBTxtExportWindowController::runFieldSelection(int32_t type) {
    CBDocument* document = rootDocument();
    CBApplicationDelegate* delegate = document ? document->application().delegate() : nullptr;
    if (!document || !delegate || !txtExport_ || txtExport_->isRunning()) return;
    (void)CBFieldSelection::runModal(*document, delegate->registries(), type);
    // The driver keeps its own column keys, so they are read again from the presets after the
    // editor closes. The editor's result is ignored: after a cancelled edit this merely reloads
    // the same values.
    txtExport_->setColumnKeys(txtExport_->presetColumnKeys());
    updateSortDescriptions();
    updatePreviewString();
}

void CBTxtExportWindowController::exportButtonClicked() {
    CBDocument* document = rootDocument();
    if (!document || !txtExport_ || txtExport_->isRunning()) return;
    // Picks up a path that was typed but not yet reported by editingFinished, so the export goes
    // to the file the field shows.
    if (fileField_->text().toStdString() != exportFileName_) setExportFileName(fileField_->text().toStdString());
    // Read once, so the values stored in the defaults and those the driver exports with are the
    // same.
    CBTxtSettings chosen = settings();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    (void)defaults.setObject(platform::Value(chosen.includeFieldNames), kIncludeFieldNames);
    (void)defaults.setObject(platform::Value(useCustomSortingRadioIndex()), kUseCustomSorting);
    (void)defaults.setObject(platform::Value(chosen.delimiterType), kDelimiter);
    (void)defaults.setObject(platform::Value(chosen.qualifierType), kQualifier);
    (void)defaults.setObject(platform::Value(chosen.lineBreakReplacementType), kLineBreak);
    txtExport_->setSettings(chosen);
    // Created on first use and kept for later exports; the QPointer becomes null if Qt deletes the
    // window, and a new one is then made.
    if (!progressWindow_) progressWindow_ = new CBProgressWindow(window());
    // The sheet opens before the export starts, so it is in place for the first progress report.
    // Its Cancel passes the request to the driver.
    progressWindow_->beginSheet(QStringLiteral("Exporting to Text"), [this] {
        if (txtExport_) txtExport_->cancel();
    });
    // The items and their order are settled here, before the run, from the same two choices the
    // preview uses.
    std::vector<platform::ManagedObjectID> ids = items_->itemIDsToExport(allSelectedRadioStatus(), sortDescriptors());
    // When the export could not be started, the sheet opened above is closed here so that it does
    // not keep blocking the dialog.
    if (!txtExport_->startExport(exportFileName_, ids, document->persistentStoreCoordinator()))
        progressWindow_->endSheet();
}

void CBTxtExportWindowController::setProgress(const std::string& message, double value) {
    CBExchangeWindows::showProgress(progressWindow_, message, value);
}

void CBTxtExportWindowController::exportDidEnd(bool completed, const std::string& error) {
    // Said as the XML export says it, so an export is never taken for one that did nothing.
    CBExchangeWindows::exportDidEnd(
        progressWindow_, completed, error,
        CBExchangeWindows::itemsWritten(rootDocument(), txtExport_ ? txtExport_->operationsCompleted() : 0,
                                        exportFileName_));
}

}  // namespace trovex::ui
