#pragma once

// The no-op commands the door benchmarks call: one answered on the spot, one whose body runs on the
// blocking pool.

#include "ipc/command_door.hpp"
#include "ipc/command_frame.hpp"

namespace quorvale::bench {

struct Nothing {};

// Every state the commands may take is a Nothing; the shell's registry holds one.
struct NoOpStates {
    template <ipc::StateKey K>
    struct Of {
        using type = Nothing;
    };
};

inline void install_no_ops(ipc::CommandDoor& door) {
    // snip_ready answers on the spot; reveal_project runs its body on the blocking pool.
    ipc::install_function<ipc::commands::SnipReady, NoOpStates>(
        door, [](ipc::Input<ipc::commands::SnipReady, NoOpStates>) { return ipc::Unit{}; });
    ipc::install_blocking<ipc::commands::RevealProject, NoOpStates, ipc::StateKey::core>(
        door, [](Nothing&, ipc::Input<ipc::commands::RevealProject, NoOpStates>) -> base::Result<ipc::Unit> {
            return ipc::Unit{};
        });
}

}  // namespace quorvale::bench
