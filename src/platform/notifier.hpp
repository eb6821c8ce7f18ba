#pragma once

#include <string>

#include "base/error.hpp"

namespace quorvale::platform {

// The desktop notification service: one notification with a title and a body.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual base::Status show(const std::string& title, const std::string& body) = 0;
};

}  // namespace quorvale::platform
