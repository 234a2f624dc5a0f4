#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBUserDefinedFields.h"
#include "core/registry/CBQueryType.h"
#include "core/registry/CBRegistries.h"
#include "platform/UserDefaults.h"
#include "platform/Value.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/StoreError.h"

namespace trovex {

namespace platform {
class ClassInfo;
}

class CBApplication;
class CBApplicationShell;
class CBDocument;
struct CBDocumentError;

namespace platform {
class Timer;
}

// The application-wide object of the base layer: it owns the registries, builds them once at start-up
// and answers the product's questions (names, entity names, web addresses, classes) and the questions
// that depend on user settings (index numbers, on-line data decisions, image storage).
//
// The base never names the product: every product question raises "AbstractMethod" here and is
// answered by the product's subclass (CBMovieApplicationDelegate).
//
// Life: construct, then init() (builds the registries, once); awakeFromNib() when the main window's
// interface is loaded (builds the field names); applicationWillFinishLaunching() registers the
// defaults list; applicationWillTerminate() at quit. Main thread only, except the read-only registry
// look-ups and currentQueryType, which background parses and syncs use.
// A report page's query: its path ("movie", "barcode") and its name/value pairs, each value as it is (the
// report's address escapes each one).
struct CBReportQuery {
    std::string path;
    std::vector<std::pair<std::string, std::string>> values;
};

class CBApplicationDelegate {
public:
    // The delegate reads the open database through application (not owned; it must outlive the
    // delegate). The first delegate made for an application becomes its delegate.
    explicit CBApplicationDelegate(std::shared_ptr<const CBRegistryRows> rows, CBApplication& application);
    explicit CBApplicationDelegate(std::shared_ptr<const CBRegistryRows> rows);
    virtual ~CBApplicationDelegate();
    CBApplicationDelegate(const CBApplicationDelegate&) = delete;
    CBApplicationDelegate& operator=(const CBApplicationDelegate&) = delete;

    // The shared application's delegate; nullptr before one is made.
    static CBApplicationDelegate* shared();

    // ---- Life cycle ----
    // Enters the value transformers, builds every registry once in the fixed order, then the template
    // defaults; later calls do nothing.
    void init();
    bool isInitialised() const { return initialised_; }
    // Builds the field-name registry, after all the others; runs once.
    void awakeFromNib();
    // Registers the defaults list of the resources and synchronises the user defaults.
    void applicationWillFinishLaunching();
    // Quit, in this order: closes the debug log (writing "Application will terminate!" after it),
    // synchronises the user defaults, lets the main window store its state, saves the open database,
    // writes its preferences and the field captions, and closes the database (waiting for its preload
    // and a running insert). A failed write does not stop the quit.
    void applicationWillTerminate();
    // Asked before a quit the person chose (File > Quit, closing the main window): saves the open database
    // first. When that save fails, one alert offers Try Again (saves again), Save As (the collection with its
    // changes is written to another place and the quit goes on with that copy), Quit Without Saving (says what is
    // lost; the unsaved changes are dropped, so nothing later asks again) and Cancel (the quit does not
    // happen). True when the quit may go on.
    bool applicationShouldTerminate();
    // At launch: a data folder that is a file or cannot be made is told to the person once, with what goes
    // missing without it.
    void reportUnusableSupportFolder() const;
    // Tells the person when the program's settings file could not be used at start: not read at all (it is left
    // as it is and this run's settings are not written to it), or read and no settings file (kept aside). And
    // when the field names file could not be read (it is left as it is and not written in this run).
    void reportUnreadableProgramFiles() const;
    // Those alerts' headlines.
    static constexpr const char* kSettingsFileUnusableHeadline = "The program's settings could not be read.";
    static constexpr const char* kFieldNamesUnreadableHeadline = "The field names could not be read.";
    // Registers the dictionary of the defaults list at path as the registration domain.
    static platform::UserDefaults::Status registerDefaultsList(platform::UserDefaults& defaults,
                                                               const std::string& path);
    // Template defaults, stored (not registered) before the defaults list is registered; a product adds
    // its own after the base's.
    virtual void setupDefaults();

    // ---- Registries ----
    CBRegistries& registries() { return registries_; }
    const CBRegistries& registries() const { return registries_; }
    // The builders, in the order init() calls them; each fills one registry from the product's rows.
    virtual void initTransientMetadata();
    virtual void initProxyMetadata();
    virtual void initFolderMetadata();
    virtual void initTableColumnMetadata();
    virtual void initXMLParsingMetadata();
    virtual void initLookupExportMetadata();
    virtual void initCollectibleExportMetadata();
    virtual void initSyncItemMetadata();
    virtual void initXMLImportImageMetadata();
    virtual void initEditLookupMetadata();
    virtual void initFieldDefaultMetadata();
    virtual void initUpdateFilesMetadata();
    virtual void initUpdateFilesColumnMetadata();
    virtual void initQuickSearchFieldsMetadata();
    virtual void initFieldNameMetadata();
    bool storeFieldNameMetadata(std::string* failure = nullptr) const {
        return registries_.storeFieldNameMetadata(failure);
    }

    // Preference keys of the column, sort and folder-grouping presets.
    static std::string preferencesColumnsSet() { return "kPreferencesColumnsSet_1"; }
    static std::string preferencesCurrentColumnSet() { return "kPreferencesCurrentColumnSet_1"; }
    static std::string preferencesSortFieldSet() { return "kPreferencesSortFieldSet_1"; }
    static std::string preferencesCurrentSortFieldSet() { return "kPreferencesCurrentSortFieldSet_1"; }
    static std::string preferencesFolderGroupSets() { return "kPreferencesFolderGroupSets"; }
    // The UUID of the current folder preset of a folder tree ("0": no folders); the main window's tree is type 0.
    static std::string preferencesCurrentFolderSet(int64_t treeType) {
        return "kPreferencesCurrentFolderSet_" + std::to_string(treeType);
    }

    // ---- Product questions (abstract here) ----
    virtual std::string applicationName() const;
    virtual std::string applicationLongName() const;
    virtual std::string applicationSupportFolderName() const;
    virtual std::string keyPathForCollectible() const;
    virtual std::string keyPathForCollectibles() const;
    virtual std::string collectibleEntityName() const;
    virtual std::string syncCollectibleEntityName() const;
    virtual std::string collectibleName() const;
    virtual std::string currentCollectiblesName() const;
    virtual std::string collectiblesName() const;
    // The class of the sync-list rows, looked up by name; nullptr while that class is not defined.
    virtual const platform::ClassInfo* syncCollectibleClass() const;
    virtual std::string kwoExportWindowTitle() const;
    virtual std::string manualPath() const;
    virtual std::string baseXMLTag() const;
    virtual std::string databaseFileExtension() const;
    virtual std::string dbBarcodeField() const;
    virtual std::string zipExportFileName() const;
    virtual std::string txtRecordTypeString() const;
    virtual std::string mobileAppURLTitle() const;
    virtual CBQueryType queryTypeForConnectXML() const;
    virtual int32_t submitProtocolVersionApp() const;
    virtual int32_t dataSetVersion() const;
    virtual int32_t connectRevision() const { return 1; }

    // Web addresses of the maker's services.
    virtual std::string connectSyncURL() const;
    virtual std::string cloudSyncURL() const;
    virtual std::string connectSiteURL() const;
    virtual std::string kwoCloudSiteURL() const;
    // The user's page: the format with the user name in place of "%@".
    virtual std::string myConnectSiteURL() const;
    virtual std::string uploadFileURL() const;
    virtual std::string submitURL() const;
    virtual std::string imageNotificationURLString() const;
    virtual std::string mobileAppURLString() const;
    virtual std::string recentUpdatesURLString() const;
    // The account page of the maker's web shop.
    virtual std::string shopLoginURLString() const;

    // Crew roles.
    virtual std::string roleIdentifierForRoleID(int64_t roleID) const;
    virtual std::string roleForRoleID(int64_t roleID) const;
    virtual std::optional<int64_t> roleIDForRole(std::string_view roleIdentifier) const;
    // nullopt in the base.
    virtual std::optional<std::vector<std::string>> AllRoles() const { return std::nullopt; }

    // The parsing keys whose values find an object that already exists; nullopt in the base.
    [[nodiscard]] virtual std::optional<std::vector<std::string>> existKeysForType(CBQueryType queryType) const;

    // A new, empty database document of the product (not yet open), for new databases and for an XML import
    // into a new database; the window layer's maker when it installed one (setDocumentMaker).
    virtual std::shared_ptr<CBDocument> createDocument();

    // ---- Answers of the base ----
    static std::string collectibleArticle() { return "a"; }
    static std::string barcodeFieldName() { return "Barcode"; }
    static std::string tableViewTypes() { return "1"; }
    // Type 1 names the collectible entity; any other type the empty text.
    std::string getNameForTableViewType(int32_t tableViewType) const;
    // The open database, nullptr when none is.
    CBDocument* currentDocument() const;
    // The template image of a format; none in the base.
    virtual std::optional<std::string> templateFormatIcons(const std::optional<std::string>& /*formatName*/) const {
        return std::nullopt;
    }
    // Nothing in the base.
    virtual void updateFavorite() {}
    // Reports wrong or missing on-line data for the query; nothing in the base.
    virtual void reportToCoreWithQueryString(const CBReportQuery& /*query*/, bool /*isMissing*/) {}
    // Looks for a barcode scanner and shows the scanner dialog, through the scanner subsystem's finder.
    void findScanner();
    // A modal alert without title, with the button "OK" and text as its message (see CBMessageService).
    void showAlertWithMsg(const std::string& text);

    // The text of a failed save: when the store reports several validation errors at once (its own domain,
    // code kMultipleValidationErrorsCode), "There are <n> validation errors:-" followed by the description
    // of each error in detailedErrors on a line of its own; otherwise the error's own description.
    static constexpr int64_t kMultipleValidationErrorsCode = 1560;
    static std::string detailedErrorString(const platform::StoreError& error,
                                           const std::vector<platform::StoreError>& detailedErrors = {});

    // ---- Seams the later subsystems fill (unset: the command does nothing) ----
    // The scanner subsystem's Find Scanner: looks for a scanner and shows its dialog.
    using ScannerFinder = std::function<void()>;
    static void setScannerFinder(ScannerFinder finder);
    // The shell's way to open a web address in the user's browser.
    using WebPageOpener = std::function<void(const std::string& url)>;
    static void setWebPageOpener(WebPageOpener opener);
    static void openWebPage(const std::string& url);

    // ---- Help and web pages (CBApplicationDelegateHelp.cpp), opened in the user's browser ----
    // The hosts of the maker's web site and help site ("https://host[:port]"); empty in the base: no page.
    virtual std::string makerSiteURL() const { return {}; }
    virtual std::string helpSiteURL() const { return {}; }
    // The page of a Help menu item's tag: a page name, or (tag 54) a complete address; nullopt: no page.
    std::optional<std::string> onlineHelpPageWithID(int64_t tag) const;
    // The page of a manual item's tag; nullopt: no page.
    static std::optional<std::string> onlineHelpPageWithManulaID(int64_t tag);
    // The address the help commands open for a tag; nullopt when the tag has no page.
    std::optional<std::string> helpPageURL(int64_t tag, bool manual) const;
    // The manual topic of a page name ("<collectibles>" stands for the collectibles' name).
    std::string manualTopicURL(const std::string& page) const;
    std::string websiteURL() const;
    std::string customerSupportURL() const;
    void showHelp(int64_t tag) const;
    void showHelpManula(int64_t tag) const;
    void website() const;
    void support() const;

    // ---- The account commands ----
    // The cloud menu item's title: "View my collection in KWO Cloud" while a password is stored for the
    // ConnectUserName of the open database, else "What is KWO Cloud?".
    std::string connectURLMenuItemTitle() const;
    // The cloud menu item: the stored user's collection page, else the cloud's web site.
    void openConnectSite();
    void openKWOCloudSite();
    void openMyConnectSite(const std::string& userName);
    // The account window as a sheet on the main window (at most one; the account's window seam).
    void showMyKWOAccount();
    // The account sheet has ended: the main window determines its sync status again.
    void didEndKwoAccountSheet();
    // Menu rank of a collection status (In Collection first), -1 for an unknown status; and back
    // (an unknown rank gives In Collection).
    static int32_t rankForCollectionStatus(int64_t status);
    static int32_t collectionStatusForRank(int64_t rank);
    // The kinds of local file links: "Movie File" 2, "Image File" 1, "Others" 0.
    static const std::map<std::string, int32_t, std::less<>>& localLinkTypes();
    bool ratingChangesReadSeenIt() const;
    bool readItSeenItChangesDate() const;
    // Whether the system's version (its "ProductVersion") is past a given release; a system without that
    // version file answers NO.
    bool isSierra() const { return systemVersionMinorAbove(systemProductVersion(), 11); }
    bool isElCapitan() const { return systemVersionMinorAbove(systemProductVersion(), 10); }
    static bool systemVersionMinorAbove(const std::optional<std::string>& productVersion, int64_t minor);
    static std::optional<std::string> systemProductVersion();
    bool isLinkingFromConnect() const { return isLinkingFromConnect_; }
    void setIsLinkingFromConnect(bool linking) { isLinkingFromConnect_ = linking; }

    // ---- User-defined fields of the open database (empty at start) ----
    // The registries answer user-defined keys from this list, and the model's values find their fields in it.
    CBUserDefinedFields& userDefinedFields() { return userDefinedFields_; }
    const CBUserDefinedFields& userDefinedFields() const { return userDefinedFields_; }
    // (CBApplicationDelegateUserDefinedFields.cpp) The finders scan the list, then fetch from the open
    // database's main context; the forms with a context fetch from that one (none: the list only).
    using UserDefinedFieldPtr = std::shared_ptr<CBUserDefinedField>;
    UserDefinedFieldPtr findUserDefinedFieldByMetaKey(std::string_view metaKey);
    UserDefinedFieldPtr findUserDefinedFieldByFieldName(std::string_view fieldName);
    UserDefinedFieldPtr findUserDefinedFieldByFieldID(int64_t uniqueID);
    UserDefinedFieldPtr findUserDefinedFieldByFieldName(std::string_view fieldName, int32_t fieldType,
                                                        const std::optional<std::string>& tableTypes);
    // Refills the list from the open database; false (the list unchanged) without one or when the fetch fails.
    [[nodiscard]] bool loadUserDefinedFields();
    // Deletes the field's pick-list values (unsaved: the caller saves), takes it out of the list and out of every
    // column, sort and folder-group preset. The field object itself stays in its context (the caller deletes it).
    // False (error filled, nothing else changed) when the pick-list values could not be fetched.
    [[nodiscard]] bool removeUserDefinedField(const UserDefinedFieldPtr& field, platform::StoreError* error = nullptr);
    // Each answers false when a stored preset could not be rewritten (it is then kept as it was).
    [[nodiscard]] bool removeFieldFromColumnSets(const CBUserDefinedField& field, int32_t tableViewType);
    [[nodiscard]] bool removeFieldFromSortSets(const CBUserDefinedField& field, int32_t tableViewType);
    [[nodiscard]] bool removeFieldFromSet(const CBUserDefinedField& field, const std::string& prefKey);
    [[nodiscard]] bool removeFieldFromFolderSets(const CBUserDefinedField& field, int32_t tableViewType);
    // The caption of the user-defined field behind a pick-list kind's meta key ("dfUDFxUDFx..."), or the
    // argument itself when the kind is not a user-defined field's.
    std::string lookupItemFieldNameFromUDF(const std::string& metaKey);

    // ---- Index numbers ----
    // The database preference when a database is open (its user default as fallback), else the user
    // default; the setters write at the level they read from.
    bool autoIncrementIndexNumber() const;
    void setAutoIncrementIndexNumber(bool on);
    int64_t currentIndexNumber() const;
    void setCurrentIndexNumber(int64_t number);

    // ---- The XML load under way ----
    // The type the calling thread's load set: a load on another thread (an import) never changes it.
    CBQueryType currentQueryType() const;
    void setCurrentQueryType(CBQueryType queryType);

    // ---- On-line data decisions (user defaults only) ----
    // Updates: the update setting 0 refuses, 1 allows only an empty field, anything else allows.
    // Adds: the download setting 1 or 2 allows. Every other query type allows.
    bool shouldDownload(std::string_view downloadKey, std::string_view updateKey, const platform::Value& currentValue,
                        CBQueryType queryType) const;
    // Replace the existing related objects: only while updating and with the update setting 2.
    bool shouldModifyExistingObjects(std::string_view updateKey) const;

    // ---- Image storage ----
    // False only when images go to the user's own folder (setting 2 and a non-empty folder).
    bool isImageStorageInternal() const;
    // That folder as stored, else the open database's image folder; nullopt when neither applies.
    std::optional<std::string> imageStorageDirectory() const;
    // Whether covers can be stored now: the image folder exists as a folder or was created. When not, reason
    // gets a sentence for the person.
    bool canProcessCovers(std::string* reason = nullptr) const;

    // ---- Launch, quit and the database commands (CBApplicationDelegateLaunch.cpp) ----
    // The window layer that shows the loading panel and the file choosers; nullptr runs headless.
    void setShell(CBApplicationShell* shell) { shell_ = shell; }
    CBApplicationShell* shell() const { return shell_; }

    // The database documents of the product; a document maker installed by the window layer (for
    // documents with windows) takes precedence. Abstract here without a maker.
    using DocumentMaker = std::function<std::shared_ptr<CBDocument>()>;
    void setDocumentMaker(DocumentMaker maker) { documentMaker_ = std::move(maker); }
    bool hasDocumentMaker() const { return static_cast<bool>(documentMaker_); }

    // Whether the keys held at launch are exactly Shift and Option (Alt), which switches the debug log on.
    static bool debugLogRequestedByModifiers(uint64_t modifierFlags);
    // Before launching finishes: the debug log is switched on by the keys held (or by the environment
    // switch), then the defaults list is registered.
    void applicationWillFinishLaunching(uint64_t launchModifierFlags);
    // Launching has finished: one-time clean-ups, the run counter, the loading panel, and 0.1 s later
    // continueApplicationDidFinishLaunching (through the main queue).
    void applicationDidFinishLaunching();
    // Opens the last database, else creates the default one (reporting what failed), then the one-time
    // setting upgrades; hasFinishedLaunching() afterwards.
    void continueApplicationDidFinishLaunching();
    bool hasFinishedLaunching() const { return hasFinishedLaunching_; }
    bool runCountWasZeroAtStart() const { return runCountWasZeroAtStart_; }

    // A new database at path: seeded, written, shown, its initial preferences written.
    bool newDBWithFilePath(const std::string& path, CBDocumentError* error = nullptr);
    // Opens the database package at path and shows it (closing the open one).
    bool openDatabaseAtPath(const std::string& path, CBDocumentError* error = nullptr);
    // Where a new default database goes: "<documents>/Vantoria/<Media> Trovex/MyCollection.<ext>", or
    // when that is taken the first free "<documents>/MyCollection<n>.<ext>" (n = 1, 2, ...).
    std::string defaultDatabasePath(const std::string& documentsFolder) const;
    // The default place itself, whether a collection is there or not.
    std::string defaultDatabaseLocation(const std::string& documentsFolder) const;
    // path with the package extension added when it lacks it.
    std::string withDatabaseExtension(const std::string& path) const;
    // The package that path is or lies in (links resolved): the nearest folder named with the package
    // extension; nullopt when there is none.
    std::optional<std::string> packageHolding(const std::string& path) const;
    // Whether another program (another copy of this one) has the store of the package at packagePath open.
    bool isOpenInAnotherProgram(const std::string& packagePath) const;

    // The loading panel: "Updating collection..." while migrating, else "Loading collection...".
    static constexpr const char* kLoadingText =
        "Loading collection. This could take a few minutes. Please do not quit the program.";
    static constexpr const char* kUpdatingText =
        "Updating collection to the latest version. This could take a few minutes. Please do not quit the program.";
    void showLoadingPanel(bool migrating);
    void setLoadingText(const std::string& text);
    void hideLoadingPanel();

    // Menu commands. New, Save As and Open ask through the shell's choosers; a failure is reported to
    // the user with its reason, and the application is left with a usable database where it can be.
    void newDocument();
    void openDocument();
    void saveDocument();
    void saveDocumentAs();
    void closeMainWindowDocument();
    // Restores a backup copy of the store: the open database closes, its store is replaced by a copy of
    // the file at backupPath (atomically, see CBDocumentPackage::replaceStoreFile), the package is marked
    // just restored (its next opening takes no backup) and opened again. A copy that is unreadable or
    // cannot be swapped in leaves the store as it was ("error ..." in the log); the package is opened
    // again all the same. True when the copy was swapped in and the package opened; replaced (when given) says
    // whether the copy was swapped in.
    [[nodiscard]] bool closeAndOpenDocument(const std::string& backupPath, CBDocumentError* error = nullptr,
                                            bool* replaced = nullptr);
    // When no database is open: the last one, else a new one at the default place; failures reported.
    void ensureUsableDatabase();

    // ---- The preferences window (CBApplicationDelegatePreferences.cpp) ----
    // Runs the window on its first pane; afterwards the main window rebuilds its folders and columns when a
    // display setting of the folders or list changed, its collection buttons when that setting changed, and
    // always refreshes its details and restarts its automatic sync.
    void showPreferences();
    // Run the window on the pane of the same name.
    void showOnlineSearch();
    void showAutoCapitalization();
    void showRecognizedArticles();
    void showFolders();
    // Whether Preferences is enabled: a database is open.
    bool showPreferencesEnabled() const { return currentDocument() != nullptr; }

protected:
    CBApplication& application() const { return application_; }

private:
    // Runs the window through its seam; false (logged) while no window layer has installed it.
    bool runPreferencesWindow(CBPreferencesPane pane);

    enum class LastDatabase { None, Opened, Failed, OpenElsewhere };
    // The database of kPreferencesLastOpenFileURL, when one is remembered.
    std::optional<std::string> lastDatabasePath() const;
    // The collection this start would open when another window of the program has it open: the last one, or,
    // when none is remembered, the one in the default place.
    std::optional<std::string> collectionOpenInAnotherProgram() const;
    // Opens the database of kPreferencesLastOpenFileURL / creates one at the default place (else in
    // the application's own folder); what failed goes into problems.
    LastDatabase openLastDatabase(std::vector<std::string>& problems);
    bool createDefaultDatabase(std::vector<std::string>& problems);
    // Both, where nothing is open after a failure: the last database, else (unless another window has it
    // open) a new one. Answers the headline that says what failed.
    // A last collection whose store is there but cannot be opened now stays the last-open setting; the collection
    // that stands in for it is remembered and opened again while it still cannot be. outcome (when given) gets how
    // the last collection's opening went.
    std::string openLastOrCreateDefault(std::vector<std::string>& problems, LastDatabase* outcome = nullptr);
    static std::string headlineFor(LastDatabase last, bool created);
    // Another window of the program has the collection at path open: says so, and quits.
    void leaveForAnotherWindow(const std::string& path);
    // A failure alert: the headline says what failed, each problem is a sentence of its own.
    void reportProblems(const std::string& headline, const std::vector<std::string>& problems) const;
    // Adds to problems what the document's last save as to target could not bring from the old package.
    void tellLeftOutOfCopy(const CBDocument& document, const std::string& target,
                           std::vector<std::string>& problems) const;
    // Why opening or creating failed, for the user (no location, no full stop), and the whole sentences
    // that name the collection once.
    std::string reasonOf(const CBDocumentError& error) const;
    std::string openFailure(const std::string& path, const CBDocumentError& error) const;
    // Whether the first bytes of the store file of the package can be read from its disk.
    bool storeCanBeRead(const std::string& packagePath) const;
    std::string createFailure(const std::string& path, const CBDocumentError& error) const;
    // The refusal of a new package at target inside another package (each copy of that one would carry it
    // along); nullopt when target is elsewhere.
    std::optional<std::string> insidePackageRefusal(const std::string& target) const;
    std::string documentsFolder() const;

    CBApplication& application_;
    CBApplicationShell* shell_ = nullptr;
    DocumentMaker documentMaker_;
    std::shared_ptr<platform::Timer> continueLaunchTimer_;
    bool hasFinishedLaunching_ = false;
    bool runCountWasZeroAtStart_ = false;
    bool leftForAnotherWindow_ = false;
    CBRegistries registries_;
    bool initialised_ = false;
    bool wokeUpFromNib_ = false;
    bool isLinkingFromConnect_ = false;
    int64_t currentIndexNumber_ = 0;
    bool autoIncrementIndexNumber_ = false;
    CBUserDefinedFields userDefinedFields_;
};

}  // namespace trovex
