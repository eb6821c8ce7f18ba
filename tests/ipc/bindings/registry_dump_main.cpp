// Prints the registry dump of the bindings builder: the golden file's text, and the pages' checks' input.
#include <cstdio>

#include "ipc/bindings/event_registry.hpp"
#include "support/registry_dump.hpp"

int main() {
    std::string dump = quorvale::testing::registry_dump(quorvale::ipc::bindings::event_registry_build());
    return std::fwrite(dump.data(), 1, dump.size(), stdout) == dump.size() && std::fflush(stdout) == 0 ? 0
                                                                                                       : 1;
}
