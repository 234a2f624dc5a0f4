/*
 * Pins down the rules that the metadata registries share: which records count as null, which calls
 * a registry over the base rows rejects, which of two rows with one key survives, and what a
 * look-up answers for a key it doesn't know. The null tests run on plain records with no registry
 * behind them. The others build a CBRegistries over a row source, run its init methods and then
 * query it, because a look-up can only find what an earlier init call has stored. A miss is
 * answered with a null record rather than an exception, so callers depend on the null tests
 * checked here.
 */
#include <gtest/gtest.h>

#include <functional>

#include "RegistryTestSupport.h"
#include "core/registry/CBMetadata.h"
#include "platform/Exception.h"

using namespace trovex;
using trovex::testing::TempFolder;

// Each record kind has its own null constant and its own null test, so each pair is checked
// separately. A constant that its own test didn't recognise would make a failed look-up pass for a
// real entry.
TEST(RegistryFrame, NullEntriesTestAsNullAndCarryTheirExceptions) {
    EXPECT_TRUE(CBTransientMetadataIsNull(CBTransientMetadataNull));
    EXPECT_TRUE(CBProxyMetadataIsNull(CBProxyMetadataNull));
    EXPECT_TRUE(CBFieldNameMetadataIsNull(CBFieldNameMetadataNull));
    EXPECT_TRUE(CBLookupExportMetadataIsNull(CBLookupExportMetadataNull));
    EXPECT_TRUE(CBCollectibleExportMetadataIsNull(CBCollectibleExportMetadataNull));
    EXPECT_TRUE(CBSyncItemMetadataIsNull(CBSyncItemMetadataNull));
    EXPECT_TRUE(CBFieldDefaultMetadataIsNull(CBFieldDefaultMetadataNull));
    EXPECT_TRUE(CBUpdateFilesMetadataIsNull(CBUpdateFilesMetadataNull));
    EXPECT_TRUE(CBXMLImportImageMetadataIsNull(CBXMLImportImageMetadataNull));
    EXPECT_TRUE(CBEditPersonTableColumnMetadataIsNull(CBEditPersonTableColumnMetadataNull));

    // This null record isn't all zeros: its index is -1. Code that reads columnIndex without
    // running the null test first gets -1 after a miss, which can't be mistaken for index 0.
    EXPECT_EQ(CBUpdateFilesColumnMetadataNull.columnIndex, -1);
    EXPECT_TRUE(CBUpdateFilesColumnMetadataIsNull(CBUpdateFilesColumnMetadataNull));
    // The null quick search record has singleLine set to true, so a caller that reads the flag
    // after a miss sees true. A plain zeroed record would fail here.
    EXPECT_TRUE(CBQuickSearchFieldsMetadataNull.singleLine);
    EXPECT_FALSE(CBQuickSearchFieldsMetadataNull.showSuggestions);
    EXPECT_TRUE(CBQuickSearchFieldsMetadataIsNull(CBQuickSearchFieldsMetadataNull));
}

// Fills each record with fields its null test ignores, or leaves out one field the test needs, and
// expects null in either case. A row filled in this way looks populated but is treated as absent,
// which matters to anyone adding rows.
TEST(RegistryFrame, NullTestsConsultOnlyTheirListedFields) {
    struct Case {
        const char* name;
        bool isNull;
    };
    // The key alone doesn't make a proxy record count. The next record sets just the class name,
    // has no key at all, and is expected to be non-null.
    CBProxyMetadata proxyOnlyKey;
    proxyOnlyKey.proxyKey = "Genre";
    CBProxyMetadata proxyWithClass;
    proxyWithClass.proxyClassName = "CBMovieProxyGenre";
    // Differs from quickFull in menuOrder alone: -1 here, 0 there. A negative order therefore
    // makes the record null even though both keys are set, and 0 is the lowest order shown to be
    // accepted.
    CBQuickSearchFieldsMetadata quickNegative{
        .columnKey = "Title", .valueKeyPath = "Title", .containsSearch = 1, .menuOrder = -1, .showSuggestions = true};
    // Same as quickFull except that valueKeyPath is left out, which shows that a valid menuOrder
    // and columnKey aren't enough.
    CBQuickSearchFieldsMetadata quickNoPath{
        .columnKey = "Title", .containsSearch = 1, .menuOrder = 0, .showSuggestions = true};
    CBQuickSearchFieldsMetadata quickFull{
        .columnKey = "Title", .valueKeyPath = "Title", .containsSearch = 1, .menuOrder = 0, .showSuggestions = true};
    // Neither a value key nor the link flag counts, so a transient row holding just these two
    // reads as null.
    CBTransientMetadata transientValueKeyOnly;
    transientValueKeyOnly.valueKey = "saveCrewString";
    transientValueKeyOnly.viaLinkObject = true;
    CBLookupExportMetadata lookupIdentifierOnly;
    lookupIdentifierOnly.identifier = "Cast";
    lookupIdentifierOnly.exportSelector = "toXML:";
    CBCollectibleExportMetadata exportSelectorOnly;
    exportSelectorOnly.exportSelector = "toXML:";
    CBSyncItemMetadata syncSetterOnly;
    syncSetterOnly.setter = "setYear:";
    CBFieldDefaultMetadata defaultEntityOnly;
    defaultEntityOnly.entityName = "Genre";
    CBUpdateFilesMetadata filesEntityOnly;
    filesEntityOnly.entityName = "Boxset";
    filesEntityOnly.isImage = true;
    // Numbers don't count for this kind: a width of 200 and an index of 3 still give a null
    // record, so columnIndex can't stand in for the null test.
    CBUpdateFilesColumnMetadata columnWidthOnly{.width = 200, .columnIndex = 3};
    CBXMLImportImageMetadata imageGetterOnly{.getter = "coverFront", .imageType = 1};
    CBFieldNameMetadata fieldAltOnly;
    fieldAltOnly.altColumnKey = "Rating";
    CBEditPersonTableColumnMetadata personEditTypeOnly;
    personEditTypeOnly.editType = "combo";

    // The null tests run while this table is being built, so the loop below compares stored
    // results and uses the name to tell which record failed.
    std::vector<Case> cases = {
        {"proxy with only proxyKey", CBProxyMetadataIsNull(proxyOnlyKey)},
        {"quick search negative menuOrder", CBQuickSearchFieldsMetadataIsNull(quickNegative)},
        {"quick search without valueKeyPath", CBQuickSearchFieldsMetadataIsNull(quickNoPath)},
        {"transient with only valueKey", CBTransientMetadataIsNull(transientValueKeyOnly)},
        {"lookup export with identifier and selector", CBLookupExportMetadataIsNull(lookupIdentifierOnly)},
        {"collectible export with only selector", CBCollectibleExportMetadataIsNull(exportSelectorOnly)},
        {"sync with only setter", CBSyncItemMetadataIsNull(syncSetterOnly)},
        {"field default with only entity", CBFieldDefaultMetadataIsNull(defaultEntityOnly)},
        {"update files with only entity", CBUpdateFilesMetadataIsNull(filesEntityOnly)},
        {"update files column with only numbers", CBUpdateFilesColumnMetadataIsNull(columnWidthOnly)},
        {"image with only getter", CBXMLImportImageMetadataIsNull(imageGetterOnly)},
        {"field name with only altColumnKey", CBFieldNameMetadataIsNull(fieldAltOnly)},
        {"person column with only edit type", CBEditPersonTableColumnMetadataIsNull(personEditTypeOnly)},
    };
    for (const Case& c : cases) EXPECT_TRUE(c.isNull) << c.name;
    // These two guard against a null test that answers true for everything, which would pass the
    // whole table above.
    EXPECT_FALSE(CBProxyMetadataIsNull(proxyWithClass));
    EXPECT_FALSE(CBQuickSearchFieldsMetadataIsNull(quickFull));
}

// Over the base rows, the builders and queries listed here must raise instead of returning
// something empty, so a product that forgets to supply one is noticed at the first call.
TEST(RegistryFrame, BaseBuildersAndProductQuestionsRaiseAbstractMethod) {
    TempFolder folder;
    CBRegistries base(std::make_shared<CBRegistryRows>());
    // Points the captions file into the temporary folder, so the test doesn't depend on a captions
    // file elsewhere.
    base.setCaptionsFilePath(folder.file("base_fieldnames.kwo"));
    struct Case {
        std::function<void()> call;
        const char* method;
    };
    // The lambdas capture base by reference and run later in the loop, so base has to outlive this
    // vector. The method text has to match the raised reason exactly, including the trailing colon
    // on methods that take an argument.
    std::vector<Case> cases = {
        {[&] { base.initTransientMetadata(); }, "-[CBApplicationDelegate initTransientMetadata]"},
        {[&] { base.initProxyMetadata(); }, "-[CBApplicationDelegate initProxyMetadata]"},
        {[&] { base.initLookupExportMetadata(); }, "-[CBApplicationDelegate initLookupExportMetadata]"},
        {[&] { base.initCollectibleExportMetadata(); }, "-[CBApplicationDelegate initCollectibleExportMetadata]"},
        {[&] { base.initSyncItemMetadata(); }, "-[CBApplicationDelegate initSyncItemMetadata]"},
        {[&] { base.initXMLImportImageMetadata(); }, "-[CBApplicationDelegate initXMLImportImageMetadata]"},
        {[&] { base.initFieldDefaultMetadata(); }, "-[CBApplicationDelegate initFieldDefaultMetadata]"},
        {[&] { base.initQuickSearchFieldsMetadata(); }, "-[CBApplicationDelegate initQuickSearchFieldsMetadata]"},
        {[&] { base.initFieldNameMetadata(); }, "-[CBApplicationDelegate initFieldNameMetadata]"},
        {[&] { base.lookupExportIdentifiers(); }, "-[CBApplicationDelegate lookupExportIdentifiers]"},
        {[&] { base.syncItemColumnTitles(); }, "-[CBApplicationDelegate syncItemColumnTitles]"},
        {[&] { base.quickSearchAnyFieldColumnKey(); }, "-[CBApplicationDelegate quickSearchAnyFieldColumnKey]"},
        {[&] { base.roleIdentifierForRoleID(1); }, "-[CBApplicationDelegate roleIdentifierForRoleID:]"},
        {[&] { base.roleForRoleID(1); }, "-[CBApplicationDelegate roleForRoleID:]"},
        {[&] { (void)base.roleIDForRole("dfActor"); }, "-[CBApplicationDelegate roleIDForRole:]"},
        {[&] { base.initFolderMetadata(); }, "-[CBApplicationDelegate initFolderMetadata]"},
        {[&] { base.initTableColumnMetadata(); }, "-[CBApplicationDelegate initTableColumnMetadata]"},
        {[&] { base.initXMLParsingMetadata(); }, "-[CBApplicationDelegate initXMLParsingMetadata]"},
        {[&] { base.initEditLookupMetadata(); }, "-[CBApplicationDelegate initEditLookupMetadata]"},
        {[&] { (void)base.xmlParsingForType(CBQueryType::Add); }, "-[CBApplicationDelegate xmlParsingForType:]"},
        {[&] { base.availableColumnsForTableType(0); }, "-[CBApplicationDelegate availableColumnsForTableType:]"},
        {[&] { base.folderCategories(); }, "-[CBApplicationDelegate folderCategories]"},
        {[&] { base.lookupCategories(); }, "-[CBApplicationDelegate lookupCategories]"},
        {[&] { base.defaultStatisticsFolderKey(); }, "-[CBApplicationDelegate defaultStatisticsFolderKey]"},
        {[&] { (void)base.editLookupItemPanelKeyPathForEditorType(CBEditorType::Lookup); },
         "-[CBApplicationDelegate editLookupItemPanelKeyPathForEditorType:]"},
        {[&] { base.imageFields(); }, "-[CBApplicationDelegate imageFields]"},
    };
    // Each call gets its own try block, so one that fails to raise is recorded and the remaining
    // cases still run. An exception of an unrelated type isn't caught here and ends the test as a
    // failure.
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.method << " did not raise";
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.name(), "AbstractMethod") << c.method;
            // The whole reason is compared, not just a part. For roleForRoleID it is twenty
            // exclamation marks, a space, "-[CBApplicationDelegate roleForRoleID:]" and then " is
            // an abstract method".
            EXPECT_EQ(e.reason(), std::string("!!!!!!!!!!!!!!!!!!!! ") + c.method + " is an abstract method");
        }
    }
    // The two file-link builders are empty in the base, and AllRoles answers nil there.
    EXPECT_NO_THROW(base.initUpdateFilesMetadata());
    EXPECT_NO_THROW(base.initUpdateFilesColumnMetadata());
    // After the empty builders ran, both registries hold nothing, and a look-up by key still works
    // and gives the null column with index -1.
    EXPECT_TRUE(base.updateFilesMetadataKeys().empty());
    EXPECT_TRUE(base.updateFilesColumnMetadata().empty());
    EXPECT_EQ(base.updateFilesColumnMetadataForKey("itemTitle").columnIndex, -1);
    EXPECT_FALSE(base.AllRoles().has_value());
    // The base matches no existing objects by key.
    EXPECT_FALSE(base.existKeysForType(CBQueryType::Loaner).has_value());
}

// Registries are filled row by row under a key, so a repeated key overwrites the earlier row. Row
// order in a table therefore matters whenever keys repeat.
TEST(RegistryFrame, LaterRowWithTheSameKeyWinsAndLookUpsHandOutCopies) {
    CBRegistries r(std::make_shared<CBMovieRegistryRows>());
    std::vector<CBProxyMetadata> rows = {
        {.entityName = "Genre",
         .proxyKey = "Genre",
         .displayKeyPath = "DisplayName",
         .proxyClassName = "FirstClass",
         .proxyPropertyKey = "first"},
        {.entityName = "Genre",
         .proxyKey = "Genre",
         .displayKeyPath = "DisplayName",
         .proxyClassName = "SecondClass",
         .proxyPropertyKey = "second"},
    };
    r.initProxyMetadata(rows);
    // Two rows went in under the key "Genre", and the count is 1 because the second replaced the
    // first instead of being added beside it.
    EXPECT_EQ(r.proxyDictionaryCapacity(), 1u);
    CBProxyMetadata copy = r.proxyMetadataForKey("Genre");
    EXPECT_EQ(copy.proxyClassName, "SecondClass");
    // Changing the returned record must not reach the registry. The next look-up still gives
    // "SecondClass", so callers may edit what they receive.
    copy.proxyClassName = "Changed";
    EXPECT_EQ(r.proxyMetadataForKey("Genre").proxyClassName, "SecondClass");

    // Both rows share the class name and the transient key, the two parts a transient look-up
    // takes. They differ in lookupClassName alone, so "B" shows that the later row won.
    std::vector<CBTransientMetadata> transient = {
        {.className = "CBMovie",
         .transientKey = "seriesString",
         .relationshipKey = "Series",
         .lookupClassName = "A",
         .lookupEntityName = "Series"},
        {.className = "CBMovie",
         .transientKey = "seriesString",
         .relationshipKey = "Series",
         .lookupClassName = "B",
         .lookupEntityName = "Series"},
    };
    r.initTransientMetadata(transient);
    EXPECT_EQ(r.transientMetadataForObject("CBMovie", "seriesString").lookupClassName, "B");
}

// The registries are filled before the misses are tried, so a null answer means the key wasn't
// found and not that the registry was empty.
TEST(RegistryFrame, UnknownAndEmptyKeysAnswerEachRegistrysNullEntry) {
    TempFolder folder;
    auto r = trovex::testing::makeMovieRegistries(folder.file("movie_fieldnames.kwo"));
    trovex::testing::buildAll(*r);
    // The empty key prints as nothing in a failure message, so a message with no key text belongs
    // to that pass.
    for (std::string key : {"", "NoSuchKey"}) {
        // A transient look-up takes two keys. This line spoils the second and the next line spoils
        // the first, so each half has to match by itself.
        EXPECT_TRUE(CBTransientMetadataIsNull(r->transientMetadataForObject("CBMovie", key))) << key;
        EXPECT_TRUE(CBTransientMetadataIsNull(r->transientMetadataForObject(key, "seriesString"))) << key;
        EXPECT_TRUE(CBProxyMetadataIsNull(r->proxyMetadataForKey(key))) << key;
        EXPECT_TRUE(CBLookupExportMetadataIsNull(r->lookupExportMetadataForIdentifier(key))) << key;
        EXPECT_TRUE(CBCollectibleExportMetadataIsNull(r->collectibleExportMetadataForKey(key))) << key;
        EXPECT_TRUE(CBSyncItemMetadataIsNull(r->syncItemMetadataForKey(key))) << key;
        EXPECT_TRUE(CBXMLImportImageMetadataIsNull(r->xmlImportImageMetadataForKey(key))) << key;
        EXPECT_TRUE(CBFieldDefaultMetadataIsNull(r->fieldDefaultMetadataForKey(key))) << key;
        EXPECT_TRUE(CBUpdateFilesMetadataIsNull(r->updateFilesMetadataForKey(key))) << key;
        CBUpdateFilesColumnMetadata column = r->updateFilesColumnMetadataForKey(key);
        EXPECT_TRUE(CBUpdateFilesColumnMetadataIsNull(column)) << key;
        // The index is checked as well as the null test, because the null test ignores it and
        // would accept a record with some other number.
        EXPECT_EQ(column.columnIndex, -1) << key;
        CBQuickSearchFieldsMetadata quick = r->quickSearchFieldsMetadataForColumnKey(key);
        EXPECT_TRUE(CBQuickSearchFieldsMetadataIsNull(quick)) << key;
        EXPECT_TRUE(quick.singleLine) << key;
        // Field names can be looked up in four ways, by key, column key, metadata key and field
        // name, and each has to handle a miss by itself.
        EXPECT_TRUE(CBFieldNameMetadataIsNull(r->fieldNameMetadataForKey(key))) << key;
        EXPECT_TRUE(CBFieldNameMetadataIsNull(r->fieldNameMetadataForColumnKey(key))) << key;
        EXPECT_TRUE(CBFieldNameMetadataIsNull(r->fieldNameMetadataForMetaDataKey(key))) << key;
        EXPECT_TRUE(CBFieldNameMetadataIsNull(r->fieldNameMetadataForFieldName(key))) << key;
    }
}

// The marker is the doubled "UDFxUDFx". It may stand anywhere in the key, as in "dfAbcUDFxUDFx12",
// and may be the whole key. Case matters and one half isn't enough, so "UDFxudfx" is refused.
TEST(RegistryFrame, UserDefinedFieldKeysAreRecognisedByTheirMarker) {
    EXPECT_TRUE(CBRegistries::isUserDefinedFieldKey("dfAbcUDFxUDFx12"));
    EXPECT_TRUE(CBRegistries::isUserDefinedFieldKey("UDFxUDFx"));
    EXPECT_FALSE(CBRegistries::isUserDefinedFieldKey("UDFxudfx"));
    EXPECT_FALSE(CBRegistries::isUserDefinedFieldKey("dfGenre"));
}
