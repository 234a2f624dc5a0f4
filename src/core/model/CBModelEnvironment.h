#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/registry/CBQueryType.h"
#include "platform/Object.h"
#include "platform/Predicate.h"
#include "platform/Value.h"

namespace trovex {

class CBRegistries;
class CBUserDefinedFields;
struct CBSearchRequest;

// What the model needs to know of the application and the open database without depending on the
// document: the application's registries and the database's image folder. The application delegate
// installs its registries once they are built; the document sets the folder provider when it opens.
class CBModelEnvironment {
public:
    // The registries the XML loaders read (key lists and parsing rows); nullptr before the application
    // delegate has built them. Not owned: whoever installs them keeps them alive until it installs nullptr.
    static const CBRegistries* registries();
    static void setRegistries(const CBRegistries* registries);

    // The open database's user-defined fields (the application delegate's list); nullptr when none is
    // installed, in which case values find their fields by fetching from their own context. Not owned.
    static CBUserDefinedFields* userDefinedFields();
    static void setUserDefinedFields(CBUserDefinedFields* fields);

    using FolderProvider = std::function<std::optional<std::string>()>;

    // The open database's image folder (the package's "Images" folder); nullopt when no database is open.
    static std::optional<std::string> internalCoverDirectory();
    static void setInternalCoverDirectoryProvider(FolderProvider provider);

    // The query type the application delegate last recorded (its currentQueryType), for the on-line layer.
    // The model's loads never decide by it: each reads its own type (CBItem::loadQueryType). Without a
    // provider: CBQueryType{0}.
    using QueryTypeProvider = std::function<CBQueryType()>;
    static CBQueryType currentQueryType();
    static void setCurrentQueryTypeProvider(QueryTypeProvider provider);

    // ---- Display values, search text, sorting and sync-list rows ----

    // The identifier of the first column of the main window's list; nullopt without a window or a column.
    using ListColumnProvider = std::function<std::optional<std::string>()>;
    static std::optional<std::string> listTableFirstColumnIdentifier();
    static void setListTableFirstColumnProvider(ListColumnProvider provider);

    // The main window's current collection as a predicate on items; nullopt when it shows every collection
    // (and without a provider).
    using CollectionPredicateProvider = std::function<std::optional<platform::Predicate>()>;
    static std::optional<platform::Predicate> collectionPredicate();
    static void setCollectionPredicateProvider(CollectionPredicateProvider provider);

    // The open database's application preference of key (the user default first, then the database's own);
    // null without a reader (no database open).
    using ApplicationPreferenceReader = std::function<platform::Value(std::string_view key)>;
    static platform::Value applicationPreference(std::string_view key);
    static void setApplicationPreferenceReader(ApplicationPreferenceReader reader);

    // Fetches the whole resource at a web address, blocking the calling thread; nullopt when nothing arrived.
    // Called off the main thread. Without a downloader nothing is downloaded.
    using Downloader = std::function<std::optional<std::vector<uint8_t>>(const std::string& url)>;
    static Downloader quickSearchImageDownloader();
    static void setQuickSearchImageDownloader(Downloader downloader);

    // The class name of the sync-list rows (the application delegate's syncCollectibleClass); empty without one.
    using ClassNameProvider = std::function<std::string()>;
    static std::string syncCollectibleClassName();
    static void setSyncCollectibleClassProvider(ClassNameProvider provider);

    // ---- Movie parsing ----
    // The on-line database's former and current movie-page addresses, which the links of older downloads
    // are moved from and to; nullopt (no move) without a provider.
    struct MoviePageAddresses {
        std::string former;
        std::string current;
    };
    using MoviePageAddressesProvider = std::function<std::optional<MoviePageAddresses>()>;
    static std::optional<MoviePageAddresses> moviePageAddresses();
    static void setMoviePageAddressesProvider(MoviePageAddressesProvider provider);

    // ---- Images and files ----
    // The folder of the import file being read: covers an import names are taken from there and nowhere
    // else. nullopt outside an import (the import installs the provider while it runs).
    static std::optional<std::string> importFolder();
    static void setImportFolderProvider(FolderProvider provider);

    // What the open collection says about the picture files it writes. The document installs them when it opens;
    // each member may be empty.
    struct PictureServices {
        // Why no picture file may be written for the open collection now (it is open read-only, so nothing that
        // names a new file could be saved); nullopt when it may.
        std::function<std::optional<std::string>()> writeRefusal;
        // The collection's own mark: the picture files it writes into the image folder the user chose (one
        // folder for every collection) begin with it, and only those are its own to replace or remove. With make,
        // one is made and kept when the collection has none yet. Empty when it keeps none.
        std::function<std::string(bool make)> ownPictureMark;
    };
    static void setPictureServices(PictureServices services);
    // Without services (no collection open): nullopt and "".
    static std::optional<std::string> pictureWriteRefusal();
    static std::string ownPictureMark(bool make);

    // ---- Collectible XML ----
    // What the open database puts into every template input document: the base XML tag of the product's
    // items ("movie"), the captions of the template headings (<localizedtemplatetexts>) and the field
    // names and labels (<moviemetadata>), each fragment inserted as it is.
    struct TemplateContext {
        std::string baseXMLTag;
        std::string localizedTemplateTextXML;
        std::string metadataXML;
    };
    // nullopt when no database is open (or no provider is installed).
    using TemplateContextProvider = std::function<std::optional<TemplateContext>()>;
    static std::optional<TemplateContext> templateContext();
    static void setTemplateContextProvider(TemplateContextProvider provider);

    // ---- Collectible record: the open database's index counter, automatic numbering, edit lists, inserts ----
    // What the open document answers for the collectible record. Each member may be empty; the document
    // installs them when it opens and may install an empty set when it closes.
    struct RecordServices {
        // The database preference "kPreferencesIndexNumber"; nullopt when none is stored.
        std::function<std::optional<int64_t>()> indexNumber;
        std::function<void(int64_t)> setIndexNumber;
        // The application delegate's autoIncrementIndexNumber.
        std::function<bool()> autoIncrementIndexNumber;
        // Drops the document's cached edit proxies of a key so that edit lists are rebuilt.
        std::function<void(std::string_view)> resetProxyForKey;
    };
    static void setRecordServices(RecordServices services);
    // Without a database: no counter (nullopt, writes are dropped), and automatic numbering as the user
    // default "kPreferencesAutoIncrementIndexNumber" says.
    static std::optional<int64_t> indexNumber();
    static void setIndexNumber(int64_t number);
    static bool autoIncrementIndexNumber();
    static void resetProxyForKey(std::string_view key);

    // ---- Applying on-line results ----
    // Records the query type of the load about to run (the application delegate's setCurrentQueryType), so
    // that currentQueryType answers it. Without a setter nothing is recorded.
    using QueryTypeSetter = std::function<void(CBQueryType)>;
    static void setCurrentQueryType(CBQueryType queryType);
    static void setCurrentQueryTypeSetter(QueryTypeSetter setter);
    // Where covers from the on-line database are stored: the folder (made sure to exist) and whether it is
    // the database's own image folder (values stored as bare names). nullopt when covers cannot be stored
    // now, with a sentence for the person in reason. Without a provider: the user's image choice and the
    // database's image folder (CBImageFiles).
    struct ImageStorage {
        std::string directory;
        bool internal = true;
    };
    using ImageStorageProvider = std::function<std::optional<ImageStorage>(std::string* reason)>;
    static std::optional<ImageStorage> imageStorage(std::string* reason = nullptr);
    static void setImageStorageProvider(ImageStorageProvider provider);

    // ---- Movie entity: on-line search requests ----
    // The on-line layer's search object for a request; nullptr when no on-line layer is installed.
    using SearchMaker = std::function<std::shared_ptr<platform::Object>(const CBSearchRequest&)>;
    static std::shared_ptr<platform::Object> makeSearch(const CBSearchRequest& request);
    static void setSearchMaker(SearchMaker maker);
};

}  // namespace trovex
