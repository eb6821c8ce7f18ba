/*
 * Checks that the login item turns the program's autostart entry on and off and puts its own
 * wording in front of the service's errors. The fixture points XDG_CONFIG_HOME at a temporary
 * folder before a test builds its autostart service, and puts the old value back afterwards. The
 * item reaches the service only through two callbacks, one to read and one to set, so a test can
 * use the real service or replace it with lambdas that fail.
 */
#include "app/login_item.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/linux/xdg_autostart.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::app {
namespace {

// The program's own autostart service, in a configuration folder of the test's.
class LoginItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // Copied into a string because the pointer from getenv may no longer be valid after the
        // setenv below.
        saved_ = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    }
    void TearDown() override {
        if (saved_) {
            setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        } else {
            // A variable that was unset is removed again, as an empty value is not the same as
            // none.
            unsetenv("XDG_CONFIG_HOME");
        }
    }

    // The callbacks hold a reference to the service, so it must outlive the item; the tests
    // declare it first for that reason.
    ServiceLoginItem item_over(const platform::XdgAutostart& autostart) {
        return ServiceLoginItem([&autostart] { return autostart.enabled(); },
                                [&autostart](bool enabled) { return autostart.set(enabled); });
    }

    testing::TempDir config;
    std::optional<std::string> saved_;
};

TEST_F(LoginItemTest, TurnsOpeningAtLoginOnAndOffThroughTheAutostartEntry) {
    const platform::XdgAutostart autostart;
    ServiceLoginItem item = item_over(autostart);
    const std::filesystem::path entry = config.path() / "autostart" / "quorvale.desktop";
    EXPECT_FALSE(item.is_enabled().value());
    // There is no entry to remove yet, and that must still count as success.
    ASSERT_TRUE(item.set_enabled(false));  // off while off
    ASSERT_TRUE(item.set_enabled(true));
    EXPECT_TRUE(std::filesystem::is_regular_file(entry));
    EXPECT_TRUE(item.is_enabled().value());
    ASSERT_TRUE(item.set_enabled(true));  // on while on
    ASSERT_TRUE(item.set_enabled(false));
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(item.is_enabled().value());
}

TEST_F(LoginItemTest, FailuresNameTheDirectionAndTheServicesText) {
    // A file where the autostart folder should be: nothing can be read or written below it.
    testing::write_file(config.path() / "autostart", "not a folder");
    const platform::XdgAutostart autostart;
    ServiceLoginItem item = item_over(autostart);

    // Reading has to report the error too: answering "off" here would hide that the state is
    // unknown.
    auto read = item.is_enabled();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code(), "io_error");
    EXPECT_TRUE(read.error().message().starts_with("Could not read the login item: "))
        << read.error().message();

    auto on = item.set_enabled(true);
    ASSERT_FALSE(on);
    EXPECT_EQ(on.error().code(), "io_error");
    EXPECT_TRUE(on.error().message().starts_with("Could not turn on opening at login: "))
        << on.error().message();

    // A service with a known error text lets the whole message be compared, where the real
    // service's text above is only checked by its beginning.
    ServiceLoginItem refusing(
        [] { return base::Result<bool>(false); },
        [](bool) -> base::Status { return base::fail(base::io_error("PermissionDenied")); });
    EXPECT_EQ(refusing.set_enabled(false).error().message(),
              "Could not turn off opening at login: PermissionDenied");
}

}  // namespace
}  // namespace quorvale::app
