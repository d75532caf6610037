/*
 * Tests the password cipher. Covered are the RC4 transform against known vectors, SHA-1, and the
 * stored password form (a random salt in front of RC4 ciphertext, Base64-encoded), with its
 * lengths, round trips and refusal of damaged input. The Base64 and random-byte helpers are also
 * tested.
 */
#include "loader/PasswordCipher.h"

#include "platform/Exceptions.h"

#include <gtest/gtest.h>

namespace {

// Same text as the default PasswordPhrase() in the loader settings tests.
const QString kPhrase = QStringLiteral("8.0275");

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

} // namespace

TEST(RC4, MatchesPublishedVectors)
{
    struct Case {
        QByteArray key;
        QByteArray plain;
        QByteArray cipher;
    };
    const Case cases[] = {
        // RFC 6229, 40-bit and 128-bit keys, keystream offsets 0 and 16.
        {hex("0102030405"), QByteArray(32, '\0'),
         hex("b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919")},
        {hex("0102030405060708090a0b0c0d0e0f10"), QByteArray(32, '\0'),
         hex("9ac7cc9a609d1ef7b2932899cde41b975248c4959014126a6e8a84f11d1a9e1c")},
        {"Key", "Plaintext", hex("bbf316e8d940af0ad3")},
        {"Secret", "Attack at dawn", hex("4543cb48deea40ac797757fb1333")},
    };
    // RC4 is its own inverse, so the same call decrypts the expected cipher back to the plain
    // text.
    for (const Case &c : cases) {
        EXPECT_EQ(RC4Transform(c.plain, c.key).toHex(), c.cipher.toHex());
        EXPECT_EQ(RC4Transform(c.cipher, c.key), c.plain);
    }
}

TEST(RC4, CryptOfEmptyDataIsEmpty)
{
    EXPECT_TRUE(RC4Crypt(QByteArray(), "salt", kPhrase, true).isEmpty());
    EXPECT_EQ(Sha1("abc").toHex(), QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d"));
}

TEST(StoredPassword, FixedSaltGivesKnownStoredForm)
{
    // Computed by an independent implementation of the format.
    EXPECT_EQ(EncodePasswordWithSalt(QStringLiteral("secret"), hex("01020304"), kPhrase),
              QStringLiteral("AQBYBLkeFd11ER1m7aDUfBdbrKQyCIASAs7fgvV9jsmDAz1s"));
    EXPECT_EQ(EncodePasswordWithSalt(QString(), hex("deadbeef"), kPhrase),
              QStringLiteral("3q2+758sZnDTO6hTsWGVKI5rM37U4Bk2OMiTWpAaS6gtj6U8"));
    EXPECT_EQ(EncodePasswordWithSalt(QStringLiteral("пароль"), hex("01020304"), QStringLiteral("other phrase")),
              QStringLiteral("AQIDBHSrKbNwLFeGaCn9x+cFsQ1fG+ryquP/E+IjtY4V1+vyvX/dA3Vo"));
    EXPECT_EQ(DecodePassword(QStringLiteral("AQBYBLkeFd11ER1m7aDUfBdbrKQyCIASAs7fgvV9jsmDAz1s"), kPhrase),
              QStringLiteral("secret"));
}

// The ciphertext holds a length character in UTF-8, the password in UTF-8, then filler up to 31
// characters. "a" gives 1+1+30=32 bytes. The six two-byte Cyrillic characters give 1+12 bytes plus
// 31−6=25 filler bytes, so the filler is counted in characters, not bytes.
TEST(StoredPassword, RoundTripsAndStoredLength)
{
    struct Case {
        QString password;
        qsizetype storedBytes; // salt + ciphertext
    };
    const Case cases[] = {
        {QString(), 4 + 32},
        {QStringLiteral("a"), 4 + 32},
        {QString(31, QLatin1Char('x')), 4 + 32}, // length char + 31: no filler
        {QString(32, QLatin1Char('y')), 4 + 33}, // not padded
        {QStringLiteral("пароль"), 4 + 1 + 12 + 25},
        {QString(300, QLatin1Char('z')), 4 + 2 + 300}, // length char needs two UTF-8 bytes
    };
    for (const Case &c : cases) {
        const QString stored = EncodePassword(c.password, kPhrase);
        EXPECT_EQ(Base64Decode(stored).size(), c.storedBytes) << c.password.size();
        EXPECT_EQ(DecodePassword(stored, kPhrase), c.password);
    }
    // The 36 bytes of salt and ciphertext for an empty password encode to 48 Base64 characters.
    EXPECT_EQ(EncodePassword(QString(), kPhrase).size(), 48);
}

// Each call draws a new salt, so two stored forms of one password differ, yet both decode.
TEST(StoredPassword, SaltMakesEachStoredFormDifferent)
{
    const QString first = EncodePassword(QStringLiteral("secret"), kPhrase);
    const QString second = EncodePassword(QStringLiteral("secret"), kPhrase);
    EXPECT_NE(first, second);
    EXPECT_EQ(DecodePassword(first, kPhrase), QStringLiteral("secret"));
    EXPECT_EQ(DecodePassword(second, kPhrase), QStringLiteral("secret"));
}

TEST(StoredPassword, DamagedStoredForms)
{
    // An empty stored form decodes to an empty password rather than throwing.
    EXPECT_EQ(DecodePassword(QString(), kPhrase), QString());
    // At most 4 bytes: only salt, nothing to decrypt.
    for (const char *stored : {"AAAA", "AAAAAA==", "AQ=="})
        EXPECT_THROW(DecodePassword(QString::fromLatin1(stored), kPhrase), ERangeError) << stored;
    // A character outside the Base64 alphabet, an inner space or data after padding raises
    // EConvertError, as does the non-ASCII letter below.
    for (const char *stored : {"!!!!", "AQID BA==", "AQIDBA=x"})
        EXPECT_THROW(DecodePassword(QString::fromLatin1(stored), kPhrase), EConvertError) << stored;
    EXPECT_THROW(DecodePassword(QStringLiteral("AQIDBÄ=="), kPhrase), EConvertError);

    // A length character promising more than there is yields what there is.
    const QByteArray shortForm = EncryptWithGivenSalt(QByteArray("\x64" "ab"), kPhrase, hex("01020304"));
    EXPECT_EQ(DecodePassword(Base64Encode(shortForm), kPhrase), QStringLiteral("ab"));

    // Another pass phrase reads garbage, not the password, and does not raise.
    const QString stored = EncodePassword(QStringLiteral("secret"), kPhrase);
    EXPECT_NE(DecodePassword(stored, QStringLiteral("other")), QStringLiteral("secret"));
}

// 0xD800 is the first surrogate code unit, which cannot stand alone as the length character.
// 0xD7FF is therefore the longest length accepted.
TEST(StoredPassword, PasswordTooLongForItsLengthCharacterIsRefused)
{
    EXPECT_THROW(EncodePassword(QString(0xD800, QLatin1Char('p')), kPhrase), ERangeError);
    const QString longest(0xD7FF, QLatin1Char('p'));
    EXPECT_EQ(DecodePassword(EncodePassword(longest, kPhrase), kPhrase), longest);
}

// EncryptText puts the given number of salt bytes in front, and the rest equals RC4Crypt keyed
// with that salt. Data no longer than the salt, here 3 bytes against 4, decrypts to nothing.
TEST(CipherHelpers, SaltedEncryptionKeepsSaltInFront)
{
    const QByteArray data = EncryptText(QStringLiteral("hello"), kPhrase, 6);
    ASSERT_EQ(data.size(), 6 + 5);
    EXPECT_EQ(data.mid(6), RC4Crypt("hello", data.left(6), kPhrase, true));
    EXPECT_EQ(DecryptText(data, kPhrase, 6), QStringLiteral("hello"));
    EXPECT_TRUE(DecryptWithSalt("abc", kPhrase, 4).isEmpty());
}

TEST(CipherHelpers, Base64)
{
    const std::pair<QByteArray, QString> cases[] = {
        {QByteArray(), QString()},
        {"f", QStringLiteral("Zg==")},
        {"fo", QStringLiteral("Zm8=")},
        {"foo", QStringLiteral("Zm9v")},
        {hex("fbff"), QStringLiteral("+/8=")},
    };
    for (const auto &[bytes, text] : cases) {
        EXPECT_EQ(Base64Encode(bytes), text);
        EXPECT_EQ(Base64Decode(text), bytes);
    }
    // Long input still encodes to one line with no breaks.
    EXPECT_FALSE(Base64Encode(QByteArray(100, 'x')).contains(QLatin1Char('\n')));
}

TEST(CipherHelpers, RandomBytes)
{
    EXPECT_TRUE(RandomBytes(0).isEmpty());
    const QByteArray a = RandomBytes(64);
    ASSERT_EQ(a.size(), 64);
    // Two 64-byte draws are expected to differ; an equal pair is practically impossible.
    EXPECT_NE(a, RandomBytes(64));
}
