#include "core/editing/CBMovieProxies.h"

#include <mutex>

#include "core/model/CBItem.h"
#include "core/model/CBModelEnvironment.h"
#include "core/moviemodel/CBCrew.h"
#include "core/registry/CBRegistries.h"
#include "platform/NamedOperations.h"
#include "platform/UndoManager.h"

namespace trovex {

using platform::ClassInfo;
using platform::ObjectPtr;
using platform::Value;

namespace {

// What a kind fixes, in the order of its constructor.
struct Kind {
    std::string relation;                  // the key path; the selectors are "add<relation>Object:" and so on
    std::vector<std::string> linkedKeys;   // copied at begin, written through while prepared
    std::vector<std::string> compareKeys;  // join rows only
    std::string personKey;                 // the row's person, for cast and crew
    bool crew = false;                     // the row keeps its role id as "RoleID"
};

template <class Base>
class KindProxy : public Base {
public:
    KindProxy(const ClassInfo* info, const Kind* kind) : info_(info), kind_(kind) {
        this->setKeyPath(kind->relation);
        this->setAddSelector("add" + kind->relation + "Object:");
        this->setRemoveSelector("remove" + kind->relation + "Object:");
    }
    const ClassInfo& classInfo() const override { return *info_; }
    std::vector<std::string> linkedKeys() const override { return kind_->linkedKeys; }
    std::vector<std::string> compareKeys() const override { return kind_->compareKeys; }
    ObjectPtr person() const override {
        if (kind_->personKey.empty()) return nullptr;
        ObjectPtr row = this->lastManagedItem();
        Value p = row ? row->valueForKey(kind_->personKey) : Value();
        return p.isObject() ? p.object() : nullptr;
    }

protected:
    void writeLinkedValue(platform::Object& item, const Value& value, std::string_view key) override;

private:
    const ClassInfo* info_;
    const Kind* kind_;
};

void setRoleIDUndoably(CBCrew& row, const Value& roleID);

template <class Base>
void KindProxy<Base>::writeLinkedValue(platform::Object& item, const Value& value, std::string_view key) {
    auto* row = kind_->crew && key == "roleID" ? dynamic_cast<CBCrew*>(&item) : nullptr;
    if (row)
        setRoleIDUndoably(*row, value);
    else
        Base::writeLinkedValue(item, value, key);
}

using SingleProxy = KindProxy<CBProxyItem>;
using MultipleProxy = KindProxy<CBProxyItemMultipleEdit>;

// The format of a single edit, whose description shows its place in the movie's order of formats too.
class FormatProxy : public SingleProxy {
public:
    using SingleProxy::SingleProxy;
    std::string description() const override {
        return className() + ": DisplayName: " + displayName().stringValue() + ", keyPath: " + keyPath() +
               ", isChecked: " + std::to_string(isChecked()) + ", tempRank " +
               valueForUndefinedKey("tempRank").description();
    }
};

// The registries installed for the model; the captions of the crew roles come from them.
const CBRegistries* registries() { return CBModelEnvironment::registries(); }

// Stores a role id on a crew row so that the edit's undo takes it back: the row keeps it as a primitive
// value, which registers no undo of its own.
void setRoleIDUndoably(CBCrew& row, const Value& roleID) {
    Value old = row.roleID();
    row.setRoleID(roleID);
    row.didChangeValueForKey("RoleID");
    platform::ManagedObjectContext* context = row.managedObjectContext();
    platform::UndoManager* undo = context ? context->undoManager() : nullptr;
    if (!undo || !undo->isUndoRegistrationEnabled()) return;
    platform::ManagedObjectPtr keep = row.as<platform::ManagedObject>();
    undo->registerUndo(&row, [keep, old] {
        if (auto* crew = dynamic_cast<CBCrew*>(keep.get()); crew && crew->managedObjectContext())
            setRoleIDUndoably(*crew, old);
    });
}

// The caption of a role id: the field name of the role's meta key.
Value roleCaption(const Value& roleID) {
    const CBRegistries* r = registries();
    if (!r || roleID.isNull()) return Value();
    std::optional<std::string> caption =
        r->fieldNameMetadataForMetaDataKey(r->roleIdentifierForRoleID(roleID.integerValue())).fieldName;
    return caption ? Value(*caption) : Value();
}

void setCrewRole(CBProxyItem& proxy, const Value& caption) {
    const CBRegistries* r = registries();
    std::optional<int64_t> id;
    if (r && caption.isString()) {
        std::optional<std::string> metaKey = r->fieldNameMetadataForFieldName(caption.stringValue()).metadataKey;
        if (metaKey) id = r->roleIDForRole(*metaKey);
    }
    Value roleID = id ? Value(*id) : Value();
    proxy.setValueForUndefinedKey(roleID, "roleID");
    // The rows change at once, prepared or not.
    for (const ObjectPtr& item : proxy.managedItems())
        if (auto* row = dynamic_cast<CBCrew*>(item.get())) setRoleIDUndoably(*row, roleID);
}

const Kind* kindFor(std::string relation, std::vector<std::string> linked, std::vector<std::string> compare = {},
                    std::string personKey = {}) {
    // Kinds live for the program, like the class table that names them.
    bool crew = relation == "Crew";
    return new Kind{std::move(relation), std::move(linked), std::move(compare), std::move(personKey), crew};
}

template <class P>
const ClassInfo& defineKind(const std::string& name, const ClassInfo& superclass, const Kind* kind,
                            const std::function<void(ClassInfo&)>& extra = {}) {
    const ClassInfo* self = nullptr;
    const ClassInfo& info = ClassInfo::define(name, &superclass, [&](ClassInfo& c) {
        self = &c;
        c.factory([&c, kind] { return ObjectPtr(std::make_shared<P>(&c, kind)); });
        if (extra) extra(c);
    });
    (void)self;
    return info;
}

void defineAll() {
    const ClassInfo& single = CBProxyItem::staticClassInfo();
    const ClassInfo& multiple = CBProxyItemMultipleEdit::staticClassInfo();
    const std::vector<std::string> name = {"DisplayName"};
    // Pick lists: the class of single edit, then its multiple-edit twin.
    const std::vector<std::tuple<const char*, const char*, const char*>> lists = {
        {"CBMovieProxyGenre", "CBMovieProxyGenreMultipleEdit", "Genres"},
        {"CBMovieProxyFormat", "CBMovieProxyFormatMultipleEdit", "Formats"},
        {"CBMovieProxyStudio", "CBMovieProxyStudioMultipleEdit", "Studios"},
        {"CBMovieProxyRegion", "CBMovieProxyRegionMultipleEdit", "Regions"},
        {"CBMovieProxyExtra", "CBMovieProxyExtraMultipleEdit", "Extras"},
        {"CBMovieProxySubtitle", "CBMovieProxySubtitleMultipleEdit", "Subtitles"},
        {"CBMovieProxyAudioTrack", "CBMovProxAudioTrackMultipleEdit", "AudioTracks"},
        {"CBMovieProxyScreenRatio", "CBMovieProxyScreenRatioMultipleEdit", "ScreenRatios"},
        {"CBMovieProxyTag", "CBMovieProxyTagMultipleEdit", "Tags"},
        {"CBMovieProxyFeature", nullptr, "Features"},
        {"CBProxyUserDefinedLookupItem", "CBProxyUserDefinedLookupItemMultipleEdit", "UserDefinedLookupItem"},
    };
    for (const auto& [singleName, multipleName, relation] : lists) {
        bool format = std::string(relation) == "Formats";
        // The format of a single edit also carries its place in the movie's order of formats.
        if (format) {
            defineKind<FormatProxy>(
                singleName, single, kindFor(relation, {"DisplayName", "tempRank"}), [](ClassInfo& c) {
                    c.property(
                        "tempRank", [](const CBProxyItem& self) { return self.valueForUndefinedKey("tempRank"); },
                        [](CBProxyItem& self, const Value& v) { self.setValueForUndefinedKey(v, "tempRank"); });
                });
        } else {
            defineKind<SingleProxy>(singleName, single, kindFor(relation, name));
        }
        if (multipleName) defineKind<MultipleProxy>(multipleName, multiple, kindFor(relation, name));
    }

    const ClassInfo& cast = defineKind<SingleProxy>(
        "CBMovieProxyCast", single,
        kindFor("Casts", {"actorString", "Character", "Rank"}, {"Actor", "Character"}, "Actor"));
    (void)cast;
    defineKind<SingleProxy>(
        "CBMovieProxyCrew", single,
        kindFor("Crew", {"creditPersonString", "roleID", "Rank"}, {"CreditPerson", "RoleID"}, "CreditPerson"),
        [](ClassInfo& c) {
            c.getter("role", [](const CBProxyItem& self) { return roleCaption(self.valueForUndefinedKey("roleID")); });
            c.setter("setRole:", [](CBProxyItem& self, const Value& caption) { setCrewRole(self, caption); });
            // The rows keep the role as "RoleID"; the proxy's own value is "roleID".
            c.property(
                "roleID", [](const CBProxyItem& self) { return self.valueForUndefinedKey("roleID"); },
                [](CBProxyItem& self, const Value& v) { self.setValueForUndefinedKey(v, "roleID"); });
        });
    const std::vector<std::string> link = {"URL", "Description", "Rank", "TypeID"};
    auto linkType = [](ClassInfo& c) {
        for (const char* key : {"TypeIDString", "Type", "Icon"}) {
            std::string k = key;
            c.getter(k, [k](const CBProxyItem& self) {
                ObjectPtr row = self.lastManagedItem();
                return row ? row->valueForKey(k) : Value();
            });
        }
    };
    const ClassInfo& online = defineKind<SingleProxy>("CBProxyOnlineLink", single, kindFor("OnlineLinks", link, link));
    defineKind<SingleProxy>("CBMovieProxyOnlineLink", online, kindFor("OnlineLinks", link, link), linkType);
    defineKind<SingleProxy>("CBMovieProxyLocalLink", single, kindFor("LocalLinks", link, link), linkType);
}

// The ranked view the end of an edit reads of a format proxy.
class RankedFormat : public CBRankedProxy {
public:
    explicit RankedFormat(CBProxyPtr proxy) : proxy_(std::move(proxy)) {}
    bool isChecked() const override { return proxy_->isChecked() == 1; }
    CBItem* rankedItem() const override { return dynamic_cast<CBItem*>(proxy_->lastManagedItem().get()); }
    void setTempRank(const Value& rank) override { proxy_->setValueForKey(rank, "tempRank"); }

private:
    CBProxyPtr proxy_;
};

}  // namespace

void CBMovieProxies::registerKinds() {
    static std::once_flag once;
    std::call_once(once, defineAll);
}

ObjectPtr CBMovieProxies::makeLookupProxy(const CBProxyMetadata& metadata, const platform::ManagedObjectPtr& value) {
    registerKinds();
    const ClassInfo* info = metadata.proxyClassName ? platform::classNamed(*metadata.proxyClassName) : nullptr;
    auto proxy = info ? std::dynamic_pointer_cast<CBProxyItem>(info->make()) : nullptr;
    if (!proxy) return nullptr;
    proxy->initWithManagedCollectibles({}, {value});
    if (value) proxy->setManagedObjectContext(value->managedObjectContext());
    return proxy;
}

std::unique_ptr<CBRankedProxy> CBMovieProxies::rankedProxy(const CBProxyPtr& proxy) {
    if (!proxy || !proxy->classInfo().isKindOf("CBMovieProxyFormat")) return nullptr;
    return std::make_unique<RankedFormat>(proxy);
}

}  // namespace trovex
