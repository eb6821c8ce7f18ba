#include "base/model_download_reason.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace quorvale::base {
namespace {

// The texts by reason, in the enumeration's order; HttpStatus's own holds the status it was answered.
constexpr std::array<std::string_view, 6> reason_texts{
    "disk full", "incomplete", "network error", "HTTP", "larger than expected", "unexpected size",
};
static_assert(reason_texts.size() == static_cast<std::size_t>(ModelDownloadReason::UnexpectedSize) + 1);

std::string reason_text(ModelDownloadReason reason) {
    return std::string(reason_texts.at(static_cast<std::size_t>(reason)));
}

}  // namespace

AppError model_download_failed(ModelDownloadReason reason) {
    return AppError(ModelDownloadFailure{reason, reason_text(reason)});
}

AppError model_download_http_failed(int status) {
    return AppError(ModelDownloadFailure{ModelDownloadReason::HttpStatus, fmt::format("HTTP {}", status)});
}

}  // namespace quorvale::base
