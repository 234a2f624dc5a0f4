#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

#include "platform/store/ManagedObjectContext.h"

namespace trovex {

// Objects found by a key in a context, remembered per context on this thread, so that reading many items that
// name the same few objects (pick-list values by id, fields by key) queries the store once per object, not once
// per item. An entry is only a hint: it is answered while its object is alive, in that context, not deleted,
// and still answers stillMatches; otherwise the caller fetches again and remembers what it found.
template <class Key, class T>
class CBFoundHints {
public:
    std::shared_ptr<T> find(const platform::ManagedObjectContext& context, const Key& key,
                            const std::function<bool(const T&)>& stillMatches) {
        auto byContext = hints_.find(&context);
        if (byContext == hints_.end()) return nullptr;
        auto hint = byContext->second.find(key);
        if (hint == byContext->second.end()) return nullptr;
        std::shared_ptr<T> object = hint->second.lock();
        if (object && !object->isDeleted() && object->managedObjectContext() == &context && stillMatches(*object))
            return object;
        byContext->second.erase(hint);
        return nullptr;
    }

    void remember(const platform::ManagedObjectContext& context, const Key& key, const std::shared_ptr<T>& object) {
        if (!object) return;
        if (hints_.size() > kContextsKept) {
            // Contexts come and go (an import makes one per chunk): forget those whose objects are all gone.
            std::erase_if(hints_, [](const auto& entry) {
                return std::all_of(entry.second.begin(), entry.second.end(),
                                   [](const auto& hint) { return hint.second.expired(); });
            });
        }
        hints_[&context][key] = object;
    }

private:
    static constexpr size_t kContextsKept = 64;
    std::unordered_map<const platform::ManagedObjectContext*, std::map<Key, std::weak_ptr<T>>> hints_;
};

}  // namespace trovex
