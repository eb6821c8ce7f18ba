#include "text/case_mapping.hpp"

#include <gtest/gtest.h>

namespace quorvale::text {
namespace {

TEST(CaseMapping, UsesFullMappings) {
    EXPECT_EQ(to_lower("WORK Notes"), "work notes");
    EXPECT_EQ(to_lower("\xC4\xB0"), "i\xCC\x87");  // İ becomes two characters
    EXPECT_EQ(to_upper("stra\xC3\x9F"
                       "e"),
              "STRASSE");
    EXPECT_EQ(to_lower("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");  // final sigma at the end of a word
    EXPECT_EQ(to_upper("\xC4\xB1"), "I");                         // dotless i, no Turkish rules
}

}  // namespace
}  // namespace quorvale::text
