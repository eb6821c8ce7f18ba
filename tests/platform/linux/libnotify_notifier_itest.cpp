/*
 * Points the session bus address at a private bus and checks that a notification nobody can
 * display comes back as a result without a value, not as an exception.
 */
#include "platform/linux/libnotify_notifier.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/dbus_daemon.hpp"

namespace quorvale::platform {
namespace {

TEST(LibnotifyNotifier, WithoutANotificationDaemonShowFailsAsAValue) {
    testing::PrivateDbusDaemon bus;
    if (!bus.running()) {
        GTEST_SKIP() << "dbus-daemon could not be started";
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    auto notifier = make_libnotify_notifier();
    const auto shown = notifier->show("Summary ready", "Work \u00b7 20250305-0907");
    EXPECT_FALSE(shown.has_value());
    // The same notifier is used again, so one failed call must not break the next.
    EXPECT_FALSE(notifier->show("again", "still no daemon").has_value());
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace quorvale::platform
