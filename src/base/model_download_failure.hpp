#pragma once

#include <string>

namespace quorvale::base {

// Why a model download stopped, for the reasons that have their own sentence.
enum class ModelDownloadReason {
    DiskFull,            // "disk full"
    Incomplete,          // "incomplete": the body ended before the file's size
    NetworkError,        // "network error"
    HttpStatus,          // "HTTP <status>"
    LargerThanExpected,  // "larger than expected"
    UnexpectedSize,      // "unexpected size"
};

// What a "model_download_failed" error carries for such a reason: the reason typed, which chooses the
// sentence the user reads (AppError::message), and its text, which the events and the logs show as it is.
struct ModelDownloadFailure {
    ModelDownloadReason reason = ModelDownloadReason::NetworkError;
    std::string text;

    friend bool operator==(const ModelDownloadFailure&, const ModelDownloadFailure&) = default;
};

}  // namespace quorvale::base
