#pragma once

#include <optional>
#include <string>

#include "app/pipeline_memory.hpp"
#include "base/error.hpp"
#include "records/records.hpp"

// What the event sink and the window handlers reach when the parts behind them are in place. Each is a
// managed state of the shell, registered under the interface's type by the part that implements it; until
// then the hook is simply absent.
namespace quorvale::app {

// The tray's menu and tooltip, rebuilt after every recording and pipeline status.
class TrayView {
public:
    virtual ~TrayView() = default;
    // Called from any thread; must not wait for the main thread.
    virtual void refresh(const records::RecordingStatus& status, const records::Settings& settings,
                         const PipelineMemory& memory) = 0;
};

// The quick-start controller, as the event sink and the popup window see it.
class QuickStartHooks {
public:
    virtual ~QuickStartHooks() = default;
    // A recording started or ended, by whatever road.
    virtual void recording_changed(bool recording) = 0;
    // The popup window lost the focus: cancel the popup. Runs on the blocking pool.
    virtual void popup_lost_focus() = 0;
};

// The quick-start controller, as the tray's start and stop items reach it. It reports its own failures.
class TrayRecordingHooks {
public:
    virtual ~TrayRecordingHooks() = default;
    // Without a project: the last project with the last kind, and `kind` is not used.
    virtual void tray_start(std::optional<std::string> project, records::RecordingType kind) = 0;
    virtual void tray_stop() = 0;
};

// The screenshot shortcut, armed exactly while the recording pill shows.
class PillShortcut {
public:
    virtual ~PillShortcut() = default;
    // The pill is shown: register the shortcut unless it is already.
    virtual base::Status arm() = 0;
    // The pill is hidden: unregister it; failures are dropped.
    virtual void disarm() = 0;
};

}  // namespace quorvale::app
