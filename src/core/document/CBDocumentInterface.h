#pragma once

#include <string>
#include <string_view>

#include "platform/Value.h"

namespace trovex {

// What the application object and its delegate ask of the open database. The database document
// implements it; while no database is open the application answers nullptr instead of a document.
class CBDocumentInterface {
public:
    virtual ~CBDocumentInterface() = default;

    // The database's own preference, else the user default of the same key, else null.
    virtual platform::Value preferenceForKey(std::string_view key) const = 0;
    // A non-null value goes into the database's preferences; null removes the key there and from the
    // user defaults.
    virtual void setPreference(const platform::Value& value, std::string_view key) = 0;
    // The user default, else the database's preference, else null.
    virtual platform::Value applicationPreferenceForKey(std::string_view key) const = 0;
    // A non-null value goes into the user defaults; null removes the key at both levels.
    virtual void setApplicationPreference(const platform::Value& value, std::string_view key) = 0;
    // The package's image folder ("<package>/Images"); not created by this call.
    virtual std::string internalCoverDirectory() const = 0;
};

}  // namespace trovex
