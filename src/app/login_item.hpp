#pragma once

#include <functional>
#include <memory>

#include "base/error.hpp"
#include "platform/desktop_services.hpp"

namespace quorvale::app {

// Whether the program opens at login, as the system has it.
class LoginItem {
public:
    virtual ~LoginItem() = default;
    // Io "Could not read the login item: <service's text>" when the system cannot say.
    virtual base::Result<bool> is_enabled() = 0;
    // Io "Could not turn on|off opening at login: <service's text>" when the system refuses.
    virtual base::Status set_enabled(bool enabled) = 0;
};

// The login item over a start-at-login service: the shell's, or any pair of read and write.
//
// Threading: no state of its own; calls may come from any thread, as the service allows.
class ServiceLoginItem final : public LoginItem {
public:
    using Read = std::function<base::Result<bool>()>;
    using Write = std::function<base::Status(bool enabled)>;

    ServiceLoginItem(Read read, Write write) : read_(std::move(read)), write_(std::move(write)) {}
    static std::shared_ptr<ServiceLoginItem> over_shell(std::shared_ptr<platform::DesktopServices> desktop);

    base::Result<bool> is_enabled() override;
    base::Status set_enabled(bool enabled) override;

private:
    Read read_;
    Write write_;
};

}  // namespace quorvale::app
