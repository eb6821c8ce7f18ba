/*
 * Gives tests the server path fixed at build time, if the build defines one, and makes a model
 * file by running a Python script, passing on the script's error output when it exits with a
 * nonzero code.
 */
#include "support/llama_models.hpp"

#include <iostream>

#include "support/run_program.hpp"

namespace quorvale::testing {

std::optional<std::filesystem::path> llama_server() {
#ifdef QUORVALE_LLAMA_SERVER
    return std::filesystem::path(QUORVALE_LLAMA_SERVER);
#else
    return std::nullopt;
#endif
}

bool make_writer_test_model(const std::filesystem::path& out) {
    const std::filesystem::path generator =
        std::filesystem::path(QUORVALE_TEST_SUPPORT_DIR) / "make_llama_model.py";
    const ProgramOutput output = run_program({"python3", generator.string(), out.string()});
    if (output.exit_code != 0) {
        std::cerr << "make_llama_model.py failed: " << output.err << "\n";
        return false;
    }
    return true;
}

}  // namespace quorvale::testing
