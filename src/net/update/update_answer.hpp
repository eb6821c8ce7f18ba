#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "net/update/update_service.hpp"
#include "net/update/version_order.hpp"

namespace quorvale::net::update {

// The update server's answer to "GET {base}/api/update/{target}/{arch}/{current_version}":
//
//   204 No Content           the running version is the newest;
//   200 with a JSON object   {"version": "1.4.0",
//                             "url": "https://…/Quorvale-1.4.0-linux-x86_64.tar",
//                             "signature": "<the whole .minisig file of the package>"}
//
// Other members are ignored. A version that is not newer than the running one counts as none, so a server
// may also answer 200 with the current release. Any other status is a failure.
inline constexpr std::size_t max_update_answer_bytes = 64 * 1024;

ServiceResult<std::optional<UpdateHandle>> read_update_answer(std::uint16_t status, std::string_view body,
                                                              const ReleaseVersion& running);

}  // namespace quorvale::net::update
