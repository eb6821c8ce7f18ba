#include "app/window_commands.hpp"

#include "app/app_menu.hpp"
#include "app/command_states.hpp"
#include "app/link_addresses.hpp"
#include "app/windows.hpp"
#include "base/app_identity.hpp"
#include "storage/launchers.hpp"

namespace quorvale::app {
namespace {

namespace commands = ipc::commands;
using ipc::StateKey;

// The door's blocking pool as the menu actions hand their background work to it.
class DoorPool final : public BlockingPool {
public:
    explicit DoorPool(ipc::BlockingWorkerPool& pool) : pool_(pool) {}
    void spawn(std::function<void()> task) override { pool_.submit(std::move(task)); }

private:
    ipc::BlockingWorkerPool& pool_;
};

template <typename C>
using Answer = asio::awaitable<base::Result<typename C::Result>>;

}  // namespace

void install_window_commands(ipc::CommandDoor& door, std::shared_ptr<platform::DesktopLauncher> launcher) {
    ipc::install_function<commands::AppInfo, CommandStates>(
        door, [](CommandInput<commands::AppInfo>) -> Answer<commands::AppInfo> {
            co_return records::AppInfo{std::string(base::product_name), std::string(base::program_version)};
        });
    // The window operations wait for the main thread, so these bodies run on the pool.
    ipc::install_blocking<commands::OpenSettings, CommandStates, StateKey::app>(
        door, [](platform::Shell& app, CommandInput<commands::OpenSettings> in) -> base::Result<ipc::Unit> {
            return ipc::unit_result(open_settings_window(app, in.args.tab));
        });
    ipc::install_function<commands::OpenLink, CommandStates>(
        door,
        [launcher = std::move(launcher)](CommandInput<commands::OpenLink> in) -> Answer<commands::OpenLink> {
            // The opener is watched for a while, on the pool rather than a runtime worker.
            auto open = [address = std::string(link_address(in.args.link))](platform::DesktopLauncher& with) {
                return storage::open_https_url(with, address);
            };
            co_return ipc::unit_result(co_await ipc::run_blocking(*in.pool, launcher, open));
        });
    ipc::install_blocking<commands::MenuCommand, CommandStates, StateKey::app>(
        door, [](platform::Shell&, CommandInput<commands::MenuCommand> in) -> base::Result<ipc::Unit> {
            DoorPool pool(*in.pool);
            return ipc::unit_result(menu_command(in.state<StateKey::app>(), pool, in.args.id));
        });
}

}  // namespace quorvale::app
