/*
 * Turns the requests and answers between the program and its helper into byte frames and back. One
 * fields overload per message or nested record names its fields once, and both the Writer that
 * encodes and the Reader that decodes are passed through it, so the two directions cannot disagree
 * about order. The type byte is the alternative's index in Request or Answer, which makes the
 * order of those variants part of the format too. Receiving takes two steps: read_frame cuts one
 * body out of the stream, then decode_request or decode_answer accepts it only if it is exactly
 * one message.
 */
#include "pipeline/whisper/whisper_protocol.hpp"

#include <concepts>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>

#include "base/failure.hpp"
#include "base/fd_io.hpp"

namespace quorvale::pipeline::engine {
namespace {

// Dropping const lets one overload take both the const record a Writer reads from and the mutable
// one a Reader fills in.
template <typename M, typename T>
concept Is = std::same_as<std::remove_const_t<M>, T>;

// The fields of each message, in their order on the pipe.
void fields(auto& visit, Is<WhisperContextParams> auto& p) {
    visit(p.use_gpu, p.flash_attn, p.gpu_device, p.dtw_token_timestamps, p.dtw_mem_size);
}
void fields(auto& visit, Is<WhisperDecodeParams> auto& p) {
    visit(p.language, p.threads, p.greedy_best_of, p.translate, p.print_special, p.print_progress,
          p.print_realtime, p.print_timestamps, p.suppress_blank, p.suppress_non_speech_tokens,
          p.initial_prompt);
}
void fields(auto& visit, Is<WhisperVadContextParams> auto& p) {
    visit(p.threads, p.use_gpu, p.gpu_device);
}
void fields(auto& visit, Is<WhisperVadParams> auto& p) {
    visit(p.threshold, p.min_speech_duration_ms, p.min_silence_duration_ms, p.max_speech_duration_s,
          p.speech_pad_ms, p.samples_overlap);
}
void fields(auto& visit, Is<VadSegment> auto& s) {
    visit(s.t0, s.t1);
}
void fields(auto& visit, Is<SegmentTimes> auto& s) {
    visit(s.t0, s.t1);
}
void fields(auto& visit, Is<LoadModel> auto& m) {
    visit(m.path, m.params);
}
void fields(auto& visit, Is<MakeState> auto&) {
    // With no fields the body is the type byte alone; the Reader still refuses the message if
    // anything follows it.
    visit();
}
void fields(auto& visit, Is<FreeState> auto& m) {
    visit(m.state);
}
void fields(auto& visit, Is<ComputeMel> auto& m) {
    visit(m.state, m.threads, m.samples);
}
void fields(auto& visit, Is<DetectLanguage> auto& m) {
    visit(m.state, m.offset_ms, m.threads, m.probability_count);
}
void fields(auto& visit, Is<Transcribe> auto& m) {
    // The samples must stay last: transcribe_frame_head writes everything before them by hand, and
    // the sender appends their bytes afterwards. A field added or moved here has to change there
    // as well.
    visit(m.state, m.params, m.samples);
}
void fields(auto& visit, Is<LoadVad> auto& m) {
    visit(m.path, m.params);
}
void fields(auto& visit, Is<FindSpeech> auto& m) {
    visit(m.params, m.samples);
}
void fields(auto& visit, Is<Cancel> auto&) {
    visit();
}
void fields(auto& visit, Is<Loaded> auto& m) {
    visit(m.ok);
}
void fields(auto& visit, Is<StateMade> auto& m) {
    visit(m.state);
}
void fields(auto& visit, Is<Done> auto&) {
    visit();
}
void fields(auto& visit, Is<Code> auto& m) {
    visit(m.code);
}
void fields(auto& visit, Is<LanguageFound> auto& m) {
    visit(m.code, m.probabilities);
}
void fields(auto& visit, Is<Segment> auto& m) {
    visit(m.text, m.times);
}
void fields(auto& visit, Is<Transcribed> auto& m) {
    visit(m.code, m.segments);
}
void fields(auto& visit, Is<SpeechFound> auto& m) {
    visit(m.segments);
}

// Bool is left out so that it goes through its own overloads, which use one byte and let the
// Reader reject values other than 0 and 1.
template <typename T>
concept Number = std::is_arithmetic_v<T> && !std::same_as<T, bool>;

// The visitor that appends each field to a frame. Strings and float vectors match the non-template
// overloads before the general ones, and a nested record goes back through fields, so its members
// lie inline without a header of their own.
class Writer {
public:
    explicit Writer(std::uint8_t type) {
        // Four bytes are held free for the length, which is known only in finish.
        bytes_.assign(4, '\0');
        bytes_.push_back(static_cast<char>(type));
    }

    template <typename... T>
    void operator()(const T&... values) {
        (put(values), ...);
    }

    // The frame with its length filled in, counting that many bytes still to follow.
    std::string finish(std::size_t following = 0) && {
        // The length leaves out its own four bytes but counts the type byte. A FreeState holds 4 +
        // 1 + 4 = 9 bytes here, so its length says 5.
        const auto length = static_cast<std::uint32_t>(bytes_.size() - 4 + following);
        std::memcpy(bytes_.data(), &length, sizeof length);
        return std::move(bytes_);
    }

private:
    void put(bool value) { bytes_.push_back(value ? '\1' : '\0'); }
    template <Number T>
    void put(T value) {
        bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void put(const std::string& text) {
        put(static_cast<std::uint32_t>(text.size()));
        bytes_.append(text);
    }
    // The count and the raw floats in one block, the same bytes the element-by-element overload
    // would give. This is why samples can also be sent straight from memory after
    // transcribe_frame_head.
    void put(const std::vector<float>& values) {
        put(static_cast<std::uint32_t>(values.size()));
        bytes_.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
    }
    template <typename T>
    void put(const std::optional<T>& value) {
        // An absent value costs just this flag byte; the Reader looks for a value only after a 1.
        put(value.has_value());
        if (value) {
            put(*value);
        }
    }
    template <typename T>
    void put(const std::vector<T>& values) {
        put(static_cast<std::uint32_t>(values.size()));
        for (const T& value : values) {
            put(value);
        }
    }
    template <typename T>
    requires std::is_class_v<T>
    void put(const T& record) { fields(*this, record); }

    std::string bytes_;
};

// Reads fields in order; a short or malformed body leaves it failed, and later reads do nothing.
class Reader {
public:
    explicit Reader(std::string_view body) : rest_(body) {}

    template <typename... T>
    void operator()(T&... values) {
        (get(values), ...);
    }

    // Every field was there and nothing is left over.
    bool complete() const { return ok_ && rest_.empty(); }

private:
    // Each read ends up here. The first shortfall clears ok_, and from then on nothing more is
    // taken, so callers need to check only once, through complete().
    bool take(void* target, std::size_t size) {
        if (!ok_ || rest_.size() < size) {
            ok_ = false;
            return false;
        }
        if (size == 0) {
            return true;  // an empty vector has no storage to copy into
        }
        std::memcpy(target, rest_.data(), size);
        rest_.remove_prefix(size);
        return true;
    }
    // A count that the remaining bytes can hold at `each` bytes an element.
    std::optional<std::uint32_t> count(std::size_t each) {
        std::uint32_t value = 0;
        // Checked before any caller resizes, so a damaged count cannot ask for more elements than
        // the body could hold. Dividing avoids the overflow a multiplication might have: with 10
        // bytes left and 4 an element, 10 / 4 = 2, so a count of 3 is refused.
        if (!take(&value, sizeof value) || rest_.size() / each < value) {
            ok_ = false;
            return std::nullopt;
        }
        return value;
    }

    void get(bool& value) {
        std::uint8_t byte = 0;
        if (take(&byte, 1)) {
            // This cannot hide an earlier failure, because take succeeds only while ok_ is still
            // true.
            ok_ = byte <= 1;
            value = byte == 1;
        }
    }
    template <Number T>
    void get(T& value) {
        take(&value, sizeof value);
    }
    void get(std::string& text) {
        if (const auto size = count(1)) {
            // The text is copied out, so the decoded message does not point into the body.
            text.assign(rest_.substr(0, *size));
            rest_.remove_prefix(*size);
        }
    }
    void get(std::vector<float>& values) {
        if (const auto size = count(sizeof(float))) {
            values.resize(*size);
            take(values.data(), *size * sizeof(float));
        }
    }
    template <typename T>
    void get(std::optional<T>& value) {
        bool present = false;
        get(present);
        if (ok_ && present) {
            get(value.emplace());
        }
    }
    template <typename T>
    void get(std::vector<T>& values) {
        // Every element takes at least one byte.
        if (const auto size = count(1)) {
            values.resize(*size);
            // After a bad element the loop runs on to the end, but its reads change nothing.
            for (T& value : values) {
                get(value);
            }
        }
    }
    template <typename T>
    requires std::is_class_v<T>
    void get(T& record) { fields(*this, record); }

    // What is still unread. It is a view, so the body must outlive the Reader.
    std::string_view rest_;
    bool ok_ = true;
};

template <typename Variant>
std::string encode_variant(const Variant& message) {
    return std::visit(
        [&](const auto& alternative) {
            // Indexes are unique only within one variant: 2 is FreeState among requests and Done
            // among answers. Each side must therefore decode with the variant meant for its
            // direction.
            Writer writer(static_cast<std::uint8_t>(message.index()));
            fields(writer, alternative);
            return std::move(writer).finish();
        },
        message);
}

// Compares the type byte with each index of the variant in turn. At most one matches; a type past
// the last alternative, such as 9 for a Request, matches none and leaves the message empty.
template <typename Variant, std::size_t... Index>
std::optional<Variant> decode_variant(std::string_view body, std::index_sequence<Index...>) {
    if (body.empty()) {
        return std::nullopt;
    }
    const auto type = static_cast<std::uint8_t>(body.front());
    std::optional<Variant> message;
    const auto try_alternative = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
        if (type != I) {
            return;
        }
        std::variant_alternative_t<I, Variant> alternative;
        Reader reader(body.substr(1));
        fields(reader, alternative);
        // A body with a missing field, a bad flag or even one byte too many gives no message
        // rather than a partly filled one.
        if (reader.complete()) {
            message.emplace(std::in_place_index<I>, std::move(alternative));
        }
    };
    (try_alternative(std::integral_constant<std::size_t, Index>{}), ...);
    return message;
}

// Reads exactly size bytes; false at the end of the stream, with `got` telling how far it came.
std::expected<bool, FrameError> read_exactly(int fd, char* target, std::size_t size, std::size_t& got) {
    got = 0;
    // A pipe may hand over fewer bytes than asked for, so reading goes on until the target is
    // full.
    while (got < size) {
        const auto count = base::read_some(fd, std::span<char>(target + got, size - got));
        if (!count) {
            return base::fail(FrameError::read_failed);
        }
        if (*count == 0) {
            return false;
        }
        got += *count;
    }
    return true;
}

}  // namespace

std::string encode(const Request& request) {
    return encode_variant(request);
}
std::string encode(const Answer& answer) {
    return encode_variant(answer);
}

std::string transcribe_frame_head(std::int32_t state, const WhisperDecodeParams& params,
                                  std::size_t sample_count) {
    // An empty Transcribe is made just to ask for its index, so the type byte follows the variant
    // if its order changes.
    const auto type = static_cast<std::uint8_t>(Request(std::in_place_type<Transcribe>).index());
    Writer writer(type);
    // The fields of Transcribe up to its samples' count.
    writer(state, params, static_cast<std::uint32_t>(sample_count));
    // The length already includes the samples that are not in this string: 16,000 of them add
    // 64,000 bytes. The caller must send exactly that many next, or the other side will read the
    // following frame from the wrong place.
    return std::move(writer).finish(sample_count * sizeof(float));
}

std::optional<Request> decode_request(std::string_view body) {
    return decode_variant<Request>(body, std::make_index_sequence<std::variant_size_v<Request>>{});
}

std::optional<Answer> decode_answer(std::string_view body) {
    return decode_variant<Answer>(body, std::make_index_sequence<std::variant_size_v<Answer>>{});
}

std::expected<std::optional<std::string>, FrameError> read_frame(int fd, std::size_t largest) {
    std::uint32_t length = 0;
    std::size_t got = 0;
    if (!TRY(read_exactly(fd, reinterpret_cast<char*>(&length), sizeof length, got))) {
        // An end before the first length byte falls between two frames and is a clean close; after
        // one to three bytes a frame has been cut off.
        if (got == 0) {
            return std::optional<std::string>();
        }
        return base::fail(FrameError::closed_midway);
    }
    // Tested before the body is allocated, so a damaged length cannot claim up to 4 GiB of memory.
    if (length > largest) {
        return base::fail(FrameError::too_large);
    }
    std::string body(length, '\0');
    // Once a length has arrived, any end of the stream is midway, even if no byte of the body
    // came. A length of 0 passes as an empty body, which the decoders refuse.
    if (!TRY(read_exactly(fd, body.data(), body.size(), got))) {
        return base::fail(FrameError::closed_midway);
    }
    return std::optional<std::string>(std::move(body));
}

}  // namespace quorvale::pipeline::engine
