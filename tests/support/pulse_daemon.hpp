#pragma once

// A private PulseAudio daemon for integration tests: its own runtime, state and configuration folders
// and socket, two null sinks and a virtual microphone. While it lives, PULSE_SERVER (and the folders)
// point this process and its children at it; the old environment comes back when it is stopped.
//
// Layout: the sink "speakers" is the default sink (what loopback captures, through its monitor);
// whatever plays into the sink "mic_feed" comes out of the source "virtual_mic", the default source.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace quorvale::testing {

struct PulseSinkFormat {
    std::string format = "float32le";
    int channels = 2;
    int rate = 48000;
};

struct PulseDaemonOptions {
    PulseSinkFormat speakers;
    PulseSinkFormat mic_feed{"s16le", 2, 44100};
};

class PulseDaemon {
public:
    static constexpr const char* kSpeakers = "speakers";
    static constexpr const char* kMicFeed = "mic_feed";
    static constexpr const char* kVirtualMic = "virtual_mic";

    // Starts the daemon and waits until it answers; the error says why it could not.
    static std::expected<std::unique_ptr<PulseDaemon>, std::string> start(
        const PulseDaemonOptions& options = {});

    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;
    ~PulseDaemon();

    // Stops the daemon by its pid and waits until it is gone. Safe to call twice.
    void stop();

    pid_t pid() const { return pid_; }
    const std::filesystem::path& folder() const { return dir_.path(); }
    // The server address clients use, "unix:<socket>".
    std::string server() const;

    // Runs pactl against the daemon; its standard output, or why it failed.
    std::expected<std::string, std::string> pactl(const std::vector<std::string>& args) const;
    // Runs pacmd against the daemon's command socket, for what pactl cannot do (kill-source-output).
    std::expected<std::string, std::string> pacmd(const std::vector<std::string>& args) const;
    // Plays a sound file into a sink and waits until it has been played.
    std::expected<void, std::string> play(const std::filesystem::path& file, const std::string& sink) const;

    // A sine tone written with sox: mono, 16-bit, at `rate`.
    static std::expected<void, std::string> write_tone(const std::filesystem::path& file, double seconds,
                                                       double frequency, double amplitude, int rate = 48000);

    struct Key {
        explicit Key() = default;
    };
    explicit PulseDaemon(Key) {}

private:
    void point_environment_here();
    void restore_environment();

    TempDir dir_;
    pid_t pid_ = -1;
    bool stopped_ = false;
    std::map<std::string, std::optional<std::string>> saved_environment_;
};

// Runs a program (looked up on PATH) with arguments and waits; its standard output (empty when not
// captured, for programs that leave processes behind), or why it failed.
std::expected<std::string, std::string> run_program(const std::vector<std::string>& argv,
                                                    bool capture_output = true);

}  // namespace quorvale::testing
