/*
 * Reads minisign keys and signatures and verifies packages against them with libsodium. Both
 * parsers split the text into lines, decode base64 of an exact size and cut the result at fixed
 * offsets. Parsing proves nothing: the fields, trusted comment included, count only after
 * verify_minisign succeeds. That function compares key ids, checks the signature over the content,
 * and then checks the global signature over the first signature and the comment.
 */
#include "net/update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace quorvale::net::update {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";
constexpr std::size_t max_line = 8192;

// The lines are views into the text. A carriage return before the line feed is dropped, and so are
// blank lines at the end, so "a\r\n\n" gives the single line "a". Blank lines elsewhere stay and
// count towards the parsers' line totals.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

// The bytes of a standard base64 line when it decodes to exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view line, std::size_t size) {
    if (line.empty() || line.size() > max_line) {
        return std::nullopt;
    }
    // The spare byte lets an input that is one byte too long decode, and the length test below
    // then refuses it.
    std::vector<std::uint8_t> bytes(size + 1);
    std::size_t length = 0;
    const char* end = nullptr;
    // Because an end pointer is passed, sodium_base642bin can succeed even though it stopped at a
    // character outside the alphabet. Comparing end with the end of the line refuses such trailing
    // characters.
    if (sodium_base642bin(bytes.data(), bytes.size(), line.data(), line.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != line.data() + line.size() || length != size) {
        return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}

// The array's type sets how much is copied; the caller must make sure that N bytes can be read at
// source.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& target, const std::uint8_t* source) {
    std::memcpy(target.data(), source, N);
}

// sodium_init may be called repeatedly: it returns 1 when the library is already set up, and only
// a negative result is a failure.
bool ready_sodium() {
    return sodium_init() >= 0;
}

}  // namespace

ServiceResult<MinisignKey> parse_minisign_key(std::string_view text) {
    const std::vector<std::string_view> lines = split_lines(text);
    std::string_view line;
    if (lines.size() == 1) {
        line = lines[0];
    } else if (lines.size() == 2 && lines[0].starts_with(untrusted_prefix)) {
        line = lines[1];
    } else {
        return service_error("the update key of this build cannot be read");
    }
    // 42 bytes are 2 for the algorithm letters, 8 for the key id and 32 for the Ed25519 key, hence
    // the offsets 2 and 10 below.
    const auto bytes = decode_base64(line, 42);
    if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        return service_error("the update key of this build cannot be read");
    }
    MinisignKey key;
    copy_into(key.key_id, bytes->data() + 2);
    copy_into(key.public_key, bytes->data() + 10);
    return key;
}

ServiceResult<MinisignSignature> parse_minisign_signature(std::string_view text) {
    const std::vector<std::string_view> lines = split_lines(text);
    if (lines.empty()) {
        return service_error("the package has no signature");
    }
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) ||
        !lines[2].starts_with(trusted_prefix) || lines[2].size() > max_line) {
        return service_error("the package signature cannot be read");
    }
    // 74 bytes are 2 algorithm letters, the 8-byte key id and the 64-byte signature. The global
    // signature is a bare 64 bytes without a header.
    const auto signature = decode_base64(lines[1], 74);
    const auto global = decode_base64(lines[3], 64);
    if (!signature || !global || (*signature)[0] != 'E' ||
        ((*signature)[1] != 'D' && (*signature)[1] != 'd')) {
        return service_error("the package signature cannot be read");
    }
    MinisignSignature parsed;
    // "D" marks a signature over the content's digest, "d" one over the content itself;
    // verify_minisign branches on this.
    parsed.prehashed = (*signature)[1] == 'D';
    copy_into(parsed.key_id, signature->data() + 2);
    copy_into(parsed.signature, signature->data() + 10);
    // The prefix, with its final space, is not part of the signed bytes, so exactly the rest of
    // the line must be kept for the global signature to match.
    parsed.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    copy_into(parsed.global_signature, global->data());
    return parsed;
}

ServiceResult<void> verify_minisign(const MinisignKey& key, const MinisignSignature& signature,
                                    std::span<const std::uint8_t> content) {
    if (!ready_sodium()) {
        return service_error("the package signature cannot be checked");
    }
    // Comparing ids first gives a clearer message for a wrong key. The proof itself comes from the
    // Ed25519 checks below.
    if (signature.key_id != key.key_id) {
        return service_error("the package was signed with another key");
    }
    int verdict = 0;
    if (signature.prehashed) {
        // An unkeyed digest of the maximum size, 64 bytes, is BLAKE2b-512. The signer hashed the
        // same way, so another size would make valid signatures fail.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), content.data(), content.size(), nullptr, 0);
        verdict = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                              key.public_key.data());
    } else {
        verdict = crypto_sign_verify_detached(signature.signature.data(), content.data(), content.size(),
                                              key.public_key.data());
    }
    if (verdict != 0) {
        return service_error("the package signature does not match the package");
    }
    // The signature must come before the comment: a 30-byte comment gives 64 + 30 = 94 signed
    // bytes. This ties the comment to this one signature, so it cannot be paired with another
    // package's.
    std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
    signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                          signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(),
                                    signed_comment.size(), key.public_key.data()) != 0) {
        return service_error("the trusted comment of the package signature does not match");
    }
    return {};
}

}  // namespace quorvale::net::update
