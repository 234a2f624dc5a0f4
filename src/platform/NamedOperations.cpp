/*
 * Builds tables that map selector text to callable operations, one per class, and keeps a
 * process-wide table of classes by name. ClassInfo::define copies the superclass's operations into
 * a new description, lets the build function add or replace entries, and then publishes it under
 * the exclusive lock, while look-ups by name share that lock. ClassInfo::find takes no lock, so a
 * description must not gain operations once other threads can see it.
 */
#include "platform/NamedOperations.h"

#include <algorithm>
#include <list>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace trovex::platform {

namespace {

struct ClassTable {
    std::shared_mutex mutex;
    std::list<std::unique_ptr<ClassInfo>> owned;
    std::map<std::string, const ClassInfo*, std::less<>> byName;
};

ClassTable& table() {
    static ClassTable* t = new ClassTable;  // never destroyed: class descriptions outlive every object
    return *t;
}

}  // namespace

ClassInfo::ClassInfo(std::string name, const ClassInfo* superclass) : name_(std::move(name)), superclass_(superclass) {
    // Start from the superclass's full table so a look-up is one hash probe; the superclass is complete
    // because its description was built before it could be named here.
    if (superclass_) {
        // Copies the map but shares the operations themselves, so replacing one here leaves the
        // superclass's entry alone. The factory is not inherited: a subclass that sets none
        // answers null from make().
        operations_ = superclass_->operations_;
        factory_ = nullptr;
    }
}

const ClassInfo& ClassInfo::define(std::string name, const ClassInfo* superclass,
                                   const std::function<void(ClassInfo&)>& build) {
    auto info = std::make_unique<ClassInfo>(std::move(name), superclass);
    // Runs before the lock is taken, so build may look up or define other classes without
    // deadlocking.
    if (build) build(*info);
    auto& t = table();
    std::unique_lock lock(t.mutex);
    const ClassInfo* p = info.get();
    t.owned.push_back(std::move(info));
    // The first definition of a name wins; a later one is still owned and returned, but classNamed
    // does not find it.
    t.byName.try_emplace(p->name(), p);
    return *p;
}

bool ClassInfo::isKindOf(const ClassInfo& other) const {
    for (const ClassInfo* c = this; c; c = c->superclass_)
        if (c == &other) return true;
    return false;
}

bool ClassInfo::isKindOf(std::string_view className) const {
    for (const ClassInfo* c = this; c; c = c->superclass_)
        if (c->name_ == className) return true;
    return false;
}

const Operation* ClassInfo::find(std::string_view selector) const {
    auto it = operations_.find(selector);
    return it == operations_.end() ? nullptr : it->second.get();
}

std::vector<std::string> ClassInfo::selectors() const {
    std::vector<std::string> out;
    out.reserve(operations_.size());
    for (const auto& [k, v] : operations_) out.push_back(k);
    std::sort(out.begin(), out.end());
    return out;
}

ClassInfo& ClassInfo::addOperation(std::string selector, Operation op) {
    operations_.insert_or_assign(std::move(selector), std::make_shared<const Operation>(std::move(op)));
    return *this;
}

std::string ClassInfo::setterSelector(std::string_view key) {
    std::string s;
    s.reserve(key.size() + 4);
    s += "set";
    s += key;
    // "title" and "Title" both give "setTitle:". The size test covers an empty key, which gives
    // "set:".
    if (s.size() > 3 && s[3] >= 'a' && s[3] <= 'z') s[3] = static_cast<char>(s[3] - 'a' + 'A');
    s += ':';
    return s;
}

const ClassInfo* classNamed(std::string_view name) {
    auto& t = table();
    std::shared_lock lock(t.mutex);
    auto it = t.byName.find(name);
    return it == t.byName.end() ? nullptr : it->second;
}

ObjectPtr makeObject(std::string_view name) {
    const ClassInfo* info = classNamed(name);
    return info ? info->make() : nullptr;
}

std::vector<std::string> classNames() {
    auto& t = table();
    std::shared_lock lock(t.mutex);
    std::vector<std::string> out;
    for (const auto& [k, v] : t.byName) out.push_back(k);
    return out;
}

}  // namespace trovex::platform
