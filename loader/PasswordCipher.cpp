/*
 * Turns a login password into the salted Base64 text kept in the user settings, and back again.
 * Encoding pads the password behind a length character, puts fresh random salt in front,
 * RC4-scrambles the UTF-8 bytes with a key taken from SHA-1 of salt and pass phrase, and
 * Base64-encodes the result. Decoding undoes each step and cuts the password out using its length
 * character. All random bytes come from one clock-seeded engine shared behind a mutex.
 */
#include "loader/PasswordCipher.h"

#include "platform/Exceptions.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <algorithm>
#include <array>
#include <mutex>
#include <random>

namespace {

constexpr qsizetype kPaddedLength = 32;
constexpr int kRc4KeyLength = 16;

// Characters from here on cannot stand for a length: they would be surrogates
// (lost in UTF-8) or beyond.
constexpr qsizetype kMaxPasswordLength = 0xD7FF;

std::mt19937 &generator()
{
    // Seeded once, on first use, from the clock's milliseconds cut to the engine's 32-bit seed;
    // two processes started in the same millisecond draw the same bytes.
    static std::mt19937 engine(static_cast<std::mt19937::result_type>(QDateTime::currentMSecsSinceEpoch()));
    return engine;
}

std::mutex &generatorLock()
{
    // mt19937 has no locking of its own, so RandomBytes holds this lock while it draws from the
    // shared engine.
    static std::mutex lock;
    return lock;
}

QString padPassword(const QString &password)
{
    // The length travels as a single UTF-16 unit, so at most 0xD7FF characters fit.
    if (password.size() > kMaxPasswordLength)
        throw PlatformErrors::rangeCheck();
    // Example: "abc" becomes U+0003, then "abc", then 28 spaces, 32 characters in all; a
    // 40-character password becomes 41 characters with no filler.
    QString padded = QChar(static_cast<char16_t>(password.size())) + password;
    // The filler is never read back; a fixed one keeps the stored form a
    // function of password and salt only.
    if (padded.size() < kPaddedLength)
        padded.append(QString(kPaddedLength - padded.size(), QLatin1Char(' ')));
    return padded;
}

} // namespace

QString EncodePassword(const QString &password, const QString &passPhrase)
{
    return EncodePasswordWithSalt(password, RandomBytes(kPasswordSaltLength), passPhrase);
}

QString EncodePasswordWithSalt(const QString &password, const QByteArray &salt, const QString &passPhrase)
{
    return Base64Encode(EncryptWithGivenSalt(padPassword(password).toUtf8(), passPhrase, salt));
}

QString DecodePassword(const QString &stored, const QString &passPhrase)
{
    if (stored.isEmpty())
        return QString();
    const QString text = DecryptText(Base64Decode(stored), passPhrase, kPasswordSaltLength);
    // Stored data no longer than the salt decrypts to nothing and is raised here.
    if (text.isEmpty())
        throw PlatformErrors::rangeCheck();
    // The first character gives the length: for a padded "abc" it is 3, so characters 1 to 3 are
    // returned and the filler is dropped.
    return text.mid(1, text.at(0).unicode());
}

QByteArray RandomBytes(int count)
{
    // A negative count gives an empty array.
    QByteArray bytes(qMax(count, 0), Qt::Uninitialized);
    std::uniform_int_distribution<int> byte(0, 255);
    const std::lock_guard<std::mutex> guard(generatorLock());
    for (char &b : bytes)
        b = static_cast<char>(byte(generator()));
    return bytes;
}

QByteArray Sha1(const QByteArray &data)
{
    // Qt's digest: linking libcrypto for it alone would load it at every start.
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

QByteArray RC4Transform(const QByteArray &data, const QByteArray &key)
{
    if (key.isEmpty() || key.size() > 256)
        throw PlatformErrors::rangeCheck();
    std::array<unsigned char, 256> s;
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    unsigned j = 0;
    for (int i = 0; i < 256; ++i) {
        // The key repeats over the 256 steps; with a 16-byte key, step i uses key byte i % 16.
        j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xFF;
        std::swap(s[i], s[j]);
    }

    QByteArray out = data;
    unsigned i = 0;
    j = 0;
    for (char &c : out) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        // Each byte is XORed with the keystream, so running the same key over the output restores
        // the input.
        c = static_cast<char>(static_cast<unsigned char>(c) ^ s[(s[i] + s[j]) & 0xFF]);
    }
    return out;
}

QByteArray RC4Crypt(const QByteArray &data, const QByteArray &salt, const QString &passPhrase, bool encrypt)
{
    Q_UNUSED(encrypt); // a stream cipher: both directions are one keystream
    if (data.isEmpty())
        return QByteArray();
    // Reached only for non-empty data. Example: 4 salt bytes plus the phrase's UTF-8 are hashed to
    // 20 bytes, of which the first 16 become the key.
    const QByteArray key = Sha1(salt + passPhrase.toUtf8()).left(kRc4KeyLength);
    return RC4Transform(data, key);
}

QByteArray EncryptWithSalt(const QByteArray &data, const QString &passPhrase, int saltLength)
{
    return EncryptWithGivenSalt(data, passPhrase, RandomBytes(saltLength));
}

QByteArray EncryptWithGivenSalt(const QByteArray &data, const QString &passPhrase, const QByteArray &salt)
{
    // The salt stays in clear in front so that decryption can derive the same key again.
    return salt + RC4Crypt(data, salt, passPhrase, true);
}

QByteArray DecryptWithSalt(const QByteArray &data, const QString &passPhrase, int saltLength)
{
    const qsizetype length = qMax(saltLength, 0);
    // Example: with saltLength 4, bytes 0 to 3 are the salt and the rest is decrypted; input of 3
    // bytes leaves no data and gives an empty result.
    return RC4Crypt(data.mid(length), data.left(length), passPhrase, false);
}

QByteArray EncryptText(const QString &text, const QString &passPhrase, int saltLength)
{
    return EncryptWithSalt(text.toUtf8(), passPhrase, saltLength);
}

QString DecryptText(const QByteArray &data, const QString &passPhrase, int saltLength)
{
    return QString::fromUtf8(DecryptWithSalt(data, passPhrase, saltLength));
}

QString Base64Encode(const QByteArray &data)
{
    return QString::fromLatin1(data.toBase64());
}

QByteArray Base64Decode(const QString &text)
{
    // Non-Latin-1 characters must not fold into valid Base64 letters.
    for (const QChar c : text) {
        if (c.unicode() > 0x7F)
            throw EConvertError(QStringLiteral("Invalid Base64 text"));
    }
    // AbortOnBase64DecodingErrors rejects invalid characters instead of skipping them.
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        throw EConvertError(QStringLiteral("Invalid Base64 text"));
    return *result;
}
