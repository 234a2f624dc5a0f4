#include "platform/SecretStore.h"

#include <libsecret/secret.h>

namespace trovex::platform::SecretStore {

namespace {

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

}  // namespace

bool isAvailable() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (failed(error) || !service) return false;
    g_object_unref(service);
    return true;
}

Lookup findPassword(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    gchar* password = secret_password_lookup_sync(passwordSchema(), nullptr, &error, "service", service.c_str(),
                                                  "account", account.c_str(), nullptr);
    if (failed(error)) return {Status::Unavailable, {}};
    if (!password) return {Status::NotFound, {}};
    Lookup found{Status::Ok, password};
    secret_password_free(password);
    return found;
}

Status storePassword(const std::string& service, const std::string& account, const std::string& password,
                     const std::string& label) {
    GError* error = nullptr;
    gboolean stored =
        secret_password_store_sync(passwordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(),
                                   nullptr, &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    if (failed(error) || !stored) return Status::Unavailable;
    return Status::Ok;
}

void disconnect() { secret_service_disconnect(); }

}  // namespace trovex::platform::SecretStore
