/*
 * Words the failures of JSON reading. The functions under `found` turn an offending value into a
 * phrase, which invalid_type and invalid_value place next to what was expected. The finished
 * reason is carried in a ReadError, and text() adds the position when there is one. Nothing here
 * keeps state; each call builds a new string.
 */
#include "json/error.hpp"

#include <fmt/format.h>

#include <charconv>

namespace quorvale::json {

std::string ReadError::text() const {
    if (!has_position()) {
        return reason;
    }
    return fmt::format("{} at line {} column {}", reason, line, column);
}

std::string invalid_type(std::string_view found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string invalid_length(std::size_t count, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", count, expected);
}

std::string missing_field(std::string_view key) {
    return fmt::format("missing field `{}`", key);
}

std::string duplicate_field(std::string_view key) {
    return fmt::format("duplicate field `{}`", key);
}

// The list follows the order of `allowed`. Two names give "expected `a` or `b`", three give
// "expected one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view name, std::span<const std::string_view> allowed) {
    std::string text = fmt::format("unknown variant `{}`, expected ", name);
    switch (allowed.size()) {
        case 0:
            text += "there are no variants";
            break;
        case 1:
            text += fmt::format("`{}`", allowed[0]);
            break;
        case 2:
            text += fmt::format("`{}` or `{}`", allowed[0], allowed[1]);
            break;
        default:
            text += "one of ";
            for (std::size_t i = 0; i < allowed.size(); ++i) {
                text += fmt::format("{}`{}`", i == 0 ? "" : ", ", allowed[i]);
            }
    }
    return text;
}

namespace found {

std::string boolean(bool value) {
    return fmt::format("boolean `{}`", value);
}

std::string unsigned_integer(std::uint64_t value) {
    return fmt::format("integer `{}`", value);
}

std::string signed_integer(std::int64_t value) {
    return fmt::format("integer `{}`", value);
}

std::string floating(double value) {
    // Fixed notation writes out all the zeros of extreme values: the largest double has 309 digits
    // and tiny ones need fewer than 330 characters, so 400 is enough.
    char digits[400];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
    std::string text = error == std::errc{} ? std::string(digits, end) : fmt::format("{}", value);
    // Only digits and a minus sign means a whole number, which would read like an integer, so 1e21
    // becomes `1000000000000000000000.0`. Infinity and NaN contain letters and stay as they are.
    if (text.find_first_not_of("-0123456789") == std::string::npos) {
        text += ".0";
    }
    return fmt::format("floating point `{}`", text);
}

std::string string(std::string_view text) {
    std::string quoted = "string \"";
    // The bytes are taken as unsigned so that those from 0x80 up, the parts of multibyte UTF-8
    // characters, don't compare below 0x20 and are copied unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                quoted += "\\\"";
                break;
            case '\\':
                quoted += "\\\\";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\r':
                quoted += "\\r";
                break;
            case '\t':
                quoted += "\\t";
                break;
            case '\0':
                quoted += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    quoted += fmt::format("\\u{{{:x}}}", c);
                } else {
                    quoted += static_cast<char>(c);
                }
        }
    }
    quoted += '"';
    return quoted;
}

// Scalars are shown with their content, arrays, objects and binary values by kind alone. A
// discarded value is named like null.
std::string of(const Value& value) {
    switch (value.type()) {
        case Value::value_t::null:
        case Value::value_t::discarded:
            return std::string(null);
        case Value::value_t::boolean:
            return boolean(value.get<bool>());
        case Value::value_t::number_unsigned:
            return unsigned_integer(value.get<std::uint64_t>());
        case Value::value_t::number_integer:
            return signed_integer(value.get<std::int64_t>());
        case Value::value_t::number_float:
            return floating(value.get<double>());
        case Value::value_t::string:
            return string(value.get_ref<const std::string&>());
        case Value::value_t::array:
            return std::string(sequence);
        case Value::value_t::object:
            return std::string(map);
        case Value::value_t::binary:
            return "byte array";
    }
    return std::string(null);
}

}  // namespace found
}  // namespace quorvale::json
