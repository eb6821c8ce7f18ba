/*
 * Reads JSON text in one forward pass over text_, with index_ as the cursor. peek() skips
 * whitespace and shows the next byte without consuming it, and the other methods decide on that
 * byte before they move on. Containers are read as enter(), the opening bracket, a loop over
 * next_element() or next_key() with colon(), then leave() and end_array() or end_object().
 * any_value() does this for untyped values, while record codecs drive the same steps themselves.
 * Errors take their line and column from the cursor, so whether a byte is consumed before or after
 * a check decides the reported column.
 */
#include "json/text_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/failure.hpp"
#include "text/unicode.hpp"

namespace quorvale::json {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Accepts both letter cases: 'b' and 'B' give 11. Other characters give none, so that zero stays a
// real digit.
std::optional<unsigned> hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<unsigned>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<unsigned>(c - 'A' + 10);
    }
    return std::nullopt;
}

}  // namespace

// Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
double Number::as_double() const {
    switch (kind) {
        case Kind::unsigned_integer:
            return static_cast<double>(unsigned_value);
        case Kind::negative_integer:
            return static_cast<double>(negative_value);
        case Kind::floating:
            return float_value;
    }
    return float_value;
}

// The kind decides the wording, so 5 is reported as integer `5` but 5.0 as floating point `5.0`.
std::string Number::found() const {
    switch (kind) {
        case Kind::unsigned_integer:
            return found::unsigned_integer(unsigned_value);
        case Kind::negative_integer:
            return found::signed_integer(negative_value);
        case Kind::floating:
            return found::floating(float_value);
    }
    return found::floating(float_value);
}

ReadError TextReader::error_at(std::size_t index, std::string_view reason) const {
    std::string_view before = text_.substr(0, index);
    std::size_t line_start = before.rfind('\n');
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    auto lines = static_cast<std::size_t>(std::count(before.begin(), before.begin() + line_start, '\n'));
    return ReadError{std::string(reason), lines + 1, index - line_start};
}

// For failures noticed after the byte was consumed: the column is that of the last byte read.
ReadError TextReader::error_here(std::string_view reason) const {
    return error_at(index_, reason);
}

// For failures noticed on a byte that was only peeked at: adding 1 counts that byte in, and the
// minimum keeps the index inside the text when there is no next byte.
ReadError TextReader::error_at_peek(std::string_view reason) const {
    return error_at(std::min(text_.size(), index_ + 1), reason);
}

// Typed reasons are made without a position and get the cursor's here. An error that already has
// one keeps it, so a failure deep in nested records isn't moved outwards. A record that misses a
// field in "{}" is reported at column 2, as its closing brace has been consumed by then.
ReadError TextReader::placed(ReadError error) const {
    if (error.has_position()) {
        return error;
    }
    return error_here(error.reason);
}

// The skipped whitespace is consumed for good, but the returned byte is not, so repeated calls
// give the same answer until something is taken.
std::optional<char> TextReader::peek() {
    while (!at_end()) {
        char c = text_[index_];
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
            return c;
        }
        ++index_;
    }
    return std::nullopt;
}

// On failure the count is restored, so leave() must follow a successful enter() only. Callers
// enter before taking the bracket, which makes the error point at the bracket itself.
Step TextReader::enter() {
    if (--remaining_depth_ == 0) {
        ++remaining_depth_;
        return base::fail(error_at_peek(syntax::recursion_limit));
    }
    return {};
}

// Expects the cursor just after the opening quote and consumes the closing one. The text is
// appended to `out`, so a caller that reuses a buffer must clear it first.
Step TextReader::string_body(std::string& out) {
    while (true) {
        std::size_t run_start = index_;
        while (!at_end()) {
            auto c = static_cast<unsigned char>(text_[index_]);
            if (c == '"' || c == '\\' || c < 0x20) {
                break;
            }
            ++index_;
        }
        std::string_view run = text_.substr(run_start, index_ - run_start);
        // A run ends only at an ASCII byte or at the end of the text, so a valid multibyte
        // character is never split between two checks. Checking before the end test means that a
        // character cut off by the end of the text counts as an invalid code point, not as an
        // unfinished string.
        if (!text::is_valid_utf8(run)) {
            return base::fail(error_here(syntax::invalid_code_point));
        }
        out.append(run);
        if (at_end()) {
            return base::fail(error_here(syntax::eof_string));
        }
        // The byte is consumed before it is judged, so the control character error lands on its
        // column.
        char c = text_[index_++];
        if (c == '"') {
            return {};
        }
        if (c != '\\') {
            return base::fail(error_here(syntax::control_character));
        }
        TRY(escape(out));
    }
}

Read<std::uint16_t> TextReader::hex_escape() {
    if (text_.size() - index_ < 4) {
        index_ = text_.size();
        return base::fail(error_here(syntax::eof_string));
    }
    std::uint16_t value = 0;
    bool valid = true;
    for (std::size_t i = 0; i < 4; ++i) {
        auto digit = hex_digit(text_[index_ + i]);
        valid = valid && digit.has_value();
        value = static_cast<std::uint16_t>(value * 16 + digit.value_or(0));
    }
    index_ += 4;
    if (!valid) {
        return base::fail(error_here(syntax::invalid_escape));
    }
    return value;
}

// Expects the cursor just after the backslash.
Step TextReader::escape(std::string& out) {
    if (at_end()) {
        return base::fail(error_here(syntax::eof_string));
    }
    switch (text_[index_++]) {
        case '"':
            out += '"';
            return {};
        case '\\':
            out += '\\';
            return {};
        case '/':
            out += '/';
            return {};
        case 'b':
            out += '\b';
            return {};
        case 'f':
            out += '\f';
            return {};
        case 'n':
            out += '\n';
            return {};
        case 'r':
            out += '\r';
            return {};
        case 't':
            out += '\t';
            return {};
        case 'u':
            break;
        default:
            return base::fail(error_here(syntax::invalid_escape));
    }
    auto unit = TRY(hex_escape());
    char32_t code_point = unit;
    // A low surrogate is valid only as the second half of a pair, which is consumed further down,
    // so one met here has no partner.
    if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
        return base::fail(error_here(syntax::lone_surrogate));
    }
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
        if (at_end()) {
            return base::fail(error_here(syntax::eof_string));
        }
        if (text_[index_] != '\\' || index_ + 1 >= text_.size() || text_[index_ + 1] != 'u') {
            return base::fail(error_here(syntax::unexpected_end_of_hex_escape));
        }
        index_ += 2;
        auto low = TRY(hex_escape());
        if (low < 0xDC00 || low > 0xDFFF) {
            return base::fail(error_here(syntax::lone_surrogate));
        }
        code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
    }
    text::append_utf8(out, code_point);
    return {};
}

// The caller has taken the first letter and passes the remaining ones. What follows the word isn't
// examined: in "[nullx]" the x is left for next_element(), which then misses a comma.
Step TextReader::literal_rest(std::string_view rest) {
    for (char expected : rest) {
        if (at_end()) {
            return base::fail(error_here(syntax::eof_value));
        }
        if (text_[index_++] != expected) {
            return base::fail(error_here(syntax::expected_ident));
        }
    }
    return {};
}

// The cursor must be on a minus sign or a digit, since the first byte is read without an end
// check. The scan checks the JSON grammar and gathers integers exactly; numbers with a fraction,
// an exponent or too many digits are converted from their text afterwards.
Read<Number> TextReader::number() {
    std::size_t start = index_;
    bool negative = text_[index_] == '-';
    if (negative) {
        ++index_;
    }
    if (at_end()) {
        return base::fail(error_here(syntax::eof_value));
    }
    char first = text_[index_++];
    std::uint64_t significand = 0;
    bool overflow = false;
    if (first == '0') {
        // A leading zero must stand alone: "01" is refused at the 1.
        if (!at_end() && is_digit(text_[index_])) {
            return base::fail(error_at_peek(syntax::invalid_number));
        }
    } else if (first >= '1' && first <= '9') {
        significand = static_cast<std::uint64_t>(first - '0');
        while (!at_end() && is_digit(text_[index_])) {
            auto digit = static_cast<std::uint64_t>(text_[index_] - '0');
            // Tests before multiplying, as unsigned arithmetic would wrap silently.
            // 18446744073709551615 still fits; with a final 6 the limit drops to
            // 1844674407370955160, below the significand, and the number becomes a float. The
            // remaining digits are still consumed.
            if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                overflow = true;
            } else if (!overflow) {
                significand = significand * 10 + digit;
            }
            ++index_;
        }
    } else {
        return base::fail(error_here(syntax::invalid_number));
    }

    bool floating = overflow;
    bool negative_exponent = false;
    if (!at_end() && text_[index_] == '.') {
        ++index_;
        if (at_end()) {
            return base::fail(error_at_peek(syntax::eof_value));
        }
        if (!is_digit(text_[index_])) {
            return base::fail(error_at_peek(syntax::invalid_number));
        }
        while (!at_end() && is_digit(text_[index_])) {
            ++index_;
        }
        floating = true;
    }
    if (!at_end() && (text_[index_] == 'e' || text_[index_] == 'E')) {
        ++index_;
        if (!at_end() && (text_[index_] == '+' || text_[index_] == '-')) {
            negative_exponent = text_[index_] == '-';
            ++index_;
        }
        if (at_end()) {
            return base::fail(error_here(syntax::eof_value));
        }
        if (!is_digit(text_[index_++])) {
            return base::fail(error_here(syntax::invalid_number));
        }
        while (!at_end() && is_digit(text_[index_])) {
            ++index_;
        }
        floating = true;
    }

    Number number;
    if (!floating) {
        if (!negative) {
            number.unsigned_value = significand;
            return number;
        }
        // Minus zero and integers below the signed range are floats.
        constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
        if (significand != 0 && significand <= limit) {
            number.kind = Number::Kind::negative_integer;
            // The magnitude 2^63 has no positive signed counterpart, so negating it after a cast
            // would overflow; the minimum is given directly. -9223372036854775809 is past the
            // limit and goes on to the float conversion.
            number.negative_value = significand == limit ? std::numeric_limits<std::int64_t>::min()
                                                         : -static_cast<std::int64_t>(significand);
            return number;
        }
    }
    number.kind = Number::Kind::floating;
    const char* begin = text_.data() + start;
    const char* end = text_.data() + index_;
    auto [stop, error] = std::from_chars(begin, end, number.float_value);
    if (error == std::errc::result_out_of_range) {
        std::string_view lexeme(begin, static_cast<std::size_t>(end - begin));
        std::size_t point = lexeme.find_first_of(".eE");
        // Takes the digits before the point or exponent, without the sign: "-12.5e400" gives "12".
        // With neither present `point` is npos, and the length is large enough to take the rest.
        std::string_view whole = lexeme.substr(negative ? 1 : 0, point - (negative ? 1 : 0));
        if (!negative_exponent && whole != "0") {
            return base::fail(error_here(syntax::number_out_of_range));
        }
        // from_chars leaves its output unchanged on this error, so the zero has to be set here. It
        // keeps the sign: -1e-999 gives -0.0.
        number.float_value = negative ? -0.0 : 0.0;
    } else if (error != std::errc{} || stop != end) {
        return base::fail(error_here(syntax::invalid_number));
    }
    return number;
}

// Scalars are read in full before the type is reported, so a malformed one yields its syntax error
// instead, and the position is the end of the value: "true" in place of a record fails at column
// 4.
ReadError TextReader::wrong_type(std::string_view expected) {
    auto next = peek();
    if (!next) {
        return error_at_peek(syntax::eof_value);
    }
    std::string found_value;
    switch (*next) {
        case 'n':
            take();
            if (auto s = literal_rest("ull"); !s) {
                return s.error();
            }
            found_value = found::null;
            break;
        case 't':
        case 'f': {
            take();
            bool value = *next == 't';
            if (auto s = literal_rest(value ? "rue" : "alse"); !s) {
                return s.error();
            }
            found_value = found::boolean(value);
            break;
        }
        case '"': {
            take();
            std::string text;
            if (auto s = string_body(text); !s) {
                return s.error();
            }
            found_value = found::string(text);
            break;
        }
        // Arrays and objects are named from their bracket alone and stay unconsumed, so this
        // method doesn't recurse.
        case '[':
            found_value = found::sequence;
            break;
        case '{':
            found_value = found::map;
            break;
        default:
            if (*next != '-' && !is_digit(*next)) {
                return error_at_peek(syntax::expected_value);
            }
            auto parsed = number();
            if (!parsed) {
                return parsed.error();
            }
            found_value = parsed->found();
    }
    return error_here(invalid_type(found_value, expected));
}

// True means that an element should follow, with any comma before it consumed. False leaves the
// closing bracket for end_array(). The caller sets `first` to true once per array and passes the
// same variable each time.
Read<bool> TextReader::next_element(bool& first) {
    auto next = peek();
    if (!next) {
        return base::fail(error_at_peek(syntax::eof_list));
    }
    if (*next == ']') {
        return false;
    }
    if (first) {
        first = false;
        return true;
    }
    if (*next != ',') {
        return base::fail(error_at_peek(syntax::expected_list_comma));
    }
    take();
    auto after = peek();
    if (!after) {
        return base::fail(error_at_peek(syntax::eof_value));
    }
    // A bracket right after a comma has to be caught here; the next call would take it for a
    // regular end.
    if (*after == ']') {
        return base::fail(error_at_peek(syntax::trailing_comma));
    }
    return true;
}

// Works like next_element() but also reads the key; the colon is left for colon(). In "{,": the
// comma comes before the first key, so it isn't skipped and fails as a key that is no string.
Read<bool> TextReader::next_key(bool& first, std::string& key) {
    auto next = peek();
    if (!next) {
        return base::fail(error_at_peek(syntax::eof_object));
    }
    if (*next == '}') {
        return false;
    }
    if (*next == ',' && !first) {
        take();
        next = peek();
    } else if (first) {
        first = false;
    } else {
        return base::fail(error_at_peek(syntax::expected_object_comma));
    }
    if (!next) {
        return base::fail(error_at_peek(syntax::eof_value));
    }
    if (*next == '}') {
        return base::fail(error_at_peek(syntax::trailing_comma));
    }
    if (*next != '"') {
        return base::fail(error_at_peek(syntax::key_must_be_string));
    }
    take();
    // string_body() appends, and callers pass the same buffer for each key of an object.
    key.clear();
    TRY(string_body(key));
    return true;
}

Step TextReader::colon() {
    auto next = peek();
    if (!next) {
        return base::fail(error_at_peek(syntax::eof_object));
    }
    if (*next != ':') {
        return base::fail(error_at_peek(syntax::expected_colon));
    }
    take();
    return {};
}

// A record read from an array stops after its last field, so surplus elements show up here: with
// two fields, "[1,2,3]" arrives at the second comma and fails with trailing characters. Only a
// comma directly before the bracket is called a trailing comma.
Step TextReader::end_array() {
    auto next = peek();
    if (!next) {
        return base::fail(error_at_peek(syntax::eof_list));
    }
    if (*next == ']') {
        take();
        return {};
    }
    if (*next == ',') {
        take();
        auto after = peek();
        return base::fail(error_at_peek(after == ']' ? syntax::trailing_comma : syntax::trailing_characters));
    }
    return base::fail(error_at_peek(syntax::trailing_characters));
}

Step TextReader::end_object() {
    auto next = peek();
    if (!next) {
        return base::fail(error_at_peek(syntax::eof_object));
    }
    if (*next == '}') {
        take();
        return {};
    }
    return base::fail(error_at_peek(*next == ',' ? syntax::trailing_comma : syntax::trailing_characters));
}

// Tests whether a byte is there, not its value, so even a zero byte after the value counts as
// trailing.
Step TextReader::end_of_text() {
    if (peek()) {
        return base::fail(error_at_peek(syntax::trailing_characters));
    }
    return {};
}

// With a null `out` the value is checked just as strictly but not kept, which is how records skip
// unknown keys. Recursion is bounded by enter(). After a failure `*out` may hold part of the
// value, so callers must look at the result first.
Step TextReader::any_value(Value* out) {
    auto next = peek();
    if (!next) {
        return base::fail(error_at_peek(syntax::eof_value));
    }
    switch (*next) {
        case 'n':
            take();
            if (out) {
                *out = nullptr;
            }
            return literal_rest("ull");
        case 't':
        case 'f': {
            take();
            bool value = *next == 't';
            if (out) {
                *out = value;
            }
            return literal_rest(value ? "rue" : "alse");
        }
        case '"': {
            take();
            std::string text;
            TRY(string_body(text));
            if (out) {
                *out = std::move(text);
            }
            return {};
        }
        case '[': {
            TRY(enter());
            take();
            if (out) {
                *out = Value::array();
            }
            bool first = true;
            Step result;
            // Errors end the loop instead of returning, so that leave() below runs on every path
            // after a successful enter().
            while (result) {
                auto more = next_element(first);
                if (!more) {
                    result = base::fail(more.error());
                } else if (!*more) {
                    break;
                } else if (out) {
                    Value element;
                    result = any_value(&element);
                    out->push_back(std::move(element));
                } else {
                    result = any_value(nullptr);
                }
            }
            leave();
            return result ? end_array() : result;
        }
        case '{': {
            TRY(enter());
            take();
            if (out) {
                *out = Value::object();
            }
            bool first = true;
            // The key belongs to this call, so objects nested in the member's value can't
            // overwrite it before the member is stored.
            std::string key;
            Step result;
            while (result) {
                auto more = next_key(first, key);
                if (!more) {
                    result = base::fail(more.error());
                } else if (!*more) {
                    break;
                } else if (result = colon(); !result) {
                    break;
                } else if (out) {
                    // A repeated key replaces the earlier member: {"a":1,"a":2} keeps 2. Record
                    // reading instead refuses a repeat of one of its fields.
                    Value member;
                    result = any_value(&member);
                    (*out)[key] = std::move(member);
                } else {
                    result = any_value(nullptr);
                }
            }
            leave();
            return result ? end_object() : result;
        }
        default:
            break;
    }
    // Secures what number() requires of its first byte.
    if (*next != '-' && !is_digit(*next)) {
        return base::fail(error_at_peek(syntax::expected_value));
    }
    auto parsed = TRY(number());
    if (out) {
        // Each kind is assigned in its own C++ type, so the Value keeps unsigned, negative and
        // floating numbers apart and found::of() can name them correctly later.
        switch (parsed.kind) {
            case Number::Kind::unsigned_integer:
                *out = parsed.unsigned_value;
                break;
            case Number::Kind::negative_integer:
                *out = parsed.negative_value;
                break;
            case Number::Kind::floating:
                *out = parsed.float_value;
                break;
        }
    }
    return {};
}

}  // namespace quorvale::json
