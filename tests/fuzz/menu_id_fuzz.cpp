// Feeds arbitrary text to the readers of menu ids, which come back from the menu service and from the pages'
// command. Any crash or undefined behaviour is a finding, as is an id that both the tray and the app menu
// take, a tray id that does not come back from its own action, or a label whose doubling is off.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/app_menu.hpp"
#include "app/tray_menu.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvale::app;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto tray = parse_tray_menu_id(text);
    const auto command = parse_menu_id(text);
    if (tray && command) {
        std::abort();
    }
    if (tray && tray_menu_id(*tray) != text) {
        std::abort();
    }
    const std::string label = escape_menu_label(text);
    if (label.size() != text.size() + static_cast<std::size_t>(std::ranges::count(text, '&'))) {
        std::abort();
    }
    return 0;
}
