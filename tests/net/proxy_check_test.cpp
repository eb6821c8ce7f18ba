/*
 * Checks the service table and how the answer for each service turns into a result line, using a
 * scripted transport in place of a network. A test fills in one answer per URL, runs
 * check_services on the fixture's settings, transport and services, and compares the whole result
 * list. The settings decide which proxy label a result carries, and the scripted answer decides
 * whether it counts as reached and what its error says. Answers must be in place before the run
 * starts, because the transport reads them without a lock.
 */
#include "net/proxy_check.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <thread>

namespace quorvale::net {
namespace {

using namespace std::chrono_literals;

// Answers by URL; a test-made stand-in only for what no real peer can do (throw, answer out of order).
class ScriptedTransport : public HttpTransport {
public:
    using Answer = std::function<std::expected<HttpResponse, TransportError>()>;
    std::map<std::string, Answer> answers;
    std::expected<HttpResponse, TransportError> send(const HttpRequest& request) override {
        // These expectations hold for every request in the file: a plain GET without headers, so
        // no key is ever sent, and a limit of 15 seconds, the number the timeout message quotes.
        EXPECT_EQ(request.method, HttpMethod::Get);
        EXPECT_TRUE(request.headers.empty());
        EXPECT_EQ(request.timeout, 15s);
        // A URL without a scripted answer makes at() throw, so an unexpected request turns into a
        // failed result instead of passing unnoticed.
        return answers.at(request.url)();
    }
};

std::expected<HttpResponse, TransportError> status(std::uint16_t code) {
    return HttpResponse{code, "body"};
}

struct CheckFixture {
    std::shared_ptr<ProxySettings> settings = std::make_shared<ProxySettings>([] { return SystemProxy{}; });
    ScriptedTransport transport;
    std::vector<ProxyTestService> services{{"One", "https://one.test/v1/models"},
                                           {"Two", "https://two.test/v1/models"},
                                           {"Three", "https://three.test/releases.json"}};
};

TEST(ProxyCheck, ServiceTableIsFixed) {
    const auto& services = proxy_test_services();
    ASSERT_EQ(services.size(), 3u);
    EXPECT_EQ(services[0].name, "OpenAI");
    EXPECT_EQ(services[0].url, "https://api.openai.com/v1/models");
    EXPECT_EQ(services[1].name, "Anthropic");
    EXPECT_EQ(services[1].url, "https://api.anthropic.com/v1/models");
    EXPECT_EQ(services[2].name, "Quorvale downloads");

    const auto published = proxy_test_services("https://downloads.test/q");
    // The file name is appended to the given base with a slash between them.
    EXPECT_EQ(published[2].url, "https://downloads.test/q/releases.json");
    EXPECT_EQ(published[2].unavailable, std::nullopt);
    const auto none = proxy_test_services("");
    EXPECT_EQ(none[2].unavailable, "this build publishes no downloads: it was made without a download site");
}

TEST(ProxyCheck, OutcomesFollowTheAnswers) {
    CheckFixture f;
    ManualProxy manual;
    manual.mode = ProxyMode::manual;
    manual.url = "http://proxy.test:3128";
    manual.bypass = "three.test";
    f.settings->apply(manual);
    // A 401 counts as reached, because the service itself answered. A 407 is the proxy's demand
    // for credentials and counts as a failure. The third service is on the bypass list, so its
    // timeout carries no proxy label.
    f.transport.answers = {
        {f.services[0].url, [] { return status(401); }},
        {f.services[1].url, [] { return status(407); }},
        {f.services[2].url, [] { return std::unexpected(TransportError::timeout()); }},
    };
    const auto checks = check_services(*f.settings, f.transport, f.services, {});
    ASSERT_TRUE(checks);
    const std::vector<ProxyCheck> expected{
        {"One", true, "proxy.test:3128", std::nullopt},
        {"Two", false, "proxy.test:3128", "the proxy asked for a username and password"},
        {"Three", false, std::nullopt, "no answer within 15 seconds"},
    };
    EXPECT_EQ(*checks, expected);
}

TEST(ProxyCheck, AServiceThisBuildHasNoneOfIsNotTriedAndSaysWhy) {
    CheckFixture f;
    f.services[2].unavailable = "this build publishes no downloads: it was made without a download site";
    // The third service has no answer on purpose. If it were tried, the lookup would throw and the
    // result would not carry the reason expected below.
    f.transport.answers = {
        {f.services[0].url, [] { return status(200); }},
        {f.services[1].url, [] { return status(200); }},
    };
    const auto checks = check_services(*f.settings, f.transport, f.services, {});
    ASSERT_TRUE(checks);
    EXPECT_EQ((*checks)[2], (ProxyCheck{"Three", false, std::nullopt, f.services[2].unavailable}));
}

TEST(ProxyCheck, ResultsKeepTheTableOrderAndAFailedThreadKeepsItsPlace) {
    CheckFixture f;
    // The first answer comes 200 ms late and the second throws, so a list built in order of
    // completion would not match. The thrown text "boom" is not passed on: that place shows "?"
    // and "failed". The 302 counts as reached without being followed.
    f.transport.answers = {
        {f.services[0].url,
         [] {
             std::this_thread::sleep_for(200ms);
             return status(200);
         }},
        {f.services[1].url,
         []() -> std::expected<HttpResponse, TransportError> { throw std::runtime_error("boom"); }},
        {f.services[2].url, [] { return status(302); }},
    };
    const auto checks = check_services(*f.settings, f.transport, f.services, {});
    ASSERT_TRUE(checks);
    const std::vector<ProxyCheck> expected{
        {"One", true, std::nullopt, std::nullopt},
        {"?", false, std::nullopt, "failed"},
        {"Three", true, std::nullopt, std::nullopt},
    };
    EXPECT_EQ(*checks, expected);
}

TEST(ProxyCheck, ErrorsPassTheRedactor) {
    CheckFixture f;
    f.transport.answers = {
        {f.services[0].url,
         [] { return std::unexpected(TransportError::failed("bad key sk-proj-abcdefgh12345 refused")); }},
        {f.services[1].url,
         [] { return std::unexpected(TransportError::failed("failure mentions hunter2-password")); }},
        {f.services[2].url,
         [] {
             return std::unexpected(TransportError::proxy("the proxy p.test:1 refused the connection (x)"));
         }},
    };
    // Only the second message depends on this list. The key in the first is found by its
    // "sk-proj-" form, and the third holds no secret and must come through unchanged, proxy
    // address included.
    const std::vector<std::string> secrets{"hunter2-password"};
    const auto checks = check_services(*f.settings, f.transport, f.services, secrets);
    ASSERT_TRUE(checks);
    EXPECT_EQ((*checks)[0].error, "bad key [redacted] refused");
    EXPECT_EQ((*checks)[1].error, "failure mentions [redacted]");
    EXPECT_EQ((*checks)[2].error, "the proxy p.test:1 refused the connection (x)");
}

}  // namespace
}  // namespace quorvale::net
