#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>

#include "audio/capture_error.hpp"
#include "audio/encoder/audio_encoder.hpp"
#include "audio/source.hpp"
#include "base/error.hpp"
#include "base/local_time.hpp"

namespace quorvale::app {

// The local time, for the names of recording folders and the archive marker's time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual base::LocalDateTime now() = 0;
};

// The system clock in local time.
class SystemClock final : public Clock {
public:
    base::LocalDateTime now() override { return base::local_now(); }
};

// Where the microphone authorisation stands.
enum class MicAccessStatus : std::uint8_t { allowed, refused, undecided };

// Microphone authorisation, asked before a recording opens the microphone.
class MicAccess {
public:
    virtual ~MicAccess() = default;
    virtual MicAccessStatus access_status() = 0;
    // Asks the user; true when access is granted.
    virtual bool request_access() = 0;
};

// This desktop keeps no per-program microphone consent: access is always allowed.
class AllowedMicAccess final : public MicAccess {
public:
    MicAccessStatus access_status() override { return MicAccessStatus::allowed; }
    bool request_access() override { return true; }
};

// Makes the microphone source.
using MicFactory = std::function<base::Result<std::unique_ptr<audio::AudioSource>>()>;
// Makes the system-audio source; its failure says why system audio is missing.
using LoopbackFactory =
    std::function<std::expected<std::unique_ptr<audio::AudioSource>, audio::CaptureError>()>;

}  // namespace quorvale::app
