// Prints, side by side: our local speech engine (the helper process, the model load, the chunk's AAC decoded
// and transcribed) against whisper.cpp's own command-line example built from the same tree and linked to
// the same libraries, on the same generated model and the same samples, with the same threads and decoding
// parameters, each run from a cold process. The example builds with the benchmark:
//     cmake --build build --target whisper_engine_bench && build/bench/whisper_engine_bench
// Usage: whisper_engine_bench [seconds of speech, 1 to 120, default 60] [runs, default 5] [threads, default
// one and then the engine's default count]
// On a busy machine the one-thread figures are steadiest pinned to one processor (taskset -c 6 …): left
// free, each process lands beside whatever else runs, and single rounds differ by a quarter.

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "audio/chunk.hpp"
#include "audio/decode.hpp"
#include "audio/encoder/aac_m4a_writer.hpp"
#include "bench_programs.hpp"
#include "pipeline/transcription/local_engine.hpp"
#include "pipeline/whisper/whisper_process.hpp"
#include "support/run_program.hpp"
#include "support/whisper_models.hpp"
#include "text/unicode.hpp"

namespace {

using namespace quorvale;
namespace fs = std::filesystem;
using bench::Clock;
using bench::seconds_since;

constexpr std::uint32_t recording_rate = 48000;
constexpr std::uint32_t engine_rate = 16000;

using bench::median;

// The spoken sentence again and again, a third of a second apart, cut to the length.
std::vector<float> speech_of(const std::vector<float>& sentence, std::size_t count) {
    std::vector<float> speech;
    speech.reserve(count + sentence.size());
    while (speech.size() < count) {
        speech.insert(speech.end(), sentence.begin(), sentence.end());
        speech.insert(speech.end(), recording_rate / 3, 0.0F);
    }
    speech.resize(count);
    return speech;
}

void put_le(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// A mono 32-bit float WAV file, so that the example reads exactly the samples our engine is given.
bool write_float_wav(const fs::path& path, const std::vector<float>& samples) {
    const auto data_size = static_cast<std::uint32_t>(samples.size() * sizeof(float));
    std::string head = "RIFF";
    put_le(head, 36 + data_size, 4);
    head += "WAVEfmt ";
    put_le(head, 16, 4);
    put_le(head, 3, 2);  // IEEE float
    put_le(head, 1, 2);
    put_le(head, engine_rate, 4);
    put_le(head, engine_rate * 4, 4);
    put_le(head, 4, 2);
    put_le(head, 32, 2);
    head += "data";
    put_le(head, data_size, 4);
    std::ofstream out(path, std::ios::binary);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(data_size));
    return static_cast<bool>(out);
}

// Runs of white space as one space, none at the ends.
std::string normalized(const std::string& text) {
    std::istringstream words(text::utf8_lossy(text));
    std::string word;
    std::string joined;
    while (words >> word) {
        joined += joined.empty() ? "" : " ";
        joined += word;
    }
    return joined;
}

// The segments' text that the example prints, one "[from --> to]  text" line each.
std::string example_text(const std::string& printed) {
    std::istringstream lines(printed);
    std::string line;
    std::string text;
    while (std::getline(lines, line)) {
        const auto end = line.find("]  ");
        if (line.starts_with("[") && end != std::string::npos) {
            text += line.substr(end + 3) + " ";
        }
    }
    return normalized(text);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 120) : 60;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    // No thread count given: one thread, then the engine's default count.
    const int threads_given = argc > 3 ? std::max(1, std::atoi(argv[3])) : 0;
    const auto helper = testing::whisper_helper();
    const auto& material = testing::whisper_test_material();
    if (!helper || !material) {
        std::fprintf(stderr, "this build has no speech engine, or the test model could not be made\n");
        return 1;
    }
    const fs::path cli = QUORVALE_WHISPER_CLI_PROGRAM;
    const fs::path work =
        fs::temp_directory_path() / ("quorvale-whisper-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);

    // A recording of the speech cut as the pipeline cuts it: one chunk of at most two minutes.
    const auto speech = speech_of(material->speech, static_cast<std::size_t>(seconds) * recording_rate);
    {
        auto writer = audio::encoder::aac_writer_open(work / "audio.m4a", recording_rate, 1);
        if (!writer || !(*writer)->push(speech) || !(*writer)->finish()) {
            std::fprintf(stderr, "could not encode the speech\n");
            return 1;
        }
    }
    const auto chunks = audio::read_m4a(work / "audio.m4a", 120000, {});
    const auto samples = chunks ? audio::decode_m4a_to_pcm16k(chunks->front().bytes)
                                : base::Result<std::vector<float>>(std::unexpected(chunks.error()));
    if (!samples || !write_float_wav(work / "speech.wav", *samples)) {
        std::fprintf(stderr, "could not cut or decode the recording\n");
        return 1;
    }

    const auto api = std::make_shared<pipeline::ProcessWhisperApi>(*helper, base::Redactor::on_stderr());
    // Our decoding of the chunk, timed apart: the example is given the samples already decoded.
    double decoding = 0;
    const pipeline::PcmDecoder decoder = [&decoding](std::span<const std::uint8_t> bytes) {
        const auto start = Clock::now();
        auto decoded = audio::decode_m4a_to_pcm16k(bytes);
        decoding += seconds_since(start);
        return decoded;
    };
    const bool have_cli = fs::exists(cli);
    std::vector<int> thread_counts{1};
    if (threads_given > 0) {
        thread_counts = {threads_given};
    } else if (pipeline::whisper_engine_settings().threads > 1) {
        thread_counts.push_back(pipeline::whisper_engine_settings().threads);
    }

    for (const int threads : thread_counts) {
        pipeline::WhisperEngineSettings settings;
        settings.language = "en";
        settings.threads = threads;
        std::string ours_text;
        const auto run_ours = [&] {
            auto engine = pipeline::load_whisper_model(api, material->speech_model, settings, decoder);
            if (!engine) {
                return false;
            }
            auto texts = (*engine)->transcribe_chunks(*chunks, {});
            if (!texts) {
                return false;
            }
            ours_text = normalized(texts->front());
            return true;
        };
        // The same decoding as ours: greedy with best-of 1, no flash attention, non-speech tokens
        // suppressed.
        const std::vector<std::string> cli_arguments{"-m",   material->speech_model.string(),
                                                     "-f",   (work / "speech.wav").string(),
                                                     "-l",   "en",
                                                     "-t",   std::to_string(threads),
                                                     "-bo",  "1",
                                                     "-bs",  "1",
                                                     "-nfa", "-sns",
                                                     "-ng",  "-np"};

        // A first run of each, untimed, so that both start from warm files; a brief run under ctest times
        // ours cold.
        if (!bench::smoke_run() && !run_ours()) {
            std::fprintf(stderr, "our engine failed\n");
            return 1;
        }
        std::optional<std::string> cli_text;
        if (have_cli) {
            std::vector<std::string> argv_cli{cli.string()};
            argv_cli.insert(argv_cli.end(), cli_arguments.begin(), cli_arguments.end());
            const auto printed = testing::run_program(argv_cli);
            if (printed.exit_code != 0) {
                std::fprintf(stderr, "whisper-cli failed: %s\n", printed.err.c_str());
                return 1;
            }
            cli_text = example_text(printed.out);
        }

        // Ours in this process and in the helper it spawns; the helper's processor time is counted once
        // it has been reaped, which the engine's end waits for.
        bool failed = false;
        std::vector<double> decodings;
        const auto ours_cost = [&] {
            const double cpu = bench::cpu_seconds(RUSAGE_SELF) + bench::cpu_seconds(RUSAGE_CHILDREN);
            decoding = 0;
            const auto start = Clock::now();
            failed = failed || !run_ours();
            const double wall = seconds_since(start);
            decodings.push_back(decoding);
            return bench::Cost{wall,
                               bench::cpu_seconds(RUSAGE_SELF) + bench::cpu_seconds(RUSAGE_CHILDREN) - cpu};
        };
        bench::Cost ours;
        bench::Cost theirs;
        // Each pair's own ratio too: the machine's load drifts between pairs more than within one.
        std::vector<double> wall_ratios;
        std::vector<double> cpu_ratios;
        if (have_cli) {
            bench::Cost last_ours;
            std::tie(ours, theirs) = bench::paired(
                runs,
                [&] {
                    last_ours = ours_cost();
                    return last_ours;
                },
                [&] {
                    const bench::Cost cost = bench::program_cost(cli, cli_arguments);
                    if (cost.wall > 0 && cost.cpu > 0) {
                        wall_ratios.push_back(last_ours.wall / cost.wall);
                        cpu_ratios.push_back(last_ours.cpu / cost.cpu);
                    }
                    return cost;
                });
        } else {
            std::vector<bench::Cost> alone;
            for (int round = 0; round < runs; ++round) {
                alone.push_back(ours_cost());
            }
            ours = bench::median_cost(alone);
        }
        if (failed) {
            std::fprintf(stderr, "our engine failed\n");
            return 1;
        }
        const std::string same = !cli_text ? "unknown" : *cli_text == ours_text ? "yes" : "no";

        std::printf(
            "transcribe %d s of speech on the generated model, %d thread(s), paired, median of %d runs "
            "(the same text: %s)\n",
            seconds, threads, runs, same.c_str());
        bench::cost_row("helper: load, decode, transcribe", ours, "whisper-cli, same tree", theirs);
        if (!wall_ratios.empty()) {
            std::printf("  pair by pair, the median of ours/theirs: %.2f wall, %.2f cpu\n",
                        median(wall_ratios), median(cpu_ratios));
        }
        // The example reads samples already decoded; our engine decodes the chunk's AAC first.
        const double decoded = median(decodings);
        std::printf("  of ours, the program decoding the chunk's AAC: %.3f s wall", decoded);
        if (theirs.wall > 0) {
            std::printf("; the rest %.3f s beside the example's %.3f s (%.2fx)", ours.wall - decoded,
                        theirs.wall, (ours.wall - decoded) / theirs.wall);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    if (!have_cli) {
        std::printf("build whisper.cpp's example first: cmake --build <build> --target whisper-cli\n");
    }
    // The voice-activity pass on the thread count the engine gives it and on a speech model's (the one
    // given, else four), over the first seconds only: on several threads a busy machine makes the pass
    // over a minute take minutes.
    const int threads = threads_given > 0 ? threads_given : 4;
    const int vad_seconds = std::min(seconds, 5);
    const std::span<const float> stretch(
        samples->data(),
        std::min(samples->size(), std::size_t{engine_rate} * static_cast<std::size_t>(vad_seconds)));
    const auto time_voice_activity = [&](int vad_threads) {
        pipeline::WhisperVadContextParams params;
        params.threads = vad_threads;
        auto vad = api->vad_init_from_file(material->vad_speech.string(), params);
        if (!vad) {
            return -1.0;
        }
        const auto start = Clock::now();
        return vad->segments_from_samples({}, stretch) ? seconds_since(start) : -1.0;
    };
    std::vector<double> chosen;
    std::vector<double> speech_count;
    for (int round = 0; round < runs; ++round) {
        chosen.push_back(time_voice_activity(pipeline::voice_activity_threads));
        speech_count.push_back(time_voice_activity(threads));
    }
    std::printf("voice-activity pass over the first %d s of the same, median of %d runs\n", vad_seconds,
                runs);
    const std::string chosen_name =
        fmt::format("voice activity, {} thread(s)", pipeline::voice_activity_threads);
    const std::string speech_name = fmt::format("the same on {} threads", threads);
    bench::row(chosen_name.c_str(), median(chosen), speech_name.c_str(), median(speech_count));
    std::fflush(stdout);

    std::error_code ignored;
    fs::remove_all(work, ignored);
    return 0;
}
