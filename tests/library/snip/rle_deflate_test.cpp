#include "library/snip/rle_deflate.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace quorvale::library {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Inflates a raw deflate stream; empty, with `ended` false, unless it ends where its last block says.
Bytes inflate_raw(const Bytes& stream, bool& ended) {
    z_stream inflater{};
    ended = false;
    if (inflateInit2(&inflater, -15) != Z_OK) {
        return {};
    }
    Bytes out(1 << 16);
    inflater.next_in = const_cast<Bytef*>(stream.data());
    inflater.avail_in = static_cast<uInt>(stream.size());
    int result = Z_OK;
    while (result == Z_OK) {
        if (inflater.total_out == out.size()) {
            out.resize(out.size() * 2);
        }
        inflater.next_out = out.data() + inflater.total_out;
        inflater.avail_out = static_cast<uInt>(out.size() - inflater.total_out);
        result = inflate(&inflater, Z_NO_FLUSH);
    }
    out.resize(inflater.total_out);
    ended = result == Z_STREAM_END && inflater.avail_in == 0;
    inflateEnd(&inflater);
    return out;
}

// zlib's own run-length deflate of the same bytes, as one stream.
Bytes zlib_rle(const Bytes& data) {
    z_stream deflater{};
    deflateInit2(&deflater, 1, Z_DEFLATED, -15, 8, Z_RLE);
    Bytes out(deflateBound(&deflater, data.size()));
    deflater.next_in = const_cast<Bytef*>(data.data());
    deflater.avail_in = static_cast<uInt>(data.size());
    deflater.next_out = out.data();
    deflater.avail_out = static_cast<uInt>(out.size());
    deflate(&deflater, Z_FINISH);
    out.resize(deflater.total_out);
    deflateEnd(&deflater);
    return out;
}

Bytes repeated(std::size_t count, std::uint8_t value) {
    return Bytes(count, value);
}

Bytes text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Filtered rows as a screen gives them: long runs of zeros (flat colour) between short noisy stretches.
Bytes desktop_like(std::size_t size) {
    std::mt19937 random(3);
    Bytes bytes;
    while (bytes.size() < size) {
        bytes.insert(bytes.end(), random() % 2000, 0);
        for (std::uint32_t i = random() % 40; i > 0; --i) {
            bytes.push_back(static_cast<std::uint8_t>(random() % 7 == 0 ? random() : random() % 3));
        }
    }
    bytes.resize(size);
    return bytes;
}

// A photo's grain after the sub filter: small differences, rarely repeated three times.
Bytes photo_like(std::size_t size) {
    std::mt19937 random(5);
    std::normal_distribution<double> grain(0, 6);
    Bytes bytes(size);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(static_cast<int>(grain(random)));
    }
    return bytes;
}

Bytes noise(std::size_t size) {
    std::mt19937 random(9);
    Bytes bytes(size);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

Bytes two_values(std::size_t size) {
    std::mt19937 random(13);
    Bytes bytes(size);
    for (auto& byte : bytes) {
        byte = random() % 2 == 0 ? 'a' : 'b';
    }
    return bytes;
}

struct Input {
    std::string name;
    Bytes bytes;
};

std::vector<Input> inputs() {
    return {
        {"nothing", {}},
        {"one byte", text("a")},
        {"a run from the first byte, which has none before it", repeated(5, 'a')},
        {"the shortest run, three", text("xaaa")},
        {"two equal bytes, no run", text("xaab")},
        {"the longest run", repeated(259, 'r')},
        {"a run one past the longest", repeated(260, 'r')},
        {"runs only, many blocks' worth", repeated(5'000'000, 0)},
        {"fixed codes pay for a few bytes", text("just a few bytes of text")},
        {"noise, stored", noise(100'000)},
        {"two values", two_values(70'000)},
        {"desktop-like, several blocks", desktop_like(3'000'000)},
        {"photo-like, several blocks", photo_like(300'000)},
    };
}

Bytes deflated(const std::vector<Bytes>& parts) {
    RleDeflater deflater;
    Bytes out;
    std::size_t used = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        deflater.deflate(parts[i], i + 1 == parts.size(), out, used);
    }
    out.resize(used);
    return out;
}

TEST(RleDeflate, EveryInputInflatesToItself) {
    for (const auto& [name, bytes] : inputs()) {
        bool ended = false;
        EXPECT_TRUE(inflate_raw(deflated({bytes}), ended) == bytes) << name;
        EXPECT_TRUE(ended) << name;
    }
}

// The frozen screen's bands are deflated apart and joined: each but the last ends open, on a byte.
TEST(RleDeflate, PartsDeflatedOneAfterAnotherJoinIntoOneStream) {
    RleDeflater reused;
    for (const auto& [name, bytes] : inputs()) {
        const std::size_t third = bytes.size() / 3;
        const std::vector<Bytes> parts{Bytes(bytes.begin(), bytes.begin() + third),
                                       Bytes(bytes.begin() + third, bytes.end() - third),
                                       Bytes(bytes.end() - third, bytes.end())};
        Bytes stream;
        std::size_t used = 0;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            reused.deflate(parts[i], i + 1 == parts.size(), stream, used);
        }
        stream.resize(used);
        bool ended = false;
        EXPECT_TRUE(inflate_raw(stream, ended) == bytes) << name;
        EXPECT_TRUE(ended) << name;
    }
}

TEST(RleDeflate, ItAppendsAfterWhatTheBufferHolds) {
    Bytes out = text("IDAT");
    std::size_t used = out.size();
    RleDeflater deflater;
    deflater.deflate(text("appended"), true, out, used);
    out.resize(used);
    ASSERT_EQ(Bytes(out.begin(), out.begin() + 4), text("IDAT"));
    bool ended = false;
    EXPECT_EQ(inflate_raw(Bytes(out.begin() + 4, out.end()), ended), text("appended"));
    EXPECT_TRUE(ended);
}

// It matches the runs zlib's run-length strategy matches, in blocks as long as zlib's: only the codes'
// bits may differ, so a file comes out no more than a hair larger than zlib's.
TEST(RleDeflate, ItCompressesAsWellAsZlibsRunLengthStrategy) {
    for (const auto& [name, bytes] : inputs()) {
        const double ours = static_cast<double>(deflated({bytes}).size());
        const double zlib = static_cast<double>(zlib_rle(bytes).size());
        EXPECT_LE(ours, zlib * 1.001 + 2) << name;
    }
}

}  // namespace
}  // namespace quorvale::library
