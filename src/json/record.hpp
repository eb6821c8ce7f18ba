#pragma once

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "base/failure.hpp"
#include "json/codec.hpp"

namespace quorvale::json {

// A record is a struct that lists its fields once, in the order in which they are written:
//
//   struct Shot {
//       std::string file;
//       std::uint64_t offsetMs = 0;
//
//       static constexpr std::string_view json_name = "Shot";
//       static constexpr auto json_fields() {
//           return std::tuple{json::field("file", &Shot::file), json::field("offsetMs", &Shot::offsetMs)};
//       }
//   };
//
// A field of std::optional type is optional: null or a missing key means absent. Any other field is required
// unless it is marked `defaulted`: then a missing key (or the end of the array form) keeps the value the
// struct's default member initializer gives it. Both readers and the writer follow from this list.

enum class FieldFlags : unsigned {
    none = 0,
    // A missing key, or an array that ends before the field, leaves the field at its default.
    defaulted = 1,
    // An absent optional value is left out on writing instead of written as null.
    omit_when_absent = 2,
};

constexpr FieldFlags operator|(FieldFlags a, FieldFlags b) {
    return static_cast<FieldFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool has_flag(FieldFlags flags, FieldFlags flag) {
    return (static_cast<unsigned>(flags) & static_cast<unsigned>(flag)) != 0;
}

inline constexpr FieldFlags defaulted = FieldFlags::defaulted;
inline constexpr FieldFlags omit_when_absent = FieldFlags::omit_when_absent;

template <typename T>
inline constexpr bool is_optional = false;
template <typename T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <typename R, typename M>
struct Field {
    using Member = M;
    std::string_view key;
    M R::*member;
    FieldFlags flags = FieldFlags::none;

    constexpr bool defaulted() const { return has_flag(flags, FieldFlags::defaulted); }
    constexpr bool omit_when_absent() const { return has_flag(flags, FieldFlags::omit_when_absent); }
    constexpr bool required() const { return !is_optional<M> && !defaulted(); }
};

template <typename R, typename M>
constexpr Field<R, M> field(std::string_view key, M R::*member, FieldFlags flags = FieldFlags::none) {
    return Field<R, M>{key, member, flags};
}

// A record declared inside its struct (json_name, json_fields()) ...
template <typename T>
concept DeclaredRecord = requires {
    { T::json_name } -> std::convertible_to<std::string_view>;
    T::json_fields();
};

// ... or, for a struct owned by a module that knows nothing of JSON, in a specialisation with the same two
// members: template <> struct RecordInfo<net::ProxyStatus> { json_name; json_fields() }.
template <typename T>
struct RecordInfo;

template <typename T>
concept DescribedRecord = requires {
    { RecordInfo<T>::json_name } -> std::convertible_to<std::string_view>;
    RecordInfo<T>::json_fields();
};

template <typename T>
concept Record = DeclaredRecord<T> || DescribedRecord<T>;

namespace detail {
template <Record R>
constexpr auto declaration() {
    if constexpr (DeclaredRecord<R>) {
        return std::type_identity<R>{};
    } else {
        return std::type_identity<RecordInfo<R>>{};
    }
}
template <Record R>
using Declaration = typename decltype(declaration<R>())::type;
}  // namespace detail

template <Record R>
inline constexpr std::string_view record_name = detail::Declaration<R>::json_name;

template <Record R>
inline constexpr auto record_fields = detail::Declaration<R>::json_fields();

template <Record R>
inline constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(record_fields<R>)>>;

namespace detail {

// Calls f(field, index) for each field in order until one fails.
template <Record R, typename F>
Step for_each_field(F&& f) {
    Step result;
    std::size_t index = 0;
    auto step = [&](const auto& each) {
        result = f(each, index++);
        return result.has_value();
    };
    std::apply([&](const auto&... each) { (void)(step(each) && ...); }, record_fields<R>);
    return result;
}

// Calls f(field, index) for the field with the key; none when no field has it.
template <Record R, typename F>
std::optional<Step> with_field(std::string_view key, F&& f) {
    std::optional<Step> result;
    std::size_t index = 0;
    auto visit = [&](const auto& each) {
        if (each.key != key) {
            ++index;
            return false;
        }
        result = f(each, index);
        return true;
    };
    std::apply([&](const auto&... each) { (void)(visit(each) || ...); }, record_fields<R>);
    return result;
}

template <Record R>
Step check_missing(const std::array<bool, field_count<R>>& seen) {
    return for_each_field<R>([&](const auto& each, std::size_t index) -> Step {
        if (!seen[index] && each.required()) {
            return fail_with(missing_field(each.key));
        }
        return {};
    });
}

template <Record R>
std::string short_array_expectation() {
    constexpr std::size_t count = field_count<R>;
    return fmt::format("struct {} with {} element{}", record_name<R>, count, count == 1 ? "" : "s");
}

}  // namespace detail

template <Record R>
struct Codec<R> {
    // The word for a record in "invalid type" reasons.
    static std::string expectation() { return fmt::format("struct {}", record_name<R>); }

    static void write(Writer& out, const R& record) {
        out.begin_object();
        std::apply([&](const auto&... each) { (write_field(out, record, each), ...); }, record_fields<R>);
        out.end_object();
    }

    static Step read(TextReader& in, R& out) {
        out = R{};
        auto next = in.peek();
        if (!next) {
            return base::fail(in.error_at_peek(syntax::eof_value));
        }
        if (*next != '{' && *next != '[') {
            return base::fail(in.wrong_type(expectation()));
        }
        bool object = *next == '{';
        TRY(in.enter());
        in.take();
        Step result = object ? read_members(in, out) : read_elements(in, out);
        in.leave();
        Step end = object ? in.end_object() : in.end_array();
        if (!result) {
            return base::fail(in.placed(std::move(result.error())));
        }
        return end;
    }

    static Step read(const Value& in, R& out) {
        out = R{};
        if (in.is_object()) {
            std::array<bool, field_count<R>> seen{};
            for (auto member = in.begin(); member != in.end(); ++member) {
                auto read = detail::with_field<R>(member.key(), [&](const auto& each, std::size_t index) {
                    seen[index] = true;
                    return read_member(member.value(), out, each);
                });
                if (read && !*read) {
                    return *read;
                }
            }
            return detail::check_missing<R>(seen);
        }
        if (in.is_array()) {
            std::size_t length = in.size();
            Step read = detail::for_each_field<R>([&](const auto& each, std::size_t index) -> Step {
                if (index < length) {
                    return read_member(in[index], out, each);
                }
                if (each.defaulted()) {
                    return {};
                }
                return fail_with(invalid_length(index, detail::short_array_expectation<R>()));
            });
            if (!read) {
                return read;
            }
            if (length > field_count<R>) {
                return fail_with(invalid_length(length, "fewer elements in array"));
            }
            return {};
        }
        return fail_with(invalid_type(found::of(in), expectation()));
    }

private:
    template <typename F>
    static void write_field(Writer& out, const R& record, const F& each) {
        const auto& value = record.*each.member;
        if constexpr (is_optional<typename F::Member>) {
            if (each.omit_when_absent() && !value) {
                return;
            }
        }
        out.key(each.key);
        Codec<typename F::Member>::write(out, value);
    }

    template <typename Source, typename F>
    static Step read_member(Source& in, R& out, const F& each) {
        return Codec<typename F::Member>::read(in, out.*each.member);
    }

    static Step read_members(TextReader& in, R& out) {
        std::array<bool, field_count<R>> seen{};
        bool first = true;
        std::string key;
        while (true) {
            auto more = TRY(in.next_key(first, key));
            if (!more) {
                break;
            }
            auto read = detail::with_field<R>(key, [&](const auto& each, std::size_t index) -> Step {
                if (seen[index]) {
                    return fail_with(duplicate_field(each.key));
                }
                seen[index] = true;
                TRY(in.colon());
                return read_member(in, out, each);
            });
            if (!read) {
                TRY(in.colon());
                read = in.any_value(nullptr);
            }
            if (!*read) {
                return *read;
            }
        }
        return detail::check_missing<R>(seen);
    }

    static Step read_elements(TextReader& in, R& out) {
        bool first = true;
        return detail::for_each_field<R>([&](const auto& each, std::size_t index) -> Step {
            auto more = TRY(in.next_element(first));
            if (more) {
                return read_member(in, out, each);
            }
            if (each.defaulted()) {
                return {};
            }
            return fail_with(invalid_length(index, detail::short_array_expectation<R>()));
        });
    }
};

}  // namespace quorvale::json
