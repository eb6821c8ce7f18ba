/*
 * Reads booleans, strings, paths and numbers from JSON, and writes a parsed Value back out as
 * JSON. Reading comes in pairs: one overload works on text, peeking at the next character to tell
 * end of input from a wrong type before it consumes anything, and the other checks the kind of a
 * parsed Value. Errors on text come from the reader, while those on a Value hold a reason alone.
 * Unsigned integers from both sources end in the same range check. Failures travel back in the
 * returned result, passed up by TRY.
 */
#include "json/codec.hpp"

#include <limits>

#include "base/failure.hpp"

namespace quorvale::json {
namespace {

std::unexpected<ReadError> wrong(TextReader& in, std::string_view expecting) {
    return base::fail(in.wrong_type(expecting));
}

std::unexpected<ReadError> eof(TextReader& in) {
    return base::fail(in.error_at_peek(syntax::eof_value));
}

bool starts_number(char c) {
    return c == '-' || (c >= '0' && c <= '9');
}

Step read_string(TextReader& in, std::string& out, std::string_view expecting) {
    auto next = in.peek();
    if (!next) {
        return eof(in);
    }
    if (*next != '"') {
        return wrong(in, expecting);
    }
    in.take();
    // Cleared only once a string has begun, so end of input or a wrong type leaves the caller's
    // text as it was.
    out.clear();
    return in.string_body(out);
}

Read<double> read_float(TextReader& in, std::string_view expecting) {
    auto next = in.peek();
    if (!next) {
        return eof(in);
    }
    if (!starts_number(*next)) {
        return wrong(in, expecting);
    }
    // Integers are accepted as well as fractions: the text 3 gives 3.0.
    auto number = TRY(in.number());
    return number.as_double();
}

Read<double> float_of(const Value& in, std::string_view expecting) {
    if (!in.is_number()) {
        return fail_with(invalid_type(found::of(in), expecting));
    }
    // The check above also lets integers through; those beyond 2^53 may be rounded to the nearest
    // double.
    return in.get<double>();
}

}  // namespace

Step Codec<bool>::read(TextReader& in, bool& out) {
    auto next = in.peek();
    if (!next) {
        return eof(in);
    }
    if (*next != 't' && *next != 'f') {
        return wrong(in, expecting);
    }
    in.take();
    // Set from the first letter alone, before the rest is checked: "trux" fails with out already
    // true. Callers must not use out after a failed read.
    out = *next == 't';
    return in.literal_rest(out ? "rue" : "alse");
}

Step Codec<bool>::read(const Value& in, bool& out) {
    if (!in.is_boolean()) {
        return fail_with(invalid_type(found::of(in), expecting));
    }
    out = in.get<bool>();
    return {};
}

Step Codec<std::string>::read(TextReader& in, std::string& out) {
    return read_string(in, out, expecting);
}

Step Codec<std::string>::read(const Value& in, std::string& out) {
    if (!in.is_string()) {
        return fail_with(invalid_type(found::of(in), expecting));
    }
    out = in.get_ref<const std::string&>();
    return {};
}

Step Codec<std::filesystem::path>::read(TextReader& in, std::filesystem::path& out) {
    // Read into a local first, so a string that fails halfway leaves the caller's path unchanged.
    std::string text;
    TRY(read_string(in, text, expecting));
    out = std::move(text);
    return {};
}

Step Codec<std::filesystem::path>::read(const Value& in, std::filesystem::path& out) {
    if (!in.is_string()) {
        return fail_with(invalid_type(found::of(in), expecting));
    }
    out = in.get_ref<const std::string&>();
    return {};
}

Step Codec<float>::read(TextReader& in, float& out) {
    auto value = TRY(read_float(in, expecting));
    out = static_cast<float>(value);
    return {};
}

Step Codec<float>::read(const Value& in, float& out) {
    auto value = TRY(float_of(in, expecting));
    out = static_cast<float>(value);
    return {};
}

Step Codec<double>::read(TextReader& in, double& out) {
    auto value = TRY(read_float(in, expecting));
    out = value;
    return {};
}

Step Codec<double>::read(const Value& in, double& out) {
    auto value = TRY(float_of(in, expecting));
    out = value;
    return {};
}

Read<std::uint64_t> unsigned_in_range(const Number& number, int bits, std::string_view expecting) {
    // 64 bits needs its own case because shifting a 64-bit value by 64 is undefined. For 8 bits
    // the limit is 256 - 1 = 255, so 255 passes and 256 is refused.
    std::uint64_t max =
        bits == 64 ? std::numeric_limits<std::uint64_t>::max() : (std::uint64_t{1} << bits) - 1;
    switch (number.kind) {
        case Number::Kind::unsigned_integer:
            if (number.unsigned_value > max) {
                return fail_with(invalid_value(number.found(), expecting));
            }
            return number.unsigned_value;
        case Number::Kind::negative_integer:
            // A negative integer has the right type but a value out of range, so -1 is an invalid
            // value, while a floating number such as 1.5 is an invalid type.
            return fail_with(invalid_value(number.found(), expecting));
        case Number::Kind::floating:
            return fail_with(invalid_type(number.found(), expecting));
    }
    return fail_with(invalid_type(number.found(), expecting));
}

Read<std::uint64_t> unsigned_in_range(const Value& value, int bits, std::string_view expecting) {
    Number number;
    // Must be tested before is_number_integer(), which is also true for unsigned values; a number
    // above the int64 maximum would otherwise go through the signed branch. The kind is not set
    // here, so this relies on a new Number starting as unsigned_integer.
    if (value.is_number_unsigned()) {
        number.unsigned_value = value.get<std::uint64_t>();
    } else if (value.is_number_integer()) {
        auto signed_value = value.get<std::int64_t>();
        // A Value built from a signed C++ integer keeps the signed kind even when it holds 5, so
        // the sign decides here, not the stored kind.
        if (signed_value >= 0) {
            number.unsigned_value = static_cast<std::uint64_t>(signed_value);
        } else {
            number.kind = Number::Kind::negative_integer;
            number.negative_value = signed_value;
        }
    } else if (value.is_number_float()) {
        number.kind = Number::Kind::floating;
        number.float_value = value.get<double>();
    } else {
        return fail_with(invalid_type(found::of(value), expecting));
    }
    return unsigned_in_range(number, bits, expecting);
}

// Calls itself for array elements and object members, so the depth of recursion follows the
// nesting of the value. Signed and unsigned integers go to separate writer calls, which keeps
// numbers above the int64 maximum intact.
void Codec<Value>::write(Writer& out, const Value& value) {
    switch (value.type()) {
        case Value::value_t::boolean:
            out.boolean(value.get<bool>());
            return;
        case Value::value_t::number_unsigned:
            out.unsigned_integer(value.get<std::uint64_t>());
            return;
        case Value::value_t::number_integer:
            out.signed_integer(value.get<std::int64_t>());
            return;
        case Value::value_t::number_float:
            out.float64(value.get<double>());
            return;
        case Value::value_t::string:
            out.string(value.get_ref<const std::string&>());
            return;
        case Value::value_t::array:
            out.begin_array();
            for (const Value& element : value) {
                write(out, element);
            }
            out.end_array();
            return;
        case Value::value_t::object:
            out.begin_object();
            for (auto member = value.begin(); member != value.end(); ++member) {
                out.key(member.key());
                write(out, member.value());
            }
            out.end_object();
            return;
        // Discarded and binary values have no JSON form, so they are written as null and do not
        // survive a round trip.
        case Value::value_t::null:
        case Value::value_t::discarded:
        case Value::value_t::binary:
            out.null();
            return;
    }
}

}  // namespace quorvale::json
