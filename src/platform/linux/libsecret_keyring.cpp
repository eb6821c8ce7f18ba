#include <libsecret/secret.h>

#include "platform/linux/glib_ptr.hpp"
#include "platform/linux/session_bus.hpp"
#include "platform/secret_keyring.hpp"

namespace quorvale::platform {
namespace {

const SecretSchema* sealing_key_schema() {
    static const SecretSchema schema = {
        "app.quorvale.desktop.SealingKey",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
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

constexpr const char* purpose = "keys.json";

class LibsecretKeyring final : public SecretKeyring {
public:
    base::Result<std::optional<std::string>> lookup_sealing_key() override {
        if (!session_bus_configured()) {
            return base::fail(base::io_error("no session bus"));
        }
        GErrorSlot error;
        gchar* found = secret_password_lookup_sync(sealing_key_schema(), nullptr, error.out(), "purpose",
                                                   purpose, nullptr);
        if (error) {
            return base::fail(base::io_error(std::string(error.message())));
        }
        if (found == nullptr) {
            return std::optional<std::string>();
        }
        std::string key(found);
        secret_password_free(found);
        return std::optional<std::string>(std::move(key));
    }

    base::Status store_sealing_key(std::string_view key_text) override {
        if (!session_bus_configured()) {
            return base::fail(base::io_error("no session bus"));
        }
        const std::string text(key_text);
        GErrorSlot error;
        if (!secret_password_store_sync(sealing_key_schema(), SECRET_COLLECTION_DEFAULT,
                                        "Quorvale API key protection", text.c_str(), nullptr, error.out(),
                                        "purpose", purpose, nullptr)) {
            return base::fail(base::io_error(std::string(error ? error.message() : "not stored")));
        }
        return {};
    }
};

}  // namespace

std::shared_ptr<SecretKeyring> make_secret_keyring() {
    return std::make_shared<LibsecretKeyring>();
}

}  // namespace quorvale::platform
