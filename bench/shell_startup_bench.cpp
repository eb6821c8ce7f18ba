// Start-up of the program on a desktop against a minimal GTK and WebKitGTK program that shows one page
// from memory, in paired rounds (ours, then the minimal one). Each run is laid out as a timeline from
// the moment it was started: the process entering main, the display open, the core ready (ours only),
// the first window mapped, the page's first request to the program and its first paint (the first frame
// of the window with its content drawn, not a bare background); then the resident memory of the process
// and its web processes a moment later. The target is within 1.1 times the minimal program in time and in
// memory. Run as `shell_startup_bench [rounds] [an earlier build of quorvale]`.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "smoke_run.hpp"
#include "support/child_process.hpp"
#include "support/desktop_session.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using quorvale::testing::ChildProcess;

// The two marks the benchmark sees on the display; the others are written by the programs.
constexpr const char* mapped_mark = "mapped";
constexpr const char* paint_mark = "paint";
// A frame with fewer colours than this is a background still waiting for its page.
constexpr int painted_colours = 8;

struct Run {
    std::map<std::string, double> marks_ms;  // from the start of the run
    double resident_mib = 0;
    double program_resident_mib = 0;  // the program's own process, without its web processes
    std::set<unsigned long> unpainted;  // the main colours of the frames before the page's first paint
};

// What a frame of the window shows: whether more than a plain fill (its page has drawn its text), and the
// colour most of it has.
struct Look {
    bool painted = false;
    unsigned long colour = 0;
};

std::optional<Look> window_look(Display* display, Window window) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) {
        return std::nullopt;
    }
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return std::nullopt;
    }
    std::map<unsigned long, long> colours;
    for (int y = 0; y < image->height; y += 2) {
        for (int x = 0; x < image->width; x += 2) {
            ++colours[XGetPixel(image, x, y) & 0xffffff];
        }
    }
    XDestroyImage(image);
    Look look;
    look.painted = static_cast<int>(colours.size()) >= painted_colours;
    look.colour = std::max_element(colours.begin(), colours.end(), [](const auto& a, const auto& b) {
                      return a.second < b.second;
                  })->first;
    return look;
}

bool has_title(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) == 0 || name == nullptr) {
        return false;
    }
    const bool same = title == name;
    XFree(name);
    return same;
}

struct Shown {
    Clock::time_point mapped;
    Clock::time_point painted;
    std::set<unsigned long> unpainted;  // the main colours of the frames before the first paint
};

// Waits for the first top-level window mapped with this title, then for its first painted frame, told
// by the damage the window reports. Every created window is watched from its creation, so that no
// drawing before the map is missed.
std::optional<Shown> wait_for_window(Display* display, int damage_event, const std::string& title,
                                     std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::vector<Damage> damages;
    std::optional<Window> shown;
    Shown times;
    bool painted = false;
    const auto looked_painted = [&](Window window) {
        const auto look = window_look(display, window);
        if (look && !look->painted) {
            times.unpainted.insert(look->colour);
        }
        return look && look->painted;
    };
    while (Clock::now() < deadline && !painted) {
        while (XPending(display) > 0 && !painted) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == CreateNotify) {
                damages.push_back(XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty));
            } else if (event.type == MapNotify && !shown && has_title(display, event.xmap.window, title)) {
                times.mapped = Clock::now();
                shown = event.xmap.window;
                painted = looked_painted(*shown);
            } else if (event.type == damage_event) {
                const auto* damaged = reinterpret_cast<const XDamageNotifyEvent*>(&event);
                XDamageSubtract(display, damaged->damage, None, None);
                painted = shown && damaged->drawable == *shown && looked_painted(*shown);
            }
        }
        if (painted) {
            times.painted = Clock::now();
            break;
        }
        pollfd waiting{ConnectionNumber(display), POLLIN, 0};
        ::poll(&waiting, 1, 10);
    }
    for (Damage damage : damages) {
        XDamageDestroy(display, damage);
    }
    XSync(display, True);
    if (!painted) {
        return std::nullopt;
    }
    return times;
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

// A window can go between its creation and the benchmark's look at it; that is no failure.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

double ms_since(Clock::time_point start, Clock::time_point then) {
    return std::chrono::duration<double, std::milli>(then - start).count();
}

// The marks the program wrote in its log, each on the shared monotonic clock.
void read_marks(const std::filesystem::path& log, Clock::time_point start, Run& run) {
    std::ifstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string tag;
        std::string name;
        long long nanoseconds = 0;
        if (words >> tag >> name >> nanoseconds && tag == "quorvale-startup-mark" &&
            !run.marks_ms.contains(name)) {
            const Clock::time_point at{std::chrono::nanoseconds(nanoseconds)};
            run.marks_ms[name] = ms_since(start, at);
        }
    }
}

std::optional<Run> run_once(Display* display, int damage_event, const std::vector<std::string>& argv,
                            const std::string& title, const std::filesystem::path& log) {
    std::filesystem::remove(log);
    XSync(display, True);  // drop the events of earlier runs
    const auto start = Clock::now();
    auto program = ChildProcess::start(argv, log);
    if (!program) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0].c_str(), program.error().c_str());
        return std::nullopt;
    }
    const auto shown = wait_for_window(display, damage_event, title, std::chrono::seconds(30));
    if (!shown) {
        std::fprintf(stderr, "%s showed no painted window \"%s\"\n", argv[0].c_str(), title.c_str());
        return std::nullopt;
    }
    Run run;
    run.marks_ms[mapped_mark] = ms_since(start, shown->mapped);
    run.marks_ms[paint_mark] = ms_since(start, shown->painted);
    run.unpainted = shown->unpainted;
    // Memory once the page has loaded and settled; a brief run under ctest reads it at once.
    if (!quorvale::bench::smoke_run()) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    run.resident_mib = tree_resident_mib(program->pid());
    run.program_resident_mib = static_cast<double>(resident_kib(program->pid())) / 1024.0;
    program->stop();
    read_marks(log, start, run);
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Subject {
    const char* heading;
    std::vector<std::string> argv;
    std::string title;
    std::vector<Run> runs;

    // The median of one mark over the runs that have it; none when no run has it.
    std::optional<double> mark(const std::string& name) const {
        std::vector<double> values;
        for (const Run& run : runs) {
            if (auto found = run.marks_ms.find(name); found != run.marks_ms.end()) {
                values.push_back(found->second);
            }
        }
        return values.empty() ? std::nullopt : std::optional<double>(median(values));
    }
    double resident(double Run::*field) const {
        std::vector<double> values;
        for (const Run& run : runs) {
            values.push_back(run.*field);
        }
        return median(values);
    }
};

std::string cell(std::optional<double> value, const char* format) {
    if (!value) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, format, *value);
    return text;
}

// The columns: ours, then an earlier build of ours when one was given, then the minimal page; each ratio is
// ours to the column after it.
void print_report(const std::vector<const Subject*>& columns, int runs) {
    const Subject& ours = *columns.front();
    std::printf("start-up timeline, ms from the start of the process, median of %d paired runs under Xvfb\n",
                runs);
    std::printf("%-28s", "");
    for (const Subject* column : columns) {
        std::printf(" %14s", column->heading);
    }
    for (std::size_t index = 1; index < columns.size(); ++index) {
        std::printf(" %11s", index + 1 < columns.size() ? "to earlier" : "ratio");
    }
    std::printf("\n");
    struct Row {
        const char* mark;
        const char* label;
    };
    const Row rows[] = {{"main", "process in main"},         {"display", "display open"},
                        {"web-context", "web context made"}, {"core", "core ready"},
                        {"windows", "windows built"},        {mapped_mark, "window mapped"},
                        {"page-request", "page requested"},  {paint_mark, "page first paint"}};
    for (const Row& row : rows) {
        std::printf("%-28s", row.label);
        for (const Subject* column : columns) {
            std::printf(" %14s", cell(column->mark(row.mark), "%.0f").c_str());
        }
        const auto mine = ours.mark(row.mark);
        for (std::size_t index = 1; index < columns.size(); ++index) {
            const auto theirs = columns[index]->mark(row.mark);
            const std::optional<double> ratio =
                mine && theirs && *theirs > 0 ? std::optional<double>(*mine / *theirs) : std::nullopt;
            std::printf(" %11s", cell(ratio, "%.2f").c_str());
        }
        std::printf("\n");
    }
    const struct {
        const char* label;
        double Run::*field;
    } memory_rows[] = {{"resident memory (MiB)", &Run::resident_mib},
                       {"  of it the program process", &Run::program_resident_mib}};
    for (const auto& row : memory_rows) {
        std::printf("%-28s", row.label);
        for (const Subject* column : columns) {
            std::printf(" %14.1f", column->resident(row.field));
        }
        for (std::size_t index = 1; index < columns.size(); ++index) {
            std::printf(" %11.2f", ours.resident(row.field) / columns[index]->resident(row.field));
        }
        std::printf("\n");
    }
    // The window's background before its page draws: the colour of its first frames.
    std::printf("%-28s", "frames before first paint");
    for (const Subject* column : columns) {
        std::set<unsigned long> colours;
        for (const Run& run : column->runs) {
            colours.insert(run.unpainted.begin(), run.unpainted.end());
        }
        std::string text;
        for (const unsigned long colour : colours) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%s#%06lx", text.empty() ? "" : " ", colour);
            text += hex;
        }
        std::printf(" %14s", text.empty() ? "none seen" : text.c_str());
    }
    std::printf("\n");
    std::printf("target: 1.10 or less to the minimal page for the window mapped, the first paint and the memory\n");
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    quorvale::testing::DesktopSession session;
    if (session.problem()) {
        std::fprintf(stderr, "no desktop for the benchmark: %s\n", session.problem()->c_str());
        return 1;
    }
    setenv("QUORVALE_STARTUP_MARKS", "1", 1);
    XSetErrorHandler(&ignore_x_error);
    Display* display = XOpenDisplay(session.display().c_str());
    if (display == nullptr) {
        std::fputs("cannot open the benchmark's display\n", stderr);
        return 1;
    }
    int damage_event = 0;
    int damage_error = 0;
    if (XDamageQueryExtension(display, &damage_event, &damage_error) == 0) {
        std::fputs("the benchmark's display has no DAMAGE extension\n", stderr);
        XCloseDisplay(display);
        return 1;
    }
    damage_event += XDamageNotify;
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

    // An earlier build of the program, given as the second argument, runs in each round too: a change is
    // measured against it under the same load.
    std::vector<Subject> subjects;
    subjects.push_back({"Quorvale", {QUORVALE_PROGRAM}, "Welcome to Quorvale", {}});
    if (argc > 2) {
        subjects.push_back({"earlier build", {argv[2]}, "Welcome to Quorvale", {}});
    }
    subjects.push_back({"minimal page", {QUORVALE_MINIMAL_WEBVIEW}, "Minimal page", {}});
    for (int round = 0; round < runs; ++round) {
        for (Subject& subject : subjects) {
            // A first start each time: no settings, so Quorvale opens its welcome window.
            std::filesystem::remove_all(session.home() / "config");
            std::filesystem::create_directories(session.home() / "config");
            auto run =
                run_once(display, damage_event, subject.argv, subject.title, session.home() / "bench.log");
            if (!run) {
                XCloseDisplay(display);
                return 1;
            }
            subject.runs.push_back(std::move(*run));
        }
    }
    XCloseDisplay(display);
    std::vector<const Subject*> columns;
    for (const Subject& subject : subjects) {
        columns.push_back(&subject);
    }
    print_report(columns, runs);
    return 0;
}
