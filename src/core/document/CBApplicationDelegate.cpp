/*
 * Holds the base layer's application delegate: start-up wiring, the registry builders, and the
 * answers that depend on user settings or on the open database. init() fills the registries in a
 * fixed order and then hands them to CBModelEnvironment together with callbacks into this object,
 * which the destructor withdraws again. awakeFromNib() later adds the field names, and
 * applicationWillFinishLaunching() registers the defaults list. Questions about the product raise
 * here and need a subclass. Index numbers go to the open document when there is one and to the
 * user defaults otherwise, while image storage combines the two. The query type of a running load
 * is kept per thread.
 */
#include "core/document/CBApplicationDelegate.h"

#include <filesystem>
#include <iostream>
#include <system_error>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBDocumentSupport.h"
#include "core/document/CBFailureAlerts.h"
#include "core/model/CBModelEnvironment.h"
#include "core/model/transformers/CBValueTransformers.h"
#include "core/registry/CBAbstractMethod.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "core/support/CBResources.h"
#include "core/support/NSFileManagerAdditions.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/Timer.h"

namespace trovex {

namespace {

// The same key is used in a document's preferences and in the user defaults; which of the two is
// read depends on whether a database is open.
constexpr const char* kAutoIncrementIndexNumber = "kPreferencesAutoIncrementIndexNumber";
// Only the value 2 selects the user's own folder, and then only when kSaveImageFolder holds a
// non-empty text.
constexpr const char* kSaveImageIn = "kPreferencesSaveImageIn";
constexpr const char* kSaveImageFolder = "kPreferencesSaveImageFolder";

// The platform's own error domain: the store's failures and the validation refusals it reports.
constexpr const char* kStoreErrorDomain = "Store";

// A function-local static is built on first use, so a finder can be installed during static
// initialisation of another source file. The reference lets the setter replace it in place and
// findScanner() test whether it is set.
CBApplicationDelegate::ScannerFinder& scannerFinder() {
    static CBApplicationDelegate::ScannerFinder finder;
    return finder;
}

// Held the same way as the scanner finder: one opener for the whole process, shared by every
// delegate, and empty until it is installed.
CBApplicationDelegate::WebPageOpener& webPageOpener() {
    static CBApplicationDelegate::WebPageOpener opener;
    return opener;
}

using CBDocumentSupport::defaults;
using CBDocumentSupport::kPreferencesIndexNumber;
using CBDocumentSupport::textIsMissingOrEmpty;

// Only the length of the current value counts: no value, an empty text, an empty list or empty bytes.
bool isEmptyValue(const platform::Value& value) {
    // Numbers and booleans fall through to false at the end, so a stored 0 or NO counts as a value
    // the user has and is not treated as a gap to fill.
    if (value.isNull()) return true;
    if (value.isString()) return value.string().empty();
    if (value.isArray() || value.isDictionary() || value.isData()) return value.count() == 0;
    return false;
}

// The user's own image folder when images are kept outside the database; nullopt otherwise.
std::optional<std::string> externalImageFolder() {
    // Both conditions must hold. Setting 2 with a missing or empty folder answers nullopt, so
    // images then go to the open database instead of to an empty path.
    if (defaults().integerForKey(kSaveImageIn) != 2) return std::nullopt;
    std::optional<std::string> folder = defaults().stringForKey(kSaveImageFolder);
    if (textIsMissingOrEmpty(folder)) return std::nullopt;
    return folder;
}

// Console lines carry their source location, as the debug log's do.
void consoleAt(long line, std::string_view message) {
    // The line number is passed in because __LINE__ expands where it is written; taken here it
    // would name this function for every message. The file name can be taken here, since all
    // callers are in this source file.
    std::cerr << std::filesystem::path(__FILE__).filename().string() << " [" << line << "]: " << message << std::endl;
}

}  // namespace

// The builders are not run here: during construction a virtual call reaches only the base version,
// so a subclass's overrides would be skipped. That is why init() is a separate step that the owner
// calls on the finished object.
CBApplicationDelegate::CBApplicationDelegate(std::shared_ptr<const CBRegistryRows> rows, CBApplication& application)
    : application_(application), registries_(std::move(rows)) {
    // Only an application without a delegate gets this one. A second delegate made for the same
    // application leaves the first in place.
    if (!application_.delegate()) application_.setDelegate(this);
    // The registries keep a pointer to this object's own field list, so user-defined fields loaded
    // later are visible to them without registering again.
    registries_.setUserDefinedFieldResolver(&userDefinedFields_);
    // The registries read the open database's preferences (the chosen quick-search field) through here.
    registries_.setApplicationPreferenceReader([this](std::string_view key) {
        // The document is looked up at each call, not captured, so the answer follows whichever
        // database is open. With none open the reader gives a null value.
        CBDocument* document = currentDocument();
        return document ? document->applicationPreferenceForKey(key) : platform::Value();
    });
}

CBApplicationDelegate::CBApplicationDelegate(std::shared_ptr<const CBRegistryRows> rows)
    : CBApplicationDelegate(std::move(rows), CBApplication::shared()) {}

// Withdraws what init() and the constructor handed out. The callbacks capture this, so leaving
// them installed would let the model call into a destroyed object.
CBApplicationDelegate::~CBApplicationDelegate() {
    // Stops the delayed launch step before the members it would use are destroyed.
    if (continueLaunchTimer_) continueLaunchTimer_->invalidate();
    // The environment is process-wide, so it is cleared only while it still points to this
    // delegate's registries. When another delegate has run init() since, its registries and
    // callbacks stay installed.
    if (CBModelEnvironment::registries() == &registries_) {
        CBModelEnvironment::setRegistries(nullptr);
        CBModelEnvironment::setCurrentQueryTypeProvider(nullptr);
        CBModelEnvironment::setCurrentQueryTypeSetter(nullptr);
        CBModelEnvironment::setImageStorageProvider(nullptr);
        CBModelEnvironment::setApplicationPreferenceReader(nullptr);
        CBModelEnvironment::setSyncCollectibleClassProvider(nullptr);
    }
    // Tested separately from the registries because the two pointers are set by separate calls and
    // can belong to different delegates.
    if (CBModelEnvironment::userDefinedFields() == &userDefinedFields_)
        CBModelEnvironment::setUserDefinedFields(nullptr);
    // A delegate that was not the first for its application never became its delegate, so it must
    // not clear the one that did.
    if (application_.delegate() == this) application_.setDelegate(nullptr);
}

CBApplicationDelegate* CBApplicationDelegate::shared() { return CBApplication::shared().delegate(); }

namespace {
// One application delegate per process; the load under way is each thread's own.
thread_local CBQueryType threadQueryType{};
}  // namespace

// Reads the calling thread's copy. A thread that has not set a type gets the value-initialised
// one, not the type set on the main thread.
CBQueryType CBApplicationDelegate::currentQueryType() const { return threadQueryType; }

// The type stays in force on this thread until it is set again; nothing here resets it when a load
// ends.
void CBApplicationDelegate::setCurrentQueryType(CBQueryType queryType) { threadQueryType = queryType; }

// ---- Life cycle ----

void CBApplicationDelegate::init() {
    // The flag is set before the work starts, so a call arriving from inside one of the builders
    // returns at once instead of building everything twice.
    if (initialised_) return;
    initialised_ = true;
    // Registries and bindings name value transformers by class name: enter them before any is asked for.
    registerValueTransformers();
    // The order matters: later registries are built with the earlier ones in place.
    initTransientMetadata();
    // This and the following calls are virtual, so a product can change one registry without
    // repeating the whole sequence.
    initProxyMetadata();
    initFolderMetadata();
    initTableColumnMetadata();
    initXMLParsingMetadata();
    initLookupExportMetadata();
    initCollectibleExportMetadata();
    initSyncItemMetadata();
    initXMLImportImageMetadata();
    initEditLookupMetadata();
    initFieldDefaultMetadata();
    initUpdateFilesMetadata();
    initUpdateFilesColumnMetadata();
    initQuickSearchFieldsMetadata();
    // The model's XML loaders read the key lists and parsing rows from here.
    CBModelEnvironment::setRegistries(&registries_);
    // ... and the parse hooks the query type of the load under way.
    CBModelEnvironment::setCurrentQueryTypeProvider([this] { return currentQueryType(); });
    // Applying an on-line result records its query type and stores its covers where this delegate says.
    CBModelEnvironment::setCurrentQueryTypeSetter([this](CBQueryType type) { setCurrentQueryType(type); });
    // The provider runs each time storage is needed, so a changed setting or another open database
    // takes effect at once. canProcessCovers() comes first because it may create the folder and
    // fills reason on refusal. The path handed out has its tilde expanded, while
    // imageStorageDirectory() returns it as stored.
    CBModelEnvironment::setImageStorageProvider(
        [this](std::string* reason) -> std::optional<CBModelEnvironment::ImageStorage> {
            if (!canProcessCovers(reason)) return std::nullopt;
            std::optional<std::string> folder = imageStorageDirectory();
            if (!folder) return std::nullopt;
            return CBModelEnvironment::ImageStorage{platform::Paths::expandTilde(*folder), isImageStorageInternal()};
        });
    CBModelEnvironment::setUserDefinedFields(&userDefinedFields_);
    // ... the open database's preferences (the list's stored sort) and the class of the sync-list rows.
    CBModelEnvironment::setApplicationPreferenceReader([this](std::string_view key) {
        CBDocument* document = currentDocument();
        return document ? document->applicationPreferenceForKey(key) : platform::Value();
    });
    // The class is asked for at each call because it may not be defined yet when init() runs;
    // until it is, the name is an empty text.
    CBModelEnvironment::setSyncCollectibleClassProvider([this] {
        const platform::ClassInfo* rowClass = syncCollectibleClass();
        return rowClass ? rowClass->name() : std::string();
    });
    // Virtual, so a subclass's own template defaults are stored in this same step. It runs before
    // the defaults list is registered and therefore looks at keys that may have no value yet.
    setupDefaults();
    // Starts with an empty list; the fields of a database come in later through
    // loadUserDefinedFields().
    userDefinedFields_.setFields({});
}

void CBApplicationDelegate::awakeFromNib() {
    // Guards against a second interface load, which would otherwise build the field names again
    // and reset the flag below while the program is in use.
    if (wokeUpFromNib_) return;
    wokeUpFromNib_ = true;
    // Every working folder of the program lives below the folder the product names.
    NSFileManagerAdditions::setApplicationSupportFolderName(applicationSupportFolderName());
    // Kept out of init() because it must come after the other registries, and placed after the
    // support folder is named so that folder is already known when the names are built.
    initFieldNameMetadata();
    // User defaults outlast the process, so a true left by a run that ended with that screen open
    // would otherwise still be read in this one.
    defaults().setObject(platform::Value(false), "kAddFilesScreenIsOpen");
}

platform::UserDefaults::Status CBApplicationDelegate::registerDefaultsList(platform::UserDefaults& userDefaults,
                                                                           const std::string& path) {
    return userDefaults.registerDefaultsFromFile(path);
}

void CBApplicationDelegate::applicationWillFinishLaunching() {
    // A missing or unreadable list registers nothing: every key then reads as 0, NO or nothing.
    platform::UserDefaults::Status status = registerDefaultsList(defaults(), CBResources::defaultsListPath());
    // A failed registration is only logged and the launch goes on.
    if (!status.ok) consoleAt(__LINE__, "Defaults list not registered: " + status.error);
    (void)CBFailureAlerts::synchronizeProgramSettings();
}

void CBApplicationDelegate::setupDefaults() {
    // Separates a one-time replacement from ordinary gap filling. With the flag unset, both
    // template keys are overwritten even if the user had chosen something. With it set, a key is
    // written only when it is missing or empty, so a later choice survives every start.
    bool upgraded = defaults().boolForKey("kPreferencesDefaultVozuzePreviewAlreadyUpgraded");
    CBDebugger::addDebugAt(__FILE__, __LINE__, "vozuzePreviewAlreadyUpgraded " + std::to_string(upgraded ? 1 : 0));
    if (!upgraded || textIsMissingOrEmpty(defaults().stringForKey("kPreferencesDefaultPreviewTemplate")))
        defaults().setObject(platform::Value("Vozuze Compact"), "kPreferencesDefaultPreviewTemplate");
    if (!upgraded || textIsMissingOrEmpty(defaults().stringForKey("kPreferencesDefaultPreviewTemplateVariant")))
        defaults().setObject(platform::Value("Light"), "kPreferencesDefaultPreviewTemplateVariant");
    // Written after both template keys, so the flag is never set before the replacement it
    // records.
    if (!upgraded) defaults().setObject(platform::Value(true), "kPreferencesDefaultVozuzePreviewAlreadyUpgraded");
}

// ---- Registries ----

void CBApplicationDelegate::initTransientMetadata() { registries_.initTransientMetadata(); }
// An override of one of these builders must call the base version or the registries itself, or
// that registry stays unfilled.
void CBApplicationDelegate::initProxyMetadata() { registries_.initProxyMetadata(); }
void CBApplicationDelegate::initFolderMetadata() { registries_.initFolderMetadata(); }
void CBApplicationDelegate::initTableColumnMetadata() { registries_.initTableColumnMetadata(); }
void CBApplicationDelegate::initXMLParsingMetadata() { registries_.initXMLParsingMetadata(); }
void CBApplicationDelegate::initLookupExportMetadata() { registries_.initLookupExportMetadata(); }
void CBApplicationDelegate::initCollectibleExportMetadata() { registries_.initCollectibleExportMetadata(); }
void CBApplicationDelegate::initSyncItemMetadata() { registries_.initSyncItemMetadata(); }
void CBApplicationDelegate::initXMLImportImageMetadata() { registries_.initXMLImportImageMetadata(); }
void CBApplicationDelegate::initEditLookupMetadata() { registries_.initEditLookupMetadata(); }
void CBApplicationDelegate::initFieldDefaultMetadata() { registries_.initFieldDefaultMetadata(); }
void CBApplicationDelegate::initUpdateFilesMetadata() { registries_.initUpdateFilesMetadata(); }
void CBApplicationDelegate::initUpdateFilesColumnMetadata() { registries_.initUpdateFilesColumnMetadata(); }
void CBApplicationDelegate::initQuickSearchFieldsMetadata() { registries_.initQuickSearchFieldsMetadata(); }
// Called from awakeFromNib(), not from init(), so field names are not available between the two.
void CBApplicationDelegate::initFieldNameMetadata() { registries_.initFieldNameMetadata(); }

// ---- Product questions ----

#define TROVEX_ABSTRACT(selector) CBAbstractMethod::raise("-[CBApplicationDelegate " selector "]")

// These bodies have no return statement, so they depend on raise() never returning. The selector
// must be a string literal, because the macro joins it to the class name by literal concatenation.
std::string CBApplicationDelegate::applicationName() const { TROVEX_ABSTRACT("applicationName"); }
std::string CBApplicationDelegate::applicationLongName() const { TROVEX_ABSTRACT("applicationLongName"); }
std::string CBApplicationDelegate::applicationSupportFolderName() const {
    TROVEX_ABSTRACT("applicationSupportFolderName");
}
std::string CBApplicationDelegate::keyPathForCollectible() const { TROVEX_ABSTRACT("keyPathForCollectible"); }
std::string CBApplicationDelegate::keyPathForCollectibles() const { TROVEX_ABSTRACT("keyPathForCollectibles"); }
std::string CBApplicationDelegate::collectibleEntityName() const { TROVEX_ABSTRACT("collectibleEntityName"); }
std::string CBApplicationDelegate::syncCollectibleEntityName() const { TROVEX_ABSTRACT("syncCollectibleEntityName"); }
std::string CBApplicationDelegate::collectibleName() const { TROVEX_ABSTRACT("collectibleName"); }
std::string CBApplicationDelegate::currentCollectiblesName() const { TROVEX_ABSTRACT("currentCollectiblesName"); }
std::string CBApplicationDelegate::collectiblesName() const { TROVEX_ABSTRACT("collectiblesName"); }
const platform::ClassInfo* CBApplicationDelegate::syncCollectibleClass() const {
    TROVEX_ABSTRACT("syncCollectibleClass");
}
std::string CBApplicationDelegate::kwoExportWindowTitle() const { TROVEX_ABSTRACT("kwoExportWindowTitle"); }
std::string CBApplicationDelegate::manualPath() const { TROVEX_ABSTRACT("manualPath"); }
std::string CBApplicationDelegate::baseXMLTag() const { TROVEX_ABSTRACT("baseXMLTag"); }
std::string CBApplicationDelegate::databaseFileExtension() const { TROVEX_ABSTRACT("databaseFileExtension"); }
std::string CBApplicationDelegate::dbBarcodeField() const { TROVEX_ABSTRACT("dbBarcodeField"); }
std::string CBApplicationDelegate::zipExportFileName() const { TROVEX_ABSTRACT("zipExportFileName"); }
std::string CBApplicationDelegate::txtRecordTypeString() const { TROVEX_ABSTRACT("txtRecordTypeString"); }
std::string CBApplicationDelegate::mobileAppURLTitle() const { TROVEX_ABSTRACT("mobileAppURLTitle"); }
CBQueryType CBApplicationDelegate::queryTypeForConnectXML() const { TROVEX_ABSTRACT("queryTypeForConnectXML"); }
int32_t CBApplicationDelegate::submitProtocolVersionApp() const { TROVEX_ABSTRACT("submitProtocolVersionApp"); }
int32_t CBApplicationDelegate::dataSetVersion() const { TROVEX_ABSTRACT("dataSetVersion"); }
std::string CBApplicationDelegate::connectSyncURL() const { TROVEX_ABSTRACT("connectSyncURL"); }
std::string CBApplicationDelegate::cloudSyncURL() const { TROVEX_ABSTRACT("cloudSyncURL"); }
std::string CBApplicationDelegate::connectSiteURL() const { TROVEX_ABSTRACT("connectSiteURL"); }
std::string CBApplicationDelegate::kwoCloudSiteURL() const { TROVEX_ABSTRACT("kwoCloudSiteURL"); }
std::string CBApplicationDelegate::myConnectSiteURL() const { TROVEX_ABSTRACT("myConnectSiteURL"); }
std::string CBApplicationDelegate::uploadFileURL() const { TROVEX_ABSTRACT("uploadFileURL"); }
std::string CBApplicationDelegate::submitURL() const { TROVEX_ABSTRACT("submitURL"); }
std::string CBApplicationDelegate::imageNotificationURLString() const { TROVEX_ABSTRACT("imageNotificationURLString"); }
std::string CBApplicationDelegate::mobileAppURLString() const { TROVEX_ABSTRACT("mobileAppURLString"); }
std::string CBApplicationDelegate::shopLoginURLString() const { TROVEX_ABSTRACT("shopLoginURLString"); }
std::string CBApplicationDelegate::recentUpdatesURLString() const { TROVEX_ABSTRACT("recentUpdatesURLString"); }
std::string CBApplicationDelegate::roleIdentifierForRoleID(int64_t) const {
    TROVEX_ABSTRACT("roleIdentifierForRoleID:");
}
std::string CBApplicationDelegate::roleForRoleID(int64_t) const { TROVEX_ABSTRACT("roleForRoleID:"); }
std::optional<int64_t> CBApplicationDelegate::roleIDForRole(std::string_view) const {
    TROVEX_ABSTRACT("roleIDForRole:");
}
#undef TROVEX_ABSTRACT

// Does not raise like the questions above, so a product without such keys need not override it;
// nullopt also stays distinct from an empty list.
std::optional<std::vector<std::string>> CBApplicationDelegate::existKeysForType(CBQueryType) const {
    return std::nullopt;
}

// ---- Answers of the base ----

std::string CBApplicationDelegate::getNameForTableViewType(int32_t tableViewType) const {
    // Type 1 goes to a product question and so raises when the object is a plain base delegate;
    // other types never reach it.
    return tableViewType == 1 ? collectibleEntityName() : std::string();
}

// Uses the application given at construction, not the shared one, so a delegate made for its own
// application sees only that application's documents.
CBDocument* CBApplicationDelegate::currentDocument() const { return application_.mainWindowDocument(); }

void CBApplicationDelegate::findScanner() {
    if (scannerFinder()) scannerFinder()();
}

void CBApplicationDelegate::showAlertWithMsg(const std::string& text) { CBMessageService::showAlertWithMsg(text); }

std::string CBApplicationDelegate::detailedErrorString(const platform::StoreError& error,
                                                       const std::vector<platform::StoreError>& detailedErrors) {
    // Both domain and code must match, since the same code number can mean something else in
    // another domain. Any other error ignores detailedErrors and gives its own message.
    if (error.domain != kStoreErrorDomain || error.code != kMultipleValidationErrorsCode) return error.message;
    std::string text = "There are " + std::to_string(detailedErrors.size()) + " validation errors:-";
    for (const platform::StoreError& detailed : detailedErrors) text += detailed.message + "\n";
    return text;
}

void CBApplicationDelegate::setScannerFinder(ScannerFinder finder) { scannerFinder() = std::move(finder); }

void CBApplicationDelegate::setWebPageOpener(WebPageOpener opener) { webPageOpener() = std::move(opener); }

void CBApplicationDelegate::openWebPage(const std::string& url) {
    if (webPageOpener()) webPageOpener()(url);
}

int32_t CBApplicationDelegate::rankForCollectionStatus(int64_t status) {
    // Indexed by status: 0 gives 1, 1 gives 2, 2 gives 0, and 3 and 4 keep their number. Status 2
    // therefore sorts first. The range test comes before the lookup, so a negative or larger
    // status never reads outside the table.
    static const int32_t kRanks[] = {1, 2, 0, 3, 4};
    return status >= 0 && status <= 4 ? kRanks[status] : -1;
}

int32_t CBApplicationDelegate::collectionStatusForRank(int64_t rank) {
    // The inverse of the table above and must be changed together with it. Rank 0 has no case of
    // its own and reaches 2 through the default, as do unknown ranks: status 7 gives rank -1,
    // which comes back as status 2.
    switch (rank) {
        case 1: return 0;
        case 2: return 1;
        case 3: return 3;
        case 4: return 4;
        default: return 2;
    }
}

const std::map<std::string, int32_t, std::less<>>& CBApplicationDelegate::localLinkTypes() {
    // Built once and shared. The std::less<> comparator lets callers look up a string_view or a
    // literal without making a std::string first.
    static const std::map<std::string, int32_t, std::less<>> types = {
        {"Movie File", 2}, {"Image File", 1}, {"Others", 0}};
    return types;
}

bool CBApplicationDelegate::ratingChangesReadSeenIt() const {
    return defaults().boolForKey("kPreferencesRatingChangesReadSeenIt");
}

bool CBApplicationDelegate::readItSeenItChangesDate() const {
    return defaults().boolForKey("kPreferencesReadItSeenItChangesDate");
}

bool CBApplicationDelegate::systemVersionMinorAbove(const std::optional<std::string>& productVersion, int64_t minor) {
    // Compares the number after the first dot: "10.12" leaves "12", and 12 is above 11 but not
    // above 12. A missing version or one without a dot answers false.
    if (!productVersion) return false;
    size_t dot = productVersion->find('.');
    if (dot == std::string::npos) return false;
    return platform::integerFromText(std::string_view(*productVersion).substr(dot + 1)) > minor;
}

std::optional<std::string> CBApplicationDelegate::systemProductVersion() {
    platform::PropertyList::ReadResult read =
        platform::PropertyList::readFromFile("/System/Library/CoreServices/SystemVersion.plist");
    // On a system without this file the read fails and the answer is nullopt, which
    // systemVersionMinorAbove() turns into false.
    if (!read.ok()) return std::nullopt;
    platform::Value version = read.value.objectForKey("ProductVersion");
    if (!version.isString()) return std::nullopt;
    return version.string();
}

// ---- Index numbers ----

bool CBApplicationDelegate::autoIncrementIndexNumber() const {
    // Read from the source at each call, so opening or closing a database changes the answer
    // immediately.
    if (CBDocument* document = currentDocument())
        return document->preferenceForKey(kAutoIncrementIndexNumber).boolValue();
    return defaults().boolForKey(kAutoIncrementIndexNumber);
}

// With a database open only that document's preference changes; the user default, which applies
// while none is open, keeps its value.
void CBApplicationDelegate::setAutoIncrementIndexNumber(bool on) {
    autoIncrementIndexNumber_ = on;
    if (CBDocument* document = currentDocument())
        document->setPreference(platform::Value(on), kAutoIncrementIndexNumber);
    else
        defaults().setObject(platform::Value(on), kAutoIncrementIndexNumber);
}

int64_t CBApplicationDelegate::currentIndexNumber() const {
    if (CBDocument* document = currentDocument())
        return document->preferenceForKey(kPreferencesIndexNumber).integerValue();
    return defaults().integerForKey(kPreferencesIndexNumber);
}

// Writes the number as given, without a range or duplicate check. As with the switch above, the
// open document is written in preference to the user default.
void CBApplicationDelegate::setCurrentIndexNumber(int64_t number) {
    currentIndexNumber_ = number;
    if (CBDocument* document = currentDocument())
        document->setPreference(platform::Value(number), kPreferencesIndexNumber);
    else
        defaults().setObject(platform::Value(number), kPreferencesIndexNumber);
}

// ---- On-line data decisions ----

bool CBApplicationDelegate::shouldDownload(std::string_view downloadKey, std::string_view updateKey,
                                           const platform::Value& currentValue, CBQueryType queryType) const {
    // Example for an update with setting 1: an empty title is filled, a title already present is
    // kept, and a numeric field holding 0 is also kept because isEmptyValue() counts only missing
    // values and empty texts, lists or bytes.
    if (queryType == CBQueryType::Update) {
        int64_t setting = defaults().integerForKey(updateKey);
        if (setting == 0) return false;
        if (setting == 1) return isEmptyValue(currentValue);
        return true;
    }
    if (queryType == CBQueryType::Add) {
        // For an added item the current value plays no part; a download setting other than 1 or 2,
        // including an unset key that reads as 0, refuses.
        int64_t setting = defaults().integerForKey(downloadKey);
        return setting == 1 || setting == 2;
    }
    return true;
}

bool CBApplicationDelegate::shouldModifyExistingObjects(std::string_view updateKey) const {
    // Depends on the calling thread's query type, so it must be asked on the thread that runs the
    // load. On another thread it sees that thread's own type.
    return currentQueryType() == CBQueryType::Update && defaults().integerForKey(updateKey) == 2;
}

// ---- Image storage ----

bool CBApplicationDelegate::isImageStorageInternal() const { return !externalImageFolder().has_value(); }

std::optional<std::string> CBApplicationDelegate::imageStorageDirectory() const {
    // The user's folder wins even while a database is open. It is returned as stored, possibly
    // starting with a tilde, so callers must expand it before touching the disk.
    if (std::optional<std::string> folder = externalImageFolder()) return folder;
    if (CBDocument* document = currentDocument()) return document->internalCoverDirectory();
    return std::nullopt;
}

bool CBApplicationDelegate::canProcessCovers(std::string* reason) const {
    // Not a pure question: a missing folder is created here. reason may be null and is written
    // only on refusal, so a caller must not read it after true.
    std::optional<std::string> folder = imageStorageDirectory();
    // Internal storage without an open database has nowhere to go.
    if (!folder || folder->empty()) {
        if (reason) *reason = "There is no image folder: no database is open.";
        return false;
    }
    std::string path = platform::Paths::expandTilde(*folder);
    std::error_code ec;
    // With the error code overload a path that cannot be examined answers false instead of
    // throwing. It then takes the creation branch, whose failure gives the user a reason.
    if (!std::filesystem::exists(path, ec)) {
        if (!CBDocument::createDirectory(path)) {
            consoleAt(__LINE__, "Failed to create image folder!");
            if (reason) *reason = "The image folder \"" + path + "\" could not be created.";
            return false;
        }
        return true;
    }
    // Something exists at the path but is not a folder, for example a plain file. It is left
    // untouched and storing is refused.
    if (!std::filesystem::is_directory(path, ec)) {
        consoleAt(__LINE__, "Image path is not a directory!");
        if (reason) *reason = "The image folder \"" + path + "\" is not a folder.";
        return false;
    }
    return true;
}

}  // namespace trovex
