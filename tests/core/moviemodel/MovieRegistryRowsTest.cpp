#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CBItem.h"
#include "core/model/XMLExport.h"
#include "core/model/transformers/CBValueTransformers.h"
#include "core/moviemodel/CBMovieModel.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/registry/CBRegistries.h"
#include "platform/NamedOperations.h"
#include "platform/Predicate.h"
#include "platform/ValueTransformer.h"
#include "platform/store/ManagedObjectContext.h"

// The movie rows name the model's entities, classes, key paths and operations by text. These tests resolve
// every such name against the movie model, so that a misspelt key fails here instead of leaving a field
// empty in a user's import, list or folder.

namespace trovex {
namespace {

using platform::EntityDescription;
using platform::ManagedObjectPtr;
using platform::Value;

// Resolves names against the model and remembers, per class (or kind of name), what it could not resolve
// and which rows named it.
class ModelNames {
public:
    explicit ModelNames(const platform::ManagedObjectModel& model) : model_(model) {}

    const EntityDescription* entity(std::string_view name, const std::string& source) {
        const EntityDescription* e = model_.entity(name);
        if (!e) miss("entity", name, source);
        return e;
    }

    void className(std::string_view name, const std::string& source) {
        if (!platform::classNamed(name)) miss("class", name, source);
    }

    void transformer(const std::optional<std::string>& name, const std::string& source) {
        if (name && !platform::ValueTransformer::named(*name)) miss("transformer", *name, source);
    }

    // A key path read from an object of the entity: attributes end a path, relationships lead on to their
    // destination, and a key the class answers itself (a registered getter) ends it too. "@count" and the
    // other collection operators apply to the list reached so far.
    void path(const EntityDescription* start, const std::optional<std::string>& keyPath, const std::string& source) {
        if (!start || !keyPath) return;
        if (start->isAbstract()) {
            for (const EntityDescription* e : concreteDescendants(*start)) path(e, keyPath, source);
            return;
        }
        const EntityDescription* e = start;
        std::string_view rest = *keyPath;
        while (!rest.empty()) {
            size_t dot = rest.find('.');
            std::string_view key = rest.substr(0, dot);
            rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
            if (key.starts_with('@')) continue;
            if (const platform::RelationshipDescription* r = e->relationship(key)) {
                e = r->destination;
                continue;
            }
            // A computed key that answers an object of the model leads on like a relationship.
            if (answersItself(*e, key)) {
                if (const EntityDescription* d = objectGetterDestination(*e, key)) {
                    e = d;
                    continue;
                }
            }
            if (!answersItself(*e, key) && !e->hasAttribute(key)) {
                miss(classOf(*e), key, source);
                return;
            }
            // A value: only a collection operator may follow it.
            if (!rest.empty() && !rest.starts_with('@'))
                miss(classOf(*e), std::string(key) + "." + std::string(rest), source + " (a value, not an object)");
            return;
        }
    }

    // The entity of the object a class's own getter answers, for the getters that answer model objects.
    const EntityDescription* objectGetterDestination(const EntityDescription& e, std::string_view key) const {
        static const std::map<std::pair<std::string, std::string>, std::string> destinations = {
            {{"Disc", "DiscFormat"}, "Format"},
            {{"Movie", "Format"}, "Format"},
            {{"Movie", "StorageDevice"}, "StorageDevice"},
        };
        auto it = destinations.find({e.name(), std::string(key)});
        return it == destinations.end() ? nullptr : model_.entity(it->second);
    }

    // An operation the rows name: one the class registers; a setter of a stored key ("setTitle:" for
    // Title); a standard adder of a to-many relationship ("addMovies:", "addGenresObject:"); or, without a
    // colon, a key the object answers.
    void operation(const EntityDescription* e, const std::optional<std::string>& selector, const std::string& source) {
        if (!e || !selector) return;
        if (e->isAbstract()) {
            for (const EntityDescription* d : concreteDescendants(*e)) operation(d, selector, source);
            return;
        }
        const std::string& s = *selector;
        if (answersItself(*e, s)) return;
        if (!s.ends_with(':')) {
            if (!e->hasAttribute(s) && !e->hasRelationship(s)) miss(classOf(*e), s, source);
            return;
        }
        for (const std::string& key : storedKeys(*e))
            if (platform::ClassInfo::setterSelector(key) == s) return;
        if (s.starts_with("add")) {
            std::string_view relationship = std::string_view(s).substr(3, s.size() - 4);
            if (relationship.ends_with("Object")) relationship.remove_suffix(6);
            const platform::RelationshipDescription* r = e->relationship(relationship);
            if (r && r->toMany) return;
        }
        miss(classOf(*e), s, source);
    }

    // Every key path in a predicate format, read from the entity.
    void predicate(const EntityDescription* e, const std::optional<std::string>& format, const std::string& source) {
        if (!e || !format) return;
        std::string error;
        if (!platform::Predicate::parse(*format, {}, &error)) {
            miss("predicate", *format, source + ": " + error);
            return;
        }
        static const std::set<std::string> kWords = {
            "ANY",   "ALL", "SOME", "NONE", "AND",  "OR",       "NOT",        "nil",      "NULL",    "TRUE",
            "FALSE", "YES", "NO",   "IN",   "LIKE", "CONTAINS", "BEGINSWITH", "ENDSWITH", "MATCHES", "BETWEEN"};
        const std::string& f = *format;
        for (size_t i = 0; i < f.size();) {
            char c = f[i];
            if (c == '\'' || c == '"') {
                i = f.find(c, i + 1) + 1;
                continue;
            }
            if (std::isalpha(static_cast<unsigned char>(c))) {
                size_t j = i;
                while (j < f.size() && (std::isalnum(static_cast<unsigned char>(f[j])) || f[j] == '.' || f[j] == '@'))
                    ++j;
                std::string word = f.substr(i, j - i);
                if (!kWords.count(word)) path(e, word, source);
                i = j;
                continue;
            }
            ++i;
        }
    }

    // "Class name", each with the rows that named it.
    const std::map<std::string, std::set<std::string>>& misses() const { return misses_; }

private:
    static std::string classOf(const EntityDescription& e) { return e.className(); }

    // The objects of an abstract entity are those of its concrete descendants.
    static std::vector<const EntityDescription*> concreteDescendants(const EntityDescription& e) {
        std::vector<const EntityDescription*> out;
        for (const EntityDescription* d : e.selfAndDescendants())
            if (!d->isAbstract()) out.push_back(d);
        return out;
    }

    static bool answersItself(const EntityDescription& e, std::string_view key) {
        const platform::ClassInfo* c = platform::classNamed(e.className());
        return c && c->responds(key);
    }

    static std::vector<std::string> storedKeys(const EntityDescription& e) {
        std::vector<std::string> keys = e.attributeNames();
        for (std::string& name : e.relationshipNames()) keys.push_back(std::move(name));
        return keys;
    }

    void miss(std::string_view owner, std::string_view name, const std::string& source) {
        misses_[std::string(owner) + " " + std::string(name)].insert(source);
    }

    const platform::ManagedObjectModel& model_;
    std::map<std::string, std::set<std::string>> misses_;
};

std::vector<std::string> splitAtCommas(const std::string& text) {
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) return parts;
        start = comma + 1;
    }
}

class MovieRowsAgainstTheModel : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CBMovieModel::registerClasses();
        registerValueTransformers();
    }

    const EntityDescription* entity(const char* name) { return model->entity(name); }

    std::shared_ptr<const platform::ManagedObjectModel> model = CBMovieModel::makeModel();
    CBMovieRegistryRows rows;
};

}  // namespace

// Features and storage devices belong to discs: their folders reach a movie's values through all its discs,
// and the folder of movies without one holds the movies none of whose discs has one.
TEST_F(MovieRowsAgainstTheModel, DiscGroupingsReachTheirValuesThroughTheDiscs) {
    auto context = std::make_shared<platform::ManagedObjectContext>(model);
    auto newObject = [&](const char* entityName) { return CBItem::newObjectWithEntityName(entityName, context.get()); };
    auto named = [&](const char* entityName, const char* name) {
        return CBItem::newObjectWithEntityName(entityName, std::string(name), context.get());
    };
    // The objects in a list value, to compare as pointers.
    auto objects = [](const Value& list) {
        std::vector<const platform::Object*> out;
        for (const Value& item : list.isArray() ? list.array() : Value::Array{}) out.push_back(item.object().get());
        return out;
    };
    using Objects = std::vector<const platform::Object*>;
    auto discOf = [&](const ManagedObjectPtr& movie) {
        ManagedObjectPtr disc = newObject("Disc");
        disc->setRelatedObject(movie.get(), "Movie");
        return disc;
    };
    // Two movies whose second discs hold the values, one with a bare disc, one without discs.
    ManagedObjectPtr holds = newObject("Movie"), alsoHolds = newObject("Movie");
    ManagedObjectPtr bare = newObject("Movie"), discless = newObject("Movie");
    ManagedObjectPtr commentary = named("Feature", "Commentary"), shelf = named("StorageDevice", "Shelf");
    for (const ManagedObjectPtr& movie : {holds, alsoHolds}) {
        discOf(movie);
        ManagedObjectPtr second = discOf(movie);
        second->addRelatedObject(commentary.get(), "Features");
        second->setRelatedObject(shelf.get(), "StorageDevice");
    }
    discOf(bare);
    const std::vector<Value> movies = {Value(holds), Value(alsoHolds), Value(bare), Value(discless)};

    CBRegistries registries(std::make_shared<CBMovieRegistryRows>());
    registries.initFolderMetadata();
    for (const auto& [grouping, value] : {std::pair{"Features", commentary}, std::pair{"Storage Device", shelf}}) {
        CBFolderMetadata row = registries.folderMetadataForKey(grouping);
        ASSERT_FALSE(CBFolderMetadataIsNull(row)) << grouping;
        EXPECT_EQ(objects(holds->valueForKeyPath(*row.lookupItemsKeyPath)), Objects{value.get()}) << grouping;
        EXPECT_EQ(objects(bare->valueForKeyPath(*row.lookupItemsKeyPath)), Objects{}) << grouping;
        EXPECT_EQ(objects(value->valueForKeyPath(*row.collectiblesKeyPath)), (Objects{holds.get(), alsoHolds.get()}))
            << grouping;

        std::optional<platform::Predicate> unfoldered = platform::Predicate::parse(*row.unfolderedPredicate);
        ASSERT_TRUE(unfoldered.has_value()) << grouping;
        EXPECT_EQ(objects(Value(unfoldered->filter(movies))), (Objects{bare.get(), discless.get()})) << grouping;
    }
}

TEST_F(MovieRowsAgainstTheModel, EveryNameTheRowsUseResolves) {
    ModelNames names(*model);
    const EntityDescription* movie = entity("Movie");

    for (const CBTransientMetadata& row : rows.transientRows()) {
        std::string source = "transient " + row.className + " " + row.transientKey;
        const EntityDescription* owner = nullptr;
        for (const EntityDescription* e : model->entities())
            if (e->className() == row.className && !owner) owner = e;
        if (!owner) {
            ADD_FAILURE() << source << ": no entity has the class " << row.className;
            continue;
        }
        names.operation(owner, row.transientKey, source);
        names.operation(owner, row.valueKey, source);
        names.className(*row.lookupClassName, source);
        const EntityDescription* lookup = names.entity(*row.lookupEntityName, source);
        const platform::RelationshipDescription* r = owner->relationship(*row.relationshipKey);
        if (!r) {
            names.path(owner, row.relationshipKey, source);
        } else if (lookup && r->destination != lookup) {
            ADD_FAILURE() << source << ": " << *row.relationshipKey << " does not lead to " << *row.lookupEntityName;
        }
    }

    for (const CBProxyMetadata& row : rows.proxyRows()) {
        // The proxy classes and their list keys belong to the edit window, not to the model.
        std::string source = "proxy " + row.proxyKey;
        names.path(names.entity(*row.entityName, source), row.displayKeyPath, source);
    }

    for (const CBFolderMetadata& row : rows.folderRows()) {
        std::string source = "folder " + row.displayName;
        names.path(movie, row.lookupItemsKeyPath, source);
        names.predicate(movie, row.unfolderedPredicate, source);
        names.transformer(row.valueTransformerClass, source);
        names.operation(movie, row.dropSelector, source);
        if (!row.entityName) continue;  // a value grouping: the folder is the value itself
        const EntityDescription* folderEntity = names.entity(*row.entityName, source);
        names.className(*row.className, source);
        for (const auto& keyPath : {row.folderTitleKeyPath, row.sortKeyPath, row.collectiblesKeyPath})
            names.path(folderEntity, keyPath, source);
        names.predicate(folderEntity, row.preFilter, source);
    }

    // The disc and episode lists show these columns; every other column is a movie's.
    const std::map<std::string, const char*> columnEntities = {
        {"DiscNo", "Disc"},          {"DiscNumOfEpisodes", "Disc"}, {"DiscFormat", "Disc"},
        {"FirstAirDate", "Episode"}, {"ImageURL", "Episode"},       {"InternetURL", "Episode"},
        {"MovieURL", "Episode"},     {"EpiSeqNo", "Episode"},       {"EpiDiscNo", "Episode"}};
    std::set<std::string> roleIdentifiers;
    const std::vector<CBCrewRole> roles = rows.crewRoles().value();
    for (const CBCrewRole& role : roles) roleIdentifiers.insert(role.roleIdentifier);
    for (const CBTableColumnMetadata& row : rows.tableColumnRows()) {
        std::string source = "column " + row.columnKey;
        auto it = columnEntities.find(row.columnKey);
        const EntityDescription* item = entity(it == columnEntities.end() ? "Movie" : it->second);
        names.path(item, row.columnBindingKeyPath, source);
        names.path(item, row.columnSortKeyPath, source);
        names.transformer(row.valueTransformer, source);
        names.transformer(row.textTransformer, source);
        if (!row.editableAdditionalInfo || !row.editableInList) continue;
        std::vector<std::string> parts = splitAtCommas(*row.editableAdditionalInfo);
        const std::string& editType = *row.editableInList;
        if (editType == "Date") {
            for (const std::string& part : parts) names.path(item, part, source);
        } else if (editType == "combo" || editType == "comboPerson" || editType == "MultipleCombo") {
            // The pick-list entity (or, for a combo of fixed values, the item's own attribute), then the
            // item's relationship to it; crew columns add the person entity and the role's meta key.
            if (model->entity(parts[0])) {
                std::string relationship = parts.size() > 1 ? parts[1] : parts[0];
                names.path(item, relationship, source);
            } else {
                names.path(item, parts[0], source);
            }
            if (parts.size() == 4) {
                names.entity(parts[2], source);
                if (!roleIdentifiers.count(parts[3])) ADD_FAILURE() << source << ": no crew role " << parts[3];
            }
        }
    }

    // Which objects each query type's key list fills. Search results are not objects of the model, and no
    // loader reads discs with query type 22.
    std::map<std::string, std::set<std::string>> loadedBy;  // parsing key -> entities
    const std::vector<std::pair<CBQueryType, std::vector<const char*>>> loads = {
        {CBQueryType::Add, {"Movie"}},
        {CBQueryType::Update, {"Movie"}},
        {CBQueryType::ImportFile, {"Movie"}},
        {CBQueryType::CloudItem, {"Movie"}},
        {CBQueryType::SeenIt, {"Episode"}},
        {CBQueryType::Loaner, {"Loaner"}},
        {CBQueryType::ImportDisc, {"Disc"}},
        {CBQueryType::Episode, {"Episode"}},
        {CBQueryType::Person, {"Actor", "CreditPerson"}},
        {CBQueryType::PersonWithImage, {"Actor", "CreditPerson"}}};
    for (const auto& [type, entities] : loads) {
        std::vector<std::string> keys = rows.xmlParsingForType(type).value();
        for (const std::string& key : keys)
            for (const char* e : entities) loadedBy[key].insert(e);
    }
    loadedBy["addSortName"] = {"Actor", "CreditPerson"};  // read by no list: a person's sort name
    loadedBy["addExtraFeatures"] = {"Disc"};              // read only by the disc list 22
    for (const CBXMLParsingMetadata& row : rows.xmlParsingRows()) {
        if (row.resultKey) continue;
        std::string source = "parsing " + row.key;
        std::set<std::string> entities = loadedBy.count(row.key) ? loadedBy[row.key] : std::set<std::string>{"Movie"};
        for (const std::string& name : entities) {
            const EntityDescription* e = entity(name.c_str());
            names.operation(e, row.setter, source);
            names.operation(e, row.getter, source);
            names.operation(e, row.parseSelector, source);
        }
        if (row.entityName) names.entity(*row.entityName, source);
        names.transformer(row.transformerName, source);
    }

    for (const CBLookupExportMetadata& row : rows.lookupExportRows()) {
        std::string source = "lookup export " + row.identifier;
        const EntityDescription* e = names.entity(*row.entityName, source);
        names.operation(e, row.exportSelector, source);
        names.predicate(e, row.predicateFormat, source);
    }

    for (const CBCollectibleExportMetadata& row : rows.collectibleExportRows()) {
        std::string source = "collectible export " + row.propertyKey;
        names.path(movie, row.propertyKey, source);
        // The selector goes to the value: each member of a list, else the object or plain value the key
        // answers (plain values are written by the value formatters).
        if (const platform::RelationshipDescription* r = movie->relationship(row.propertyKey)) {
            names.operation(r->destination, row.exportSelector, source);
            names.path(r->destination, row.sortKey, source);
        } else {
            if (!row.exportSelector || !XMLExport::answersSelector(*row.exportSelector))
                names.operation(movie, row.exportSelector, source);
            if (row.sortKey) ADD_FAILURE() << source << ": a sort key for a key that is not a list";
        }
    }

    // The sync rows' setters and elements belong to the sync-list row, not to the model.
    for (const CBSyncItemMetadata& row : rows.syncItemRows())
        names.path(movie, row.propertyKey, "sync item " + row.columnTitle);

    for (const CBXMLImportImageMetadata& row : rows.xmlImportImageRows())
        names.operation(movie, row.getter, "import image " + row.imageName);

    for (const CBEditLookupMetadata& row : rows.editLookupRows()) {
        std::string source = "edit lookup " + row.displayName;
        const EntityDescription* e = names.entity(*row.entityName, source);
        names.className(*row.className, source);
        if (e && platform::classNamed(*row.className) &&
            !platform::classNamed(e->className())->isKindOf(*row.className))
            ADD_FAILURE() << source << ": " << *row.entityName << " objects are not " << *row.className;
        for (const std::string& keyPath : row.getMergeKeyPaths.value_or(std::vector<std::string>{}))
            names.path(e, keyPath, source);
        for (const std::string& selector : row.setMergeSelectors.value_or(std::vector<std::string>{}))
            names.operation(e, selector, source);
        for (const std::string& keyPath : row.getCollectibleKeyPath.value_or(std::vector<std::string>{}))
            names.path(e, keyPath, source);
        names.path(e, row.duplicateKeyPath, source);
        if (e && row.duplicateKeyPath) {
            const platform::RelationshipDescription* links = e->relationship(*row.duplicateKeyPath);
            const EntityDescription* link = links ? links->destination : nullptr;
            for (const std::string& keyPath : row.itemKeyPaths.value_or(std::vector<std::string>{}))
                names.path(link, keyPath, source);
            names.path(link, row.mergeSortDescriptor, source);
        }
    }

    for (const CBFieldDefaultMetadata& row : rows.fieldDefaultRows()) {
        std::string source = "field default " + row.defaultsKey;
        names.path(movie, row.propertyKey, source);
        names.operation(movie, row.setter, source);
        if (row.entityName) names.entity(*row.entityName, source);
    }

    for (const CBUpdateFilesMetadata& row : rows.updateFilesRows()) {
        std::string source = "file kind " + row.fileKind;
        const EntityDescription* e = names.entity(*row.entityName, source);
        names.path(e, row.propertyKey, source);
        names.path(e, row.titleKeyPath, source);
        names.operation(e, row.setter, source);
    }

    for (const CBQuickSearchFieldsMetadata& row : rows.quickSearchFieldsRows()) {
        std::string source = "quick search " + row.columnKey;
        names.path(movie, row.valueKeyPath, source);
        if (row.lookupEntityName) names.entity(*row.lookupEntityName, source);
    }

    for (const std::string& keyPath : rows.imageFields()) names.path(movie, keyPath, "image field " + keyPath);

    // Names of the movie's behaviour that later subsystems build (display strings, parse hooks, XML
    // writers, edit strings): each is named by the rows as the model will answer it. Remove a name here
    // when its operation is built; the test fails until then for any other name.
    const std::set<std::string> notYetBuilt = {
        // Display values and derived accessors.
        // Parse hooks of the XML loading.
        // Setters, folder drops and XML writers.
    };
    std::set<std::string> unresolved;
    for (const auto& [name, sources] : names.misses()) {
        unresolved.insert(name);
        if (notYetBuilt.count(name)) continue;
        std::string from;
        for (const std::string& s : sources) from += "\n    " + s;
        ADD_FAILURE() << "unresolved: " << name << ", named by" << from;
    }
    for (const std::string& name : notYetBuilt)
        if (!unresolved.count(name)) ADD_FAILURE() << name << " resolves now: take it off the not-yet-built list";
}

}  // namespace trovex
