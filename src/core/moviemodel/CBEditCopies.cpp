#include "core/moviemodel/CBEditCopies.h"

#include "core/model/CBModelEnvironment.h"
#include "core/model/CBString.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBLookupItemMovie.h"
#include "core/moviemodel/CBStorageDevice.h"
#include "core/support/CBDebugger.h"
#include "platform/NamedOperations.h"
#include "platform/store/ManagedObject.h"

namespace trovex {

using platform::Value;

namespace {

const std::vector<std::string> kEpisodeDateKeys = {"ViewingDay",  "ViewingMonth",  "ViewingYear",
                                                   "FirstAirDay", "FirstAirMonth", "FirstAirYear"};

// The managed objects among values; anything else is left out.
std::vector<platform::ManagedObject*> managedObjects(const Value::Array& values) {
    std::vector<platform::ManagedObject*> out;
    for (const Value& v : values) {
        if (auto* object = v.isObject() ? dynamic_cast<platform::ManagedObject*>(v.object().get()) : nullptr)
            out.push_back(object);
    }
    return out;
}

template <class T>
void registerKeys(platform::ClassInfo& c, const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
        c.getter(key, [key](const T& self) { return self.value(key); });
        c.setter(platform::ClassInfo::setterSelector(key), [key](T& self, const Value& v) { self.setValue(v, key); });
    }
}

}  // namespace

Value CBEditCopy::value(std::string_view key) const {
    auto it = values_.find(key);
    return it == values_.end() ? Value() : it->second;
}

void CBEditCopy::setValue(const Value& value, std::string_view key) { values_[std::string(key)] = value; }

void CBEditCopy::changeRecordObjects(std::string_view relationship,
                                     const std::vector<platform::ManagedObject*>& objects, bool add) {
    CBItem* item = record();
    if (!item) return;
    std::string selector = (add ? "add" : "remove") + std::string(relationship) + "Object:";
    for (platform::ManagedObject* object : objects) {
        if (!object) continue;
        if (item->respondsToSelector(selector)) {
            item->perform(selector, {Value(object->as<platform::Object>())});
        } else if (add) {
            item->addRelatedObject(object, relationship);
        } else {
            item->removeRelatedObject(object, relationship);
        }
    }
}

void CBEditCopy::loadTransients() {
    if (CBItem* item = record()) item->loadTransients();
}

void CBEditCopy::unloadTransients() {
    if (CBItem* item = record()) item->unloadTransients();
}

void CBEditCopy::processTransientChanges(const CBRegistries& registries) {
    if (CBItem* item = record()) item->processTransientChanges(registries);
}

bool CBEditCopy::prepareItemForBeginEdit() {
    CBItem* item = record();
    return item && item->prepareItemForBeginEdit();
}

bool CBEditCopy::prepareItemForEndEdit() {
    CBItem* item = record();
    return item && item->prepareItemForEndEdit();
}

void CBEditCopy::registerForwarding(platform::ClassInfo& c, std::initializer_list<const char*> relationships) {
    c.operation("loadTransients", [](CBEditCopy& self) { self.loadTransients(); });
    c.operation("unloadTransients", [](CBEditCopy& self) { self.unloadTransients(); });
    c.operation("processTransientChanges", [](CBEditCopy& self) {
        const CBRegistries* registries = CBModelEnvironment::registries();
        if (!registries) {
            CB_DEBUG("processTransientChanges: no registries are installed; " + self.className() + " left as it is");
            return;
        }
        self.processTransientChanges(*registries);
    });
    c.operation("prepareItemForBeginEdit", [](CBEditCopy& self) { return self.prepareItemForBeginEdit(); });
    c.operation("prepareItemForEndEdit", [](CBEditCopy& self) { return self.prepareItemForEndEdit(); });
    for (const char* name : relationships) {
        std::string relationship = name;
        for (bool add : {true, false}) {
            std::string verb = add ? "add" : "remove";
            c.operation(verb + relationship + "Object:", [relationship, add](CBEditCopy& self, const Value& v) {
                self.changeRecordObjects(relationship, managedObjects({v}), add);
            });
            c.operation(verb + relationship + ":", [relationship, add](CBEditCopy& self, const Value& v) {
                self.changeRecordObjects(relationship, managedObjects(v.isArray() ? v.array() : Value::Array{}), add);
            });
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------

const platform::ClassInfo& CBDiscWrapper::staticClassInfo() {
    static const platform::ClassInfo& info =
        platform::ClassInfo::define("CBDiscWrapper", &platform::Object::staticClassInfo(), [](platform::ClassInfo& c) {
            registerKeys<CBDiscWrapper>(c, copiedKeys());
            registerForwarding(c, {"Features", "Episodes"});
            c.getter("numberOfEpisodes", &CBDiscWrapper::numberOfEpisodes);
            c.getter("Disc", [](const CBDiscWrapper& self) {
                return self.disc() ? Value(self.disc()->as<platform::Object>()) : Value();
            });
            c.getter("Episodes", [](const CBDiscWrapper& self) {
                return self.disc() ? self.disc()->valueForKey("Episodes") : Value();
            });
            c.getter("Features", [](const CBDiscWrapper& self) {
                return self.disc() ? self.disc()->valueForKey("Features") : Value();
            });
        });
    return info;
}

const std::vector<std::string>& CBDiscWrapper::copiedKeys() {
    static const std::vector<std::string> keys = {"Title", "formatString", "ExtraFeatures",
                                                  "Rank",  "StorageSlot",  "storageDeviceString"};
    return keys;
}

bool CBDiscWrapper::setFromDisc(CBDisc* disc) {
    if (!disc) return true;
    setValue(disc->valueForKey("Title"), "Title");
    CBLookupItemMovie* format = disc->format();
    setValue(format ? Value(format->displayName()) : Value(), "formatString");
    setValue(disc->valueForKey("ExtraFeatures"), "ExtraFeatures");
    setValue(disc->valueForKey("Rank"), "Rank");
    setValue(disc->valueForKey("StorageSlot"), "StorageSlot");
    // The device itself, not the disc's edit string, which a caller may not have loaded.
    CBStorageDevice* device = disc->storageDevice();
    storageDeviceAtCopy_ = device ? device->displayName() : std::string();
    setValue(device ? Value(storageDeviceAtCopy_) : Value(), "storageDeviceString");
    disc_ = disc;
    return true;
}

void CBDiscWrapper::pushChangesToDisc() {
    if (!disc_) return;
    disc_->setValueForKey(value("Title"), "Title");
    Value formatName = value("formatString");
    if (formatName.isString() && !formatName.string().empty()) {
        auto format = std::dynamic_pointer_cast<CBLookupItemMovie>(
            CBItem::objectWithEntityName("Format", "DisplayName", formatName, disc_->managedObjectContext()));
        if (format) {
            disc_->setFormat(format.get());
            disc_->setFormatString(formatName);
        }
    }
    disc_->setValueForKey(value("ExtraFeatures"), "ExtraFeatures");
    disc_->setValueForKey(value("Rank"), "Rank");
    disc_->setValueForKey(value("StorageSlot"), "StorageSlot");
    Value device = value("storageDeviceString");
    if ((device.isString() ? device.string() : std::string()) != storageDeviceAtCopy_)
        disc_->setStorageDeviceString(device);
}

CBItem* CBDiscWrapper::record() const { return disc_; }

int64_t CBDiscWrapper::numberOfEpisodes() const { return disc_ ? disc_->numberOfEpisodes() : 0; }

std::string CBDiscWrapper::description() const {
    return className() + ":" + std::to_string(value("Rank").integerValue()) +
           " (Movie: " + (disc_ ? disc_->description() : std::string("(null)")) + ")";
}

// ---------------------------------------------------------------------------------------------------------------

const platform::ClassInfo& CBEpisodeWrapper::staticClassInfo() {
    static const platform::ClassInfo& info = platform::ClassInfo::define(
        "CBEpisodeWrapper", &platform::Object::staticClassInfo(), [](platform::ClassInfo& c) {
            registerKeys<CBEpisodeWrapper>(c, copiedKeys());
            registerForwarding(c, {"Casts", "Crew"});
            c.getter("Episode", [](const CBEpisodeWrapper& self) {
                return self.episode() ? Value(self.episode()->as<platform::Object>()) : Value();
            });
            // Read-only texts and lists of the record.
            for (const char* key : {"Casts",
                                    "Crew",
                                    "actorsString",
                                    "actorsStringSort",
                                    "directorString",
                                    "directorStringSort",
                                    "producerString",
                                    "producerStringSort",
                                    "writerString",
                                    "writerStringSort",
                                    "cinematographyString",
                                    "cinematographyStringSort",
                                    "musicianString",
                                    "musicianStringSort",
                                    "userCredit1String",
                                    "userCredit1StringSort",
                                    "userCredit2String",
                                    "userCredit2StringSort",
                                    "viewingDate",
                                    "firstAirDate",
                                    "discNumber"}) {
                std::string name = key;
                c.getter(key, [name](const CBEpisodeWrapper& self) {
                    return self.episode() ? self.episode()->valueForKey(name) : Value();
                });
            }
        });
    return info;
}

const std::vector<std::string>& CBEpisodeWrapper::copiedKeys() {
    static const std::vector<std::string> keys = {
        "Title",      "Rank",       "SequenceNumber", "FirstAirDay", "FirstAirMonth", "FirstAirYear", "ImageUrl",
        "ImdbNumber", "imdbUrl",    "MovieUrl",       "Plot",        "RunningTime",   "SeenIt",       "SeenWhere",
        "Url",        "ViewingDay", "ViewingMonth",   "ViewingYear"};
    return keys;
}

bool CBEpisodeWrapper::setFromEpisode(CBEpisode* episode) {
    if (!episode) return true;
    for (const std::string& key : copiedKeys()) setValue(episode->valueForKey(key), key);
    episode_ = episode;
    return true;
}

CBItem* CBEpisodeWrapper::record() const { return episode_; }

void CBEpisodeWrapper::pushChangesToEpisode() {
    if (!episode_) return;
    for (const char* key : {"Title", "Rank", "SequenceNumber", "ImageUrl", "ImdbNumber", "imdbUrl", "MovieUrl", "Plot",
                            "RunningTime", "SeenIt", "SeenWhere", "Url"}) {
        episode_->setValueForKey(value(key), key);
    }
    for (const std::string& key : kEpisodeDateKeys) {
        Value part = value(key);
        bool blank = part.isNull() || CBString::isBlank(part.stringValue());
        episode_->setValueForKey(blank ? Value() : part, key);
    }
}

}  // namespace trovex
