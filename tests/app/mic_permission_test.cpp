/*
 * Checks when the microphone counts as denied, using a map in place of a system consent store. A
 * test fills the map under keys joined as path, bar and value name, then hands the store to
 * microphone_denied, which reads it through the ConsentReader interface. The cases cover the
 * spelling of the word, the two keys where a denial can stand, and a store with nothing to read.
 */
#include "app/mic_permission.hpp"

#include <gtest/gtest.h>

#include <map>

namespace quorvale::app {
namespace {

// A consent store with the values the test sets, read by key path and value name.
class FakeConsentStore final : public ConsentReader {
public:
    std::optional<std::string> read(std::string_view key_path, std::string_view value_name) override {
        auto found = values.find(std::string(key_path) + "|" + std::string(value_name));
        if (found == values.end()) {
            return std::nullopt;
        }
        return found->second;
    }
    std::map<std::string, std::string> values;
};

const std::string own_value = std::string(microphone_consent_key) + "|Value";
const std::string non_packaged_value = std::string(microphone_consent_key) + "\\NonPackaged|Value";

TEST(MicPermission, DenyInAnyLetterCaseDeniesAndNothingElseDoes) {
    // The whole word has to match: the prefix "den", the longer "denyx" and a leading space are no
    // denial.
    const std::pair<const char*, bool> words[] = {
        {"deny", true},   {"Deny", true}, {"DENY", true}, {"dEnY", true},   {"denyx", false},
        {"allow", false}, {"", false},    {"den", false}, {" deny", false},
    };
    for (const auto& [word, denied] : words) {
        EXPECT_EQ(is_consent_denial(word), denied) << '"' << word << '"';
        FakeConsentStore store;
        store.values[own_value] = word;
        EXPECT_EQ(microphone_denied(store), denied) << '"' << word << '"';
    }
}

TEST(MicPermission, ADenialUnderNonPackagedAloneStillDenies) {
    FakeConsentStore store;
    EXPECT_FALSE(microphone_denied(store));
    store.values[non_packaged_value] = "Deny";
    EXPECT_TRUE(microphone_denied(store));
    // An Allow at the first key does not cancel the Deny under NonPackaged.
    store.values[own_value] = "Allow";
    EXPECT_TRUE(microphone_denied(store));
    store.values[non_packaged_value] = "Allow";
    EXPECT_FALSE(microphone_denied(store));
}

TEST(MicPermission, ThisDesktopHasNoConsentStoreSoTheMicrophoneIsAllowed) {
    NoConsentStore store;
    EXPECT_FALSE(microphone_denied(store));
}

}  // namespace
}  // namespace quorvale::app
