/*
 * Looks for a session bus without connecting: a non-empty address variable is enough, otherwise a
 * file named bus must exist in the runtime folder.
 */
#include "platform/linux/session_bus.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quorvale::platform {

bool session_bus_configured() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        address != nullptr && *address != '\0') {
        return true;
    }
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    return runtime_dir != nullptr && *runtime_dir != '\0' &&
           ::access((std::string(runtime_dir) + "/bus").c_str(), F_OK) == 0;
}

}  // namespace quorvale::platform
