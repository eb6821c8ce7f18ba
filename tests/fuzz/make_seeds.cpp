// Writes the fuzzing pass's seed corpus: recordings and chunks made by our own writer.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

#include "audio/chunk.hpp"
#include "audio/encoder/aac_m4a_writer.hpp"

namespace {

using namespace quorvale::audio;

// A 440 Hz sine at amplitude 0.4, starting at phase zero. The length in seconds is count / rate,
// so 4000 samples at 8000 Hz last half a second.
std::vector<float> tone(std::uint32_t rate, std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] =
            static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate));
    }
    return samples;
}

// The && chain stops at the first step that fails, so finish runs only after a successful open and
// push. A count of 0 pushes an empty span and still finishes the file.
bool write_recording(const std::filesystem::path& path, std::uint32_t rate, std::size_t count) {
    auto writer = encoder::aac_writer_open(path, rate, 1);
    return writer && (*writer)->push(tone(rate, count)) && (*writer)->finish();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    struct Recording {
        const char* name;
        std::uint32_t rate;
        std::size_t samples;
    };
    for (const Recording& recording :
         {Recording{"empty.m4a", 48000, 0}, Recording{"short.m4a", 48000, 3000},
          Recording{"second.m4a", 16000, 16000}, Recording{"low.m4a", 8000, 4000}}) {
        if (!write_recording(folder / recording.name, recording.rate, recording.samples)) {
            std::fprintf(stderr, "cannot write %s\n", recording.name);
            return 1;
        }
    }
    const std::uint64_t cuts[] = {30};
    // Reads back the one-second recording written by the loop above, so it has to come after it.
    auto chunks = read_m4a(folder / "second.m4a", 120000, cuts);
    if (!chunks) {
        std::fprintf(stderr, "cannot cut the seed recording\n");
        return 1;
    }
    for (const AudioChunk& chunk : *chunks) {
        std::ofstream out(folder / ("chunk" + std::to_string(chunk.index) + ".m4a"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(chunk.bytes.data()),
                  static_cast<std::streamsize>(chunk.bytes.size()));
    }
    // A recording's unit journal, as a crash leaves it beside "audio.m4a.partial".
    {
        // Three seconds of sound are pushed but finish is not called, unlike in write_recording,
        // so the journal stays behind as after a crash. The block destroys the writer before the
        // journal is renamed.
        auto writer = encoder::AacM4aWriter::open(folder / "journaled.m4a", 16000);
        if (!writer || !(*writer)->keep_journal(quorvale::records::RecordingType::meeting) ||
            !(*writer)->push(tone(16000, 3 * 16000))) {
            std::fprintf(stderr, "cannot write the journal seed\n");
            return 1;
        }
    }
    // This overload of rename throws if the journal is not there, which ends the program instead
    // of leaving the seed out unnoticed.
    std::filesystem::rename(folder / "journaled.m4a.sizes", folder / "journal.sizes");
    return 0;
}
