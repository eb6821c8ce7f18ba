/*
 * Walks the bytes of a ggml model file front to back and names the first part that does not fit.
 * ggml_model_problem checks the magic, lets speech_sections or voice_activity_sections step over
 * what precedes the tensors, then calls tensor_record until no bytes are left. They all advance
 * one shared Cursor, so the reads must follow the file's order exactly. An empty optional from
 * these checks means no problem was found; a string says what is wrong.
 */
#include "pipeline/whisper/ggml_model_layout.hpp"

#include <cstring>
#include <limits>

namespace quorvale::pipeline {
namespace {

constexpr std::uint32_t ggml_magic = 0x67676D6C;
constexpr int speech_header_values = 11;
constexpr std::int32_t most_dimensions = 4;
// The voice-activity header counts its encoder layers; whisper.cpp allocates by that count.
constexpr std::int32_t most_encoder_layers = 64;

// A cursor over the file that fails for good once a read would leave it.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : rest_(bytes) {}

    std::optional<std::int32_t> number() {
        if (rest_.size() < sizeof(std::int32_t)) {
            return std::nullopt;
        }
        std::int32_t value = 0;
        // Copied rather than read through a cast pointer, because names and words of any length
        // can leave later numbers unaligned.
        std::memcpy(&value, rest_.data(), sizeof value);
        rest_ = rest_.subspan(sizeof value);
        return value;
    }
    bool skip(std::uint64_t count) {
        if (count > rest_.size()) {
            return false;
        }
        rest_ = rest_.subspan(static_cast<std::size_t>(count));
        return true;
    }
    bool skip_numbers(std::int64_t count) {
        // The largest count a caller can pass is (2^31 - 1) squared, just under 2^62, so four
        // bytes for each still fits in 64 bits.
        return count >= 0 && skip(static_cast<std::uint64_t>(count) * sizeof(std::int32_t));
    }
    std::size_t left() const { return rest_.size(); }

private:
    std::span<const std::uint8_t> rest_;
};

std::optional<std::string> speech_sections(Cursor& cursor) {
    if (!cursor.skip_numbers(speech_header_values)) {
        return "the header is cut short";
    }
    const auto mels = cursor.number();
    const auto fft = cursor.number();
    // Both factors are widened first, since their product can exceed 32 bits; 80 by 201 skips
    // 16080 numbers, or 64320 bytes.
    if (!mels || !fft || *mels < 0 || *fft < 0 ||
        !cursor.skip_numbers(static_cast<std::int64_t>(*mels) * static_cast<std::int64_t>(*fft))) {
        return "the mel filters are cut short";
    }
    const auto words = cursor.number();
    if (!words || *words < 0) {
        return "the vocabulary is cut short";
    }
    for (std::int32_t word = 0; word < *words; ++word) {
        const auto length = cursor.number();
        // The length is taken as unsigned: -1 becomes 4294967295 bytes, which skip refuses unless
        // that many remain. An empty word is accepted.
        if (!length || !cursor.skip(static_cast<std::uint32_t>(*length))) {
            return "the vocabulary is cut short";
        }
    }
    return std::nullopt;
}

std::optional<std::string> voice_activity_sections(Cursor& cursor) {
    const auto name_length = cursor.number();
    if (!name_length || *name_length < 0 || !cursor.skip(static_cast<std::uint64_t>(*name_length)) ||
        !cursor.skip_numbers(5)) {
        return "the header is cut short";
    }
    const auto layers = cursor.number();
    if (!layers || *layers < 1 || *layers > most_encoder_layers) {
        return "the header counts no usable encoder layers";
    }
    // With 4 layers this skips 16 numbers, or 64 bytes.
    if (!cursor.skip_numbers(static_cast<std::int64_t>(*layers) * 3 + 4)) {
        return "the header is cut short";
    }
    return std::nullopt;
}

// One tensor record: its header, dimensions, name and data.
std::optional<std::string> tensor_record(Cursor& cursor, const GgmlTypes& types) {
    const auto dimensions = cursor.number();
    const auto name_length = cursor.number();
    const auto type = cursor.number();
    if (!dimensions || !name_length || !type) {
        return "a tensor record is cut short";
    }
    if (*dimensions < 1 || *dimensions > most_dimensions) {
        return "a tensor has " + std::to_string(*dimensions) + " dimensions";
    }
    const std::optional<GgmlBlock> block = types(*type);
    // A block of zero elements has to stop here, because the block's element count is a divisor
    // further down.
    if (!block || block->elements == 0 || block->bytes == 0) {
        return "a tensor has an unknown element type";
    }
    // Dividing the limit before each multiplication keeps the product within 32 bits: at 65536
    // elements a size of 32768 is refused, because 2147483647 / 32768 is 65535.
    std::int64_t elements = 1;
    for (std::int32_t dimension = 0; dimension < *dimensions; ++dimension) {
        const auto size = cursor.number();
        if (!size) {
            return "a tensor record is cut short";
        }
        // whisper.cpp counts the elements in 32 bits.
        if (*size < 1 || elements > std::numeric_limits<std::int32_t>::max() / *size) {
            return "a tensor has an impossible shape";
        }
        elements *= *size;
    }
    if (elements % block->elements != 0) {
        return "a tensor does not fill its blocks";
    }
    // The name's length precedes the sizes in the record, but its bytes follow them.
    if (*name_length < 1 || !cursor.skip(static_cast<std::uint64_t>(*name_length))) {
        return "a tensor record is cut short";
    }
    // The division is exact, as the elements fill whole blocks: 64 elements in blocks of 32
    // elements and 18 bytes take 36 bytes.
    const std::uint64_t data = static_cast<std::uint64_t>(elements) / block->elements * block->bytes;
    if (!cursor.skip(data)) {
        return "the tensor data is cut short";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ggml_model_problem(std::span<const std::uint8_t> bytes, GgmlModelKind kind,
                                              const GgmlTypes& types) {
    Cursor cursor(bytes);
    const auto magic = cursor.number();
    if (!magic || static_cast<std::uint32_t>(*magic) != ggml_magic) {
        return "not a ggml model";
    }
    if (auto problem =
            kind == GgmlModelKind::speech ? speech_sections(cursor) : voice_activity_sections(cursor)) {
        return problem;
    }
    if (cursor.left() == 0) {
        return "the model holds no tensors";
    }
    // Each accepted record consumes bytes, so the loop ends, and a remainder too short for a
    // record, such as 3 stray bytes, is reported as a record cut short.
    while (cursor.left() > 0) {
        if (auto problem = tensor_record(cursor, types)) {
            return problem;
        }
    }
    return std::nullopt;
}

}  // namespace quorvale::pipeline
