#pragma once

#include <string>

#include "base/io_error_kind.hpp"

namespace quorvale::net {

// A failed exchange as the HTTP client reports it, before the transport words it for its callers.
struct ClientFailure {
    enum class Kind {
        timeout,
        io,                    // input/output failure reaching the peer; io_kind says which
        proxy_host_not_found,  // the proxy's own host name did not resolve
        tunnel_refused,        // the proxy refused the tunnel; text is its answer
        other,                 // text is the client's one-line description
    };

    Kind kind = Kind::other;
    base::IoErrorKind io_kind = base::IoErrorKind::Other;
    std::string text;
};

}  // namespace quorvale::net
