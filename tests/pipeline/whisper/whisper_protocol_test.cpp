/*
 * Pins down the byte format spoken between the program and its whisper helper. Requests and
 * answers are variants that encode turns into a frame, a 4-byte length and then a body, while
 * read_frame takes the length off a pipe and the decode functions turn the body back into a
 * message. The tests send sample messages round, then cut, lengthen or alter bodies to see them
 * refused, and close pipes early to tell a clean end from a broken frame.
 */
#include "pipeline/whisper/whisper_protocol.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <limits>

#include "base/fd_io.hpp"
#include "pipeline/whisper/whisper_server.hpp"
#include "platform/child_process.hpp"

namespace quorvale::pipeline::engine {
namespace {

// The frame without its length: what decode_* reads.
std::string body_of(const std::string& frame) {
    // Drops the 4 bytes of the length.
    return frame.substr(4);
}

WhisperDecodeParams decode_params() {
    WhisperDecodeParams params;
    params.language = "de";
    params.threads = 3;
    params.translate = true;
    // The prompt holds letters of two bytes each in UTF-8, so a length counted in letters instead
    // of bytes would cut it short.
    params.initial_prompt = "Gr\u00fc\u00dfe aus K\u00f6ln";
    return params;
}

std::vector<Request> every_request() {
    WhisperContextParams context;
    context.flash_attn = true;
    context.dtw_mem_size = 12345;
    WhisperVadParams vad;
    vad.threshold = 0.25F;
    vad.speech_pad_ms = 7;
    // The order matters in one place: the round trip test takes the Transcribe with decode_params
    // by its index, 5.
    return {
        LoadModel{"/models/ggml-\u00e9.bin", context},
        MakeState{},
        FreeState{4},
        ComputeMel{1, 8, {0.5F, -1.0F, 3.25F}},
        DetectLanguage{2, 500, 4, 100},
        Transcribe{1, decode_params(), {0.125F, 0.0F}},
        Transcribe{1, WhisperDecodeParams{}, {}},
        LoadVad{"/models/ggml-silero.bin", WhisperVadContextParams{2, false, 0}},
        FindSpeech{vad, std::vector<float>(1000, 0.5F)},
        Cancel{},
    };
}

std::vector<Answer> every_answer() {
    // Some of these differ only slightly and must stay apart: a segment without text and one with
    // an empty text, and a list of speech against no result at all.
    return {
        Loaded{true},
        StateMade{-1},
        Done{},
        Code{-7},
        LanguageFound{35, {0.1F, 0.9F}},
        Transcribed{0,
                    {Segment{" Hello.", {0, 150}}, Segment{std::nullopt, {150, 300}}, Segment{"", {3, 4}}}},
        Transcribed{-6, {}},
        SpeechFound{std::vector<VadSegment>{{1.0F, 2.5F}, {3.0F, 4.0F}}},
        SpeechFound{std::nullopt},
    };
}

// Messages are compared by their encoded bytes. A field that encode forgot would go unnoticed this
// way, which is why the round trip test also compares one set of parameters directly.
bool same(const Request& a, const Request& b) {
    return encode(a) == encode(b);
}
bool same(const Answer& a, const Answer& b) {
    return encode(a) == encode(b);
}

TEST(WhisperProtocol, EveryMessageSurvivesTheRoundTrip) {
    for (const Request& request : every_request()) {
        const std::string frame = encode(request);
        // The length is stored in the machine's own byte order, as both ends run on the same
        // machine, and does not count its own 4 bytes.
        std::uint32_t length = 0;
        std::memcpy(&length, frame.data(), sizeof length);
        EXPECT_EQ(length, frame.size() - 4);
        const auto decoded = decode_request(body_of(frame));
        ASSERT_TRUE(decoded.has_value()) << request.index();
        EXPECT_EQ(decoded->index(), request.index());
        EXPECT_TRUE(same(*decoded, request)) << request.index();
    }
    for (const Answer& answer : every_answer()) {
        const auto decoded = decode_answer(body_of(encode(answer)));
        ASSERT_TRUE(decoded.has_value()) << answer.index();
        EXPECT_TRUE(same(*decoded, answer)) << answer.index();
    }
    const auto transcribe = decode_request(body_of(encode(every_request()[5])));
    EXPECT_EQ(std::get<Transcribe>(*transcribe).params, decode_params());
}

// A chunk's samples follow a frame head straight from the caller's buffer: together they must be the frame
// encode makes of the same request, or the helper would read other samples, parameters or state.
TEST(WhisperProtocol, ATranscribeFramedFromSamplesIsTheRequestsFrame) {
    std::vector<Transcribe> cases;
    for (const Request& request : every_request()) {
        if (const auto* transcribe = std::get_if<Transcribe>(&request)) {
            cases.push_back(*transcribe);
        }
    }
    // Odd length, signed zero, a subnormal, infinity and a NaN: every bit pattern is carried as it is.
    std::vector<float> awkward(1001, 0.25F);
    awkward[0] = -0.0F;
    awkward[1] = std::numeric_limits<float>::denorm_min();
    awkward[2] = std::numeric_limits<float>::infinity();
    awkward[1000] = std::numeric_limits<float>::quiet_NaN();
    cases.push_back(Transcribe{-7, decode_params(), awkward});
    for (const Transcribe& request : cases) {
        const std::string frame =
            transcribe_frame_head(request.state, request.params, request.samples.size()) +
            std::string(reinterpret_cast<const char*>(request.samples.data()),
                        request.samples.size() * sizeof(float));
        EXPECT_EQ(frame, encode(Request(request))) << request.samples.size();
        const auto decoded = decode_request(body_of(frame));
        ASSERT_TRUE(decoded.has_value());
        const auto& back = std::get<Transcribe>(*decoded);
        EXPECT_EQ(back.state, request.state);
        EXPECT_EQ(back.params, request.params);
        ASSERT_EQ(back.samples.size(), request.samples.size());
        // The bytes are compared because float comparison would fail on the NaN, which is not
        // equal even to itself, and would take -0.0 for 0.0.
        EXPECT_EQ(
            std::memcmp(back.samples.data(), request.samples.data(), request.samples.size() * sizeof(float)),
            0);
    }
}

// A message cut anywhere, or with anything left over, is no message.
TEST(WhisperProtocol, ShortOrOverlongBodiesAreRefused) {
    for (const Request& request : every_request()) {
        const std::string body = body_of(encode(request));
        // Starts at 0, so the empty body is tried as well.
        for (std::size_t cut = 0; cut < body.size(); ++cut) {
            EXPECT_FALSE(decode_request(body.substr(0, cut)).has_value())
                << request.index() << " cut " << cut;
        }
        EXPECT_FALSE(decode_request(body + '\0').has_value()) << request.index();
    }
    for (const Answer& answer : every_answer()) {
        const std::string body = body_of(encode(answer));
        for (std::size_t cut = 0; cut < body.size(); ++cut) {
            EXPECT_FALSE(decode_answer(body.substr(0, cut)).has_value()) << answer.index() << " cut " << cut;
        }
    }
}

TEST(WhisperProtocol, MalformedFieldsAreRefused) {
    // Types are numbered by their place in the variant, from 0, so the number of alternatives is
    // the first value that means nothing.
    std::string unknown_type(1, static_cast<char>(std::variant_size_v<Request>));
    EXPECT_FALSE(decode_request(unknown_type).has_value());

    // Byte 0 is the type and byte 1 the flag.
    std::string loaded = body_of(encode(Answer{Loaded{true}}));
    loaded[1] = 2;  // a flag is 0 or 1
    EXPECT_FALSE(decode_answer(loaded).has_value());

    // A count larger than the bytes that follow is refused before anything is made of it.
    std::string speech = body_of(encode(Answer{SpeechFound{std::vector<VadSegment>{{1.0F, 2.0F}}}}));
    const std::uint32_t huge = 0xFFFFFFFF;
    // The count comes after the type byte and the byte that says whether there is a result, so at
    // offset 2. It now claims over four billion segments where one follows.
    std::memcpy(speech.data() + 2, &huge, sizeof huge);
    EXPECT_FALSE(decode_answer(speech).has_value());
}

// Both ends close with the object; a test closes the write end earlier to let the reader meet the
// end.
class Pipe {
public:
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        read_end.reset(fds[0]);
        write_end.reset(fds[1]);
    }
    platform::UniqueFd read_end;
    platform::UniqueFd write_end;
};

TEST(WhisperProtocol, FramesAreReadWholeAndTheirEndsTold) {
    Pipe pipe;
    const std::string first = encode(Request{FreeState{9}});
    const std::string second = encode(Request{Cancel{}});
    // Both frames are tiny and fit into the pipe's buffer, so writing them before anyone reads
    // does not block.
    ASSERT_FALSE(base::write_all(pipe.write_end.get(), first + second));
    // Without this the third read below would wait forever instead of finding the end.
    pipe.write_end.reset();
    auto frame = read_frame(pipe.read_end.get(), largest_request);
    ASSERT_TRUE(frame && *frame);
    EXPECT_EQ(**frame, body_of(first));
    frame = read_frame(pipe.read_end.get(), largest_request);
    ASSERT_TRUE(frame && *frame);
    EXPECT_EQ(**frame, body_of(second));
    frame = read_frame(pipe.read_end.get(), largest_request);
    // The end between two frames is no error: the outer value is there and the inner one is empty.
    ASSERT_TRUE(frame.has_value());
    EXPECT_FALSE(frame->has_value());  // the clean end
}

TEST(WhisperProtocol, AFrameCutShortOrTooLargeIsAnError) {
    const std::string frame = encode(Request{FreeState{9}});
    // Two bytes end inside the length itself, one byte less than the frame ends inside the body.
    // Both must count as broken off, not as a clean end.
    for (const std::size_t kept : {std::size_t{2}, frame.size() - 1}) {
        Pipe pipe;
        ASSERT_FALSE(base::write_all(pipe.write_end.get(), frame.substr(0, kept)));
        pipe.write_end.reset();
        const auto read = read_frame(pipe.read_end.get(), largest_request);
        ASSERT_FALSE(read.has_value()) << kept;
        EXPECT_EQ(read.error(), FrameError::closed_midway);
    }
    Pipe pipe;
    ASSERT_FALSE(base::write_all(pipe.write_end.get(), frame));
    // The body is the frame less 4 bytes, so a limit of the frame less 5 is too small by just one.
    const auto read = read_frame(pipe.read_end.get(), frame.size() - 5);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), FrameError::too_large);
}

TEST(WhisperProtocol, SegmentTimesStayInsideTheirSamples) {
    struct Case {
        SegmentTimes given;
        std::size_t samples;
        SegmentTimes kept;
    };
    // Times are hundredths of a second at 16 kHz, 160 samples each, so 48000 samples end at 300.
    // An end of 1060 becomes 300, a segment from 400 to 900 shrinks to nothing at 300, a start of
    // -5 becomes 0, and without samples both ends are 0.
    for (const Case& c : {
             Case{{38, 1060}, 48000, {38, 300}},  // whisper.cpp runs the last segment past the end
             Case{{0, 150}, 48000, {0, 150}},
             Case{{400, 900}, 48000, {300, 300}},
             Case{{-5, 20}, 16000, {0, 20}},
             Case{{10, 20}, 0, {0, 0}},
         }) {
        EXPECT_EQ(clamp_to_samples(c.given, c.samples), c.kept) << c.given.t0 << "-" << c.given.t1;
    }
}

}  // namespace
}  // namespace quorvale::pipeline::engine
