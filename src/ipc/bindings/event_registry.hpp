#pragma once

#include <string>
#include <vector>

#include "ipc/bindings/command_description.hpp"
#include "ipc/bindings/type_collection.hpp"

namespace quorvale::ipc::bindings {

// The machine-readable description of the whole IPC surface, built once at start-up before the window
// shell and held until the set-up hook has mounted the typed events; nothing reads it after that.
struct BindingsBuilder {
    // One per catalogue entry, in catalogue order.
    std::vector<CommandDescription> commands;
    // Every named type the commands and the event payloads use, each once.
    TypeCollection types;
    // The typed events' names, which the set-up hook registers with the window shell; this program declares
    // none.
    std::vector<std::string> typed_events;
};

// Describes every command, then enters the event payload types in the builder's order, each built afresh
// and put in place of whatever its key held. Runs on the start-up thread; nothing in it fails.
BindingsBuilder event_registry_build();

}  // namespace quorvale::ipc::bindings
