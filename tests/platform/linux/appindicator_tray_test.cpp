/*
 * Checks gtk_mnemonic_label over a table of labels: an ampersand marker becomes GTK's underscore
 * marker, and a plain underscore is doubled so that GTK shows it.
 */
#include "platform/linux/appindicator_tray.hpp"

#include <gtest/gtest.h>

namespace quorvale::platform {
namespace {

TEST(GtkMnemonicLabel, AmpersandMarkersBecomeUnderscoresAndPlainUnderscoresShow) {
    // In "&&_" the pair gives one plain ampersand and the underscore is doubled, hence "&__"; an
    // ampersand with nothing after it stays.
    const std::pair<std::string, std::string> cases[] = {
        {"Open", "Open"},
        {"R&&D", "R&D"},
        {"&Quit", "_Quit"},
        {"a_b", "a__b"},
        {"&&&&", "&&"},
        {"&&_", "&__"},
        {"trailing&", "trailing&"},
        {"Start in R&&D \u00b7 Meeting", "Start in R&D \u00b7 Meeting"},
        {"", ""},
    };
    for (const auto& [label, gtk] : cases) {
        EXPECT_EQ(gtk_mnemonic_label(label), gtk) << label;
    }
}

}  // namespace
}  // namespace quorvale::platform
