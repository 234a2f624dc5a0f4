/*
 * Builds the text import dialog, previews how the chosen file splits into records and fields, runs
 * the import and reports its outcome. A change of file, delimiter, qualifier or encoding goes
 * through buildDataSource, which checks the encoding, passes the settings to the importer, cuts
 * the records again and lets updatePreview fill the table. Import starts the importer with two
 * callbacks, one for progress and one that polls the shared cancel flag. Progress is throttled by
 * takeProgress and showTakenProgress, and importDidEnd closes the window and gathers all that went
 * wrong into one alert.
 */
#include "ui/exchange/CBTxtImportWindowController.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"
#include "ui/browse/CBProgressWindow.h"
#include "ui/exchange/CBExchangeFileChooser.h"
#include "ui/exchange/CBExchangeWindows.h"

namespace trovex::ui {

namespace {
// The path is stored as soon as it is set; the delimiter and the qualifier are stored when an
// import starts.
constexpr const char* kImportFile = "kPreferencesTxtImportTxtFileDirectory";
constexpr const char* kImportDelimiter = "kPreferencesTxtImportDelimiter";
constexpr const char* kImportQualifier = "kPreferencesTxtImportQualifier";
// Faster than a person reads, slower than the thousands of items a second an import makes.
constexpr std::chrono::milliseconds kProgressInterval{50};
}  // namespace

void CBTxtImportWindowController::runTxtImport(CBApplication& application) {
    CBExchangeWindows::mainListPresetsMayHaveChanged(
        CBExchangeWindows::runModalOnOpenDatabase<CBTxtImportWindowController>(application, true));
}

QWidget* CBTxtImportWindowController::buildWindow() {
    auto* w = new QWidget(nullptr, Qt::Dialog);
    w->setObjectName(QStringLiteral("txtImportWindow"));
    w->setWindowTitle(QStringLiteral("Import from Text"));
    auto* layout = new QVBoxLayout(w);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("File:"), w));
    fileField_ = new QLineEdit(w);
    fileField_->setMinimumWidth(320);
    fileRow->addWidget(fileField_, 1);
    auto* browse = new QPushButton(QStringLiteral("Browse…"), w);
    fileRow->addWidget(browse);
    layout->addLayout(fileRow);
    auto* form = new QFormLayout;
    delimiter_ = new QComboBox(w);
    // The position in each list is the number the importer receives and the defaults keep, so the
    // order must stay as it is. The counts 4 and 3 in awakeFromNib must follow these lists.
    delimiter_->addItems(
        {QStringLiteral("Semicolon"), QStringLiteral("Comma"), QStringLiteral("Tab"), QStringLiteral("Space")});
    qualifier_ = new QComboBox(w);
    qualifier_->addItems({QStringLiteral("Double quote"), QStringLiteral("Single quote"), QStringLiteral("None")});
    form->addRow(QStringLiteral("Delimiter:"), delimiter_);
    form->addRow(QStringLiteral("Text qualifier:"), qualifier_);
    dataFormat_ = new QLabel(w);
    dataFormat_->setTextFormat(Qt::PlainText);
    form->addRow(QStringLiteral("Each line:"), dataFormat_);
    layout->addLayout(form);
    encodingWarning_ = new QLabel(w);
    encodingWarning_->setTextFormat(Qt::PlainText);
    encodingWarning_->setObjectName(QStringLiteral("encodingWarning"));
    // The warning and the Latin-1 box start hidden; buildDataSource shows both together when the
    // file holds a line that is not UTF-8.
    encodingWarning_->setVisible(false);
    layout->addWidget(encodingWarning_);
    readAsLatin1_ = new QCheckBox(QStringLiteral("Read the file as Latin-1 (code page 1252)"), w);
    readAsLatin1_->setObjectName(QStringLiteral("readAsLatin1"));
    readAsLatin1_->setVisible(false);
    layout->addWidget(readAsLatin1_);
    // The importer names the columns, and updatePreview asks for fields by the same column number,
    // so header and cells stay in step.
    const std::vector<std::string> columns = CBTxtImport::getColumns();
    previewTable_ = new QTableWidget(0, static_cast<int>(columns.size()), w);
    previewTable_->setObjectName(QStringLiteral("importTable"));
    for (size_t i = 0; i < columns.size(); ++i) {
        previewTable_->setHorizontalHeaderItem(static_cast<int>(i),
                                               new QTableWidgetItem(QString::fromStdString(columns[i])));
        previewTable_->setColumnWidth(static_cast<int>(i), 140);
    }
    previewTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Comes after the headers and the default width of 140 are set, because a saved layout applies
    // to existing sections and has to override that width.
    autosaveColumns();
    previewTable_->setMinimumSize(420, 220);
    layout->addWidget(previewTable_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), w);
    importButton_ = new QPushButton(QStringLiteral("Import"), w);
    importButton_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(importButton_);
    layout->addLayout(buttons);
    QObject::connect(browse, &QPushButton::clicked, context(), [this] {
        if (auto path = CBExchangeFileChooser::choose(window(), CBExchangeFileChooser::Kind::OpenFile, "txt",
                                                      platform::Paths::desktopFolder()))
            setImportFileName(*path);
    });
    QObject::connect(fileField_, &QLineEdit::editingFinished, context(),
                     [this] { setImportFileName(fileField_->text().toStdString()); });
    // The delimiter and the qualifier decide where a record ends (a qualified value may hold a line break), so
    // a change cuts the preview's records again.
    for (QComboBox* box : {delimiter_.data(), qualifier_.data()})
        QObject::connect(box, &QComboBox::currentIndexChanged, context(), [this] { buildDataSource(); });
    QObject::connect(readAsLatin1_, &QCheckBox::toggled, context(), [this] { buildDataSource(); });
    QObject::connect(importButton_, &QPushButton::clicked, context(), [this] { importButtonClicked(); });
    QObject::connect(cancel, &QPushButton::clicked, context(), [this] {
        if (QWidget* window = this->window()) window->close();
    });
    return w;
}

// The preview's column widths and order as the user left them, under the table's autosave name "importTable".
void CBTxtImportWindowController::autosaveColumns() {
    // Static, so the save handler can use it without capturing it and it is still there when the
    // handler runs long after this method has returned.
    static const std::string key = "CBTableView Columns importTable";
    QHeaderView* header = previewTable_->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // The header state is binary, so it is kept as Base64 text in a string default. It is restored
    // before the signals are connected; otherwise restoring would write the layout straight back.
    // The result is ignored, so a state Qt rejects leaves the default columns.
    if (std::optional<std::string> saved = platform::UserDefaults::standard().stringForKey(key))
        (void)header->restoreState(QByteArray::fromBase64(QByteArray::fromStdString(*saved)));
    auto save = [header] {
        (void)platform::UserDefaults::standard().setObject(
            platform::Value(header->saveState().toBase64().toStdString()), key);
    };
    QObject::connect(header, &QHeaderView::sectionResized, context(), save);
    QObject::connect(header, &QHeaderView::sectionMoved, context(), save);
}

void CBTxtImportWindowController::awakeFromNib() {
    CBDocument* document = rootDocument();
    // Without a document import_ stays null, and the methods that need it return at once.
    if (!document) return;
    import_ = std::make_unique<CBTxtImport>(*document);
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // A stored number outside the list falls back to entry 0: with a count of 3, a stored 2
    // selects None and a stored 3 selects Double quote.
    auto index = [&](const char* key, int count) {
        int64_t value = defaults.integerForKey(key);
        return value >= 0 && value < count ? static_cast<int>(value) : 0;
    };
    // Both boxes are connected to buildDataSource, which would run here before the file name has
    // been restored. With their signals blocked the file is read once, by the call at the end.
    const QSignalBlocker a(delimiter_), b(qualifier_);
    delimiter_->setCurrentIndex(index(kImportDelimiter, 4));
    qualifier_->setCurrentIndex(index(kImportQualifier, 3));
    importFileName_ = defaults.stringForKey(kImportFile).value_or("");
    fileField_->setText(QString::fromStdString(importFileName_));
    buildDataSource();
}

void CBTxtImportWindowController::setImportFileName(const std::string& path) {
    importFileName_ = path;
    (void)platform::UserDefaults::standard().setObject(platform::Value(path), kImportFile);
    if (fileField_ && fileField_->text().toStdString() != path) fileField_->setText(QString::fromStdString(path));
    // Runs even when the path is unchanged, so confirming the same name again rereads a file that
    // was edited in the meantime.
    buildDataSource();
}

void CBTxtImportWindowController::applySettings() {
    if (!import_) return;
    import_->settings().delimiterType = delimiter_->currentIndex();
    import_->settings().qualifierType = qualifier_->currentIndex();
    // The tick counts only while the current file has failed the UTF-8 check, so a tick made for
    // one file cannot cause a valid UTF-8 file to be read as Latin-1.
    import_->setReadAsLatin1(fileIsNotUtf8_ && readAsLatin1_->isChecked());
}

void CBTxtImportWindowController::buildDataSource() {
    if (!import_) return;
    // The whole file is checked, so that an import runs whole or does not start.
    const std::optional<uint64_t> notUtf8 =
        importFileName_.empty() ? std::nullopt : CBTxtImport::firstLineNotUtf8(importFileName_);
    // Must be set before applySettings below, which reads it to decide on Latin-1. An empty path
    // skips the check and counts as having no bad line.
    fileIsNotUtf8_ = notUtf8.has_value();
    encodingWarning_->setVisible(notUtf8.has_value());
    readAsLatin1_->setVisible(notUtf8.has_value());
    if (notUtf8)
        encodingWarning_->setText(QStringLiteral("Line %1 is not UTF-8 text.").arg(*notUtf8));
    else if (readAsLatin1_->isChecked()) {
        // A file that is valid UTF-8 clears a tick left from an earlier one. Without the blocker,
        // the toggled signal would call this method again from within itself.
        const QSignalBlocker blocker(readAsLatin1_);
        readAsLatin1_->setChecked(false);
    }
    applySettings();
    // A file with a line that is not UTF-8 can be imported only after the user has ticked Latin-1;
    // ticking the box runs this method again and enables the button.
    importButton_->setEnabled(!notUtf8 || readAsLatin1_->isChecked());
    // When no records can be read the list becomes empty, which clears the previous file's rows
    // from the preview.
    textDataSource_ = import_->buildDataSource(importFileName_, nullptr).value_or(std::vector<std::string>{});
    updatePreview();
}

void CBTxtImportWindowController::updatePreview() {
    if (!import_) return;
    // Repeated here because importButtonClicked calls this method directly, and the format line
    // and the fields below depend on the importer's current settings.
    applySettings();
    dataFormat_->setText(QString::fromStdString(import_->dataFormatString()));
    previewTable_->setRowCount(static_cast<int>(textDataSource_.size()));
    for (int row = 0; row < previewTable_->rowCount(); ++row)
        for (int column = 0; column < previewTable_->columnCount(); ++column) {
            // A record with fewer fields than the table has columns gives no value for the rest,
            // and those cells are left blank. The table owns its items and deletes the old one
            // when a cell is set again.
            std::optional<std::string> field =
                import_->previewField(textDataSource_[static_cast<size_t>(row)], static_cast<size_t>(column));
            previewTable_->setItem(row, column, new QTableWidgetItem(QString::fromStdString(field.value_or(""))));
        }
}

void CBTxtImportWindowController::importButtonClicked() {
    // The button's state is tested as well, so a direct call cannot import a file that still waits
    // for the Latin-1 decision.
    if (!import_ || import_->isRunning() || !importButton_->isEnabled()) return;
    // Besides redrawing the table, this passes the current delimiter, qualifier and encoding to
    // the importer just before it starts.
    updatePreview();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    (void)defaults.setObject(platform::Value(static_cast<int64_t>(delimiter_->currentIndex())), kImportDelimiter);
    (void)defaults.setObject(platform::Value(static_cast<int64_t>(qualifier_->currentIndex())), kImportQualifier);
    // On disk at once: the settings are otherwise written when the program quits, and a session that ends any
    // other way would open the window with the earlier delimiter again.
    (void)CBFailureAlerts::synchronizeProgramSettings();
    // The importer polls this flag through shouldCancel, so a value left from an earlier cancelled
    // run would stop the new one at its first check.
    shouldCancel_ = false;
    if (!progressWindow_) progressWindow_ = new CBProgressWindow(window());
    progressWindow_->beginSheet(QStringLiteral("Importing"), [this] { shouldCancel_ = true; });
    CBTxtImport::Progress progress;
    // Drops a message or pending mark left from an earlier run, so the throttle starts afresh.
    progress_ = {};
    progress.show = [this](const std::string& message, double percent) { takeProgress(message, percent); };
    progress.shouldCancel = [this] { return shouldCancel_; };
    (void)import_->startImport(importFileName_, std::move(progress),
                               [this](const CBTxtImport::Result& result) { importDidEnd(result); });
}

// Keeps just the newest report and redraws at most about once per 50 ms. Say a report is shown at
// 0 ms: one at 20 ms sets a timer for 70 ms, one at 30 ms replaces the waiting text, and the timer
// then shows that. Had another come at 60 ms, it would be shown directly, as 60 is at least 50,
// and the timer would find nothing waiting.
void CBTxtImportWindowController::takeProgress(const std::string& message, double percent) {
    progress_.message = message;
    progress_.percent = percent;
    progress_.waiting = true;
    if (std::chrono::steady_clock::now() - progress_.shownAt >= kProgressInterval) {
        showTakenProgress();
    } else if (!progress_.scheduled) {
        // One timer is enough, as it shows whatever is newest when it fires; later reports just
        // replace the waiting text.
        progress_.scheduled = true;
        QTimer::singleShot(kProgressInterval, context(), [this] {
            progress_.scheduled = false;
            showTakenProgress();
        });
    }
}

void CBTxtImportWindowController::showTakenProgress() {
    // Called by the timer, by takeProgress and at the end of the import, so the report may already
    // have been shown by another of them.
    if (!progress_.waiting) return;
    progress_.waiting = false;
    progress_.shownAt = std::chrono::steady_clock::now();
    CBExchangeWindows::showProgress(progressWindow_, progress_.message, progress_.percent);
}

void CBTxtImportWindowController::importDidEnd(const CBTxtImport::Result& result) {
    // Shows a last report the throttle may still hold, before the sheet goes away.
    showTakenProgress();
    if (progressWindow_) progressWindow_->endSheet();
    // The dialog closes whatever the outcome; the alert below is all that tells the user of a
    // problem.
    if (QWidget* w = window()) w->close();
    std::vector<std::string> notes;
    if (!result.error.empty()) notes.push_back(result.error);
    CBDocument* document = rootDocument();
    CBApplicationDelegate* delegate = document ? document->application().delegate() : nullptr;
    const std::string name = delegate ? platform::Text::toLower(delegate->collectiblesName()) : std::string("items");
    const std::string line = std::to_string(result.firstLineLeft);
    const std::string linesBefore = "the " + std::to_string(result.imported) + " " + name +
                                    " of the lines before line " + line + " were imported; line " + line +
                                    " and the rest of the file were not.";
    if (result.cancelled)
        notes.push_back(result.imported == 0 ? "The import was cancelled before any " + name + " were imported."
                                             : "The import was cancelled: " + linesBefore);
    // The file failed to read part-way: what came before stays, as at a Cancel.
    if (result.readFailed)
        notes.push_back(result.imported == 0 ? "No " + name + " were imported."
                                             : "The import stopped there: " + linesBefore);
    if (!result.qualifierAsTextLines.empty()) {
        std::string lines;
        for (uint64_t line : result.qualifierAsTextLines) lines += (lines.empty() ? "" : ", ") + std::to_string(line);
        notes.push_back(
            (result.qualifierAsTextLines.size() == 1 ? "Line " + lines + " opens" : "Lines " + lines + " open") +
            " a text qualifier that is never closed; the qualifier was read as plain text there.");
    }
    // The save's own alert has told why; this says what it left out.
    if (result.saved < result.imported)
        notes.push_back(std::to_string(result.saved) + " of the " + std::to_string(result.imported) +
                        " items read were saved; the others are kept until the collection can be saved.");
    // An import with nothing to remark on ends without an alert.
    if (notes.empty()) return;
    CBAlert alert;
    // The "finished" wording is thus seen when there is a remark but nothing was lost, for example
    // when all items were saved and one line had an unclosed qualifier.
    alert.message = result.error.empty() && !result.cancelled && result.saved == result.imported
                        ? "The text import finished."
                        : "The text import did not finish.";
    std::string text;
    for (const std::string& note : notes) text += (text.empty() ? "" : "\n\n") + note;
    // The total is added when no note above has already given a count for a cancelled, broken-off
    // or partly saved import.
    if (result.saved == result.imported && !result.cancelled && !result.readFailed)
        text += "\n\n" + std::to_string(result.imported) + " items were imported.";
    alert.informativeText = text;
    alert.style = CBAlertStyle::Warning;
    (void)CBMessageService::shared().runAlert(alert);
}

}  // namespace trovex::ui
