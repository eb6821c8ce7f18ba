/*
 * Checks what the page server answers for built-in pages and for local files. serve_page looks up
 * a path in a table of pages and adds the content security policy to the page itself. Local files
 * go through an AssetScope: allow admits single files, open_asset_file opens an admitted one, and
 * serve_asset_file gives its bytes or a refusal. The tests change links and files on disk to show
 * that only admitted content is returned.
 */
#include "platform/page_server.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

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
    // Every script the shell injects is allowed by its hash.
    std::string allowed = std::string(policy) + "; script-src 'self'";
    for (std::string_view hash : table.script_hashes) {
        allowed += " " + std::string(hash);
    }
    // With two or more hashes the loop above also checks their order and the space between them.
    ASSERT_GE(table.script_hashes.size(), 2U);
    EXPECT_EQ(page.content_security_policy, allowed);

    const PageResponse script = serve_page(table, policy, "/assets/probe.js");
    EXPECT_EQ(script.status, 200);
    // The policy belongs to the HTML page; a script it loads carries none.
    EXPECT_TRUE(script.content_security_policy.empty());
    EXPECT_NE(script.body.find("window.moduleRan = true"), std::string::npos);

    // %zz is no valid escape, and the path is answered like one that does not exist.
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
    // Neither a missing file nor a whole folder can be admitted, so admitting one file does not
    // open its neighbours.
    EXPECT_FALSE(scope.allow(folder.path()).has_value());

    // The request is escaped as in an address: %20 has to become a space before the path is
    // compared with the admitted file.
    const std::string escaped = folder.path().string() + "/shot%201.png";
    const PageResponse served = serve_asset_file(scope, escaped);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.content_type, "image/png");
    EXPECT_EQ(served.body, "PNG bytes");

    // The link and the path with .. both lead to other.png, which was not admitted. The relative
    // path is refused as well, with the same status and message.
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

// Another program swaps the admitted file for a link to a file outside the scope and back, as fast as it
// can, while the page asks for it: the link's target is never what answers.
TEST(PageServer, AFileSwappedForALinkIsNeverServedFromWhereTheLinkPoints) {
    testing::TempDir folder;
    const auto shot = folder.path() / "shot-00m01s.png";
    const auto kept = folder.path() / "kept.png";
    const auto outside = folder.path() / "outside.txt";
    testing::write_file(kept, "PNG bytes");
    testing::write_file(outside, "secret");
    // A hard link gives the same file a second name, so every swap back restores that file and not
    // a copy of it.
    ASSERT_EQ(::link(kept.c_str(), shot.c_str()), 0);
    AssetScope scope;
    ASSERT_TRUE(scope.allow(shot).has_value());

    std::atomic<bool> swapping{true};
    std::jthread swapper([&] {
        const auto link = folder.path() / "swap-link";
        const auto real = folder.path() / "swap-real";
        // Each replacement is made under another name and then renamed over the shot, which
        // happens in one step: the path names either the file or the link and is not missing in
        // between.
        while (swapping) {
            (void)::symlink(outside.c_str(), link.c_str());
            (void)std::rename(link.c_str(), shot.c_str());
            (void)::link(kept.c_str(), real.c_str());
            (void)std::rename(real.c_str(), shot.c_str());
        }
    });
    int leaked = 0;
    // Only counted for the printed line: a request that meets the link may be refused, so no
    // number of served files is required.
    int served = 0;
    constexpr int requests = 4000;
    for (int request = 0; request < requests; ++request) {
        const PageResponse answer = serve_asset_file(scope, shot.string());
        // Looks at the body whatever the status, so the other file's content would count even in a
        // refusal.
        leaked += answer.body == "secret" ? 1 : 0;
        served += answer.status == 200 ? 1 : 0;
        if (answer.status == 200) {
            EXPECT_EQ(answer.body, "PNG bytes");
        }
    }
    // The loop watches only this flag, so it must be cleared before the join, or the join would
    // wait forever. The thread has to end before the folder it works in is removed.
    swapping = false;
    swapper.join();
    EXPECT_EQ(leaked, 0);
    std::printf("of %d requests during the swaps, %d served the admitted file and %d the link's target\n",
                requests, served, leaked);
}

TEST(PageServer, AnAdmittedFileIsOpenedOnceAsARegularFileAndServedFromThatDescriptor) {
    testing::TempDir folder;
    const auto shot = folder.path() / "shot.png";
    testing::write_file(shot, "PNG bytes");
    AssetScope scope;
    ASSERT_TRUE(scope.allow(shot).has_value());

    auto opened = open_asset_file(scope, shot.string());
    ASSERT_TRUE(std::holds_alternative<AssetFile>(opened));
    AssetFile& file = std::get<AssetFile>(opened);
    EXPECT_EQ(file.size, 9u);
    EXPECT_EQ(file.content_type, "image/png");
    // What the path names afterwards changes nothing for the opened file.
    testing::write_file(folder.path() / "other.png", "other");
    // The rename puts another file under the path, while the open descriptor keeps the first one
    // readable.
    std::filesystem::rename(folder.path() / "other.png", shot);
    char bytes[16] = {};
    // Nine of the 16 zeroed bytes are filled, so a zero follows the text and ends it for the
    // comparison below.
    EXPECT_EQ(::pread(file.fd.get(), bytes, sizeof bytes, 0), 9);
    EXPECT_EQ(std::string_view(bytes), "PNG bytes");

    // A folder in its place is not served.
    std::filesystem::remove(shot);
    std::filesystem::create_directory(shot);
    // The path is still admitted, so the answer is 404 for something that is no regular file, not
    // 403.
    EXPECT_EQ(serve_asset_file(scope, shot.string()).status, 404);
}

}  // namespace
}  // namespace quorvale::platform
