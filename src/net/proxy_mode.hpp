#pragma once

namespace quorvale::net {

// The user's proxy mode, in the order the settings number it.
enum class ProxyMode { system, none, manual };

}  // namespace quorvale::net
