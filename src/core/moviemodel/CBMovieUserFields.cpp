/*
 * Hands a movie's four legacy user columns to the user-field migration, each with the caption the
 * caller supplies for its field number.
 */
#include "core/moviemodel/CBMovie.h"
#include "core/support/CBDebugger.h"

namespace trovex {

void CBMovie::migrateOldUserFields(const std::optional<platform::Value::Dictionary>& captions) {
    // A missing dictionary and a missing number both give an empty caption, so the move is still
    // attempted.
    auto caption = [&](const char* fieldNumber) {
        if (!captions) return std::string();
        auto it = captions->find(fieldNumber);
        return it == captions->end() ? std::string() : it->second.stringValue();
    };
    struct Legacy {
        const char* attribute;
        const char* fieldNumber;
        bool pickList;
    };
    for (const Legacy& legacy : {Legacy{"UserLookup1", "156", true}, Legacy{"UserLookup2", "157", true},
                                 Legacy{"UserText1", "158", false}, Legacy{"UserText2", "159", false}}) {
        bool moved = legacy.pickList ? migrateUserLookup(legacy.attribute, caption(legacy.fieldNumber), "1")
                                     : migrateUserText(legacy.attribute, caption(legacy.fieldNumber), "1");
        // A failed move does not stop the loop; the next field still gets its turn.
        if (!moved) CB_DEBUG(std::string("The legacy field ") + legacy.attribute + " could not be moved; it is kept");
    }
    setUDFXML(false);
}

}  // namespace trovex
