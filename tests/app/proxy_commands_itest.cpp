/*
 * Drives the set_proxy, proxy_status and test_proxy commands through the door harness and compares
 * each answer with what actually changed: the settings file, the key file, the live proxy settings
 * and the number of status events. One certificate and one loopback HTTPS server serve the whole
 * suite, while every test builds its own core on a fresh key store and system proxy. The core, the
 * assertions and the system proxy reader share those objects through shared pointers, so a test
 * can change or inspect them behind the core's back. The last test also runs real proxy programs
 * and rebuilds the core to aim the connection test at another host name.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app_commands.hpp"
#include "core_fixture.hpp"
#include "fakes/fake_job_spawner.hpp"
#include "json/json.hpp"
#include "net/proxy/proxy_messages.hpp"
#include "storage/key_store.hpp"
#include "storage/settings_save.hpp"
#include "support/door_harness.hpp"
#include "support/fixtures.hpp"
#include "support/loopback_http_server.hpp"
#include "support/proxy_peers.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::string_view service_name = "service.test";

// Wraps the fields in the "input" object that set_proxy expects. A password of nullopt leaves the
// key out, which keeps the stored password, while an empty string is sent as "" and removes it;
// the two must stay distinct.
Json input(std::string_view mode, std::string_view url, std::string_view username = "",
           std::string_view bypass = "", std::optional<std::string> password = std::nullopt) {
    Json value{{"mode", mode}, {"url", url}, {"username", username}, {"bypass", bypass}};
    if (password) {
        value["password"] = *password;
    }
    return Json{{"input", value}};
}

// The proxy commands through the door, with the real key file, a system proxy the test sets, and the
// connection test pointed at a loopback HTTPS service behind real proxies.
class ProxyCommandsTest : public testing::CoreFixture {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<testing::TempDir>();
        host_name_ = testing::hosts_file_loopback_name();
        std::vector<std::string> names{std::string(service_name)};
        // The certificate has to cover this name too, because the last part of the connection test
        // reaches the same server by it.
        if (host_name_) {
            names.push_back(*host_name_);
        }
        auto certificate = testing::make_test_certificate(folder_->path(), names);
        ASSERT_TRUE(certificate) << certificate.error();
        certificate_ = std::make_unique<testing::TestCertificate>(*certificate);
        service_ = std::make_unique<testing::LoopbackHttpServer>(*certificate_);
        // The routes go in before the server starts, and the server must run before any core is
        // built, since start_core puts its port into the service addresses.
        testing::serve_connection_test_routes(*service_);
        ASSERT_TRUE(service_->start());
    }
    static void TearDownTestSuite() {
        // Released in reverse order of creation: the server was built from the certificate, and
        // the certificate was made in the folder.
        service_.reset();
        certificate_.reset();
        folder_.reset();
    }

    // The default member initializers have run by the time this body starts, so the store, the
    // proxy settings and the harness already exist for start_core to use.
    ProxyCommandsTest() { start_core(); }

    // Builds a core and registers it with the shell. It may be called again within a test: the key
    // store and proxy settings are reused, while the settings file is written anew from the
    // fixture's stored settings. The change callback runs after the defaults are filled in, so it
    // can override any of them.
    void start_core(const std::function<void(AppCoreParts&)>& change = [](AppCoreParts&) {}) {
        // On a second call the earlier core is still registered here; emptying the states leaves
        // the one managed below as the only core.
        shell->states().clear();
        auto built = parts(std::make_shared<testing::HeldJobSpawner>());
        built.keys = store;
        built.proxy = proxy;
        const std::string origin =
            "https://" + std::string(service_name) + ":" + std::to_string(service_->port());
        // The order matters: the connection test is expected to answer in the order of this table,
        // and expect_all compares by position.
        built.proxy_test_services = {{"OpenAI", origin + "/v1/models"},
                                     {"Anthropic", origin + "/v1/models"},
                                     {"Quorvale downloads", origin + "/releases.json"}};
        built.proxy_test_tls = {
            certificate_->cert,
            {std::string(service_name) + ":" + std::to_string(service_->port()) + ":127.0.0.1"}};
        fs::create_directories(settings_file().parent_path());
        // Puts the settings the core starts with on disk as well, so a test can read the file
        // before the first save and compare it later.
        testing::write_file(settings_file(),
                            storage::encode_settings_file(built.stored_settings.settings).value());
        change(built);
        core = app_core_arc(std::move(built));
        shell->states().manage(core);
    }

    fs::path settings_file() const { return dir / "config" / "app.quorvale.desktop" / "settings.json"; }
    // Counts all events since the test began, so callers take the number before a call and compare
    // the difference.
    std::size_t status_events() const { return shell->events_named("recording-status").size(); }
    // The marker keeps a key file that does not exist apart from one that exists but is empty.
    std::string keys_text() const { return fs::exists(keys_path) ? testing::read_file(keys_path) : "<none>"; }

    // Returns the outcome unchecked because refusals are tested through it as well as successes.
    testing::DoorOutcome set_proxy(const Json& arguments) {
        return harness.call("set_proxy", arguments.dump());
    }
    std::vector<records::ProxyCheck> test_proxy() {
        const auto outcome = harness.call("test_proxy", "{}", std::chrono::seconds(40));
        EXPECT_TRUE(outcome.ok) << outcome.text;
        auto checks = json::from_text<std::vector<records::ProxyCheck>>(outcome.text);
        EXPECT_TRUE(checks) << outcome.text;
        // An answer that cannot be parsed becomes an empty list, so the size check in expect_all
        // stops there instead of reading missing entries.
        return checks ? *checks : std::vector<records::ProxyCheck>{};
    }

    static std::unique_ptr<testing::TempDir> folder_;
    static std::unique_ptr<testing::TestCertificate> certificate_;
    static std::unique_ptr<testing::LoopbackHttpServer> service_;
    static std::optional<std::string> host_name_;

    // Declaration order is initialization order: the store needs this path, the proxy settings
    // need the system proxy, and the harness needs the commands.
    fs::path keys_path = dir / "keys" / "keys.json";
    std::shared_ptr<storage::FileKeyStore> store =
        std::make_shared<storage::FileKeyStore>(keys_path, nullptr);
    std::shared_ptr<net::SystemProxy> system = std::make_shared<net::SystemProxy>();
    // The reader returns a copy of whatever the shared system proxy holds at the moment it is
    // called, so a test that edits the object changes what the next reading sees.
    std::shared_ptr<net::ProxySettings> proxy =
        std::make_shared<net::ProxySettings>([system = system] { return *system; });
    std::shared_ptr<AppCore> core;
    AppCommands commands{2};
    testing::DoorHarness harness{commands.door(), shell};
};

std::unique_ptr<testing::TempDir> ProxyCommandsTest::folder_;
std::unique_ptr<testing::TestCertificate> ProxyCommandsTest::certificate_;
std::unique_ptr<testing::LoopbackHttpServer> ProxyCommandsTest::service_;
std::optional<std::string> ProxyCommandsTest::host_name_;

TEST_F(ProxyCommandsTest, RefusalsChangeNothingAndSendNothing) {
    namespace message = net::proxy_message;
    // Starts from a full manual setup with a password, so a refusal that wiped or replaced
    // anything would show up against it.
    ASSERT_TRUE(set_proxy(input("manual", "http://proxy.test:3128", "me", "", "old-password")).ok);
    struct Case {
        std::string name;
        Json arguments;
        std::string code;
        std::string message;
    };
    // The size cases sit one past the limit: port 65536, 513 bytes for a username or password,
    // 8193 bytes for the bypass list. Several cases use the modes "none" or "system" on purpose,
    // since the fields are checked even when the chosen mode would not use them.
    const Case cases[] = {
        {"credentials in the address", input("manual", "http://me:pw@proxy.test:3128"), "invalid_proxy",
         std::string(message::credentials_in_address)},
        {"credentials in a system-mode address", input("system", "me@proxy.test"), "invalid_proxy",
         std::string(message::credentials_in_address)},
        {"a scheme it cannot speak", input("manual", "ftp://proxy.test:21"), "invalid_proxy",
         "Quorvale can't use a ftp:// proxy; use http://, https:// or socks5://"},
        {"a path", input("manual", "http://proxy.test:3128/pac"), "invalid_proxy",
         std::string(message::has_path)},
        {"a query", input("none", "http://proxy.test:3128?a=1"), "invalid_proxy",
         std::string(message::has_path)},
        {"port out of range", input("manual", "http://proxy.test:65536"), "invalid_proxy",
         std::string(message::bad_port)},
        {"port zero", input("manual", "proxy.test:0"), "invalid_proxy", std::string(message::bad_port)},
        {"white space inside", input("manual", "http://proxy test:80"), "invalid_proxy",
         std::string(message::address_missing)},
        {"empty manual address", input("manual", ""), "invalid_proxy", std::string(message::address_missing)},
        {"blank manual address", input("manual", "  \t "), "invalid_proxy",
         std::string(message::address_missing)},
        {"control character in the username", input("none", "", "me\x01"), "invalid_proxy",
         std::string(message::bad_text)},
        {"username of 513 bytes", input("none", "", std::string(513, 'u')), "invalid_proxy",
         std::string(message::bad_text)},
        {"control character in the bypass list", input("none", "", "", "a.test\x07"), "invalid_proxy",
         std::string(message::bad_bypass)},
        {"bypass list over 8192 bytes", input("none", "", "", std::string(8193, 'b')), "invalid_proxy",
         std::string(message::bad_bypass)},
        {"password of 513 bytes", input("none", "", "", "", std::string(513, 'p')), "invalid_proxy",
         std::string(message::bad_password)},
        {"line break in the password", input("none", "", "", "", "pass\nword"), "invalid_proxy",
         std::string(message::bad_password)},
    };
    // Snapshots of the four places a change could reach: the core's settings, their file, the key
    // file and the applied proxy. They are taken once, as no case may move them.
    const records::Settings before = core->settings();
    const std::string file_before = testing::read_file(settings_file());
    const std::string keys_before = keys_text();
    const net::ManualProxy applied = proxy->manual();
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const std::size_t events = status_events();
        const auto outcome = set_proxy(each.arguments);
        ASSERT_FALSE(outcome.ok);
        // Compared as parsed JSON, so the order of the keys does not matter, but an extra field
        // would fail.
        EXPECT_EQ(Json::parse(outcome.text), (Json{{"code", each.code}, {"message", each.message}}));
        EXPECT_EQ(status_events(), events);
        EXPECT_EQ(core->settings(), before);
        EXPECT_EQ(testing::read_file(settings_file()), file_before);
        EXPECT_EQ(keys_text(), keys_before);
        EXPECT_EQ(proxy->manual().url, applied.url);
        EXPECT_EQ(proxy->manual().password, applied.password);
    }
    // A missing input is the frame's refusal.
    const auto missing = harness.call("set_proxy", "{}");
    EXPECT_FALSE(missing.ok);
    // This refusal is a plain JSON string rather than an object with a code, hence the quote at
    // the start of the expected text. Only the beginning is compared.
    EXPECT_TRUE(missing.text.starts_with(R"("invalid args `input` for command `set_proxy`)")) << missing.text;
}

TEST_F(ProxyCommandsTest, AddressesAndListsAreSavedInNormalFormAndApplied) {
    struct Case {
        Json arguments;
        std::string url;
        std::string username;
        std::string bypass;
    };
    // A missing scheme becomes http, and a missing port follows the scheme: 80, 443 or 1080.
    // Blanks around the address and username go, scheme and host turn lower case, and "socks"
    // becomes "socks5". A lone trailing slash is dropped, unlike the real path refused in the test
    // above. The bypass list splits at commas, semicolons, line breaks and blanks around them,
    // loses empty entries and is joined with ", ".
    const Case cases[] = {
        {input("system", ""), "", "", ""},
        {input("manual", "proxy.test"), "http://proxy.test:80", "", ""},
        {input("manual", "  HTTPS://Proxy.Test  ", "  me  "), "https://proxy.test:443", "me", ""},
        {input("manual", "socks://10.0.0.1"), "socks5://10.0.0.1:1080", "", ""},
        {input("manual", "[2001:db8::1]:3128/"), "http://[2001:db8::1]:3128", "", ""},
        {input("none", "socks5h://proxy.test:1081", "", "a.test;b.test,  c.test,,d.test\ne.test"),
         "socks5h://proxy.test:1081", "", "a.test, b.test, c.test, d.test, e.test"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.arguments.dump());
        const std::size_t events = status_events();
        const auto outcome = set_proxy(each.arguments);
        ASSERT_TRUE(outcome.ok) << outcome.text;
        // Exactly one event for each successful call.
        EXPECT_EQ(status_events(), events + 1);
        const auto saved = Json::parse(outcome.text);
        EXPECT_EQ(saved["proxyMode"], each.arguments["input"]["mode"]);
        EXPECT_EQ(saved["proxyUrl"], each.url);
        EXPECT_EQ(saved["proxyUsername"], each.username);
        EXPECT_EQ(saved["proxyBypass"], each.bypass);
        // The answer, the file and the live proxy settings must agree; checking only the answer
        // would miss a save or an apply that did not happen.
        EXPECT_EQ(Json::parse(testing::read_file(settings_file()))["proxyUrl"], each.url);
        EXPECT_EQ(proxy->manual().url, each.url);
        EXPECT_EQ(proxy->manual().bypass, each.bypass);
    }
}

TEST_F(ProxyCommandsTest, ThePasswordIsKeptRemovedOrReplacedAndNeverInTheSettings) {
    // Asks the command each time instead of the store, so it tests what a caller of proxy_status
    // is told.
    const auto password_set = [&] {
        return Json::parse(harness.call("proxy_status").text)["passwordSet"].get<bool>();
    };
    EXPECT_FALSE(password_set());
    // 2 + 508 + 2 bytes is the longest password accepted, as 513 is refused. Unlike the username,
    // it is not trimmed.
    const std::string padded = "  " + std::string(508, 'p') + "  ";  // 512 bytes, blanks kept
    ASSERT_TRUE(set_proxy(input("manual", "proxy.test:3128", "me", "", padded)).ok);
    EXPECT_TRUE(password_set());
    EXPECT_EQ(proxy->manual().password, padded);
    EXPECT_EQ(store->get_proxy_password().value(), padded);
    // Four letters of the password are enough to find a readable copy in either file. The key file
    // must not show it, although the store hands it back in full.
    EXPECT_EQ(testing::read_file(settings_file()).find("pppp"), std::string::npos);
    EXPECT_EQ(keys_text().find("pppp"), std::string::npos);

    // Absent or null keeps it.
    ASSERT_TRUE(set_proxy(input("manual", "proxy.test:3129", "me")).ok);
    // The input helper can only leave the password out or send a string, so the null is put in by
    // hand.
    Json null_password = input("manual", "proxy.test:3129", "me");
    null_password["input"]["password"] = nullptr;
    ASSERT_TRUE(set_proxy(null_password).ok);
    EXPECT_TRUE(password_set());
    EXPECT_EQ(proxy->manual().password, padded);

    ASSERT_TRUE(set_proxy(input("manual", "proxy.test:3129", "me", "", "")).ok);
    EXPECT_FALSE(password_set());
    // Removal leaves no password at all, which is not the same as an empty one.
    EXPECT_EQ(proxy->manual().password, std::nullopt);
}

TEST_F(ProxyCommandsTest, AFailedSaveStillStoresThePasswordAndReappliesTheSavedChoice) {
    ASSERT_TRUE(set_proxy(input("manual", "proxy.test:3128", "me")).ok);
    fs::path temp = settings_file();
    temp += ".tmp";
    // A directory with something in it stands where the save puts its temporary file,
    // settings.json.tmp, so the save fails.
    fs::create_directories(temp / "in-the-way");
    const std::size_t events = status_events();
    const auto outcome = set_proxy(input("manual", "other.test:8080", "you", "", "new-password"));
    ASSERT_FALSE(outcome.ok);
    EXPECT_EQ(Json::parse(outcome.text)["code"], "settings_error");
    // The failed call still sends one event, because the password did change.
    EXPECT_EQ(status_events(), events + 1);
    EXPECT_EQ(core->settings().proxyUrl, "http://proxy.test:3128");
    EXPECT_EQ(store->get_proxy_password().value(), "new-password");
    // The live settings end up mixed: address and username from the last successful save, password
    // from the call that failed. The password is therefore stored before the settings are written.
    EXPECT_EQ(proxy->manual().url, "http://proxy.test:3128");
    EXPECT_EQ(proxy->manual().username, "me");
    EXPECT_EQ(proxy->manual().password, "new-password");

    // A key file that cannot be read stops the call before the settings: nothing is saved or sent.
    fs::remove_all(temp);
    testing::write_file(keys_path, "{damaged");
    const auto refused = set_proxy(input("manual", "third.test:8080", "", "", "pw"));
    EXPECT_EQ(Json::parse(refused.text)["code"], "key_store_error");
    EXPECT_EQ(status_events(), events + 1);
    EXPECT_EQ(core->settings().proxyUrl, "http://proxy.test:3128");
}

TEST_F(ProxyCommandsTest, TheStatusReadsTheSystemProxyAfresh) {
    system->config.https =
        net::ProxyEndpoint{"desk.test", std::nullopt, std::nullopt, 3128, net::ProxyScheme::http};
    system->config.bypass.entries = {"*.corp.test"};
    system->origin = records::ProxyOrigin::desktop;
    // Compared as raw text, which also fixes the key order and the explicit null. An http proxy is
    // shown as host and port only; the socks5 one below carries its scheme.
    EXPECT_EQ(harness.call("proxy_status").text,
              R"({"mode":"system","systemOrigin":"desktop","systemServer":"desk.test:3128",)"
              R"("systemBypass":["*.corp.test"],"systemUnsupported":null,"passwordSet":false})");
    // The next request would still use the cached reading; the status does not.
    system->config.https->port = 8080;
    system->config.https->scheme = net::ProxyScheme::socks5;
    const auto status = Json::parse(harness.call("proxy_status").text);
    EXPECT_EQ(status["systemServer"], "socks5://desk.test:8080");
}

TEST_F(ProxyCommandsTest, TheConnectionTestAnswersInTableOrderThroughRealProxies) {
    const testing::ProxyCredentials credentials{"quorvale", "s3cret-pass"};
    auto tinyproxy = testing::start_tinyproxy(folder_->path());
    auto tinyproxy_auth = testing::start_tinyproxy(folder_->path(), credentials);
    auto microsocks = testing::start_microsocks(folder_->path(), credentials);
    ASSERT_TRUE(tinyproxy && tinyproxy_auth && microsocks) << "a proxy peer did not start";
    const auto label = [](const testing::ProxyPeer& peer) {
        return "127.0.0.1:" + std::to_string(peer.port);
    };
    const std::vector<std::string> order{"OpenAI", "Anthropic", "Quorvale downloads"};
    // Checks all three services at once. Without an error each must count as reached; via is the
    // proxy's label, or empty when the request went direct.
    const auto expect_all = [&](const std::vector<records::ProxyCheck>& checks,
                                std::optional<std::string> via, std::optional<std::string> error) {
        ASSERT_EQ(checks.size(), 3u);
        for (std::size_t i = 0; i < checks.size(); ++i) {
            EXPECT_EQ(checks[i], (records::ProxyCheck{order[i], !error, via, error}));
        }
    };

    // Direct: the 401 of the services without a key counts as reached.
    ASSERT_TRUE(set_proxy(input("none", "")).ok);
    expect_all(test_proxy(), std::nullopt, std::nullopt);

    // SOCKS5 with the user name and the stored password; the program resolves the name itself.
    ASSERT_TRUE(set_proxy(input("manual", "socks5://" + label(*microsocks), credentials.username, "",
                                credentials.password))
                    .ok);
    expect_all(test_proxy(), label(*microsocks), std::nullopt);

    // An HTTP proxy that asks for credentials nobody gave.
    ASSERT_TRUE(set_proxy(input("manual", "http://" + label(*tinyproxy_auth), "", "", "")).ok);
    const std::string asked = "the proxy " + label(*tinyproxy_auth) +
                              " asked for a username and password; enter them in Settings \u203a Network";
    expect_all(test_proxy(), label(*tinyproxy_auth), asked);

    // A bypassed service goes direct past it.
    ASSERT_TRUE(
        set_proxy(input("manual", "http://" + label(*tinyproxy_auth), "", "other.test; service.test")).ok);
    expect_all(test_proxy(), std::nullopt, std::nullopt);

    // A plain HTTP proxy, reaching the service by a name of the hosts file.
    if (!host_name_) {
        GTEST_SKIP() << "the hosts file maps no name but localhost to the loopback";
    }
    // The connection test of this core reaches the service by that name.
    start_core([&](AppCoreParts& p) {
        const std::string origin = "https://" + *host_name_ + ":" + std::to_string(service_->port());
        p.proxy_test_services = {{"OpenAI", origin + "/v1/models"},
                                 {"Anthropic", origin + "/v1/models"},
                                 {"Quorvale downloads", origin + "/releases.json"}};
    });
    ASSERT_TRUE(set_proxy(input("manual", "http://" + label(*tinyproxy))).ok);
    expect_all(test_proxy(), label(*tinyproxy), std::nullopt);
}

}  // namespace
}  // namespace quorvale::app
