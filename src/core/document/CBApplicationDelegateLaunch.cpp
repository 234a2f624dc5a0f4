// The application delegate's launch and quit sequences and its database commands.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <system_error>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBApplicationShell.h"
#include "core/document/CBDocument.h"
#include "core/document/CBDocumentPackage.h"
#include "core/document/CBDocumentPreferences.h"
#include "core/document/CBDocumentSupport.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "core/registry/CBAbstractMethod.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "core/support/NSFileManagerAdditions.h"
#include "platform/FileURL.h"
#include "platform/KindCast.h"
#include "platform/Paths.h"
#include "platform/Timer.h"
#include "platform/UserDefaults.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SQLiteStore.h"
#include "platform/store/StoreError.h"

namespace trovex {

namespace fs = std::filesystem;
using platform::Value;

namespace {

using CBDocumentSupport::kPreferencesLastOpenFileURL;
constexpr const char* kConnectRevisionNumber = "kConnectRevisionNumber";
constexpr const char* kDefaultDatabaseName = "MyCollection";
constexpr const char* kOpenFailedHeadline = "The collection could not be opened.";
constexpr const char* kCreateFailedHeadline = "The new collection could not be created.";

using CBDocumentPackage::existsAt;
using CBDocumentSupport::defaults;
using CBDocumentSupport::systemLog;

std::string capitalisedFirstLetter(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// The text as one sentence: exactly one full stop at its end, whatever the parts brought along.
std::string sentence(std::string text) {
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text + ".";
}

// The text with its first letter upper-cased (ASCII).
std::string upperFirst(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// Whether opening failed because another program has the store open.
bool isOpenElsewhere(const CBDocumentError& error) {
    return error.code == CBDocumentError::StoreNotOpened && error.storeCode == platform::StoreError::InUse;
}

}  // namespace

// ---- What the user is told ----

std::string CBApplicationDelegate::reasonOf(const CBDocumentError& error) const {
    if (isOpenElsewhere(error)) return "it is open in another " + applicationLongName() + " window";
    if (!error.reason.empty()) return error.reason;
    if (!error.message.empty()) return error.message;
    return "the reason is unknown";
}

std::string CBApplicationDelegate::openFailure(const std::string& path, const CBDocumentError& error) const {
    // A collection on a disk that is away (a stick not put in, a network share not mounted) is simply not there.
    return sentence("The collection \"" + path + "\" could not be opened: " +
                    (existsAt(path) ? reasonOf(error)
                                    : std::string("it cannot be found: the disk that holds it may not be connected")));
}

bool CBApplicationDelegate::storeCanBeRead(const std::string& packagePath) const {
    const std::string store = (fs::path(packagePath) / (capitalisedFirstLetter(baseXMLTag()) + "_data")).string();
    const int fd = ::open(store.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // From the disk, not from what the system kept of the file in memory.
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    char header[16];
    const bool read = ::read(fd, header, sizeof header) > 0;
    ::close(fd);
    return read;
}

std::string CBApplicationDelegate::createFailure(const std::string& path, const CBDocumentError& error) const {
    return sentence("A new collection could not be created at \"" + path + "\": " + reasonOf(error));
}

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
    // Nor is one that another program has open: opening reads its preferences and may copy its store first.
    if (isOpenInAnotherProgram(path)) {
        if (error) {
            *error = CBDocumentError(CBDocumentError::StoreNotOpened,
                                     "The database " + path + " is open in another program.");
            error->storeCode = platform::StoreError::InUse;
        }
        return false;
    }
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

bool CBApplicationDelegate::isOpenInAnotherProgram(const std::string& packagePath) const {
    // The open database is this program's own; no other store of it is left open.
    if (CBDocument* open = currentDocument();
        open && open->fileURL() && CBDocumentPackage::sameLocation(*open->fileURL(), packagePath))
        return false;
    std::string store = (fs::path(packagePath) / (capitalisedFirstLetter(baseXMLTag()) + "_data")).string();
    return platform::SQLiteStore::isInUse(store);
}

std::optional<std::string> CBApplicationDelegate::packageHolding(const std::string& path) const {
    const std::string suffix = "." + databaseFileExtension();
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec) resolved = fs::path(path).lexically_normal();
    for (fs::path p = resolved; !p.empty() && p != p.root_path(); p = p.parent_path()) {
        std::string name = p.filename().string();
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return p.string();
    }
    return std::nullopt;
}

std::optional<std::string> CBApplicationDelegate::insidePackageRefusal(const std::string& target) const {
    std::optional<std::string> holder = packageHolding(fs::path(target).parent_path().string());
    if (!holder) return std::nullopt;
    return sentence("\"" + target + "\" is inside the collection \"" + *holder +
                    "\", and a collection cannot be kept inside another. Choose a folder outside it");
}

std::string CBApplicationDelegate::withDatabaseExtension(const std::string& path) const {
    std::string suffix = "." + databaseFileExtension();
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    if (trimmed.size() >= suffix.size() && trimmed.compare(trimmed.size() - suffix.size(), suffix.size(), suffix) == 0)
        return trimmed;
    return trimmed + suffix;
}

std::string CBApplicationDelegate::defaultDatabaseLocation(const std::string& documents) const {
    return (fs::path(documents) / "Vantoria" / (capitalisedFirstLetter(baseXMLTag()) + " Trovex") /
            (std::string(kDefaultDatabaseName) + "." + databaseFileExtension()))
        .string();
}

std::string CBApplicationDelegate::defaultDatabasePath(const std::string& documents) const {
    const std::string extension = databaseFileExtension();
    std::string path = defaultDatabaseLocation(documents);
    if (!existsAt(path)) return path;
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
    // Another window of the program has the last collection open: this one leaves it to that one, counting,
    // opening and creating nothing (after the event loop runs, so that the user's answer ends the program).
    if (std::optional<std::string> taken = collectionOpenInAnotherProgram()) {
        if (continueLaunchTimer_) continueLaunchTimer_->invalidate();
        std::string path = *taken;
        continueLaunchTimer_ = platform::Timer::scheduled(0.0, false, [this, path] {
            continueLaunchTimer_.reset();
            leaveForAnotherWindow(path);
        });
        return;
    }
    int64_t count = defaults().integerForKey("kRunCount");
    if (count == 0) runCountWasZeroAtStart_ = true;
    defaults().setObject(Value(count + 1), "kRunCount");
    (void)CBFailureAlerts::synchronizeProgramSettings();

    if (shell_) shell_->showLoadingPanel(kLoadingText);
    // A short deferral, so the panel is drawn before the database loads.
    if (continueLaunchTimer_) continueLaunchTimer_->invalidate();
    continueLaunchTimer_ = platform::Timer::scheduled(0.1, false, [this] {
        continueLaunchTimer_.reset();
        continueApplicationDidFinishLaunching();
    });
}

std::optional<std::string> CBApplicationDelegate::collectionOpenInAnotherProgram() const {
    std::optional<std::string> wanted = lastDatabasePath();
    // Nothing remembered yet: a first start still running has its new collection in the default place.
    if (!wanted)
        if (std::string documents = documentsFolder(); !documents.empty()) wanted = defaultDatabaseLocation(documents);
    if (wanted && isOpenInAnotherProgram(*wanted)) return wanted;
    return std::nullopt;
}

std::optional<std::string> CBApplicationDelegate::lastDatabasePath() const {
    std::string last = defaults().stringForKey(kPreferencesLastOpenFileURL).value_or("");
    return last.empty() ? std::nullopt : CBDocument::pathFromFileURLString(last);
}

CBApplicationDelegate::LastDatabase CBApplicationDelegate::openLastDatabase(std::vector<std::string>& problems) {
    std::string last = defaults().stringForKey(kPreferencesLastOpenFileURL).value_or("");
    if (last.empty()) return LastDatabase::None;
    std::optional<std::string> path = lastDatabasePath();
    if (!path) {
        problems.push_back(sentence("The last collection's location \"" + last + "\" is not a file location"));
        return LastDatabase::Failed;
    }
    CBDocumentError error;
    if (openDatabaseAtPath(*path, &error)) return LastDatabase::Opened;
    CB_DEBUG("Opening the last database failed: " + error.message);
    problems.push_back(openFailure(*path, error));
    return isOpenElsewhere(error) ? LastDatabase::OpenElsewhere : LastDatabase::Failed;
}

namespace {
constexpr const char* kStandInSetting = CBDocumentSupport::kPreferencesStandInFileURL;
}  // namespace

std::string CBApplicationDelegate::openLastOrCreateDefault(std::vector<std::string>& problems, LastDatabase* outcome) {
    const std::optional<std::string> lastSetting = defaults().stringForKey(kPreferencesLastOpenFileURL);
    const std::optional<std::string> lastPath = lastDatabasePath();
    LastDatabase last = openLastDatabase(problems);
    // Settings that could not be read name no last collection: the one in the usual place is opened when there is
    // one, rather than a new one made beside it at every start until the file can be read.
    if (last == LastDatabase::None && defaults().isFileLeftUnread())
        if (std::string documents = documentsFolder(); !documents.empty()) {
            const std::string usual = defaultDatabaseLocation(documents);
            CBDocumentError error;
            if (existsAt(usual) && openDatabaseAtPath(usual, &error)) last = LastDatabase::Opened;
            if (!error.message.empty()) CB_DEBUG("Opening the collection in the usual place failed: " + error.message);
        }
    if (outcome) *outcome = last;
    const std::optional<std::string> standIn = defaults().stringForKey(kStandInSetting);
    if (last == LastDatabase::Opened && standIn) defaults().removeObjectForKey(kStandInSetting);
    // A collection whose store is still there but could not be opened now (a full disk, a damaged part), or that
    // cannot be found at all (its disk away), stays the one the next start opens; another collection only stands
    // in for it meanwhile.
    const bool keepLast =
        last == LastDatabase::Failed && lastSetting && lastPath &&
        (!existsAt(*lastPath) || existsAt((fs::path(*lastPath) / (applicationName() + "_data")).string()));
    bool created = false;
    if (keepLast && standIn) {
        if (std::optional<std::string> path = platform::FileURL::toPath(*standIn); path && existsAt(*path)) {
            CBDocumentError error;
            if (openDatabaseAtPath(*path, &error))
                problems.push_back(sentence("The collection \"" + *path + "\" that stood in for it before was opened"));
        }
    }
    // Never a new collection in place of one another window has open: that one is the user's collection.
    if (!currentDocument())
        created = (last == LastDatabase::None || last == LastDatabase::Failed) && createDefaultDatabase(problems);
    // A new collection made at the remembered place itself is that collection, not a stand-in.
    if (keepLast && currentDocument() && currentDocument()->fileURL() &&
        !CBDocumentPackage::sameLocation(*currentDocument()->fileURL(), *lastPath)) {
        defaults().setObject(Value(CBDocument::fileURLStringForPath(*currentDocument()->fileURL())), kStandInSetting);
        defaults().setObject(Value(*lastSetting), kPreferencesLastOpenFileURL);
        if (platform::UserDefaults::Status written = defaults().synchronize(); !written.ok)
            CB_DEBUG("The settings could not be written: " + written.error);
        problems.push_back(sentence("The next start tries \"" + *lastPath + "\" again"));
    }
    return headlineFor(last, created || (keepLast && currentDocument()));
}

std::string CBApplicationDelegate::headlineFor(LastDatabase last, bool created) {
    if (last == LastDatabase::OpenElsewhere || (last == LastDatabase::Failed && created)) return kOpenFailedHeadline;
    if (last == LastDatabase::Failed) return "The collection could not be opened, and no new one could be created.";
    // The first place for a new collection failed, and another one served (or none did).
    return created ? "The new collection could not be created in its usual place."
                   : "A new collection could not be created.";
}

void CBApplicationDelegate::leaveForAnotherWindow(const std::string& path) {
    leftForAnotherWindow_ = true;
    const std::string name = applicationLongName();
    CBAlert alert;
    alert.message = sentence("The collection is open in another " + name + " window");
    alert.informativeText = sentence("Only one " + name + " window at a time can have \"" + path +
                                     "\" open. Use the window that has it open; this one quits");
    alert.buttons = {"Quit"};
    alert.style = CBAlertStyle::Warning;
    CB_DEBUG(alert.message + " " + alert.informativeText);
    CBMessageService::shared().runAlert(alert);
    if (shell_) shell_->quit();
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
            if (!problems.empty()) problems.push_back(sentence("A new collection was created at \"" + path + "\""));
            return true;
        }
        problems.push_back(createFailure(path, error));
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
    alert.style = CBAlertStyle::Warning;
    CBMessageService::shared().runAlert(alert);
}

void CBApplicationDelegate::reportUnusableSupportFolder() const {
    std::string problem;
    if (NSFileManagerAdditions::applicationSupportDirectory(&problem) || problem.empty()) return;
    reportProblems("The program's data folder cannot be used.",
                   {sentence(upperFirst(problem)),
                    "Backups, field captions and the files of the sync and the phone export are not kept until "
                    "that folder can be made."});
}

void CBApplicationDelegate::reportUnreadableProgramFiles() const {
    if (const platform::UserDefaults::Status loaded = defaults().loadStatus(); !loaded.ok) {
        std::vector<std::string> problems{sentence(loaded.error)};
        if (defaults().isFileLeftUnread())
            problems.push_back(
                "Settings changed in this run are not kept. The collection opened last is not known in this run: "
                "when it is not the one that opens, open it with Open in the File menu.");
        reportProblems(kSettingsFileUnusableHeadline, problems);
    }
    if (std::optional<std::string> captions = registries().captionsLeftUnread())
        reportProblems(kFieldNamesUnreadableHeadline,
                       {sentence(*captions),
                        "The fields have their usual names in this run. The file is left as it is, and names given "
                        "to fields in this run are not written to it."});
}

void CBApplicationDelegate::continueApplicationDidFinishLaunching() {
    // Told before a collection opens: the settings say which one.
    reportUnreadableProgramFiles();
    std::vector<std::string> problems;
    LastDatabase last = LastDatabase::None;
    // The last-open setting stays as it is: a database that loads replaces it, one that only stands in does not.
    const std::string headline = openLastOrCreateDefault(problems, &last);
    if (shell_) shell_->hideLoadingPanel();
    if (last == LastDatabase::OpenElsewhere) {
        // Taken by another window between the first look and the opening.
        leaveForAnotherWindow(*lastDatabasePath());
        return;
    }
    reportProblems(headline, problems);

    if (runCountWasZeroAtStart_ && currentDocument() && shell_) shell_->fillScreenWithMainWindow();
    reportUnusableSupportFolder();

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
        // A count, not a read of every item: the window is still to be painted.
        platform::StoreError error;
        const size_t items =
            document->managedObjectContext()->countForFetchRequest(platform::FetchRequest(collectibleName()), &error);
        if (error.code == platform::StoreError::None && items == 0)
            defaults().setObject(Value(connectRevision()), kConnectRevisionNumber);
    }
    hasFinishedLaunching_ = true;
    if (shell_) shell_->launchDidFinish();
}

void CBApplicationDelegate::ensureUsableDatabase() {
    if (currentDocument()) return;
    std::vector<std::string> problems;
    std::string headline = openLastOrCreateDefault(problems);
    reportProblems(headline, problems);
}

// ---- Quit ----

namespace {

// What Quit Without Saving drops: the items added, changed and removed since the last save.
std::string unsavedChangesText(const platform::ManagedObjectContext& context) {
    auto items = [](const std::vector<platform::ManagedObjectPtr>& objects) {
        size_t n = 0;
        for (const platform::ManagedObjectPtr& object : objects)
            if (platform::kindCast<CBCollectible>(object.get())) ++n;
        return n;
    };
    const size_t added = items(context.insertedObjects());
    const size_t changed = items(context.updatedObjects());
    const size_t removed = items(context.deletedObjects());
    auto counted = [](size_t n, const char* what) {
        return std::to_string(n) + " " + (n == 1 ? "item " : "items ") + what;
    };
    std::vector<std::string> parts;
    if (added) parts.push_back(counted(added, "added"));
    if (changed) parts.push_back(counted(changed, "changed"));
    if (removed) parts.push_back(counted(removed, "removed"));
    if (parts.empty()) return "the changes made since the last save (pick-list values, collections or settings)";
    std::string text = "the changes made since the last save (";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
        text += parts[i];
    }
    return text + ")";
}

}  // namespace

bool CBApplicationDelegate::applicationShouldTerminate() {
    CBDocument* document = currentDocument();
    if (!document || document->isClosed()) return true;
    std::shared_ptr<CBDocument> keep = document->shared_from_this();
    for (;;) {
        CBDocumentError error;
        if (document->saveDocument(&error)) return true;
        CB_DEBUG("Save error: " + error.message);
        auto context = document->managedObjectContext();
        CBAlert alert;
        alert.message = CBFailureAlerts::kSaveFailedHeadline;
        alert.informativeText =
            sentence("The collection \"" + document->fileURL().value_or("") +
                     "\" could not be saved: " + reasonOf(error)) +
            " Save As writes the collection with these changes to another place (another disk), whatever the state "
            "of this one. Quit Without Saving loses " +
            (context ? unsavedChangesText(*context) : std::string("the changes made since the last save")) + ".";
        alert.buttons = {"Try Again", "Save As\u2026", "Quit Without Saving", "Cancel"};
        alert.style = CBAlertStyle::Warning;
        const int answer = CBMessageService::shared().runAlert(alert);
        if (answer == 0) continue;
        if (answer == 1) {
            // The copy takes the work; the window then works on it, and the quit saves that one.
            saveDocumentAs();
            document = currentDocument();
            if (!document || document->isClosed()) return true;
            keep = document->shared_from_this();
            continue;
        }
        if (answer != 2) return false;
        // Dropped here, so the saves of the quit sequence find nothing left to write and ask nothing.
        if (context) context->rollback();
        return true;
    }
}

void CBApplicationDelegate::applicationWillTerminate() {
    CBDebugger::closeSharedDebugger();
    CBDebugger::addDebugAt(__FILE__, __LINE__, "Application will terminate!");
    // The main window stores its layout and selection into the defaults: written to disk after it.
    if (CBSubsystemSeams::shared().terminateMainWindow && currentDocument())
        CBSubsystemSeams::shared().terminateMainWindow();
    (void)CBFailureAlerts::synchronizeProgramSettings(CBFailureAlerts::ProgramFileWrite::AtQuit);
    CBDocument* document = currentDocument();
    if (document) {
        CBDocumentError error;
        if (!document->saveDocument(&error)) systemLog("Save error: " + error.message);
        (void)document->savePreferencesToFile();  // a failure is logged and told by the document itself
    }
    // A run that left the collection to another window keeps nothing of its own; nor does one that could not read
    // the captions file (told at start).
    if (!leftForAnotherWindow_ && !registries().captionsLeftUnread()) {
        std::string failure;
        CBFailureAlerts::noteFieldNamesWrite(
            storeFieldNameMetadata(&failure) ? std::nullopt : std::optional<std::string>(failure),
            CBFailureAlerts::ProgramFileWrite::AtQuit);
    }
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
    std::string path = chosen ? withDatabaseExtension(*chosen) : std::string();
    std::optional<std::string> refusal = chosen ? insidePackageRefusal(path) : std::nullopt;
    if (refusal) reportProblems(kCreateFailedHeadline, {*refusal});
    if (chosen && !refusal) {
        CB_DEBUG("Writing new document");
        CBDocumentError error;
        if (document->makeNewDatabase(path, &error, CBDocument::FirstCollectionTitle::FileName)) {
            defaults().setObject(Value(connectRevision()), kConnectRevisionNumber);
        } else {
            std::vector<std::string> problems{createFailure(path, error)};
            if (!currentDocument()) openLastOrCreateDefault(problems);
            reportProblems(kCreateFailedHeadline, problems);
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
    std::string path = fs::path(*chosen).lexically_normal().string();
    std::optional<std::string> package = packageHolding(path);
    if (!package) {
        reportProblems(kOpenFailedHeadline,
                       {sentence("\"" + path + "\" is not a " + applicationLongName() +
                                 " collection (a folder ending in \"." + databaseFileExtension() + "\")")});
        return;
    }
    CBDocumentError error;
    if (!openDatabaseAtPath(*package, &error)) {
        std::vector<std::string> problems{openFailure(*package, error)};
        if (!currentDocument()) openLastOrCreateDefault(problems);
        reportProblems(kOpenFailedHeadline, problems);
    }
}

void CBApplicationDelegate::saveDocument() {
    CBDocument* document = currentDocument();
    if (!document) return;
    CBDocumentError error;
    if (!document->saveDocument(&error))
        reportProblems("The collection could not be saved.",
                       {sentence("The collection \"" + document->fileURL().value_or("") +
                                 "\" could not be saved: " + reasonOf(error))});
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
    const char* headline = "The copy of the collection could not be created.";
    if (std::optional<std::string> refusal = insidePackageRefusal(target)) {
        reportProblems(headline, {*refusal});
        return;
    }

    // The copy is written from what the program holds: the open store's committed state, read through its open
    // connection whatever became of the collection's disk, and then the changes not saved yet, saved into the
    // copy. So the work is rescued even when the collection's own disk is full, failing or gone.
    std::shared_ptr<CBDocument> keep = document->shared_from_this();
    const std::string before = *document->fileURL();
    if (CBDocumentPackage::sameLocation(before, target)) {
        // Its own place: the collection is saved where it is, and stays open with what it holds.
        saveDocument();
        return;
    }
    CBDocumentError error;
    if (!document->writeSafelyToURL(target, document->databaseName(), CBDocument::SaveOperation::SaveAs, &error)) {
        if (document->fileURL() && *document->fileURL() == before) {
            std::vector<std::string> problems{
                sentence("The copy could not be written at \"" + target + "\": " + reasonOf(error))};
            // What only that disk holds cannot be copied while it cannot be read; the work stays open, and the
            // collection takes the next save once the same disk is back.
            if (!storeCanBeRead(before))
                problems.push_back(
                    sentence("The collection's disk cannot be read: keep the program open and put "
                             "the disk back, then save"));
            reportProblems(headline, problems);
            return;
        }
        // The copy stands and the window works on it, but the changes it holds could not be saved into it.
        std::vector<std::string> problems{
            sentence("The copy \"" + target +
                     "\" was made, but the changes not yet saved could not be saved into it: " + reasonOf(error)),
            "They are still open in the window; save again once the cause is mended."};
        tellLeftOutOfCopy(*document, target, problems);
        reportProblems("The collection's changes could not be saved into its copy.", problems);
        return;
    }
    std::vector<std::string> leftOut;
    tellLeftOutOfCopy(*document, target, leftOut);
    // The document is the copy now (unless the same place was chosen); the copy was written with its own
    // preferences: its backup identity and the mark that it is a copy for the sync.
    CB_DEBUG("Closing current document");
    document->close();
    CB_DEBUG("Current document closed, opening new document");
    if (!openDatabaseAtPath(target, &error)) {
        std::vector<std::string> problems{openFailure(target, error)};
        openLastOrCreateDefault(problems);
        reportProblems("The copy of the collection could not be opened.", problems);
        return;
    }
    CB_DEBUG("New document opened");
    reportProblems("Some of the collection's files were not copied.", leftOut);
}

void CBApplicationDelegate::tellLeftOutOfCopy(const CBDocument& document, const std::string& target,
                                              std::vector<std::string>& problems) const {
    const std::vector<std::string>& leftOut = document.lastCopyLeftOut();
    if (leftOut.empty()) return;
    std::string list;
    for (const std::string& item : leftOut) list += "\n- " + item;
    problems.push_back("The copy \"" + target + "\" holds every movie and setting, but these could not be read " +
                       "from the old place and were not copied:" + list);
}

bool CBApplicationDelegate::closeAndOpenDocument(const std::string& backupPath, CBDocumentError* error,
                                                 bool* replaced) {
    if (replaced) *replaced = false;
    CBDocument* document = currentDocument();
    if (!document || !document->fileURL()) {
        if (error) {
            *error = CBDocumentError(CBDocumentError::RestoreFailed, "No database is open to restore into.");
            error->reason = "no collection is open to restore into";
        }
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
        // A file that cannot be read is left as it is: nothing is held to write over it, and the opening below
        // tells the person.
        if (std::optional<CBDocumentPreferences::SetAside> aside =
                preferences.readOrCreate(package, application().getVersionString());
            aside && !aside->leftAsItIs)
            CBFailureAlerts::tellSettingsUnreadable(aside->file, aside->why, aside->aside, aside->asideFailure);
        preferences.setPreference(Value(true), "kPreferenceJustRestored");
        std::string why;
        if (!preferences.writeToFile((fs::path(package) / CBDocument::kPreferencesFileName).string(), &why))
            systemLog("error " + why);
        swapped = true;
    }
    if (!swapped) systemLog("error " + reason);
    if (replaced) *replaced = swapped;

    CBDocumentError openError;
    bool opened = openDatabaseAtPath(package, &openError);
    if (!swapped) {
        if (error) {
            *error = CBDocumentError(CBDocumentError::RestoreFailed, "The backup was not restored: " + reason + ".");
            error->reason = reason;
        }
    } else if (!opened && error) {
        *error = openError;
    }
    if (!opened) {
        std::vector<std::string> problems{openFailure(package, openError)};
        openLastOrCreateDefault(problems);
        reportProblems("The collection could not be opened after restoring a backup.", problems);
    }
    return swapped && opened;
}

void CBApplicationDelegate::closeMainWindowDocument() {
    if (CBDocument* document = currentDocument()) document->close();
}

}  // namespace trovex
