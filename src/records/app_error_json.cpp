#include "records/app_error_json.hpp"

#include "json/json.hpp"

namespace quorvale::records {

std::string serialize_app_error(const base::AppError& error) {
    // Codes and messages are strings, so writing cannot fail.
    return json::to_compact(error).value();
}

json::Value app_error_to_value(const base::AppError& error) {
    // Keys of a parsed value are kept in byte order, and "code" sorts before "message".
    json::Value value = json::Value::object();
    value["code"] = std::string(error.code());
    value["message"] = error.message();
    if (const auto* provider = std::get_if<base::Provider>(&error.payload())) {
        value["provider"] = std::string(base::provider_name(*provider));
    }
    return value;
}

}  // namespace quorvale::records

namespace quorvale::json {

void Codec<base::AppError>::write(Writer& out, const base::AppError& error) {
    out.begin_object();
    out.key("code");
    out.string(error.code());
    out.key("message");
    out.string(error.message());
    // The pages tell which key is missing by this, never by the message.
    if (const auto* provider = std::get_if<base::Provider>(&error.payload())) {
        out.key("provider");
        out.string(base::provider_name(*provider));
    }
    out.end_object();
}

}  // namespace quorvale::json
