#include "platform/linux/xdg_autostart.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quorvale::platform {
namespace {

TEST(XdgAutostart, AnEntryStartsTheProgramAndGoesAgain) {
    testing::TempDir folder;
    const XdgAutostart autostart(folder.path() / "autostart", "/opt/Quor vale/bin/quorvale");
    EXPECT_EQ(autostart.enabled().value(), false);
    ASSERT_TRUE(autostart.set(true).has_value());
    EXPECT_EQ(autostart.enabled().value(), true);
    const std::string entry = testing::read_file(autostart.entry_file());
    EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\nName=Quorvale\n"), std::string::npos);
    EXPECT_NE(entry.find("Exec=\"/opt/Quor vale/bin/quorvale\"\n"), std::string::npos);
    ASSERT_TRUE(autostart.set(true).has_value());  // again: still one entry
    ASSERT_TRUE(autostart.set(false).has_value());
    EXPECT_EQ(autostart.enabled().value(), false);
    EXPECT_TRUE(autostart.set(false).has_value());  // nothing to remove is no failure
}

TEST(XdgAutostart, ReservedCharactersOfThePathAreEscaped) {
    // Quote, backquote, dollar and backslash are escaped for the Exec line, then backslashes once more
    // for the string value.
    EXPECT_NE(autostart_entry("/a\"b`c$d\\e").find(R"(Exec="/a\\"b\\`c\\$d\\\\e")"), std::string::npos);
}

}  // namespace
}  // namespace quorvale::platform
