#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace quorvale::platform {

// One entry of a native menu (the tray's).
struct MenuItem {
    enum class Kind { action, separator, submenu };
    Kind kind = Kind::action;
    std::string id;
    std::string label;  // a single "&" marks a mnemonic; "&&" shows one "&"
    bool enabled = true;
    std::vector<MenuItem> items;  // the entries of a submenu

    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

struct TrayIcon {
    std::string id;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width × height pixels, four bytes each
    std::string tooltip;
    std::vector<MenuItem> menu;
};

// The program's icon in the tray; clicks on its menu reach the shell builder's menu listener with the
// item's id.
//
// Threading: every operation may be called from any thread and is carried out on the main thread: called
// from another thread, the caller waits for the answer; called on the main thread, it runs at once. So
// never call one while holding a lock that code on the main thread may take. The menu listener is called
// on the main thread and must hand long work to a worker.
//
// Failures are AppError::Io carrying the shell's own text.
class TrayHost {
public:
    virtual ~TrayHost() = default;

    virtual base::Status create_tray(const TrayIcon& icon) = 0;
    virtual base::Status set_tray_menu(const std::vector<MenuItem>& menu) = 0;
    virtual base::Status set_tray_tooltip(std::string_view tooltip) = 0;
};

}  // namespace quorvale::platform
