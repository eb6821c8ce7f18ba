#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace quorvale::json {

// The member `name` of an object, or null when the value is no object or lacks it: the answers of outside
// services are read this way, so that an unexpected shape is a null rather than an exception.
inline const nlohmann::json* member(const nlohmann::json& object, std::string_view name) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

inline bool is_string(const nlohmann::json* value) {
    return value != nullptr && value->is_string();
}

}  // namespace quorvale::json
