#include "library/share/mail_link.hpp"

#include <gtest/gtest.h>

namespace quorvale::library::share {
namespace {

std::string body_of(const std::string& url) { return url.substr(url.find("&body=") + 6); }

TEST(PercentEncode, KeepsOnlyUnreservedAscii) {
    EXPECT_EQ(percent_encode("aZ09-._~"), "aZ09-._~");
    EXPECT_EQ(percent_encode("a b&c=d/e?"), "a%20b%26c%3Dd%2Fe%3F");
    EXPECT_EQ(percent_encode("caf\u00E9 \u2026"), "caf%C3%A9%20%E2%80%A6");
    EXPECT_EQ(percent_encode(std::string("\0\r\n", 3)), "%00%0D%0A");
}

TEST(BuildMailtoUrl, SubjectBodyLineBreaksAndTheLengthCut) {
    EXPECT_EQ(build_mailto_url(" Weekly: notes ", "  line one\nline two\r\nthree\rfour \n"),
              "mailto:?subject=%20Weekly%3A%20notes%20&body=line%20one%0D%0Aline%20two%0D%0Athree%0Dfour");

    // Exactly 1600 encoded bytes: kept whole.
    const std::string exact(1600, 'a');
    EXPECT_EQ(body_of(build_mailto_url("s", exact)), exact);
    // One word longer than the limit: nothing but the ellipsis.
    EXPECT_EQ(body_of(build_mailto_url("s", std::string(1601, 'a'))), "%E2%80%A6");

    // Cut after the last whole word that fits with the ellipsis (each "word " is 7 bytes encoded).
    std::string words;
    for (int index = 0; index < 300; ++index) {
        words += "word ";
    }
    const std::string cut = body_of(build_mailto_url("s", words));
    EXPECT_LE(cut.size(), 1600u);
    EXPECT_TRUE(cut.ends_with("word%E2%80%A6")) << cut;
    EXPECT_EQ(cut.size(), 227 * 4 + 226 * 3 + 9);  // 227 pieces fit; the last one's space is trimmed

    // Multi-byte characters are never split: the cut falls between pieces.
    std::string accents;
    for (int index = 0; index < 200; ++index) {
        accents += "\u00E9\u00E9 ";
    }
    const std::string accents_cut = body_of(build_mailto_url("s", accents));
    EXPECT_TRUE(accents_cut.ends_with("%C3%A9%C3%A9%E2%80%A6")) << accents_cut;
}

TEST(MailBodyText, MetaLineAndTheDocumentWithoutScreenshots) {
    EXPECT_EQ(mail_body_text("Team \u00B7 Meeting", std::nullopt), "Team \u00B7 Meeting");
    EXPECT_EQ(mail_body_text("Team", "\n# Notes\n\nshot-00m01s.png\n\nText ![shot-00m02s.png](x) end\n\n"),
              "Team\n\n# Notes\n\nText  end");
}

}  // namespace
}  // namespace quorvale::library::share
