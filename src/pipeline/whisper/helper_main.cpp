// quorvale-whisper: runs whisper.cpp for the program, one helper per model, answering over its standard
// input and output (pipeline/whisper_protocol.hpp). whisper.cpp cannot be trusted with a damaged model: it
// may abort, crash or allocate without end, so it runs here, under an address-space limit, and only this
// process ends when it does.

#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <whisper.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string_view>
#include <thread>

#include "base/fd_io.hpp"
#include "pipeline/whisper/whisper_cpp_api.hpp"
#include "pipeline/whisper/whisper_helper.hpp"
#include "pipeline/whisper/whisper_server.hpp"

namespace {

using quorvale::pipeline::engine::HelperExit;

int exit_code(HelperExit end) {
    return static_cast<int>(end);
}

[[noreturn]] void out_of_memory() {
    constexpr std::string_view message = "quorvale-whisper: out of memory\n";
    // Out of memory, there is nothing left to report with.
    (void)quorvale::base::write_all(STDERR_FILENO, message);
    ::_exit(exit_code(HelperExit::out_of_memory));
}

// Warnings and errors go to standard error, which the program copies into its log; the rest is chatter.
void log_line(ggml_log_level level, const char* text, void*) {
    static ggml_log_level kept_level = GGML_LOG_LEVEL_NONE;
    if (level != GGML_LOG_LEVEL_CONT) {
        kept_level = level;
    }
    if (kept_level == GGML_LOG_LEVEL_WARN || kept_level == GGML_LOG_LEVEL_ERROR) {
        std::fputs(text, stderr);
    }
}

std::optional<rlim_t> parse_number(std::string_view text) {
    rlim_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0) {
        return std::nullopt;
    }
    return value;
}

// Set by a cancel or by the end of the input; whisper.cpp's abort check reads it during a transcription.
std::atomic<bool> cancelled{false};

// The mel, the language detection and the voice-activity pass have no abort check of their own, and after
// a cancel or once the program is gone nobody waits for their answer: the step the helper is in gets this
// long, and then the helper ends, whatever it was doing.
constexpr auto stop_grace = std::chrono::seconds(2);

void end_after_cancel() {
    cancelled.wait(false);
    std::this_thread::sleep_for(stop_grace);
    ::_exit(exit_code(HelperExit::finished));
}

int print_languages() {
    for (int id = 0; id <= whisper_lang_max_id(); ++id) {
        std::printf("%s\n", whisper_lang_str(id));
    }
    return std::fflush(stdout) == 0 ? exit_code(HelperExit::finished) : exit_code(HelperExit::bad_arguments);
}

}  // namespace

int main(int argc, char** argv) {
    // ggml would otherwise try to attach a debugger to itself when it aborts.
    ::setenv("GGML_NO_BACKTRACE", "1", 1);
    whisper_log_set(log_line, nullptr);

    if (argc == 2 && argv[1] == quorvale::pipeline::engine::languages_option) {
        return print_languages();
    }
    const bool with_parent = argc == 5 && argv[3] == quorvale::pipeline::engine::parent_option;
    if ((argc != 3 && !with_parent) || argv[1] != quorvale::pipeline::engine::address_space_option) {
        std::fputs("usage: quorvale-whisper --address-space-limit BYTES [--parent PID] | --languages\n",
                   stderr);
        return exit_code(HelperExit::bad_arguments);
    }
    const std::optional<rlim_t> limit = parse_number(argv[2]);
    if (!limit) {
        std::fputs("quorvale-whisper: the address-space limit must be a positive number of bytes\n", stderr);
        return exit_code(HelperExit::bad_arguments);
    }
    if (with_parent) {
        const std::optional<rlim_t> parent = parse_number(argv[4]);
        if (!parent) {
            std::fputs("quorvale-whisper: the parent must be a process id\n", stderr);
            return exit_code(HelperExit::bad_arguments);
        }
        // Nothing else would stop the engine when the program is killed mid-step; a program already gone
        // before the signal was asked for is seen as another parent.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || static_cast<rlim_t>(::getppid()) != *parent) {
            return exit_code(HelperExit::finished);
        }
    }
    // The build assumes these instructions; without them the engine would die of an illegal instruction.
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma") ||
        !__builtin_cpu_supports("f16c")) {
        return exit_code(HelperExit::unsupported_processor);
    }

    // Few malloc arenas keep the reserved address space close to what is used, so the limit measures use.
    ::mallopt(M_ARENA_MAX, 2);
    std::set_new_handler(out_of_memory);
    const rlimit address_space{*limit, *limit};
    if (::setrlimit(RLIMIT_AS, &address_space) != 0) {
        std::perror("quorvale-whisper: setrlimit");
        return exit_code(HelperExit::bad_arguments);
    }

    // Answers get a descriptor of their own; anything whisper.cpp prints lands on standard error.
    const int answers = ::dup(STDOUT_FILENO);
    if (answers < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("quorvale-whisper: dup");
        return exit_code(HelperExit::bad_arguments);
    }

    const auto engine = quorvale::pipeline::whisper::whisper_cpp_api(cancelled);
    std::thread(end_after_cancel).detach();
    return exit_code(quorvale::pipeline::engine::serve(*engine, STDIN_FILENO, answers, cancelled));
}
