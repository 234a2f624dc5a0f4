/*
 * Looks up and stores passwords through libsecret's blocking calls, with a bound on how long the
 * caller waits. isAvailable, findPassword and storePassword each wrap one such call in a lambda
 * and hand it to withTimeout, which runs it on a detached thread. Caller and worker meet only in a
 * reference-counted state block, so either may finish first. A time-out comes back as an empty
 * optional, which each function turns into false or Unavailable, the same answer as for a
 * libsecret error.
 */
#include "platform/SecretStore.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace trovex::platform::SecretStore {

namespace {

// Look-up and store must both use this schema: an item is matched by the schema name together with
// its attributes, so changing a string here would leave items stored earlier unfound. The null
// name ends the attribute list.
const SecretSchema* passwordSchema() {
    static const SecretSchema schema = {"net.trovex.GenericPassword",
                                        SECRET_SCHEMA_NONE,
                                        {
                                            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// Frees a GError and answers whether there was one; its text is not passed on, as it may quote attributes.
bool failed(GError* error) {
    if (!error) return false;
    g_error_free(error);
    return true;
}

// Runs a blocking libsecret call on a thread of its own and waits for it at most timeoutSeconds. A call that
// has not answered by then is cancelled and left to end on its thread (a cancelled bus call ends promptly); the
// caller gets nullopt.
template <class Result>
std::optional<Result> withTimeout(double timeoutSeconds, std::function<Result(GCancellable*)> call) {
    // Owned jointly by the waiting caller and the worker, so the last of them to let go releases
    // the cancellable. The mutex guards result.
    struct Pending {
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<Result> result;
        GCancellable* cancellable = g_cancellable_new();
        ~Pending() { g_object_unref(cancellable); }
    };
    auto pending = std::make_shared<Pending>();
    std::thread([pending, call = std::move(call)] {
        // Runs without the lock. If it were held here, the caller could not wake at its time-out
        // to cancel the call.
        Result result = call(pending->cancellable);
        std::lock_guard lock(pending->mutex);
        pending->result = std::move(result);
        pending->answered.notify_all();
    }).detach();
    std::unique_lock lock(pending->mutex);
    // The predicate looks at result itself, so an answer that came before the wait began is seen
    // at once and a spurious wake-up does not end the wait.
    if (!pending->answered.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                    [&] { return pending->result.has_value(); })) {
        g_cancellable_cancel(pending->cancellable);
        return std::nullopt;
    }
    return pending->result;
}

}  // namespace

bool isAvailable(double timeoutSeconds) {
    std::optional<bool> answers = withTimeout<bool>(timeoutSeconds, [](GCancellable* cancellable) {
        GError* error = nullptr;
        // With a session: the service has to answer, not merely be named on the bus.
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
        if (failed(error) || !service) return false;
        g_object_unref(service);
        return true;
    });
    return answers.value_or(false);
}

Lookup findPassword(const std::string& service, const std::string& account, double timeoutSeconds) {
    // The strings are captured by value because the worker may still be using them after this
    // function has timed out and the caller's own strings are gone.
    std::optional<Lookup> found = withTimeout<Lookup>(timeoutSeconds, [service, account](GCancellable* cancellable) {
        GError* error = nullptr;
        gchar* password = secret_password_lookup_sync(passwordSchema(), cancellable, &error, "service", service.c_str(),
                                                      "account", account.c_str(), nullptr);
        // The error is tested before the null password: a null password comes back both for a
        // failure and for no match, and only the error tells them apart.
        if (failed(error)) return Lookup{Status::Unavailable, {}};
        if (!password) return Lookup{Status::NotFound, {}};
        // The text is copied into the Lookup before libsecret's buffer is wiped and freed.
        Lookup lookup{Status::Ok, password};
        secret_password_free(password);
        return lookup;
    });
    return found.value_or(Lookup{Status::Unavailable, {}});
}

Status storePassword(const std::string& service, const std::string& account, const std::string& password,
                     const std::string& label, double timeoutSeconds) {
    std::optional<Status> status =
        withTimeout<Status>(timeoutSeconds, [service, account, password, label](GCancellable* cancellable) {
            GError* error = nullptr;
            gboolean stored = secret_password_store_sync(passwordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                         password.c_str(), cancellable, &error, "service",
                                                         service.c_str(), "account", account.c_str(), nullptr);
            if (failed(error) || !stored) return Status::Unavailable;
            return Status::Ok;
        });
    // Unavailable after a time-out does not prove that nothing was stored, since the service may
    // have finished just before the cancellation reached it.
    return status.value_or(Status::Unavailable);
}

void disconnect() { secret_service_disconnect(); }

}  // namespace trovex::platform::SecretStore
