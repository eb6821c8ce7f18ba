#pragma once

#include <vector>

#include "app/tray_menu.hpp"
#include "records/records.hpp"

namespace quorvale::app {

// The projects of the "Start in" submenu, read from the library root: newest first without the archived
// ones, the last project always listed (at the front when the listing lacks it), each with the kind of its
// newest readable recording, or the last kind for the last project, or none. An unreadable root lists only
// the last project.
std::vector<TrayProject> tray_projects(const records::Settings& settings);

}  // namespace quorvale::app
