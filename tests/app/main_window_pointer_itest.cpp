// The main window in the real shell under a private Xvfb, used with a real pointer and keyboard (xdotool):
// the edit menu of text fields and what a right-click does after it, the keyboard focus in the in-window
// menu, and the veil over the window while the settings window is open.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_commands.hpp"
#include "app/main_window_desktop.hpp"
#include "app/real_program.hpp"
#include "app/startup.hpp"
#include "app/web_asset_table.hpp"
#include "app/worker_pool.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "platform/linux/x11_connection.hpp"
#include "support/desktop_session.hpp"
#include "support/gtk_page_probe.hpp"
#include "support/run_program.hpp"
#include "support/time_limits.hpp"
#include "support/wait_until.hpp"
#include "support/xdotool.hpp"

namespace quorvale::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using testing_page::wait_in_main;

// Pop-up windows (menus, tooltips) on the screen: viewable windows that the window manager would not frame.
int popups_shown(const platform::X11Connection& x) {
    xcb_connection_t* c = x.get();
    platform::XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, x.root()), nullptr));
    if (!tree) {
        return -1;
    }
    int shown = 0;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int index = 0; index < xcb_query_tree_children_length(tree.get()); ++index) {
        platform::XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[index]), nullptr));
        if (attributes && attributes->override_redirect != 0 &&
            attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
            xcb_get_geometry_cookie_t cookie = xcb_get_geometry(c, children[index]);
            platform::XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, cookie, nullptr));
            // GTK keeps 1 × 1 helper windows mapped off the screen.
            if (geometry && geometry->width > 1 && geometry->height > 1) {
                ++shown;
            }
        }
    }
    return shown;
}

// The centre of the element, in the page's pixels: "x y", or "" when there is none.
std::string centre_of(const std::string& selector) {
    return "const r = document.querySelector('" + selector +
           "')?.getBoundingClientRect(); return r ? 'at ' + Math.round(r.left + r.width / 2) + ' ' +"
           " Math.round(r.top + r.height / 2) : ''";
}

struct Point {
    int x = 0;
    int y = 0;
};

std::optional<Point> parse_point(const std::string& answer) {
    std::istringstream in(answer);
    std::string word;
    Point point;
    if (in >> word >> point.x >> point.y && word == "at") {
        return point;
    }
    return std::nullopt;
}

// The main window on a desktop with two projects, "Work" active; the body runs on a thread of its own with
// the shell's handle and the main window's X id, while the program runs.
class MainWindowPointer : public ::testing::Test {
protected:
    void SetUp() override {
        if (session_.problem()) {
            GTEST_SKIP() << *session_.problem();
        }
        if (!testing::program_available("xdotool")) {
            GTEST_SKIP() << "xdotool is not installed";
        }
        testing_page::write_work_and_clients(session_.home());
    }

    void run(const std::function<void(platform::Shell&)>& body) {
        RealProgram program(session_.home(), embedded_web_assets());
        std::jthread driver([&] {
            const platform::ShellHandle shell = program.probe->wait(testing::scaled(30s));
            if (!shell) {
                return;
            }
            started_ = testing_page::show_main_at_work(*shell);
            const auto found = testing::xdotool(session_.display(), {"search", "--name", "^Quorvale$"});
            std::istringstream ids(found.out);
            ids >> window_;
            if (started_.find("Work") != std::string::npos && !window_.empty()) {
                body(*shell);
            }
            program.pool->spawn([shell] { quit_app(*shell); });
        });
        EXPECT_EQ(app_run(std::move(program.parts)), 0);
        driver.join();
        EXPECT_NE(started_.find("Work"), std::string::npos) << started_;
        EXPECT_FALSE(window_.empty()) << "no window named Quorvale";
    }

    // A real click of the button (1 left, 3 right) at the middle of the element.
    bool click(platform::Shell& shell, const std::string& selector, int button) {
        const auto point = parse_point(wait_in_main(shell, centre_of(selector), "at "));
        if (!point) {
            return false;
        }
        testing::xdotool(session_.display(), {"mousemove", "--window", window_, std::to_string(point->x),
                                              std::to_string(point->y)});
        testing::xdotool(session_.display(), {"click", std::to_string(button)});
        return true;
    }

    void key(const std::string& name) { testing::xdotool(session_.display(), {"key", name}); }

    const std::string& display() const { return session_.display(); }

private:
    testing::DesktopSession session_;
    std::string started_;
    std::string window_;
};

TEST_F(MainWindowPointer, AfterTheEditMenuARightClickElsewhereShowsNoMenuAndTheNextClickActs) {
    bool edit_menu = false;
    bool closed = false;
    bool no_menu = false;
    std::string viewer_released;
    std::string opened;
    std::string presses;
    std::string chosen;
    run([&](platform::Shell& shell) {
        auto x = platform::X11Connection::open(display());
        ASSERT_TRUE(x.has_value());
        ASSERT_TRUE(click(shell, "#search", 3));
        edit_menu = testing::wait_until([&] { return popups_shown(*x) > 0; }, 10s, 50ms);
        key("Escape");
        closed = testing::wait_until([&] { return popups_shown(*x) == 0; }, 10s, 50ms);
        // The edit menu may have taken the release of the button that opened it; the page must still see
        // each later press begin and end.
        (void)testing::evaluate_in_page(shell, "main", R"(
            window.rightPresses = 0;
            window.viewerReleased = false;
            document.addEventListener('pointerdown', (e) => { if (e.button === 2) window.rightPresses += 1; }, true);
            document.addEventListener('pointerup', (e) => {
                if (e.button === 2 && e.target.closest('#viewer')) window.viewerReleased = true;
            }, true);
            return '')");
        // Empty space of the viewer, then a project row: neither is text. The row is pressed once the page
        // is done with the first right-click: WebKit drops presses while it asks the shell for a menu.
        ASSERT_TRUE(click(shell, "#viewer", 3));
        viewer_released = wait_in_main(shell, "return window.viewerReleased ? 'released' : ''", "released");
        ASSERT_TRUE(click(shell, ".proj .name[data-project=\"Clients\"]", 3));
        // Once the page has answered the row's right-click with its own menu, a native menu would be up too.
        opened = wait_in_main(shell, "return document.querySelector('.menu [data-id=\"rename\"]') ? 'open' : ''",
                              "open");
        no_menu = popups_shown(*x) == 0;
        presses = wait_in_main(shell, "return String(window.rightPresses)", "2");
        // The row's own menu (in the page) is open; its first entry is chosen with the next click.
        ASSERT_TRUE(click(shell, ".menu [data-id=\"rename\"]", 1));
        chosen = wait_in_main(shell, "return document.querySelector('#dialog-title')?.textContent ?? ''",
                              "Rename project");
        key("Escape");
    });
    EXPECT_TRUE(edit_menu) << "no edit menu on the search field";
    EXPECT_TRUE(closed) << "Escape left the edit menu open";
    EXPECT_EQ(viewer_released, "released") << "the page saw no release of the right-click on the viewer";
    EXPECT_EQ(opened, "open") << "the project row's right-click opened no menu";
    EXPECT_EQ(presses, "2") << "the page saw no pointerdown for the right presses after the edit menu";
    EXPECT_TRUE(no_menu) << "a native menu showed on empty space or on a project row";
    EXPECT_EQ(chosen, "Rename project") << "the click on Rename… was swallowed";
}

TEST_F(MainWindowPointer, TheKeyboardFocusInTheMenuIsShownInTheThirdSurfaceColour) {
    std::string shown;
    run([&](platform::Shell& shell) {
        ASSERT_TRUE(click(shell, "#open-settings", 1));
        wait_in_main(shell, "return document.activeElement?.getAttribute('data-id') ?? ''", "settings");
        key("Down");
        shown = wait_in_main(shell, R"(
            const item = document.activeElement;
            const probe = document.body.appendChild(document.createElement('span'));
            probe.style.background = 'var(--surface-3)';
            const wanted = getComputedStyle(probe).backgroundColor;
            probe.remove();
            const id = item?.getAttribute('data-id');
            return id + ' ' + (getComputedStyle(item).backgroundColor === wanted ? 'highlighted' : 'plain');)",
                             "highlighted");
        key("Escape");
    });
    EXPECT_EQ(shown, "welcome highlighted");
}

TEST_F(MainWindowPointer, APressOnTheVeilBringsTheSettingsWindowForward) {
    bool veiled = false;
    bool main_focused = false;
    bool settings_forward = false;
    run([&](platform::Shell& shell) {
        (void)testing::evaluate_in_page(shell, "main",
                                        "document.querySelector('#open-settings').click(); return ''");
        wait_in_main(shell, R"(
            const item = document.querySelector('.menu [data-id="settings"]');
            item?.click();
            return item ? 'chosen' : '';)",
                     "chosen");
        veiled = wait_in_main(shell, "return document.querySelector('#settings-scrim') ? 'veiled' : ''",
                              "veiled") == "veiled";
        ASSERT_TRUE(
            testing::wait_until([&] { return shell.window_visible("settings").value_or(false); }, 10s, 50ms));
        (void)shell.focus_window("main");
        main_focused =
            testing::wait_until([&] { return shell.window_focused("main").value_or(false); }, 10s, 50ms);
        ASSERT_TRUE(click(shell, "#viewer", 1));
        settings_forward =
            testing::wait_until([&] { return shell.window_focused("settings").value_or(false); }, 10s, 50ms);
    });
    EXPECT_TRUE(veiled) << "no veil while the settings window is open";
    EXPECT_TRUE(main_focused) << "the main window could not take the focus";
    EXPECT_TRUE(settings_forward) << "the press on the veil did not bring the settings window forward";
}

}  // namespace
}  // namespace quorvale::app
