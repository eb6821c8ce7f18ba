#pragma once

#include "app/startup_steps.hpp"

namespace quorvale::app {

// The watched import folder at start-up: its project subfolders brought up to date, then the watch-folder
// worker started on a detached thread. The worker imports what settles in the watch folder, offers new
// audio in Downloads, shows its notices on the desktop and tells the pages of new offers ("import-offer").
// It holds the core and the shell only weakly, so it ends at its next tick once the program has let go of
// the core.
class WatchFolderSetup final : public WatchFolderStep {
public:
    void sync(const CoreHandle& core) override;
    void start_worker(const platform::ShellHandle& app, const CoreHandle& core) override;
};

}  // namespace quorvale::app
