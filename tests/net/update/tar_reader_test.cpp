/*
 * Feeds read_tar() with archives built in memory and checks which entries come out and which
 * archives are refused. The good archives show how paths, modes, links and long names are taken
 * over; each refusal case breaks one rule and expects its reason. The rule for links is also
 * tested directly through safe_link_target().
 */
#include "net/update/tar_reader.hpp"

#include <gtest/gtest.h>

#include "support/tar_builder.hpp"

namespace quorvale::net::update {
namespace {

using testing::TarBuilder;
using Type = TarEntry::Type;

ServiceResult<std::vector<TarEntry>> read(const std::string& archive) {
    return read_tar(testing::as_bytes(archive));
}

std::string content_of(const TarEntry& entry) {
    return {reinterpret_cast<const char*>(entry.content.data()), entry.content.size()};
}

TEST(TarReader, ReadsFilesFoldersAndLinksOfATree) {
    const std::string archive = TarBuilder()
                                    .folder("./")
                                    .folder("./bin/")
                                    .file("./bin/quorvale", "#!/bin/sh\n", 04755)
                                    .folder("./lib")
                                    .file("./lib/libx.so.1", "elf")
                                    .symlink("./lib/libx.so", "libx.so.1")
                                    .symlink("./bin/x", "../lib/libx.so")
                                    .finish();
    const auto entries = read(archive);
    ASSERT_TRUE(entries) << entries.error().text;
    // Seven entries go in and six come out: the root folder ./ is left out, and the other paths
    // lose their leading ./ and closing slash.
    ASSERT_EQ(entries->size(), 6u);
    EXPECT_EQ((*entries)[0].path, "bin");
    EXPECT_EQ((*entries)[0].type, Type::directory);
    EXPECT_EQ((*entries)[1].path, "bin/quorvale");
    EXPECT_EQ((*entries)[1].mode, 0755u);  // set-user-id is dropped
    EXPECT_EQ(content_of((*entries)[1]), "#!/bin/sh\n");
    EXPECT_EQ((*entries)[4].type, Type::symlink);
    EXPECT_EQ((*entries)[4].link_target, "libx.so.1");
    EXPECT_EQ((*entries)[5].link_target, "../lib/libx.so");
}

TEST(TarReader, LongNamesComeFromPaxAndGnuHeaders) {
    // These 181 characters do not fit the 100-byte name field of a tar header, so the name travels
    // in an extra header before its entry. Such headers do not count as entries themselves.
    const std::string deep = std::string(120, 'a') + "/" + std::string(60, 'b');
    const std::string archive =
        TarBuilder().pax_path(deep).file("short", "1").gnu_long_name(deep + "2").file("short2", "2").finish();
    const auto entries = read(archive);
    ASSERT_TRUE(entries) << entries.error().text;
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].path, deep);
    EXPECT_EQ((*entries)[1].path, deep + "2");
}

// The reason is given without the prefix that the test adds for every case.
struct Refusal {
    std::string name;
    std::string archive;
    std::string reason;
};

class TarReaderRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(TarReaderRefusal, IsDamagedWithItsReason) {
    const auto entries = read(GetParam().archive);
    ASSERT_FALSE(entries);
    EXPECT_EQ(entries.error().text, "the update package is damaged: " + GetParam().reason);
}

// Works on its own copy, so good stays intact; flipping the lowest bit changes the byte whatever
// its value.
std::string with_byte_changed(std::string archive, std::size_t offset) {
    archive[offset] = static_cast<char>(archive[offset] ^ 1);
    return archive;
}

// The header takes bytes 0 to 511 and the 700 bytes of content run from 512 to 1,211. Offset 10
// thus hits the name in the header, while 600 and a cut at 900 fall inside the content.
const std::string good = TarBuilder().file("bin/quorvale", std::string(700, 'x')).finish();

// Paths are judged by where they lead: bin/../../x climbs one folder above the root, and PaxDotDot
// fails on its pax path although the header's own name is harmless. A hard link is refused even
// when it points inside the package.
INSTANTIATE_TEST_SUITE_P(
    Cases, TarReaderRefusal,
    ::testing::Values(
        Refusal{"Absolute", TarBuilder().file("/etc/passwd", "x").finish(),
                "an entry's path leads out of the package"},
        Refusal{"DotDot", TarBuilder().file("bin/../../x", "x").finish(),
                "an entry's path leads out of the package"},
        Refusal{"PaxDotDot", TarBuilder().pax_path("../x").file("x", "x").finish(),
                "an entry's path leads out of the package"},
        Refusal{"AbsoluteLink", TarBuilder().symlink("bin/sh", "/bin/sh").finish(),
                "a link leads out of the package"},
        Refusal{"ClimbingLink", TarBuilder().symlink("bin/up", "../..").finish(),
                "a link leads out of the package"},
        Refusal{"LinkThroughALink", TarBuilder().symlink("a/b", "c/../../..").finish(),
                "a link leads out of the package"},
        Refusal{"HardLink", TarBuilder().entry("bin/y", '1', {}, "bin/x").finish(), "it holds a hard link"},
        Refusal{"Device", TarBuilder().entry("dev/null", '3').finish(),
                "it holds an entry that is neither a file, a folder nor a link"},
        Refusal{"Fifo", TarBuilder().entry("fifo", '6').finish(),
                "it holds an entry that is neither a file, a folder nor a link"},
        Refusal{"HeaderChanged", with_byte_changed(good, 10), "an entry's header checksum is wrong"},
        Refusal{"CutInsideContent", good.substr(0, 900), "it ends inside an entry"},
        Refusal{"NoEnd", TarBuilder().file("a", "x").bytes(), "it ends before its last entry"},
        Refusal{"Empty", std::string(), "it ends before its last entry"}),
    [](const auto& info) { return info.param.name; });

TEST(TarReader, ChangedContentIsNotTheReadersConcern) {
    // Only the signature notices a changed byte of a file; the reader still reads the archive.
    EXPECT_TRUE(read(with_byte_changed(good, 600)));
}

// A link resolves from its own folder: a/b/c may climb two folders to the root and then enter d/e,
// but x at the root may not climb at all. A .. after a name, as in d/../e, is refused although it
// reads as a/e, since d could itself be a link leading elsewhere.
TEST(SafeLinkTarget, AllowsOnlyTargetsThatStayInside) {
    EXPECT_TRUE(safe_link_target("lib/libx.so", "libx.so.1"));
    EXPECT_TRUE(safe_link_target("bin/x", "../lib/x"));
    EXPECT_TRUE(safe_link_target("a/b/c", "../../d/./e"));
    EXPECT_FALSE(safe_link_target("x", "../x"));
    EXPECT_FALSE(safe_link_target("a/b", "d/../e"));
    EXPECT_FALSE(safe_link_target("a/b", "/a"));
    EXPECT_FALSE(safe_link_target("a/b", ""));
    EXPECT_FALSE(safe_link_target("../a", "b"));
}

}  // namespace
}  // namespace quorvale::net::update
