#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace quorvale::platform {

// The one running instance of the program: it holds the lock file "instance.lock" in its private folder
// and listens on the Unix socket "instance.sock" beside it for later starts. The lock file says the
// instance's process id, and once it serves, that it does ("<pid>\n", then "<pid> serving\n").
//
// Threading: serve() starts one listener thread, which calls the callback; the destructor stops and
// joins it, removes the socket and releases the lock.
class PrimaryInstance {
public:
    PrimaryInstance(PrimaryInstance&&) noexcept;
    PrimaryInstance& operator=(PrimaryInstance&&) noexcept;
    ~PrimaryInstance();

    // Answers every later start of the same user: each one calls `on_second_launch` on the listener
    // thread. Starts that arrived before serve() wait in the socket's queue.
    void serve(std::function<void()> on_second_launch);

    struct Listener;

private:
    friend base::Result<std::optional<PrimaryInstance>> claim_single_instance(
        const std::filesystem::path&, std::chrono::milliseconds,
        const std::function<void(const std::string&)>&);
    explicit PrimaryInstance(std::unique_ptr<Listener> listener);
    std::unique_ptr<Listener> listener_;
};

// Becomes the one instance, or tells the running one to show itself. None: another instance runs and
// has answered. Fails when the folder cannot hold the lock and socket, or the running instance does not
// answer within `patience` once it serves. An instance still starting (it holds the lock, has not begun
// to serve, and its process is there) is waited for as long as that lasts; `waiting` is told once, with
// a sentence saying what this start waits for.
base::Result<std::optional<PrimaryInstance>> claim_single_instance(
    const std::filesystem::path& folder, std::chrono::milliseconds patience = std::chrono::seconds(5),
    const std::function<void(const std::string&)>& waiting = {});

// The folder of the lock and the socket: "$XDG_RUNTIME_DIR/<identifier>" (else "/tmp/<identifier>-<uid>"),
// created with mode 0700. A folder that is a link, belongs to another user or is open to others is
// refused.
base::Result<std::filesystem::path> instance_folder(std::string_view identifier);

}  // namespace quorvale::platform
