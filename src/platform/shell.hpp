#pragma once

#include <functional>
#include <memory>

#include "platform/desktop_services.hpp"
#include "platform/global_shortcuts.hpp"
#include "platform/page_windows.hpp"
#include "platform/state_registry.hpp"
#include "platform/tray_host.hpp"

namespace quorvale::platform {

// The application handle: the running program's windows, managed states, main thread and desktop
// services. Objects that reach a window keep a shared reference to it; an object that needs only one part
// of it (the tray, the shortcuts, the desktop services) holds that part.
//
// Threading:
// - Each part's header says how its operations wait for the main thread.
// - run_on_main queues its task and returns at once; tasks run in the order queued.
// - The listeners of the shell builder (window, menu and shortcut events, commands) are called on the
//   main thread and must hand long work to a worker.
// - states() may be used from any thread.
class Shell : public PageWindows, public DesktopServices, public TrayHost, public GlobalShortcuts {
public:
    ~Shell() override = default;

    StateRegistry& states() { return states_; }

    // The main thread and the program's end.
    virtual void run_on_main(std::function<void()> task) = 0;
    // Ends the event loop with the exit status; the exit hook runs before the loop returns.
    virtual void exit(int code) = 0;

private:
    StateRegistry states_;
};

// The application handle as the program's objects hold it.
using ShellHandle = std::shared_ptr<Shell>;

}  // namespace quorvale::platform
