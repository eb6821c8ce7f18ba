// Start-up of the program on a desktop against a minimal GTK and WebKitGTK program that shows one page
// from memory: the time from exec to the first window mapped, and the resident memory of the process and
// its web processes a moment later. The target is within 1.2 times the minimal program in both.

#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/desktop_session.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using quorvale::testing::ChildProcess;

struct Run {
    double seconds = 0;
    double resident_mib = 0;
};

// The first top-level window mapped with this title, waited for on the display; false on timeout.
bool wait_for_window(Display* display, const std::string& title, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify) {
                continue;
            }
            char* name = nullptr;
            if (XFetchName(display, event.xmap.window, &name) != 0 && name != nullptr) {
                const bool found = title == name;
                XFree(name);
                if (found) {
                    return true;
                }
            }
        }
        pollfd waiting{ConnectionNumber(display), POLLIN, 0};
        ::poll(&waiting, 1, 10);
    }
    return false;
}

long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> found;
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                           "/children");
    pid_t child = 0;
    while (children >> child) {
        found.push_back(child);
    }
    return found;
}

// The process and everything it started.
double tree_resident_mib(pid_t root) {
    long total = 0;
    std::vector<pid_t> pending{root};
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        total += resident_kib(pid);
        const auto children = children_of(pid);
        pending.insert(pending.end(), children.begin(), children.end());
    }
    return static_cast<double>(total) / 1024.0;
}

std::optional<Run> run_once(Display* display, const std::vector<std::string>& argv, const std::string& title,
                            const std::filesystem::path& log) {
    XSync(display, True);  // drop the events of earlier runs
    const auto start = Clock::now();
    auto program = ChildProcess::start(argv, log);
    if (!program) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0].c_str(), program.error().c_str());
        return std::nullopt;
    }
    if (!wait_for_window(display, title, std::chrono::seconds(30))) {
        std::fprintf(stderr, "%s showed no window \"%s\"\n", argv[0].c_str(), title.c_str());
        return std::nullopt;
    }
    Run run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Memory once the page has loaded and settled.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    run.resident_mib = tree_resident_mib(program->pid());
    program->stop();
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    quorvale::testing::DesktopSession session;
    if (session.problem()) {
        std::fprintf(stderr, "no desktop for the benchmark: %s\n", session.problem()->c_str());
        return 1;
    }
    Display* display = XOpenDisplay(session.display().c_str());
    if (display == nullptr) {
        std::fputs("cannot open the benchmark's display\n", stderr);
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

    struct Subject {
        const char* name;
        std::vector<std::string> argv;
        std::string title;
        std::vector<double> seconds;
        std::vector<double> resident;
    };
    Subject subjects[] = {
        {"Quorvale (welcome window)", {QUORVALE_PROGRAM}, "Welcome to Quorvale", {}, {}},
        {"minimal GTK + WebKitGTK page", {QUORVALE_MINIMAL_WEBVIEW}, "Minimal page", {}, {}},
    };
    for (int round = 0; round < runs; ++round) {
        for (Subject& subject : subjects) {
            // A first start each time: no settings, so Quorvale opens its welcome window.
            std::filesystem::remove_all(session.home() / "config");
            std::filesystem::create_directories(session.home() / "config");
            auto run = run_once(display, subject.argv, subject.title, session.home() / "bench.log");
            if (!run) {
                XCloseDisplay(display);
                return 1;
            }
            subject.seconds.push_back(run->seconds);
            subject.resident.push_back(run->resident_mib);
        }
    }
    XCloseDisplay(display);

    std::printf("start-up to the first window shown, median of %d runs under Xvfb\n", runs);
    std::printf("%-32s %12s %16s\n", "", "time (ms)", "resident (MiB)");
    for (const Subject& subject : subjects) {
        std::printf("%-32s %12.0f %16.1f\n", subject.name, median(subject.seconds) * 1000,
                    median(subject.resident));
    }
    const double time_ratio = median(subjects[0].seconds) / median(subjects[1].seconds);
    const double memory_ratio = median(subjects[0].resident) / median(subjects[1].resident);
    std::printf("ratio (target 1.20 or less)     %12.2f %16.2f\n", time_ratio, memory_ratio);
    return 0;
}
