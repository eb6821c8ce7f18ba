/*
 * Prepares models and speech for tests and makes damaged copies of a model. On first use
 * load_material looks for a finished folder; if there is none, make_all fills one with a Python
 * generator, espeak-ng and sox. The speech is read into memory, while the models are handed on as
 * paths. A tool that fails is reported on stderr and leads to an empty result. damaged_model works
 * on bytes alone, finding its place in the model with first_tensor.
 */
#include "support/whisper_models.hpp"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iostream>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::testing {
namespace {

const std::filesystem::path generator =
    std::filesystem::path(QUORVALE_TEST_SUPPORT_DIR) / "make_whisper_models.py";

bool run_generator(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"python3", generator.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ProgramOutput output = run_program(argv);
    if (output.exit_code != 0) {
        std::cerr << "make_whisper_models.py failed: " << output.err << "\n";
        return false;
    }
    return true;
}

// memcpy allows any alignment. Nothing checks the range, so at + 4 must lie within bytes.
void put(std::vector<std::uint8_t>& bytes, std::size_t at, std::int32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

std::int32_t get(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::int32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// Where the tensor records of a speech model begin: after the header, the mel filters and the vocabulary.
std::size_t first_tensor(const std::vector<std::uint8_t>& model) {
    // The filters start at byte 48 with two 4-byte dimensions, followed by their product in 4-byte
    // values: 80 by 201 would end at 48 + 8 + 64320 = 64376.
    constexpr std::size_t filters = 4 + 11 * 4;
    std::size_t at =
        filters + 8 + static_cast<std::size_t>(get(model, filters)) * get(model, filters + 4) * 4;
    const std::int32_t words = get(model, at);
    at += 4;
    // Each word is a 4-byte length and that many bytes, so the list has to be walked; a 3-byte
    // word takes 7.
    for (std::int32_t word = 0; word < words; ++word) {
        at += 4 + static_cast<std::size_t>(get(model, at));
    }
    return at;
}

constexpr std::uint32_t speech_rate = 48000;
constexpr const char* sentence =
    "The quarterly numbers are in. Revenue grew, costs fell, and the team shipped the new release on time.";

// Writes the speech as raw 32-bit floats at 48 kHz.
bool speak(const std::filesystem::path& raw) {
    TempDir dir;
    const auto wav = dir / "spoken.wav";
    // The order matters, as sox reads the file espeak-ng wrote. That file goes away with dir.
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{"espeak-ng", "-w", wav.string(), sentence},
          std::vector<std::string>{"sox", wav.string(), "-r", std::to_string(speech_rate), "-c", "1", "-e",
                                   "floating-point", "-b", "32", "-t", "raw", raw.string()}}) {
        const ProgramOutput output = run_program(argv);
        if (output.exit_code != 0) {
            std::cerr << argv[0] << " failed: " << output.err << "\n";
            return false;
        }
    }
    return true;
}

bool make_all(const std::filesystem::path& folder) {
    return run_generator({"speech", (folder / "ggml-tiny-test.bin").string()}) &&
           run_generator({"vad", (folder / "ggml-vad-speech.bin").string(), "--speech"}) &&
           run_generator({"vad", (folder / "ggml-vad-silence.bin").string(), "--silence"}) &&
           speak(folder / "speech.f32");
}

// The folder of this generator's material: a new generator makes new material.
std::filesystem::path material_folder() {
    const std::string script = read_file(generator);
    return std::filesystem::path(QUORVALE_TEST_MATERIAL_DIR) /
           ("v" + std::to_string(std::hash<std::string>{}(script + sentence)));
}

std::optional<WhisperTestMaterial> load_material() {
    const std::filesystem::path folder = material_folder();
    std::error_code error;
    // This one file stands for the whole folder, which appears by a single rename after everything
    // was made.
    if (!std::filesystem::exists(folder / "speech.f32", error)) {
        // Made aside and moved into place whole, so that test processes running at once never see half.
        const std::filesystem::path made = folder.string() + ".new-" + std::to_string(::getpid());
        // The process id keeps concurrent makers apart, and a name beside the target keeps the
        // rename within one parent folder.
        std::filesystem::create_directories(made, error);
        const bool whole = make_all(made);
        if (whole) {
            std::filesystem::rename(made, folder, error);  // fails when another process was first
        }
        // After a successful rename nothing is left here; otherwise this clears a failed attempt
        // or the copy of a process that came second.
        std::filesystem::remove_all(made, error);
        if (!whole) {
            return std::nullopt;
        }
    }
    WhisperTestMaterial material{
        folder / "ggml-tiny-test.bin", folder / "ggml-vad-speech.bin", folder / "ggml-vad-silence.bin", {}};
    const std::string raw = read_file(folder / "speech.f32");
    // Bytes that do not fill a float are dropped: 10 bytes give 2 samples.
    material.speech.resize(raw.size() / sizeof(float));
    std::memcpy(material.speech.data(), raw.data(), material.speech.size() * sizeof(float));
    if (material.speech.empty()) {
        std::cerr << "no speech in " << folder << "\n";
        return std::nullopt;
    }
    return material;
}

}  // namespace

const std::optional<WhisperTestMaterial>& whisper_test_material() {
    // A failed load is remembered too, so later tests do not run the tools again.
    static const std::optional<WhisperTestMaterial> material = load_material();
    return material;
}

std::optional<std::filesystem::path> whisper_helper() {
#ifdef QUORVALE_WHISPER_HELPER
    return std::filesystem::path(QUORVALE_WHISPER_HELPER);
#else
    return std::nullopt;
#endif
}

// Takes the model by value, so the caller's bytes stay intact. The cuts subtract from unsigned
// sizes: the model must exceed 1000 bytes, and its tensors must start beyond byte 2000.
std::vector<std::uint8_t> damaged_model(std::vector<std::uint8_t> model, ModelDamage damage) {
    // Byte 44, the last 4-byte field before the filters at 48.
    constexpr std::size_t weight_type = 4 + 10 * 4;
    switch (damage) {
        case ModelDamage::cut_in_tensor_data:
            model.resize(model.size() - 1000);
            break;
        case ModelDamage::cut_in_vocabulary:
            model.resize(first_tensor(model) - 2000);
            break;
        case ModelDamage::bad_weight_type:
            put(model, weight_type, 999);
            break;
        case ModelDamage::thousand_dimensions: {
            // Three 4-byte fields, 1000 dimensions of 4 bytes and 5 more bytes make 4017. Inserted
            // before the real tensors, so a reader going in order meets it first.
            std::vector<std::uint8_t> record(12 + 1000 * 4 + 5, 1);
            put(record, 0, 1000);
            put(record, 4, 5);
            put(record, 8, 1);
            const std::size_t at = first_tensor(model);
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), record.begin(), record.end());
            break;
        }
    }
    return model;
}

}  // namespace quorvale::testing
