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
};

}  // namespace trovex
