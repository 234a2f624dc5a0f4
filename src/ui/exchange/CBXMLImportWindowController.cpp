/*
 * Drives a modal window that imports an XML file, with a folder for its covers, into the open
 * database or into one created first. The two paths come from the fields or the file choosers into
 * importFileName_ and coverDirectory_, and the Import button follows whether the file exists.
 * importButtonClicked settles the cover folder, switches the delegate's query type for the length
 * of the call, creates the new database if asked, and hands the then current document to the
 * import driver. application_ must be set before a button handler runs, as runXMLImport does.
 */
#include "ui/exchange/CBXMLImportWindowController.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <filesystem>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBApplicationShell.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/exchange/CBXMLImportDriver.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "ui/exchange/CBExchangeFileChooser.h"

namespace trovex::ui {

namespace {
constexpr const char* kPreferencesXMLImportXMLFilePath = "kPreferencesXMLImportXMLFilePath";
constexpr const char* kPreferencesXMLImportCoverDirectoryPath = "kPreferencesXMLImportCoverDirectoryPath";

// Called only after a choice in a file chooser; a path typed into a field holds for this window
// and is not stored.
void remember(const std::string& value, const char* key) {
    (void)platform::UserDefaults::standard().setObject(platform::Value(value), key);
}
}  // namespace

void CBXMLImportWindowController::runXMLImport(CBApplication& application) {
    CB_DEBUG("Run XML import");
    auto controller = CBWindowController::modalWindowWithSubClass<CBXMLImportWindowController>();
    // The application is set before the window loads, because the Help and Import handlers reach
    // the delegate through it.
    controller->application_ = &application;
    CBApplicationDelegate* delegate = application.delegate();
    controller->setRootDocument(delegate ? delegate->currentDocument() : nullptr);
    controller->loadWindow();
    controller->centerOnMainWindow();
    (void)controller->showModal();
}

QWidget* CBXMLImportWindowController::buildWindow() {
    auto* w = new QWidget(nullptr, Qt::Dialog);
    w->setObjectName(QStringLiteral("xmlImportWindow"));
    w->setWindowTitle(QStringLiteral("Import from XML"));
    auto* layout = new QVBoxLayout(w);
    // Builds one labelled path row. The field is taken by reference so that the new line edit
    // lands in the caller's member, while the handler is copied into the connection and outlives
    // this function.
    auto row = [&](const QString& label, QPointer<QLineEdit>& field, auto clicked) {
        auto* line = new QHBoxLayout;
        line->addWidget(new QLabel(label, w));
        field = new QLineEdit(w);
        field->setMinimumWidth(320);
        line->addWidget(field, 1);
        auto* browse = new QPushButton(QStringLiteral("Browse…"), w);
        line->addWidget(browse);
        layout->addLayout(line);
        QObject::connect(browse, &QPushButton::clicked, context(), clicked);
    };
    row(QStringLiteral("XML file:"), fileField_, [this] { browseButtonClicked(); });
    row(QStringLiteral("Cover folder:"), coverField_, [this] { coverDirectoryBrowseButtonClicked(); });
    openRadio_ = new QRadioButton(QStringLiteral("Import into the open database"), w);
    newRadio_ = new QRadioButton(QStringLiteral("Create a new database and import into it"), w);
    auto* group = new QButtonGroup(w);
    // The ids match databaseSelection: 0 for the open database, 1 for a new one.
    group->addButton(openRadio_, 0);
    group->addButton(newRadio_, 1);
    openRadio_->setChecked(true);
    layout->addWidget(openRadio_);
    layout->addWidget(newRadio_);
    auto* buttons = new QHBoxLayout;
    auto* faq = new QPushButton(QStringLiteral("Help on XML import"), w);
    faq->setFlat(true);
    buttons->addWidget(faq);
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), w);
    importButton_ = new QPushButton(QStringLiteral("Import"), w);
    importButton_->setDefault(true);
    buttons->addWidget(close);
    buttons->addWidget(importButton_);
    layout->addLayout(buttons);
    QObject::connect(faq, &QPushButton::clicked, context(), [this] { openImportFAQLink(); });
    QObject::connect(close, &QPushButton::clicked, context(), [this] {
        if (QWidget* window = this->window()) window->close();
    });
    QObject::connect(importButton_, &QPushButton::clicked, context(), [this] { importButtonClicked(); });
    // textChanged comes for typing and for setText alike, so the Import button is checked again at
    // each change. This does not loop, because setImportFileName writes to the field only when its
    // text differs.
    QObject::connect(fileField_, &QLineEdit::textChanged, context(),
                     [this](const QString& text) { setImportFileName(text.toStdString()); });
    QObject::connect(coverField_, &QLineEdit::textChanged, context(),
                     [this](const QString& text) { setCoverDirectory(text.toStdString()); });
    return w;
}

void CBXMLImportWindowController::awakeFromNib() {
    CB_DEBUG("Import awake from nib");
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // With nothing stored, both paths start at the desktop folder.
    importFileName_ =
        defaults.stringForKey(kPreferencesXMLImportXMLFilePath).value_or(platform::Paths::desktopFolder());
    coverDirectory_ =
        defaults.stringForKey(kPreferencesXMLImportCoverDirectoryPath).value_or(platform::Paths::desktopFolder());
    fileField_->setText(QString::fromStdString(importFileName_));
    coverField_->setText(QString::fromStdString(coverDirectory_));
    // Needed although the field's signal also updates the button: an empty stored path leaves the
    // empty field unchanged, so no signal comes.
    importButton_->setEnabled(importButtonEnabled());
}

// May be called before the window is built; the path is then kept and the widgets are passed over.
void CBXMLImportWindowController::setImportFileName(const std::string& path) {
    importFileName_ = path;
    if (fileField_ && fileField_->text().toStdString() != path) fileField_->setText(QString::fromStdString(path));
    if (importButton_) importButton_->setEnabled(importButtonEnabled());
}

// Unlike the file, the cover folder has no effect on the Import button; it is checked when Import
// is pressed.
void CBXMLImportWindowController::setCoverDirectory(const std::string& path) {
    coverDirectory_ = path;
    if (coverField_ && coverField_->text().toStdString() != path) coverField_->setText(QString::fromStdString(path));
}

int64_t CBXMLImportWindowController::databaseSelection() const { return newRadio_ && newRadio_->isChecked() ? 1 : 0; }

// A value other than 1 selects the open database. The radio buttons must exist already.
void CBXMLImportWindowController::setDatabaseSelection(int64_t selection) {
    (selection == 1 ? newRadio_ : openRadio_)->setChecked(true);
}

bool CBXMLImportWindowController::importButtonEnabled() const {
    // With an error code, exists does not throw: a path that cannot be looked up, for instance for
    // lack of permission, counts as not there and keeps the button off.
    std::error_code ec;
    return !importFileName_.empty() && std::filesystem::exists(importFileName_, ec);
}

void CBXMLImportWindowController::browseButtonClicked() {
    // A cancelled chooser gives no path, and both the field and the stored preference stay as they
    // were.
    if (std::optional<std::string> path = CBExchangeFileChooser::choose(window(), CBExchangeFileChooser::Kind::OpenFile,
                                                                        "xml", platform::Paths::desktopFolder())) {
        setImportFileName(*path);
        remember(*path, kPreferencesXMLImportXMLFilePath);
    }
}

void CBXMLImportWindowController::coverDirectoryBrowseButtonClicked() {
    if (std::optional<std::string> path = CBExchangeFileChooser::choose(window(), CBExchangeFileChooser::Kind::Folder,
                                                                        "", platform::Paths::desktopFolder())) {
        setCoverDirectory(*path);
        remember(*path, kPreferencesXMLImportCoverDirectoryPath);
    }
}

void CBXMLImportWindowController::openImportFAQLink() {
    CBApplicationDelegate* delegate = application_->delegate();
    if (!delegate) return;
    // The address is put together from the service host and the delegate's manual path, so it
    // follows the application's own manual; the part after the # takes the browser to the entry.
    CBApplicationDelegate::openWebPage(
        CBMovieApplicationDelegate::serviceHost(CBMovieApplicationDelegate::Service::MakerSite) + "/" +
        delegate->manualPath() + "/faq.php?qid=132#faq132");
}

// Returns whether the import may go on, not only whether the folder exists. An empty path passes
// without a question, an existing folder too; otherwise the user's answer decides.
bool CBXMLImportWindowController::coverFolderUsable() const {
    std::error_code ec;
    if (coverDirectory_.empty() || std::filesystem::is_directory(coverDirectory_, ec)) return true;
    // Covers named by a bare file name are taken only from that folder: without it they would be dropped unsaid.
    CBAlert alert;
    alert.title = "Import";
    alert.message = "The cover folder does not exist.";
    alert.informativeText =
        "\"" + coverDirectory_ +
        "\" was not found, so covers that the file names only by their file name cannot be imported "
        "(covers named by a full path still are). Choose the folder that holds them with "
        "Browse, or import without them.";
    alert.buttons = {"Cancel", "Import Without Them"};
    // Answers are button positions: 0 is Cancel, 1 is Import Without Them. Closing the alert
    // therefore counts as Cancel, and only an express 1 lets the import go on.
    alert.closeAnswer = 0;
    alert.style = CBAlertStyle::Warning;
    return CBMessageService::shared().runAlert(alert) == 1;
}

void CBXMLImportWindowController::importButtonClicked() {
    CBApplicationDelegate* delegate = application_->delegate();
    // The file is looked up again here, since it may have gone after the button was enabled.
    if (!delegate || !importButtonEnabled()) return;
    // Asked before the query type, the window or a database is touched, so Cancel leaves
    // everything as it was.
    if (!coverFolderUsable()) return;
    // The import's own thread loads with the import's query type; the main thread's loads after this one
    // (on-line adds, edits) must not take it for theirs.
    struct QueryTypeScope {
        CBApplicationDelegate& delegate;
        CBQueryType previous;
        // Runs on each way out of importButtonClicked, so the early returns for a cancelled path
        // or a failed creation restore the type as well.
        ~QueryTypeScope() { delegate.setCurrentQueryType(previous); }
    } queryType{*delegate, delegate->currentQueryType()};
    // Must come after the scope has read the previous type; the other way round it would restore
    // ImportFile.
    delegate->setCurrentQueryType(CBQueryType::ImportFile);
    // Hidden and not closed, so that the early returns below can show it again with its settings.
    if (QWidget* w = window()) w->hide();
    if (databaseSelection() == 1) {
        CBApplicationShell* shell = delegate->shell();
        // The title takes its name from a new document: a database name of Books gives "New Books
        // Database". Without a shell there is no path, which is handled like a cancelled choice.
        std::optional<std::string> path =
            shell ? shell->chooseNewDatabasePath("New " + delegate->createDocument()->databaseName() + " Database",
                                                 delegate->databaseFileExtension(), "Untitled")
                  : std::nullopt;
        if (!path) {
            // The import does not start; the window comes back.
            if (QWidget* w = window()) w->show();
            return;
        }
        // Saved only once a path is chosen, so a cancelled choice does not write the open
        // document; and before the creation, after which another document may be current.
        if (CBDocument* open = delegate->currentDocument()) (void)CBFailureAlerts::saveDocument(*open);
        CBDocumentError error;
        if (!delegate->newDBWithFilePath(delegate->withDatabaseExtension(*path), &error)) {
            // The window comes back after the message, so the user can choose another path or the
            // open database.
            delegate->showAlertWithMsg(error.message);
            if (QWidget* w = window()) w->show();
            return;
        }
    }
    // Fetched only now, because after a creation the current document is the new database and no
    // longer the one the window was opened on.
    CBDocument* document = delegate->currentDocument();
    if (document)
        (void)CBXMLImportDriver::importXMLFromFile(document->shared_from_this(), importFileName_, coverDirectory_);
    if (QWidget* w = window()) w->close();
}

}  // namespace trovex::ui
