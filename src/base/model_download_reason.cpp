#include "base/model_download_reason.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

namespace quorvale::base {
namespace {

// Every reason but HttpStatus, whose text holds the status.
constexpr std::array<std::pair<ModelDownloadReason, std::string_view>, 5> fixed_texts{{
    {ModelDownloadReason::DiskFull, "disk full"},
    {ModelDownloadReason::Incomplete, "incomplete"},
    {ModelDownloadReason::NetworkError, "network error"},
    {ModelDownloadReason::LargerThanExpected, "larger than expected"},
    {ModelDownloadReason::UnexpectedSize, "unexpected size"},
}};

constexpr std::string_view http_prefix = "HTTP ";

std::string_view fixed_text(ModelDownloadReason reason) {
    for (const auto& [candidate, text] : fixed_texts) {
        if (candidate == reason) {
            return text;
        }
    }
    return {};
}

}  // namespace

AppError model_download_failed(ModelDownloadReason reason) {
    return AppError(AppError::Kind::ModelDownload, std::string(fixed_text(reason)));
}

AppError model_download_http_failed(int status) {
    return AppError(AppError::Kind::ModelDownload, fmt::format("{}{}", http_prefix, status));
}

std::optional<ModelDownloadReason> model_download_reason_of(std::string_view text) {
    if (text.starts_with(http_prefix)) {
        return ModelDownloadReason::HttpStatus;
    }
    for (const auto& [reason, candidate] : fixed_texts) {
        if (candidate == text) {
            return reason;
        }
    }
    return std::nullopt;
}

std::string model_download_message(std::string_view text) {
    const std::optional<ModelDownloadReason> reason = model_download_reason_of(text);
    if (!reason) {
        return std::string(text);
    }
    switch (*reason) {
        case ModelDownloadReason::DiskFull:
            return "There isn't enough free disk space for the model. Free up some space and try again";
        case ModelDownloadReason::Incomplete:
        case ModelDownloadReason::NetworkError:
            return "The download stopped. Check your internet connection and try again";
        case ModelDownloadReason::HttpStatus:
        case ModelDownloadReason::LargerThanExpected:
        case ModelDownloadReason::UnexpectedSize:
            return "The model can't be downloaded right now. Try again later";
    }
    return std::string(text);
}

}  // namespace quorvale::base
