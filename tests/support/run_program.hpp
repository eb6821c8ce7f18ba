#pragma once

#include <string>
#include <vector>

namespace quorvale::testing {

struct ProgramOutput {
    int exit_code = -1;  // -1 when it could not start or did not exit normally
    std::string out;
    std::string err;
};

// Runs a program found on PATH with the given arguments (no shell) and collects what it prints.
ProgramOutput run_program(const std::vector<std::string>& argv);

// Whether a program can be found on PATH.
bool program_available(const std::string& name);

}  // namespace quorvale::testing
