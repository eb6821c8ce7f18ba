// Prints, side by side: encoding an hour of 48 kHz mono against ffmpeg's AAC encoder on the same samples,
// cutting a two-hour recording into chunks against copying it once with cat, reading it whole and filling
// new memory of the chunks' size, and decoding to 16 kHz mono against ffmpeg.
// Usage: audio_files_bench [minutes to encode, default 60]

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

}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const fs::path work = fs::temp_directory_path() / ("quorvale-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const auto ffmpeg = find_program("ffmpeg");
    const auto cat = find_program("cat");

    const std::size_t count = static_cast<std::size_t>(minutes) * 60 * rate;
    std::printf("preparing %d min of 48 kHz mono...\n", minutes);
    const auto samples = voice_like(count);
    {
        std::ofstream raw(work / "input.f32", std::ios::binary);
        raw.write(reinterpret_cast<const char*>(samples.data()),
                  static_cast<std::streamsize>(count * sizeof(float)));
    }

    // Encoding, fed in 10 ms buffers as capture delivers them.
    const fs::path ours_m4a = work / "ours.m4a";
    auto start = Clock::now();
    {
        auto writer = audio::encoder::aac_writer_open(ours_m4a, rate, 1);
        if (!writer) {
            std::fprintf(stderr, "cannot open the writer: %s\n", writer.error().text_form().c_str());
            return 1;
        }
        for (std::size_t at = 0; at < count; at += 480) {
            if (!(*writer)->push(std::span(samples).subspan(at, std::min<std::size_t>(480, count - at)))) {
                std::fprintf(stderr, "encoding failed\n");
                return 1;
            }
        }
        if (!(*writer)->finish()) {
            std::fprintf(stderr, "finishing failed\n");
            return 1;
        }
    }
    const double encode_ours = seconds_since(start);
    const std::vector<std::string> raw_input{"-nostdin", "-v",    "error", "-y",
                                             "-f",       "f32le", "-ar",   "48000",
                                             "-ac",      "1",     "-i",    (work / "input.f32").string()};
    auto with = [&](std::vector<std::string> more) {
        auto all = raw_input;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const double encode_ffmpeg =
        ffmpeg ? time_program(*ffmpeg, with({"-c:a", "aac", "-b:a", "64k", (work / "ffmpeg.m4a").string()}))
               : -1;
    const double encode_ffmpeg_fast =
        ffmpeg ? time_program(*ffmpeg, with({"-c:a", "aac", "-aac_coder", "fast", "-b:a", "64k",
                                             (work / "ffmpeg-fast.m4a").string()}))
               : -1;
    char what[64];
    std::snprintf(what, sizeof what, "encode %d min (%.0fx real time)", minutes, minutes * 60 / encode_ours);
    row(what, encode_ours, "ffmpeg -c:a aac -b:a 64k", encode_ffmpeg);
    row("", encode_ours, "... with -aac_coder fast", encode_ffmpeg_fast);

    // A two-hour recording: the encoded access units, as often as it takes.
    std::string ours_text;
    {
        std::ifstream in(ours_m4a, std::ios::binary);
        ours_text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::span<const std::uint8_t> ours_bytes(reinterpret_cast<const std::uint8_t*>(ours_text.data()),
                                                   ours_text.size());
    const fs::path long_m4a = work / "two-hours.m4a";
    {
        auto movie = audio::mp4::read_movie(ours_bytes);
        const auto& track = movie->tracks.at(0);
        const std::uint32_t units = *track.sample_count();
        const std::uint32_t wanted = 2 * 3600 * rate / 1024;
        auto sink = audio::mp4::BufferedFileSink::create(long_m4a);
        auto writer = audio::mp4::Mp4Writer::start(std::move(*sink), audio::encoder::m4a_file_type(), rate);
        (void)writer->add_track(audio::encoder::m4a_track_config(rate, 3));
        audio::mp4::SampleReader reader(track, ours_bytes);
        for (std::uint32_t n = 0; n < wanted; ++n) {
            auto sample = **reader.read(n % units + 1);
            sample.start_time = 1024ULL * n;
            (void)writer->write_sample(1, sample);
        }
        (void)writer->finish();
    }
    std::vector<std::uint64_t> cuts;
    for (std::uint64_t ms = 600000; ms < 7200000; ms += 600000) {
        cuts.push_back(ms);
    }
    // A warm page cache for both sides.
    (void)time_program(*cat, {long_m4a.string()});
    start = Clock::now();
    auto chunks = audio::read_m4a(long_m4a, 120000, cuts);
    const double cut_ours = seconds_since(start);
    if (!chunks) {
        std::fprintf(stderr, "cutting failed: %s\n", chunks.error().text_form().c_str());
        return 1;
    }
    const double cut_cat = cat ? time_program(*cat, {long_m4a.string()}) : -1;
    // Cutting holds the file and its chunks in memory; reading it whole is the share of that.
    start = Clock::now();
    const auto whole = storage::read_file_capped(long_m4a, storage::audio_cap);
    const double read_whole = whole ? seconds_since(start) : -1;
    // The memory the chunks are returned in, new buffers of their sizes filled once, is a floor of its own.
    start = Clock::now();
    {
        std::vector<std::vector<std::uint8_t>> buffers;
        for (const audio::AudioChunk& chunk : *chunks) {
            buffers.emplace_back(chunk.bytes.size(), std::uint8_t{1});
        }
    }
    const double fill_chunks = seconds_since(start);
    std::snprintf(what, sizeof what, "cut 2 h (%.0f MB) into %zu chunks",
                  static_cast<double>(fs::file_size(long_m4a)) / 1e6, chunks->size());
    row(what, cut_ours, "cat > /dev/null", cut_cat);
    row("", cut_ours, "reading it whole into memory", read_whole);
    row("", cut_ours, "filling new buffers of its size", fill_chunks);

    // Decoding the encoded recording to 16 kHz mono.
    start = Clock::now();
    auto decoded = audio::decode_m4a_to_pcm16k(ours_bytes);
    const double decode_ours = seconds_since(start);
    if (!decoded) {
        std::fprintf(stderr, "decoding failed: %s\n", decoded.error().text_form().c_str());
        return 1;
    }
    const double decode_ffmpeg =
        ffmpeg ? time_program(*ffmpeg, {"-nostdin", "-v", "error", "-i", ours_m4a.string(), "-ar", "16000",
                                        "-ac", "1", "-f", "f32le", "-"})
               : -1;
    std::snprintf(what, sizeof what, "decode %d min to 16 kHz", minutes);
    row(what, decode_ours, "ffmpeg -ar 16000 -ac 1 -f f32le", decode_ffmpeg);

    std::error_code ignored;
    fs::remove_all(work, ignored);
    return 0;
}
