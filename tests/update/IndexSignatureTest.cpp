/*
 * Checks the update-index trust chain. Publisher keys and signature files must be strict base64 of
 * fixed sizes. An Ed25519 signature over the exact index bytes must match any one of the trusted
 * keys. A signed index must carry a compact UTC published time and a sha256 digest on every file.
 * A per-URL store then refuses indexes older than the newest one it has accepted. The Publisher
 * helper makes signatures the way a publisher would. The refusal helper turns an expected
 * EIndexRefused into its reason so each case can be checked in one line.
 */
#include "update/IndexSignature.h"

#include "publish/PublishKeys.h"
#include "xml/XML_Utils.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>

namespace {

// Converts UTF-8 literals to QString.
QString S(const char *s) { return QString::fromUtf8(s); }

// A key pair as a publisher holds it, and the line a client file carries.
struct Publisher {
    // Each Publisher generates its own key, so current, next and stranger never share one.
    TPrivateKey key = GenerateKey();
    // The key goes through the same text line and parser that a client file uses, so a format
    // mismatch between the two would show here.
    QByteArray publicKey() const { return ParseUpdateKey(PublicKeyLine(key.get())); }
    // Base64 of the signature plus a newline, as a signature file is written.
    QByteArray signatureFile(const QByteArray &index) const { return SignBytes(key.get(), index).toBase64() + '\n'; }
};

// Returns the refusal reason and fills message when asked. If f returns normally, it records a
// failure and returns -1, which matches no reason, so the caller's check fails too.
EIndexRefused::TReason refusal(const std::function<void()> &f, QString *message = nullptr)
{
    try {
        f();
    } catch (const EIndexRefused &e) {
        if (message)
            *message = e.message();
        return e.Reason();
    }
    ADD_FAILURE() << "not refused";
    return EIndexRefused::TReason(-1);
}

} // namespace

TEST(IndexSignature, UpdateKeysAreCanonicalBase64Of32Bytes)
{
    // A raw key of 32 bytes.
    const QByteArray raw(32, '\x5a');
    const QString good = QString::fromLatin1(raw.toBase64());
    EXPECT_EQ(ParseUpdateKey(good), raw);
    // Surrounding blanks and line ends are trimmed before parsing.
    EXPECT_EQ(ParseUpdateKey(S(" \t") + good + S("\r\n")), raw);
    const QString bad[] = {
        QString(),
        QString::fromLatin1(QByteArray(31, 'a').toBase64()),
        QString::fromLatin1(QByteArray(33, 'a').toBase64()),
        good.left(43),                         // padding missing
        good.left(42) + S("b="),               // padding bits set: another text for the same bytes
        good.left(20) + S(" ") + good.mid(20), // a blank inside
        good.left(42) + S("\u00e9="),          // not ASCII
        S("-_") + good.mid(2),                 // the URL alphabet
    };
    for (const QString &text : bad)
        EXPECT_THROW(ParseUpdateKey(text), EInvalidUpdateKey) << text.toStdString();
    // Duplicates are kept, so two equal keys give a size of 2. One bad entry fails the whole list.
    EXPECT_EQ(ParseUpdateKeys({good, good}).size(), 2);
    EXPECT_THROW(ParseUpdateKeys({good, S("x")}), EInvalidUpdateKey);
}

TEST(IndexSignature, SignatureFilesAreOneBase64TextOf64Bytes)
{
    // A raw signature of 64 bytes.
    const QByteArray raw(64, '\x01');
    const QByteArray text = raw.toBase64();
    // A trailing LF or CRLF and blanks around the text are all accepted.
    for (const QByteArray &file : {text, text + "\n", text + "\r\n", "  " + text + " \n\n"})
        EXPECT_EQ(ParseSignatureFile(file), raw);
    // Refused: empty input, 63 or 65 bytes, a second line, 2000 trailing blanks and an HTML page.
    // Only the base Exception type is required.
    for (const QByteArray &file : {QByteArray(), QByteArray(63, 'a').toBase64(), QByteArray(65, 'a').toBase64(),
                                   text + "\nsecond line", text + QByteArray(2000, ' '), QByteArray("<html>404</html>")})
        EXPECT_THROW(ParseSignatureFile(file), Exception) << file.constData();
}

TEST(IndexSignature, AnyTrustedKeyVerifiesTheExactBytes)
{
    const Publisher current, next, stranger;
    const QByteArray index = "<?xml version=\"1.0\"?>\r\n<index published=\"20261213054300Z\"/>";
    const QByteArray signature = current.signatureFile(index);
    const QString url = S("http://u/index.xml");

    // Checks the raw verifier directly on the parsed signature.
    EXPECT_TRUE(VerifyEd25519(current.publicKey(), index, ParseSignatureFile(signature)));
    EXPECT_NO_THROW(VerifyIndexSignature({current.publicKey()}, index, signature, url));
    // The order of the trusted keys does not matter, and a signature by either listed key passes.
    EXPECT_NO_THROW(VerifyIndexSignature({next.publicKey(), current.publicKey()}, index, signature, url)); // rotation
    EXPECT_NO_THROW(VerifyIndexSignature({current.publicKey(), next.publicKey()}, index, next.signatureFile(index), url));

    QByteArray changed = index;
    // Alters one byte near the end, inside the published attribute.
    changed[changed.size() - 5] = '1';
    QByteArray flipped = ParseSignatureFile(signature);
    // Flips the lowest bit of byte 10 of the raw signature.
    flipped[10] = char(flipped[10] ^ 1);
    const struct {
        const char *what;
        QList<QByteArray> keys;
        QByteArray index;
        QByteArray signature;
    } refused[] = {
        {"foreign key", {stranger.publicKey()}, index, signature},
        {"no keys at all", {}, index, signature},
        {"index changed after signing", {current.publicKey()}, changed, signature},
        {"index with a line break added", {current.publicKey()}, index + "\r\n", signature},
        {"signature changed", {current.publicKey()}, index, flipped.toBase64()},
        {"signature file empty", {current.publicKey()}, index, QByteArray()},
        {"an error page instead", {current.publicKey()}, index, "<html>Not Found</html>"},
    };
    // Every case is refused as NotTrusted, and the message names the index URL.
    for (const auto &c : refused) {
        QString message;
        EXPECT_EQ(refusal([&] { VerifyIndexSignature(c.keys, c.index, c.signature, url); }, &message),
                  EIndexRefused::NotTrusted)
            << c.what;
        EXPECT_TRUE(message.contains(url)) << message.toStdString();
    }
    // A key or signature of the wrong size is no match, never a crash.
    EXPECT_FALSE(VerifyEd25519(QByteArray(31, 'k'), index, ParseSignatureFile(signature)));
    EXPECT_FALSE(VerifyEd25519(current.publicKey(), index, QByteArray(63, 's')));
}

TEST(IndexSignature, PublishedIsACompactUtcTimeWithZ)
{
    EXPECT_EQ(ParsePublished(S("19700101000000Z")), 0);
    EXPECT_EQ(ParsePublished(S("20261213054300Z")), 1797140580);
    // Formatting the same seconds gives back the same text.
    EXPECT_EQ(FormatPublished(1797140580), S("20261213054300Z"));
    // Hours that local time skips exist in UTC.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    EXPECT_EQ(ParsePublished(S("20260329023000Z")), 1774751400);
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
    // Refused: empty text, a missing or lowercase Z, 13 or 15 digits, month 13, day 30 of month
    // 02, hour 24, minute 60, a leading blank, ISO separators and a fullwidth digit.
    for (const char *text : {"", "20261213054300", "20261213054300z", "2026121305430Z", "202612130543000Z",
                             "20261313054300Z", "20260230054300Z", "20261213244300Z", "20261213056000Z",
                             " 20261213054300Z", "2026-12-13T05:43:00Z", "２0261213054300Z"})
        EXPECT_EQ(ParsePublished(S(text)), std::nullopt) << text;
}

TEST(IndexSignature, SignedIndexesNeedPublishedAndADigestOnEveryFile)
{
    // 64 hex characters. The first file gets them in upper case, so hex case is accepted.
    const QString digest(64, QLatin1Char('a'));
    const auto index = [&](const QString &published, const QString &deepDigest) {
        return LoadXMLNodeFromString(S("<index%1><file name=\"a\" sha256=\"%2\"/><directory name=\"d\"><directory name=\"e\">"
                                       "<file name=\"b.gz\" sha256=\"%3\"/></directory></directory></index>")
                                         .arg(published, digest.toUpper(), deepDigest));
    };
    // Returns the published seconds, here 10, and accepts the nested file's digest.
    EXPECT_EQ(CheckSignedIndexContent(index(S(" published=\"19700101000010Z\""), digest), S("u")), 10);
    const QString url = S("http://u/index.xml");
    // Each refusal must name what failed: the missing attribute, the bad value, or the nested
    // file's path joined with backslashes when its digest is absent, 63 characters long or not
    // hex.
    const struct {
        QString published;
        QString deepDigest;
        const char *mentions;
    } refused[] = {
        {QString(), digest, "published"},
        {S(" published=\"yesterday\""), digest, "yesterday"},
        {S(" published=\"19700101000010Z\""), QString(), "d\\e\\b.gz"},
        {S(" published=\"19700101000010Z\""), digest.left(63), "d\\e\\b.gz"},
        {S(" published=\"19700101000010Z\""), digest.left(63) + S("g"), "d\\e\\b.gz"},
    };
    for (const auto &c : refused) {
        QString message;
        EXPECT_EQ(refusal([&] { CheckSignedIndexContent(index(c.published, c.deepDigest), url); }, &message),
                  EIndexRefused::NotTrusted);
        EXPECT_TRUE(message.contains(S(c.mentions))) << message.toStdString();
    }
}

TEST(IndexSignature, PublishedStoreRefusesOlderIndexesPerURL)
{
    QTemporaryDir dir;
    // The store file's path inside the temporary folder.
    const QString path = TPublishedStore::PathIn(dir.path() + S("/"));
    const QString pub = S("http://u/update/index.xml"), priv = S("http://u/private/x/index.xml");
    {
        // The scope ends this store before a second one opens the same file, so what it accepted
        // must persist.
        TPublishedStore store(path);
        EXPECT_EQ(store.Newest(pub), std::nullopt);
        store.Accept(pub, 2000);
        store.Accept(priv, 1000);
        store.Accept(pub, 2000); // the same index again, as at every start
    }
    TPublishedStore store(path); // what a later start reads
    EXPECT_EQ(store.Newest(pub), 2000);
    EXPECT_EQ(store.Newest(priv), 1000);
    QString message;
    // An older time is refused, and the newest value stays unchanged.
    EXPECT_EQ(refusal([&] { store.Accept(pub, 1999); }, &message), EIndexRefused::Older);
    EXPECT_TRUE(message.contains(pub));
    EXPECT_EQ(store.Newest(pub), 2000);
    // Each URL keeps its own newest time, so priv can rise while pub stays where it was.
    store.Accept(priv, 1500); // each URL on its own
    store.Accept(pub, 3000);
    EXPECT_EQ(store.Newest(pub), 3000);
    EXPECT_EQ(store.Newest(priv), 1500);

    // A damaged file protects nothing more, but blocks nothing either.
    QFile damaged(path);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Truncated XML in place of the store's contents.
    damaged.write("<update_published><index url=");
    damaged.close();
    EXPECT_EQ(store.Newest(pub), std::nullopt);
    // After the damage any time is accepted again, even one as low as 10.
    store.Accept(pub, 10);
    EXPECT_EQ(store.Newest(pub), 10);
}
