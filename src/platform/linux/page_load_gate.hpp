#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quorvale::platform {

// When each window's page loads. The pages of the windows built during set-up wait until the first window
// shown has its page on the screen: loaded together in the one web process, six pages would keep that one
// from the screen for longer than the whole start-up of the program takes. A set-up that shows nothing
// lets them all load at its end. Hidden windows made while the pages are held are only recorded; their
// widgets are made when first needed or when the pages are let go.
//
// The gate only decides; the shell makes the widgets and loads the pages it answers for.
//
// Threading: none of its own; the shell's main thread alone uses it.
class PageLoadGate {
public:
    // Whether a window created now has its widgets made at once rather than when first needed.
    bool builds_at_once(bool visible) const { return !holding_ || visible; }
    // A window's widgets were just made: whether its page loads now; else it is held.
    bool loads_when_built(std::string_view label, bool visible);
    // The window is being shown: whether its held page loads now. It becomes the page the others wait for.
    bool loads_when_shown(std::string_view label);
    // Whether the window's page is held.
    bool held(std::string_view label) const { return held_.contains(label); }
    // The window's page is loading now.
    void loading(std::string_view label);

    // Whether the window's page is the one the others wait for: the shell reports it settled once it has
    // both drawn and finished loading.
    bool waits_for_drawing(std::string_view label) const { return holding_ && first_shown_ == label; }
    // The window's page drew its first frame, could not load or ended, or the window was hidden: whether
    // the held pages go now (once only).
    bool settled(std::string_view label);
    // Set-up ended, the page waited for on the screen or not: whether the held pages go now. With no
    // window shown during set-up, no first page would ever let the others go.
    bool set_up_ended(bool waited_for_on_screen);

    // The window whose page the others wait for, if one was shown.
    const std::optional<std::string>& waited_for() const { return first_shown_; }

private:
    bool let_go();

    bool holding_ = true;
    std::optional<std::string> first_shown_;
    std::set<std::string, std::less<>> held_;
};

}  // namespace quorvale::platform
