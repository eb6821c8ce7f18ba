/*
 * Drives the quick-start windows and the recorder from one state. Each event goes through
 * dispatch, which decides the new state under the lock, brings the windows into line and then runs
 * the effects. A start or stop effect feeds its result back as a further event, so dispatch calls
 * itself, and a recorder may call it too from inside a start. The public methods wrap dispatch and
 * turn its outcome into a status where the caller needs one.
 */
#include "app/quick_controller.hpp"

namespace quorvale::app {

std::shared_ptr<QuickController> QuickController::create(std::shared_ptr<QuickRecorder> recorder,
                                                         std::shared_ptr<QuickUi> ui) {
    const QuickState state = recorder->recording() ? QuickState::Recording : QuickState::Idle;
    auto controller = std::make_shared<QuickController>(std::move(recorder), std::move(ui), state);
    // Both shown flags begin false, so this shows the pill for a recording that already runs and
    // touches no window when idle.
    controller->sync_ui();
    return controller;
}

QuickController::QuickController(std::shared_ptr<QuickRecorder> recorder, std::shared_ptr<QuickUi> ui,
                                 QuickState state)
    : recorder_(std::move(recorder)), ui_(std::move(ui)), state_(state) {}

QuickState QuickController::state() const {
    std::lock_guard lock(state_mutex_);
    return state_;
}

QuickOutcome QuickController::dispatch(const QuickEvent& event) {
    QuickOutcome outcome;
    {
        // The lock ends with this block. The mutex is not recursive, so holding it through the
        // effects would deadlock on the nested dispatch.
        std::lock_guard lock(state_mutex_);
        outcome.transition = quick_transition(state_, event);
        state_ = outcome.transition.state;
    }
    // Comes before the effects, so a popup start has its popup hidden before the recorder begins.
    sync_ui();
    // Works on this event's own copy of the effects. Nested events may move state_ on meanwhile,
    // so the outcome's state is the one this event led to, not necessarily the current one.
    for (const QuickEffect& effect : outcome.transition.effects) {
        run_effect(effect, outcome.start_error);
    }
    return outcome;
}

void QuickController::run_effect(const QuickEffect& effect, std::optional<base::AppError>& start_error) {
    switch (effect.kind) {
        case QuickEffect::Kind::Start: {
            auto started = recorder_->start(effect.project, effect.recording_type);
            if (!started) {
                recorder_->report(started.error());
                // Lands in the outer call's outcome, which is how quick_start gets the error; the
                // nested dispatch below has an outcome of its own that is dropped.
                start_error = std::move(started.error());
            }
            // The start's failure was reported above.
            (void)dispatch(QuickEvent::started(started.has_value()));
            break;
        }
        // Stopped is sent whether or not the stop succeeded, so a failure does not leave the
        // machine in Stopping.
        case QuickEffect::Kind::Stop: {
            auto stopped = recorder_->stop();
            // A recording that ended by itself meanwhile is no failure worth a message.
            if (!stopped && stopped.error().kind() != base::AppError::Kind::NotRecording) {
                recorder_->report(stopped.error());
            }
            // The stop's failure was reported above.
            (void)dispatch(QuickEvent::plain(QuickEvent::Kind::Stopped));
            break;
        }
        default:
            // The windows already match the new state.
            break;
    }
}

// Compares the wanted windows with those last shown and calls the UI only for a difference. The
// state is read after the UI lock is taken, so a late sync uses the newest state: if one thread
// opens the popup and another cancels before the first sync, both syncs read Idle and no window
// flashes up.
void QuickController::sync_ui() {
    std::lock_guard ui_lock(ui_mutex_);
    const QuickState state = this->state();
    const bool popup = state == QuickState::Popup;
    const bool pill = state == QuickState::Recording || state == QuickState::Stopping;
    if (popup != popup_shown_) {
        popup ? ui_->show_popup() : ui_->hide_popup();
    }
    if (pill != pill_shown_) {
        pill ? ui_->show_pill() : ui_->hide_pill();
    }
    popup_shown_ = popup;
    pill_shown_ = pill;
}

base::Status QuickController::quick_start(std::string project, records::RecordingType type) {
    QuickOutcome outcome = dispatch(QuickEvent::quick_start(std::move(project), type));
    // Starting, Recording and Stopping ignore a start, so a second click during a start is
    // answered this way too.
    if (outcome.transition.ignored) {
        return base::fail(base::AppError::Kind::AlreadyRecording);
    }
    if (outcome.start_error) {
        return base::fail(std::move(*outcome.start_error));
    }
    return {};
}

void QuickController::quick_cancel() {
    // A start's failure is reported by its effect.
    (void)dispatch(QuickEvent::plain(QuickEvent::Kind::Cancel));
}

base::Status QuickController::quick_stop() {
    QuickOutcome outcome = dispatch(QuickEvent::plain(QuickEvent::Kind::QuickStop));
    const QuickState state = outcome.transition.state;
    // An ignored stop in Starting or Stopping still answers success; only Idle and Popup mean
    // there was nothing to stop.
    if (outcome.transition.ignored && (state == QuickState::Idle || state == QuickState::Popup)) {
        return base::fail(base::AppError::Kind::NotRecording);
    }
    return {};
}

void QuickController::recording_changed(bool recording) {
    (void)dispatch(QuickEvent::recording_changed(recording));  // a start's failure is reported by its effect
}

void QuickController::tray_start(std::optional<std::string> project, records::RecordingType kind) {
    // A start's failure is reported by its effect.
    (void)dispatch(QuickEvent::tray_start(std::move(project), kind));
}

void QuickController::tray_stop() {
    // A start's failure is reported by its effect.
    (void)dispatch(QuickEvent::plain(QuickEvent::Kind::TrayStop));
}

void QuickController::popup_lost_focus() {
    // Cancel counts only in Popup, so a focus loss that arrives after a start has hidden the popup
    // does not disturb that start.
    quick_cancel();
}

}  // namespace quorvale::app
