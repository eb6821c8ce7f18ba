#pragma once

#include <memory>

#include "platform/notifier.hpp"

namespace quorvale::platform {

// Notifications through libnotify (the freedesktop notification service on the session bus). Without a
// notification daemon `show` fails with an error the caller may log; it never crashes or blocks for long.
std::shared_ptr<Notifier> make_libnotify_notifier();

}  // namespace quorvale::platform
