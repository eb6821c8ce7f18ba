#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace quorvale::json {

// The value names of an enumeration, in declaration order. Specialise with
//   static constexpr std::array<std::string_view, N> names{...};
// where names[i] belongs to the enumerator whose underlying value is i.
template <typename E>
struct EnumNames;

template <typename E>
concept NamedEnum = std::is_enum_v<E> && requires {
    { EnumNames<E>::names.size() } -> std::convertible_to<std::size_t>;
};

template <NamedEnum E>
constexpr std::span<const std::string_view> enum_names() {
    return EnumNames<E>::names;
}

template <NamedEnum E>
constexpr std::string_view enum_name(E value) {
    return EnumNames<E>::names[static_cast<std::size_t>(value)];
}

// The value of an exact name (byte for byte, case included), or none.
template <NamedEnum E>
constexpr std::optional<E> enum_from_name(std::string_view name) {
    const auto& names = EnumNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

}  // namespace quorvale::json
