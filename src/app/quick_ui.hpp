#pragma once

namespace quorvale::app {

// The quick-start popup and the recording pill, as the controller drives them.
class QuickUi {
public:
    virtual ~QuickUi() = default;
    virtual void show_popup() = 0;
    virtual void hide_popup() = 0;
    virtual void show_pill() = 0;
    virtual void hide_pill() = 0;
};

}  // namespace quorvale::app
