/*
 * Builds JSON text by appending to one string, while a stack of frames records for each open
 * container whether it is an array and whether it already holds an item. Values go through
 * before_value(), which places the separator for array elements; inside an object key() does that
 * instead, so the value lands directly behind the colon. Begin and end calls have to pair up, and
 * a key needs an open object, because next_item() and close() read the top frame without testing
 * that one exists. finish() gives out either the text or the first failure.
 */
#include "json/writer.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "base/failure.hpp"
#include "text/unicode.hpp"

namespace quorvale::json {
namespace {

constexpr std::size_t initial_capacity = 128;

// Lays out the shortest digits of a float: plain for decimal exponents -6 to 12, else d.ddde±x.
template <typename Float>
std::string float_text(Float value) {
    // Negative zero also compares equal to 0, so only signbit() can tell the two apart.
    if (value == 0) {
        return std::signbit(value) ? "-0.0" : "0.0";
    }
    // Without a precision argument to_chars() gives the fewest digits that read back as the same
    // Float. That is why this is a template: 0.1f widened to double would print many more digits.
    std::array<char, 64> buffer{};
    auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    std::string_view scientific(buffer.data(), error == std::errc{} ? end - buffer.data() : 0);

    bool negative = !scientific.empty() && scientific.front() == '-';
    if (negative) {
        scientific.remove_prefix(1);
    }
    // Splits the text into bare digits and a decimal exponent: "1.5e-07" becomes digits "15" and
    // exponent -7.
    std::size_t e_at = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, e_at)) {
        if (c != '.') {
            digits += c;
        }
    }
    int exponent = 0;
    std::string_view exponent_text = scientific.substr(e_at + 1);
    // from_chars() does not accept a leading plus and would leave the exponent at 0.
    if (!exponent_text.empty() && exponent_text.front() == '+') {
        exponent_text.remove_prefix(1);
    }
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

    std::string text = negative ? "-" : "";
    if (exponent >= -6 && exponent <= 12) {
        // 0.0025 arrives as digits "25" with exponent -3, so two zeros go between "0." and the
        // digits.
        if (exponent < 0) {
            text += "0.";
            text.append(static_cast<std::size_t>(-exponent - 1), '0');
            text += digits;
        } else {
            // Number of digits before the point. 100 has digits "1" and exponent 2, so whole is 3
            // and two zeros are added; 12.5 has digits "125" and exponent 1, so the point goes
            // after "12".
            auto whole = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= whole) {
                text += digits;
                text.append(whole - digits.size(), '0');
                text += ".0";
            } else {
                text += digits.substr(0, whole);
                text += '.';
                text += digits.substr(whole);
            }
        }
    } else {
        // A single digit gets no point, as in "1e+13". Printing the exponent as an integer drops
        // the padding zero of to_chars(), so "e-07" becomes "e-7".
        text += digits.front();
        if (digits.size() > 1) {
            text += '.';
            text += digits.substr(1);
        }
        text += exponent < 0 ? "e-" : "e+";
        text += std::to_string(exponent < 0 ? -exponent : exponent);
    }
    return text;
}

void append_escaped_ascii(std::string& out, unsigned char c) {
    static constexpr char hex[] = "0123456789abcdef";
    switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xf];
            } else {
                out += static_cast<char>(c);
            }
    }
}

}  // namespace

std::string float32_text(float value) {
    return float_text(value);
}
std::string float64_text(double value) {
    return float_text(value);
}

void append_quoted(std::string& out, std::string_view value) {
    out += '"';
    std::size_t i = 0;
    while (i < value.size()) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and
        // pass the ASCII test.
        auto c = static_cast<unsigned char>(value[i]);
        if (c < 0x80) {
            append_escaped_ascii(out, c);
            ++i;
            continue;
        }
        // Well-formed sequences come out byte for byte; a malformed byte becomes U+FFFD.
        text::append_utf8(out, text::next_code_point(value, i));
    }
    out += '"';
}

Writer::Writer(Layout layout) : layout_(layout) {
    out_.reserve(initial_capacity);
}

void Writer::line_break(std::size_t depth) {
    out_ += '\n';
    out_.append(depth * 2, ' ');
}

void Writer::next_item() {
    Frame& frame = frames_.back();
    if (frame.has_items) {
        out_ += ',';
    }
    frame.has_items = true;
    if (layout_ == Layout::indented) {
        // The open container is already on the stack, so items of the outermost one are indented
        // by one level.
        line_break(frames_.size());
    }
}

void Writer::before_value() {
    // A value inside an object follows its key, which has placed it already.
    if (!frames_.empty() && frames_.back().array) {
        next_item();
    }
}

void Writer::null() {
    before_value();
    out_ += "null";
}

void Writer::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void Writer::unsigned_integer(std::uint64_t value) {
    before_value();
    out_ += std::to_string(value);
}

void Writer::signed_integer(std::int64_t value) {
    before_value();
    out_ += std::to_string(value);
}

void Writer::float32(float value) {
    before_value();
    // JSON has no notation for infinity or NaN, so these must not reach float_text().
    out_ += std::isfinite(value) ? float_text(value) : "null";
}

void Writer::float64(double value) {
    before_value();
    out_ += std::isfinite(value) ? float_text(value) : "null";
}

void Writer::string(std::string_view text) {
    before_value();
    append_quoted(out_, text);
}

void Writer::path(const std::filesystem::path& path) {
    const std::string& native = path.native();
    // Replacing bad bytes, as string() does, would name a different file. Nothing is appended
    // here, which leaves the text incomplete, but finish() then returns the failure instead.
    if (!text::is_valid_utf8(native)) {
        fail(std::string(invalid_path_reason));
        return;
    }
    string(native);
}

void Writer::begin_object() {
    // The separator belongs to the enclosing container, so it has to be placed before the new
    // frame is pushed.
    before_value();
    out_ += '{';
    frames_.push_back({.array = false});
}

void Writer::key(std::string_view key) {
    next_item();
    append_quoted(out_, key);
    out_ += layout_ == Layout::indented ? ": " : ":";
}

void Writer::close(char bracket) {
    // Read before the pop discards it. Afterwards the stack size is the depth of the enclosing
    // level, which lines the bracket up with the line that opened the container; an empty
    // container stays "{}" or "[]".
    bool had_items = frames_.back().has_items;
    frames_.pop_back();
    if (had_items && layout_ == Layout::indented) {
        line_break(frames_.size());
    }
    out_ += bracket;
}

void Writer::end_object() {
    close('}');
}

void Writer::begin_array() {
    before_value();
    out_ += '[';
    frames_.push_back({.array = true});
}

void Writer::end_array() {
    close(']');
}

void Writer::fail(std::string reason) {
    if (!failure_) {
        failure_ = std::move(reason);
    }
}

// Callable only on an rvalue, since it moves the text or the reason out of the writer.
Written Writer::finish() && {
    if (failure_) {
        return base::fail(std::move(*failure_));
    }
    return std::move(out_);
}

}  // namespace quorvale::json
