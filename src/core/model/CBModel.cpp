#include "core/model/CBModel.h"

#include "core/model/CBCollectible.h"
#include "core/model/CBCollection.h"
#include "core/model/CBItem.h"
#include "core/model/CBItemDelegate.h"
#include "core/model/CBLink.h"
#include "core/model/CBLinkMovie.h"
#include "core/model/CBLoan.h"
#include "core/model/CBLoaner.h"
#include "core/model/CBLookupItem.h"
#include "core/model/CBLookupItemDelegate.h"
#include "core/model/CBOnlineLink.h"
#include "core/model/CBOwner.h"
#include "core/model/CBPerson.h"
#include "core/model/CBPersonDelegate.h"
#include "core/model/CBSearchString.h"
#include "core/model/CBTag.h"
#include "core/model/CBUserDefinedField.h"
#include "core/model/CBUserDefinedLookupItem.h"

namespace trovex {

using platform::AttributeType;
using platform::DeleteRule;
using platform::EntityDescription;
using platform::Value;

namespace {

constexpr AttributeType kText = AttributeType::String;
constexpr AttributeType kInteger = AttributeType::Integer;
constexpr AttributeType kDouble = AttributeType::Double;
constexpr AttributeType kDate = AttributeType::Date;

void addTexts(EntityDescription& e, std::initializer_list<const char*> names) {
    for (const char* n : names) e.addAttribute(n, kText);
}

}  // namespace

CBModel::CBModel(platform::ManagedObjectModel& model) : model_(model) {}

EntityDescription& CBModel::addItemEntity(std::string name, std::string className, std::string parent, bool abstract,
                                          bool identity) {
    EntityDescription& e = model_.addEntity(name, std::move(className), std::move(parent), abstract);
    if (identity && itemDelegate_) {
        e.addToOne("ItemDelegate", "ItemDelegate", name, DeleteRule::Cascade);
        itemDelegate_->addToOne(name, name, "ItemDelegate", DeleteRule::Nullify);
    }
    return e;
}

EntityDescription& CBModel::addLookupEntity(std::string name, std::string className) {
    EntityDescription& e = addItemEntity(name, std::move(className));
    e.addToOne("Delegate", "LookupItemDelegate", name, DeleteRule::Cascade);
    lookupItemDelegate_->addToOne(name, name, "Delegate", DeleteRule::Nullify);
    return e;
}

EntityDescription& CBModel::addPersonEntity(std::string name, std::string className) {
    EntityDescription& e = addItemEntity(name, std::move(className));
    e.addToOne("Delegate", "PersonDelegate", name, DeleteRule::Cascade);
    personDelegate_->addToOne(name, name, "Delegate", DeleteRule::Nullify);
    return e;
}

void CBModel::addBaseEntities() {
    model_.addEntity("Item", "CBItem", "", true);
    itemDelegate_ = &model_.addEntity("ItemDelegate", "CBItemDelegate");
    itemDelegate_->addAttribute("UniqueID", kInteger);

    // The name rows: items without identity of their own.
    lookupItemDelegate_ = &addItemEntity("LookupItemDelegate", "CBLookupItemDelegate", "Item", false, false);
    addTexts(*lookupItemDelegate_, {"DisplayName", "Name", "The", "SortName", "Image", "TemplateImage", "ImageUrl", "URL"});
    personDelegate_ = &addItemEntity("PersonDelegate", "CBPersonDelegate", "Item", false, false);
    addTexts(*personDelegate_,
             {"DisplayName", "The", "SortName", "FirstName", "LastName", "Image", "TemplateImage", "ImageUrl", "URL"});

    // The collectible: abstract, so identity comes with each concrete entity below it.
    EntityDescription& collectible = addItemEntity("Collectible", "CBCollectible", "Item", true, false);
    addTexts(collectible, {"Title", "TitleSort", "Notes"});
    collectible.addAttribute("CollectionStatus", kInteger);
    collectible.addAttribute("Index", kInteger);
    collectible.addAttribute("KWOID", kText);
    collectible.addAttribute("KWOLastRevision", kInteger);
    addTexts(collectible, {"ConnectHash", "FrontCover", "BackCover"});
    collectible.addAttribute("Quantity", kInteger);
    collectible.addAttribute("MyRating", kInteger);
    collectible.addAttribute("CurrentValue", kDouble);
    collectible.addAttribute("PurchasePrice", kDouble);
    addTexts(collectible, {"PurchaseDay", "PurchaseMonth", "PurchaseYear"});
    collectible.addAttribute("LastEditDate", kDate);
    collectible.addAttribute("LastSubmissionDate", kDate);
    addTexts(collectible, {"userDefinedValuesXML", "UserText1", "UserText2"});
    collectible.addToOne("LastLoan", "Loan", "CollectibleLast", DeleteRule::Nullify);
    collectible.addToMany("LoanHistory", "Loan", "CollectibleHistory", DeleteRule::Cascade);
    collectible.addToOne("Owner", "Owner", "Collectibles", DeleteRule::Nullify);
    collectible.addToMany("Tags", "Tag", "Collectibles", DeleteRule::Nullify);
    collectible.addToOne("SearchString", "SearchString", "Collectible", DeleteRule::Cascade);
    collectible.addToOne("collection", "Collection", "kollectibles", DeleteRule::Nullify);
    collectible.addToMany("UserDefinedLookupItem", "UserDefinedLookupItem", "Collectibles", DeleteRule::Nullify);

    EntityDescription& searchString = addItemEntity("SearchString", "CBSearchString", "Item", false, false);
    searchString.addAttribute("SearchString", kText);
    searchString.addToOne("Collectible", "Collectible", "SearchString", DeleteRule::Nullify);

    EntityDescription& tag = addItemEntity("Tag", "CBTag");
    tag.addAttribute("DisplayName", kText);
    tag.addToMany("Collectibles", "Collectible", "Tags", DeleteRule::Nullify);

    addPersonEntity("Owner", "CBOwner").addToMany("Collectibles", "Collectible", "Owner", DeleteRule::Nullify);
    EntityDescription& loaner = addPersonEntity("Loaner", "CBLoaner");
    addTexts(loaner, {"Email", "Address"});
    loaner.addToMany("Loan", "Loan", "Loaner", DeleteRule::Nullify);
    EntityDescription& udLookup = addPersonEntity("UserDefinedLookupItem", "CBUserDefinedLookupItem");
    udLookup.addAttribute("FieldMetaKey", kText);
    udLookup.addToMany("Collectibles", "Collectible", "UserDefinedLookupItem", DeleteRule::Nullify);

    EntityDescription& loan = addItemEntity("Loan", "CBLoan");
    addTexts(loan, {"Title", "Note"});
    loan.addAttribute("LoanDate", kDate);
    loan.addAttribute("DueDate", kDate);
    loan.addAttribute("ReturnDate", kDate);
    loan.addToOne("Loaner", "Loaner", "Loan", DeleteRule::Nullify);
    loan.addToOne("CollectibleLast", "Collectible", "LastLoan", DeleteRule::Nullify);
    loan.addToOne("CollectibleHistory", "Collectible", "LoanHistory", DeleteRule::Nullify);

    EntityDescription& collection = addItemEntity("Collection", "CBCollection");
    collection.addAttribute("title", kText);
    collection.addAttribute("rank", kInteger);
    collection.addAttribute("connectHash", kText);
    collection.addToMany("kollectibles", "Collectible", "collection", DeleteRule::Nullify);

    EntityDescription& field = model_.addEntity("UserDefinedField", "CBUserDefinedField");
    addTexts(field, {"FieldName", "FieldTypeString", "MetaKey", "TableViewTypes", "DefaultValue"});
    field.addAttribute("FieldIndex", kInteger);
    field.addAttribute("UniqueID", kInteger);
}

void CBModel::registerClasses() {
    CBItem::staticClassInfo();
    CBItemDelegate::staticClassInfo();
    CBLookupItemDelegate::staticClassInfo();
    CBPersonDelegate::staticClassInfo();
    CBLookupItem::staticClassInfo();
    CBPerson::staticClassInfo();
    CBCollectible::staticClassInfo();
    CBSearchString::staticClassInfo();
    CBTag::staticClassInfo();
    CBOwner::staticClassInfo();
    CBLoaner::staticClassInfo();
    CBUserDefinedLookupItem::staticClassInfo();
    CBLoan::staticClassInfo();
    CBCollection::staticClassInfo();
    CBLink::staticClassInfo();
    CBOnlineLink::staticClassInfo();
    CBLinkMovie::staticClassInfo();
    CBUserDefinedField::staticClassInfo();
}

}  // namespace trovex
