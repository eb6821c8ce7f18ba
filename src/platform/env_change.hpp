#pragma once

#include <optional>
#include <string>

namespace quorvale::platform {

// One change to the environment a child inherits: a value sets the variable, none removes it.
struct EnvChange {
    std::string name;
    std::optional<std::string> value;

    friend bool operator==(const EnvChange&, const EnvChange&) = default;
};

}  // namespace quorvale::platform
