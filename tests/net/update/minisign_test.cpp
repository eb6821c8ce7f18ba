/*
 * Checks how minisign keys and signatures are parsed from text, without running the command or
 * verifying any content.
 */
#include "net/update/minisign.hpp"

#include <gtest/gtest.h>

namespace quorvale::net::update {
namespace {

// "untrusted comment" lines around base64 payloads of the right and the wrong sizes.
constexpr const char* key_line = "RWQBAgMEBQYHCAABAgMEBQYHCAABAgMEBQYHCAABAgMEBQYHCAABAgME";

TEST(MinisignText, KeyNeedsItsExactForm) {
    EXPECT_TRUE(parse_minisign_key(key_line));
    // The comment line is optional, and a CRLF ending is accepted as well as a plain newline.
    EXPECT_TRUE(
        parse_minisign_key(std::string("untrusted comment: minisign public key\r\n") + key_line + "\n"));
    // Among these are too few bytes, three bytes too many, a first line without the expected
    // prefix, and text that is not base64.
    for (const std::string& text : {std::string(), std::string("RWQB"), std::string(key_line) + "AAAA",
                                   std::string("comment\n") + key_line, std::string("not base64 !!")}) {
        EXPECT_EQ(parse_minisign_key(text).error().text, "the update key of this build cannot be read")
            << text;
    }
}

TEST(MinisignText, SignatureNeedsItsFourLines) {
    EXPECT_EQ(parse_minisign_signature("").error().text, "the package has no signature");
    EXPECT_EQ(parse_minisign_signature("\n\n").error().text, "the package has no signature");
    // Two lines are too few; four lines still fail when a payload of AAAA holds just three bytes
    // or the prefixes are missing.
    for (const std::string& text : {std::string("untrusted comment: x\nAAAA\n"),
                                   std::string("untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n"),
                                   std::string("a\nb\nc\nd\n")}) {
        EXPECT_EQ(parse_minisign_signature(text).error().text, "the package signature cannot be read")
            << text;
    }
}

}  // namespace
}  // namespace quorvale::net::update
