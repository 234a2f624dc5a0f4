// The application delegate's launch and quit sequences and its database commands.
#include <filesystem>
#include <iostream>
#include <system_error>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBApplicationShell.h"
#include "core/document/CBDocument.h"
#include "core/document/CBDocumentPackage.h"
#include "core/document/CBDocumentPreferences.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/registry/CBAbstractMethod.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/Paths.h"
#include "platform/Timer.h"
#include "platform/UserDefaults.h"

namespace trovex {

namespace fs = std::filesystem;
using platform::Value;

namespace {

constexpr const char* kPreferencesLastOpenFileURL = "kPreferencesLastOpenFileURL";
constexpr const char* kConnectRevisionNumber = "kConnectRevisionNumber";
constexpr const char* kDefaultDatabaseName = "MyCollection";

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

// System-log lines go to the standard error stream.
void systemLog(const std::string& text) { std::cerr << text << std::endl; }

bool existsAt(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

std::string capitalisedFirstLetter(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// Why a package could not be opened, in words for the user.
std::string openFailureReason(const std::string& path, const CBDocumentError& error) {
    if (!existsAt(path)) return "it no longer exists";
    if (!error.message.empty()) return error.message;
    return "it could not be read";
}

std::string reasonOf(const CBDocumentError& error) {
    return error.message.empty() ? std::string("the reason is unknown") : error.message;
}

}  // namespace

// ---- Documents ----

std::shared_ptr<CBDocument> CBApplicationDelegate::createDocument() {
    if (documentMaker_) return documentMaker_();
    CBAbstractMethod::raise("-[CBApplicationDelegate createDocument:]");
}

bool CBApplicationDelegate::openDatabaseAtPath(const std::string& path, CBDocumentError* error) {
    // A store has one connection at a time: a database that is open already is shown, not opened again.
    if (CBDocument* open = currentDocument();
        open && open->fileURL() && CBDocumentPackage::sameLocation(*open->fileURL(), path))
        return true;
    std::shared_ptr<CBDocument> document = createDocument();
    return document->open(path, error);
}

bool CBApplicationDelegate::newDBWithFilePath(const std::string& path, CBDocumentError* error) {
    std::shared_ptr<CBDocument> document = createDocument();
    // Seeds, writes the package (making the folders above it), shows the database and writes its
    // initial preferences; nothing is shown when the write fails.
    if (!document->makeNewDatabase(path, error)) return false;
    if (const auto& resolve = CBSubsystemSeams::shared().resolveIconImages; resolve && document->managedObjectContext())
        resolve(*document->managedObjectContext());
    defaults().setObject(Value(connectRevision()), kConnectRevisionNumber);
    return true;
}

std::string CBApplicationDelegate::withDatabaseExtension(const std::string& path) const {
    std::string suffix = "." + databaseFileExtension();
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    if (trimmed.size() >= suffix.size() && trimmed.compare(trimmed.size() - suffix.size(), suffix.size(), suffix) == 0)
        return trimmed;
    return trimmed + suffix;
}

std::string CBApplicationDelegate::defaultDatabasePath(const std::string& documents) const {
    const std::string extension = databaseFileExtension();
    fs::path path = fs::path(documents) / "Vantoria" / (capitalisedFirstLetter(baseXMLTag()) + " Trovex") /
                    (std::string(kDefaultDatabaseName) + "." + extension);
    if (!existsAt(path.string())) return path.string();
    for (int n = 1;; ++n) {
        fs::path numbered = fs::path(documents) / (kDefaultDatabaseName + std::to_string(n) + "." + extension);
        if (!existsAt(numbered.string())) return numbered.string();
    }
}

std::string CBApplicationDelegate::documentsFolder() const {
    std::string folder = shell_ ? shell_->documentsFolder() : platform::Paths::documentsFolder();
    std::error_code ec;
    if (!folder.empty() && !fs::is_directory(folder, ec)) fs::create_directories(folder, ec);
    return folder;
}

// ---- Loading panel ----

void CBApplicationDelegate::showLoadingPanel(bool migrating) {
    if (shell_) shell_->showLoadingPanel(migrating ? kUpdatingText : kLoadingText);
}

void CBApplicationDelegate::setLoadingText(const std::string& text) {
    if (shell_) shell_->setLoadingText(text);
}

void CBApplicationDelegate::hideLoadingPanel() {
    if (shell_) shell_->hideLoadingPanel();
}

// ---- Launch ----

bool CBApplicationDelegate::debugLogRequestedByModifiers(uint64_t modifierFlags) {
    return (modifierFlags & kModifierDeviceIndependentMask) == (kModifierShift | kModifierOption);
}

void CBApplicationDelegate::applicationWillFinishLaunching(uint64_t launchModifierFlags) {
    // The windows of a previous run are never restored, so no flag is needed to prevent it.
    if (debugLogRequestedByModifiers(launchModifierFlags) || CBDebugger::requestedByEnvironment())
        CBDebugger::enableDebugger(true);
    applicationWillFinishLaunching();
}

void CBApplicationDelegate::applicationDidFinishLaunching() {
    if (!defaults().boolForKey("kPreferencesLayoutSizesDeleted")) {
        if (CBDocument* document = currentDocument()) document->removePreferenceForKey("kPreferencesLayoutSizes");
        defaults().setObject(Value(true), "kPreferencesLayoutSizesDeleted");
    }
    int64_t count = defaults().integerForKey("kRunCount");
    if (count == 0) runCountWasZeroAtStart_ = true;
    defaults().setObject(Value(count + 1), "kRunCount");
    defaults().synchronize();

    if (shell_) shell_->showLoadingPanel(kLoadingText);
    // A short deferral, so the panel is drawn before the database loads.
    if (continueLaunchTimer_) continueLaunchTimer_->invalidate();
    continueLaunchTimer_ = platform::Timer::scheduled(0.1, false, [this] {
        continueLaunchTimer_.reset();
        continueApplicationDidFinishLaunching();
    });
}

bool CBApplicationDelegate::openLastDatabase(std::vector<std::string>& problems) {
    std::string last = defaults().stringForKey(kPreferencesLastOpenFileURL).value_or("");
    if (last.empty()) return false;
    std::optional<std::string> path = CBDocument::pathFromFileURLString(last);
    if (!path) {
        problems.push_back("The last collection's location \"" + last + "\" is not a file location.");
        return false;
    }
    CBDocumentError error;
    if (openDatabaseAtPath(*path, &error)) return true;
    CB_DEBUG("Opening the last database failed: " + error.message);
    problems.push_back("The collection \"" + *path + "\" could not be opened: " + openFailureReason(*path, error) +
                       ".");
    return false;
}

bool CBApplicationDelegate::createDefaultDatabase(std::vector<std::string>& problems) {
    // Where the user expects it, else in the application's own folder.
    std::vector<std::string> places;
    std::string documents = documentsFolder();
    if (!documents.empty()) places.push_back(defaultDatabasePath(documents));
    if (std::optional<std::string> support = application().supportFolder()) {
        const std::string extension = "." + databaseFileExtension();
        std::string path = (fs::path(*support) / (kDefaultDatabaseName + extension)).string();
        for (int n = 1; existsAt(path); ++n)
            path = (fs::path(*support) / (kDefaultDatabaseName + std::to_string(n) + extension)).string();
        places.push_back(path);
    }
    for (const std::string& path : places) {
        CBDocumentError error;
        if (newDBWithFilePath(path, &error)) {
            if (!problems.empty()) problems.push_back("A new collection was created at \"" + path + "\".");
            return true;
        }
        problems.push_back("A new collection could not be created at \"" + path + "\": " + reasonOf(error) + ".");
    }
    problems.push_back("No collection is open.");
    return false;
}

void CBApplicationDelegate::reportProblems(const std::string& headline,
                                           const std::vector<std::string>& problems) const {
    if (problems.empty()) return;
    std::string text;
    for (const std::string& line : problems) text += (text.empty() ? "" : "\n\n") + line;
    CB_DEBUG(headline + " " + text);
    CBAlert alert;
    alert.message = headline;
    alert.informativeText = text;
    alert.buttons = {"OK"};
    CBMessageService::shared().runAlert(alert);
}

void CBApplicationDelegate::continueApplicationDidFinishLaunching() {
    std::vector<std::string> problems;
    bool opened = openLastDatabase(problems);
    if (shell_) shell_->hideLoadingPanel();
    // The last-open setting stays as it is: a database that loads replaces it.
    if (!opened) createDefaultDatabase(problems);
    reportProblems("The collection could not be opened as expected.", problems);

    if (runCountWasZeroAtStart_ && currentDocument() && shell_) shell_->fillScreenWithMainWindow();

    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (seams.retrieveLogin) seams.retrieveLogin();
    if (seams.initializeScanners) seams.initializeScanners();
    if (defaults().integerForKey("kPindleScannerOnStart") == 1 && seams.connectPhoneScanner)
        seams.connectPhoneScanner("CodePage=4");
    // The collection-status filter menu is ticked by the main window, which sets it up itself.

    // Settings of older versions, converted once per user.
    if (!defaults().boolForKey("kCheckForOldAddUpdateSettingsDone")) {
        static const std::pair<const char*, const char*> kPairs[] = {
            {"kSearchPreferencesDownloadFrontCover", "kSearchPreferencesUpdateFrontCover"},
            {"kSearchPreferencesDownloadMoviePoster", "kSearchPreferencesUpdateMoviePoster"},
            {"kSearchPreferencesDownloadPreviewArt", "kSearchPreferencesUpdatePreviewArt"},
            {"kSearchPreferencesDownloadBackdrop", "kSearchPreferencesUpdateBackdrop"},
        };
        for (const auto& [from, to] : kPairs)
            if (!defaults().objectForKey(from).isNull())
                defaults().setObject(Value(defaults().integerForKey(from)), to);
        if (!defaults().objectForKey("kSearchPreferencesIncludeTrailerLinks").isNull()) {
            Value trailers(defaults().integerForKey("kSearchPreferencesIncludeTrailerLinks"));
            defaults().setObject(trailers, "kSearchPreferencesDownloadTrailerLinks");
            defaults().setObject(trailers, "kSearchPreferencesUpdateTrailerLinks");
        }
        defaults().setObject(Value(true), "kCheckForOldAddUpdateSettingsDone");
    }
    if (!defaults().boolForKey("kCheckForOldBackCoverSettingsDone")) {
        auto v = static_cast<int16_t>(defaults().integerForKey("kSearchPreferencesDownloadBackCover"));
        defaults().setObject(Value(v == 0 ? 1 : v == 1 ? 2 : 0), "kSearchPreferencesDownloadBackCover");
        defaults().setObject(Value(true), "kCheckForOldBackCoverSettingsDone");
    }

    if (CBDocument* document = currentDocument()) {
        platform::StoreError error;
        std::vector<platform::ManagedObjectPtr> items =
            document->managedObjectContext()->objectsOfEntity(collectibleName(), &error);
        if (error.code == platform::StoreError::None && items.empty())
            defaults().setObject(Value(connectRevision()), kConnectRevisionNumber);
    }
    hasFinishedLaunching_ = true;
    if (shell_) shell_->launchDidFinish();
}

void CBApplicationDelegate::ensureUsableDatabase() {
    if (currentDocument()) return;
    std::vector<std::string> problems;
    if (!openLastDatabase(problems)) createDefaultDatabase(problems);
    reportProblems("The collection could not be opened as expected.", problems);
}

// ---- Quit ----

void CBApplicationDelegate::applicationWillTerminate() {
    CBDebugger::closeSharedDebugger();
    CBDebugger::addDebugAt(__FILE__, __LINE__, "Application will terminate!");
    defaults().synchronize();
    if (CBSubsystemSeams::shared().terminateMainWindow && currentDocument())
        CBSubsystemSeams::shared().terminateMainWindow();
    CBDocument* document = currentDocument();
    if (document) {
        CBDocumentError error;
        if (!document->saveDocument(&error)) systemLog("Save error: " + error.message);
        (void)document->savePreferencesToFile();  // a failure is logged by the document itself
    }
    storeFieldNameMetadata();
    if (document) {
        CB_DEBUG("Closing mainWindowDocument");
        document->close();
        CB_DEBUG("mainWindowDocument closed");
    }
}

// ---- Database commands ----

void CBApplicationDelegate::newDocument() {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    seams.callBlockAutoSync();
    if (currentDocument() && seams.invalidateDetailsViewTimer) seams.invalidateDetailsViewTimer();

    std::shared_ptr<CBDocument> document = createDocument();
    std::optional<std::string> chosen;
    if (shell_)
        chosen = shell_->chooseNewDatabasePath("New " + document->databaseName() + " Database", databaseFileExtension(),
                                               "Untitled");
    if (chosen) {
        CB_DEBUG("Writing new document");
        std::string path = withDatabaseExtension(*chosen);
        CBDocumentError error;
        if (document->makeNewDatabase(path, &error)) {
            defaults().setObject(Value(connectRevision()), kConnectRevisionNumber);
        } else {
            std::vector<std::string> problems{"A new collection could not be created at \"" + path +
                                              "\": " + reasonOf(error) + "."};
            if (!currentDocument() && !openLastDatabase(problems)) createDefaultDatabase(problems);
            reportProblems("The new collection could not be created.", problems);
        }
    }
    CB_DEBUG("Everything seems OK here");
    CB_DEBUG("OK!!!!!");
    defaults().setObject(Value(0), "kPreferencesAutoSync");
    seams.callUnblockAutoSync(false);
}

void CBApplicationDelegate::openDocument() {
    if (!shell_) return;
    std::optional<std::string> chosen = shell_->chooseDatabaseToOpen(databaseFileExtension());
    if (!chosen) return;
    // A file or folder chosen inside a package stands for the package.
    fs::path path = fs::path(*chosen).lexically_normal();
    const std::string suffix = "." + databaseFileExtension();
    fs::path package;
    for (fs::path p = path; !p.empty() && p != p.root_path(); p = p.parent_path()) {
        std::string name = p.filename().string();
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            package = p;
            break;
        }
    }
    if (package.empty()) {
        reportProblems("The collection could not be opened.",
                       {"\"" + path.string() + "\" is not a " + applicationLongName() +
                        " collection (a folder ending in \"" + suffix + "\")."});
        return;
    }
    CBDocumentError error;
    if (!openDatabaseAtPath(package.string(), &error)) {
        std::vector<std::string> problems{"The collection \"" + package.string() + "\" could not be opened: " +
                                          openFailureReason(package.string(), error) + "."};
        if (!currentDocument() && !openLastDatabase(problems)) createDefaultDatabase(problems);
        reportProblems("The collection could not be opened.", problems);
    }
}

void CBApplicationDelegate::saveDocument() {
    CBDocument* document = currentDocument();
    if (!document) return;
    CBDocumentError error;
    if (!document->saveDocument(&error)) reportProblems("The collection could not be saved.", {reasonOf(error)});
}

void CBApplicationDelegate::saveDocumentAs() {
    CBDocument* document = currentDocument();
    if (!document) {
        systemLog("currentDocument is nil!!!");
        return;
    }
    if (!shell_ || !document->fileURL()) return;
    fs::path current(*document->fileURL());
    std::optional<std::string> chosen = shell_->chooseSaveAsPath(
        "Save As", databaseFileExtension(), current.parent_path().string(), current.filename().string());
    if (!chosen) return;
    std::string target = withDatabaseExtension(*chosen);

    // The copy is made from the saved database, so nothing typed since the last save is left behind.
    std::shared_ptr<CBDocument> keep = document->shared_from_this();
    CBDocumentError error;
    if (!document->saveDocument(&error) ||
        !document->writeSafelyToURL(target, document->databaseName(), CBDocument::SaveOperation::SaveAs, &error)) {
        reportProblems("The collection could not be saved under a new name.",
                       {"It could not be written to \"" + target + "\": " + reasonOf(error) + "."});
        return;
    }
    CB_DEBUG("Closing current document");
    document->close();
    CB_DEBUG("Current document closed, opening new document");
    if (!openDatabaseAtPath(target, &error)) {
        std::vector<std::string> problems{"The copy \"" + target +
                                          "\" could not be opened: " + openFailureReason(target, error) + "."};
        if (!openLastDatabase(problems)) createDefaultDatabase(problems);
        reportProblems("The collection could not be opened after saving it under a new name.", problems);
        return;
    }
    CB_DEBUG("New document opened");
}

bool CBApplicationDelegate::closeAndOpenDocument(const std::string& backupPath, CBDocumentError* error) {
    CBDocument* document = currentDocument();
    if (!document || !document->fileURL()) {
        if (error) *error = CBDocumentError(CBDocumentError::RestoreFailed, "No database is open to restore into.");
        return false;
    }
    std::shared_ptr<CBDocument> keep = document->shared_from_this();
    std::string package = *document->fileURL();
    std::string storePath = *document->documentStoreURLFromPath(package);
    platform::SQLiteStore::ModelForVersion models = document->storeModels();
    // One connection per store file: the open store closes before its file is replaced.
    document->close();

    std::string reason;
    bool swapped = false;
    std::error_code ec;
    if (!fs::is_regular_file(backupPath, ec)) {
        reason = "the backup " + backupPath + " cannot be read";
    } else if (CBDocumentPackage::replaceStoreFile(storePath, backupPath, models, &reason)) {
        CBDocumentPreferences preferences;
        preferences.readOrCreate(package, application().getVersionString());
        preferences.setPreference(Value(true), "kPreferenceJustRestored");
        std::string why;
        if (!preferences.writeToFile((fs::path(package) / CBDocument::kPreferencesFileName).string(), &why))
            systemLog("error " + why);
        swapped = true;
    }
    if (!swapped) systemLog("error " + reason);

    CBDocumentError openError;
    bool opened = openDatabaseAtPath(package, &openError);
    if (!swapped) {
        if (error)
            *error = CBDocumentError(CBDocumentError::RestoreFailed, "The backup was not restored: " + reason + ".");
    } else if (!opened && error) {
        *error = openError;
    }
    if (!opened) {
        std::vector<std::string> problems{"The collection \"" + package +
                                          "\" could not be opened: " + openFailureReason(package, openError) + "."};
        if (!openLastDatabase(problems)) createDefaultDatabase(problems);
        reportProblems("The collection could not be opened after restoring a backup.", problems);
    }
    return swapped && opened;
}

void CBApplicationDelegate::closeMainWindowDocument() {
    if (CBDocument* document = currentDocument()) document->close();
}

}  // namespace trovex
