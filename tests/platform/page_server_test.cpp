#include "platform/page_server.hpp"

#include <gtest/gtest.h>

#include "support/fixture_pages.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::platform {
namespace {

constexpr std::string_view policy = "default-src 'self'; object-src 'none'";

TEST(PageServer, PagesCarryThePolicyWithTheScriptDirective) {
    const auto& table = testing::fixture_pages();
    const PageResponse page = serve_page(table, policy, "/settings");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.content_type, "text/html");
    EXPECT_EQ(page.content_security_policy,
              std::string(policy) + "; script-src 'self' " + std::string(table.script_hashes[0]));

    const PageResponse script = serve_page(table, policy, "/assets/probe.js");
    EXPECT_EQ(script.status, 200);
    EXPECT_TRUE(script.content_security_policy.empty());
    EXPECT_NE(script.body.find("window.moduleRan = true"), std::string::npos);

    EXPECT_EQ(serve_page(table, policy, "/bad%zz").status, 404);
}

TEST(PageServer, LocalFilesOnlyInsideTheScope) {
    testing::TempDir folder;
    const auto allowed = folder.path() / "shot 1.png";
    const auto other = folder.path() / "other.png";
    testing::write_file(allowed, "PNG bytes");
    testing::write_file(other, "secret");
    std::filesystem::create_directory(folder.path() / "sub");
    std::filesystem::create_symlink(other, folder.path() / "sub" / "link.png");

    AssetScope scope;
    ASSERT_TRUE(scope.allow(allowed).has_value());
    EXPECT_FALSE(scope.allow(folder.path() / "missing.png").has_value());
    EXPECT_FALSE(scope.allow(folder.path()).has_value());

    const std::string escaped = folder.path().string() + "/shot%201.png";
    const PageResponse served = serve_asset_file(scope, escaped);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.content_type, "image/png");
    EXPECT_EQ(served.body, "PNG bytes");

    for (const std::string& refused :
         {other.string(), folder.path().string() + "/sub/link.png",
          folder.path().string() + "/sub/../other.png", std::string("relative.png")}) {
        const PageResponse answer = serve_asset_file(scope, refused);
        EXPECT_EQ(answer.status, 403) << refused;
        EXPECT_TRUE(answer.body.starts_with("asset protocol not configured to allow the path: "))
            << answer.body;
    }
    // A link into the scope reaches the admitted file itself.
    std::filesystem::create_symlink(allowed, folder.path() / "sub" / "in.png");
    EXPECT_EQ(serve_asset_file(scope, folder.path().string() + "/sub/in.png").status, 200);
}

}  // namespace
}  // namespace quorvale::platform
