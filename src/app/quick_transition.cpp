/*
 * Decides what an event means in each state, as a pure function without locks or side effects. The
 * table gives the next state and its effects, or nothing when the event has no meaning there,
 * which the public function turns into an ignored transition that keeps the state. The caller
 * stores the state and runs the effects.
 */
#include "app/quick_transition.hpp"

namespace quorvale::app {

namespace {

using Event = QuickEvent::Kind;
using Effect = QuickEffect::Kind;

// Marks the event as handled, even when the state stays the same. Callers tell that apart from
// ignored: in Idle, Stopped is handled without change, while Cancel is ignored.
QuickTransition to(QuickState state, std::vector<QuickEffect> effects = {}) {
    return QuickTransition{std::move(effects), false, state};
}

QuickEffect effect(Effect kind) {
    return QuickEffect::of(kind);
}

QuickEffect start_of(const QuickEvent& event) {
    return QuickEffect{Effect::Start, event.project, event.recording_type};
}

bool is_start(Event kind) {
    return kind == Event::TrayStart || kind == Event::QuickStart;
}

// Consulted only in Recording. The shortcut is listed because it toggles: it opens the popup from
// Idle, closes it from Popup and stops a recording.
bool is_stop(Event kind) {
    return kind == Event::Shortcut || kind == Event::TrayStop || kind == Event::QuickStop;
}

std::optional<QuickTransition> applies(QuickState state, const QuickEvent& event) {
    const Event kind = event.kind;
    const bool recording_began = kind == Event::RecordingChanged && event.flag;
    const bool recording_ended = kind == Event::RecordingChanged && !event.flag;
    switch (state) {
        case QuickState::Idle:
            // The hot corner only opens the popup; every other state ignores it, so brushing the
            // corner cannot stop a recording.
            if (kind == Event::Shortcut || kind == Event::HotCorner) {
                return to(QuickState::Popup, {effect(Effect::ShowPopup)});
            }
            if (is_start(kind)) {
                return to(QuickState::Starting, {start_of(event)});
            }
            // A stop can be announced twice, by the recording's own report and by Stopped. The
            // first leads to Idle and the second is absorbed here.
            if (kind == Event::Stopped || recording_ended) {
                return to(QuickState::Idle);
            }
            // A recording begun outside this machine is adopted, so the pill appears and the stop
            // events work on it.
            if (recording_began) {
                return to(QuickState::Recording, {effect(Effect::ShowPill)});
            }
            break;
        case QuickState::Popup:
            if (kind == Event::Shortcut || kind == Event::Cancel) {
                return to(QuickState::Idle, {effect(Effect::HidePopup)});
            }
            if (is_start(kind)) {
                return to(QuickState::Starting, {effect(Effect::HidePopup), start_of(event)});
            }
            if (recording_began) {
                return to(QuickState::Recording, {effect(Effect::HidePopup), effect(Effect::ShowPill)});
            }
            break;
        case QuickState::Starting:
            // Whichever comes first, the start's success or the recording's report, leads to
            // Recording; the other is absorbed there.
            if ((kind == Event::Started && event.flag) || recording_began) {
                return to(QuickState::Recording, {effect(Effect::ShowPill)});
            }
            // Only a failed start gets here, as the success was taken above.
            if (kind == Event::Started) {
                return to(QuickState::Idle);
            }
            // Cancel and the stop events end up here and are ignored: a start under way cannot be
            // called back.
            break;
        case QuickState::Recording:
            if (is_stop(kind)) {
                return to(QuickState::Stopping, {effect(Effect::Stop)});
            }
            // The flag is not looked at, so a failed start reported while a recording runs does
            // not hide its pill.
            if (kind == Event::Started || recording_began) {
                return to(QuickState::Recording);
            }
            if (recording_ended) {
                return to(QuickState::Idle, {effect(Effect::HidePill)});
            }
            break;
        case QuickState::Stopping:
            if (kind == Event::Stopped || recording_ended) {
                return to(QuickState::Idle, {effect(Effect::HidePill)});
            }
            // Further stops are ignored while one is under way, so the recorder is not asked
            // twice.
            break;
    }
    return std::nullopt;
}

}  // namespace

QuickTransition quick_transition(QuickState state, const QuickEvent& event) {
    if (auto transition = applies(state, event)) {
        return std::move(*transition);
    }
    // Keeps the state and carries no effects, so running it changes nothing; the flag lets
    // quick_start and quick_stop answer with an error.
    return QuickTransition{{}, true, state};
}

}  // namespace quorvale::app
