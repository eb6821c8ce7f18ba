#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace quorvale::testing {

// A private D-Bus message bus for one test: no service activation, everything allowed, stopped on
// destruction. `running()` is false when dbus-daemon could not be started.
class PrivateDbusDaemon {
public:
    PrivateDbusDaemon();
    ~PrivateDbusDaemon();
    PrivateDbusDaemon(const PrivateDbusDaemon&) = delete;
    PrivateDbusDaemon& operator=(const PrivateDbusDaemon&) = delete;

    bool running() const { return pid_ > 0; }
    // The address to connect to ("unix:path=...").
    const std::string& address() const { return address_; }

private:
    std::filesystem::path folder_;
    std::string address_;
    pid_t pid_ = -1;
};

}  // namespace quorvale::testing
