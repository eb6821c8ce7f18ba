#pragma once

#include <string_view>
#include <vector>

#include "platform/window_capability.hpp"

namespace quorvale::app {

// The content security policy of every page. Pages come from the shell's own "quorvale" scheme ('self');
// images may also come from the "asset" scheme (single local files the core admits) and "data:"
// addresses; commands travel through the shell's script message handler, so no connection source is
// needed beyond 'self'. The shell adds the script directive with its injected scripts' hashes.
inline constexpr std::string_view content_security_policy =
    "default-src 'self'; img-src 'self' asset: data:; connect-src 'self'; "
    "style-src 'self' 'unsafe-inline'; base-uri 'self'; object-src 'none'; frame-ancestors 'none'; "
    "frame-src 'none'";

// The five grants of the window capability: which of the shell's own commands each window's page may
// call. Every other shell command is refused to every page.
std::vector<platform::CapabilityGrant> window_capability_grants();

}  // namespace quorvale::app
