/*
 * Makes, stores, loads and uses Ed25519 keys through OpenSSL. GenerateKeyFile creates a key,
 * writes it as unencrypted PEM into a new owner-only file and returns its public half from
 * PublicKeyLine; LoadPrivateKey reads such a file back, and SignBytes signs with the key. Crypto
 * failures become Exception with the OpenSSL reason when one is queued, and the error queue is
 * cleared so a later message does not carry a stale reason.
 */
#include "publish/PublishKeys.h"

#include "platform/Exceptions.h"

#include <QFile>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct BioDeleter {
    void operator()(BIO *bio) const { BIO_free(bio); }
};
struct MdDeleter {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

[[noreturn]] void failCrypto(const QString &what)
{
    // Only the first queued error is reported; ERR_error_string_n cuts it to fit the 256-byte
    // buffer.
    const unsigned long code = ERR_get_error();
    char reason[256] = "";
    if (code != 0)
        ERR_error_string_n(code, reason, sizeof reason);
    ERR_clear_error();
    throw Exception(what + (code != 0 ? QStringLiteral(": ") + QString::fromLatin1(reason) : QString()));
}

QByteArray pemOf(EVP_PKEY *key)
{
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
    // Written without cipher or pass phrase, so the PEM holds the key in clear.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        failCrypto(QStringLiteral("Cannot encode the key"));
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The data belongs to the BIO, so it is copied into the QByteArray before the BIO is freed.
    return QByteArray(data, qsizetype(size));
}

void writeAll(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // A write may store fewer bytes than asked; the loop continues from where it stopped and
        // retries after a signal.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            EOSError::raiseLastOSError();
        done += n;
    }
}

} // namespace

void TPrivateKeyDeleter::operator()(EVP_PKEY *key) const
{
    EVP_PKEY_free(key);
}

TPrivateKey GenerateKey()
{
    TPrivateKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key)
        failCrypto(QStringLiteral("Cannot make an Ed25519 key"));
    return key;
}

QString GenerateKeyFile(const QString &path)
{
    // The key is made and encoded before the file is opened, so a crypto failure leaves no file.
    const TPrivateKey key = GenerateKey();
    const QByteArray pem = pemOf(key.get());
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL also refuses a link in its place, even one that leads nowhere.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        throw Exception(error == EEXIST ? QStringLiteral("%1 exists already; a key is never overwritten").arg(path)
                                        : PlatformErrors::fileCreate(path, error).message());
    }
    // Any failure after the open closes and deletes the file, so no partial key is left.
    try {
        if (::fchmod(fd, 0600) != 0) // whatever the umask
            EOSError::raiseLastOSError();
        writeAll(fd, pem);
        // The key reaches the disk before it is reported as made.
        if (::fsync(fd) != 0)
            EOSError::raiseLastOSError();
    } catch (...) {
        ::close(fd);
        ::unlink(name.constData());
        throw;
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(name.constData());
        throw EOSError(error);
    }
    return PublicKeyLine(key.get());
}

TPrivateKey LoadPrivateKey(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot read the key %1: %2").arg(path, file.errorString()));
    const QByteArray pem = file.readAll();
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    // No pass phrase callback: an encrypted key fails instead of prompting.
    TPrivateKey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, [](char *, int, int, void *) { return 0; },
                                                  nullptr)
                        : nullptr);
    ERR_clear_error();
    // A readable PEM key of another type, such as RSA, is refused too.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519)
        throw Exception(QStringLiteral("%1 is no Ed25519 private key in PEM form").arg(path));
    return key;
}

QString PublicKeyLine(EVP_PKEY *key)
{
    unsigned char raw[32];
    size_t size = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &size) != 1 || size != sizeof raw)
        failCrypto(QStringLiteral("Cannot read the public key"));
    // 32 bytes give 44 base64 characters, ending in one "=".
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(raw), qsizetype(size)).toBase64());
}

QByteArray SignBytes(EVP_PKEY *key, const QByteArray &bytes)
{
    std::unique_ptr<EVP_MD_CTX, MdDeleter> context(EVP_MD_CTX_new());
    unsigned char signature[64];
    size_t size = sizeof signature;
    // Ed25519 signs in one pass with no separate digest, so the digest type is null; the signature
    // is 64 bytes.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key) != 1
        || EVP_DigestSign(context.get(), signature, &size, reinterpret_cast<const unsigned char *>(bytes.constData()),
                          size_t(bytes.size()))
            != 1)
        failCrypto(QStringLiteral("Cannot sign"));
    return QByteArray(reinterpret_cast<const char *>(signature), qsizetype(size));
}
