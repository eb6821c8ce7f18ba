// Feeds arbitrary bytes to what reads the speech engine's outside input: the messages between the program
// and its helper, and the ggml layout check of model files. The first byte picks the reader. Any crash,
// read out of bounds or undefined behaviour is a finding; refusing the input is the expected outcome.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "pipeline/whisper/ggml_model_layout.hpp"
#include "pipeline/whisper/whisper_protocol.hpp"

namespace {

using namespace quorvale::pipeline;

std::optional<GgmlBlock> fuzz_types(std::int32_t type) {
    switch (type) {
        case 0:
            return GgmlBlock{1, 4};
        case 1:
            return GgmlBlock{1, 2};
        case 8:
            return GgmlBlock{32, 34};
        case 12:
            return GgmlBlock{256, 144};
        default:
            return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
    switch (data[0] % 4) {
        case 0:
            if (const auto request = engine::decode_request(text)) {
                (void)engine::encode(*request);
            }
            break;
        case 1:
            if (const auto answer = engine::decode_answer(text)) {
                (void)engine::encode(*answer);
            }
            break;
        case 2:
            (void)ggml_model_problem(rest, GgmlModelKind::speech, fuzz_types);
            break;
        default:
            (void)ggml_model_problem(rest, GgmlModelKind::voice_activity, fuzz_types);
            break;
    }
    return 0;
}
