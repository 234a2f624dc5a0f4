#include "ui/exchange/CBTxtImportWindowController.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/support/CBMessageService.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "ui/browse/CBProgressWindow.h"
#include "ui/exchange/CBExchangeFileChooser.h"
#include "ui/exchange/CBExchangeWindows.h"

namespace trovex::ui {

namespace {
constexpr const char* kImportFile = "kPreferencesTxtImportTxtFileDirectory";
constexpr const char* kImportDelimiter = "kPreferencesTxtImportDelimiter";
constexpr const char* kImportQualifier = "kPreferencesTxtImportQualifier";
}  // namespace

void CBTxtImportWindowController::runTxtImport(CBApplication& application) {
    CBExchangeWindows::mainListPresetsMayHaveChanged(
        CBExchangeWindows::runModalOnOpenDatabase<CBTxtImportWindowController>(application));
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
    delimiter_->addItems(
        {QStringLiteral("Semicolon"), QStringLiteral("Comma"), QStringLiteral("Tab"), QStringLiteral("Space")});
    qualifier_ = new QComboBox(w);
    qualifier_->addItems({QStringLiteral("Double quote"), QStringLiteral("Single quote"), QStringLiteral("None")});
    form->addRow(QStringLiteral("Delimiter:"), delimiter_);
    form->addRow(QStringLiteral("Text qualifier:"), qualifier_);
    dataFormat_ = new QLabel(w);
    form->addRow(QStringLiteral("Each line:"), dataFormat_);
    layout->addLayout(form);
    const std::vector<std::string> columns = CBTxtImport::getColumns();
    previewTable_ = new QTableWidget(0, static_cast<int>(columns.size()), w);
    previewTable_->setObjectName(QStringLiteral("importTable"));
    for (size_t i = 0; i < columns.size(); ++i) {
        previewTable_->setHorizontalHeaderItem(static_cast<int>(i),
                                               new QTableWidgetItem(QString::fromStdString(columns[i])));
        previewTable_->setColumnWidth(static_cast<int>(i), 140);
    }
    previewTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    previewTable_->setMinimumSize(420, 220);
    layout->addWidget(previewTable_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), w);
    auto* importButton = new QPushButton(QStringLiteral("Import"), w);
    importButton->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(importButton);
    layout->addLayout(buttons);
    QObject::connect(browse, &QPushButton::clicked, context(), [this] {
        if (auto path = CBExchangeFileChooser::choose(window(), CBExchangeFileChooser::Kind::OpenFile, "txt",
                                                      platform::Paths::desktopFolder()))
            setImportFileName(*path);
    });
    QObject::connect(fileField_, &QLineEdit::editingFinished, context(),
                     [this] { setImportFileName(fileField_->text().toStdString()); });
    for (QComboBox* box : {delimiter_.data(), qualifier_.data()})
        QObject::connect(box, &QComboBox::currentIndexChanged, context(), [this] { updatePreview(); });
    QObject::connect(importButton, &QPushButton::clicked, context(), [this] { importButtonClicked(); });
    QObject::connect(cancel, &QPushButton::clicked, context(), [this] {
        if (QWidget* window = this->window()) window->close();
    });
    return w;
}

void CBTxtImportWindowController::awakeFromNib() {
    CBDocument* document = rootDocument();
    if (!document) return;
    import_ = std::make_unique<CBTxtImport>(*document);
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    auto index = [&](const char* key, int count) {
        int64_t value = defaults.integerForKey(key);
        return value >= 0 && value < count ? static_cast<int>(value) : 0;
    };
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
    buildDataSource();
}

void CBTxtImportWindowController::buildDataSource() {
    textDataSource_ = import_ ? import_->buildDataSource(importFileName_, nullptr).value_or(std::vector<std::string>{})
                              : std::vector<std::string>{};
    updatePreview();
}

void CBTxtImportWindowController::updatePreview() {
    if (!import_) return;
    import_->settings().delimiterType = delimiter_->currentIndex();
    import_->settings().qualifierType = qualifier_->currentIndex();
    dataFormat_->setText(QString::fromStdString(import_->dataFormatString()));
    previewTable_->setRowCount(static_cast<int>(textDataSource_.size()));
    for (int row = 0; row < previewTable_->rowCount(); ++row)
        for (int column = 0; column < previewTable_->columnCount(); ++column) {
            std::optional<std::string> field =
                import_->previewField(textDataSource_[static_cast<size_t>(row)], static_cast<size_t>(column));
            previewTable_->setItem(row, column, new QTableWidgetItem(QString::fromStdString(field.value_or(""))));
        }
}

void CBTxtImportWindowController::importButtonClicked() {
    if (!import_ || import_->isRunning()) return;
    updatePreview();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    (void)defaults.setObject(platform::Value(static_cast<int64_t>(delimiter_->currentIndex())), kImportDelimiter);
    (void)defaults.setObject(platform::Value(static_cast<int64_t>(qualifier_->currentIndex())), kImportQualifier);
    shouldCancel_ = false;
    if (!progressWindow_) progressWindow_ = new CBProgressWindow(window());
    progressWindow_->beginSheet(QStringLiteral("Importing"), [this] { shouldCancel_ = true; });
    CBTxtImport::Progress progress;
    progress.show = [this](const std::string& message, double percent) {
        CBExchangeWindows::showProgress(progressWindow_, message, percent);
    };
    progress.shouldCancel = [this] { return shouldCancel_; };
    (void)import_->startImport(importFileName_, std::move(progress),
                               [this](const CBTxtImport::Result& result) { importDidEnd(result); });
}

void CBTxtImportWindowController::importDidEnd(const CBTxtImport::Result& result) {
    if (progressWindow_) progressWindow_->endSheet();
    if (QWidget* w = window()) w->close();
    if (result.error.empty()) return;
    CBAlert alert;
    alert.message = "The text import stopped.";
    alert.informativeText = result.error + " " + std::to_string(result.imported) + " items were imported.";
    alert.style = CBAlertStyle::Warning;
    (void)CBMessageService::shared().runAlert(alert);
}

}  // namespace trovex::ui
