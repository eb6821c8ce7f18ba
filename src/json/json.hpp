#pragma once

#include <expected>
#include <string_view>

#include "base/failure.hpp"
#include "json/codec.hpp"
#include "json/enum.hpp"
#include "json/error.hpp"
#include "json/record.hpp"
#include "json/text_reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace quorvale::json {

// Compact JSON text: command answers and event payloads.
template <Codable T>
Written to_compact(const T& value) {
    Writer out(Layout::compact);
    Codec<T>::write(out, value);
    return std::move(out).finish();
}

// Indented JSON text: the files.
template <Codable T>
Written to_indented(const T& value) {
    Writer out(Layout::indented);
    Codec<T>::write(out, value);
    return std::move(out).finish();
}

// Reads one value from JSON text; only whitespace may follow it.
template <Codable T>
std::expected<T, ReadError> from_text(std::string_view text) {
    TextReader in(text);
    T value{};
    TRY(Codec<T>::read(in, value));
    TRY(in.end_of_text());
    return value;
}

// Reads one value from a value parsed beforehand.
template <Codable T>
std::expected<T, ReadError> from_value(const Value& value) {
    T result{};
    TRY(Codec<T>::read(value, result));
    return result;
}

}  // namespace quorvale::json
