/*
 * Signs a file of 100,003 bytes with the minisign command and lets the library's own parser and
 * verifier judge the result, so both sides are held to the same format. SetUp makes two key pairs
 * and writes the content; the tests sign it, spoil one piece where a refusal is wanted, and pass
 * key, signature and content through verify(). Where the command is missing, the tests are
 * skipped.
 */
#include <gtest/gtest.h>

#include "net/update/minisign.hpp"
#include "support/minisign_cli.hpp"
#include "support/tar_builder.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::net::update {
namespace {

// Signatures made by the minisign command, checked by ours.
class MinisignAgreement : public ::testing::Test {
protected:
    void SetUp() override {
        keys_ = testing::make_minisign_keys(dir_ / "keys");
        other_ = testing::make_minisign_keys(dir_ / "other");
        if (!keys_ || !other_) {
            GTEST_SKIP() << "the minisign command is not available";
        }
        testing::write_file(file_, content_);
    }

    // A parse failure comes back as the error, the key's before the signature's when both are bad,
    // so a test can compare one text whichever step refused.
    ServiceResult<void> verify(const std::string& key_text, const std::string& signature_text,
                               const std::string& content) const {
        const auto key = parse_minisign_key(key_text);
        const auto signature = parse_minisign_signature(signature_text);
        if (!key || !signature) {
            return std::unexpected(key ? signature.error() : key.error());
        }
        return verify_minisign(*key, *signature, testing::as_bytes(content));
    }

    testing::TempDir dir_;
    std::optional<testing::MinisignKeyPair> keys_;
    std::optional<testing::MinisignKeyPair> other_;
    std::string content_ = std::string(100'000, 'q') + "end";
    // Built from dir_, so it must stay declared after it.
    std::filesystem::path file_ = dir_ / "package.tar";
};

TEST_F(MinisignAgreement, PrehashedAndLegacySignaturesOfTheContentPass) {
    // Minisign signs either a hash of the file or, in legacy mode, the file itself; both forms
    // must verify.
    for (const bool legacy : {false, true}) {
        const auto signature = testing::minisign_sign(*keys_, file_, legacy);
        ASSERT_TRUE(signature);
        EXPECT_EQ(parse_minisign_signature(*signature)->prehashed, !legacy);
        EXPECT_TRUE(verify(keys_->public_text, *signature, content_)) << "legacy " << legacy;
        // The key also reads from its base64 line alone, as a build setting gives it.
        const std::string key_line = keys_->public_text.substr(keys_->public_text.find('\n') + 1);
        EXPECT_TRUE(verify(key_line, *signature, content_));

        std::string changed = content_;
        changed[5000] = 'x';
        EXPECT_EQ(verify(keys_->public_text, *signature, changed).error().text,
                  "the package signature does not match the package");
        EXPECT_EQ(verify(keys_->public_text, *signature, content_.substr(0, 50'000)).error().text,
                  "the package signature does not match the package");
    }
}

TEST_F(MinisignAgreement, AnotherKeysSignatureIsRefused) {
    const auto signature = testing::minisign_sign(*other_, file_);
    ASSERT_TRUE(signature);
    EXPECT_EQ(verify(keys_->public_text, *signature, content_).error().text,
              "the package was signed with another key");
}

TEST_F(MinisignAgreement, ChangedTrustedCommentIsRefused) {
    std::string signature = *testing::minisign_sign(*keys_, file_, false, "release 1.2.0");
    // Both texts are 13 characters long, so the four lines keep their form and only the trusted
    // comment changes; the refusal has to come from the signature over that comment.
    signature.replace(signature.find("release 1.2.0"), 13, "release 9.9.9");
    EXPECT_EQ(verify(keys_->public_text, signature, content_).error().text,
              "the trusted comment of the package signature does not match");
}

}  // namespace
}  // namespace quorvale::net::update
