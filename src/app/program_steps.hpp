#pragma once

#include <memory>

#include "app/blocking_pool.hpp"
#include "app/startup_steps.hpp"
#include "net/update/update_service.hpp"

namespace quorvale::app {

// The start-up steps of the program: the updater over the given service, the tray, the quick-start
// controller, start at login, the snip overlay, the watched folder and the shortcuts with the hot corner.
StartupSteps program_startup_steps(const std::shared_ptr<BlockingPool>& pool,
                                   std::shared_ptr<net::update::UpdaterService> updater);

}  // namespace quorvale::app
