#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace quorvale::audio {

// Why system audio is not captured.
struct CaptureError {
    enum class Kind { failed, permission_denied, unavailable };

    Kind kind = Kind::failed;
    // What failed, or what is missing; empty for permission_denied.
    std::string text;
    // The operating system's error code, for failed only.
    std::optional<std::int64_t> code;

    static CaptureError failed(std::string text, std::optional<std::int64_t> code = std::nullopt) {
        return {Kind::failed, std::move(text), code};
    }
    static CaptureError permission_denied() { return {Kind::permission_denied, {}, std::nullopt}; }
    static CaptureError unavailable(std::string text) {
        return {Kind::unavailable, std::move(text), std::nullopt};
    }

    friend bool operator==(const CaptureError&, const CaptureError&) = default;
};

std::string capture_error_text(const CaptureError& error);

// The error the user sees when a recording starts without system audio.
base::AppError system_audio_fallback_error(const CaptureError& error);

// The error the user sees when system audio is lost during a recording.
base::AppError system_audio_lost_error(const CaptureError& error);

}  // namespace quorvale::audio
