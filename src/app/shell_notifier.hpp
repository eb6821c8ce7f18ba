#pragma once

#include <memory>
#include <string>

#include "platform/desktop_services.hpp"
#include "platform/notifier.hpp"

namespace quorvale::app {

// The shell's desktop notifications for a background thread that may outlive the program: it holds the
// shell's desktop services weakly, and once the shell is gone a notification is dropped. Any thread.
class ShellNotifier final : public platform::Notifier {
public:
    explicit ShellNotifier(const std::shared_ptr<platform::DesktopServices>& desktop) : desktop_(desktop) {}

    base::Status show(const std::string& title, const std::string& body) override {
        const auto held = desktop_.lock();
        return held ? held->notifier().show(title, body) : base::Status();
    }

private:
    std::weak_ptr<platform::DesktopServices> desktop_;
};

}  // namespace quorvale::app
