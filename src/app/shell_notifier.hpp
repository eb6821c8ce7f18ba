#pragma once

#include <memory>
#include <string>

#include "platform/notifier.hpp"
#include "platform/shell.hpp"

namespace quorvale::app {

// The shell's desktop notifications for a background thread that may outlive the program: it holds the
// shell weakly, and once the shell is gone a notification is dropped. Any thread.
class ShellNotifier final : public platform::Notifier {
public:
    explicit ShellNotifier(const platform::ShellHandle& app) : app_(app) {}

    base::Status show(const std::string& title, const std::string& body) override {
        const auto held = app_.lock();
        return held ? held->notifier().show(title, body) : base::Status();
    }

private:
    std::weak_ptr<platform::Shell> app_;
};

}  // namespace quorvale::app
