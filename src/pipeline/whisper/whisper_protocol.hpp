#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "pipeline/whisper/whisper_api.hpp"

namespace quorvale::pipeline::engine {

// The messages between the program and its speech-engine helper. The program writes requests to the
// helper's standard input and reads one answer per request from its standard output; only a cancel has no
// answer. Each message is one frame: a 32-bit length, a type byte and the fields in the order of the struct.
// Both ends are the same build, so numbers travel in the machine's own byte order.

// Loads the speech model; the helper then holds one context. Answered by Loaded.
struct LoadModel {
    std::string path;
    WhisperContextParams params;
};
// Answered by StateMade.
struct MakeState {};
// Answered by Done.
struct FreeState {
    std::int32_t state = 0;
};
// Answered by Code.
struct ComputeMel {
    std::int32_t state = 0;
    std::int32_t threads = 1;
    std::vector<float> samples;
};
// Answered by LanguageFound.
struct DetectLanguage {
    std::int32_t state = 0;
    std::int32_t offset_ms = 0;
    std::int32_t threads = 1;
    std::uint32_t probability_count = 0;
};
// Answered by Transcribed.
struct Transcribe {
    std::int32_t state = 0;
    WhisperDecodeParams params;
    std::vector<float> samples;
};
// Loads the voice-activity model; the helper then holds one voice-activity context. Answered by Loaded.
struct LoadVad {
    std::string path;
    WhisperVadContextParams params;
};
// Answered by SpeechFound.
struct FindSpeech {
    WhisperVadParams params;
    std::vector<float> samples;
};
// Stops the running transcription and every later one; no answer.
struct Cancel {};

using Request = std::variant<LoadModel, MakeState, FreeState, ComputeMel, DetectLanguage, Transcribe, LoadVad,
                             FindSpeech, Cancel>;

struct Loaded {
    bool ok = false;
};
struct StateMade {
    std::int32_t state = -1;  // negative: whisper.cpp made none
};
struct Done {};
struct Code {
    std::int32_t code = 0;
};
struct LanguageFound {
    std::int32_t code = 0;  // the language id, or a negative return code
    std::vector<float> probabilities;
};
struct Segment {
    std::optional<std::string> text;  // none when whisper.cpp gave no text
    SegmentTimes times;
};
struct Transcribed {
    std::int32_t code = 0;
    std::vector<Segment> segments;
};
struct SpeechFound {
    std::optional<std::vector<VadSegment>> segments;  // none when detection failed
};

using Answer = std::variant<Loaded, StateMade, Done, Code, LanguageFound, Transcribed, SpeechFound>;

// The largest frames each side accepts: requests carry a chunk's samples, answers only texts and times.
inline constexpr std::size_t largest_request = std::size_t{1} << 30;
inline constexpr std::size_t largest_answer = std::size_t{64} << 20;

// One whole frame, length included.
std::string encode(const Request& request);
std::string encode(const Answer& answer);
// The frame encode gives for a Transcribe of this many samples, up to the samples' bytes, which follow it
// as they lie in memory: a chunk's samples are copied neither into a request nor into its frame.
std::string transcribe_frame_head(std::int32_t state, const WhisperDecodeParams& params,
                                  std::size_t sample_count);

// The message in a frame's body (type byte and fields); none when the bytes are not exactly one message.
std::optional<Request> decode_request(std::string_view body);
std::optional<Answer> decode_answer(std::string_view body);

enum class FrameError { closed_midway, too_large, read_failed };

// The next frame's body from a blocking descriptor; none at a clean end of the stream.
std::expected<std::optional<std::string>, FrameError> read_frame(int fd, std::size_t largest);

}  // namespace quorvale::pipeline::engine
