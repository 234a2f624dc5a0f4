/*
 * Builds the class description of CBCollectible once and defines the relation accessors that the
 * header only declares, here where the related classes are included in full.
 */
#include "core/model/CBCollectible.h"

#include "core/model/CBCollection.h"
#include "core/model/CBLoan.h"
#include "core/model/CBOwner.h"
#include "core/model/CBSearchString.h"
#include "core/model/CBTag.h"
#include "core/model/CBUserDefinedLookupItem.h"
#include "platform/NamedOperations.h"

namespace trovex {

const platform::ClassInfo& CBCollectible::staticClassInfo() {
    // The static local makes define run on the first call only, and later calls return the same
    // object. The base's description is an argument, so CBItem's is obtained before this one is
    // defined.
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBCollectible", &CBItem::staticClassInfo(), [](platform::ClassInfo& c) {
            registerRecordOperations(c);
            registerSearchOperations(c);
            registerSyncRowOperations(c);
            registerImageOperations(c);
            registerXMLOperations(c);
        });
    return info;
}

// The quoted names don't always follow the accessors: collection is lower case, and
// userDefinedLookupItems goes with the singular "UserDefinedLookupItem".
CB_TO_ONE_DEF(CBCollectible, CBLoan, lastLoan, setLastLoan, "LastLoan")
CB_TO_ONE_DEF(CBCollectible, CBOwner, owner, setOwner, "Owner")
CB_TO_ONE_DEF(CBCollectible, CBSearchString, searchString, setSearchString, "SearchString")
CB_TO_ONE_DEF(CBCollectible, CBCollection, collection, setCollection, "collection")
CB_TO_MANY_DEF(CBCollectible, CBLoan, loanHistory, "LoanHistory")
CB_TO_MANY_DEF(CBCollectible, CBTag, tags, "Tags")
CB_TO_MANY_DEF(CBCollectible, CBUserDefinedLookupItem, userDefinedLookupItems, "UserDefinedLookupItem")

}  // namespace trovex
