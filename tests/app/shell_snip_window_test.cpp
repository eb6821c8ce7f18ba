/*
 * Drives the snip window's wrapper with a fake shell and compares the shell's log with the calls
 * made. Requests travel from the window to the shell once open has succeeded; a close travels the
 * other way, from on_window_event through the window kept in the shell's states to the function
 * set with on_closed.
 */
#include "app/shell_snip_window.hpp"

#include <gtest/gtest.h>

#include "app/window_set.hpp"
#include "app/windows.hpp"
#include "fakes/fake_blocking_pool.hpp"
#include "fakes/fake_shell.hpp"

namespace quorvale::app {
namespace {

TEST(ShellSnipWindow, BuildsTheOverlayOnceAndCarriesItsRequestsToTheShell) {
    auto shell = std::make_shared<testing::FakeShell>();
    auto window = std::make_shared<ShellSnipWindow>(shell);
    ASSERT_TRUE(window->open());
    // A second open succeeds too but builds nothing, so the expected log has a single "create
    // snip".
    ASSERT_TRUE(window->open());
    window->offer_picture("/run/frozen.png", std::make_shared<const std::string>(54, 'B'));
    window->set_position(100, 200);
    window->set_size(1920, 1080);
    window->show();
    window->focus();
    window->send_snip_open({7, "/run/frozen.png"});
    window->hide();
    window->withdraw_picture("/run/frozen.png");
    const std::vector<std::string> expected = {"create snip",
                                               "hold /run/frozen.png image/png 54",
                                               "move snip 100,200",
                                               "resize snip 1920x1080",
                                               "show snip",
                                               "focus snip",
                                               R"(emit snip snip-open {"id":7,"path":"/run/frozen.png"})",
                                               "hide snip",
                                               "withdraw /run/frozen.png"};
    EXPECT_EQ(shell->log_lines(), expected);
    EXPECT_EQ(shell->window("snip")->outer_size, (platform::PhysicalSize{1920, 1080}));
    shell->states().clear();
}

TEST(ShellSnipWindow, AFailedBuildIsReportedWithTheShellsText) {
    auto shell = std::make_shared<testing::FakeShell>();
    shell->fail_create("snip");
    auto opened = ShellSnipWindow(shell).open();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().reason, library::SnipWindow::OpenFailure::Reason::build_failed);
    EXPECT_NE(opened.error().shell_message.find("could not build snip"), std::string::npos);
}

TEST(ShellSnipWindow, TheUsersCloseReachesOnlyTheCurrentFunction) {
    auto shell = std::make_shared<testing::FakeShell>();
    auto window = std::make_shared<ShellSnipWindow>(shell);
    shell->states().manage(window);
    ASSERT_TRUE(window->open());
    testing::InlineBlockingPool pool;
    int closed = 0;
    window->on_closed([&] { ++closed; });
    on_window_event(shell, pool, window_label::snip, {platform::WindowEvent::Kind::close_requested});
    EXPECT_EQ(closed, 1);
    // The window is hidden, not destroyed, so it can still be looked up.
    EXPECT_FALSE(shell->window("snip")->visible);
    // An empty function takes the old one away; the second close then calls nothing and the count
    // stays at 1.
    window->on_closed({});
    on_window_event(shell, pool, window_label::snip, {platform::WindowEvent::Kind::close_requested});
    EXPECT_EQ(closed, 1);
    // The states hold the window, and the window was made from the shell; clearing drops the
    // states' side of that link.
    shell->states().clear();
}

}  // namespace
}  // namespace quorvale::app
