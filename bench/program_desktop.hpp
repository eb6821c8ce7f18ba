#pragma once

// What the desktop benchmarks of the real program share: the program on a private Xvfb whose screen shows a
// picture in which every pixel tells its place, with a private session bus and a private PulseAudio, a
// library with one project, and a recording started as a user starts one (the quick-start shortcut, the
// project's name, Enter). The figures are read from /proc: each process's and thread's CPU time.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "smoke_run.hpp"
#include "support/child_process.hpp"
#include "support/desktop_session.hpp"
#include "support/pulse_daemon.hpp"
#include "support/run_program.hpp"
#include "support/x11_test_client.hpp"
#include "support/xdotool.hpp"

namespace quorvale::bench {

using namespace std::chrono_literals;
using DesktopClock = std::chrono::steady_clock;

inline constexpr int desktop_width = 1600;
inline constexpr int desktop_height = 1000;

inline bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                       std::chrono::milliseconds step = 20ms) {
    const auto deadline = DesktopClock::now() + limit;
    while (!condition()) {
        if (DesktopClock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(step);
    }
    return true;
}

// Lets the machine settle before a measurement; a brief run measures nothing worth settling for.
inline void settle(std::chrono::milliseconds length) {
    if (!smoke_run()) {
        std::this_thread::sleep_for(length);
    }
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one.empty() ? "unknown" : one;
}

// User and system time of a process or thread from its stat file, in nanoseconds; 0 once it is gone.
inline std::uint64_t stat_cpu_ns(const std::filesystem::path& stat) {
    const std::string text = read_text(stat);
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) {
            utime = std::stoull(field);
        } else if (index == 15) {
            stime = std::stoull(field);
        }
    }
    const auto ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return static_cast<std::uint64_t>(static_cast<double>(utime + stime) * 1e9 / ticks);
}

inline std::string process_name(pid_t pid) {
    std::string name = read_text("/proc/" + std::to_string(pid) + "/comm");
    if (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    return name;
}

inline std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> found;
    std::error_code ignored;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(parent) + "/task", ignored)) {
        std::ifstream children(task.path() / "children");
        pid_t child = 0;
        while (children >> child) {
            found.push_back(child);
        }
    }
    return found;
}

// The process and everything it started, each with its name.
inline std::map<pid_t, std::string> process_tree(pid_t root) {
    std::map<pid_t, std::string> tree;
    std::vector<pid_t> pending{root};
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        tree[pid] = process_name(pid);
        const auto children = children_of(pid);
        pending.insert(pending.end(), children.begin(), children.end());
    }
    return tree;
}

// The CPU time of each thread of a process, by thread id, with its name.
struct ThreadTime {
    std::string name;
    std::uint64_t cpu_ns = 0;
};

inline std::map<pid_t, ThreadTime> thread_times(pid_t pid) {
    std::map<pid_t, ThreadTime> threads;
    std::error_code ignored;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
        const pid_t tid = std::stoi(task.path().filename().string());
        std::string name = read_text(task.path() / "comm");
        if (!name.empty() && name.back() == '\n') {
            name.pop_back();
        }
        threads[tid] = {std::move(name), stat_cpu_ns(task.path() / "stat")};
    }
    return threads;
}

using testing::shown_window_id;
using testing::window_geometry;
using testing::WindowGeometry;

// The real program on a private desktop with PulseAudio, a library with the project "Standup", and the
// Welcome window done with, so that a start opens no window.
class ProgramDesktop {
public:
    // Why the desktop could not be had; none when it runs.
    std::optional<std::string> start(const std::string& program) {
        if (session_.problem()) {
            return *session_.problem();
        }
        if (!testing::program_available("xdotool")) {
            return "xdotool is not installed";
        }
        auto pulse = testing::PulseDaemon::start();
        if (!pulse) {
            return "PulseAudio cannot start: " + pulse.error();
        }
        pulse_ = std::move(*pulse);
        auto screen = testing::X11TestClient::connect(session_.display());
        if (!screen || !screen->show_picture(desktop_width, desktop_height,
                                             testing::coordinate_picture(desktop_width, desktop_height))) {
            return "cannot draw the screen's picture";
        }
        screen_.emplace(std::move(*screen));
        const auto root = session_.home() / "Documents" / "Quorvale";
        std::filesystem::create_directories(root / "Standup");
        // Where the program looks for its settings now: the PulseAudio daemon moves the configuration folder.
        const char* config_home = std::getenv("XDG_CONFIG_HOME");
        const std::filesystem::path config =
            std::filesystem::path(config_home != nullptr ? config_home : "") / "app.quorvale.desktop";
        std::filesystem::create_directories(config);
        std::ofstream(config / "settings.json") << R"({"version":1,"root":")" << root.string()
                                                << R"(","lastProject":"Standup","onboarded":true})";
        program_path_ = program;
        auto started = testing::ChildProcess::start({program}, log_path());
        if (!started) {
            return "cannot start the program: " + started.error();
        }
        program_.emplace(std::move(*started));
        return std::nullopt;
    }

    // Starts a recording into "Standup" through the quick-start popup; false when it did not start. A popup
    // shown before its page has loaded drops the keys typed into it, so a try that starts nothing is retried.
    bool start_recording() {
        const std::string& display = session_.display();
        for (int attempt = 0; attempt < 5; ++attempt) {
            // The shortcut is grabbed a moment after the start; until then a press opens nothing.
            const bool popup = wait_until(
                [&] {
                    testing::xdotool(display, {"key", "ctrl+shift+space"});
                    return wait_until(
                        [&] { return shown_window_id(display, "Quorvale quick start").has_value(); }, 1s,
                        50ms);
                },
                60s, 0ms);
            if (!popup) {
                return false;
            }
            const auto painted = [&] {
                const auto id = shown_window_id(display, "Quorvale quick start");
                const auto png = session_.home() / "popup.png";
                if (!id || session_.screenshot(png)) {
                    return false;
                }
                const WindowGeometry popup = window_geometry(display, *id);
                const auto colours =
                    testing::distinct_colours(png, popup.x, popup.y, popup.width, popup.height);
                return colours && *colours > 8;
            };
            wait_until(painted, 20s, 200ms);
            testing::xdotool(display, {"type", "Standup"});
            testing::xdotool(display, {"key", "Return"});
            if (wait_until([&] { return shown_window_id(display, "Quorvale recording").has_value(); }, 20s,
                           50ms)) {
                return true;
            }
            testing::xdotool(display, {"key", "Escape"});
        }
        return false;
    }

    // Plays a tone that swells and fades twice a second into the microphone for `seconds`, so that the level
    // meter moves as it does while someone speaks; false when it cannot play.
    bool play_tone(int seconds) {
        const auto tone = session_.home() / "tone.wav";
        if (testing::run_command({"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", tone.string(), "synth",
                                  std::to_string(seconds), "sine", "440", "tremolo", "2", "90"}) != 0) {
            return false;
        }
        auto player = testing::ChildProcess::start(
            {"paplay", "--server=" + pulse_->server(),
             std::string("--device=") + testing::PulseDaemon::kMicFeed, tone.string()},
            session_.home() / "tone.log");
        if (!player) {
            return false;
        }
        tone_.emplace(std::move(*player));
        return true;
    }

    // A second start of the program brings the main window back.
    bool show_main_window() {
        testing::run_command({program_path_}, log_path());
        return wait_until([&] { return shown_window_id(session_.display(), "Quorvale").has_value(); }, 30s,
                          50ms);
    }

    void stop() {
        if (program_) {
            program_->stop();
        }
        if (tone_) {
            tone_->stop();
        }
    }

    const std::string& display() const { return session_.display(); }
    const testing::DesktopSession& session() const { return session_; }
    pid_t pid() const { return program_ ? program_->pid() : -1; }
    std::filesystem::path log_path() const { return session_.home() / "program.log"; }

private:
    testing::DesktopSession session_;
    std::unique_ptr<testing::PulseDaemon> pulse_;
    std::optional<testing::ChildProcess> tone_;
    std::optional<testing::X11TestClient> screen_;
    std::string program_path_;
    std::optional<testing::ChildProcess> program_;
};

}  // namespace quorvale::bench
