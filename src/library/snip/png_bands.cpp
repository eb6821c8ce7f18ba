#include "library/snip/png_bands.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "base/failure.hpp"
#include "library/snip/rle_deflate.hpp"

namespace quorvale::library {
namespace {

// A band holds about this many filtered bytes: small enough for four threads to share a screen evenly,
// large enough that its deflate set-up and closing block cost nothing beside it.
constexpr std::size_t band_bytes = std::size_t{256} << 10;
constexpr unsigned max_threads = 4;
constexpr std::size_t chunk_head = 8;  // length and type

std::uint8_t filter_type(PngEncoding::Filter filter) {
    switch (filter) {
        case PngEncoding::Filter::sub:
            return 1;
        case PngEncoding::Filter::up:
            return 2;
        case PngEncoding::Filter::paeth:
            return 4;
        case PngEncoding::Filter::none:
        case PngEncoding::Filter::adaptive:
            break;
    }
    return 0;
}

// The two bytes zlib itself puts before a stream of this level and strategy, with a 32 KiB window.
std::array<std::uint8_t, 2> zlib_header(int level, int strategy) {
    const unsigned effort = strategy >= Z_HUFFMAN_ONLY || level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned header = (0x78U << 8) | (effort << 6);
    header += 31 - header % 31;
    return {static_cast<std::uint8_t>(header >> 8), static_cast<std::uint8_t>(header)};
}

void put_u32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

std::uint8_t paeth(int left, int above, int above_left) {
    const int guess = left + above - above_left;
    const int to_left = std::abs(guess - left);
    const int to_above = std::abs(guess - above);
    const int to_above_left = std::abs(guess - above_left);
    if (to_left <= to_above && to_left <= to_above_left) {
        return static_cast<std::uint8_t>(left);
    }
    return static_cast<std::uint8_t>(to_above <= to_above_left ? above : above_left);
}

// The sub filter of a row of RGBA pixels without their alpha bytes, into `out` after the type byte: two
// pixels a word, each byte less the one a pixel before it, stored as six bytes and two spare ones that
// the next row's bytes, or the buffer's slack, take.
void sub_filter_rgb(const std::uint8_t* row, std::uint32_t width, std::uint8_t* out) {
    out[0] = row[0];
    out[1] = row[1];
    out[2] = row[2];
    std::uint32_t x = 1;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t highs = 0x8080808080808080;
        for (; x + 2 <= width; x += 2) {
            std::uint64_t pixels = 0;
            std::uint64_t before = 0;
            std::memcpy(&pixels, row + std::size_t{x} * 4, 8);
            std::memcpy(&before, row + std::size_t{x} * 4 - 4, 8);
            // Bytewise subtraction: no borrow crosses from one byte into the next.
            const std::uint64_t difference =
                ((pixels | highs) - (before & ~highs)) ^ ((pixels ^ ~before) & highs);
            const std::uint64_t packed = (difference & 0xffffff) | ((difference >> 8) & 0xffffff000000);
            std::memcpy(out + std::size_t{x} * 3, &packed, 8);
        }
    }
    for (; x < width; ++x) {
        for (std::size_t c = 0; c < 3; ++c) {
            out[3 * x + c] = static_cast<std::uint8_t>(row[4 * x + c] - row[4 * x - 4 + c]);
        }
    }
}

// Filters one row of RGBA pixels straight into `out`, its filter type byte first, keeping the first
// `Channels` bytes of each pixel: the alpha bytes are left out on the way. `above` is the row before
// (none for the first, which sees zeros above it).
template <std::size_t Channels>
void filter_row(std::uint8_t type, const std::uint8_t* row, const std::uint8_t* above, std::uint32_t width,
                std::uint8_t* out) {
    *out++ = type;
    const auto left_of = [&](std::uint32_t x, std::size_t c) -> int {
        return x == 0 ? 0 : row[4 * x - 4 + c];
    };
    const auto above_of = [&](std::uint32_t x, std::size_t c) -> int {
        return above == nullptr ? 0 : above[4 * x + c];
    };
    const auto above_left_of = [&](std::uint32_t x, std::size_t c) -> int {
        return above == nullptr || x == 0 ? 0 : above[4 * x - 4 + c];
    };
    switch (type) {
        case 1:
            for (std::size_t c = 0; c < Channels; ++c) {
                out[c] = row[c];
            }
            for (std::uint32_t x = 1; x < width; ++x) {
                for (std::size_t c = 0; c < Channels; ++c) {
                    out[Channels * x + c] = static_cast<std::uint8_t>(row[4 * x + c] - row[4 * x - 4 + c]);
                }
            }
            return;
        case 2:
            for (std::uint32_t x = 0; x < width; ++x) {
                for (std::size_t c = 0; c < Channels; ++c) {
                    out[Channels * x + c] = static_cast<std::uint8_t>(row[4 * x + c] - above_of(x, c));
                }
            }
            return;
        case 4:
            for (std::uint32_t x = 0; x < width; ++x) {
                for (std::size_t c = 0; c < Channels; ++c) {
                    out[Channels * x + c] = static_cast<std::uint8_t>(
                        row[4 * x + c] - paeth(left_of(x, c), above_of(x, c), above_left_of(x, c)));
                }
            }
            return;
        default:
            for (std::uint32_t x = 0; x < width; ++x) {
                for (std::size_t c = 0; c < Channels; ++c) {
                    out[Channels * x + c] = row[4 * x + c];
                }
            }
    }
}

// What one band came to: its chunk without the CRC bytes, the CRC so far, the zlib checksum of its
// filtered rows, or zlib's reason for failing.
struct BandResult {
    std::vector<std::uint8_t> chunk;
    std::uint32_t crc = 0;
    std::uint32_t adler = 0;
    std::size_t filtered_size = 0;
    std::optional<std::string> failure;
};

// One thread's raw deflate stream, reset for each band it takes.
class BandDeflater {
public:
    BandDeflater(int level, int strategy) {
        open_ = deflateInit2(&stream_, level, Z_DEFLATED, -15, 8, strategy) == Z_OK;
    }
    ~BandDeflater() {
        if (open_) {
            deflateEnd(&stream_);
        }
    }
    BandDeflater(const BandDeflater&) = delete;
    BandDeflater& operator=(const BandDeflater&) = delete;

    bool open() const { return open_; }
    bool reset() { return deflateReset(&stream_) == Z_OK; }

    // Deflates `size` bytes onto `out` from `used` on, growing it as needed; false with the reason kept.
    bool deflate(const std::uint8_t* in, std::size_t size, int flush, std::vector<std::uint8_t>& out,
                 std::size_t& used, std::optional<std::string>& failure) {
        stream_.next_in = const_cast<Bytef*>(in);
        stream_.avail_in = static_cast<uInt>(size);
        while (true) {
            if (out.size() - used < 64) {
                out.resize(out.size() + std::max<std::size_t>(out.size() / 2, 4096));
            }
            stream_.next_out = out.data() + used;
            stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - used, UINT32_MAX));
            const int result = ::deflate(&stream_, flush);
            used = static_cast<std::size_t>(stream_.next_out - out.data());
            if (result == Z_STREAM_ERROR) {
                failure = stream_.msg != nullptr ? stream_.msg : "deflate failed";
                return false;
            }
            // Done when the input is taken and, for a flush, zlib had room left over to show it is through.
            if (stream_.avail_in == 0 && (flush == Z_NO_FLUSH || stream_.avail_out > 0) &&
                (flush != Z_FINISH || result == Z_STREAM_END)) {
                return true;
            }
        }
    }

private:
    z_stream stream_{};
    bool open_ = false;
};

struct BandPlan {
    const platform::CapturedImage& image;
    bool without_alpha = false;
    std::uint8_t filter = 0;
    int level = 0;
    int strategy = 0;
    std::uint32_t rows_per_band = 1;

    std::size_t pixel() const { return without_alpha ? 3 : 4; }
    std::size_t filtered_row() const { return std::size_t{image.width} * pixel() + 1; }
    // zlib's run-length matching at any level but 0 (stored), which our own coder does faster.
    bool own_coder() const { return strategy == Z_RLE && level != 0; }
};

// Filters the band's rows into `filtered`.
void filter_band(const BandPlan& plan, std::uint32_t first, std::uint32_t end, std::uint8_t* filtered) {
    const platform::CapturedImage& image = plan.image;
    const std::size_t stride = std::size_t{image.width} * 4;
    for (std::uint32_t y = first; y < end; ++y, filtered += plan.filtered_row()) {
        const std::uint8_t* row = image.rgba.data() + y * stride;
        const std::uint8_t* above = y == 0 ? nullptr : row - stride;
        if (plan.without_alpha && plan.filter == 1) {
            filtered[0] = 1;
            sub_filter_rgb(row, image.width, filtered + 1);
        } else if (plan.without_alpha) {
            filter_row<3>(plan.filter, row, above, image.width, filtered);
        } else {
            filter_row<4>(plan.filter, row, above, image.width, filtered);
        }
    }
}

// One thread's coders and the buffer its bands are filtered into.
struct BandWorker {
    std::optional<BandDeflater> zlib;
    RleDeflater own;
    std::vector<std::uint8_t> filtered;

    // The slack takes the last row's spare bytes (sub_filter_rgb).
    explicit BandWorker(const BandPlan& plan)
        : filtered(std::size_t{plan.rows_per_band} * plan.filtered_row() + 8) {
        if (!plan.own_coder()) {
            zlib.emplace(plan.level, plan.strategy);
        }
    }
};

// Deflates the rows of band `band` into `result`.
void deflate_band(const BandPlan& plan, std::uint32_t band, bool last, BandWorker& worker,
                  BandResult& result) {
    const std::uint32_t first = band * plan.rows_per_band;
    const std::uint32_t end = std::min(plan.image.height, first + plan.rows_per_band);
    result.filtered_size = std::size_t{end - first} * plan.filtered_row();
    filter_band(plan, first, end, worker.filtered.data());
    const std::uint8_t* const filtered = worker.filtered.data();
    result.adler = static_cast<std::uint32_t>(
        adler32(adler32(0, nullptr, 0), filtered, static_cast<uInt>(result.filtered_size)));

    auto& chunk = result.chunk;
    // Room for the band stored and its blocks' headers: more than either coder needs but for noise, and
    // both grow it if they must.
    chunk.resize(chunk_head + 2 + result.filtered_size + result.filtered_size / 1024 + 64);
    std::memcpy(chunk.data() + 4, "IDAT", 4);
    std::size_t used = chunk_head;
    if (band == 0) {
        const auto header = zlib_header(plan.level, plan.strategy);
        chunk[used++] = header[0];
        chunk[used++] = header[1];
    }
    if (plan.own_coder()) {
        worker.own.deflate({filtered, result.filtered_size}, last, chunk, used);
    } else {
        if (!worker.zlib->open() || (band != 0 && !worker.zlib->reset())) {
            result.failure = "cannot start deflate";
            return;
        }
        // Every band but the last ends on a byte boundary with its blocks open, so the next one follows on.
        if (!worker.zlib->deflate(filtered, result.filtered_size, last ? Z_FINISH : Z_SYNC_FLUSH, chunk, used,
                                  result.failure)) {
            return;
        }
    }
    chunk.resize(used);
    result.crc = static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(used - 4)));
}

}  // namespace

int zlib_strategy(PngEncoding::Strategy strategy) {
    switch (strategy) {
        case PngEncoding::Strategy::filtered:
            return Z_FILTERED;
        case PngEncoding::Strategy::rle:
            return Z_RLE;
        case PngEncoding::Strategy::huffman:
            return Z_HUFFMAN_ONLY;
        case PngEncoding::Strategy::standard:
            break;
    }
    return Z_DEFAULT_STRATEGY;
}

base::Result<std::vector<std::vector<std::uint8_t>>> deflate_png_bands(const platform::CapturedImage& image,
                                                                       const PngEncoding& encoding,
                                                                       bool without_alpha) {
    if (image.width == 0 || image.height == 0) {
        return base::fail(base::io_error("Could not save the screenshot: the image has no pixels"));
    }
    BandPlan plan{image,
                  without_alpha,
                  filter_type(encoding.filter),
                  encoding.zlib_level,
                  zlib_strategy(encoding.strategy),
                  1};
    plan.rows_per_band = static_cast<std::uint32_t>(std::clamp<std::size_t>(
        band_bytes / plan.filtered_row(), 1, std::max<std::uint32_t>(image.height, 1)));
    const std::uint32_t band_count = (image.height + plan.rows_per_band - 1) / plan.rows_per_band;
    std::vector<BandResult> results(band_count);
    std::atomic<std::uint32_t> next{0};
    const auto work = [&] {
        BandWorker worker(plan);
        for (std::uint32_t band = next.fetch_add(1); band < band_count; band = next.fetch_add(1)) {
            deflate_band(plan, band, band + 1 == band_count, worker, results[band]);
        }
    };
    {
        const unsigned threads =
            std::min({band_count, std::max(1U, std::thread::hardware_concurrency()), max_threads});
        std::vector<std::jthread> helpers;
        try {
            for (unsigned i = 1; i < threads; ++i) {
                helpers.emplace_back(work);
            }
        } catch (const std::system_error&) {
            // Fewer threads share the same bands.
        }
        work();
    }
    std::vector<std::vector<std::uint8_t>> chunks;
    chunks.reserve(band_count);
    std::uint32_t adler = static_cast<std::uint32_t>(adler32(0, nullptr, 0));
    for (BandResult& result : results) {
        if (result.failure) {
            return base::fail(
                base::io_error(fmt::format("Could not save the screenshot: {}", *result.failure)));
        }
        adler = static_cast<std::uint32_t>(
            adler32_combine(adler, result.adler, static_cast<z_off_t>(result.filtered_size)));
        chunks.push_back(std::move(result.chunk));
    }
    // The zlib checksum closes the last chunk's data.
    std::array<std::uint8_t, 4> trailer{};
    put_u32(trailer.data(), adler);
    auto& last = chunks.back();
    last.insert(last.end(), trailer.begin(), trailer.end());
    results.back().crc = static_cast<std::uint32_t>(crc32(results.back().crc, trailer.data(), 4));
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        auto& chunk = chunks[i];
        put_u32(chunk.data(), static_cast<std::uint32_t>(chunk.size() - chunk_head));
        std::array<std::uint8_t, 4> crc{};
        put_u32(crc.data(), results[i].crc);
        chunk.insert(chunk.end(), crc.begin(), crc.end());
    }
    return chunks;
}

}  // namespace quorvale::library
