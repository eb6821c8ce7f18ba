#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "net/update/updates.hpp"
#include "platform/notifier.hpp"

namespace quorvale::net::update {

// The waits of the update thread.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    // Waits for the duration; false when the wait was stopped, which ends the thread.
    virtual bool sleep_for(std::chrono::seconds duration) = 0;
};

// A real wait that stop() cuts short, now and for every later wait. Any thread.
class StoppableSleeper final : public Sleeper {
public:
    bool sleep_for(std::chrono::seconds duration) override;
    void stop();

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool stopped_ = false;
};

inline constexpr std::chrono::seconds first_update_wait{60};
inline constexpr std::chrono::seconds update_pass_interval{86'400};

// What the thread reaches in the rest of the program.
struct UpdateThreadLinks {
    // `autoUpdate` from a copy of the settings taken under the settings mutex.
    std::function<bool()> auto_update_on;
    // The registered updater state; none while there is none.
    std::function<std::shared_ptr<Updates>()> updates;
    UpdateContext context;
    std::shared_ptr<platform::Notifier> notifier;
    std::shared_ptr<Sleeper> sleeper;
};

struct Notification {
    std::string title;
    std::string body;
};
// What the desktop shows when a background download reached "ready".
Notification update_ready_notification(const records::UpdateStatus& status);

// The thread's body: after the first wait, a pass a day (counted from the end of the last pass) that checks
// and downloads while `autoUpdate` is on. Returns only when the sleeper is stopped.
void update_check_thread(const UpdateThreadLinks& links);

// Starts the body on a thread of its own and detaches it.
void spawn_update_thread(UpdateThreadLinks links);

}  // namespace quorvale::net::update
