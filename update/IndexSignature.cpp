/*
 * Decides whether an update index may be used. Keys and the signature file are accepted only as
 * canonical Base64 of exactly 32 and 64 bytes. VerifyIndexSignature then tries each key with
 * Ed25519 through the Crypto wrapper and stops at the first that verifies. CheckSignedIndexContent
 * reads the root's "published" time and walks every folder, asking a 64-digit hex sha256 of each
 * file. TPublishedStore keeps the newest accepted time per URL in an XML file that it reloads on
 * every call, so Accept refuses an older index and rewrites the file only for a newer one.
 */
#include "update/IndexSignature.h"

#include "update/CryptoLibrary.h"
#include "xml/XML_Utils.h"

#include <QDateTime>
#include <QFile>

#include <memory>
#include <vector>

namespace {

// Raw Ed25519 sizes: 32 bytes of public key, 64 of signature.
constexpr qsizetype kKeySize = 32;
constexpr qsizetype kSignatureSize = 64;
// A signature file is one short line; anything much longer is not one.
constexpr qsizetype kMaxSignatureFile = 1024;

const QString kPublished = QStringLiteral("published");
const QString kSha256 = QStringLiteral("sha256");

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Strips only these four ASCII blanks, and only at both ends; inner blanks stay and make the
// Base64 check fail.
QByteArray trimmedAscii(const QByteArray &bytes)
{
    qsizetype from = 0, to = bytes.size();
    while (from < to && isBlank(bytes[from]))
        ++from;
    while (to > from && isBlank(bytes[to - 1]))
        --to;
    return bytes.mid(from, to - from);
}

// Decodes Base64 only in its one canonical spelling, so that a value has one
// text and nothing can hide in padding bits or stray characters.
std::optional<QByteArray> canonicalBase64(const QByteArray &text, qsizetype size)
{
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // Re-encoding must give the input back. That means exactly 44 characters for 32 bytes or 88
    // for 64, with "=" padding and zero padding bits. Text with other padding bits or missing "="
    // fails here, even where decoding alone would succeed.
    if (!decoded || decoded.decoded.size() != size || decoded.decoded.toBase64() != text)
        return std::nullopt;
    return decoded.decoded;
}

bool isSha256Hex(const QString &text)
{
    // A 32-byte digest is 64 hex digits; upper-case digits are accepted as well.
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}

// These free the libcrypto objects through the same bound functions on every path, the throw in
// VerifyEd25519 included.
struct PkeyDeleter {
    void operator()(EVP_PKEY *key) const { Crypto::PKEY_free(key); }
};
struct MdDeleter {
    void operator()(EVP_MD_CTX *context) const { Crypto::MD_CTX_free(context); }
};

} // namespace

EIndexRefused::EIndexRefused(TReason reason, const QString &url, const QString &why)
    : Exception(QStringLiteral("Update index refused: ") + why + QStringLiteral("\r\nURL: ") + url),
      m_reason(reason),
      m_url(url)
{
}

QByteArray ParseUpdateKey(const QString &text)
{
    // Latin-1 turns what it cannot hold into "?", which no Base64 text contains.
    const auto key = canonicalBase64(trimmedAscii(text.toLatin1()), kKeySize);
    // The message quotes the key as given, before trimming.
    if (!key)
        throw EInvalidUpdateKey(QStringLiteral("An update key must be the Base64 text of 32 bytes: \"") + text
                                + QLatin1Char('"'));
    return *key;
}

QList<QByteArray> ParseUpdateKeys(const QStringList &texts)
{
    QList<QByteArray> keys;
    // The first bad key raises, so no partial list is ever returned.
    for (const QString &text : texts)
        keys.append(ParseUpdateKey(text));
    return keys;
}

QByteArray ParseSignatureFile(const QByteArray &file)
{
    // The size limit applies before trimming: blanks count toward the 1024 bytes.
    if (file.size() > kMaxSignatureFile)
        throw Exception(QStringLiteral("The signature file is %1 bytes long").arg(file.size()));
    const auto signature = canonicalBase64(trimmedAscii(file), kSignatureSize);
    if (!signature)
        throw Exception(QStringLiteral("The signature file is not the Base64 text of 64 bytes"));
    return *signature;
}

bool VerifyEd25519(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature)
{
    // Wrong sizes return false before libcrypto is loaded, so a malformed key only fails to match.
    if (publicKey.size() != kKeySize || signature.size() != kSignatureSize)
        return false;
    Crypto::load();
    const std::unique_ptr<EVP_PKEY, PkeyDeleter> key(Crypto::PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(publicKey.constData()), size_t(kKeySize)));
    const std::unique_ptr<EVP_MD_CTX, MdDeleter> context(Crypto::MD_CTX_new());
    // Failing to build the key or context raises instead of returning false, so it is not reported
    // as an untrusted index.
    if (!key || !context || Crypto::DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        throw Exception(QStringLiteral("Cannot prepare an Ed25519 signature check"));
    // DigestVerify returns 1 only for a match; 0 and error results both give false.
    return Crypto::DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                                size_t(signature.size()), reinterpret_cast<const unsigned char *>(message.constData()),
                                size_t(message.size()))
        == 1;
}

void VerifyIndexSignature(const QList<QByteArray> &keys, const QByteArray &index, const QByteArray &signatureFile,
                          const QString &url)
{
    QByteArray signature;
    // A malformed signature file becomes NotTrusted, with the parse message as the reason.
    try {
        signature = ParseSignatureFile(signatureFile);
    } catch (const Exception &e) {
        throw EIndexRefused(EIndexRefused::NotTrusted, url, e.message());
    }
    // One matching key is enough. With an empty key list nothing can match, and the message counts
    // 0 keys.
    for (const QByteArray &key : keys)
        if (VerifyEd25519(key, index, signature))
            return;
    throw EIndexRefused(EIndexRefused::NotTrusted, url,
                        QStringLiteral("the signature matches none of the %1 update keys").arg(keys.size()));
}

std::optional<qint64> ParsePublished(const QString &text)
{
    // Exactly 14 digits and then "Z": a lower-case "z", a sign or a space fails here, before any
    // date is built.
    if (text.size() != 15 || text[14] != QLatin1Char('Z'))
        return std::nullopt;
    for (qsizetype i = 0; i < 14; ++i)
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return std::nullopt;
    // Date and time apart: read together they would be local time, which skips or doubles hours.
    const QDate date = QDate::fromString(text.left(8), QStringLiteral("yyyyMMdd"));
    const QTime time = QTime::fromString(text.mid(8, 6), QStringLiteral("HHmmss"));
    // fromString refuses impossible values such as month 13 or hour 24 instead of rolling them
    // over, so they fail here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime utc(date, time, Qt::UTC);
    return utc.toSecsSinceEpoch();
}

QString FormatPublished(qint64 secsSinceEpoch)
{
    // Writes the same 15-character form that ParsePublished reads, so a stored time reads back
    // unchanged.
    return QDateTime::fromSecsSinceEpoch(secsSinceEpoch, Qt::UTC).toString(QStringLiteral("yyyyMMddHHmmss"))
        + QLatin1Char('Z');
}

qint64 CheckSignedIndexContent(const IXMLNodePtr &root, const QString &url)
{
    // The attribute is read again so the message shows the raw text that failed.
    const auto published = ParsePublished(root->ReadAttribute(kPublished));
    if (!published)
        throw EIndexRefused(EIndexRefused::NotTrusted, url,
                            QStringLiteral("the index has no valid \"published\" time: \"%1\"")
                                .arg(root->ReadAttribute(kPublished)));
    // Iterative: the depth of a document is not bounded here.
    std::vector<std::pair<IXMLNodePtr, QString>> pending{{root, QString()}};
    while (!pending.empty()) {
        // Copied out of the vector before pop_back, which destroys the element.
        const auto [element, prefix] = pending.back();
        pending.pop_back();
        const IXMLNodeListPtr children = element->ChildNodes();
        for (int i = 0; children && i < children->Count(); ++i) {
            const IXMLNodePtr child = children->Get(i);
            // The backslash path is built only to name a faulty file in the message.
            const QString name = prefix + child->ReadAttribute(QStringLiteral("name"));
            if (child->NodeName() == QLatin1String("directory"))
                pending.emplace_back(child, name + QLatin1Char('\\'));
            else if (child->NodeName() == QLatin1String("file") && !isSha256Hex(child->ReadAttribute(kSha256)))
                throw EIndexRefused(EIndexRefused::NotTrusted, url,
                                    QStringLiteral("the file \"%1\" has no valid sha256").arg(name));
        }
    }
    return *published;
}

// ---------------------------------------------------------------------------

namespace {

const QString kStoreRoot = QStringLiteral("update_published");
const QString kStoreEntry = QStringLiteral("index");
const QString kUrl = QStringLiteral("url");

// A missing file, unreadable XML or a different root element all yield a fresh empty store.
IXMLNodePtr loadStore(const QString &path)
{
    if (QFile::exists(path)) {
        try {
            const IXMLNodePtr root = LoadXMLNodeFromFile(path);
            if (root && root->NodeName() == kStoreRoot)
                return root;
        } catch (const Exception &) {
            // A damaged file is replaced by the next acceptance.
        }
    }
    return CreateXMLElementNode(kStoreRoot);
}

// The first entry for url, or a null pointer when none matches.
IXMLNodePtr entryOf(const IXMLNodePtr &store, const QString &url)
{
    const IXMLNodeListPtr children = store->ChildNodes();
    for (int i = 0; children && i < children->Count(); ++i)
        if (children->Get(i)->NodeName() == kStoreEntry && children->Get(i)->ReadAttribute(kUrl) == url)
            return children->Get(i);
    return {};
}

} // namespace

TPublishedStore::TPublishedStore(QString path) : m_path(std::move(path)) {}

QString TPublishedStore::PathIn(const QString &cacheRoot)
{
    return cacheRoot + QStringLiteral("update_published.xml");
}

std::optional<qint64> TPublishedStore::Newest(const QString &url) const
{
    const IXMLNodePtr entry = entryOf(loadStore(m_path), url);
    // A stored time that no longer parses reads as no value.
    return entry ? ParsePublished(entry->ReadAttribute(kPublished)) : std::nullopt;
}

void TPublishedStore::Accept(const QString &url, qint64 published)
{
    const IXMLNodePtr store = loadStore(m_path);
    IXMLNodePtr entry = entryOf(store, url);
    // An unparsable stored time counts as none, so this acceptance overwrites it.
    const auto newest = entry ? ParsePublished(entry->ReadAttribute(kPublished)) : std::nullopt;
    if (newest && published < *newest)
        throw EIndexRefused(EIndexRefused::Older, url,
                            QStringLiteral("published %1, but %2 was accepted before")
                                .arg(FormatPublished(published), FormatPublished(*newest)));
    // An equal time is accepted without rewriting the file, so the same index can be taken again.
    if (newest && published == *newest)
        return;
    if (!entry) {
        // For a new URL an entry is added; its time is written below.
        entry = store->AddChild(kStoreEntry);
        entry->WriteAttribute(kUrl, url);
    }
    // Only a newer time, or the first time for a URL, reaches this line, so a stored value never
    // decreases.
    entry->WriteAttribute(kPublished, FormatPublished(published));
    SaveXMLNodeToFile(m_path, store, true);
}
