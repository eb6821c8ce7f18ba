// A stand-in for the Claude Code client. Copied by a test to <folder>/claude, it reads its script from files
// beside itself and records what it was given:
//   <self>.stdout, <self>.stderr  written to the two streams (absent: nothing)
//   <self>.exit                   the exit code (absent: 0)
//   <self>.mode                   "hang" (never exits), "ignore-input" (never reads its input),
//                                 "flood" (writes 4 MiB to each stream before reading its input),
//                                 "orphan" (leaves a process behind that holds both streams open),
//                                 "crash" (ends by SIGKILL)
// Records: <self>.argv and <self>.env (entries each ended by NUL), <self>.stdin, <self>.cwd, <self>.pid,
//          <self>.orphan-pid.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

extern char** environ;

namespace {

std::string read_file(const std::string& path, bool* exists = nullptr) {
    std::ifstream in(path, std::ios::binary);
    if (exists != nullptr) {
        *exists = static_cast<bool>(in);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void write_fd(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (count <= 0) {
            return;
        }
        done += static_cast<std::size_t>(count);
    }
}

[[noreturn]] void sleep_forever() {
    for (;;) {
        ::pause();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string self = argv[0];
    std::string mode = read_file(self + ".mode");
    while (!mode.empty() && (mode.back() == '\n' || mode.back() == ' ')) {
        mode.pop_back();
    }

    std::string arguments;
    for (int index = 0; index < argc; ++index) {
        arguments += argv[index];
        arguments.push_back('\0');
    }
    write_file(self + ".argv", arguments);
    std::string environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment += *entry;
        environment.push_back('\0');
    }
    write_file(self + ".env", environment);
    char cwd[4096];
    write_file(self + ".cwd", ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "");
    write_file(self + ".pid", std::to_string(::getpid()));

    if (mode == "flood") {
        const std::string block(4 << 20, 'f');
        write_fd(1, block);
        write_fd(2, block);
    }
    if (mode != "ignore-input") {
        write_file(self + ".stdin",
                   {std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()});
    }
    if (mode == "hang") {
        sleep_forever();
    }
    if (mode == "orphan") {
        const pid_t orphan = ::fork();
        if (orphan == 0) {
            sleep_forever();
        }
        write_file(self + ".orphan-pid", std::to_string(orphan));
    }

    write_fd(1, read_file(self + ".stdout"));
    write_fd(2, read_file(self + ".stderr"));
    if (mode == "crash") {
        ::raise(SIGKILL);
    }
    bool has_exit = false;
    const std::string exit_text = read_file(self + ".exit", &has_exit);
    return has_exit ? std::atoi(exit_text.c_str()) : 0;
}
