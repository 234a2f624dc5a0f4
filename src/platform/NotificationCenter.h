#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Notification.h"
#include "platform/Value.h"

namespace trovex::platform {

// Delivers named notifications to the observers that asked for them.
//
// Posting is thread-safe and synchronous: the observers run on the posting thread, in the order they
// were added, before the post returns. An observer added during a delivery is not called for that
// notification; one removed during a delivery is not called after its removal. Observers on another
// thread may still be running when removeObserver returns on this one. An exception thrown by an
// observer reaches the poster, and the remaining observers of that post are skipped.
class NotificationCenter {
    struct Entry;

public:
    using Callback = std::function<void(const Notification&)>;

    // Names one registration; removeObserver(token) ends it.
    struct Token {
        uint64_t id = 0;
        bool isValid() const { return id != 0; }
        bool operator==(const Token&) const = default;
    };

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process-wide centre; never destroyed.
    static NotificationCenter& defaultCenter();

    // Calls `callback` for every notification whose name is `name` (empty: any name) and whose object
    // equals `object` (null: any object). `observer` (may be null) tags the registration so that
    // removeObserver(observer) can end all of an owner's registrations at once; it is never dereferenced.
    Token addObserver(const void* observer, Callback callback, std::string_view name = {}, const Value& object = {});
    Token addObserverForName(std::string_view name, const Value& object, Callback callback);

    void removeObserver(Token token);
    // Ends every registration tagged with `observer`.
    void removeObserver(const void* observer);
    // Ends the registrations of `observer` for that name (empty: any) and object (null: any).
    void removeObserverName(const void* observer, std::string_view name, const Value& object = {});

    void postNotification(const Notification& notification);
    void postNotificationName(std::string_view name, const Value& object = {}, const Value& userInfo = {});
    // Posts later on the main thread, through MainQueue::async. The centre must outlive that post
    // (the default centre always does).
    void postNotificationOnMainQueue(Notification notification);
    void postNotificationNameOnMainQueue(std::string_view name, const Value& object = {}, const Value& userInfo = {});

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
    uint64_t nextId_ = 1;
};

}  // namespace trovex::platform
