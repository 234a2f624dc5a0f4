#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/registry/CBQueryType.h"

namespace trovex {

class CBRegistries;
class CBUserDefinedFields;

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

    // The query type of the load under way (the application delegate's currentQueryType), which parse hooks
    // consult for the user's download and update choices. Without a provider: CBQueryType{0}, a type for
    // which every choice allows.
    using QueryTypeProvider = std::function<CBQueryType()>;
    static CBQueryType currentQueryType();
    static void setCurrentQueryTypeProvider(QueryTypeProvider provider);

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
    // The application delegate's blockAwakeFromInsert switch (set only by the cloud sync around its saves
    // and merges); while it is on, new collectibles get no sync hash on insertion.
    static bool blockAwakeFromInsert();
    static void setBlockAwakeFromInsert(bool block);
};

}  // namespace trovex
