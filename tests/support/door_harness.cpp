/*
 * Turns the door's callback replies into futures a test can wait on. Each call gets its own
 * promise and use counter, while repeated answers of all calls add up in one counter the test can
 * read.
 */
#include "support/door_harness.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "ipc/answers.hpp"

namespace quorvale::testing {

std::future<DoorOutcome> DoorHarness::start(std::string_view name, std::string_view arguments) {
    auto promise = std::make_shared<std::promise<DoorOutcome>>();
    auto future = promise->get_future();
    auto used = std::make_shared<std::atomic<int>>(0);
    // Starts as true because the door may answer before dispatch returns.
    auto taken = std::make_shared<std::atomic<bool>>(true);
    ipc::Call call;
    call.name = std::string(name);
    call.body = ipc::call_body_from_text(arguments);
    call.window = "main";
    call.app = app_;
    // The reply shares ownership of what it touches, so an answer after a timeout is harmless.
    // fetch_add gives the earlier count: the first use sees 0 and fulfils the promise, a second
    // sees 1 and is only counted, since setting a promise twice throws.
    call.reply = ipc::Reply([promise, used, taken, repeated = repeated_](bool ok, std::string answer) {
        if (used->fetch_add(1) > 0) {
            repeated->fetch_add(1);
            return;
        }
        promise->set_value({taken->load(), ok, std::move(answer)});
    });
    if (!door_.dispatch(call)) {
        // Not taken: the call is still whole, and the shell refuses it through its own reply.
        taken->store(false);
        call.reply.send(ipc::answer_text(ipc::command_not_found(call.name)));
    }
    return future;
}

DoorOutcome DoorHarness::call(std::string_view name, std::string_view arguments,
                              std::chrono::milliseconds limit) {
    auto future = start(name, arguments);
    if (future.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "no answer to " << name << " within " << limit.count() << " ms";
        return {true, false, "no answer"};
    }
    return future.get();
}

int DoorHarness::repeated_answers() const {
    return repeated_->load();
}

}  // namespace quorvale::testing
