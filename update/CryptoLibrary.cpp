/*
 * Binds each EVP function the header lists from libcrypto on first use; std::call_once runs the
 * binding once per process.
 */
#include "update/CryptoLibrary.h"

#include "platform/SystemLibrary.h"

#include <mutex>

void Crypto::load()
{
    static std::once_flag once;
    std::call_once(once, [] {
#define ZORVAN_CRYPTO_ENTRY(name) {reinterpret_cast<void **>(&Crypto::name), "EVP_" #name},
        BindSystemLibrary(ZORVAN_CRYPTO_SONAME, {ZORVAN_CRYPTO_FUNCTIONS(ZORVAN_CRYPTO_ENTRY)});
#undef ZORVAN_CRYPTO_ENTRY
    });
}
