/*
 * Keeps a mutex-guarded list of registrations and delivers each posted notification to those that
 * match. A post collects its targets under the lock and calls them after releasing it, so a
 * callback may add or remove observers or post again without deadlocking. Removal erases the entry
 * and also sets its flag, which is how a delivery already under way learns to skip it.
 */
#include "platform/NotificationCenter.h"

#include <atomic>

#include "platform/MainQueue.h"

namespace trovex::platform {

struct NotificationCenter::Entry {
    uint64_t id;
    const void* observer;
    std::string name;
    Value object;
    Callback callback;
    // Atomic because a delivery reads it without the lock while a removal on another thread may be
    // setting it.
    std::atomic<bool> removed{false};

    bool matches(const Notification& n) const {
        return (name.empty() || name == n.name) && (object.isNull() || object.isEqual(n.object));
    }
};

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: posts may come from threads that run during static destruction.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const void* observer, Callback callback,
                                                          std::string_view name, const Value& object) {
    // An empty callback is not registered; the returned token has id 0 and is not valid.
    if (!callback) return {};
    auto entry = std::make_shared<Entry>();
    entry->observer = observer;
    entry->name = std::string(name);
    entry->object = object;
    entry->callback = std::move(callback);
    std::lock_guard lock(mutex_);
    // Taken under the same lock as the append, so ids rise in list order, which is also delivery
    // order. Counting starts at 1, which leaves 0 for the invalid token.
    entry->id = nextId_++;
    entries_.push_back(entry);
    return Token{entry->id};
}

NotificationCenter::Token NotificationCenter::addObserverForName(std::string_view name, const Value& object,
                                                                 Callback callback) {
    return addObserver(nullptr, std::move(callback), name, object);
}

void NotificationCenter::removeObserver(Token token) {
    if (!token.isValid()) return;
    std::vector<std::shared_ptr<Entry>> removed;  // released outside the lock: captures may call back in
    {
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [&](const std::shared_ptr<Entry>& e) {
            if (e->id != token.id) return false;
            e->removed = true;
            removed.push_back(e);
            return true;
        });
    }
}

void NotificationCenter::removeObserver(const void* observer) { removeObserverName(observer, {}, Value()); }

void NotificationCenter::removeObserverName(const void* observer, std::string_view name, const Value& object) {
    // Registrations made without an owner are stored with a null observer, so going on with null
    // would end those of unrelated callers.
    if (!observer) return;
    std::vector<std::shared_ptr<Entry>> removed;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [&](const std::shared_ptr<Entry>& e) {
            if (e->observer != observer) return false;
            // The filter is compared with what was registered, not with what would match: removing
            // by the name "A" keeps this observer's registration for any name.
            if (!name.empty() && e->name != name) return false;
            if (!object.isNull() && !e->object.isEqual(object)) return false;
            e->removed = true;
            removed.push_back(e);
            return true;
        });
    }
}

void NotificationCenter::postNotification(const Notification& notification) {
    // Shared ownership keeps an entry and its callback alive until this delivery ends, even if the
    // callback removes its own registration.
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_)
            if (e->matches(notification)) targets.push_back(e);
    }
    for (const auto& e : targets) {
        if (e->removed) continue;
        e->callback(notification);
    }
}

void NotificationCenter::postNotificationName(std::string_view name, const Value& object, const Value& userInfo) {
    postNotification(Notification{std::string(name), object, userInfo});
}

void NotificationCenter::postNotificationOnMainQueue(Notification notification) {
    // The task holds its own copy of the notification but just a plain pointer to the centre.
    MainQueue::async([this, n = std::move(notification)] { postNotification(n); });
}

void NotificationCenter::postNotificationNameOnMainQueue(std::string_view name, const Value& object,
                                                         const Value& userInfo) {
    postNotificationOnMainQueue(Notification{std::string(name), object, userInfo});
}

}  // namespace trovex::platform
