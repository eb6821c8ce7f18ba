// The whole program while it records, in the real shell on a private Xvfb with a private PulseAudio: the CPU
// of the program and of each of its web processes over an interval at rest (no window shown), then over an
// interval of recording with only the recording pill shown, then with the main window (its recording stage)
// shown as well, while a tone that swells and fades plays into the microphone so that the meter moves;
// beside them the capture path alone, as its own benchmark (recording_path_bench) measures it. The busiest
// threads of the program and its web processes and the X server's share are printed too, to tell where the
// time goes.
//
//   recording_windows_bench [seconds per interval, default 30] [an earlier build of quorvale]
//
// Targets: the program and its web processes together under 3 % of one core with only the pill shown,
// under 8 % with the main window shown.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "program_desktop.hpp"

namespace {

using namespace quorvale;
using namespace std::chrono_literals;
using bench::DesktopClock;

struct Interval {
    double seconds = 0;
    std::map<std::string, double> processes;  // share of one core, by process name (and pid for the web ones)
    double program_total = 0;                 // the program and its web processes
    double x_server = 0;
    std::vector<std::pair<std::string, double>>
        threads;  // the busiest threads of the program and its web processes
};

// The X server of the desktop: the Xvfb that this process started last.
pid_t x_server_pid() {
    pid_t found = -1;
    for (const pid_t child : bench::children_of(::getpid())) {
        if (bench::process_name(child) == "Xvfb") {
            found = std::max(found, child);
        }
    }
    return found;
}

Interval measure(pid_t program, pid_t x_server, int seconds) {
    struct Start {
        std::map<pid_t, std::uint64_t> processes;
        std::map<pid_t, std::map<pid_t, bench::ThreadTime>> threads;  // by process
        std::uint64_t x_server = 0;
    };
    const auto read_all = [&](const std::map<pid_t, std::string>& tree) {
        Start start;
        for (const auto& [pid, name] : tree) {
            start.processes[pid] = bench::stat_cpu_ns("/proc/" + std::to_string(pid) + "/stat");
        }
        for (const auto& [pid, name] : tree) {
            start.threads[pid] = bench::thread_times(pid);
        }
        start.x_server = x_server > 0 ? bench::stat_cpu_ns("/proc/" + std::to_string(x_server) + "/stat") : 0;
        return start;
    };
    const auto tree = bench::process_tree(program);
    const auto began = DesktopClock::now();
    const Start before = read_all(tree);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const Start after = read_all(tree);
    Interval interval;
    interval.seconds = std::chrono::duration<double>(DesktopClock::now() - began).count();
    const auto share = [&](std::uint64_t from, std::uint64_t to) {
        return 100.0 * static_cast<double>(to - std::min(from, to)) * 1e-9 / interval.seconds;
    };
    for (const auto& [pid, name] : tree) {
        const double cpu = share(before.processes.at(pid), after.processes.at(pid));
        interval.processes[pid == program ? name : name + " " + std::to_string(pid)] = cpu;
        interval.program_total += cpu;
    }
    interval.x_server = share(before.x_server, after.x_server);
    for (const auto& [pid, threads] : after.threads) {
        const auto& earlier_threads = before.threads.at(pid);
        for (const auto& [tid, now] : threads) {
            const auto earlier = earlier_threads.find(tid);
            const std::uint64_t from = earlier == earlier_threads.end() ? 0 : earlier->second.cpu_ns;
            interval.threads.emplace_back(tree.at(pid) + " / " + now.name + " " + std::to_string(tid),
                                          share(from, now.cpu_ns));
        }
    }
    std::sort(interval.threads.begin(), interval.threads.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    interval.threads.resize(std::min<std::size_t>(interval.threads.size(), 8));
    return interval;
}

void print_interval(const char* heading, const Interval& interval, double target) {
    std::printf("%s (%.1f s):\n", heading, interval.seconds);
    for (const auto& [name, cpu] : interval.processes) {
        std::printf("  %-32s %7.2f %%\n", name.c_str(), cpu);
    }
    std::printf("  %-32s %7.2f %%", "program and web processes", interval.program_total);
    if (target > 0) {
        std::printf("   target under %.0f %%", target);
    }
    std::printf("\n");
    std::printf("  %-32s %7.2f %%\n", "the X server (Xvfb)", interval.x_server);
    std::printf("  the busiest threads, process / thread:\n");
    for (const auto& [name, cpu] : interval.threads) {
        std::printf("    %-42s %7.2f %%\n", name.c_str(), cpu);
    }
}

struct Subject {
    std::string heading;
    std::string program;
};

bool run_subject(const Subject& subject, int seconds) {
    bench::ProgramDesktop desktop;
    if (auto problem = desktop.start(subject.program)) {
        std::fprintf(stderr, "recording_windows_bench: %s\n", problem->c_str());
        return false;
    }
    // The program at rest first, with its windows' pages loaded and none shown.
    bench::settle(15s);
    const Interval idle = measure(desktop.pid(), x_server_pid(), seconds);
    if (!desktop.play_tone(3 * seconds + 120)) {
        std::fprintf(stderr, "recording_windows_bench: no tone plays; the meter stays still\n");
    }
    if (!desktop.start_recording()) {
        std::fprintf(stderr, "recording_windows_bench: the recording did not start\n%s\n",
                     bench::read_text(desktop.log_path()).c_str());
        return false;
    }
    const pid_t x_server = x_server_pid();
    // The pill's page and the recording settle first.
    bench::settle(5s);
    const Interval pill = measure(desktop.pid(), x_server, seconds);
    if (!desktop.show_main_window()) {
        std::fprintf(stderr, "recording_windows_bench: the main window did not show\n");
        return false;
    }
    bench::settle(5s);
    const Interval stage = measure(desktop.pid(), x_server, seconds);
    desktop.stop();
    std::printf("\n%s, share of one core:\n", subject.heading.c_str());
    print_interval("at rest, no window shown, not recording", idle, 0);
    print_interval("recording, only the pill shown", pill, 3);
    print_interval("recording, the main window's stage and the pill shown", stage, 8);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    std::vector<Subject> subjects{{"Quorvale", QUORVALE_PROGRAM}};
    if (argc > 2) {
        subjects.push_back({"earlier build", argv[2]});
    }
    std::printf("recording_windows_bench: %d s an interval; load average %s on %u cores\n", seconds,
                bench::load_average().c_str(), std::thread::hardware_concurrency());
    for (const Subject& subject : subjects) {
        if (!run_subject(subject, seconds)) {
            return 1;
        }
    }
    // The capture path alone, for reference: its own benchmark over the same length of recording.
    const auto log = std::filesystem::temp_directory_path() / "recording_windows_bench_path.log";
    const double minutes = seconds / 60.0;
    const int status = testing::run_command(
        {QUORVALE_RECORDING_PATH_BENCH, std::to_string(minutes), std::to_string(seconds)}, log);
    const std::string text = bench::read_text(log);
    std::filesystem::remove(log);
    std::printf("\nthe capture path alone (recording_path_bench, %d s):\n", seconds);
    bool printed = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("capture path") != std::string::npos) {
            std::printf("%s\n", line.c_str());
            printed = true;
        }
    }
    if (!printed) {
        std::printf("  recording_path_bench gave no figure (exit status %d)\n", status);
    }
    std::printf("load average at the end %s\n", bench::load_average().c_str());
    return 0;
}
