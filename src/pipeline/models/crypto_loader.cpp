// The libcrypto functions the program calls, opening the library on the first call. Linked at start,
// libcrypto costs every start-up its thousands of symbol lookups, though only a model download's digest
// uses it (see base/opened_library.hpp).

#include "base/opened_library.hpp"

// Kept out of the program's exported symbols, so that no other library binds to these.
#pragma GCC visibility push(hidden)

#include <openssl/evp.h>
#include <openssl/macros.h>
#include <openssl/opensslv.h>

namespace {

struct Libcrypto {
    static constexpr const char* soname = "libcrypto.so." OPENSSL_MSTR(OPENSSL_VERSION_MAJOR);
    static constexpr const char* description = "libcrypto";
};

}  // namespace

extern "C" {

int EVP_DigestFinal_ex(EVP_MD_CTX* context, unsigned char* digest, unsigned int* size) {
    return QUORVALE_CALL_OPENED(Libcrypto, EVP_DigestFinal_ex, context, digest, size);
}
int EVP_DigestInit_ex(EVP_MD_CTX* context, const EVP_MD* type, ENGINE* engine) {
    return QUORVALE_CALL_OPENED(Libcrypto, EVP_DigestInit_ex, context, type, engine);
}
int EVP_DigestUpdate(EVP_MD_CTX* context, const void* data, size_t size) {
    return QUORVALE_CALL_OPENED(Libcrypto, EVP_DigestUpdate, context, data, size);
}
void EVP_MD_CTX_free(EVP_MD_CTX* context) {
    QUORVALE_CALL_OPENED(Libcrypto, EVP_MD_CTX_free, context);
}
EVP_MD_CTX* EVP_MD_CTX_new(void) {
    return QUORVALE_CALL_OPENED(Libcrypto, EVP_MD_CTX_new);
}
const EVP_MD* EVP_sha256(void) {
    return QUORVALE_CALL_OPENED(Libcrypto, EVP_sha256);
}

}  // extern "C"

#pragma GCC visibility pop
