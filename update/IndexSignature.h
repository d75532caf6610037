#pragma once
// Signed update indexes. When the client file names update keys, an index is
// taken only when "index.xml.sig" beside it holds an Ed25519 signature of one
// of those keys over the index bytes as received, when every file entry
// carries its SHA-256 digest, and when its "published" time is not older than
// the newest one accepted before from the same URL.

#include "platform/Exceptions.h"
#include "xml/TrevixXMLNode.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The signature file served beside each "index.xml".
inline const QString IndexSignatureSuffix = QStringLiteral(".sig");

// An update key in the client file that is no Base64 text of 32 bytes.
ZORVAN_EXCEPTION_CLASS(EInvalidUpdateKey, Exception)

// An index that must not be used. The message is technical (what failed and
// where); the user is told by Reason, with the text of the language file.
class EIndexRefused : public Exception {
public:
    enum TReason {
        NotTrusted, // no valid signature of a trusted key, or not what a signed index must hold
        Older,      // "published" older than the newest accepted before from this URL
    };
    EIndexRefused(TReason reason, const QString &url, const QString &why);
    QString className() const override { return QStringLiteral("EIndexRefused"); }
    TReason Reason() const { return m_reason; }
    const QString &URL() const { return m_url; }

private:
    TReason m_reason;
    QString m_url;
};

// The 32 raw bytes of one key: canonical Base64 (blanks around it ignored).
QByteArray ParseUpdateKey(const QString &text);
QList<QByteArray> ParseUpdateKeys(const QStringList &texts);
// The 64 signature bytes of an "index.xml.sig": canonical Base64, blanks and
// line breaks around it ignored; anything else raises Exception.
QByteArray ParseSignatureFile(const QByteArray &file);
// Ed25519 through libcrypto (bound at first use); false for a wrong key or
// signature size as for a signature that does not match.
bool VerifyEd25519(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature);
// Raises EIndexRefused(NotTrusted) unless the signature file is well formed and
// one of the keys verifies it over index.
void VerifyIndexSignature(const QList<QByteArray> &keys, const QByteArray &index, const QByteArray &signatureFile,
                          const QString &url);

// "published": "YYYYMMDDhhmmss" in UTC followed by "Z", as seconds since the
// epoch; nothing for any other text or an impossible date.
std::optional<qint64> ParsePublished(const QString &text);
QString FormatPublished(qint64 secsSinceEpoch);
// What a parsed signed index must hold: a valid "published" on the root (its
// value is returned) and a 64-digit hex "sha256" on every file, at any depth.
// Raises EIndexRefused(NotTrusted) naming the first fault.
qint64 CheckSignedIndexContent(const IXMLNodePtr &root, const QString &url);

// The newest "published" accepted per index URL, kept in one small file
// (written atomically; a damaged one counts as empty).
class TPublishedStore {
public:
    explicit TPublishedStore(QString path);
    // The file in the cache root.
    static QString PathIn(const QString &cacheRoot);
    // Raises EIndexRefused(Older) when published is older than the newest
    // accepted from url; otherwise remembers it when it is newer.
    void Accept(const QString &url, qint64 published);
    std::optional<qint64> Newest(const QString &url) const;

private:
    QString m_path;
};
