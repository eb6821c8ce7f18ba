/*
 * Writes small hand-built MP4 files and checks the creation time and length in milliseconds that
 * m4a_duration reads from them. The helpers nest as the format does: be lays out the numbers, box
 * and large_box put a header in front of a payload, and the mvhd builders fill the header that
 * carries the times. The fixture's of stores the bytes in a temporary folder and parses them from
 * disk. Broken, oversized or linked input must give nullopt, not a guess.
 */
#include "storage/m4a_duration.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// The most significant byte comes out first, as MP4 wants it: be(1, 4) gives 00 00 00 01.
std::string be(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return out;
}

// The size counts the 8 header bytes as well as the payload, so an empty box has size 8.
std::string box(std::string_view type, std::string_view payload) {
    return be(8 + payload.size(), 4) + std::string(type) + std::string(payload);
}

// Size 1 in the 32-bit field announces a 64-bit size after the type, which makes the header 16
// bytes long.
std::string large_box(std::string_view type, std::string_view payload) {
    return be(1, 4) + std::string(type) + be(16 + payload.size(), 8) + std::string(payload);
}

// One version byte, three flag bytes, then 32-bit creation, modification, timescale and duration.
// With the 80 bytes after them the payload is 100 bytes and the box 108, a figure MoovLimits
// counts on.
std::string mvhd_v0(std::uint32_t creation, std::uint32_t timescale, std::uint32_t duration) {
    return box("mvhd", std::string(1, '\0') + std::string(3, '\0') + be(creation, 4) + be(0, 4) +
                           be(timescale, 4) + be(duration, 4) + std::string(80, '\0'));
}

// Version 1 widens both dates and the duration to 64 bits, while the timescale stays at 32.
std::string mvhd_v1(std::uint64_t creation, std::uint32_t timescale, std::uint64_t duration) {
    return box("mvhd", std::string(1, '\1') + std::string(3, '\0') + be(creation, 8) + be(0, 8) +
                           be(timescale, 4) + be(duration, 8) + std::string(80, '\0'));
}

const std::string ftyp = box("ftyp", "M4A \0\0\0\0M4A mp42isom");
const std::string trak = box("trak", box("tkhd", std::string(84, '\0')));

class M4aDuration : public ::testing::Test {
protected:
    // Each call writes to the same path, so a test can check many inputs in turn.
    std::optional<MovieTimes> of(const std::string& bytes) {
        write_file(dir_ / "audio.m4a", bytes);
        return m4a_duration(dir_ / "audio.m4a");
    }
    TempDir dir_;
};

// The duration is in timescale units: 480000 / 48000 is 10 s, so 10'000 ms. The creation value
// comes back unchanged, above the signed 32-bit range in the first case and above 32 bits in the
// second. An mvhd may follow a trak, and a moov may follow the mdat.
TEST_F(M4aDuration, ReadsVersion0And1Headers) {
    EXPECT_EQ(of(ftyp + box("moov", mvhd_v0(3'800'000'000u, 48000, 480000) + trak) + box("mdat", "xx")),
              (MovieTimes{3'800'000'000u, 10'000}));
    EXPECT_EQ(of(ftyp + box("moov", trak + mvhd_v1(1ull << 40, 44100, 44100ull * 3600)) + box("mdat", "")),
              (MovieTimes{1ull << 40, 3'600'000}));
    EXPECT_EQ(of(ftyp + box("mdat", std::string(1000, 'a')) + box("moov", mvhd_v0(0, 1000, 1234))),
              (MovieTimes{0, 1234}));
}

TEST_F(M4aDuration, BoxSizesZeroAndOne) {
    // A "moov" of size 0 runs to the end of the file; so does an "mvhd" of size 0 inside it.
    EXPECT_EQ(of(ftyp + be(0, 4) + "moov" + mvhd_v0(1, 1000, 5000))->duration_ms, 5000u);
    // substr(4) drops the real size so that a zero can take its place, while the moov around it
    // keeps a correct one.
    const std::string mvhd = mvhd_v0(1, 1000, 7000);
    EXPECT_EQ(of(ftyp + box("moov", be(0, 4) + mvhd.substr(4)))->duration_ms, 7000u);
    // A 64-bit size is honoured when walking past a box, and for "moov" itself.
    EXPECT_EQ(
        of(ftyp + large_box("mdat", std::string(300, 'z')) + box("moov", mvhd_v0(1, 10, 20)))->duration_ms,
        2000u);
    EXPECT_EQ(of(ftyp + large_box("moov", mvhd_v0(1, 10, 30)))->duration_ms, 3000u);
    // Size 1 with fewer than 16 bytes left.
    EXPECT_EQ(of(ftyp + be(1, 4) + "free" + "abcd"), std::nullopt);
}

// Each input breaks one thing. The short version 0 header has 19 bytes where the fields up to the
// duration need 20, and UINT64_MAX units at timescale 1 no longer fit once multiplied by 1000.
TEST_F(M4aDuration, MalformedFilesGiveNothing) {
    EXPECT_EQ(of(""), std::nullopt);
    EXPECT_EQ(of("1234567"), std::nullopt);
    EXPECT_EQ(of(ftyp), std::nullopt);                                       // ends at the file end
    EXPECT_EQ(of(ftyp + box("moov", trak)), std::nullopt);                   // no mvhd
    EXPECT_EQ(of(ftyp + box("moov", mvhd_v0(1, 0, 480000))), std::nullopt);  // timescale 0
    EXPECT_EQ(of(ftyp + be(4, 4) + "free" + box("moov", mvhd_v0(1, 1, 1))), std::nullopt);  // below header
    EXPECT_EQ(of(ftyp + be(4000, 4) + "moov" + mvhd_v0(1, 1, 1)), std::nullopt);            // past the end
    EXPECT_EQ(of(ftyp + box("moov", box("mvhd", ""))), std::nullopt);                       // empty mvhd
    EXPECT_EQ(of(ftyp + box("moov", box("mvhd", std::string(19, '\0')))), std::nullopt);    // short v0
    EXPECT_EQ(of(ftyp + box("moov", box("mvhd", "\2" + std::string(40, '\0')))), std::nullopt);  // version 2
    EXPECT_EQ(of(ftyp + box("moov", mvhd_v1(0, 1, UINT64_MAX))), std::nullopt);  // milliseconds overflow
    EXPECT_EQ(of(ftyp + box("moov", std::string(4, '\0'))), std::nullopt);       // child under 8 bytes
}

TEST_F(M4aDuration, MoovLimits) {
    std::string many;
    // With 63 boxes in front, the moov is the 64th at the top level and is still found; one more
    // makes it the 65th and the search gives up.
    for (int i = 0; i < 63; ++i) {
        many += box("free", "");
    }
    EXPECT_EQ(of(many + box("moov", mvhd_v0(0, 1000, 1000)))->duration_ms, 1000u);
    EXPECT_EQ(of(many + box("free", "") + box("moov", mvhd_v0(0, 1000, 1000))), std::nullopt);

    // The 108 bytes of mvhd, the 8 of this box's header and its zeros add up to a moov payload of
    // exactly 1 MiB. One further byte is refused.
    const std::string padding = box("free", std::string(1024 * 1024 - 8 - 108, '\0'));
    const std::string at_limit = box("moov", mvhd_v0(0, 1000, 2000) + padding);
    ASSERT_EQ(at_limit.size(), 8u + 1024 * 1024);
    EXPECT_EQ(of(ftyp + at_limit)->duration_ms, 2000u);
    EXPECT_EQ(of(ftyp + box("moov", mvhd_v0(0, 1000, 2000) + padding + "x")), std::nullopt);
}

TEST_F(M4aDuration, OnlyRegularFiles) {
    write_file(dir_ / "real.m4a", ftyp + box("moov", mvhd_v0(0, 1000, 1000)));
    fs::create_symlink(dir_ / "real.m4a", dir_ / "link.m4a");
    // The target has to parse by itself, otherwise the nullopt for the link would prove nothing
    // about links.
    EXPECT_TRUE(m4a_duration(dir_ / "real.m4a"));
    EXPECT_EQ(m4a_duration(dir_ / "link.m4a"), std::nullopt);
    EXPECT_EQ(m4a_duration(dir_ / "missing.m4a"), std::nullopt);
    EXPECT_EQ(m4a_duration(dir_.path()), std::nullopt);
}

}  // namespace
}  // namespace quorvale::storage
