/*
 * Checks the wording and the kinds of the errors that capture failures turn into. The same failure
 * reads differently depending on whether system audio could not start or was lost midway, so both
 * conversions are covered.
 */
#include "audio/capture_error.hpp"

#include <gtest/gtest.h>

namespace quorvale::audio {
namespace {

using base::AppError;

TEST(CaptureErrorTest, Texts) {
    EXPECT_EQ(capture_error_text(CaptureError::failed("cannot open loopback capture")),
              "cannot open loopback capture");
    // The code is added in brackets when one was given; without it the text stands alone.
    EXPECT_EQ(capture_error_text(CaptureError::failed("device busy", -2004287478)),
              "device busy (code -2004287478)");
    EXPECT_EQ(capture_error_text(CaptureError::permission_denied()), "permission denied");
    EXPECT_EQ(capture_error_text(CaptureError::unavailable("no output device")), "no output device");
}

TEST(CaptureErrorTest, FallbackAndLossErrors) {
    // A denied permission becomes its own kind of error in both conversions, while other failures
    // have their reason quoted inside a longer sentence.
    EXPECT_EQ(system_audio_fallback_error(CaptureError::permission_denied()),
              AppError(AppError::Kind::SystemAudioDenied));
    AppError fallback = system_audio_fallback_error(CaptureError::unavailable("no output device"));
    EXPECT_EQ(fallback.code(), "system_audio_unavailable");
    EXPECT_EQ(
        fallback.message(),
        "Recording continues with your microphone only: system audio is unavailable (no output device).");

    EXPECT_EQ(system_audio_lost_error(CaptureError::permission_denied()),
              AppError(AppError::Kind::SystemAudioDenied));
    EXPECT_EQ(
        system_audio_lost_error(CaptureError::failed("system audio stopped")).message(),
        "System audio stopped (system audio stopped); the rest of this recording has your microphone only.");
}

}  // namespace
}  // namespace quorvale::audio
