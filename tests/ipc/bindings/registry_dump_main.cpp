// Prints the registry dump of the bindings builder, or writes it to the file named by the one argument: the
// golden file's text, and the input of the pages' checks.
#include <cstdio>
#include <fstream>

#include "ipc/bindings/event_registry.hpp"
#include "support/registry_dump.hpp"

int main(int argc, char** argv) {
    std::string dump = quorvale::testing::registry_dump(quorvale::ipc::bindings::event_registry_build());
    if (argc > 1) {
        std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
        file << dump;
        return file.flush() ? 0 : 1;
    }
    return std::fwrite(dump.data(), 1, dump.size(), stdout) == dump.size() && std::fflush(stdout) == 0 ? 0
                                                                                                       : 1;
}
