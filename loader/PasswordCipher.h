#pragma once
// The salted, scrambled form in which a saved login password is stored, and
// the digest and encoding helpers that go with it.
//
// Stored form: Base64 of salt (4 bytes) + RC4(UTF-8 of the padded password).
// The RC4 key is the first 16 bytes of SHA-1(salt + UTF-8 pass phrase). The
// scrambling keeps the password from standing in the settings file as plain
// text; it is not encryption against anyone who has the pass phrase.
//
// The cipher depends on no settings: callers pass the pass phrase, which the
// loader reads with PasswordPhrase() (loader/LoaderSettings.h).

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Salt length of the stored password form.
inline constexpr int kPasswordSaltLength = 4;

// Stored form of `password`; never empty. Raises ERangeError for a password
// too long for its length character (0xD800 code units or more).
QString EncodePassword(const QString &password, const QString &passPhrase);
// Same with a given salt: a fixed salt gives a fixed stored form.
QString EncodePasswordWithSalt(const QString &password, const QByteArray &salt, const QString &passPhrase);
// The password of a stored form; empty for an empty text. A text that
// decrypts to nothing raises ERangeError, one that is not Base64 raises
// EConvertError; a wrong pass phrase gives garbage, never an error.
QString DecodePassword(const QString &stored, const QString &passPhrase);

// `count` bytes from the process's pseudo-random generator (clock-seeded).
QByteArray RandomBytes(int count);

// RC4 over `data` with the key derived from salt and pass phrase. Encryption
// and decryption are the same keystream; `encrypt` only documents the call.
QByteArray RC4Crypt(const QByteArray &data, const QByteArray &salt, const QString &passPhrase, bool encrypt);
// Plain RC4 with the given key (1 to 256 bytes).
QByteArray RC4Transform(const QByteArray &data, const QByteArray &key);
// SHA-1 digest (20 bytes).
QByteArray Sha1(const QByteArray &data);

// Salt (fresh random bytes) followed by the RC4 of data.
QByteArray EncryptWithSalt(const QByteArray &data, const QString &passPhrase, int saltLength);
// The same with a given salt.
QByteArray EncryptWithGivenSalt(const QByteArray &data, const QString &passPhrase, const QByteArray &salt);
// Takes the first saltLength bytes as salt and decrypts the rest; data
// shorter than that decrypts to nothing.
QByteArray DecryptWithSalt(const QByteArray &data, const QString &passPhrase, int saltLength);
QByteArray EncryptText(const QString &text, const QString &passPhrase, int saltLength);
QString DecryptText(const QByteArray &data, const QString &passPhrase, int saltLength);

// Standard alphabet, "=" padding, no line breaks.
QString Base64Encode(const QByteArray &data);
// Raises EConvertError for a text that is not Base64.
QByteArray Base64Decode(const QString &text);
