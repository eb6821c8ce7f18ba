/*
 * Checks the rules for project names, most of them through a table that pairs a name with the
 * message it must produce. validate_project_name reports the first broken rule, so the order of
 * the rules is part of what is tested. The reserved-name check and the comparison that ignores
 * case are also called directly.
 */
#include "storage/project_names.hpp"

#include <gtest/gtest.h>

namespace quorvale::storage {
namespace {

// The name owns its bytes because some cases build it at run time or hold a NUL; the message can
// be a view, as it points at literals. Printing gives just the length, which keeps control and
// invalid bytes out of the test output.
struct NameCase {
    std::string name;
    std::string_view message;  // empty: the name passes
    friend std::ostream& operator<<(std::ostream& out, const NameCase& c) {
        return out << ::testing::PrintToString(c.name.size()) << "-byte name";
    }
};

class ProjectNameRules : public ::testing::TestWithParam<NameCase> {};

// A valid name must come back unchanged, neither trimmed nor refolded.
TEST_P(ProjectNameRules, FirstBrokenRuleGivesItsMessage) {
    const NameCase& c = GetParam();
    auto result = validate_project_name(c.name);
    if (c.message.empty()) {
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(*result, c.name);
    } else {
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().code(), "invalid_project_name");
        EXPECT_EQ(result.error().message(), c.message);
    }
}

// Device names are compared up to the first dot, so "aux.backup.zip" fails as "aux", and the
// message keeps the typed case; "COM0" and "LPT10" are not on the list. The templates message is
// in lower case whatever was typed. Bytes that are not UTF-8 count as invisible characters. The
// NUL case passes its length, or the string would end after "a". Literals are split before "b"
// because b is a hex digit and would join the escape.
INSTANTIATE_TEST_SUITE_P(
    Rules, ProjectNameRules,
    ::testing::Values(
        NameCase{"", "Project name is empty"},
        NameCase{" notes", "Project name must not start or end with whitespace"},
        NameCase{"notes\xE2\x80\x83", "Project name must not start or end with whitespace"},  // em space
        NameCase{std::string(64, 'a'), ""},
        NameCase{std::string(65, 'a'), "Project name is longer than 64 bytes"},
        NameCase{std::string(63, 'a') + "..", "Project name is longer than 64 bytes"},  // rule 3 comes first
        NameCase{"a/b", "Project name must not contain '/'"},
        NameCase{"a:b", "Project name must not contain ':'"},
        NameCase{"a\\b", "Project name must not contain '\\\\'"},
        NameCase{std::string("a\0b", 3), "Project name must not contain '\\0'"},
        NameCase{"a\tb", "Project name must not contain control or invisible characters"},
        NameCase{"a\xC2\x85"
                 "b",
                 "Project name must not contain control or invisible characters"},  // U+0085
        NameCase{"a\xE2\x80\x8B"
                 "b",
                 "Project name must not contain control or invisible characters"},  // ZWSP
        NameCase{"a\xC2\xAD"
                 "b",
                 "Project name must not contain control or invisible characters"},  // soft hyphen
        NameCase{"a\xEF\xBB\xBF"
                 "b",
                 "Project name must not contain control or invisible characters"},  // BOM
        NameCase{"a\tb/c",
                 "Project name must not contain control or invisible characters"},  // first char wins
        NameCase{"a..b", "Project name must not contain \"..\""},
        NameCase{".notes", "Project name must not start with a dot"},
        NameCase{"notes.", "Project name must not end with a dot"},
        NameCase{"con", "\"con\" is a reserved system name"},
        NameCase{"Con.txt", "\"Con\" is a reserved system name"},
        NameCase{"LPT9.md", "\"LPT9\" is a reserved system name"},
        NameCase{"aux.backup.zip", "\"aux\" is a reserved system name"}, NameCase{"COM0", ""},
        NameCase{"console", ""}, NameCase{"LPT10", ""}, NameCase{"Templates", "\"templates\" is reserved"},
        NameCase{"TEMPLATES", "\"templates\" is reserved"}, NameCase{"templates2", ""},
        NameCase{".templates", "Project name must not start with a dot"}, NameCase{"Caf\xC3\xA9 notes", ""},
        NameCase{"a\xFF", "Project name must not contain control or invisible characters"}));

// The whole name has to match: "com" lacks its digit and "COM1x" has a letter too many.
TEST(ReservedDeviceNames, UpperCaseFormIsCompared) {
    EXPECT_TRUE(is_reserved_device_name("nul"));
    EXPECT_TRUE(is_reserved_device_name("com1"));
    EXPECT_FALSE(is_reserved_device_name("com"));
    EXPECT_FALSE(is_reserved_device_name("COM1x"));
}

// Folding reaches beyond ASCII: C3 84 and C3 A4 are the upper and lower case a with umlaut. A
// common beginning is not enough, as "Works" shows.
TEST(NamesIgnoringCase, FullLowerCaseForms) {
    EXPECT_TRUE(names_equal_ignore_case("Work", "WORK"));
    EXPECT_TRUE(names_equal_ignore_case("\xC3\x84rger", "\xC3\xA4RGER"));
    EXPECT_FALSE(names_equal_ignore_case("Work", "Works"));
}

}  // namespace
}  // namespace quorvale::storage
