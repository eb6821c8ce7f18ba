#pragma once

#include "records/enums.hpp"

namespace quorvale::net {

// The user's proxy mode, in the order the settings number it; the schema declares it.
using records::ProxyMode;

}  // namespace quorvale::net
