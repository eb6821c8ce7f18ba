#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include "base/failure.hpp"
#include "json/json.hpp"

namespace quorvale::ipc {

// Bytes sent as a call body in place of a JSON object; they carry no keyed arguments.
struct RawPayload {
    std::string bytes;
};

// The body of a command call: the parsed argument object, or raw bytes.
using CallBody = std::variant<json::Value, RawPayload>;

// One JSON argument of a command: its key and the member of the command's argument struct that receives it.
template <typename A, typename M>
struct ArgumentField {
    using Member = M;
    std::string_view key;
    M A::*member;
};

template <typename A, typename M>
constexpr ArgumentField<A, M> argument(std::string_view key, M A::*member) {
    return ArgumentField<A, M>{key, member};
}

// A command's arguments: `command` names it, `arguments()` lists its fields in declaration order.
template <typename A>
concept CommandArguments = requires {
    { A::command } -> std::convertible_to<std::string_view>;
    A::arguments();
};

namespace detail {

// "invalid args `key` for command `name`: reason"
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);
std::string bytes_payload_reason(std::string_view command, std::string_view key);
std::string missing_key_reason(std::string_view command, std::string_view key);
// The value under the key; none when the body holds no object or the object lacks the key.
const json::Value* find_argument(const json::Value& body, std::string_view key);

}  // namespace detail

// Reads one argument by its key. An optional argument may be missing or null; any other must be present and
// of its type. A failure is the text the page receives.
template <json::Codable T>
std::expected<T, std::string> read_argument(std::string_view command, std::string_view key,
                                            const CallBody& body) {
    auto failure = [&](std::string_view reason) {
        return base::fail(detail::argument_error(command, key, reason));
    };
    const auto* object = std::get_if<json::Value>(&body);
    if (object == nullptr) {
        return failure(detail::bytes_payload_reason(command, key));
    }
    const json::Value* value = detail::find_argument(*object, key);
    if (value == nullptr) {
        if constexpr (json::is_optional<T>) {
            return T{};
        } else {
            return failure(detail::missing_key_reason(command, key));
        }
    }
    auto read = json::from_value<T>(*value);
    if (!read) {
        return failure(read.error().text());
    }
    return std::move(*read);
}

// Reads a command's arguments in declaration order; the first failure ends the reading. Keys that the command
// does not declare are ignored.
template <CommandArguments A>
std::expected<A, std::string> read_arguments(const CallBody& body) {
    A arguments{};
    std::string failure;
    auto read_one = [&](const auto& each) {
        auto value =
            read_argument<typename std::remove_cvref_t<decltype(each)>::Member>(A::command, each.key, body);
        if (!value) {
            failure = std::move(value.error());
            return false;
        }
        arguments.*each.member = std::move(*value);
        return true;
    };
    bool complete = std::apply([&](const auto&... each) { return (read_one(each) && ...); }, A::arguments());
    if (!complete) {
        return base::fail(std::move(failure));
    }
    return arguments;
}

}  // namespace quorvale::ipc
