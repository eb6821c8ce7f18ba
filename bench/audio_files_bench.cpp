// Prints, side by side: encoding an hour of 48 kHz mono read from a file against ffmpeg's AAC encoder on the
// same samples (and, with the fast coder, on the 16-bit samples our coder takes, which must make the same
// access units),
// cutting a two-hour recording into two-minute chunks written out as files against `cp` of the file and
// ffmpeg's segmenter (with the peak memory the chunks add when cut one at a time and when all are gathered),
// and decoding to 16 kHz mono (the file read, the samples written) against ffmpeg.
// Each pair runs one after the other `runs` times; the medians are printed. With QUORVALE_BENCH_KEEP_ENCODED
// set, our encoded file is copied there.
// Usage: audio_files_bench [minutes to encode, default 60] [runs, default 5] [encode|chunk|decode]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "audio/chunk.hpp"
#include "audio/decode.hpp"
#include "audio/encoder/aac_m4a_writer.hpp"
#include "audio/encoder/m4a_format.hpp"
#include "audio/mp4/file_sink.hpp"
#include "audio/mp4/reader.hpp"
#include "audio/mp4/writer.hpp"
#include "bench_programs.hpp"
#include "platform/child_process.hpp"
#include "storage/file_access.hpp"

namespace {

using namespace quorvale;
namespace fs = std::filesystem;
using bench::Clock;
using bench::Cost;
using bench::find_program;
using bench::row;
using bench::seconds_since;
using bench::time_program;

constexpr std::uint32_t rate = 48000;

// A voice-like test signal: a gliding pitch with falling harmonics, syllable-rate swells and a little noise.
std::vector<float> voice_like(std::size_t count) {
    std::vector<float> samples(count);
    std::mt19937 noise_source(7);
    std::normal_distribution<float> noise(0.0F, 0.01F);
    double phase = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double pitch = 170 + 60 * std::sin(2 * std::numbers::pi * 0.3 * t);
        phase += 2 * std::numbers::pi * pitch / rate;
        double value = 0;
        for (int harmonic = 1; harmonic <= 12; ++harmonic) {
            value += std::sin(harmonic * phase) / harmonic;
        }
        const double swell = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 4 * t);
        samples[i] = static_cast<float>(0.25 * swell * value) + noise(noise_source);
    }
    return samples;
}

void write_bytes(const fs::path& path, const void* data, std::size_t size) {
    bench::write_text(path, std::string_view(static_cast<const char*>(data), size));
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Copies the encoded units of a recording into a file of `minutes`, as often as it takes.
void make_long_recording(std::span<const std::uint8_t> source, const fs::path& path, int minutes) {
    auto movie = audio::mp4::read_movie(source);
    const auto& track = movie->tracks.at(0);
    const std::uint32_t units = *track.sample_count();
    const std::uint32_t wanted = static_cast<std::uint32_t>(minutes) * 60 * rate / 1024;
    auto sink = audio::mp4::BufferedFileSink::create(path);
    auto writer = audio::mp4::Mp4Writer::start(std::move(*sink), audio::encoder::m4a_file_type(), rate);
    (void)writer->add_track(audio::encoder::m4a_track_config(rate, 3));
    audio::mp4::SampleReader reader(track, source);
    for (std::uint32_t n = 0; n < wanted; ++n) {
        auto sample = **reader.read(n % units + 1);
        sample.start_time = 1024ULL * n;
        (void)writer->write_sample(1, sample);
    }
    (void)writer->finish();
}

std::uint64_t status_kib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field)) {
            return std::stoull(line.substr(field.size()));
        }
    }
    return 0;
}

// How far the peak of resident memory rises over `work` above what is resident when it starts (KiB).
std::uint64_t peak_growth_kib(const std::function<void()>& work) {
    // Writing 5 to clear_refs starts the peak over from the memory resident now.
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::uint64_t start = status_kib("VmRSS:");
    work();
    const std::uint64_t peak = status_kib("VmHWM:");
    return peak > start ? peak - start : 0;
}

// How many of the second file's access units, counted from the first, equal the first file's; and how many
// it has.
std::pair<std::size_t, std::size_t> same_access_units(const fs::path& ours, const fs::path& theirs) {
    const std::string our_text = read_bytes(ours);
    const std::string their_text = read_bytes(theirs);
    const auto bytes = [](const std::string& text) {
        return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    auto our_movie = audio::mp4::read_movie(bytes(our_text));
    auto their_movie = audio::mp4::read_movie(bytes(their_text));
    if (!our_movie || !their_movie || our_movie->tracks.empty() || their_movie->tracks.empty()) {
        return {0, 0};
    }
    const auto& our_track = our_movie->tracks.at(0);
    const auto& their_track = their_movie->tracks.at(0);
    const std::uint32_t count = their_track.sample_count().value_or(0);
    audio::mp4::SampleReader our_units(our_track, bytes(our_text));
    audio::mp4::SampleReader their_units(their_track, bytes(their_text));
    std::size_t same = 0;
    for (std::uint32_t n = 1; n <= count; ++n) {
        auto our_unit = our_units.read(n);
        auto their_unit = their_units.read(n);
        if (!our_unit || !*our_unit || !their_unit || !*their_unit ||
            !std::ranges::equal((**our_unit).bytes, (**their_unit).bytes)) {
            break;
        }
        ++same;
    }
    return {same, count};
}

}  // namespace

int main(int argc, char** argv) {
    // A fraction of a minute too: the brief run under ctest takes six seconds.
    const double minutes = argc > 1 ? std::max(0.05, std::atof(argv[1])) : 60;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string only = argc > 3 ? argv[3] : "";
    const auto wanted = [&](const char* section) { return only.empty() || only == section; };
    const fs::path work = fs::temp_directory_path() / ("quorvale-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const auto ffmpeg = find_program("ffmpeg");
    const auto cp = find_program("cp");
    std::printf("median of %d paired runs; on a loaded machine only the ratios count\n", runs);

    const auto count = static_cast<std::size_t>(minutes * 60 * rate);
    std::printf("preparing %g min of 48 kHz mono...\n", minutes);
    const auto samples = voice_like(count);
    write_bytes(work / "input.f32", samples.data(), count * sizeof(float));

    // Encoding from the samples in the file, as ffmpeg starts, fed in 10 ms buffers as capture delivers them.
    const fs::path ours_m4a = work / "ours.m4a";
    const auto encode_ours = [&] {
        return bench::cost_of([&] {
            auto writer = audio::encoder::aac_writer_open(ours_m4a, rate, 1);
            if (!writer) {
                std::fprintf(stderr, "cannot open the writer: %s\n", writer.error().text_form().c_str());
                std::exit(1);
            }
            std::ifstream input(work / "input.f32", std::ios::binary);
            std::vector<float> block(480 * 32);
            while (input) {
                input.read(reinterpret_cast<char*>(block.data()),
                           static_cast<std::streamsize>(block.size() * sizeof(float)));
                const auto got = static_cast<std::size_t>(input.gcount()) / sizeof(float);
                for (std::size_t at = 0; at < got; at += 480) {
                    if (!(*writer)->push(
                            std::span(block).subspan(at, std::min<std::size_t>(480, got - at)))) {
                        std::fprintf(stderr, "encoding failed\n");
                        std::exit(1);
                    }
                }
            }
            if (!(*writer)->finish()) {
                std::fprintf(stderr, "finishing failed\n");
                std::exit(1);
            }
        });
    };
    const std::vector<std::string> raw_input{"-nostdin", "-v",    "error", "-y",
                                             "-f",       "f32le", "-ar",   "48000",
                                             "-ac",      "1",     "-i",    (work / "input.f32").string()};
    const auto ffmpeg_encode = [&](std::vector<std::string> more) {
        return [&, more] {
            auto all = raw_input;
            all.insert(all.end(), more.begin(), more.end());
            return ffmpeg ? bench::program_cost(*ffmpeg, all) : Cost{};
        };
    };
    char what[96];
    if (wanted("encode")) {
        const auto [ours, theirs] = bench::paired(
            runs, encode_ours, ffmpeg_encode({"-c:a", "aac", "-b:a", "64k", (work / "ffmpeg.m4a").string()}));
        const auto [ours_again, fast] =
            bench::paired(runs, encode_ours,
                          ffmpeg_encode({"-c:a", "aac", "-aac_coder", "fast", "-b:a", "64k",
                                         (work / "ffmpeg-fast.m4a").string()}));
        std::snprintf(what, sizeof what, "encode %g min (%.0fx real time)", minutes,
                      minutes * 60 / ours.wall);
        bench::cost_row(what, ours, "ffmpeg -c:a aac -b:a 64k", theirs);
        bench::cost_row("", ours_again, "... with -aac_coder fast", fast);
    } else {
        (void)encode_ours();
    }
    if (wanted("encode") && ffmpeg) {
        // Our coder takes the samples at 16 bits. Given those same samples, the reference makes the same
        // access units, so its settings are ours; and its time on them is the same work as ours.
        std::vector<std::int16_t> pcm16(count);
        std::transform(samples.begin(), samples.end(), pcm16.begin(), audio::encoder::to_pcm16);
        write_bytes(work / "input.s16", pcm16.data(), count * sizeof(std::int16_t));
        const fs::path same_input = work / "ffmpeg-s16.m4a";
        const auto [ours_third, same_samples] = bench::paired(runs, encode_ours, [&] {
            return bench::program_cost(
                *ffmpeg, {"-nostdin", "-v", "error", "-y", "-f", "s16le", "-ar", "48000", "-ac", "1", "-i",
                          (work / "input.s16").string(), "-c:a", "aac", "-aac_coder", "fast", "-b:a", "64k",
                          same_input.string()});
        });
        bench::cost_row("", ours_third, "... fast, from our 16-bit samples", same_samples);
        const auto [same, compared] = same_access_units(ours_m4a, same_input);
        std::printf(
            "ffmpeg -aac_coder fast on our 16-bit samples: %zu of its %zu access units are ours byte "
            "for byte\n",
            same, compared);
    }
    if (const char* keep = std::getenv("QUORVALE_BENCH_KEEP_ENCODED"); keep != nullptr) {
        fs::copy_file(ours_m4a, keep, fs::copy_options::overwrite_existing);
    }
    const std::string ours_text = read_bytes(ours_m4a);
    const std::span<const std::uint8_t> ours_bytes(reinterpret_cast<const std::uint8_t*>(ours_text.data()),
                                                   ours_text.size());

    if (wanted("chunk")) {
        // A two-hour recording cut every 2 minutes and at ten cut points, each chunk written as a file, as
        // ffmpeg's segmenter writes its pieces; cp reads and writes the same bytes once.
        // A brief run under ctest cuts twenty minutes.
        const int long_minutes = bench::smoke_run() ? 20 : 120;
        const fs::path long_m4a = work / "long.m4a";
        make_long_recording(ours_bytes, long_m4a, long_minutes);
        std::vector<std::uint64_t> cuts;
        for (std::uint64_t ms = 600000; ms < static_cast<std::uint64_t>(long_minutes) * 60000; ms += 600000) {
            cuts.push_back(ms);
        }
        fs::create_directories(work / "ours-chunks");
        fs::create_directories(work / "ffmpeg-chunks");
        std::size_t chunk_count = 0;
        const auto cut_ours = [&] {
            return bench::cost_of([&] {
                // Each chunk is cut straight into its file, as a consumer that keeps none would have it.
                auto chunks = audio::M4aChunks::open(long_m4a, 120000, cuts);
                if (!chunks) {
                    std::fprintf(stderr, "cutting failed: %s\n", chunks.error().text_form().c_str());
                    std::exit(1);
                }
                chunk_count = chunks->listing().size();
                for (std::size_t position = 0; position < chunk_count; ++position) {
                    const auto cut = chunks->cut_to_file(
                        position, work / "ours-chunks" / (std::to_string(position) + ".m4a"));
                    if (!cut) {
                        std::fprintf(stderr, "cutting failed: %s\n", cut.error().text_form().c_str());
                        std::exit(1);
                    }
                }
            });
        };
        (void)time_program(*cp, {long_m4a.string(), (work / "copy.m4a").string()});
        const auto [ours, copied] = bench::paired(runs, cut_ours, [&] {
            return bench::program_cost(*cp, {long_m4a.string(), (work / "copy.m4a").string()});
        });
        const auto [ours_again, segmented] = bench::paired(runs, cut_ours, [&] {
            return ffmpeg ? bench::program_cost(
                                *ffmpeg, {"-nostdin", "-v", "error", "-y", "-i", long_m4a.string(), "-f",
                                          "segment", "-segment_time", "120", "-c", "copy",
                                          (work / "ffmpeg-chunks" / "%03d.m4a").string()})
                          : Cost{};
        });
        const std::string length = long_minutes % 60 == 0 ? std::to_string(long_minutes / 60) + " h"
                                                            : std::to_string(long_minutes) + " min";
        std::snprintf(what, sizeof what, "cut %s (%.0f MB) into %zu chunks", length.c_str(),
                      static_cast<double>(fs::file_size(long_m4a)) / 1e6, chunk_count);
        bench::cost_row(what, ours, "cp of the file", copied);
        bench::cost_row("", ours_again, "ffmpeg -f segment -c copy", segmented);

        // What the pipeline holds of the chunks as it transcribes them: each cut as it is taken, against
        // every chunk gathered first, as read_m4a gives them.
        const std::uint64_t one_at_a_time = peak_growth_kib([&] {
            auto chunks = audio::M4aChunks::open(long_m4a, 120000, cuts);
            audio::AudioChunk chunk;
            for (std::size_t position = 0; chunks && position < chunks->listing().size(); ++position) {
                (void)chunks->cut(position, chunk);
            }
        });
        const std::uint64_t gathered =
            peak_growth_kib([&] { (void)audio::read_m4a(long_m4a, 120000, cuts).has_value(); });
        std::printf("peak memory the chunks add: one at a time %.1f MiB, all gathered (read_m4a) %.1f MiB\n",
                    static_cast<double>(one_at_a_time) / 1024.0, static_cast<double>(gathered) / 1024.0);
    }

    if (wanted("decode")) {
        // Both read the file and write the samples.
        const fs::path ours_pcm = work / "ours.f32";
        const auto decode_ours = [&] {
            return bench::cost_of([&] {
                const auto file = storage::read_file_capped(ours_m4a, storage::audio_cap);
                if (!file) {
                    std::fprintf(stderr, "reading failed: %s\n", file.error().text_form().c_str());
                    std::exit(1);
                }
                auto decoded = audio::decode_m4a_to_pcm16k(
                    std::span(reinterpret_cast<const std::uint8_t*>(file->data()), file->size()));
                if (!decoded) {
                    std::fprintf(stderr, "decoding failed: %s\n", decoded.error().text_form().c_str());
                    std::exit(1);
                }
                write_bytes(ours_pcm, decoded->data(), decoded->size() * sizeof(float));
            });
        };
        const auto [ours, theirs] = bench::paired(runs, decode_ours, [&] {
            return ffmpeg ? bench::program_cost(
                                *ffmpeg, {"-nostdin", "-v", "error", "-y", "-i", ours_m4a.string(), "-ar",
                                          "16000", "-ac", "1", "-f", "f32le", (work / "ffmpeg.f32").string()})
                          : Cost{};
        });
        std::snprintf(what, sizeof what, "decode %g min to 16 kHz", minutes);
        bench::cost_row(what, ours, "ffmpeg -ar 16000 -ac 1 -f f32le", theirs);
        if (std::getenv("QUORVALE_BENCH_KEEP_DECODED") != nullptr) {
            fs::copy_file(ours_pcm, std::getenv("QUORVALE_BENCH_KEEP_DECODED"),
                          fs::copy_options::overwrite_existing);
        }
    }

    std::error_code ignored;
    fs::remove_all(work, ignored);
    return 0;
}
