// Prints, side by side: converting an MP3 of an hour (made here with ffmpeg, 44.1 kHz stereo at
// 128 kbit/s) into the library's mono AAC M4A, against `ffmpeg -i x.mp3 -ac 1 -c:a aac -b:a 64k` on the
// same file, with ffmpeg's default coder and with the fast one ours uses. Each pair runs one after the
// other `runs` times; the medians are printed. The target is at most ffmpeg's time with the same coder.
// Both outputs are described after the runs (rate, channels, profile, bit rate), which must match for the
// times to compare like for like. With QUORVALE_BENCH_KEEP_IMPORTED set, our file is copied there.
// Usage: import_convert_bench [minutes, default 60] [runs, default 5]

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/encoder/aac_config.hpp"
#include "audio/encoder/aac_m4a_writer.hpp"
#include "audio/mp4/reader.hpp"
#include "bench_programs.hpp"
#include "library/import/import_audio.hpp"
#include "storage/file_access.hpp"

namespace {

using namespace quorvale;
namespace fs = std::filesystem;

// The rate, channel count, object type and average bit rate of an M4A's first track.
void describe_output(const char* who, const fs::path& path) {
    const auto file = storage::read_file_capped(path, storage::audio_cap);
    if (!file) {
        std::printf("%-8s unreadable\n", who);
        return;
    }
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(file->data()), file->size());
    const auto movie = audio::mp4::read_movie(bytes);
    if (!movie || movie->tracks.empty() || !movie->tracks[0].audio || !movie->tracks[0].audio->es) {
        std::printf("%-8s no audio track\n", who);
        return;
    }
    const auto& track = movie->tracks[0];
    const auto config = audio::parse_audio_specific_config(track.audio->es->decoder_specific_info);
    const auto count = track.sample_count().value_or(0);
    std::uint64_t media_bytes = 0;
    audio::mp4::SampleReader samples(track, bytes);
    for (std::uint32_t n = 1; n <= count; ++n) {
        const auto extent = samples.locate(n);
        if (extent && *extent) {
            media_bytes += (**extent).size;
        }
    }
    const double seconds = track.timescale == 0 ? 0 : static_cast<double>(track.duration) / track.timescale;
    std::printf(
        "%-8s %u Hz, channel configuration %u (sample entry %u), object type %u, %.1f kbit/s over "
        "%.0f s\n",
        who, track.timescale, config ? config->channel_config : 0U, track.audio->channel_count,
        config ? config->object_type : 0U, seconds > 0 ? media_bytes * 8 / seconds / 1000 : 0.0, seconds);
}

}  // namespace

int main(int argc, char** argv) {
    // A fraction of a minute too: the brief run under ctest takes six seconds.
    const double minutes = argc > 1 ? std::max(0.05, std::atof(argv[1])) : 60;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const auto ffmpeg = bench::find_program("ffmpeg");
    if (!ffmpeg) {
        std::fprintf(stderr, "ffmpeg is needed to make the MP3 (scripts/setup installs it)\n");
        return 1;
    }
    const fs::path work = fs::temp_directory_path() / ("quorvale-import-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const fs::path mp3 = work / "x.mp3";
    char formatted[32];
    std::snprintf(formatted, sizeof formatted, "%g", minutes * 60);
    const std::string seconds = formatted;

    std::printf("making %g min of 44.1 kHz stereo MP3...\n", minutes);
    // A gliding tone with pink noise on both channels, so that neither side is silent or trivial; the noise
    // has a fixed seed, so that the same build makes the same file each time.
    const double made = bench::time_program(
        *ffmpeg, {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                  "sine=frequency=180:beep_factor=3:sample_rate=44100:duration=" + seconds, "-f", "lavfi",
                  "-i", "anoisesrc=color=pink:amplitude=0.05:seed=7:sample_rate=44100:duration=" + seconds,
                  "-filter_complex", "[0][1]amix=inputs=2,aformat=channel_layouts=stereo", "-c:a",
                  "libmp3lame", "-b:a", "128k", mp3.string()});
    if (made < 0) {
        std::fprintf(stderr, "ffmpeg could not make the MP3\n");
        return 1;
    }

    std::uint64_t written = 0;
    const auto convert_ours = [&] {
        return bench::cost_of([&] {
            auto samples = library::import::convert_import_audio(mp3, work / "ours.m4a",
                                                                 audio::encoder::aac_writer_open);
            if (!samples) {
                std::fprintf(stderr, "conversion failed: %s\n", samples.error().text_form().c_str());
                std::exit(1);
            }
            written = *samples;
        });
    };
    const auto convert_theirs = [&](std::vector<std::string> coder) {
        return [&, coder] {
            std::vector<std::string> arguments{"-nostdin",   "-v",  "error", "-y",   "-i",
                                               mp3.string(), "-ac", "1",     "-c:a", "aac"};
            arguments.insert(arguments.end(), coder.begin(), coder.end());
            arguments.insert(arguments.end(), {"-b:a", "64k", (work / "ffmpeg.m4a").string()});
            return bench::program_cost(*ffmpeg, arguments);
        };
    };
    std::printf("median of %d paired runs; on a loaded machine only the ratios count\n", runs);
    const auto [ours, theirs] = bench::paired(runs, convert_ours, convert_theirs({}));
    const auto [ours_again, fast] = bench::paired(runs, convert_ours, convert_theirs({"-aac_coder", "fast"}));
    char what[64];
    std::snprintf(what, sizeof what, "convert %g min of MP3", minutes);
    bench::cost_row(what, ours, "ffmpeg -ac 1 -c:a aac 64k", theirs);
    bench::cost_row("", ours_again, "... with -aac_coder fast", fast);
    if (fast.wall > 0) {
        std::printf("target: at most 1.00x ffmpeg's with -aac_coder fast; cpu %s, wall %s\n",
                    ours_again.cpu <= fast.cpu ? "met" : "NOT met",
                    ours_again.wall <= fast.wall ? "met" : "NOT met");
    }
    std::printf("%llu samples written, %.1f MB MP3\n", static_cast<unsigned long long>(written),
                static_cast<double>(fs::file_size(mp3)) / 1e6);
    // The last run of each was the fast coder's.
    describe_output("ours", work / "ours.m4a");
    describe_output("ffmpeg", work / "ffmpeg.m4a");
    if (const char* keep = std::getenv("QUORVALE_BENCH_KEEP_IMPORTED"); keep != nullptr) {
        fs::copy_file(work / "ours.m4a", keep, fs::copy_options::overwrite_existing);
    }
    fs::remove_all(work);
    return 0;
}
