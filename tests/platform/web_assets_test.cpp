/*
 * Checks the table of web pages built into the program, using the fixture pages as its content. A
 * request is resolved to an asset, whose stored bytes are then expanded and compared with the
 * source file. The table also carries scripts to inject and their hashes for the content security
 * policy, which are recomputed here with OpenSSL.
 */
#include "platform/web_assets.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/fixture_pages.hpp"
#include "support/fixtures.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::platform {
namespace {

using testing::fixture_pages;

// Builds a policy source by hashing the exact bytes of the script, encoding the digest as base64
// and putting it in single quotes. A single changed byte, even a line ending, gives another hash.
std::string policy_hash(const std::string& source) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(source.data(), source.size(), digest, &length, EVP_sha256(), nullptr);
    // The 32 digest bytes encode to 44 characters, and EVP_EncodeBlock adds a terminating zero
    // that its return value does not count.
    unsigned char encoded[64] = {};
    const int written = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
    return "'sha256-" +
           std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(written)) + "'";
}

// The query and fragment play no part in the lookup, and escapes are decoded before it, so
// set%74ings finds settings. A name without an extension can match its .html page or the index of
// its folder, and an unknown path gets the start page.
TEST(PageRequest, FollowsTheServingRulesInOrder) {
    const struct {
        const char* request;
        const char* served;
    } cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/settings", "/settings.html"},
        {"/settings.html?tab=models", "/settings.html"},
        {"/settings.html#top", "/settings.html"},
        {"/nested/", "/nested/index.html"},
        {"/nested", "/nested/index.html"},
        {"/set%74ings.html", "/settings.html"},
        {"/assets/probe.js", "/assets/probe.js"},
        {"/no/such/page", "/index.html"},
        {"settings.html", "/settings.html"},
    };
    for (const auto& item : cases) {
        const WebAsset* asset = resolve_page_request(fixture_pages(), item.request);
        ASSERT_NE(asset, nullptr) << item.request;
        EXPECT_EQ(asset->path, item.served) << item.request;
    }
}

// A bad hex digit, a cut-off escape and an encoded zero byte give nullptr, not the start page that
// an unknown path gets.
TEST(PageRequest, MalformedEscapesAnswerNothing) {
    for (const char* request : {"/a%zz", "/a%4", "/a%00b"}) {
        EXPECT_EQ(resolve_page_request(fixture_pages(), request), nullptr) << request;
    }
    EXPECT_EQ(percent_decode("a%2Fb%20c").value(), "a/b c");
}

TEST(AssetTable, StoresEveryFileCompressedWithItsType) {
    const auto& table = fixture_pages();
    const struct {
        const char* path;
        const char* type;
    } cases[] = {
        {"/index.html", "text/html"},
        {"/assets/probe.js", "text/javascript"},
        {"/assets/style.css", "text/css"},
        {"/assets/font.woff2", "application/font-woff"},
    };
    for (const auto& item : cases) {
        const WebAsset* asset = table.find(item.path);
        ASSERT_NE(asset, nullptr) << item.path;
        EXPECT_EQ(asset->content_type, item.type);
        const auto expanded = expand_asset(*asset);
        ASSERT_TRUE(expanded.has_value()) << item.path;
        EXPECT_EQ(*expanded, testing::read_file(testing::fixture_path(std::string("pages") + item.path)));
    }
    EXPECT_EQ(table.find("/missing.html"), nullptr);
    // The count catches a fixture file that was left out of the table or added to it unnoticed.
    EXPECT_EQ(table.assets.size(), 6u);
}

TEST(AssetTable, DamagedStreamIsNotExpanded) {
    WebAsset damaged{"/x.html", "text/html", "not brotli at all", 40};
    EXPECT_FALSE(expand_asset(damaged).has_value());
}

TEST(AssetTable, PolicyHashesAreThoseOfTheInjectedScripts) {
    const auto& table = fixture_pages();
    const std::vector<std::pair<std::string_view, std::string>> scripts = {
        {"bridge", testing::read_file(QUORVALE_BRIDGE_SCRIPT)},
        {"pointer_watch", testing::read_file(QUORVALE_POINTER_WATCH_SCRIPT)},
    };
    ASSERT_EQ(table.injected_scripts.size(), scripts.size());
    // The loop below indexes these lists side by side, so their lengths must match first. Order
    // matters too: hash and script belong together by position.
    ASSERT_EQ(table.script_hashes.size(), scripts.size());
    std::vector<std::string_view> hashes;
    for (std::size_t index = 0; index < scripts.size(); ++index) {
        EXPECT_EQ(table.injected_scripts[index].name, scripts[index].first);
        EXPECT_EQ(table.injected_scripts[index].source, scripts[index].second);
        EXPECT_EQ(table.script_hashes[index], policy_hash(scripts[index].second));
        // The prefix with its quote takes 8 characters, the base64 text 44 and the closing quote
        // 1.
        EXPECT_EQ(table.script_hashes[index].size(), 53u);
        hashes.push_back(table.script_hashes[index]);
    }
    // Every HTML page at the top has its own list, and every list is empty.
    ASSERT_EQ(table.page_hashes.size(), 2u);
    for (const PageHashList& list : table.page_hashes) {
        EXPECT_TRUE(list.hashes.empty()) << list.page;
        // With no hashes of its own, a page is left with those of the injected scripts, in the
        // same order.
        EXPECT_EQ(table.hashes_for(list.page), hashes);
    }
}

}  // namespace
}  // namespace quorvale::platform
