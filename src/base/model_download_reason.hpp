#pragma once

#include "base/error.hpp"
#include "base/model_download_failure.hpp"

namespace quorvale::base {

// The "model_download_failed" error for the reason, carrying it typed with its text.
AppError model_download_failed(ModelDownloadReason reason);
// The failure for an answer with this HTTP status ("HTTP 503").
AppError model_download_http_failed(int status);

}  // namespace quorvale::base
