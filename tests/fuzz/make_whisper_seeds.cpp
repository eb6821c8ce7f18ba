// Writes the speech-engine fuzzing pass's seed corpus: every kind of message the program and its helper
// exchange, and small speech and voice-activity models in the ggml layout, each behind its selector byte.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pipeline/whisper/whisper_protocol.hpp"

namespace {

using namespace quorvale::pipeline;

// Appends the four bytes of the value in the machine's own byte order.
void put(std::string& bytes, std::int32_t value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Writes the number of dimensions, the length of the name, the type and each dimension, then the
// name and `data` filler bytes. The 3 must match the length of "w.0". Nothing here derives `data`
// from the shape and type, so the caller has to pass a size that fits both.
void tensor(std::string& bytes, std::vector<std::int32_t> shape, std::int32_t type, std::size_t data) {
    put(bytes, static_cast<std::int32_t>(shape.size()));
    put(bytes, 3);
    put(bytes, type);
    for (const std::int32_t size : shape) {
        put(bytes, size);
    }
    bytes += "w.0";
    bytes.append(data, '\x3c');
}

std::string speech_model() {
    std::string bytes;
    put(bytes, 0x67676D6C);
    for (int value = 0; value < 11; ++value) {
        put(bytes, 8);
    }
    put(bytes, 2);
    put(bytes, 2);
    // Sixteen zero bytes fill a 2 by 2 table of four-byte values, its sizes being the two numbers
    // just written.
    bytes.append(16, '\0');
    // One word follows, one byte long: the count, the length, then the space itself.
    put(bytes, 1);
    put(bytes, 1);
    bytes += " ";
    tensor(bytes, {8}, 0, 32);
    // 68 bytes for 32 by 2 values is 34 bytes a row, where the tensor before it takes four bytes a
    // value.
    tensor(bytes, {32, 2}, 8, 68);
    return bytes;
}

std::string vad_model() {
    std::string bytes;
    put(bytes, 0x67676D6C);
    // The length of the "vad " that follows, its trailing space included.
    put(bytes, 4);
    bytes += "vad ";
    for (const std::int32_t value : {5, 1, 2, 512, 64, 1, 8, 8, 3, 8, 8, 8, 1}) {
        put(bytes, value);
    }
    tensor(bytes, {3, 8}, 1, 48);
    return bytes;
}

bool write(const std::filesystem::path& path, char selector, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.put(selector);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A stream that fails stays failed, so this one test covers the opening and both writes.
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_whisper_seeds <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    WhisperDecodeParams params;
    params.language = "en";
    params.initial_prompt = "earlier words";
    const std::vector<engine::Request> requests{engine::LoadModel{"/models/a.bin", {}},
                                                engine::MakeState{},
                                                engine::FreeState{1},
                                                engine::ComputeMel{0, 2, {0.5F, 0.25F}},
                                                engine::DetectLanguage{0, 0, 2, 100},
                                                engine::Transcribe{0, params, {0.5F}},
                                                engine::LoadVad{"/models/v.bin", {}},
                                                engine::FindSpeech{{}, {0.1F, 0.2F}},
                                                engine::Cancel{}};
    const std::vector<engine::Answer> answers{engine::Loaded{true},
                                              engine::StateMade{0},
                                              engine::Done{},
                                              engine::Code{-1},
                                              engine::LanguageFound{3, {0.5F}},
                                              engine::Transcribed{0, {engine::Segment{" Hi.", {0, 120}}}},
                                              engine::SpeechFound{std::vector<VadSegment>{{1.0F, 2.0F}}}};
    bool ok = true;
    // Runs on from the requests into the answers: nine requests take 0 to 8, so the answers are
    // numbered 9 to 15.
    int index = 0;
    for (const auto& request : requests) {
        // The write stands before `&& ok`, so a failed file does not keep the later ones from
        // being written, yet the failure still reaches the exit code. The first four bytes of the
        // encoded message are left out, and the selector byte goes directly before the rest.
        ok =
            write(folder / ("request-" + std::to_string(index++)), '\0', engine::encode(request).substr(4)) &&
            ok;
    }
    for (const auto& answer : answers) {
        ok = write(folder / ("answer-" + std::to_string(index++)), '\1', engine::encode(answer).substr(4)) &&
             ok;
    }
    ok = write(folder / "speech-model", '\2', speech_model()) && ok;
    ok = write(folder / "vad-model", '\3', vad_model()) && ok;
    return ok ? 0 : 1;
}
