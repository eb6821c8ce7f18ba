/*
 * Reads and writes enumerations by name, for types that have a name table. Both "zip" and
 * {"zip":null} are accepted on reading, but only the plain string is written. Text and parsed
 * values take separate paths that meet in from_name(), which looks the name up; the text path then
 * adds the position to its error.
 */
#pragma once

#include "base/failure.hpp"
#include "json/codec.hpp"
#include "json/enum_names.hpp"

namespace quorvale::json {

// Used in the error for a parsed object that is empty or has more than one key.
inline constexpr std::string_view single_key_map = "map with a single key";

// An enumeration value: written as its name; read from a string naming it, or from an object whose only key
// names it and holds null.
template <NamedEnum E>
struct Codec<E> {
    static constexpr std::string_view expecting = "string or map";

    static void write(Writer& out, E value) { out.string(enum_name(value)); }

    static Step read(TextReader& in, E& out) {
        auto next = in.peek();
        if (!next) {
            return base::fail(in.error_at_peek(syntax::eof_value));
        }
        if (*next == '"') {
            in.take();
            return read_name(in, out);
        }
        if (*next != '{') {
            return base::fail(in.error_at_peek(syntax::expected_value));
        }
        TRY(in.enter());
        in.take();
        // The body is read in a helper so that its early returns still come back here and leave()
        // balances enter() on failure too.
        Step result = read_object_body(in, out);
        in.leave();
        if (!result) {
            return result;
        }
        // An empty peek compares unequal to the brace, so end of input falls through to the error
        // below. So does a comma: {"zip":null,"html":null} fails after the first null.
        auto close = in.peek();
        if (close == '}') {
            in.take();
            return {};
        }
        return base::fail(in.error_here(close ? syntax::expected_value : syntax::eof_object));
    }

    static Step read(const Value& in, E& out) {
        if (in.is_string()) {
            return from_name(in.get_ref<const std::string&>(), out);
        }
        if (!in.is_object()) {
            return fail_with(invalid_type(found::of(in), expecting));
        }
        if (in.size() != 1) {
            return fail_with(invalid_value(found::map, single_key_map));
        }
        auto member = in.begin();
        // This sets out before the member's value is checked, so {"zip":1} fails with out already
        // changed.
        TRY(from_name(member.key(), out));
        if (!member.value().is_null()) {
            return fail_with(invalid_type(found::of(member.value()), "unit"));
        }
        return {};
    }

private:
    // Leaves out untouched when the name is unknown, and puts the accepted names into the error.
    static Step from_name(std::string_view name, E& out) {
        auto value = enum_from_name<E>(name);
        if (!value) {
            return fail_with(unknown_variant(name, enum_names<E>()));
        }
        out = *value;
        return {};
    }

    // After the opening quote of the name.
    static Step read_name(TextReader& in, E& out) {
        std::string name;
        TRY(in.string_body(name));
        if (auto step = from_name(name, out); !step) {
            return base::fail(in.placed(step.error()));
        }
        return {};
    }

    // After the opening brace: the name as key, a colon and null.
    static Step read_object_body(TextReader& in, E& out) {
        auto next = in.peek();
        if (!next) {
            return base::fail(in.error_at_peek(syntax::eof_value));
        }
        if (*next != '"') {
            return base::fail(in.wrong_type("variant identifier"));
        }
        in.take();
        TRY(read_name(in, out));
        TRY(in.colon());
        auto unit = in.peek();
        if (!unit) {
            return base::fail(in.error_at_peek(syntax::eof_value));
        }
        if (*unit != 'n') {
            return base::fail(in.wrong_type("unit"));
        }
        // Only null may follow the name; the n has been seen, so the remaining letters are
        // checked. The closing brace is left to the caller.
        in.take();
        return in.literal_rest("ull");
    }
};

}  // namespace quorvale::json
