/*
 * Maps C++ types to JSON through specialisations of one template, chosen at compile time by the
 * type. The codecs for optionals and lists hand their contents to the codec of the inner type, so
 * nested types such as a list of optional strings need no code of their own. A text read decides
 * by the next character, then consumes it; a read from a parsed Value checks the stored kind. Both
 * fill a caller's variable and return a step that holds the error, and after a failure that
 * variable may be partly filled.
 */
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.hpp"
#include "json/text_reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace quorvale::json {

// How one kind of value is written and read. Each specialisation has
//   write(Writer&, const T&),
//   read(TextReader&, T&)               from JSON text, at the reader's position,
//   read(const Value&, T&)              from a parsed value.
// Records and enumerations get theirs from record.hpp and enum.hpp.
template <typename T>
struct Codec;

// Checks writing only; a codec with no matching read is still accepted here and fails to compile
// when a read is used. Optionals and lists of a type without a codec have no codec either.
template <typename T>
concept Codable = requires(Writer& out, const T& value) {
    Codec<T>::write(out, value);
};

// Builds an error from a reason alone, with no position. That is enough for a parsed Value, which
// has no text to point into; text reads add the position with placed().
inline std::unexpected<ReadError> fail_with(std::string reason) {
    return base::fail(ReadError{std::move(reason)});
}

template <>
struct Codec<bool> {
    static constexpr std::string_view expecting = "a boolean";
    static void write(Writer& out, bool value) { out.boolean(value); }
    static Step read(TextReader& in, bool& out);
    static Step read(const Value& in, bool& out);
};

template <>
struct Codec<std::string> {
    static constexpr std::string_view expecting = "a string";
    static void write(Writer& out, const std::string& value) { out.string(value); }
    static Step read(TextReader& in, std::string& out);
    static Step read(const Value& in, std::string& out);
};

template <>
struct Codec<std::filesystem::path> {
    static constexpr std::string_view expecting = "path string";
    static void write(Writer& out, const std::filesystem::path& value) { out.path(value); }
    static Step read(TextReader& in, std::filesystem::path& out);
    static Step read(const Value& in, std::filesystem::path& out);
};

template <>
struct Codec<float> {
    static constexpr std::string_view expecting = "f32";
    static void write(Writer& out, float value) { out.float32(value); }
    static Step read(TextReader& in, float& out);
    static Step read(const Value& in, float& out);
};

template <>
struct Codec<double> {
    static constexpr std::string_view expecting = "f64";
    static void write(Writer& out, double value) { out.float64(value); }
    static Step read(TextReader& in, double& out);
    static Step read(const Value& in, double& out);
};

// Unsigned integers of 8 to 64 bits: a JSON integer within the type's range.
template <typename T>
concept UnsignedWidth = std::same_as<T, std::uint8_t> || std::same_as<T, std::uint16_t> ||
    std::same_as<T, std::uint32_t> || std::same_as<T, std::uint64_t>;

// Checks a number against the range of an unsigned type of the given bits; the reason has no position.
Read<std::uint64_t> unsigned_in_range(const Number& number, int bits, std::string_view expecting);
Read<std::uint64_t> unsigned_in_range(const Value& value, int bits, std::string_view expecting);

template <UnsignedWidth T>
struct Codec<T> {
    // The width picks both the range and the name used in errors: a uint16_t has 2 bytes, so 16
    // bits and "u16".
    static constexpr int bits = sizeof(T) * 8;
    static constexpr std::string_view expecting = bits == 8    ? "u8"
                                                  : bits == 16 ? "u16"
                                                  : bits == 32 ? "u32"
                                                               : "u64";
    static void write(Writer& out, T value) { out.unsigned_integer(value); }
    static Step read(TextReader& in, T& out) {
        auto next = in.peek();
        if (!next) {
            return base::fail(in.error_at_peek(syntax::eof_value));
        }
        // A minus sign is let through although no negative number fits, so that -1 is reported as
        // a value out of range and not as a wrong type.
        if (*next != '-' && (*next < '0' || *next > '9')) {
            return base::fail(in.wrong_type(expecting));
        }
        auto number = TRY(in.number());
        // Not wrapped in TRY, because the range check knows no position; the error has to pass
        // through placed() before it is returned.
        auto value = unsigned_in_range(number, bits, expecting);
        if (!value) {
            return base::fail(in.placed(value.error()));
        }
        // The range check has already bounded the value, so the narrowing cast loses nothing.
        out = static_cast<T>(*value);
        return {};
    }
    static Step read(const Value& in, T& out) {
        auto value = TRY(unsigned_in_range(in, bits, expecting));
        out = static_cast<T>(value);
        return {};
    }
};

// Any JSON value, kept as parsed.
template <>
struct Codec<Value> {
    static constexpr std::string_view expecting = "any valid JSON value";
    static void write(Writer& out, const Value& value);
    static Step read(TextReader& in, Value& out) { return in.any_value(&out); }
    static Step read(const Value& in, Value& out) {
        out = in;
        return {};
    }
};

// An optional value: null when absent; on reading, null means absent.
template <Codable T>
struct Codec<std::optional<T>> {
    static void write(Writer& out, const std::optional<T>& value) {
        if (value) {
            Codec<T>::write(out, *value);
        } else {
            out.null();
        }
    }
    static Step read(TextReader& in, std::optional<T>& out) {
        auto next = in.peek();
        if (!next) {
            return base::fail(in.error_at_peek(syntax::eof_value));
        }
        // No other JSON value starts with n, so one letter is enough to choose. The inner codec is
        // never given a null, which means an optional Value reads null as absent, not as a Value
        // holding null.
        if (*next == 'n') {
            in.take();
            out.reset();
            return in.literal_rest("ull");
        }
        // The inner value is default-constructed and then read in place, so T needs a default
        // constructor. If the read fails, the optional stays engaged with whatever was read so
        // far.
        return Codec<T>::read(in, out.emplace());
    }
    static Step read(const Value& in, std::optional<T>& out) {
        if (in.is_null()) {
            out.reset();
            return {};
        }
        return Codec<T>::read(in, out.emplace());
    }
};

// A list: a JSON array of the element kind.
template <Codable T>
struct Codec<std::vector<T>> {
    static constexpr std::string_view expecting = "a sequence";
    static void write(Writer& out, const std::vector<T>& values) {
        out.begin_array();
        for (const T& value : values) {
            Codec<T>::write(out, value);
        }
        out.end_array();
    }
    static Step read(TextReader& in, std::vector<T>& out) {
        auto next = in.peek();
        if (!next) {
            return base::fail(in.error_at_peek(syntax::eof_value));
        }
        if (*next != '[') {
            return base::fail(in.wrong_type(expecting));
        }
        // If enter() fails, nothing has been entered and returning at once is right. From here on,
        // every path must reach leave(), which is why errors in the loop are kept in result
        // instead of being returned by TRY.
        TRY(in.enter());
        in.take();
        out.clear();
        bool first = true;
        // A default-constructed step is a success, so the loop starts; it ends at the first error
        // or when no element is left.
        Step result;
        while (result) {
            auto more = in.next_element(first);
            if (!more) {
                result = base::fail(more.error());
            } else if (!*more) {
                // The end of the list is not an error: result stays a success, and end_array()
                // below deals with the closing bracket. For [4,7] the loop reads two elements and
                // stops here on the third round.
                break;
            } else {
                result = Codec<T>::read(in, out.emplace_back());
            }
        }
        in.leave();
        // The closing bracket is handled only after a list without errors; otherwise the first
        // error is returned as it is.
        return result ? in.end_array() : result;
    }
    static Step read(const Value& in, std::vector<T>& out) {
        if (!in.is_array()) {
            return fail_with(invalid_type(found::of(in), expecting));
        }
        out.clear();
        out.reserve(in.size());
        for (const Value& element : in) {
            // An early return is fine here, as there is no enter() to balance. Elements before the
            // failing one stay in out, followed by the one that failed.
            TRY(Codec<T>::read(element, out.emplace_back()));
        }
        return {};
    }
};

}  // namespace quorvale::json
