/*
 * Connects the update commands of the door to the functions that do the update work. The status
 * command answers from a snapshot of the shared `Updates` state. The others go through one helper,
 * which looks up the update context, moves the work to the blocking pool and awaits its answer.
 * Installing also claims the core's exclusive flag first, so that it and a recording cannot
 * overlap.
 */
#include "app/update_commands.hpp"

#include <memory>

#include "app/command_states.hpp"
#include "ipc/command_frame.hpp"
#include "net/update/updates.hpp"

namespace quorvale::app {

namespace commands = ipc::commands;
using ipc::StateKey;
using net::update::UpdateContext;
using net::update::Updates;

namespace {

// A null shell handle gives a null context, which the helper below answers with an error instead
// of dereferencing it.
std::shared_ptr<UpdateContext> update_context(const platform::ShellHandle& app) {
    return app ? app->states().get<UpdateContext>() : nullptr;
}

base::AppError no_updater() {
    return net::update::update_failed("the updater is not running");
}

// Runs `step(updates, context)` on the blocking pool with the registered state.
template <typename C, typename Step>
void install_update_step(ipc::CommandDoor& door, Step step) {
    ipc::install_function<C, CommandStates>(
        door, [step](CommandInput<C> in) -> asio::awaitable<base::Result<typename C::Result>> {
            auto context = update_context(in.template state<StateKey::app>());
            // `in` is a by-value parameter of the coroutine, so it stays in the coroutine's frame
            // while the `co_await` below is pending, and the work may refer to it. The context is
            // captured as a shared pointer, which keeps it alive for the step.
            auto work = [&step, &in, context](Updates& updates) -> base::Result<typename C::Result> {
                // The step takes the context by reference, so a null one has to end here.
                if (!context) {
                    return base::fail(no_updater());
                }
                return step(updates, *context, in);
            };
            co_return co_await ipc::run_blocking(*in.pool, in.template state<StateKey::updates>(), work);
        });
}

}  // namespace

void install_update_commands(ipc::CommandDoor& door) {
    ipc::install_function<commands::UpdateStatus, CommandStates>(
        door,
        [](CommandInput<commands::UpdateStatus> in) -> asio::awaitable<base::Result<records::UpdateStatus>> {
            co_return net::update::update_status_snapshot(*in.state<StateKey::updates>());
        });
    install_update_step<commands::CheckForUpdate>(door, [](Updates& updates, const UpdateContext& context,
                                                           const CommandInput<commands::CheckForUpdate>&) {
        return net::update::run_update_check(updates, context);
    });
    install_update_step<commands::DownloadUpdate>(door, [](Updates& updates, const UpdateContext& context,
                                                           const CommandInput<commands::DownloadUpdate>&) {
        return net::update::download_update_package(updates, context);
    });
    install_update_step<commands::InstallUpdate>(
        door,
        [](Updates& updates, const UpdateContext& context,
           const CommandInput<commands::InstallUpdate>& in) -> base::Result<ipc::Unit> {
            // The start flag is held from the busy test through the hand-over, so no recording begins
            // meanwhile. On success the program restarts and this does not return.
            const std::optional<AppCore::FlagClaim> exclusive =
                in.state<StateKey::core>()->try_begin_exclusive();
            // An empty claim means the core was not free, and is passed on as true. The claim is a
            // named local, so it outlasts the call.
            return ipc::unit_result(net::update::install_update_now(updates, context, !exclusive));
        });
}

}  // namespace quorvale::app
