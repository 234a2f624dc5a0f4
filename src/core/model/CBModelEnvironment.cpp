/*
 * Lets the model ask the surrounding program for folders, preferences, query types, services and
 * searches without depending on the code that answers. The program installs functions through the
 * setters, and they are kept in one shared structure behind one mutex. A getter copies the
 * function it needs under that lock, releases the lock and only then calls the copy, or returns a
 * fallback when none is installed. The field definitions and the registries are plain pointers
 * held in atomics instead, and are read without the mutex.
 */
#include "core/model/CBModelEnvironment.h"

#include <atomic>
#include <mutex>

#include "core/model/CBImageFiles.h"

#include "core/model/CBSearchRequest.h"
#include "platform/UserDefaults.h"

namespace trovex {

namespace {

// The mutex guards all the members below it, so they are read and replaced only while it is held.
// A member stays empty until its setter has run, which is why callers test a function before using
// it.
struct Providers {
    std::mutex mutex;
    CBModelEnvironment::FolderProvider coverDirectory;
    CBModelEnvironment::QueryTypeProvider queryType;
    CBModelEnvironment::ListColumnProvider listColumn;
    CBModelEnvironment::CollectionPredicateProvider collectionPredicate;
    CBModelEnvironment::ApplicationPreferenceReader applicationPreference;
    CBModelEnvironment::Downloader quickSearchImageDownloader;
    CBModelEnvironment::ClassNameProvider syncCollectibleClass;
    CBModelEnvironment::MoviePageAddressesProvider moviePageAddresses;
    CBModelEnvironment::FolderProvider importFolder;
    CBModelEnvironment::PictureServices pictures;
    CBModelEnvironment::TemplateContextProvider templateContext;
    CBModelEnvironment::RecordServices record;
    CBModelEnvironment::QueryTypeSetter queryTypeSetter;
    CBModelEnvironment::ImageStorageProvider imageStorage;

    CBModelEnvironment::SearchMaker searchMaker;
};

Providers& providers() {
    // Built on the first call, with initialisation that the language makes thread-safe, so a
    // setter may run before other static objects of the program exist.
    static Providers p;
    return p;
}

// A copy of one installed function, taken under the lock so that it can be called without holding it.
template <class F>
F installed(F Providers::*member) {
    std::lock_guard<std::mutex> lock(providers().mutex);
    // The returned copy is made before the lock guard is destroyed, so no other thread can replace
    // the function halfway through the copy.
    return providers().*member;
}

// Replaces whatever was installed before. A call already running on an earlier copy finishes with
// the old function, so whatever that function uses must outlive such calls.
template <class F>
void install(F Providers::*member, F value) {
    std::lock_guard<std::mutex> lock(providers().mutex);
    providers().*member = std::move(value);
}

// Installed once at start-up and only read afterwards, from every thread that loads items.
std::atomic<const CBRegistries*> installedRegistries{nullptr};

// Holds a bare pointer that is never deleted here, so whoever installs it must keep the object
// alive for as long as readers may use it.
std::atomic<CBUserDefinedFields*> installedFields{nullptr};

// One of the record services: copying them all would copy four functions for every new item's number.
template <class F>
F recordService(F CBModelEnvironment::RecordServices::*member) {
    std::lock_guard<std::mutex> lock(providers().mutex);
    return providers().record.*member;
}

}  // namespace

// Null until something is installed, and null again after a null is set, so callers must check the
// result.
CBUserDefinedFields* CBModelEnvironment::userDefinedFields() { return installedFields.load(); }

void CBModelEnvironment::setUserDefinedFields(CBUserDefinedFields* fields) { installedFields.store(fields); }

const CBRegistries* CBModelEnvironment::registries() { return installedRegistries.load(); }

// Stores the pointer only; the registries must be filled before this call, because other threads
// may read them as soon as it returns.
void CBModelEnvironment::setRegistries(const CBRegistries* registries) { installedRegistries.store(registries); }

// The inner block ends the lock before the provider runs. The mutex is not recursive, so a
// provider that asked this class for something else while the lock was held would block itself.
std::optional<std::string> CBModelEnvironment::internalCoverDirectory() {
    FolderProvider provider;
    {
        std::lock_guard<std::mutex> lock(providers().mutex);
        provider = providers().coverDirectory;
    }
    return provider ? provider() : std::nullopt;
}

void CBModelEnvironment::setInternalCoverDirectoryProvider(FolderProvider provider) {
    std::lock_guard<std::mutex> lock(providers().mutex);
    providers().coverDirectory = std::move(provider);
}

CBQueryType CBModelEnvironment::currentQueryType() {
    QueryTypeProvider provider;
    {
        std::lock_guard<std::mutex> lock(providers().mutex);
        provider = providers().queryType;
    }
    // Without a provider the answer is the query type with value 0, so callers always get a value
    // and cannot tell the two cases apart.
    return provider ? provider() : CBQueryType{0};
}

void CBModelEnvironment::setCurrentQueryTypeProvider(QueryTypeProvider provider) {
    std::lock_guard<std::mutex> lock(providers().mutex);
    providers().queryType = std::move(provider);
}

// ---- Display values, search text, sorting and sync-list rows ----

std::optional<std::string> CBModelEnvironment::listTableFirstColumnIdentifier() {
    ListColumnProvider provider = installed(&Providers::listColumn);
    return provider ? provider() : std::nullopt;
}

void CBModelEnvironment::setListTableFirstColumnProvider(ListColumnProvider provider) {
    install(&Providers::listColumn, std::move(provider));
}

// An empty optional comes back both when no provider is installed and when the provider itself has
// no predicate to give.
std::optional<platform::Predicate> CBModelEnvironment::collectionPredicate() {
    CollectionPredicateProvider provider = installed(&Providers::collectionPredicate);
    return provider ? provider() : std::nullopt;
}

void CBModelEnvironment::setCollectionPredicateProvider(CollectionPredicateProvider provider) {
    install(&Providers::collectionPredicate, std::move(provider));
}

// Without a reader the result is a null value, which callers must expect for any key. The key is
// only a view, so a reader that keeps it has to copy the text.
platform::Value CBModelEnvironment::applicationPreference(std::string_view key) {
    ApplicationPreferenceReader reader = installed(&Providers::applicationPreference);
    return reader ? reader(key) : platform::Value();
}

void CBModelEnvironment::setApplicationPreferenceReader(ApplicationPreferenceReader reader) {
    install(&Providers::applicationPreference, std::move(reader));
}

// Hands out the function itself instead of calling it. Callers must test it for empty, and a copy
// they keep goes on working with the old downloader after a new one is installed.
CBModelEnvironment::Downloader CBModelEnvironment::quickSearchImageDownloader() {
    return installed(&Providers::quickSearchImageDownloader);
}

void CBModelEnvironment::setQuickSearchImageDownloader(Downloader downloader) {
    install(&Providers::quickSearchImageDownloader, std::move(downloader));
}

std::string CBModelEnvironment::syncCollectibleClassName() {
    ClassNameProvider provider = installed(&Providers::syncCollectibleClass);
    return provider ? provider() : std::string();
}

void CBModelEnvironment::setSyncCollectibleClassProvider(ClassNameProvider provider) {
    install(&Providers::syncCollectibleClass, std::move(provider));
}

// ---- Movie parsing ----

std::optional<CBModelEnvironment::MoviePageAddresses> CBModelEnvironment::moviePageAddresses() {
    MoviePageAddressesProvider provider = installed(&Providers::moviePageAddresses);
    return provider ? provider() : std::nullopt;
}

void CBModelEnvironment::setMoviePageAddressesProvider(MoviePageAddressesProvider provider) {
    install(&Providers::moviePageAddresses, std::move(provider));
}

// ---- Images and files ----

std::optional<std::string> CBModelEnvironment::importFolder() {
    FolderProvider provider = installed(&Providers::importFolder);
    return provider ? provider() : std::nullopt;
}

void CBModelEnvironment::setImportFolderProvider(FolderProvider provider) {
    install(&Providers::importFolder, std::move(provider));
}

// Replaces the whole group in one step, so readers never see a mix of two groups. A function left
// empty in the new group also removes the one installed earlier.
void CBModelEnvironment::setPictureServices(PictureServices services) {
    install(&Providers::pictures, std::move(services));
}

std::optional<std::string> CBModelEnvironment::pictureWriteRefusal() {
    std::function<std::optional<std::string>()> service;
    {
        std::lock_guard<std::mutex> lock(providers().mutex);
        // Copies only the one function that is needed, not the whole group.
        service = providers().pictures.writeRefusal;
    }
    return service ? service() : std::nullopt;
}

std::string CBModelEnvironment::ownPictureMark(bool make) {
    std::function<std::string(bool)> service;
    {
        std::lock_guard<std::mutex> lock(providers().mutex);
        service = providers().pictures.ownPictureMark;
    }
    // The flag is passed on unchanged; without a service nothing is made and the text is empty.
    return service ? service(make) : std::string();
}

// ---- XML, template input and parse hooks ----

std::optional<CBModelEnvironment::TemplateContext> CBModelEnvironment::templateContext() {
    TemplateContextProvider provider = installed(&Providers::templateContext);
    return provider ? provider() : std::nullopt;
}

void CBModelEnvironment::setTemplateContextProvider(TemplateContextProvider provider) {
    install(&Providers::templateContext, std::move(provider));
}

// ---- Collectible record ----

void CBModelEnvironment::setRecordServices(RecordServices services) {
    // The four functions are exchanged together under one lock, but each call below fetches its
    // own, so two calls in a row may be answered by different groups if an install falls between
    // them.
    install(&Providers::record, std::move(services));
}

std::optional<int64_t> CBModelEnvironment::indexNumber() {
    auto service = recordService(&RecordServices::indexNumber);
    return service ? service() : std::nullopt;
}

void CBModelEnvironment::setIndexNumber(int64_t number) {
    // Without a service the number is dropped silently, and indexNumber does not report it
    // afterwards.
    if (auto service = recordService(&RecordServices::setIndexNumber)) service(number);
}

// An installed service decides alone; the stored user preference is read only when there is none.
bool CBModelEnvironment::autoIncrementIndexNumber() {
    if (auto service = recordService(&RecordServices::autoIncrementIndexNumber)) return service();
    return platform::UserDefaults::standard().boolForKey("kPreferencesAutoIncrementIndexNumber");
}

void CBModelEnvironment::resetProxyForKey(std::string_view key) {
    if (auto service = recordService(&RecordServices::resetProxyForKey)) service(key);
}

// ---- Applying on-line results ----

void CBModelEnvironment::setCurrentQueryType(CBQueryType queryType) {
    // Setting and reading go through two separately installed functions. A type set here shows up
    // in currentQueryType only if the program connects both to the same state.
    QueryTypeSetter setter = installed(&Providers::queryTypeSetter);
    if (setter) setter(queryType);
}

void CBModelEnvironment::setCurrentQueryTypeSetter(QueryTypeSetter setter) {
    install(&Providers::queryTypeSetter, std::move(setter));
}

// Finds the place for image files. The caller's reason pointer is handed on as it is, to the
// provider or to CBImageFiles, so this method writes nothing to it itself.
std::optional<CBModelEnvironment::ImageStorage> CBModelEnvironment::imageStorage(std::string* reason) {
    // The provider's answer is final: if it returns nothing, the search ends there and the default
    // storage below is not tried.
    if (ImageStorageProvider provider = installed(&Providers::imageStorage)) return provider(reason);
    std::optional<CBImageFiles::Storage> storage = CBImageFiles::preparedStorage(reason);
    if (!storage) return std::nullopt;
    // Carries the folder and the internal flag over into this class's own type, so callers do not
    // depend on CBImageFiles.
    return ImageStorage{storage->folder, storage->internal};
}

void CBModelEnvironment::setImageStorageProvider(ImageStorageProvider provider) {
    install(&Providers::imageStorage, std::move(provider));
}

// ---- Movie entity ----

std::shared_ptr<platform::Object> CBModelEnvironment::makeSearch(const CBSearchRequest& request) {
    SearchMaker maker = installed(&Providers::searchMaker);
    return maker ? maker(request) : nullptr;
}

void CBModelEnvironment::setSearchMaker(SearchMaker maker) { install(&Providers::searchMaker, std::move(maker)); }

}  // namespace trovex
