/*
 * Fills one command door with the program's command groups while the object is being constructed,
 * so that invoke finds the door complete and only has to hand each page call on to it.
 */
#include "app/app_commands.hpp"

#include "app/import_commands.hpp"
#include "app/key_commands.hpp"
#include "app/library_commands.hpp"
#include "app/licence_commands.hpp"
#include "app/model_commands.hpp"
#include "app/permission_commands.hpp"
#include "app/pipeline_commands.hpp"
#include "app/project_commands.hpp"
#include "app/proxy_commands.hpp"
#include "app/recording_commands.hpp"
#include "app/screenshot_commands.hpp"
#include "app/search_commands.hpp"
#include "app/settings_commands.hpp"
#include "app/share_commands.hpp"
#include "app/shortcut_commands.hpp"
#include "app/synchronous_commands.hpp"
#include "app/update_commands.hpp"
#include "app/window_commands.hpp"

namespace quorvale::app {

// The door is built on runtime_, which must therefore be initialised first and destroyed last; the
// declaration order of the two members gives both, whatever the order written here.
AppCommands::AppCommands(std::size_t workers, std::shared_ptr<platform::DesktopLauncher> launcher)
    : runtime_(workers), door_(runtime_) {
    install_synchronous_commands(door_);
    install_settings_commands(door_);
    install_import_commands(door_);
    install_search_commands(door_);
    install_recording_commands(door_);
    install_pipeline_commands(door_);
    install_key_commands(door_);
    install_proxy_commands(door_);
    install_shortcut_commands(door_);
    install_permission_commands(door_);
    // The launcher is moved because no later group takes it; after this line the parameter is
    // empty.
    install_window_commands(door_, std::move(launcher));
    install_project_commands(door_);
    install_library_commands(door_);
    install_screenshot_commands(door_);
    install_share_commands(door_);
    install_model_commands(door_);
    install_update_commands(door_);
    install_licence_commands(door_);
}

void AppCommands::invoke(const platform::ShellHandle& app, platform::CommandCall call) {
    ipc::answer_shell_call(door_, app, std::move(call));
}

}  // namespace quorvale::app
