#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/audio_devices.hpp"

namespace quorvale::platform::linux_audio {

struct PulseServerInfo {
    std::string default_sink;
    std::string default_source;
};

struct PulseDeviceInfo {
    std::string name;
    pa_sample_spec spec{};
    // For a sink: the source that captures what it plays.
    std::string monitor_source;
};

// One connection to the sound server, with a threaded main loop of its own on which every callback of
// the connection runs.
class PulseConnection {
public:
    // Connects to the server the environment names (PULSE_SERVER) or the user's default one; never
    // starts a server.
    static base::Result<std::unique_ptr<PulseConnection>> open(const std::string& client_name);

    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;
    ~PulseConnection();

    pa_threaded_mainloop* mainloop() const { return mainloop_; }
    pa_context* context() const { return context_; }

    // Holds the main loop's lock; callbacks do not run meanwhile.
    class Lock {
    public:
        explicit Lock(const PulseConnection& connection) : mainloop_(connection.mainloop_) {
            pa_threaded_mainloop_lock(mainloop_);
        }
        ~Lock() { pa_threaded_mainloop_unlock(mainloop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* mainloop_;
    };

    // With the lock held: waits until `done` holds, the connection fails, or the timeout passes.
    // Callbacks that change what `done` reads call signal().
    bool wait(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    void signal() { pa_threaded_mainloop_signal(mainloop_, 0); }

    bool failed() const;
    // The server's text for the last failure of the connection.
    std::string error_text() const;

    base::Result<PulseServerInfo> server_info();
    base::Result<PulseDeviceInfo> source_info(const std::string& name);
    base::Result<PulseDeviceInfo> sink_info(const std::string& name);

    static constexpr std::chrono::milliseconds kTimeout{5000};

    // Only open() makes connections.
    struct Key {
        explicit Key() = default;
    };
    explicit PulseConnection(Key) {}

private:
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    bool running_ = false;
};

}  // namespace quorvale::platform::linux_audio
