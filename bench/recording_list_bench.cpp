// Prints the listing of a project's recordings as `list_recordings` makes it: the first listing (empty
// cache), a listing again (warm cache) and a listing without the cache (what every listing cost before it),
// each for 1,000 recordings beside the same listing of a project of 3 (the reference); then the answer's
// size and the time to write it as JSON. Each recording has an hour's M4A (its sample tables in a "moov"
// of about 600 kB at the end, the audio itself a hole in the file), a pipeline state, a transcript, a
// summary and two screenshots. Medians of `runs`; on a loaded machine only the ratios count.
// Usage: recording_list_bench [recordings, default 1000] [runs, default 7]

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_programs.hpp"
#include "json/json.hpp"
#include "storage/recording_list.hpp"
#include "storage/recording_list_cache.hpp"

namespace {

using namespace quorvale;
namespace fs = std::filesystem;

constexpr std::uint32_t hour_seconds = 3600;
constexpr std::uint64_t hour_audio_bytes = 28ull * 1024 * 1024;
// An hour of AAC at 48 kHz is about 169,000 frames: a sample size each, and a chunk offset each.
constexpr std::size_t hour_table_bytes = 169'000 * 4 - 20'000;

std::string be32(std::uint64_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::string box(std::string_view type, std::string_view payload) {
    return be32(8 + payload.size()) + std::string(type) + std::string(payload);
}

using bench::write_text;

// "ftyp", an "mdat" whose bytes are a hole, then the "moov" as a recording ends it.
void write_hour_m4a(const fs::path& path) {
    const std::string ftyp = box("ftyp", std::string("M4A \0\0\0\0M4A mp42isom", 20));
    const std::string mvhd =
        box("mvhd", std::string(4, '\0') + be32(0) + be32(0) + be32(48000) +
                        be32(std::uint64_t{48000} * hour_seconds) + std::string(80, '\0'));
    const std::string moov =
        box("moov", mvhd + box("trak", box("stsz", std::string(hour_table_bytes, '\x01'))));
    const std::string mdat_head = be32(8 + hour_audio_bytes) + "mdat";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::uint64_t moov_at = ftyp.size() + 8 + hour_audio_bytes;
    const bool written = fd >= 0 && ::pwrite(fd, ftyp.data(), ftyp.size(), 0) == ssize_t(ftyp.size()) &&
                         ::pwrite(fd, mdat_head.data(), 8, ftyp.size()) == 8 &&
                         ::pwrite(fd, moov.data(), moov.size(), off_t(moov_at)) == ssize_t(moov.size());
    if (fd >= 0) {
        ::close(fd);
    }
    if (!written) {
        std::fprintf(stderr, "could not write %s\n", path.c_str());
        std::exit(1);
    }
}

void make_project(const fs::path& folder, int recordings) {
    for (int index = 0; index < recordings; ++index) {
        const fs::path recording = folder / fmt::format("2025{:02}{:02}-{:02}{:02}", 1 + index / 336 % 12,
                                                        1 + index / 12 % 28, index % 12 * 2, index % 60);
        fs::create_directories(recording);
        write_hour_m4a(recording / "audio.m4a");
        write_text(recording / "pipeline.json",
                   R"({"version":1,"kind":"meeting","stage":"done","errorCode":null,"errorMessage":null,)"
                   R"("output":"summary.md","language":"en","updatedAt":"2025-03-05T09:10:00"})");
        write_text(recording / "summary.md",
                   fmt::format("# Weekly sync {}\n\n## Points\n\n{}", index, std::string(6000, 'x')));
        write_text(recording / "transcript.md",
                   fmt::format("# Transcript\n\n**Speaker 1:** {}", std::string(60'000, 'y')));
        write_text(recording / "shot-00m05s.png", "png");
        write_text(recording / "shot-10m00s.png", "png");
        write_text(recording / "screenshots.json", R"([{"file":"shot-00m05s.png","offsetMs":5000},)"
                                                   R"({"file":"shot-10m00s.png","offsetMs":600000}])");
    }
}

std::size_t listed = 0;

bench::Cost listing_cost(const std::function<base::Result<std::vector<records::RecordingEntry>>()>& list) {
    return bench::cost_of([&] {
        const auto entries = list();
        if (!entries) {
            std::fprintf(stderr, "listing failed: %s\n", entries.error().text_form().c_str());
            std::exit(1);
        }
        listed = entries->size();
    });
}

void ms_row(const char* what, bench::Cost ours, bench::Cost reference) {
    std::printf("%-38s %8.1f ms wall %8.1f ms cpu   3 recordings: %6.2f ms wall %6.2f ms cpu\n", what,
                ours.wall * 1000, ours.cpu * 1000, reference.wall * 1000, reference.cpu * 1000);
}

}  // namespace

int main(int argc, char** argv) {
    const int recordings = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const fs::path root = fs::temp_directory_path() / fmt::format("quorvale-list-bench-{}", ::getpid());
    std::printf("generating %d recordings ...\n", recordings);
    make_project(root / "Large", recordings);
    make_project(root / "Small", 3);

    const auto uncached = [&](const char* project) {
        return [&root, project] {
            return listing_cost([&] { return storage::scan_recordings(root, project); });
        };
    };
    (void)uncached("Large")();  // the page cache warm for every row
    const auto cold = [&](const char* project) {
        return [&root, project] {
            storage::RecordingListCache empty;
            return listing_cost([&] { return empty.scan(root, project); });
        };
    };
    storage::RecordingListCache cache(std::chrono::nanoseconds(0));
    (void)cache.scan(root, "Large");
    (void)cache.scan(root, "Small");
    const auto warm = [&](const char* project) {
        return [&, project] { return listing_cost([&] { return cache.scan(root, project); }); };
    };

    const auto [cold_large, cold_small] = bench::paired(runs, cold("Large"), cold("Small"));
    const auto [warm_large, warm_small] = bench::paired(runs, warm("Large"), warm("Small"));
    const auto [plain_large, plain_small] = bench::paired(runs, uncached("Large"), uncached("Small"));
    std::printf("list_recordings of %d recordings, median of %d:\n", recordings, runs);
    ms_row("first listing (empty cache)", cold_large, cold_small);
    ms_row("listing again (warm cache)", warm_large, warm_small);
    ms_row("listing without the cache", plain_large, plain_small);

    const auto entries = cache.scan(root, "Large");
    std::size_t answer_bytes = 0;
    const bench::Cost written = bench::median_cost([&] {
        std::vector<bench::Cost> costs;
        for (int run = 0; run < runs; ++run) {
            costs.push_back(bench::cost_of([&] { answer_bytes = json::to_compact(*entries)->size(); }));
        }
        return costs;
    }());
    std::printf("the answer: %zu bytes of JSON, written in %.1f ms\n", answer_bytes, written.wall * 1000);

    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
