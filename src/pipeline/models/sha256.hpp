#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

// OpenSSL's digest context, kept out of this header.
struct evp_md_ctx_st;

namespace quorvale::pipeline {

// A running SHA-256 digest, fed piece by piece.
class Sha256 {
public:
    Sha256();
    void update(std::span<const char> bytes);
    // The digest as 64 lower-case hexadecimal characters; the digest is spent afterwards.
    std::string finish_hex();

private:
    struct Free {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> context_;
};

std::string sha256_hex(std::string_view bytes);

}  // namespace quorvale::pipeline
