#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "ipc/command_door.hpp"
#include "platform/shell.hpp"
#include "support/time_limits.hpp"

namespace quorvale::testing {

// What a call through the door came to: whether the door took it, and then its one answer.
struct DoorOutcome {
    bool handled = false;
    bool ok = false;
    std::string text;
};

// Calls commands by name with JSON argument text through a door, as a shell does, and waits for the
// answer. Every reply counts how often it was used, so a second answer to one call fails the test.
class DoorHarness {
public:
    DoorHarness(ipc::CommandDoor& door, platform::ShellHandle app) : door_(door), app_(std::move(app)) {}

    // The call's outcome; a call that is handled but not answered within `limit` fails the test and comes
    // back with "no answer".
    DoorOutcome call(std::string_view name, std::string_view arguments = "{}",
                     std::chrono::milliseconds limit = scaled(std::chrono::seconds(5)));

    // Starts a call and returns at once; the future holds its outcome.
    std::future<DoorOutcome> start(std::string_view name, std::string_view arguments = "{}");

    // Replies that were used more than once, over every call so far.
    int repeated_answers() const;

private:
    ipc::CommandDoor& door_;
    platform::ShellHandle app_;
    std::shared_ptr<std::atomic<int>> repeated_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace quorvale::testing
