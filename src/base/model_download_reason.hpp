#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace quorvale::base {

// Why a model download stopped, for the reasons that have their own sentence. The "model_download_failed"
// error carries the reason's text, which the events and the logs show as it is; the sentence the user
// reads is chosen by the reason, never by comparing texts at the call site.
enum class ModelDownloadReason {
    DiskFull,            // "disk full"
    Incomplete,          // "incomplete": the body ended before the file's size
    NetworkError,        // "network error"
    HttpStatus,          // "HTTP <status>"
    LargerThanExpected,  // "larger than expected"
    UnexpectedSize,      // "unexpected size"
};

// The failure with its reason's text.
AppError model_download_failed(ModelDownloadReason reason);
// The failure for an answer with this HTTP status ("HTTP 503").
AppError model_download_http_failed(int status);

// The reason a failure's text names; none for texts of their own (a proxy's refusal, a missing digest).
std::optional<ModelDownloadReason> model_download_reason_of(std::string_view text);

// The sentence the user reads for a failure with this text.
std::string model_download_message(std::string_view text);

}  // namespace quorvale::base
