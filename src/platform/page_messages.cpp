#include "platform/page_messages.hpp"

#include <nlohmann/json.hpp>

#include "base/failure.hpp"
#include "json/parse.hpp"

namespace quorvale::platform {

namespace {

bool is_json_object(std::string_view text) {
    const auto start = text.find_first_not_of(" \t\r\n");
    return start != std::string_view::npos && text[start] == '{' && is_json(text);
}

}  // namespace

std::expected<PageMessage, std::string> parse_page_message(std::string_view text) {
    const nlohmann::json message = json::parse(text);
    if (message.is_discarded() || !message.is_object()) {
        return base::fail("not a JSON object");
    }
    const auto kind = message.find("kind");
    if (kind == message.end() || !kind->is_string()) {
        return base::fail("no kind");
    }
    if (*kind == "hello") {
        return PageHello{};
    }
    if (*kind != "invoke") {
        return base::fail("unknown kind");
    }
    const auto id = message.find("id");
    const auto command = message.find("command");
    const auto arguments = message.find("args");
    if (id == message.end() || !id->is_number_unsigned()) {
        return base::fail("no id");
    }
    if (command == message.end() || !command->is_string() || command->get_ref<const std::string&>().empty()) {
        return base::fail("no command");
    }
    if (arguments == message.end() || !arguments->is_string() ||
        !is_json_object(arguments->get_ref<const std::string&>())) {
        return base::fail("the arguments are not a JSON object");
    }
    return PageInvoke{id->get<std::uint64_t>(), command->get<std::string>(), arguments->get<std::string>()};
}

std::string hello_delivery(std::string_view label) {
    return R"({"kind":"hello","label":)" + json_text(label) + "}";
}

std::string answer_delivery(std::uint64_t id, bool ok, std::string_view answer) {
    return R"({"kind":"answer","id":)" + std::to_string(id) + R"(,"ok":)" + (ok ? "true" : "false") +
           R"(,"answer":)" + std::string(answer) + "}";
}

std::string event_delivery(std::string_view event, std::string_view payload) {
    return R"({"kind":"event","event":)" + json_text(event) + R"(,"payload":)" + std::string(payload) + "}";
}

std::string json_text(std::string_view text) {
    // Invalid UTF-8 becomes U+FFFD rather than an exception.
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool is_json(std::string_view text) {
    return nlohmann::json::accept(text);
}

}  // namespace quorvale::platform
