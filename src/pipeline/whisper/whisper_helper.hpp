#pragma once

#include <string_view>

namespace quorvale::pipeline::engine {

// The helper program that runs whisper.cpp, installed with the program (platform::helper_program).
inline constexpr std::string_view helper_program_name = "quorvale-whisper";

// Its arguments: the address-space limit in bytes, set on itself before anything is loaded; or a request
// to print whisper.cpp's language codes, one a line in id order, and exit.
inline constexpr std::string_view address_space_option = "--address-space-limit";
inline constexpr std::string_view languages_option = "--languages";
// Optional after the limit: the process id of the program that starts it. The helper dies with the thread
// that started it, and ends at once when that program is gone before it could say so.
inline constexpr std::string_view parent_option = "--parent";

// How the helper ends; a signal ends it when whisper.cpp aborts or crashes.
enum class HelperExit : int {
    finished = 0,
    bad_arguments = 1,
    broken_request = 2,
    out_of_memory = 3,
    unsupported_processor = 4,
};

}  // namespace quorvale::pipeline::engine
