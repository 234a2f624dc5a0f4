#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trovex::platform {

class EntityDescription;

// The identity of a managed object: its entity and either its primary key in the store (permanent) or a
// number given at insertion (temporary, until the first save). Its URI form is
//   "x-trovex-store://<store identifier>/<Entity>/p<primary key>"  (permanent)
//   "x-trovex-store:///<Entity>/t<number>"                         (temporary)
class ManagedObjectID {
public:
    ManagedObjectID() = default;
    ManagedObjectID(const EntityDescription* entity, int64_t primaryKey, uint64_t temporaryNumber,
                    std::string storeIdentifier);

    const EntityDescription* entity() const { return entity_; }
    bool isNull() const { return entity_ == nullptr; }
    bool isTemporaryID() const { return primaryKey_ <= 0; }
    int64_t primaryKey() const { return primaryKey_; }
    uint64_t temporaryNumber() const { return temporaryNumber_; }
    const std::string& storeIdentifier() const { return storeIdentifier_; }

    std::string URIRepresentation() const;

    // Splits a URI of the form above. Answers false for text of another form.
    struct Parts {
        std::string storeIdentifier;
        std::string entityName;
        bool temporary = false;
        uint64_t number = 0;  // primary key or temporary number
    };
    static bool parseURI(std::string_view uri, Parts& parts);

    bool operator==(const ManagedObjectID& other) const;

private:
    const EntityDescription* entity_ = nullptr;
    int64_t primaryKey_ = 0;
    uint64_t temporaryNumber_ = 0;
    std::string storeIdentifier_;
};

}  // namespace trovex::platform
