#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvale::testing {

// The speech-engine helper of this build; none in a build without whisper.cpp.
std::optional<std::filesystem::path> whisper_helper();

// Tiny models in whisper.cpp's layout, made by tests/support/make_whisper_models.py (a speech model whose
// text is garbage, voice-activity models that find speech everywhere or nowhere), and a sentence spoken by
// espeak-ng at 48 kHz. Made once for the build folder and shared by every test process; none, with the
// reason on standard error, when something could not be made.
struct WhisperTestMaterial {
    std::filesystem::path speech_model;
    std::filesystem::path vad_speech;
    std::filesystem::path vad_silence;
    std::vector<float> speech;
};
const std::optional<WhisperTestMaterial>& whisper_test_material();

// Damaged copies of a generated speech model, each of a kind that makes whisper.cpp misbehave.
enum class ModelDamage { cut_in_tensor_data, cut_in_vocabulary, bad_weight_type, thousand_dimensions };
std::vector<std::uint8_t> damaged_model(std::vector<std::uint8_t> model, ModelDamage damage);

}  // namespace quorvale::testing
