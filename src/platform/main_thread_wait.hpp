#pragma once

namespace quorvale::platform {

// A thread that must never wait for the main thread marks itself for as long as this lives: the command
// workers, which only read arguments and hand bodies over, would otherwise be held for as long as the main
// thread is busy. Every wait for the main thread asks may_wait_for_main_thread first.
//
// Threading: the mark belongs to the thread that made it; destroy it on that thread.
class MainThreadWaitsRefused {
public:
    MainThreadWaitsRefused();
    MainThreadWaitsRefused(const MainThreadWaitsRefused&) = delete;
    MainThreadWaitsRefused& operator=(const MainThreadWaitsRefused&) = delete;
    ~MainThreadWaitsRefused();

private:
    bool earlier_;
};

// False on a thread that has refused waits for the main thread.
bool may_wait_for_main_thread();

// The check before such a wait: in a build with assertions, a marked thread stops the program here.
void expect_may_wait_for_main_thread();

}  // namespace quorvale::platform
