/*
 * Tests the parts of an update check that need no network: ordering versions, turning an HTTP
 * status and body into an offer, and wording a status. read_update_answer() gives an error for an
 * unusable answer, an empty optional when nothing newer is offered, and a handle otherwise, judged
 * here against the fixed running version 1.1.0.
 */
#include "net/update/update_answer.hpp"

#include <gtest/gtest.h>

#include "net/update/status_reason.hpp"
#include "net/update/version_order.hpp"

namespace quorvale::net::update {
namespace {

// For texts known to be valid only, as the result is dereferenced without a check.
ReleaseVersion version(std::string_view text) {
    return *parse_release_version(text);
}

TEST(ReleaseVersions, FollowSemanticVersionPrecedence) {
    const std::vector<std::string> ascending = {
        "0.9.9",      "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
        "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
        "1.0.0",      "1.0.1",        "1.2",           "1.10.0"};
    // Compares every pair in both orders, and each version with itself, which is not newer. The
    // list has beta.2 before beta.11 and 1.2 before 1.10.0 because numbers compare by value, not
    // by character.
    for (std::size_t lower = 0; lower < ascending.size(); ++lower) {
        for (std::size_t higher = 0; higher < ascending.size(); ++higher) {
            EXPECT_EQ(is_newer(version(ascending[higher]), version(ascending[lower])), higher > lower)
                << ascending[higher] << " against " << ascending[lower];
        }
    }
    EXPECT_FALSE(is_newer(version("1.2.0+linux"), version("1.2")));
}

TEST(ReleaseVersions, RefuseWhatIsNoVersion) {
    // Leading zeros are refused in prerelease numbers too, and the last text, too large for 64
    // bits, must fail instead of wrapping to a small number.
    for (const char* text : {"", "v1.2.3", "1..2", "1.2.", "01.2.3", "1.2.3-", "1.2.3-a..b", "1.2.3-01",
                             "1.2/3", "1.2.3.4.5", "1.2.3+", "99999999999999999999.0"}) {
        EXPECT_FALSE(parse_release_version(text)) << text;
    }
}

const ReleaseVersion running = version("1.1.0");

TEST(UpdateAnswer, NamesTheNewerRelease) {
    const auto found = read_update_answer(
        200, R"({"version":"1.2.0","url":"https://dl.test/q.tar","signature":"sig","notes":"x"})", running);
    // The outer result says that the answer could be read, the inner optional that it offers
    // something; both are checked before the handle is used. The extra notes field is ignored.
    ASSERT_TRUE(found);
    ASSERT_TRUE(*found);
    EXPECT_EQ(**found, (UpdateHandle{"1.2.0", "https://dl.test/q.tar", "sig"}));
}

TEST(UpdateAnswer, NoContentOrAnOlderReleaseMeansNone) {
    EXPECT_EQ(read_update_answer(204, "", running).value(), std::optional<UpdateHandle>());
    EXPECT_EQ(
        read_update_answer(200, R"({"version":"1.1.0","url":"https://dl.test/q","signature":"s"})", running).value(),
        std::optional<UpdateHandle>());
}

TEST(UpdateAnswer, RefusesWhatItCannotUse) {
    struct Case {
        std::uint16_t status;
        std::string body;
        std::string error;
    };
    const std::vector<Case> cases = {
        {500, "", "Update check failed with status: 500 Internal Server Error"},
        {404, "", "Update check failed with status: 404 Not Found"},
        {299, "", "Update check failed with status: 299"},
        {200, "not json", "the update server's answer is not valid"},
        {200, "[]", "the update server's answer is not valid"},
        {200, R"({"version":"1.2.0","url":"https://dl.test/q"})", "the update server's answer is not valid"},
        {200, R"({"version":12,"url":"https://dl.test/q","signature":"s"})",
         "the update server's answer is not valid"},
        {200, R"({"version":"new","url":"https://dl.test/q","signature":"s"})",
         "the update server named a version that is not valid"},
        {200, R"({"version":"1.2.0","url":"http://dl.test/q","signature":"s"})",
         "the update server named a package address that is not https"},
        {200, std::string(max_update_answer_bytes + 1, ' '), "the update server's answer is too large"},
    };
    // The oversized body is one byte over the limit and made of spaces, which is no JSON either;
    // its own message shows that the size is checked before parsing.
    for (const Case& c : cases) {
        const auto answer = read_update_answer(c.status, c.body, running);
        ASSERT_FALSE(answer) << c.body;
        EXPECT_EQ(answer.error().text, c.error);
    }
}

TEST(StatusReason, NamesTheStandardPhrase) {
    EXPECT_EQ(status_with_reason(404), "404 Not Found");
    EXPECT_EQ(status_with_reason(503), "503 Service Unavailable");
    EXPECT_EQ(status_with_reason(599), "599");
}

}  // namespace
}  // namespace quorvale::net::update
