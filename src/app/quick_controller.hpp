#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/quick_transition.hpp"
#include "app/quick_ui.hpp"
#include "app/state_hooks.hpp"
#include "base/error.hpp"
#include "records/enums.hpp"

namespace quorvale::app {

// The recording operations behind the controller's effects.
class QuickRecorder {
public:
    virtual ~QuickRecorder() = default;
    // Whether a recording runs now.
    virtual bool recording() = 0;
    // Starts in the project with the kind, or without a project in the last one with the last kind. A
    // start reports "recording changed" back into the controller before it returns.
    virtual base::Status start(const std::optional<std::string>& project, records::RecordingType type) = 0;
    virtual base::Status stop() = 0;
    // Sends "app-error" (which brings the main window forward).
    virtual void report(const base::AppError& error) = 0;
};

struct QuickOutcome {
    QuickTransition transition;
    // The error of a failed start effect.
    std::optional<base::AppError> start_error;
};

// The one state machine behind the quick-start popup, the pill, the tray's start and stop and the
// recording's own reports. An event's meaning is decided under the state lock; the windows and the
// recording operations run outside it, so a start may report "recording changed" back into dispatch.
//
// Threading: events arrive from any thread. Locks, in this order only: the UI lock (serialises
// sync_ui, so two syncs never interleave their window operations), then the state lock, held only for
// a transition or a read. Neither is held while the recorder runs. The windows run under the UI lock and
// the pill arms the screenshot shortcut there, taking its change lock: so no one may dispatch, or send
// the recording status, while holding that change lock.
class QuickController final : public QuickStartHooks, public TrayRecordingHooks {
public:
    // Starts in Recording when a recording runs already (and shows the pill), else in Idle.
    static std::shared_ptr<QuickController> create(std::shared_ptr<QuickRecorder> recorder,
                                                   std::shared_ptr<QuickUi> ui);

    QuickController(std::shared_ptr<QuickRecorder> recorder, std::shared_ptr<QuickUi> ui, QuickState state);

    // The only way events enter.
    QuickOutcome dispatch(const QuickEvent& event);
    QuickState state() const;

    // The popup's start: AlreadyRecording when ignored, the start's error when it failed.
    base::Status quick_start(std::string project, records::RecordingType type);
    // The popup's cancel; never fails.
    void quick_cancel();
    // NotRecording when nothing was started; a stop's own failure is reported, not answered.
    base::Status quick_stop();

    // QuickStartHooks.
    void recording_changed(bool recording) override;
    void popup_lost_focus() override;

    // TrayRecordingHooks: the tray's start and stop; a failure is reported as "app-error".
    void tray_start(std::optional<std::string> project, records::RecordingType kind) override;
    void tray_stop() override;

private:
    void sync_ui();
    void run_effect(const QuickEffect& effect, std::optional<base::AppError>& start_error);

    const std::shared_ptr<QuickRecorder> recorder_;
    const std::shared_ptr<QuickUi> ui_;

    std::mutex ui_mutex_;
    bool popup_shown_ = false;
    bool pill_shown_ = false;

    mutable std::mutex state_mutex_;
    QuickState state_;
};

}  // namespace quorvale::app
