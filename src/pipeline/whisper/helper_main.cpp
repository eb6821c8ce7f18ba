// quorvale-whisper: runs whisper.cpp for the program, one helper per model, answering over its standard
// input and output (pipeline/whisper_protocol.hpp). whisper.cpp cannot be trusted with a damaged model: it
// may abort, crash or allocate without end, so it runs here, under an address-space limit, and only this
// process ends when it does.

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>
#include <whisper.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string_view>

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

std::optional<rlim_t> parse_limit(std::string_view text) {
    rlim_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0) {
        return std::nullopt;
    }
    return value;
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
    if (argc != 3 || argv[1] != quorvale::pipeline::engine::address_space_option) {
        std::fputs("usage: quorvale-whisper --address-space-limit BYTES | --languages\n", stderr);
        return exit_code(HelperExit::bad_arguments);
    }
    const std::optional<rlim_t> limit = parse_limit(argv[2]);
    if (!limit) {
        std::fputs("quorvale-whisper: the address-space limit must be a positive number of bytes\n", stderr);
        return exit_code(HelperExit::bad_arguments);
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

    std::atomic<bool> cancelled{false};
    const auto engine = quorvale::pipeline::whisper::whisper_cpp_api(cancelled);
    return exit_code(quorvale::pipeline::engine::serve(*engine, STDIN_FILENO, answers, cancelled));
}
