/*
 * Turns a CaptureError into plain text and into the errors shown to the user. The two public
 * builders differ only in their sentence: each embeds the plain text in it and passes it to
 * system_audio_error, which picks the error kind.
 */
#include "audio/capture_error.hpp"

#include <fmt/format.h>

namespace quorvale::audio {

using base::AppError;

std::string capture_error_text(const CaptureError& error) {
    switch (error.kind) {
        case CaptureError::Kind::failed:
            // With the text "start failed" and code -5 this gives "start failed (code -5)"; a code
            // of 0 is printed too, since only its presence counts.
            if (error.code) {
                return fmt::format("{} (code {})", error.text, *error.code);
            }
            return error.text;
        case CaptureError::Kind::permission_denied:
            return "permission denied";
        case CaptureError::Kind::unavailable:
            return error.text;
    }
    return error.text;
}

namespace {

// A refused permission has its own error; every other reason is told in `message`.
AppError system_audio_error(const CaptureError& error, std::string message) {
    // The caller has formatted the message by now; for a refused permission it is dropped.
    if (error.kind == CaptureError::Kind::permission_denied) {
        return AppError(AppError::Kind::SystemAudioDenied);
    }
    return AppError(AppError::Kind::SystemAudioUnavailable, std::move(message));
}

}  // namespace

AppError system_audio_fallback_error(const CaptureError& error) {
    return system_audio_error(
        error, fmt::format("Recording continues with your microphone only: system audio is unavailable ({}).",
                           capture_error_text(error)));
}

AppError system_audio_lost_error(const CaptureError& error) {
    return system_audio_error(
        error, fmt::format("System audio stopped ({}); the rest of this recording has your microphone only.",
                           capture_error_text(error)));
}

}  // namespace quorvale::audio
