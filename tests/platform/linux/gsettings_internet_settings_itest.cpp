/*
 * Runs GSettingsInternetSettings against real GSettings data. The fixture writes a copy of the
 * proxy schema and compiles it with glib-compile-schemas, and its tests store values in a keyfile
 * beside it. Its read() writes the keyfile and asks a new reader; several tests then pass the
 * values on through the net functions to a SystemProxy. Two suites without the fixture cover
 * folders that lack the proxy schema and the store of the machine itself.
 */
#include <gtest/gtest.h>

#include "net/proxy/system_proxy.hpp"
#include "platform/linux/gsettings_internet_settings.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::platform {
namespace {

using testing::TempDir;
using testing::write_file;

// The keys of GNOME's proxy schema that the reader uses, with GNOME's own defaults.
constexpr std::string_view proxy_schema_xml = R"(<schemalist>
  <schema id="org.gnome.system.proxy" path="/system/proxy/">
    <child name="http" schema="org.gnome.system.proxy.http"/>
    <child name="https" schema="org.gnome.system.proxy.https"/>
    <child name="socks" schema="org.gnome.system.proxy.socks"/>
    <key name="mode" type="s"><default>'none'</default></key>
    <key name="autoconfig-url" type="s"><default>''</default></key>
    <key name="ignore-hosts" type="as"><default>['localhost', '127.0.0.0/8', '::1']</default></key>
  </schema>
  <schema id="org.gnome.system.proxy.http" path="/system/proxy/http/">
    <key name="host" type="s"><default>''</default></key>
    <key name="port" type="i"><default>8080</default></key>
    <key name="use-authentication" type="b"><default>false</default></key>
    <key name="authentication-user" type="s"><default>''</default></key>
    <key name="authentication-password" type="s"><default>''</default></key>
  </schema>
  <schema id="org.gnome.system.proxy.https" path="/system/proxy/https/">
    <key name="host" type="s"><default>''</default></key>
    <key name="port" type="i"><default>0</default></key>
  </schema>
  <schema id="org.gnome.system.proxy.socks" path="/system/proxy/socks/">
    <key name="host" type="s"><default>''</default></key>
    <key name="port" type="i"><default>0</default></key>
  </schema>
</schemalist>
)";

// Asks the gsettings tool instead of the reader under test, so the two answers are independent;
// list-keys succeeds only for a schema that is installed.
struct GSettingsSchemaSourceCheck {
    bool installed = testing::run_command({"gsettings", "list-keys", "org.gnome.system.proxy"}) == 0;
};

class GSettingsReader : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(schemas_);
        // The ending matters: glib-compile-schemas picks up files named *.gschema.xml. GSettings
        // itself reads the compiled result, not this XML.
        write_file(schemas_ / "org.gnome.system.proxy.gschema.xml", proxy_schema_xml);
        ASSERT_EQ(testing::run_command({"glib-compile-schemas", schemas_.string()}), 0)
            << "glib-compile-schemas failed";
    }

    // Makes a new reader after the keyfile is written, so no reader is left over from earlier
    // contents. An empty result means that there are no settings at all, which is not the same as
    // settings that say direct.
    std::optional<InternetSettingsValues> read(std::string_view keyfile_text) {
        write_file(keyfile_, keyfile_text);
        return GSettingsInternetSettings({schemas_, keyfile_}).read();
    }

    // Declared before the two paths, whose initialisers use it.
    TempDir dir_;
    std::filesystem::path schemas_ = dir_ / "schemas";
    std::filesystem::path keyfile_ = dir_ / "settings.ini";
};

// A keyfile group is the schema's path without its outer slashes, so "/system/proxy/http/" is
// [system/proxy/http]. Values are written as GVariant text, which is why strings keep their
// quotes.
TEST_F(GSettingsReader, ManualProxyIsReadFromTheStore) {
    const auto values = read(R"([system/proxy]
mode='manual'
ignore-hosts=['localhost', '*.corp.test']

[system/proxy/http]
host='h.test'
port=3128

[system/proxy/socks]
host='k.test'
port=1080
)");
    ASSERT_TRUE(values);
    EXPECT_EQ(values->proxy_enable, 1u);
    // The https keys are not stored and fall back to an empty host and port 0, so https takes the
    // HTTP proxy.
    EXPECT_EQ(values->proxy_server, "http=h.test:3128;https=h.test:3128;socks=socks5h://k.test:1080");
    EXPECT_EQ(values->proxy_override, "localhost;*.corp.test");

    const net::SystemProxy proxy = net::parse_windows_proxy_server(net::windows_proxy_values(*values));
    EXPECT_EQ(net::proxy_url(*proxy.config.http, false), "http://h.test:3128");
    EXPECT_EQ(net::proxy_url(*proxy.config.https, false), "http://h.test:3128");
}

TEST_F(GSettingsReader, TheDesktopsCredentialsAreUsedAndItsSettingsNamedAsTheOrigin) {
    // Written directly rather than through read(), because read_system_proxy below needs the
    // reader itself, not its values.
    write_file(keyfile_, R"([system/proxy]
mode='manual'

[system/proxy/http]
host='h.test'
port=3128
use-authentication=true
authentication-user='me'
authentication-password='s3cret;pass'
)");
    const GSettingsInternetSettings reader({schemas_, keyfile_});
    // The lookup answers nothing for every name, so the proxy can only come from the reader.
    const net::SystemProxy proxy =
        net::read_system_proxy([](std::string_view) { return std::nullopt; }, reader);
    EXPECT_EQ(proxy.origin, records::ProxyOrigin::desktop);
    ASSERT_TRUE(proxy.config.https);
    // The credentials are stored for the HTTP proxy and reach https because it falls back to that
    // proxy; the semicolon in the password must not cut it short.
    EXPECT_EQ(proxy.config.https->username, "me");
    EXPECT_EQ(proxy.config.https->password, "s3cret;pass");
    EXPECT_EQ(net::system_proxy_display(proxy, net::ProxyMode::system, false).systemOrigin,
              records::ProxyOrigin::desktop);
}

TEST_F(GSettingsReader, DefaultsMeanDirect) {
    // With an empty keyfile every key takes its schema default. The mode is then 'none', and the
    // HTTP default port 8080 has no host to go with it.
    const auto values = read("");
    ASSERT_TRUE(values);
    EXPECT_EQ(values->proxy_enable, 0u);
    EXPECT_EQ(net::parse_windows_proxy_server(net::windows_proxy_values(*values)), net::SystemProxy{});
}

TEST_F(GSettingsReader, AutomaticModeIsReportedUnsupported) {
    const auto values = read("[system/proxy]\nmode='auto'\nautoconfig-url='http://wpad.test/proxy.pac'\n");
    ASSERT_TRUE(values);
    EXPECT_EQ(values->auto_config_url, "http://wpad.test/proxy.pac");
    EXPECT_EQ(net::parse_windows_proxy_server(net::windows_proxy_values(*values)).unsupported,
              net::ProxyUnsupported::script);
}

TEST_F(GSettingsReader, ValuesOfTheWrongTypeReadAsDefaults) {
    // 42 is not a string, so the mode reads as its default 'none' and the proxy stays off although
    // a host is stored.
    const auto values = read("[system/proxy]\nmode=42\n[system/proxy/http]\nhost='h.test'\nport='x'\n");
    ASSERT_TRUE(values);
    EXPECT_EQ(values->proxy_enable, 0u);
}

TEST(GSettingsReaderMissingSchema, GivesNoSettings) {
    TempDir empty;
    // A folder without compiled schemas, and one whose schemas do not include the proxy schema.
    EXPECT_EQ(GSettingsInternetSettings({empty.path(), std::nullopt}).read(), std::nullopt);

    write_file(empty / "other.gschema.xml",
               R"(<schemalist><schema id="org.example.other" path="/org/example/other/">)"
               R"(<key name="k" type="s"><default>''</default></key></schema></schemalist>)");
    ASSERT_EQ(testing::run_command({"glib-compile-schemas", empty.path().string()}), 0);
    // GSettings ends the whole program when it is opened on a schema that does not exist, so the
    // reader has to find out beforehand. An empty result shows that it did.
    EXPECT_EQ(GSettingsInternetSettings({empty.path(), std::nullopt}).read(), std::nullopt);

    const net::SystemProxy proxy =
        net::read_system_proxy([](std::string_view) { return std::optional<std::string>{}; },
                               GSettingsInternetSettings({empty.path(), std::nullopt}));
    // A reader without settings leads to the same result as no proxy, not to an error.
    EXPECT_EQ(proxy, net::SystemProxy{});
}

TEST(GSettingsReaderInstalled, ReadsTheDesktopStoreWhenTheSchemaIsInstalled) {
    // Whatever this machine's settings say, reading them gives a value exactly when GNOME's schema exists.
    GSettingsSchemaSourceCheck check;
    EXPECT_EQ(GSettingsInternetSettings().read().has_value(), check.installed);
}

}  // namespace
}  // namespace quorvale::platform
