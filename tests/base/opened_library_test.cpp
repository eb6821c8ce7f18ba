/*
 * Checks calls into a library opened at run time: arguments and results pass through unchanged,
 * and a missing library or function ends the program with a report. A small struct names the
 * library to open and the words used for it in that report.
 */
#include "base/opened_library.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace quorvale::base {
namespace {

struct Libc {
    static constexpr const char* soname = "libc.so.6";
    static constexpr const char* description = "the C library";
};
struct Absent {
    static constexpr const char* soname = "libquorvale-absent.so.7";
    static constexpr const char* description = "the absent library";
};

TEST(OpenedLibrary, AFunctionIsCalledInTheLibraryWithEveryArgumentAndGivesItsResult) {
    // The extra parentheses keep the macro from splitting its arguments at the template's comma.
    // In base 16, "ff" is 15 * 16 + 15 = 255.
    EXPECT_EQ((call_opened<Libc, &std::strtol>("strtol", "ff", nullptr, 16)), 255);
    EXPECT_EQ((call_opened<Libc, &std::strtol>("strtol", "-17", nullptr, 10)), -17);
    char* end = nullptr;
    const char* text = "12 and more";
    const long read = QUORVALE_CALL_OPENED(Libc, strtol, text, &end, 10);
    EXPECT_EQ(read, 12);
    EXPECT_EQ(end, text + 2);
}

TEST(OpenedLibrary, AMissingLibraryOrFunctionStopsTheProgramSayingWhatIsMissingAndToReinstall) {
    // The threadsafe style runs the test binary anew for each death check instead of carrying on
    // from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each function is looked up once, by its declaration: none of these is called elsewhere in the tests.
    struct Case {
        std::string name;
        std::function<void()> call;
        std::string report;  // a regular expression
    };
    // The pointer to atoi supplies the signature, while the lookup goes by the name given.
    const Case cases[] = {
        {"no library", [] { (void)call_opened<Absent, &std::strtol>("strtol", "1", nullptr, 10); },
         "Quorvale cannot load the absent library \\(libquorvale-absent\\.so\\.7: .*\\); reinstall the "
         "program's package\\."},
        {"no function", [] { (void)call_opened<Libc, &std::atoi>("quorvale_absent", "1"); },
         "Quorvale cannot load the C library \\(libc\\.so\\.6 has no quorvale_absent\\); reinstall the "
         "program's package\\."},
    };
    for (const auto& c : cases) {
        EXPECT_DEATH(c.call(), c.report) << c.name;
    }
}

}  // namespace
}  // namespace quorvale::base
