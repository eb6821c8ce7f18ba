#include "library/search/fold.hpp"

#include <array>
#include <optional>

#include "library/search/fold_character.hpp"
#include "library/search/fold_run.hpp"
#include "library/search/growing_buffer.hpp"
#include "text/byte_blocks.hpp"
#include "text/unicode.hpp"

// The character-by-character fold, into the fold's three sinks; runs of plain text go to the fast paths of
// fold_run.hpp where the sink takes them.
namespace quorvale::library::search {
namespace {

// Where a fold stands between the pieces of a text folded one after the other.
struct FoldState {
    // Starting as if after a space keeps white space at the start from putting anything out.
    bool after_space = true;
    bool any_output = false;
    bool well_formed = true;  // every sequence so far was well-formed UTF-8
};

// Runs the fold over a piece of text that ends between characters and hands each piece of output with the
// source offset that produced it to the sink, which answers false to stop; false then. A run of white space
// puts out one space at its first character. No space is put out before other output.
template <typename Sink>
bool fold_piece(std::string_view text, Sink& sink, FoldState& state) {
    bool& after_space = state.after_space;
    bool& any_output = state.any_output;
    const auto put = [&](std::string_view bytes, std::size_t offset) {
        if (bytes.empty()) {
            return true;
        }
        after_space = false;
        any_output = true;
        return sink.put(bytes, offset);
    };
    const auto white_space = [&](std::size_t offset) {
        if (after_space) {
            return true;
        }
        after_space = true;
        return sink.put(' ', offset);
    };
    std::string lowered;
    const std::size_t size = text.size();
    for (std::size_t offset = 0; offset < size;) {
        const std::size_t start = offset;
        const auto byte = static_cast<unsigned char>(text[offset]);
        if constexpr (requires { sink.put_plain_run(text, after_space); }) {
            // The sink may fold a whole run of ASCII and two-byte letters at once and say where it ends.
            if (byte < 0xE0) {
                if (const std::size_t taken = sink.put_plain_run(text.substr(start), after_space)) {
                    any_output = any_output || sink.put_anything;
                    offset += taken;
                    continue;
                }
            }
        }
        if (byte < 0x80) {
            ++offset;
            const bool space = ascii_space[byte];
            if (!(space && after_space) && !sink.put(ascii_fold[byte], start)) {
                return false;
            }
            any_output = any_output || !space;
            after_space = space;
            continue;
        }
        char32_t c = 0;
        if (byte >= 0xC2 && byte <= 0xDF && offset + 1 < size &&
            is_continuation(static_cast<unsigned char>(text[offset + 1]))) {
            c = static_cast<char32_t>(((byte & 0x1F) << 6) |
                                      (static_cast<unsigned char>(text[offset + 1]) & 0x3F));
            offset += 2;
        } else {
            const auto decoded = text::next_scalar_value(text, offset);
            state.well_formed = state.well_formed && decoded.has_value();
            c = decoded.value_or(U'\uFFFD');
        }
        const CharacterFold folded = fold_character(c, lowered);
        if (!(folded.white_space ? white_space(start) : put(folded.letters, start))) {
            return false;
        }
    }
    return true;
}

// The fold of a whole text: `drop_last_space` takes back a space left at the very end.
template <typename Sink>
void fold_each(std::string_view text, Sink& sink) {
    FoldState state;
    if (fold_piece(text, sink, state) && state.after_space && state.any_output) {
        sink.drop_last_space();
    }
}

struct FoldedSink {
    GrowingBuffer<std::string> text;
    GrowingBuffer<std::vector<std::size_t>> offsets;
    bool put(char byte, std::size_t offset) {
        text.push(byte);
        offsets.push(offset);
        return true;
    }
    bool put(std::string_view bytes, std::size_t offset) {
        for (const char byte : bytes) {
            put(byte, offset);
        }
        return true;
    }
    void drop_last_space() {
        text.pop();
        offsets.pop();
    }
};

struct TextSink {
    GrowingBuffer<std::string>& text;
    bool put_anything = false;
    std::size_t put_plain_run(std::string_view rest, bool& after_space) {
        char* const begin = text.room(rest.size() + text::block_size);
        const PlainRun run = fold_plain_run(rest, begin, after_space);
        text.keep_to(begin + run.put);
        put_anything = put_anything || run.put != 0;
        return run.taken;
    }
    bool put(char byte, std::size_t) {
        text.push(byte);
        return true;
    }
    bool put(std::string_view bytes, std::size_t) {
        for (const char byte : bytes) {
            text.push(byte);
        }
        return true;
    }
    void drop_last_space() { text.pop(); }
};

// Stops at the piece that holds byte `wanted` of the output. A space is only taken once something follows
// it, as a space at the very end is dropped.
// Runs that end before the wanted byte are folded a piece at a time into a scratch buffer and only counted;
// from the piece that holds it on, the fold goes character by character.
struct OffsetSink {
    static constexpr std::size_t piece = 256;

    explicit OffsetSink(std::size_t wanted_byte) : wanted(wanted_byte) {}
    std::size_t wanted;
    std::size_t produced = 0;
    std::optional<std::size_t> space_offset;
    std::optional<std::size_t> found;
    bool near_wanted = false;
    bool put_anything = false;
    std::array<char, piece + text::block_size> scratch;

    std::size_t put_plain_run(std::string_view rest, bool& after_space) {
        if (near_wanted || space_offset) {
            return 0;
        }
        bool space_before = after_space;
        const PlainRun run = fold_plain_run(rest.substr(0, piece), scratch.data(), space_before);
        if (produced + run.put > wanted) {
            near_wanted = true;
            return 0;
        }
        produced += run.put;
        after_space = space_before;
        put_anything = put_anything || run.put != 0;
        return run.taken;
    }
    bool put(char byte, std::size_t offset) {
        if (byte == ' ') {
            if (produced == wanted) {
                space_offset = offset;
            }
            ++produced;
            return true;
        }
        return put(std::string_view(&byte, 1), offset);
    }
    bool put(std::string_view bytes, std::size_t offset) {
        if (space_offset) {
            found = space_offset;
            return false;
        }
        produced += bytes.size();
        if (produced > wanted) {
            found = offset;
            return false;
        }
        return true;
    }
    void drop_last_space() {}
};

}  // namespace

FoldedText fold_for_search(std::string_view text) {
    FoldedText folded;
    {
        FoldedSink sink{{folded.text, text.size()}, {folded.source_offsets, text.size()}};
        fold_each(text, sink);
    }
    return folded;
}

std::string fold_text(std::string_view text) {
    std::string folded;
    fold_text_into(text, folded);
    return folded;
}

void fold_text_into(std::string_view text, std::string& out) {
    GrowingBuffer<std::string> buffer(out, text.size());
    TextSink sink{buffer};
    fold_each(text, sink);
}

PieceFold::PieceFold(std::string& out, std::size_t expected_size) : text_(out, expected_size) {}

void PieceFold::add(std::string_view piece) {
    TextSink sink{text_};
    FoldState state{after_space_, any_output_, well_formed_};
    (void)fold_piece(piece, sink, state);  // a text sink takes every piece: the fold never stops early
    after_space_ = state.after_space;
    any_output_ = state.any_output;
    well_formed_ = state.well_formed;
}

void PieceFold::add_white_space() {
    if (!after_space_) {
        text_.push(' ');
        after_space_ = true;
    }
}

bool PieceFold::finish() {
    if (after_space_ && any_output_) {
        text_.pop();
        after_space_ = false;
    }
    return well_formed_;
}

std::size_t source_offset_of_folded_byte(std::string_view text, std::size_t folded_index) {
    OffsetSink sink(folded_index);
    fold_each(text, sink);
    return sink.found.value_or(text.size());
}

}  // namespace quorvale::library::search
