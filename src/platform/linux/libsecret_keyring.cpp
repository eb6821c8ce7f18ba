/*
 * Keeps one secret, the sealing key, in the desktop's keyring through libsecret. Lookup first
 * searches without unlocking anything, so that a locked key is reported as an error rather than as
 * no key, and only then reads the secret. Storing writes under the same schema and attribute that
 * the search and the lookup use. Both operations fail early when no session bus is configured.
 */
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

// Search, lookup and store all match on this value; with another one, a key already stored would
// no longer be found.
constexpr const char* purpose = "keys.json";

// Whether the key is stored but every copy of it is locked. The lookup would try to unlock it through a
// prompt and, with none shown, answer as if nothing were stored; a new key would then replace the one
// that sealed the stored values.
bool stored_key_locked(GErrorSlot& error) {
    GHashTable* attributes = secret_attributes_build(sealing_key_schema(), "purpose", purpose, nullptr);
    // SECRET_SEARCH_ALL asks for every match instead of just one, as an unlocked copy may stand
    // behind a locked one. On failure the list is null and the result false, with the reason left
    // in `error`.
    GList* items = secret_service_search_sync(nullptr, sealing_key_schema(), attributes, SECRET_SEARCH_ALL,
                                              nullptr, error.out());
    g_hash_table_unref(attributes);
    bool any = false;
    bool unlocked = false;
    for (GList* item = items; item != nullptr; item = item->next) {
        any = true;
        // One open copy is enough: of two copies with one locked the answer is false, with both
        // locked it is true, and with no copy it is false.
        unlocked = unlocked || !secret_item_get_locked(SECRET_ITEM(item->data));
    }
    g_list_free_full(items, g_object_unref);
    return any && !unlocked;
}

class LibsecretKeyring final : public SecretKeyring {
public:
    base::Result<std::optional<std::string>> lookup_sealing_key() override {
        if (!session_bus_configured()) {
            return base::fail(base::io_error("no session bus"));
        }
        GErrorSlot error;
        if (stored_key_locked(error)) {
            return base::fail(base::io_error("the keyring is locked"));
        }
        // A failed search also comes back as false, so it is told apart here, before the slot is
        // passed to the lookup.
        if (error) {
            return base::fail(base::io_error(std::string(error.message())));
        }
        gchar* found = secret_password_lookup_sync(sealing_key_schema(), nullptr, error.out(), "purpose",
                                                   purpose, nullptr);
        if (error) {
            return base::fail(base::io_error(std::string(error.message())));
        }
        // Nothing stored is a success with an empty optional, kept distinct from a keyring that
        // could not be read.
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
        // A string_view need not end in a zero byte, which the C call relies on.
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
