/*
 * Turns object identifiers into URI text, splits such text into its parts and compares
 * identifiers. Parsing yields the entity's name and a number, not an identifier, so the caller
 * must look the entity up in its model.
 */
#include "platform/store/ManagedObjectID.h"

#include <charconv>

#include "platform/store/EntityDescription.h"

namespace trovex::platform {

namespace {
constexpr std::string_view kScheme = "x-trovex-store://";
}

ManagedObjectID::ManagedObjectID(const EntityDescription* entity, int64_t primaryKey, uint64_t temporaryNumber,
                                 std::string storeIdentifier)
    : entity_(entity),
      primaryKey_(primaryKey),
      temporaryNumber_(temporaryNumber),
      storeIdentifier_(std::move(storeIdentifier)) {}

std::string ManagedObjectID::URIRepresentation() const {
    if (!entity_) return {};
    std::string uri(kScheme);
    if (isTemporaryID()) {
        uri += "/" + entity_->name() + "/t" + std::to_string(temporaryNumber_);
    } else {
        uri += storeIdentifier_ + "/" + entity_->name() + "/p" + std::to_string(primaryKey_);
    }
    return uri;
}

bool ManagedObjectID::parseURI(std::string_view uri, Parts& parts) {
    if (uri.substr(0, kScheme.size()) != kScheme) return false;
    uri.remove_prefix(kScheme.size());
    size_t slash = uri.find('/');
    if (slash == std::string_view::npos) return false;
    parts.storeIdentifier = std::string(uri.substr(0, slash));
    uri.remove_prefix(slash + 1);
    slash = uri.find('/');
    if (slash == std::string_view::npos || slash == 0) return false;
    parts.entityName = std::string(uri.substr(0, slash));
    std::string_view id = uri.substr(slash + 1);
    if (id.size() < 2 || (id[0] != 'p' && id[0] != 't')) return false;
    parts.temporary = id[0] == 't';
    auto [ptr, ec] = std::from_chars(id.data() + 1, id.data() + id.size(), parts.number);
    // The digits must reach the end of the text: "p12x" fails, as does a number too large for 64
    // bits.
    return ec == std::errc() && ptr == id.data() + id.size();
}

bool ManagedObjectID::operator==(const ManagedObjectID& other) const {
    if (entity_ == nullptr || other.entity_ == nullptr) return entity_ == other.entity_;
    // Only the roots are compared, so an identifier made with a parent entity equals one made with
    // its subentity for the same key.
    if (&entity_->rootEntity() != &other.entity_->rootEntity()) return false;
    if (isTemporaryID() != other.isTemporaryID()) return false;
    return isTemporaryID() ? temporaryNumber_ == other.temporaryNumber_ : primaryKey_ == other.primaryKey_;
}

}  // namespace trovex::platform
