// The screenshot shortcut to the snip overlay drawn, in the real program on a private Xvfb while it records:
// from the key press to the overlay window mapped, to it on the screen (it may be mapped off the screen
// first) and to its first frame there that shows the frozen screen (the screen's picture under the
// overlay's dim layer), over several shortcuts, each cancelled with the right button. Beside it the
// reference: capturing the same screen and writing it as PNG alone, in this process, and the capture with
// the picture the page is now given from memory.
//
//   snip_overlay_bench [shortcuts, default 9] [an earlier build of quorvale [earlier-first]]
//
// With "earlier-first" the earlier build runs first, so that paired runs can alternate the order.
//
// Target: the overlay drawn within 300 ms of the shortcut on an idle machine.

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_programs.hpp"
#include "library/snip/frozen_picture.hpp"
#include "library/snip/png_writer.hpp"
#include "platform/linux/x11_screen_capture.hpp"
#include "program_desktop.hpp"
#include "support/temp_dir.hpp"
// Last: Xlib's macros (Status, None) would meet the program's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

namespace {

using namespace quorvale;
using namespace std::chrono_literals;
using bench::DesktopClock;

constexpr const char* overlay_title = "Quorvale screenshot";
// The overlay's dim layer, #0000002e, over the frozen screen.
constexpr double dim_keeps = 1.0 - 0x2e / 255.0;

// Whether the window's frame shows the screen's picture under the dim layer: a grid of points clear of
// the hint at the bottom, each within a step or two of the dimmed pixel of the picture below it.
bool shows_frozen_screen(Display* display, Window window) {
    XWindowAttributes attributes;
    // Only a window wholly on the screen is read back (the overlay waits off it first).
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable ||
        attributes.width < 200 || attributes.height < 200 || attributes.x < 0 || attributes.y < 0 ||
        attributes.x + attributes.width > bench::desktop_width ||
        attributes.y + attributes.height > bench::desktop_height) {
        return false;
    }
    // Only the rows of the points are read back: a look at the window must take far less than a frame,
    // or the frames it misses meanwhile count late.
    static const auto picture = testing::coordinate_picture(bench::desktop_width, bench::desktop_height);
    int matching = 0;
    int points = 0;
    for (int y = 40; y < attributes.height / 2; y += 97) {
        XImage* row =
            XGetImage(display, window, 0, y, static_cast<unsigned>(attributes.width), 1, AllPlanes, ZPixmap);
        if (row == nullptr) {
            return false;
        }
        for (int x = 40; x < attributes.width; x += 113) {
            ++points;
            const unsigned long pixel = XGetPixel(row, x, 0);
            const int seen[3] = {static_cast<int>((pixel >> 16) & 0xff),
                                 static_cast<int>((pixel >> 8) & 0xff), static_cast<int>(pixel & 0xff)};
            const std::uint8_t* below =
                &picture[(static_cast<std::size_t>(y + attributes.y) * bench::desktop_width + x +
                          attributes.x) *
                         4];
            bool close = true;
            for (int channel = 0; channel < 3; ++channel) {
                close = close &&
                        std::abs(seen[channel] - static_cast<int>(below[channel] * dim_keeps + 0.5)) <= 2;
            }
            matching += close ? 1 : 0;
        }
        XDestroyImage(row);
    }
    return points > 0 && matching * 10 >= points * 9;
}

// Whether a window whose top-left corner is here reaches the screen: the overlay is shown off it first.
bool on_the_screen(int x, int y) {
    return x > -bench::desktop_width && x < bench::desktop_width && y > -bench::desktop_height &&
           y < bench::desktop_height;
}

struct Shot {
    double mapped_ms = 0;
    double on_screen_ms = 0;
    double drawn_ms = 0;
    std::map<std::string, double> marks_ms;  // the program's own marks of the flow, first of each name
};

// The marks that the program wrote after `start`, "quorvale-startup-mark <name> <ns>" on the monotonic
// clock that the processes share, each the first of its name, in ms from `start`.
std::map<std::string, double> marks_since(const std::filesystem::path& log, DesktopClock::time_point start) {
    std::map<std::string, double> marks;
    std::istringstream lines(bench::read_text(log));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string tag;
        std::string name;
        long long nanoseconds = 0;
        if (!(words >> tag >> name >> nanoseconds) || tag != "quorvale-startup-mark") {
            continue;
        }
        const DesktopClock::time_point at{std::chrono::nanoseconds(nanoseconds)};
        if (at >= start && !marks.contains(name)) {
            marks[name] = std::chrono::duration<double, std::milli>(at - start).count();
        }
    }
    return marks;
}

bool has_title(Display* display, Window window, const char* title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) == 0 || name == nullptr) {
        return false;
    }
    const bool same = std::string_view(title) == name;
    XFree(name);
    return same;
}

int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

// Presses the shortcut and follows the overlay window from then on: its map and its first frame with the
// frozen screen, told by the damage it reports. A frame counts from when its damage (or the map) was seen,
// not from the end of the look at it: reading the window back takes a while on a busy machine.
std::optional<Shot> take_one(Display* display, int damage_event, const std::string& display_name,
                             const std::filesystem::path& log) {
    XSync(display, True);
    const auto start = DesktopClock::now();
    testing::xdotool(display_name, {"key", "ctrl+shift+s"});
    std::vector<Damage> damages;
    std::optional<Window> overlay;
    Shot shot;
    bool drawn = false;
    const auto deadline = start + 20s;
    const auto ms = [&] {
        return std::chrono::duration<double, std::milli>(DesktopClock::now() - start).count();
    };
    while (DesktopClock::now() < deadline && !drawn) {
        while (XPending(display) > 0 && !drawn) {
            XEvent event;
            XNextEvent(display, &event);
            const double seen_ms = ms();
            if (event.type == CreateNotify) {
                damages.push_back(XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty));
            } else if (event.type == MapNotify && !overlay &&
                       has_title(display, event.xmap.window, overlay_title)) {
                shot.mapped_ms = seen_ms;
                overlay = event.xmap.window;
                XWindowAttributes attributes;
                if (XGetWindowAttributes(display, *overlay, &attributes) != 0 &&
                    on_the_screen(attributes.x, attributes.y)) {
                    shot.on_screen_ms = seen_ms;
                }
                damages.push_back(XDamageCreate(display, *overlay, XDamageReportNonEmpty));
                drawn = shows_frozen_screen(display, *overlay);
            } else if (event.type == ConfigureNotify && overlay && event.xconfigure.window == *overlay &&
                       shot.on_screen_ms == 0 && on_the_screen(event.xconfigure.x, event.xconfigure.y)) {
                shot.on_screen_ms = seen_ms;
            } else if (event.type == damage_event) {
                const auto* damaged = reinterpret_cast<const XDamageNotifyEvent*>(&event);
                XDamageSubtract(display, damaged->damage, None, None);
                drawn = overlay && damaged->drawable == *overlay && shows_frozen_screen(display, *overlay);
            }
            if (drawn) {
                shot.drawn_ms = seen_ms;
            }
        }
        if (drawn) {
            break;
        }
        pollfd waiting{ConnectionNumber(display), POLLIN, 0};
        // A frame drawn between the map and the damage object's creation reports nothing: without
        // damage for a while, the window is looked at anyway.
        if (::poll(&waiting, 1, 25) == 0 && overlay) {
            const double seen_ms = ms();
            if (shows_frozen_screen(display, *overlay)) {
                drawn = true;
                shot.drawn_ms = seen_ms;
            }
        }
    }
    for (Damage damage : damages) {
        XDamageDestroy(display, damage);
    }
    if (!drawn) {
        return std::nullopt;
    }
    shot.marks_ms = marks_since(log, start);
    // The right button cancels; the overlay goes and the pill comes back.
    testing::xdotool(display_name, {"click", "3"});
    if (!bench::wait_until([&] { return !bench::shown_window_id(display_name, overlay_title).has_value(); },
                           20s) ||
        !bench::wait_until(
            [&] { return bench::shown_window_id(display_name, "Quorvale recording").has_value(); }, 20s)) {
        return std::nullopt;
    }
    return shot;
}

using bench::median;

struct Figures {
    std::vector<double> mapped;
    std::vector<double> on_screen;
    std::vector<double> drawn;
    std::map<std::string, std::vector<double>> marks;
};

struct References {
    double png_ms = 0;      // capture and PNG write
    double picture_ms = 0;  // capture and the picture in memory
};

std::optional<Figures> run_subject(const std::string& program, int shots, References& reference) {
    bench::ProgramDesktop desktop;
    if (auto problem = desktop.start(program)) {
        std::fprintf(stderr, "snip_overlay_bench: %s\n", problem->c_str());
        return std::nullopt;
    }
    if (!desktop.start_recording()) {
        std::fprintf(stderr, "snip_overlay_bench: the recording did not start\n%s\n",
                     bench::read_text(desktop.log_path()).c_str());
        return std::nullopt;
    }
    Display* display = XOpenDisplay(desktop.display().c_str());
    if (display == nullptr) {
        return std::nullopt;
    }
    int damage_event = 0;
    int damage_error = 0;
    if (XDamageQueryExtension(display, &damage_event, &damage_error) == 0) {
        XCloseDisplay(display);
        return std::nullopt;
    }
    damage_event += XDamageNotify;
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    // The pointer away from the pill, where the overlay will be.
    testing::xdotool(desktop.display(), {"mousemove", "400", "300"});
    bench::settle(3s);
    Figures figures;
    for (int index = 0; index < shots; ++index) {
        const auto shot = take_one(display, damage_event, desktop.display(), desktop.log_path());
        if (!shot) {
            std::fprintf(stderr,
                         "snip_overlay_bench: shortcut %d showed no overlay with the frozen screen\n%s\n",
                         index + 1, bench::read_text(desktop.log_path()).c_str());
            XCloseDisplay(display);
            return std::nullopt;
        }
        figures.mapped.push_back(shot->mapped_ms);
        figures.on_screen.push_back(shot->on_screen_ms);
        figures.drawn.push_back(shot->drawn_ms);
        for (const auto& [name, ms] : shot->marks_ms) {
            figures.marks[name].push_back(ms);
        }
        std::this_thread::sleep_for(500ms);
    }
    XCloseDisplay(display);
    desktop.stop();

    // The reference on the same screen: the capture and the PNG write alone.
    platform::X11ScreenCapture capture(desktop.display());
    testing::TempDir dir;
    std::vector<double> png_times;
    std::vector<double> picture_times;
    const auto since = [](DesktopClock::time_point start) {
        return std::chrono::duration<double, std::milli>(DesktopClock::now() - start).count();
    };
    for (int index = 0; index < shots; ++index) {
        auto start = DesktopClock::now();
        auto image = capture.capture_screen_region({0, 0, bench::desktop_width, bench::desktop_height});
        if (image) {
            (void)library::write_png_file(dir / "frozen.png", *image, library::frozen_screen_encoding);
        }
        png_times.push_back(since(start));
        start = DesktopClock::now();
        image = capture.capture_screen_region({0, 0, bench::desktop_width, bench::desktop_height});
        if (image) {
            (void)library::frozen_picture(*image);
        }
        picture_times.push_back(since(start));
    }
    reference = {median(png_times), median(picture_times)};
    return figures;
}

void print_row(const char* label, const std::vector<double>& values) {
    std::printf("  %-34s %8.0f %8.0f %8.0f\n", label, median(values),
                *std::min_element(values.begin(), values.end()),
                *std::max_element(values.begin(), values.end()));
}

}  // namespace

int main(int argc, char** argv) {
    const int shots = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    XSetErrorHandler(&ignore_x_error);
    // The program marks the steps of its flow on the shared clock.
    ::setenv("QUORVALE_STARTUP_MARKS", "1", 1);
    std::vector<std::pair<std::string, std::string>> subjects{{"Quorvale", QUORVALE_PROGRAM}};
    if (argc > 2) {
        subjects.emplace_back("earlier build", argv[2]);
        if (argc > 3 && std::string_view(argv[3]) == "earlier-first") {
            std::swap(subjects.front(), subjects.back());
        }
    }
    std::printf("snip_overlay_bench: %d shortcuts each, %dx%d screen; load average %s on %u cores\n", shots,
                bench::desktop_width, bench::desktop_height, bench::load_average().c_str(),
                std::thread::hardware_concurrency());
    for (const auto& [heading, program] : subjects) {
        References reference;
        const auto figures = run_subject(program, shots, reference);
        if (!figures) {
            return 1;
        }
        std::printf("\n%s, ms from the shortcut    %8s %8s %8s\n", heading.c_str(), "median", "min", "max");
        std::vector<std::pair<double, std::string>> marks;
        for (const auto& [name, values] : figures->marks) {
            marks.emplace_back(median(values), name);
        }
        std::sort(marks.begin(), marks.end());
        for (const auto& [ms, name] : marks) {
            print_row(("  program mark " + name).c_str(), figures->marks.at(name));
        }
        print_row("overlay mapped", figures->mapped);
        print_row("overlay on the screen", figures->on_screen);
        print_row("overlay drawn with the frozen screen", figures->drawn);
        std::printf("  %-34s %8.0f\n", "  the first shortcut, drawn", figures->drawn.front());
        std::printf("  %-34s %8.0f   (reference: capture and PNG write alone)\n", "screen captured to PNG",
                    reference.png_ms);
        std::printf("  %-34s %8.0f   (capture and the page's picture in memory)\n",
                    "screen to the page's picture", reference.picture_ms);
        std::printf("  target: drawn within 300 ms on an idle machine\n");
    }
    std::printf("load average at the end %s\n", bench::load_average().c_str());
    return 0;
}
