#pragma once
// libcrypto bound when a download first has a check sum or an index a
// signature to verify (see platform/SystemLibrary.h): most starts never need it.

#include <openssl/evp.h>

#define ZORVAN_CRYPTO_FUNCTIONS(X) \
    X(MD_CTX_new) X(MD_CTX_free) X(DigestInit_ex) X(sha256) X(DigestUpdate) X(DigestFinal_ex) \
    X(PKEY_new_raw_public_key) X(PKEY_free) X(DigestVerifyInit) X(DigestVerify)

namespace Crypto {

#define ZORVAN_CRYPTO_POINTER(name) inline decltype(&::EVP_##name) name = nullptr;
ZORVAN_CRYPTO_FUNCTIONS(ZORVAN_CRYPTO_POINTER)
#undef ZORVAN_CRYPTO_POINTER

// Loads libcrypto and binds the functions above, once per process. Throws
// Exception when the library or a function is missing.
void load();

} // namespace Crypto
