/*
 * Table test of content_range_start(), which takes the first byte position from a raw
 * Content-Range header line and gives nullopt for other headers and other forms.
 */
#include "net/content_range.hpp"

#include <gtest/gtest.h>

namespace quorvale::net {
namespace {

TEST(ContentRange, ReadsTheFirstByteOfAPartialAnswerOnly) {
    struct Case {
        std::string_view line;
        std::optional<std::uint64_t> start;
    };
    // 18446744073709551615 is the largest 64-bit value and still passes; one more must give
    // nullopt, not wrap to 0. The start is not checked against the end, which is 1 in that line.
    const Case cases[] = {
        {"Content-Range: bytes 100-999/1000\r\n", 100},
        {"content-range:bytes 0-0/*\r\n", 0},
        {"CONTENT-RANGE: \tbytes 18446744073709551615-1/2", 18446744073709551615ULL},
        {"Content-Range: bytes 18446744073709551616-1/2", std::nullopt},  // does not fit
        {"Content-Range: bytes */1000", std::nullopt},                    // an unsatisfied range
        {"Content-Range: items 1-2/3", std::nullopt},
        {"Content-Range: bytes -5/10", std::nullopt},
        {"Content-Range: bytes 12", std::nullopt},
        {"Content-Ranges: bytes 1-2/3", std::nullopt},
        {"Content-Length: 12", std::nullopt},
        {"Content-Rang", std::nullopt},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(content_range_start(each.line), each.start) << each.line;
    }
}

}  // namespace
}  // namespace quorvale::net
