#pragma once

#include <nlohmann/json.hpp>

namespace quorvale::json {

// A JSON value parsed beforehand: command arguments and the loosely checked keys of the settings file.
// Objects keep their keys in byte order, which is the order in which records read from them visit keys.
using Value = nlohmann::json;

}  // namespace quorvale::json
