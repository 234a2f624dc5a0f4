#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/CBItem.h"
#include "core/registry/CBAbstractMethod.h"

namespace trovex {

class CBCollection;
class CBLoan;
class CBOwner;
class CBSearchString;
class CBTag;
class CBUserDefinedLookupItem;

// The abstract base of every collected item (entity "Collectible"): titles, collection status, index number,
// on-line id, sync hash, covers, prices, purchase date, loans, owner, tags, search text, collection and the
// stored form of the user-defined values. Its behaviour (status texts, dirty flag, field defaults, ranks,
// XML) belongs to the collectible record; this class gives the typed access to what is stored.
class CBCollectible : public CBItem {
    TROVEX_CLASS_INFO
public:
    CB_TEXT_PROPERTY(title, setTitle, "Title")
    CB_TEXT_PROPERTY(titleSort, setTitleSort, "TitleSort")
    CB_TEXT_PROPERTY(notes, setNotes, "Notes")
    CB_INTEGER_PROPERTY(collectionStatus, setCollectionStatus, "CollectionStatus")
    CB_INTEGER_PROPERTY(index, setIndex, "Index")
    CB_TEXT_PROPERTY(kwoid, setKwoid, "KWOID")
    CB_INTEGER_PROPERTY(kwoLastRevision, setKwoLastRevision, "KWOLastRevision")
    CB_TEXT_PROPERTY(connectHash, setConnectHash, "ConnectHash")
    CB_TEXT_PROPERTY(frontCover, setFrontCover, "FrontCover")
    CB_TEXT_PROPERTY(backCover, setBackCover, "BackCover")
    CB_INTEGER_PROPERTY(quantity, setQuantity, "Quantity")
    CB_INTEGER_PROPERTY(myRating, setMyRating, "MyRating")
    CB_DOUBLE_PROPERTY(currentValue, setCurrentValue, "CurrentValue")
    CB_DOUBLE_PROPERTY(purchasePrice, setPurchasePrice, "PurchasePrice")
    CB_TEXT_PROPERTY(purchaseDay, setPurchaseDay, "PurchaseDay")
    CB_TEXT_PROPERTY(purchaseMonth, setPurchaseMonth, "PurchaseMonth")
    CB_TEXT_PROPERTY(purchaseYear, setPurchaseYear, "PurchaseYear")
    CB_DATE_PROPERTY(lastEditDate, setLastEditDate, "LastEditDate")
    CB_DATE_PROPERTY(lastSubmissionDate, setLastSubmissionDate, "LastSubmissionDate")
    CB_TEXT_PROPERTY(userDefinedValuesXML, setUserDefinedValuesXML, "userDefinedValuesXML")
    CB_TEXT_PROPERTY(userText1, setUserText1, "UserText1")
    CB_TEXT_PROPERTY(userText2, setUserText2, "UserText2")
    CB_TO_ONE_DECL(CBLoan, lastLoan, setLastLoan)
    CB_TO_ONE_DECL(CBOwner, owner, setOwner)
    CB_TO_ONE_DECL(CBSearchString, searchString, setSearchString)
    CB_TO_ONE_DECL(CBCollection, collection, setCollection)
    CB_TO_MANY_DECL(CBLoan, loanHistory)
    CB_TO_MANY_DECL(CBTag, tags)
    CB_TO_MANY_DECL(CBUserDefinedLookupItem, userDefinedLookupItems)

    // ---- Record: status, index number, last edit, on-line link, field defaults, duplication, data ranks,
    // ---- the sync engine's view (CBCollectibleRecord.cpp) ----

    // ---- Stored state: dirty flag, scaled cover size and user-defined values in userDefinedValuesXML
    // ---- (CBCollectibleStoredState.cpp) ----

    // ---- Display values (CBCollectibleDisplay.cpp) ----

    // ---- Search text, first letters, folders and sorting (CBCollectibleSearch.cpp) ----

    // ---- Sync-list rows (CBCollectibleSyncRows.cpp) ----

    // ---- Images and files (CBCollectibleImages.cpp) ----

    // ---- XML, template input and parse hooks (CBCollectibleXML.cpp) ----
    // The item's own element: the file form (export, details templates, submissions; with time stamps the
    // image addresses change on every call, so a web view reloads changed pictures) and the cloud form. The
    // product class writes them.
    virtual void exportXMLToString(std::string& out, bool includeImageTimeStamps) {
        CBAbstractMethod::raise("-[CBCollectible exportXMLToString:includeImageTimeStamps:]");
    }
    virtual void exportConnectXMLToString(std::string& out) {
        CBAbstractMethod::raise("-[CBCollectible exportConnectXMLToString:]");
    }

private:
    // ---- Record and stored state ----

    // ---- Display and search ----

    // ---- Images ----

    // ---- XML ----
};

}  // namespace trovex
