/*
 * Tests the reading of MP4 boxes from regions put together by hand as byte strings. A walker
 * splits a region into box headers, either from bytes in memory or through a read callback that
 * fetches parts of a larger file. On top of it, find_box() gets the payload of one child box, and
 * parse_movie_header() decodes such a payload in its 32-bit and 64-bit forms.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/mp4/box_walker.hpp"

namespace quorvale::audio::mp4 {
namespace {

using base::AppError;

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

// Writes the lowest `width` bytes, highest first: be(7, 4) gives 00 00 00 07.
std::string be(std::uint64_t value, int width) {
    std::string out;
    for (int i = width - 1; i >= 0; --i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return out;
}

// The size field counts its own 4 bytes and the 4 of the type, so a payload of 4 bytes makes a box
// of size 12.
std::string box(std::string_view type, std::string_view payload) {
    return be(8 + payload.size(), 4) + std::string(type) + std::string(payload);
}

// The types and sizes of the boxes a walk finds, then "!" and the failure's text when it fails.
std::string walk(std::string_view region, BoxWalker::Tail tail = BoxWalker::Tail::damage) {
    const auto bytes = bytes_of(region);
    BoxWalker walker(bytes, tail);
    std::string found;
    while (true) {
        // The result has two layers: an error for a damaged region, and an empty value at its
        // regular end.
        auto next = walker.next();
        if (!next) {
            EXPECT_EQ(next.error().kind(), AppError::Kind::AudioInvalid);
            return found + "!" + std::string(next.error().text());
        }
        if (!*next) {
            EXPECT_TRUE(walker.at_end());
            return found;
        }
        found += to_string((*next)->type) + std::to_string((*next)->size) + " ";
    }
}

TEST(BoxWalker, SplitsARegionIntoItsBoxes) {
    struct Case {
        const char* name;
        std::string region;
        BoxWalker::Tail tail;
        std::string expected;
    };
    const std::string two = box("ftyp", "abcd") + box("free", "");
    // A size of 0 takes the rest of the region, here 8 + 3 = 11 bytes. A size of 1 moves the real
    // size into 8 bytes after the type, so that header has 16 bytes and the box 16 + 4 = 20. Sizes
    // 7 and 9 are one below the header and one past the end of an 8-byte region. Leftover bytes
    // too few for a header are an error with the damage tail and ignored with the padding tail.
    const std::vector<Case> cases{
        {"empty", "", BoxWalker::Tail::damage, ""},
        {"two boxes", two, BoxWalker::Tail::damage, "ftyp12 free8 "},
        {"size 0 runs to the end", two + be(0, 4) + "mdat" + "xyz", BoxWalker::Tail::damage,
         "ftyp12 free8 mdat11 "},
        {"64-bit size", be(1, 4) + "mdat" + be(20, 8) + "abcd", BoxWalker::Tail::damage, "mdat20 "},
        {"64-bit size without room for it", be(1, 4) + "mdat" + "abcd", BoxWalker::Tail::damage,
         "!truncated box header"},
        {"size below the header", be(7, 4) + "free", BoxWalker::Tail::damage, "!box size out of range"},
        {"size past the end", be(9, 4) + "free", BoxWalker::Tail::damage, "!box size out of range"},
        {"stray bytes inside a box", two + "abc", BoxWalker::Tail::damage,
         "ftyp12 free8 !truncated box header"},
        {"padding at the top level", two + "abcdefg", BoxWalker::Tail::padding, "ftyp12 free8 "},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(walk(test.region, test.tail), test.expected);
    }
}

TEST(BoxWalker, ReadsOnlyTheHeadersAndPassesReadFailuresOn) {
    const std::string file = box("ftyp", "M4A ") + box("mdat", std::string(100000, 'x')) + box("moov", "m");
    std::uint64_t read = 0;
    bool fail_reads = false;
    // Captures by reference, so setting `fail_reads` later also affects reads made through this
    // same callback.
    const ReadAt read_at = [&](std::uint64_t offset, std::span<std::uint8_t> into) -> base::Status {
        if (fail_reads) {
            return base::fail(base::app_error_from_io(base::IoErrorKind::InputOutputError));
        }
        std::memcpy(into.data(), file.data() + offset, into.size());
        read += into.size();
        return {};
    };
    BoxWalker walker(read_at, file.size(), BoxWalker::Tail::padding);
    std::vector<std::string> types;
    std::optional<BoxHeader> movie;
    while (auto next = walker.next()) {
        if (!*next) {
            break;
        }
        types.push_back(to_string((*next)->type));
        // Overwritten for each box, so it ends up as the header of the last one, moov.
        movie = **next;
    }
    EXPECT_EQ(types, (std::vector<std::string>{"ftyp", "mdat", "moov"}));
    // At most 16 bytes for each of the three boxes, although the file holds more than 100000;
    // reading the mdat payload would go far past this.
    EXPECT_LE(read, 3U * 16U);
    EXPECT_EQ(read_payload(read_at, *movie), bytes_of("m"));

    fail_reads = true;
    BoxWalker failing(read_at, file.size());
    EXPECT_EQ(failing.next().error(), base::app_error_from_io(base::IoErrorKind::InputOutputError));
}

TEST(BoxWalker, FindsChildrenAndReadsMovieHeaders) {
    const std::string mvhd0 =
        std::string(1, '\0') + std::string(3, '\0') + be(7, 4) + be(0, 4) + be(1000, 4) + be(5000, 4);
    // Version 1 has 64-bit times and duration. 2^40 and 2^33 do not fit in 32 bits, so a value cut
    // short would show.
    const std::string mvhd1 = std::string(1, '\1') + std::string(3, '\0') + be(1ull << 40, 8) + be(0, 8) +
                              be(48000, 4) + be(1ull << 33, 8);
    // The wanted box comes second, so the search has to step over another one first.
    const auto moov = bytes_of(box("trak", "") + box("mvhd", mvhd0));
    const auto found = find_box(moov, fourcc("mvhd"));
    ASSERT_TRUE(found && *found);
    const auto header = parse_movie_header(**found);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->version, 0);
    EXPECT_EQ(header->creation_time, 7U);
    EXPECT_EQ(header->timescale, 1000U);
    EXPECT_EQ(header->duration, 5000U);
    // A box that is not there gives an empty result and not an error.
    EXPECT_EQ(find_box(moov, fourcc("udta")), std::nullopt);

    const auto wide = parse_movie_header(bytes_of(mvhd1));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->creation_time, 1ull << 40);
    EXPECT_EQ(wide->timescale, 48000U);
    EXPECT_EQ(wide->duration, 1ull << 33);
    // Version 0 needs 4 + 4 * 4 = 20 bytes up to its duration and version 1 needs 4 + 8 + 8 + 4 +
    // 8 = 32, so both inputs are one byte short.
    EXPECT_FALSE(parse_movie_header(bytes_of(mvhd0.substr(0, 19))));
    EXPECT_FALSE(parse_movie_header(bytes_of(mvhd1.substr(0, 31))));
    EXPECT_FALSE(parse_movie_header({}));
}

}  // namespace
}  // namespace quorvale::audio::mp4
