/*
 * Keeps one mark per thread, which the guard sets and the checks read.
 */
#include "platform/main_thread_wait.hpp"

#include <cassert>

namespace quorvale::platform {
namespace {

thread_local bool waits_refused = false;

}  // namespace

// Remembering the earlier mark lets guards nest: an inner one's end leaves the thread marked.
MainThreadWaitsRefused::MainThreadWaitsRefused() : earlier_(waits_refused) {
    waits_refused = true;
}

MainThreadWaitsRefused::~MainThreadWaitsRefused() {
    waits_refused = earlier_;
}

bool may_wait_for_main_thread() {
    return !waits_refused;
}

void expect_may_wait_for_main_thread() {
    assert(may_wait_for_main_thread() && "a command worker waits for the main thread");
}

}  // namespace quorvale::platform
