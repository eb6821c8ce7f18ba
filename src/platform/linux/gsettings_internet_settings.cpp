/*
 * Reads the desktop's proxy configuration out of GSettings and hands it to
 * internet_settings_from_gnome for conversion. A read opens a schema source, looks up the main
 * proxy schema and its per-protocol children in it, and copies their values into a
 * GnomeProxySettings. GLib aborts the process when asked for an unknown schema or key, so the
 * schema, its path and each key are checked before use. Nothing is cached between reads.
 */
#include "platform/linux/gsettings_internet_settings.hpp"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <memory>
#include <string>

#include "platform/linux/glib_ptr.hpp"
#include "platform/linux/gnome_proxy.hpp"

namespace quorvale::platform {
namespace {

struct SourceUnref {
    void operator()(GSettingsSchemaSource* source) const { g_settings_schema_source_unref(source); }
};
struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};

using SchemaSource = std::unique_ptr<GSettingsSchemaSource, SourceUnref>;
using Schema = std::unique_ptr<GSettingsSchema, SchemaUnref>;

constexpr const char* proxy_schema = "org.gnome.system.proxy";

// One schema's settings; a key that is missing or of another type reads as nothing.
class SchemaSettings {
public:
    // The settings_ initialiser uses schema_, not the moved-from parameter, so schema_ must stay
    // declared before settings_. A null backend selects GSettings' default one, and the null path
    // makes GSettings use the schema's own.
    SchemaSettings(Schema schema, GSettingsBackend* backend)
        : schema_(std::move(schema)), settings_(g_settings_new_full(schema_.get(), backend, nullptr)) {}

    std::optional<std::string> string(const char* key) const {
        GVariantPtr value = get(key, G_VARIANT_TYPE_STRING);
        if (!value) {
            return std::nullopt;
        }
        return std::string(g_variant_get_string(value.get(), nullptr));
    }

    std::optional<std::int32_t> integer(const char* key) const {
        GVariantPtr value = get(key, G_VARIANT_TYPE_INT32);
        if (!value) {
            return std::nullopt;
        }
        return g_variant_get_int32(value.get());
    }

    std::optional<bool> boolean(const char* key) const {
        GVariantPtr value = get(key, G_VARIANT_TYPE_BOOLEAN);
        if (!value) {
            return std::nullopt;
        }
        return g_variant_get_boolean(value.get()) != FALSE;
    }

    std::vector<std::string> strings(const char* key) const {
        std::vector<std::string> list;
        GVariantPtr value = get(key, G_VARIANT_TYPE_STRING_ARRAY);
        if (value) {
            gsize count = 0;
            // The array is newly allocated but its strings still belong to the variant, so they
            // are copied while value is alive and only the array is freed.
            const gchar** items = g_variant_get_strv(value.get(), &count);
            for (gsize i = 0; i < count; ++i) {
                list.emplace_back(items[i]);
            }
            g_free(items);
        }
        return list;
    }

private:
    GVariantPtr get(const char* key, const GVariantType* type) const {
        // g_settings_get_value treats a key the schema lacks as a fatal programming error, so an
        // older or different schema has to be caught here.
        if (!g_settings_schema_has_key(schema_.get(), key)) {
            return nullptr;
        }
        GVariantPtr value(g_settings_get_value(settings_.get(), key));
        // The typed g_variant getters require a value of exactly their type; a key of another type
        // therefore counts as missing.
        if (!value || !g_variant_is_of_type(value.get(), type)) {
            return nullptr;
        }
        return value;
    }

    Schema schema_;
    GObjectPtr<GSettings> settings_;
};

// Gives a source the caller owns, or null when the folder holds no readable compiled schemas or
// the system has no default source. With schema_dir set there is no parent source, so only that
// folder's schemas can be found.
SchemaSource open_source(const GSettingsLocation& location) {
    if (location.schema_dir) {
        GErrorSlot error;
        return SchemaSource(g_settings_schema_source_new_from_directory(location.schema_dir->c_str(), nullptr,
                                                                        TRUE, error.out()));
    }
    // The default source is borrowed from GLib. The extra reference balances the one SourceUnref
    // drops; without it GLib's shared source would be released too often.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    return SchemaSource(source ? g_settings_schema_source_ref(source) : nullptr);
}

// The settings of an installed schema with a fixed path; none otherwise.
std::optional<SchemaSettings> open_settings(GSettingsSchemaSource* source, const char* schema_id,
                                            GSettingsBackend* backend) {
    Schema schema(g_settings_schema_source_lookup(source, schema_id, TRUE));
    // A relocatable schema has no path of its own, and creating settings for it without one is a
    // fatal error in GLib.
    if (!schema || g_settings_schema_get_path(schema.get()) == nullptr) {
        return std::nullopt;
    }
    return std::optional<SchemaSettings>(std::in_place, std::move(schema), backend);
}

// A missing schema or key leaves an empty host or port 0, either of which makes the conversion
// leave that server out of the proxy list.
GnomeProxySettings::Server read_server(GSettingsSchemaSource* source, GSettingsBackend* backend,
                                       const char* schema_id) {
    GnomeProxySettings::Server server;
    if (const std::optional<SchemaSettings> settings = open_settings(source, schema_id, backend)) {
        server.host = settings->string("host").value_or("");
        server.port = settings->integer("port").value_or(0);
    }
    return server;
}

}  // namespace

GSettingsInternetSettings::GSettingsInternetSettings(GSettingsLocation location)
    : location_(std::move(location)) {}

// Gives nothing only when the schema source or the main proxy schema cannot be opened. A desktop
// set to use no proxy still yields values, with the proxy disabled; missing child schemas merely
// leave their servers empty.
std::optional<InternetSettingsValues> GSettingsInternetSettings::read() const {
    const SchemaSource source = open_source(location_);
    if (!source) {
        return std::nullopt;
    }
    GObjectPtr<GSettingsBackend> backend;
    if (location_.keyfile) {
        // The root path "/" lets the key file supply values for schemas at any path.
        backend.reset(g_keyfile_settings_backend_new(location_.keyfile->c_str(), "/", nullptr));
    }
    const std::optional<SchemaSettings> settings = open_settings(source.get(), proxy_schema, backend.get());
    if (!settings) {
        return std::nullopt;
    }

    GnomeProxySettings gnome;
    gnome.mode = settings->string("mode").value_or("none");
    gnome.autoconfig_url = settings->string("autoconfig-url").value_or("");
    gnome.ignore_hosts = settings->strings("ignore-hosts");
    gnome.http = read_server(source.get(), backend.get(), "org.gnome.system.proxy.http");
    // The credentials sit beside the host and port in the http child, but read_server returns only
    // those two, so the child is opened a second time.
    if (const std::optional<SchemaSettings> http =
            open_settings(source.get(), "org.gnome.system.proxy.http", backend.get())) {
        gnome.use_authentication = http->boolean("use-authentication").value_or(false);
        gnome.authentication_user = http->string("authentication-user").value_or("");
        gnome.authentication_password = http->string("authentication-password").value_or("");
    }
    gnome.https = read_server(source.get(), backend.get(), "org.gnome.system.proxy.https");
    gnome.socks = read_server(source.get(), backend.get(), "org.gnome.system.proxy.socks");
    return internet_settings_from_gnome(gnome);
}

std::shared_ptr<InternetSettingsReader> make_internet_settings_reader() {
    return std::make_shared<GSettingsInternetSettings>();
}

}  // namespace quorvale::platform
