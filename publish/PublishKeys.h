#pragma once
// The publisher's Ed25519 keys: a private key in a PEM file that only its
// owner may read, the public key as the one line a client file carries
// (Base64 of the 32 raw bytes), and signatures made with the private key.

#include <QByteArray>
#include <QString>

#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

struct TPrivateKeyDeleter {
    void operator()(EVP_PKEY *key) const;
};
using TPrivateKey = std::unique_ptr<EVP_PKEY, TPrivateKeyDeleter>;

// A new key in memory.
TPrivateKey GenerateKey();
// Writes a new key to path with mode 0600 and returns its public line. An
// existing file (a link included) is refused, never overwritten.
QString GenerateKeyFile(const QString &path);
// The private key of a PEM file; Exception when it cannot be read or is no
// Ed25519 private key.
TPrivateKey LoadPrivateKey(const QString &path);
// Base64 of the 32 raw bytes of the key's public half.
QString PublicKeyLine(EVP_PKEY *key);
// The 64-byte Ed25519 signature over bytes.
QByteArray SignBytes(EVP_PKEY *key, const QByteArray &bytes);
