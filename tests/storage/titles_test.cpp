/*
 * Checks how a title is taken from the first line of a text that has words in it, and how a length
 * in milliseconds is written, with part seconds dropped.
 */
#include "storage/titles.hpp"

#include <gtest/gtest.h>

namespace quorvale::storage {
namespace {

TEST(FirstLineTitle, SkipsMarkdownMarkersAndBlankLines) {
    EXPECT_EQ(transcript_title("# Transcript\n\n**Alice:** Good morning\nmore"), "Alice: Good morning");
    EXPECT_EQ(first_line_title("\r\n  \n## Weekly sync \r\nbody"), "Weekly sync");
    EXPECT_EQ(first_line_title("> - * quoted item"), "quoted item");
    EXPECT_EQ(first_line_title("\xE2\x80\x83# Heading\xE2\x80\x83"), "Heading");  // em spaces are white space
    // Lines made of markers and spaces alone count as blank, so there is no title.
    EXPECT_EQ(first_line_title("\n\n#\n**\n  ** **\n"), std::nullopt);
    EXPECT_EQ(first_line_title(""), std::nullopt);
    EXPECT_EQ(transcript_title("# Transcript"), std::nullopt);
}

TEST(FirstLineTitle, LongLinesAreCutAtEightyCharacters) {
    const std::string exact(80, 'a');
    EXPECT_EQ(first_line_title(exact), exact);

    std::string long_line = std::string(79, 'b') + " " + std::string(20, 'c');
    // The first 80 characters are 79 letters and the space; the space goes before the ellipsis is
    // added.
    EXPECT_EQ(first_line_title(long_line), std::string(79, 'b') + "\u2026");  // trailing space dropped

    std::string accented;
    for (int i = 0; i < 100; ++i) {
        accented += "\xC3\xA9";  // é: two bytes, one character
    }
    // The limit counts characters, not bytes: 80 of these take 160 bytes, and none is split.
    EXPECT_EQ(first_line_title(accented), accented.substr(0, 160) + "\u2026");
}

TEST(RecordingLength, MinutesOrHours) {
    EXPECT_EQ(format_recording_length(307'000), "05:07");
    EXPECT_EQ(format_recording_length(3'599'999), "59:59");
    EXPECT_EQ(format_recording_length(3'600'000), "1:00:00");
    EXPECT_EQ(format_recording_length(37'325'000), "10:22:05");
    EXPECT_EQ(format_recording_length(0), "00:00");
}

}  // namespace
}  // namespace quorvale::storage
