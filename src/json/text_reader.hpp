#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/error.hpp"
#include "json/value.hpp"

namespace quorvale::json {

using Step = std::expected<void, ReadError>;
template <typename T>
using Read = std::expected<T, ReadError>;

// A number as it stands in the text: a non-negative integer, a negative integer, or anything else.
struct Number {
    enum class Kind { unsigned_integer, negative_integer, floating };
    Kind kind = Kind::unsigned_integer;
    std::uint64_t unsigned_value = 0;
    std::int64_t negative_value = 0;
    double float_value = 0;

    double as_double() const;
    std::string found() const;
};

// How deep arrays and objects may nest in text the reader takes.
inline constexpr int max_nesting_depth = 127;

// A pull reader over JSON text in one pass, for the typed readers: they ask for the token they expect and the
// reader fails with the reason and the position at which the text stops fitting. Arrays and objects may nest
// max_nesting_depth levels deep.
class TextReader {
public:
    explicit TextReader(std::string_view text) : text_(text) {}

    // Skips whitespace and shows the next byte without taking it; none at the end of the text.
    std::optional<char> peek();
    void take() { ++index_; }

    // A failure at the byte last taken, and one at the byte shown by peek().
    ReadError error_here(std::string_view reason) const;
    ReadError error_at_peek(std::string_view reason) const;
    // A typed reason found after a value was read gets the position of the reading point.
    ReadError placed(ReadError error) const;

    // Opens one level of nesting at the '[' or '{' shown by peek(); leave() closes it.
    Step enter();
    void leave() { ++remaining_depth_; }

    // The rest of a string after its opening quote, unescaped.
    Step string_body(std::string& out);
    // The rest of a literal ("ull" after the 'n' of null).
    Step literal_rest(std::string_view rest);
    // A number starting at the '-' or digit shown by peek().
    Read<Number> number();
    // The value shown by peek() is not of the kind expected: reads it when it is a scalar, and names it.
    ReadError wrong_type(std::string_view expected);

    // Inside an array: whether another element follows, taking the comma before it.
    Read<bool> next_element(bool& first);
    // Inside an object: the next key, or false at the closing brace (which is left for end_object()).
    Read<bool> next_key(bool& first, std::string& key);
    Step colon();
    Step end_array();
    Step end_object();
    // Nothing but whitespace may follow the value.
    Step end_of_text();

    // Any JSON value, stored when `out` is given and skipped otherwise.
    Step any_value(Value* out);

private:
    ReadError error_at(std::size_t index, std::string_view reason) const;
    bool at_end() const { return index_ >= text_.size(); }
    Step escape(std::string& out);
    Read<std::uint16_t> hex_escape();

    std::string_view text_;
    std::size_t index_ = 0;
    int remaining_depth_ = max_nesting_depth + 1;
};

}  // namespace quorvale::json
