// Capture to PNG of a full 1920 × 1080 screen and of a 600 × 400 region on a private Xvfb, beside
// ImageMagick's `import -window root` on the same display, for two kinds of screen content: a desktop
// (flat colours, window frames, lines of small glyphs) and a photo (smooth shading with grain, the
// hardest case for PNG). The full screen is written with several zlib levels and row filters, which is
// how the frozen screen's encoding was chosen.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "library/snip/png_writer.hpp"
#include "platform/linux/x11_screen_capture.hpp"
#include "smoke_run.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_test_client.hpp"
#include "support/xvfb_server.hpp"

namespace {

using namespace quorvale;
using library::PngEncoding;
using Clock = std::chrono::steady_clock;

// Both pictures are built at this size and main asks Xvfb for a screen written out as 1920x1080,
// so a change here must be made there too. One picture takes 1920 * 1080 * 4 = 8,294,400 bytes.
constexpr std::uint32_t width = 1920;
constexpr std::uint32_t height = 1080;
using bench::smoke_run;

// A brief run makes one run of the frozen screen's encoding alone.
int runs() {
    return smoke_run() ? 1 : 7;
}

// Pixels run row by row from the top, four bytes each, without padding between rows. Both makers
// set alpha to 255 on every pixel.
struct Picture {
    const char* name;
    std::vector<std::uint8_t> rgba;
};

// Clips at the right and bottom edges only, so a rectangle that starts beyond them draws nothing.
// The sums x0 + w and y0 + h are unsigned and must not wrap. The buffer must already hold a whole
// picture: pixel (80, 60) is at byte (60 * 1920 + 80) * 4 = 461,120.
void fill(std::vector<std::uint8_t>& rgba, std::uint32_t x0, std::uint32_t y0, std::uint32_t w,
          std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    for (std::uint32_t y = y0; y < std::min(height, y0 + h); ++y) {
        for (std::uint32_t x = x0; x < std::min(width, x0 + w); ++x) {
            std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
            p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
        }
    }
}

Picture desktop() {
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
    // The fixed seed gives the same picture on every run, so the file sizes of different runs can
    // be compared.
    std::mt19937 random(7);
    fill(rgba, 0, 0, width, height, 40, 60, 90);
    fill(rgba, 0, height - 40, width, 40, 30, 30, 34);
    // The second window is painted later and covers the first from (700, 200) on. They end at rows
    // 820 and 1000, above the dark bar that starts at row 1040.
    const struct { std::uint32_t x, y, w, h; } windows[] = {{80, 60, 1100, 760}, {700, 200, 1100, 800}};
    for (const auto& window : windows) {
        fill(rgba, window.x, window.y, window.w, 36, 235, 235, 238);
        fill(rgba, window.x, window.y + 36, window.w, window.h - 36, 255, 255, 255);
        // Lines of text: runs of glyph-sized dark marks with anti-aliased greys.
        for (std::uint32_t line = window.y + 60; line + 14 < window.y + window.h; line += 22) {
            std::uint32_t x = window.x + 24;
            // Each line gets a random length. For a window 1100 wide the offset is 0 to 1039, so
            // text stops at least 37 pixels before the right edge; a line that draws 9 or less
            // stays blank.
            const std::uint32_t end = window.x + 24 + random() % (window.w - 60);
            // A glyph is at most 9 pixels wide, so testing for 9 before its width is drawn keeps
            // every glyph short of the line's end.
            while (x + 9 < end) {
                const std::uint32_t glyph = 5 + random() % 5;
                for (std::uint32_t gy = 0; gy < 12; ++gy) {
                    for (std::uint32_t gx = 0; gx < glyph; ++gx) {
                        // About a third of a glyph's pixels get ink, each its own grey from 0 to
                        // 159, which gives the filters and zlib small irregular detail amid flat
                        // areas.
                        if (random() % 3 == 0) {
                            const auto ink = static_cast<std::uint8_t>(random() % 160);
                            fill(rgba, x + gx, line + gy, 1, 1, ink, ink, ink);
                        }
                    }
                }
                // One pixel separates glyphs, and about one time in six a word gap of 6 more
                // follows: a glyph 7 wide moves x by 8 or by 14.
                x += glyph + 1 + (random() % 6 == 0 ? 6 : 0);
            }
        }
    }
    return {"desktop", std::move(rgba)};
}

Picture photo() {
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
    std::mt19937 random(11);
    // The seed makes the grain repeatable with one standard library, but the standard leaves the
    // algorithm of normal_distribution open, so another library may give other pixels and sizes.
    std::normal_distribution<double> grain(0, 6);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Across the screen u runs from 0 to almost 8 and v from 0 to almost 6, about one wave
            // each, so neighbouring pixels differ mostly by the grain.
            const double u = x / 240.0;
            const double v = y / 180.0;
            // Before the grain red stays within 40 to 200, green within 40 to 180 and blue within
            // 10 to 190.
            const double shade[3] = {120 + 80 * std::sin(u) * std::cos(v * 0.7),
                                     110 + 70 * std::sin(u * 0.6 + v),
                                     100 + 90 * std::cos(u * 0.4 - v * 0.9)};
            std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
            for (int c = 0; c < 3; ++c) {
                // Each channel draws its own grain, so the three do not move together. The clamp
                // must come before the cast, since converting a double outside the range of a byte
                // is undefined.
                p[c] = static_cast<std::uint8_t>(std::clamp(shade[c] + grain(random), 0.0, 255.0));
            }
            p[3] = 255;
        }
    }
    return {"photo", std::move(rgba)};
}

// Takes a copy because it sorts. The list must not be empty, which runs() ensures by giving at
// least 1; of 7 times it returns the fourth smallest, at index 3, so a single slow first run does
// not shift the figure much.
double median_ms(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Every thread of this process: a fixed filter is encoded on several.
double process_cpu_ms() {
    // Four threads busy for 10 ms each add 40 ms here, so CPU time can exceed wall time. Work done
    // in other processes, such as the X server or import, is not counted.
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// The machine's load, printed beside the figures: wall times grow with it, CPU times hardly.
std::string load_average() {
    // The first field is the average over the last minute. If the file cannot be read, the string
    // stays empty and the result is "unknown".
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one.empty() ? "unknown" : one;
}

// Runs the step apart from time_ms, so a row that shows both figures does its work 2 * runs()
// times, and the two medians come from different runs.
template <typename Step>
double cpu_ms(Step step) {
    std::vector<double> times;
    for (int i = 0; i < runs(); ++i) {
        const double start = process_cpu_ms();
        step();
        times.push_back(process_cpu_ms() - start);
    }
    return median_ms(times);
}

template <typename Step>
double time_ms(Step step) {
    std::vector<double> times;
    for (int i = 0; i < runs(); ++i) {
        const auto start = Clock::now();
        step();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median_ms(times);
}

// The enumerators' values index these tables, so the tables must follow the order of the enums and
// grow with them. Level 1 with strategy 2, filter 2 and no alpha gives "level 1 rle, up filter,
// rgb".
std::string encoding_name(const PngEncoding& encoding) {
    static const char* const filters[] = {"none", "sub", "up", "paeth", "adaptive"};
    static const char* const strategies[] = {"", " filtered", " rle", " huffman"};
    return "level " + std::to_string(encoding.zlib_level) + strategies[static_cast<int>(encoding.strategy)] +
           ", " + filters[static_cast<int>(encoding.filter)] + " filter" +
           (encoding.opaque_without_alpha ? ", rgb" : "");
}

}  // namespace

int main() {
    // Declared before the client and the capture, so it is destroyed after both and the display
    // outlives their use of it.
    auto server = testing::XvfbServer::start("1920x1080x24");
    if (!server) {
        std::printf("screen_capture_bench: Xvfb cannot start (%s)\n", server.error().c_str());
        return 1;
    }
    auto client = testing::X11TestClient::connect((*server)->display());
    if (!client) {
        std::printf("screen_capture_bench: cannot connect to %s\n", (*server)->display().c_str());
        return 1;
    }
    ::setenv("DISPLAY", (*server)->display().c_str(), 1);
    // The import commands name no display and rely on the DISPLAY set just above. Without a
    // working import only the reference rows are left out.
    const bool have_import = testing::run_command({"import", "-version"}) == 0;
    testing::TempDir dir;
    platform::X11ScreenCapture capture((*server)->display());
    const platform::ScreenRect full{0, 0, width, height};
    // Must stay the same area as import's crop 600x400+100+100 below, or the two region rows no
    // longer compare.
    const platform::ScreenRect region{100, 100, 600, 400};

    // The frozen screen's encoding must stay first: a brief run tries only the first entry, and
    // the mark in the output goes to the entry at index 0.
    const PngEncoding encodings[] = {
        library::frozen_screen_encoding,
        {1, PngEncoding::Strategy::rle, PngEncoding::Filter::sub},
        {1, PngEncoding::Strategy::rle, PngEncoding::Filter::none, true},
        {1, PngEncoding::Strategy::rle, PngEncoding::Filter::up, true},
        {1, PngEncoding::Strategy::rle, PngEncoding::Filter::paeth, true},
        {1, PngEncoding::Strategy::huffman, PngEncoding::Filter::sub},
        {1, PngEncoding::Strategy::huffman, PngEncoding::Filter::sub, true},
        {1, PngEncoding::Strategy::huffman, PngEncoding::Filter::up, true},
        {1, PngEncoding::Strategy::standard, PngEncoding::Filter::sub, true},
        {1, PngEncoding::Strategy::standard, PngEncoding::Filter::none},
        {1, PngEncoding::Strategy::standard, PngEncoding::Filter::up},
        {1, PngEncoding::Strategy::standard, PngEncoding::Filter::sub},
        {1, PngEncoding::Strategy::standard, PngEncoding::Filter::adaptive},
        {3, PngEncoding::Strategy::standard, PngEncoding::Filter::sub},
        {6, PngEncoding::Strategy::standard, PngEncoding::Filter::adaptive},
    };

    std::printf(
        "median of %d runs, milliseconds (wall, and this process's CPU for encoding); sizes in KiB; "
        "load average %s on %u cores\n",
        runs(), load_average().c_str(), std::thread::hardware_concurrency());
    const std::span<const PngEncoding> tried =
        std::span(encodings).first(smoke_run() ? 1 : std::size(encodings));
    for (const Picture& picture : {desktop(), photo()}) {
        // The picture stays on the screen for the rest of this pass, so our captures and import's
        // read the same pixels.
        if (!client->show_picture(width, height, picture.rgba)) {
            std::printf("cannot draw the %s picture\n", picture.name);
            return 1;
        }
        std::printf("\n%s content\n", picture.name);
        const double grab = time_ms([&] { (void)capture.capture_screen_region(full); });
        // Covers only this process's part of the grab, not the work the X server does for it.
        const double grab_cpu = cpu_ms([&] { (void)capture.capture_screen_region(full); });
        std::printf("  %-44s %8s %8.1f %8.1f\n", "capture only, 1920x1080 (MIT-SHM)", "", grab_cpu, grab);
        // One capture is kept and checked here, and every encoding below works on it, so the
        // encode figures hold no capture time.
        const auto image = capture.capture_screen_region(full);
        if (!image) {
            std::printf("capture failed: %s\n", image.error().text_form().c_str());
            return 1;
        }
        std::printf("  %-44s %8s %8s %8s %8s\n", "1920x1080 to PNG", "encode", "cpu", "total", "KiB");
        for (const PngEncoding& encoding : tried) {
            // All encodings write to the same path, so the size has to be read before the next one
            // runs.
            const auto path = dir / "full.png";
            const double encode = time_ms([&] { (void)library::write_png_file(path, *image, encoding); });
            const double encode_cpu = cpu_ms([&] { (void)library::write_png_file(path, *image, encoding); });
            // Captures afresh in every run. This is a median of its own, so it need not equal the
            // capture and encode figures added together.
            const double total = time_ms([&] {
                auto captured = capture.capture_screen_region(full);
                (void)library::write_png_file(path, *captured, encoding);
            });
            // Compares addresses, not values, which works because the loop goes by reference over
            // a span of the same array.
            const bool chosen = &encoding == &encodings[0];
            std::printf("  %-44s %8.1f %8.1f %8.1f %8ju%s\n", encoding_name(encoding).c_str(), encode,
                        encode_cpu, total,
                        static_cast<std::uintmax_t>(std::filesystem::file_size(path) / 1024),
                        chosen ? "  <- frozen screen" : "");
        }
        // Times capture and writing together, as import does both in one command.
        const double ours_region = time_ms([&] {
            auto captured = capture.capture_screen_region(region);
            (void)library::write_png_file(dir / "region.png", *captured, library::frozen_screen_encoding);
        });
        std::printf("  %-44s %8s %8s %8.1f %8ju\n", "600x400 region to PNG (frozen encoding)", "", "",
                    ours_region,
                    static_cast<std::uintmax_t>(std::filesystem::file_size(dir / "region.png") / 1024));
        if (!have_import) {
            std::printf("  import (ImageMagick) is not installed: no reference figures\n");
            continue;
        }
        // The time includes starting the import process. Its CPU time is spent in a child, which
        // process_cpu_ms does not see, so only the wall time is given.
        const double import_full = time_ms([&] {
            testing::run_command({"import", "-window", "root", (dir / "i.png").string()});
        });
        const auto import_full_size = std::filesystem::file_size(dir / "i.png") / 1024;
        const double import_region = time_ms([&] {
            testing::run_command(
                {"import", "-window", "root", "-crop", "600x400+100+100", (dir / "r.png").string()});
        });
        std::printf("  %-44s %8s %8s %8.1f %8ju\n", "import -window root, 1920x1080", "", "", import_full,
                    static_cast<std::uintmax_t>(import_full_size));
        std::printf("  %-44s %8s %8s %8.1f %8ju\n", "import -window root -crop 600x400", "", "",
                    import_region,
                    static_cast<std::uintmax_t>(std::filesystem::file_size(dir / "r.png") / 1024));
    }
    return 0;
}
