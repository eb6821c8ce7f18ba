#include "pipeline/whisper/ggml_model_layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace quorvale::pipeline {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::optional<GgmlBlock> test_types(std::int32_t type) {
    switch (type) {
        case 0:
            return GgmlBlock{1, 4};  // f32
        case 1:
            return GgmlBlock{1, 2};  // f16
        case 8:
            return GgmlBlock{32, 34};  // q8_0
        default:
            return std::nullopt;
    }
}

void put(Bytes& bytes, std::int32_t value) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&value);
    bytes.insert(bytes.end(), raw, raw + sizeof value);
}

void put_text(Bytes& bytes, std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

struct Tensor {
    std::vector<std::int32_t> shape;
    std::int32_t type = 0;
    std::size_t data_bytes = 0;
};

void put_tensor(Bytes& bytes, const Tensor& tensor) {
    put(bytes, static_cast<std::int32_t>(tensor.shape.size()));
    put(bytes, 4);
    put(bytes, tensor.type);
    for (const std::int32_t size : tensor.shape) {
        put(bytes, size);
    }
    put_text(bytes, "name");
    bytes.insert(bytes.end(), tensor.data_bytes, 0x3c);
}

Bytes speech_model(const std::vector<Tensor>& tensors) {
    Bytes bytes;
    put(bytes, 0x67676D6C);
    for (int value = 0; value < 11; ++value) {
        put(bytes, 64);
    }
    put(bytes, 2);  // mel filters, 2 x 3 floats
    put(bytes, 3);
    bytes.insert(bytes.end(), 6 * 4, 0);
    put(bytes, 2);  // two words
    put(bytes, 1);
    put_text(bytes, " ");
    put(bytes, 0);
    for (const Tensor& tensor : tensors) {
        put_tensor(bytes, tensor);
    }
    return bytes;
}

Bytes vad_model(std::int32_t layers, const std::vector<Tensor>& tensors) {
    Bytes bytes;
    put(bytes, 0x67676D6C);
    put(bytes, 10);
    put_text(bytes, "silero-16k");
    for (const std::int32_t value : {5, 1, 2, 512, 64}) {
        put(bytes, value);
    }
    put(bytes, layers);
    for (std::int32_t layer = 0; layer < std::min(layers, 64) * 3 + 4; ++layer) {
        put(bytes, 128);
    }
    for (const Tensor& tensor : tensors) {
        put_tensor(bytes, tensor);
    }
    return bytes;
}

const std::vector<Tensor> good_tensors{{{64}, 0, 256}, {{4, 8}, 1, 64}, {{64, 2}, 8, 136}};

std::optional<std::string> problem(const Bytes& bytes, GgmlModelKind kind = GgmlModelKind::speech) {
    return ggml_model_problem(bytes, kind, test_types);
}

TEST(GgmlModelLayout, WholeModelsPass) {
    EXPECT_EQ(problem(speech_model(good_tensors)), std::nullopt);
    EXPECT_EQ(problem(vad_model(4, good_tensors), GgmlModelKind::voice_activity), std::nullopt);
}

// A file cut anywhere inside a part, some of which whisper.cpp would load "successfully", is never whole.
// A cut between two records leaves a whole file with fewer tensors, which whisper.cpp counts itself.
TEST(GgmlModelLayout, EveryCutIsFound) {
    for (const GgmlModelKind kind : {GgmlModelKind::speech, GgmlModelKind::voice_activity}) {
        const auto make = [&](const std::vector<Tensor>& tensors) {
            return kind == GgmlModelKind::speech ? speech_model(tensors) : vad_model(4, tensors);
        };
        const Bytes model = make(good_tensors);
        std::vector<std::size_t> between_records;
        for (std::size_t count = 1; count < good_tensors.size(); ++count) {
            between_records.push_back(make({good_tensors.begin(), good_tensors.begin() + count}).size());
        }
        for (std::size_t kept = 0; kept < model.size(); ++kept) {
            const Bytes cut(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(kept));
            const bool whole = std::ranges::find(between_records, kept) != between_records.end();
            EXPECT_EQ(problem(cut, kind) == std::nullopt, whole) << "kept " << kept;
        }
        Bytes longer = model;
        longer.push_back(0);
        EXPECT_NE(problem(longer, kind), std::nullopt);
    }
}

TEST(GgmlModelLayout, DamagedRecordsAreNamed) {
    struct Case {
        const char* what;
        Bytes model;
        std::string expected;
    };
    Bytes bad_magic = speech_model(good_tensors);
    bad_magic[0] ^= 1;
    Bytes long_word = speech_model(good_tensors);
    const std::int32_t huge = 0x7FFFFFF0;
    std::memcpy(long_word.data() + 4 + 44 + 8 + 24 + 4, &huge, sizeof huge);
    const Case cases[] = {
        {"bad magic", bad_magic, "not a ggml model"},
        {"no tensors", speech_model({}), "the model holds no tensors"},
        {"a word longer than the file", long_word, "the vocabulary is cut short"},
        {"a thousand dimensions", speech_model({{std::vector<std::int32_t>(1000, 1), 0, 4}}),
         "a tensor has 1000 dimensions"},
        {"no dimensions", speech_model({{{}, 0, 4}}), "a tensor has 0 dimensions"},
        {"unknown type", speech_model({{{4}, 99, 16}}), "a tensor has an unknown element type"},
        {"a zero size", speech_model({{{4, 0}, 0, 0}}), "a tensor has an impossible shape"},
        {"more elements than 32 bits count", speech_model({{{65536, 65536}, 0, 0}}),
         "a tensor has an impossible shape"},
        {"a part block", speech_model({{{33}, 8, 34}}), "a tensor does not fill its blocks"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(problem(c.model), c.expected) << c.what;
    }
    EXPECT_EQ(problem(vad_model(0, good_tensors), GgmlModelKind::voice_activity),
              "the header counts no usable encoder layers");
    EXPECT_EQ(problem(vad_model(1000, good_tensors), GgmlModelKind::voice_activity),
              "the header counts no usable encoder layers");
}

}  // namespace
}  // namespace quorvale::pipeline
