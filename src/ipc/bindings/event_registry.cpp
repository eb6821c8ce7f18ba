#include "ipc/bindings/event_registry.hpp"

#include "ipc/bindings/type_registry.hpp"

namespace quorvale::ipc::bindings {

BindingsBuilder event_registry_build() {
    BindingsBuilder builder;
    builder.commands = command_metadata(builder.types);
    // Without looking the key up: a type the commands registered gets an equal record again.
    for (const BuilderType& entry : builder_types()) {
        TypeDescription definition = entry.describe(builder.types);
        builder.types.insert_record(named_type_record(*entry.type, std::move(definition)));
    }
    return builder;
}

}  // namespace quorvale::ipc::bindings
