/*
 * Decides when window pages load: hidden windows' pages are held by label until the awaited page
 * settles or set-up ends without one to wait for.
 */
#include "platform/linux/page_load_gate.hpp"

namespace quorvale::platform {

bool PageLoadGate::loads_when_built(std::string_view label, bool visible) {
    if (holding_ && !visible) {
        held_.emplace(label);
        return false;
    }
    return true;
}

bool PageLoadGate::loads_when_shown(std::string_view label) {
    if (!held(label)) {
        return false;
    }
    first_shown_ = std::string(label);
    return true;
}

void PageLoadGate::loading(std::string_view label) {
    if (auto found = held_.find(label); found != held_.end()) {
        held_.erase(found);
    }
}

bool PageLoadGate::settled(std::string_view label) {
    return waits_for_drawing(label) && let_go();
}

bool PageLoadGate::set_up_ended(bool waited_for_on_screen) {
    return (!first_shown_ || !waited_for_on_screen) && let_go();
}

// Only the first release answers true, so the held pages are let go once even if both `settled`
// and `set_up_ended` ask.
bool PageLoadGate::let_go() {
    const bool was_holding = holding_;
    holding_ = false;
    return was_holding;
}

}  // namespace quorvale::platform
