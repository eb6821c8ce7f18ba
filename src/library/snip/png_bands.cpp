#include "library/snip/png_bands.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "base/failure.hpp"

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

// Filters one packed row; `above` is the packed row before it (zeros before the first).
void filter_row(std::uint8_t type, const std::uint8_t* row, const std::uint8_t* above, std::size_t size,
                std::size_t pixel, std::uint8_t* out) {
    out[0] = type;
    ++out;
    switch (type) {
        case 1:
            std::memcpy(out, row, pixel);
            for (std::size_t i = pixel; i < size; ++i) {
                out[i] = static_cast<std::uint8_t>(row[i] - row[i - pixel]);
            }
            return;
        case 2:
            for (std::size_t i = 0; i < size; ++i) {
                out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
            }
            return;
        case 4:
            for (std::size_t i = 0; i < pixel; ++i) {
                out[i] = static_cast<std::uint8_t>(row[i] - paeth(0, above[i], 0));
            }
            for (std::size_t i = pixel; i < size; ++i) {
                out[i] =
                    static_cast<std::uint8_t>(row[i] - paeth(row[i - pixel], above[i], above[i - pixel]));
            }
            return;
        default:
            std::memcpy(out, row, size);
    }
}

// The image's rows with or without their alpha bytes.
class RowPacker {
public:
    RowPacker(const platform::CapturedImage& image, bool without_alpha)
        : image_(image), without_alpha_(without_alpha) {}

    std::size_t pixel() const { return without_alpha_ ? 3 : 4; }
    std::size_t size() const { return std::size_t{image_.width} * pixel(); }

    void pack(std::uint32_t row, std::uint8_t* out) const {
        const std::uint8_t* rgba = image_.rgba.data() + std::size_t{row} * image_.width * 4;
        if (!without_alpha_) {
            std::memcpy(out, rgba, size());
            return;
        }
        for (std::uint32_t x = 0; x < image_.width; ++x, rgba += 4, out += 3) {
            out[0] = rgba[0];
            out[1] = rgba[1];
            out[2] = rgba[2];
        }
    }

private:
    const platform::CapturedImage& image_;
    bool without_alpha_;
};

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
    std::size_t bound(std::size_t size) { return deflateBound(&stream_, size); }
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
    const RowPacker& rows;
    std::uint8_t filter = 0;
    int level = 0;
    int strategy = 0;
    std::uint32_t height = 0;
    std::uint32_t rows_per_band = 1;
};

// Deflates the rows of band `band` into `result`, the buffers being the thread's own.
void deflate_band(const BandPlan& plan, std::uint32_t band, bool last, BandDeflater& deflater,
                  std::vector<std::uint8_t>& above, std::vector<std::uint8_t>& row,
                  std::vector<std::uint8_t>& filtered, BandResult& result) {
    const std::uint32_t first = band * plan.rows_per_band;
    const std::uint32_t end = std::min(plan.height, first + plan.rows_per_band);
    const std::size_t size = plan.rows.size();
    result.filtered_size = std::size_t{end - first} * (size + 1);
    if (first == 0) {
        std::fill(above.begin(), above.end(), 0);
    } else {
        plan.rows.pack(first - 1, above.data());
    }
    auto& chunk = result.chunk;
    chunk.resize(chunk_head + 2 + deflater.bound(result.filtered_size) + 16);
    std::memcpy(chunk.data() + 4, "IDAT", 4);
    std::size_t used = chunk_head;
    if (band == 0) {
        const auto header = zlib_header(plan.level, plan.strategy);
        chunk[used++] = header[0];
        chunk[used++] = header[1];
    }
    result.adler = static_cast<std::uint32_t>(adler32(0, nullptr, 0));
    for (std::uint32_t y = first; y < end; ++y) {
        plan.rows.pack(y, row.data());
        filter_row(plan.filter, row.data(), above.data(), size, plan.rows.pixel(), filtered.data());
        result.adler =
            static_cast<std::uint32_t>(adler32(result.adler, filtered.data(), static_cast<uInt>(size + 1)));
        if (!deflater.deflate(filtered.data(), size + 1, Z_NO_FLUSH, chunk, used, result.failure)) {
            return;
        }
        std::swap(above, row);
    }
    // Every band but the last ends on a byte boundary with its blocks open, so the next one follows on.
    if (!deflater.deflate(nullptr, 0, last ? Z_FINISH : Z_SYNC_FLUSH, chunk, used, result.failure)) {
        return;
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
    const RowPacker rows(image, without_alpha);
    const std::size_t filtered_row = rows.size() + 1;
    BandPlan plan{rows,
                  filter_type(encoding.filter),
                  encoding.zlib_level,
                  zlib_strategy(encoding.strategy),
                  image.height,
                  1};
    plan.rows_per_band = static_cast<std::uint32_t>(
        std::clamp<std::size_t>(band_bytes / filtered_row, 1, std::max<std::uint32_t>(image.height, 1)));
    const std::uint32_t band_count = (image.height + plan.rows_per_band - 1) / plan.rows_per_band;
    std::vector<BandResult> results(band_count);
    std::atomic<std::uint32_t> next{0};
    const auto work = [&] {
        BandDeflater deflater(plan.level, plan.strategy);
        std::vector<std::uint8_t> above(rows.size());
        std::vector<std::uint8_t> row(rows.size());
        std::vector<std::uint8_t> filtered(filtered_row);
        for (std::uint32_t band = next.fetch_add(1); band < band_count; band = next.fetch_add(1)) {
            if (!deflater.open() || (band != 0 && !deflater.reset())) {
                results[band].failure = "cannot start deflate";
                continue;
            }
            deflate_band(plan, band, band + 1 == band_count, deflater, above, row, filtered, results[band]);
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
