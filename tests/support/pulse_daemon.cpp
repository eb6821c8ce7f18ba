/*
 * Runs a private PulseAudio daemon out of a temporary folder and drives it with command-line
 * tools. start() writes a startup script, points the process environment at the folder, launches
 * the daemon through run_program() and polls it with pactl; stop(), which the destructor also
 * calls, ends the process and puts the environment back. The environment belongs to the whole
 * process, so daemons that overlap have to be stopped in reverse order of their start, or the
 * later restore brings back the variables of the one stopped first.
 */
#include "support/pulse_daemon.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/process_probe.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace quorvale::testing {
namespace {

using namespace std::chrono_literals;

// The variables that point_environment_here() changes; one that is set there but missing here
// would not be restored.
const char* const kEnvironment[] = {"PULSE_SERVER",    "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH",
                                    "XDG_CONFIG_HOME", "PULSE_SINK",         "PULSE_SOURCE"};

// The default speakers format gives "sink_name=speakers format=float32le channels=2 rate=48000".
std::string sink_arguments(const char* name, const PulseSinkFormat& format) {
    std::ostringstream out;
    out << "sink_name=" << name << " format=" << format.format << " channels=" << format.channels
        << " rate=" << format.rate;
    return out.str();
}

}  // namespace

// Reads the child's output to its end before waiting for it, since a child blocked on a full pipe
// would never exit. Anything but a normal exit with status 0 is an error, and the output read
// until then is dropped. argv must hold at least the program name.
std::expected<std::string, std::string> run_program(const std::vector<std::string>& argv,
                                                    bool capture_output) {
    int out_pipe[2];
    // Close-on-exec leaves the child only the copy that dup2 makes on its standard output, so no
    // stray write end delays the end of file.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
        return std::unexpected("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (capture_output) {
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    } else {
        // A process left in the background would hold an inherited pipe open as long as it lives;
        // with /dev/null instead, the read loop below ends without waiting for it.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    if (spawned != 0) {
        ::close(out_pipe[0]);
        return std::unexpected("cannot run " + argv[0]);
    }
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(out_pipe[0], buffer, sizeof buffer);
        if (n > 0) {
            output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(out_pipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // This is the raw wait status, not the exit code: on Linux an exit code of 1 shows as 256.
        return std::unexpected(argv[0] + " failed with status " + std::to_string(status));
    }
    return output;
}

std::expected<std::unique_ptr<PulseDaemon>, std::string> PulseDaemon::start(
    const PulseDaemonOptions& options) {
    // From here on, a failed return destroys this object, and its destructor stops whatever was
    // started and restores the environment.
    auto daemon = std::make_unique<PulseDaemon>(Key{});
    const std::filesystem::path& dir = daemon->dir_.path();
    for (const char* sub : {"config", "runtime", "state"}) {
        std::filesystem::create_directories(dir / sub);
    }
    // The order of the script lines counts: the remap source needs the monitor of mic_feed, and
    // the two defaults name devices loaded before them.
    std::ostringstream script;
    script << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << (dir / "native").string()
           << "\n"
           << "load-module module-null-sink " << sink_arguments(kSpeakers, options.speakers) << "\n"
           << "load-module module-null-sink " << sink_arguments(kMicFeed, options.mic_feed) << "\n"
           << "load-module module-remap-source source_name=" << kVirtualMic << " master=" << kMicFeed
           << ".monitor\n"
           << "load-module module-cli-protocol-unix\n"
           << "set-default-sink " << kSpeakers << "\n"
           << "set-default-source " << kVirtualMic << "\n";
    write_file(dir / "daemon.pa", script.str());

    // Has to come before the launch, because the daemon inherits the runtime folder in which it
    // writes the pid file read below.
    daemon->point_environment_here();
    auto started = run_program(
        {"pulseaudio", "--daemonize=yes", "-n", "-F", (dir / "daemon.pa").string(), "--exit-idle-time=-1",
         "--disallow-exit", "--use-pid-file=yes", "--log-target=file:" + (dir / "daemon.log").string()},
        false);
    if (!started) {
        return std::unexpected("pulseaudio did not start: " + started.error());
    }
    // With --daemonize=yes the server is not the process that was spawned, so its pid has to come
    // from this file.
    std::ifstream pid_file(dir / "runtime" / "pid");
    if (!(pid_file >> daemon->pid_)) {
        return std::unexpected("pulseaudio wrote no pid file");
    }
    // Up to 50 tries with 100 ms after each: about five seconds, plus the time the pactl runs
    // take.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (daemon->pactl({"info"})) {
            return daemon;
        }
        std::this_thread::sleep_for(100ms);
    }
    return std::unexpected("pulseaudio does not answer");
}

PulseDaemon::~PulseDaemon() {
    stop();
}

void PulseDaemon::stop() {
    if (stopped_) {
        return;
    }
    // Set first, so that the destructor does nothing after an explicit stop().
    stopped_ = true;
    if (pid_ <= 0) {
        // A daemon that started although its start was not confirmed is stopped too.
        std::ifstream pid_file(dir_.path() / "runtime" / "pid");
        if (!(pid_file >> pid_)) {
            // A failed extraction can leave 0 in pid_; this puts the "no process" value back.
            pid_ = -1;
        }
    }
    // kill() with 0 or a negative pid would signal a group of processes instead of one.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        if (!process_ends(pid_)) {
            ::kill(pid_, SIGKILL);
        }
        pid_ = -1;
    }
    restore_environment();
}

std::string PulseDaemon::server() const {
    return "unix:" + (dir_.path() / "native").string();
}

// Saves the old values and then redirects them. A second call without a restore in between would
// save the daemon's own values over the originals. PULSE_SINK and PULSE_SOURCE are removed because
// they would override the default devices set in the script.
void PulseDaemon::point_environment_here() {
    for (const char* name : kEnvironment) {
        const char* value = std::getenv(name);
        // Copied at once, since setenv() may invalidate the pointer from getenv(); nullopt keeps
        // "was not set" apart from "was empty".
        saved_environment_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
    ::setenv("PULSE_SERVER", server().c_str(), 1);
    ::setenv("PULSE_RUNTIME_PATH", (dir_.path() / "runtime").c_str(), 1);
    ::setenv("PULSE_STATE_PATH", (dir_.path() / "state").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
    ::unsetenv("PULSE_SINK");
    ::unsetenv("PULSE_SOURCE");
}

void PulseDaemon::restore_environment() {
    for (const auto& [name, value] : saved_environment_) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    // With nothing saved, another call changes nothing.
    saved_environment_.clear();
}

std::expected<std::string, std::string> PulseDaemon::pactl(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"pactl", "--server=" + server()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv);
}

std::expected<std::string, std::string> PulseDaemon::pacmd(const std::vector<std::string>& args) const {
    // pacmd finds the command socket through the runtime folder set in the environment.
    std::vector<std::string> argv = {"pacmd"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv);
}

std::expected<void, std::string> PulseDaemon::play(const std::filesystem::path& file,
                                                   const std::string& sink) const {
    auto played = run_program({"paplay", "--server=" + server(), "--device=" + sink, file.string()});
    if (!played) {
        return std::unexpected(played.error());
    }
    return {};
}

// One second of 440 Hz at amplitude 0.5 and the default rate runs "sox -n -r 48000 -c 1 -b 16 FILE
// synth 1.000000 sine 440.000000 vol 0.500000". std::to_string keeps six decimals, so finer digits
// are lost.
std::expected<void, std::string> PulseDaemon::write_tone(const std::filesystem::path& file, double seconds,
                                                         double frequency, double amplitude, int rate) {
    auto written = run_program({"sox", "-n", "-r", std::to_string(rate), "-c", "1", "-b", "16", file.string(),
                                "synth", std::to_string(seconds), "sine", std::to_string(frequency), "vol",
                                std::to_string(amplitude)});
    if (!written) {
        return std::unexpected(written.error());
    }
    return {};
}

}  // namespace quorvale::testing
