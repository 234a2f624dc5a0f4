#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/NamedOperations.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/SQLiteStore.h"

namespace trovex::platform {
inline void PrintTo(const Value& v, std::ostream* os) { *os << v.description(); }
// The bits of a double, so that -0.0 and +0.0 (and NaNs) are told apart.
inline uint64_t bitsOf(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

}  // namespace trovex::platform

namespace trovex::platform::storetest {

// A movie class that counts its hooks and answers one computed key.
class TestMovie : public ManagedObject {
    TROVEX_CLASS_INFO
public:
    int inserts = 0;
    int fetches = 0;
    int saves = 0;
    std::vector<std::string> changedKeys;  // didChangeValueForKey calls
    std::string upperTitle() const;
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void willSave() override;
    // Refuses a negative RunningTime; clears a Rating above 10 instead of refusing it.
    bool validateValue(Value& value, std::string_view key, StoreError* error) override;
    void didChangeValueForKey(std::string_view key) override;
};

// A credit whose fetch hook reads its actor's name when its Role asks for it (kReadsActorRole), as a row that shows
// another object's value would.
class TestCast : public ManagedObject {
    TROVEX_CLASS_INFO
public:
    static constexpr const char* kReadsActorRole = "reads its actor when fetched";
    std::string actorNameWhenFetched;
    void awakeFromFetch() override;
};

// Item (abstract) with an ItemDelegate row; Collectible (abstract) with Movie and Boxset below it; Cast
// credits between movies and actors; Genre pick lists (many-to-many), Series (to-one), Tags (many-to-many on
// the abstract Collectible); UserDefinedField as a second hierarchy; and the keyed text tables named.
std::shared_ptr<const ManagedObjectModel> makeModel(int64_t version = 1,
                                                    const std::vector<std::string>& keyedTextTables = {});

// A fresh file path in the test's private home.
std::string freshStorePath(const std::string& name);

// count new objects of the entity named prefix + 0, prefix + 1, ... (their "Name").
inline std::vector<ManagedObjectPtr> insertNamed(ManagedObjectContext& context, const char* entity,
                                                 const std::string& prefix, int count) {
    std::vector<ManagedObjectPtr> made;
    for (int i = 0; i < count; ++i) {
        made.push_back(context.insertNewObject(entity));
        made.back()->setValueForKey(Value(prefix + std::to_string(i)), "Name");
    }
    return made;
}

}  // namespace trovex::platform::storetest
