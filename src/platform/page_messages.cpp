#include "platform/page_messages.hpp"

#include <nlohmann/json.hpp>
#include <optional>

#include "base/failure.hpp"
#include "json/parse.hpp"
#include "json/text_reader.hpp"

namespace quorvale::platform {

namespace {

// Finds the call id of a message too large to read: stops at the id, at the arguments, or at the first
// thing that is not the message's own top-level keys.
class IdScan final : public nlohmann::json_sax<json::Value> {
public:
    std::optional<std::uint64_t> id;

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t value) override {
        if (depth_ == 1 && key_ == "id") {
            id = value;
            return false;
        }
        return scalar();
    }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool string(string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return ++depth_ == 1; }
    bool key(string_t& name) override {
        key_ = name;
        return key_ != "args";
    }
    bool end_object() override { return false; }
    bool start_array(std::size_t) override { return false; }
    bool end_array() override { return false; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    bool scalar() const { return depth_ == 1 && key_ != "id"; }

    int depth_ = 0;
    std::string key_;
};

std::optional<std::uint64_t> call_id_of(std::string_view text) {
    IdScan scan;
    // The scan stops once it has the id; a parse cut short is expected.
    (void)json::Value::sax_parse(text, &scan, nlohmann::json::input_format_t::json, false);
    return scan.id;
}

std::expected<PageMessage, std::string> refuse_too_large(std::string_view text) {
    const auto id = call_id_of(text);
    if (!id) {
        return base::fail("too large, with no id before its arguments");
    }
    return PageRefusal{*id, json_text("the call is too large: " + std::to_string(text.size()) +
                                      " bytes, where at most 16 MiB are taken")};
}

// Whether arrays and objects nest deeper than the reader takes, counting only brackets outside strings.
bool nests_too_deeply(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        if (in_string) {
            if (character == '\\') {
                ++index;
            } else if (character == '"') {
                in_string = false;
            }
        } else if (character == '"') {
            in_string = true;
        } else if (character == '[' || character == '{') {
            if (++depth > json::max_nesting_depth) {
                return true;
            }
        } else if (character == ']' || character == '}') {
            --depth;
        }
    }
    return false;
}

// A call the reader cannot take is still answered when its id reads: a page's bridge writes only
// well-formed JSON, so what the reader refuses in it is nesting, or a string that is no valid text (a lone
// surrogate, which JSON.stringify writes as an escape).
std::expected<PageMessage, std::string> refuse_unreadable(std::string_view text) {
    const auto id = call_id_of(text);
    if (!id) {
        return base::fail("not a JSON object");
    }
    return PageRefusal{*id, json_text(nests_too_deeply(text) ? "the call is nested too deeply"
                                                             : "the call is not valid text")};
}

}  // namespace

std::expected<PageMessage, std::string> parse_page_message(std::string_view text) {
    if (text.size() > max_page_message_bytes) {
        return refuse_too_large(text);
    }
    json::Value message = json::parse(text);
    if (message.is_discarded()) {
        return refuse_unreadable(text);
    }
    if (!message.is_object()) {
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
    if (id == message.end() || !id->is_number_unsigned()) {
        return base::fail("no id");
    }
    PageInvoke call{id->get<std::uint64_t>(), {}, json::Value::object()};
    // A call without a name of text is a call of the empty name, which no command has.
    if (const auto command = message.find("command"); command != message.end() && command->is_string()) {
        call.command = std::move(command->get_ref<std::string&>());
    }
    if (const auto arguments = message.find("args"); arguments != message.end()) {
        call.arguments = std::move(*arguments);
    }
    return call;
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
