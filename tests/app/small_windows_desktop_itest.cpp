// The quick-start popup, the recording pill and the snip overlay as a user meets them: the real program
// on a private Xvfb whose screen shows a picture in which every pixel tells its place, a private session
// bus and a PulseAudio with null sinks, driven with xdotool, and a screenshot of each window.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/desktop_session.hpp"
#include "support/png_files.hpp"
#include "support/pulse_daemon.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "support/x11_test_client.hpp"
#include "support/xdotool.hpp"

namespace quorvale::app {
namespace {

using namespace std::chrono_literals;
using testing::wait_until;

constexpr int screen_width = 1600;
constexpr int screen_height = 1000;

using Geometry = testing::WindowGeometry;

// The shown window whose title is exactly `title`, as the window list has it; none while it is hidden.
std::optional<Geometry> shown_window(const std::string& display, const std::string& title) {
    const auto id = testing::shown_window_id(display, title);
    if (!id) {
        return std::nullopt;
    }
    return testing::window_geometry(display, *id);
}

// The pixels of the picture inside the window's rectangle that have exactly this colour.
int pixels_coloured(const testing::RgbaPicture& picture, const Geometry& window,
                    std::array<std::uint8_t, 3> colour) {
    int count = 0;
    for (int y = std::max(window.y, 0); y < window.y + window.height && y < static_cast<int>(picture.height);
         ++y) {
        for (int x = std::max(window.x, 0);
             x < window.x + window.width && x < static_cast<int>(picture.width); ++x) {
            const std::size_t at =
                (static_cast<std::size_t>(y) * picture.width + static_cast<std::size_t>(x)) * 4;
            count += std::equal(colour.begin(), colour.end(),
                                picture.pixels.begin() + static_cast<std::ptrdiff_t>(at))
                         ? 1
                         : 0;
        }
    }
    return count;
}

// The selected text's background in the popup's input: the accent's selection tint over the input's
// surface, as the pages' sheet gives it.
constexpr std::array<std::uint8_t, 3> selection_tint{101, 99, 51};

// The coordinate picture with every colour turned over: another screen, unlike it at every point.
std::vector<std::uint8_t> turned_over(std::vector<std::uint8_t> rgba) {
    for (std::size_t at = 0; at < rgba.size(); ++at) {
        if (at % 4 != 3) {
            rgba[at] = static_cast<std::uint8_t>(255 - rgba[at]);
        }
    }
    return rgba;
}

// Whether the screen shows the frozen screen `frozen` under the overlay's dim layer (#0000002e): a grid of
// points over the screen's upper half, clear of the hint at the bottom, of the pointer's guide lines (the
// pointer at `pointer`) and of a window that was on the screen (`window`), each within a step or two of
// the dimmed pixel that the frozen screen has.
bool shows_frozen_screen(const testing::RgbaPicture& seen, const std::vector<std::uint8_t>& frozen,
                         int pointer_x, int pointer_y, const std::optional<Geometry>& window) {
    if (seen.width != static_cast<std::uint32_t>(screen_width) ||
        seen.height != static_cast<std::uint32_t>(screen_height)) {
        return false;
    }
    constexpr double dim_keeps = 1.0 - 0x2e / 255.0;
    for (int y = 45; y < screen_height / 2; y += 97) {
        for (int x = 57; x < screen_width; x += 113) {
            const bool on_window = window && x >= window->x && x < window->x + window->width &&
                                   y >= window->y && y < window->y + window->height;
            if (x == pointer_x || y == pointer_y || on_window) {
                continue;
            }
            const std::size_t at =
                (static_cast<std::size_t>(y) * screen_width + static_cast<std::size_t>(x)) * 4;
            for (std::size_t channel = 0; channel < 3; ++channel) {
                const int expected = static_cast<int>(frozen[at + channel] * dim_keeps + 0.5);
                if (std::abs(static_cast<int>(seen.pixels[at + channel]) - expected) > 2) {
                    return false;
                }
            }
        }
    }
    return true;
}

// The screenshots saved into the recordings of the project "Standup" under the home folder.
std::vector<std::filesystem::path> saved_shots(const std::filesystem::path& home) {
    std::vector<std::filesystem::path> shots;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home, ignored)) {
        const std::string name = entry.path().filename().string();
        const bool in_project = entry.path().parent_path().parent_path().filename() == "Standup";
        if (in_project && name.starts_with("shot-") && name.ends_with(".png")) {
            shots.push_back(entry.path());
        }
    }
    return shots;
}

// Where WebKit's compositing renderer runs (as it does beside a graphics processor), the overlay's window
// draws the frozen screen under its page; elsewhere the page shows it from memory. Both ways are taken here.
struct Drawing {
    const char* name;
    const char* renderer_off;  // WebKit's switch for the program, "0" turning the renderer on
};

// Sets the switch for the program started meanwhile, which takes this process's environment.
class RendererSwitch {
public:
    explicit RendererSwitch(const char* value) {
        if (const char* before = std::getenv(name)) {
            before_ = before;
        }
        ::setenv(name, value, 1);
    }
    ~RendererSwitch() {
        if (before_) {
            ::setenv(name, before_->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    RendererSwitch(const RendererSwitch&) = delete;
    RendererSwitch& operator=(const RendererSwitch&) = delete;

private:
    static constexpr const char* name = "WEBKIT_DISABLE_DMABUF_RENDERER";
    std::optional<std::string> before_;
};

void PrintTo(const Drawing& drawing, std::ostream* out) {
    *out << drawing.name;
}

class SmallWindowsDesktop : public ::testing::TestWithParam<Drawing> {};

INSTANTIATE_TEST_SUITE_P(Drawing, SmallWindowsDesktop,
                         ::testing::Values(Drawing{"PictureFromThePage", "1"},
                                           Drawing{"PictureUnderThePage", "0"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SmallWindowsDesktop, TheQuickStartShortcutRecordsAndTheScreenshotShortcutSavesTheDraggedArea) {
    const RendererSwitch renderer(GetParam().renderer_off);
    testing::DesktopSession session;
    if (session.problem()) {
        GTEST_SKIP() << *session.problem();
    }
    if (!testing::program_available("xdotool")) {
        GTEST_SKIP() << "xdotool is not installed";
    }
    auto pulse = testing::PulseDaemon::start();
    if (!pulse) {
        GTEST_SKIP() << "PulseAudio cannot start: " << pulse.error();
    }
    auto screen = testing::X11TestClient::connect(session.display());
    ASSERT_TRUE(screen.has_value());
    ASSERT_TRUE(screen->show_picture(screen_width, screen_height,
                                     testing::coordinate_picture(screen_width, screen_height)));

    const char* installed = std::getenv("QUORVALE_TEST_PROGRAM");
    auto program = testing::ChildProcess::start({installed ? installed : QUORVALE_PROGRAM},
                                                session.home() / "program.log");
    ASSERT_TRUE(program.has_value()) << program.error();
    const auto log = [&] { return testing::read_file(session.home() / "program.log"); };
    const std::string& display = session.display();
    // A screenshot once the window's page has drawn its content: text and controls in many shades, where a
    // window whose page has not drawn yet is one plain colour, light or dark.
    const auto shot_of = [&](const std::string& name, const std::string& title) {
        // Beside the test's other output, to look at.
        const auto png = std::filesystem::current_path() / ("small-windows-" + name + ".png");
        const bool drawn = wait_until(
            [&] {
                const auto window = shown_window(display, title);
                if (!window || session.screenshot(png)) {
                    return false;
                }
                return testing::distinct_colours(png, window->x, window->y, window->width, window->height)
                           .value_or(0) > 20;
            },
            10s);
        std::cout << "screenshot: " << png.string() << '\n';
        EXPECT_TRUE(drawn) << title << " shows no page";
    };
    // Whether the popup's input shows its text selected, on a fresh screenshot.
    const auto popup_selected = [&] {
        const auto popup = shown_window(display, "Quorvale quick start");
        const auto png = session.home() / "popup.png";
        if (!popup || session.screenshot(png)) {
            return false;
        }
        return pixels_coloured(testing::read_png(png), *popup, selection_tint) > 100;
    };

    // The program takes the shortcut before it shows its welcome window; until then a press opens nothing,
    // and a second press after a slow first one would close what the first opened.
    ASSERT_TRUE(wait_until([&] { return shown_window(display, "Welcome to Quorvale").has_value(); }, 30s)) << log();
    testing::xdotool(display, {"key", "ctrl+shift+space"});
    ASSERT_TRUE(wait_until([&] { return shown_window(display, "Quorvale quick start").has_value(); }, 30s)) << log();
    shot_of("popup", "Quorvale quick start");

    // Once the page has read the last project, its name is selected: typing replaces it, and Enter creates
    // the project and starts. Keys typed before the page is ready go nowhere, so the test waits for the
    // selection, and for the typed name to take its place.
    ASSERT_TRUE(wait_until(popup_selected, 20s)) << "the popup never selected the last project's name";
    testing::xdotool(display, {"type", "Standup"});
    ASSERT_TRUE(wait_until([&] { return !popup_selected(); }, 10s)) << "the typed name did not replace it";
    testing::xdotool(display, {"key", "Return"});
    std::optional<Geometry> pill;
    ASSERT_TRUE(
        wait_until([&] { return (pill = shown_window(display, "Quorvale recording")).has_value(); }, 20s))
        << log();
    EXPECT_FALSE(shown_window(display, "Quorvale quick start").has_value());
    // At the top-right corner of the screen, 16 px from its edges.
    EXPECT_EQ(pill->x + pill->width, screen_width - 16);
    EXPECT_EQ(pill->y, 16);
    shot_of("pill", "Quorvale recording");

    // Each shortcut freezes the screen as it is then: the second comes over another picture, and its
    // overlay never shows the first one's frozen screen, not even for a moment before its own. A drag
    // saves that area of the screen, pixel for pixel, clear of the welcome window in the middle.
    const auto welcome = shown_window(display, "Welcome to Quorvale");
    ASSERT_TRUE(welcome.has_value());
    const struct {
        const char* name;
        std::vector<std::uint8_t> screen;
        Geometry area;
    } snips[] = {
        {"snip", testing::coordinate_picture(screen_width, screen_height), {40, 300, 220, 160}},
        {"snip-again", turned_over(testing::coordinate_picture(screen_width, screen_height)), {30, 520, 300, 200}},
    };
    const std::vector<std::uint8_t>* earlier = nullptr;
    std::vector<std::filesystem::path> shots;
    for (const auto& snip : snips) {
        SCOPED_TRACE(snip.name);
        ASSERT_TRUE(screen->show_picture(screen_width, screen_height, snip.screen));
        const Geometry& area = snip.area;
        // The pointer waits where the drag starts, on the screen clear of the program's windows.
        testing::xdotool(display, {"mousemove", std::to_string(area.x), std::to_string(area.y)});
        testing::xdotool(display, {"key", "ctrl+shift+s"});
        int stale_frames = 0;
        EXPECT_TRUE(wait_until(
            [&] {
                const auto png = session.home() / "snip.png";
                if (!shown_window(display, "Quorvale screenshot") || session.screenshot(png)) {
                    return false;
                }
                const testing::RgbaPicture seen = testing::read_png(png);
                if (earlier && shows_frozen_screen(seen, *earlier, area.x, area.y, welcome)) {
                    ++stale_frames;
                }
                return shows_frozen_screen(seen, snip.screen, area.x, area.y, welcome);
            },
            20s))
            << "the overlay does not show the frozen screen\n" << log();
        EXPECT_EQ(stale_frames, 0) << "the overlay showed the earlier shortcut's frozen screen";
        shot_of(snip.name, "Quorvale screenshot");
        testing::xdotool(display, {"mousedown", "1"});
        testing::xdotool(display, {"mousemove", std::to_string(area.x + area.width / 2),
                                   std::to_string(area.y + area.height / 2)});
        testing::xdotool(display, {"mousemove", std::to_string(area.x + area.width),
                                   std::to_string(area.y + area.height)});
        shot_of(std::string(snip.name) + "-drag", "Quorvale screenshot");
        testing::xdotool(display, {"mouseup", "1"});

        const std::size_t before = shots.size();
        ASSERT_TRUE(wait_until([&] { return (shots = saved_shots(session.home())).size() > before; }, 20s))
            << log();
        ASSERT_TRUE(
            wait_until([&] { return !shown_window(display, "Quorvale screenshot").has_value(); }, 10s));
        std::sort(shots.begin(), shots.end(), [](const auto& a, const auto& b) {
            return std::filesystem::last_write_time(a) < std::filesystem::last_write_time(b);
        });
        testing::RgbaPicture saved;
        ASSERT_TRUE(wait_until([&] { return (saved = testing::read_png(shots.back())).width > 0; }, 5s));
        ASSERT_EQ(saved.width, static_cast<std::uint32_t>(area.width));
        ASSERT_EQ(saved.height, static_cast<std::uint32_t>(area.height));
        EXPECT_TRUE(saved.pixels ==
                    testing::crop_rgba(snip.screen, screen_width, area.x, area.y, area.width, area.height))
            << "the saved area's pixels differ from the screen's";
        earlier = &snip.screen;
    }

    // Escape cancels a third: the overlay goes and nothing more is saved. A key pressed before the shown
    // overlay has the focus goes elsewhere, so Escape is pressed until the overlay goes.
    testing::xdotool(display, {"key", "ctrl+shift+s"});
    ASSERT_TRUE(wait_until([&] { return shown_window(display, "Quorvale screenshot").has_value(); }, 20s))
        << log();
    EXPECT_TRUE(wait_until(
        [&] {
            testing::xdotool(display, {"key", "Escape"});
            return wait_until([&] { return !shown_window(display, "Quorvale screenshot").has_value(); }, 2s);
        },
        20s));
    EXPECT_TRUE(wait_until([&] { return shown_window(display, "Quorvale recording").has_value(); }, 10s));
    EXPECT_EQ(saved_shots(session.home()).size(), shots.size());

    // The quick-start shortcut stops the recording, and the pill goes.
    testing::xdotool(display, {"key", "ctrl+shift+space"});
    EXPECT_TRUE(wait_until([&] { return !shown_window(display, "Quorvale recording").has_value(); }, 20s))
        << log();
    program->stop();
}

}  // namespace
}  // namespace quorvale::app
