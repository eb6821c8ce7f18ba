/*
 * Checks HTML escaping, with other characters left alone.
 */
#include "text/html.hpp"

#include <gtest/gtest.h>

namespace quorvale::text {
namespace {

TEST(EscapeHtml, EscapesTheFiveSpecialCharacters) {
    EXPECT_EQ(escape_html(R"(<a href="x?a=1&b='2'">é</a>)"),
              "&lt;a href=&quot;x?a=1&amp;b=&#39;2&#39;&quot;&gt;é&lt;/a&gt;");
    // Text that already looks escaped is escaped again.
    EXPECT_EQ(escape_html("&amp;"), "&amp;amp;");
}

}  // namespace
}  // namespace quorvale::text
