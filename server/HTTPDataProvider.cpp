/*
 * Builds request addresses and runs blocking GETs for the rest of the server code. TURL splits a
 * URL text into scheme, host, port, path and document, and writes it back with the encoded
 * Parameters. THTTPDataProvider drives an HttpClient with fixed timeouts, cookies and compression,
 * and decodes gzip or deflate bodies. It can also stream a body to a sink, optionally from a byte
 * offset. Every failure passes through RaiseMappedHTTPError, which turns transport and status
 * errors into the exceptions callers handle. A mutex orders Abort against BeginRequest, so a
 * cancel from another thread is neither lost nor left over from the previous request.
 */
#include "server/HTTPDataProvider.h"

#include "server/StreamInflater.h"

#include "platform/CodePage.h"
#include "platform/Conversions.h"
#include "server/CompressionUtils.h"

#include <new>

namespace {

struct ProcessSettings {
    std::mutex lock;
    QString userAgent = QStringLiteral("HTTPDataProvider");
};

ProcessSettings &settings()
{
    // A function-local static is built once, on first use, even when several threads call at the
    // same time.
    static ProcessSettings s;
    return s;
}

bool isUnreserved(unsigned char b)
{
    // Letters, digits and -_.!~*'() pass through unescaped; everything else is escaped by
    // URLEncode.
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
           QByteArrayView("-_.!~*'()").contains(char(b));
}

} // namespace

QString HTTPUserAgent()
{
    std::lock_guard guard(settings().lock);
    return settings().userAgent;
}

void SetHTTPUserAgent(const QString &agent)
{
    std::lock_guard guard(settings().lock);
    settings().userAgent = agent;
}

// retryAfter is in seconds. 0 gives the text without a time; otherwise minutes round up past the
// whole minutes: 59 s gives 1 minute, 60 s gives 2, 150 s gives 3.
static QString maintenanceMessage(int retryAfter)
{
    if (retryAfter == 0)
        return QStringLiteral("We are currently performing scheduled maintenance. We will be back soon!");
    const int minutes = retryAfter / 60 + 1;
    return QStringLiteral("The system is temporarily unavailable due to scheduled maintenance and "
                          "will be available in about ") +
           QString::number(minutes) +
           (minutes == 1 ? QStringLiteral(" minute.") : QStringLiteral(" minutes."));
}

EHTTPServiceUnavailable::EHTTPServiceUnavailable(int retryAfter)
    : Exception(maintenanceMessage(retryAfter)), m_retryAfter(retryAfter)
{
}

QString URLEncode(const QByteArray &bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    // Escaping every byte as %XX needs three characters each, the most this loop can produce.
    out.reserve(bytes.size() * 3);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == 0x20) {
            out.append(QLatin1Char('+'));
        } else if (isUnreserved(b)) {
            out.append(QLatin1Char(c));
        } else {
            out.append(QLatin1Char('%'));
            // The high nibble, then the low one: byte 0x2F becomes "%2F".
            out.append(QLatin1Char(hex[b >> 4]));
            out.append(QLatin1Char(hex[b & 15]));
        }
    }
    return out;
}

// ---- TURL ----

void TURL::SetURL(const QString &url)
{
    // Split like the client's URI parser: scheme "://" [user@] host [:port] path document [?query]
    QString rest = url;
    // Without "://" the whole text is treated as a path, and Host stays empty.
    const qsizetype schemeEnd = url.indexOf(QStringLiteral("://"));
    Protocol = schemeEnd >= 0 ? url.left(schemeEnd) : QString();
    if (Protocol == QStringLiteral("file")) {
        const QString tail = url.mid(7);
        const qsizetype cut = qMax(tail.lastIndexOf(QLatin1Char('\\')), tail.lastIndexOf(QLatin1Char(':')));
        Path = tail.left(cut + 1);
        Document = tail.mid(cut + 1);
        return;
    }
    if (schemeEnd >= 0)
        rest = url.mid(schemeEnd + 3);
    else
        rest.clear();

    // The authority runs up to the first "/", "?" or "#", or to the end: "h:8080/a" gives
    // "h:8080".
    const qsizetype authorityEnd = [&] {
        for (qsizetype i = 0; i < rest.size(); ++i) {
            const QChar c = rest.at(i);
            if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#'))
                return i;
        }
        return rest.size();
    }();
    QString authority = rest.left(authorityEnd);
    QString pathPart = rest.mid(authorityEnd);
    if (schemeEnd < 0)
        pathPart = url;

    // Everything up to the last "@" is user info. It is dropped; UserName and Password are not
    // taken from the text.
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        authority = authority.mid(at + 1);
    QString portText;
    const qsizetype bracket = authority.lastIndexOf(QLatin1Char(']'));
    const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
    // Only a colon after the last "]" starts a port. "[::1]:8080" gives host "[::1]" and port
    // 8080, while "[::1]" has no port. Without brackets, bracket is -1 and any colon qualifies.
    if (colon > bracket) {
        portText = authority.mid(colon + 1);
        authority.truncate(colon);
    }
    Host = authority;
    if (!portText.isEmpty())
        Port = DecimalToInt(portText);
    else if (Protocol.compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0)
        Port = 443;
    else
        Port = 80;

    const qsizetype queryStart = [&] {
        for (qsizetype i = 0; i < pathPart.size(); ++i) {
            if (pathPart.at(i) == QLatin1Char('?') || pathPart.at(i) == QLatin1Char('#'))
                return i;
        }
        return pathPart.size();
    }();
    // The query and the fragment are cut off here and never stored.
    pathPart.truncate(queryStart);
    const qsizetype slash = pathPart.lastIndexOf(QLatin1Char('/'));
    Path = pathPart.left(slash + 1);
    Document = pathPart.mid(slash + 1);
    if (!Path.startsWith(QLatin1Char('/')))
        Path.prepend(QLatin1Char('/'));
    // Also clears Body, so each new address starts with no parameters and no content.
    ClearParameters();
}

void TURL::ClearParameters()
{
    Parameters.Clear();
    Body.clear();
}

QString TURL::EncodedParameters() const
{
    QString query;
    for (qsizetype i = 0; i < Parameters.Count(); ++i) {
        if (i > 0)
            query.append(QLatin1Char('&'));
        const QString value = Parameters.ValueFromIndex(i);
        // Names are always converted with StringToAnsi; only the values follow UTF8_Parameters.
        query.append(URLEncode(StringToAnsi(Parameters.Names(i))));
        query.append(QLatin1Char('='));
        query.append(URLEncode(UTF8_Parameters ? value.toUtf8() : StringToAnsi(value)));
    }
    return query;
}

QString TURL::URL_String() const
{
    QString result = Protocol + QStringLiteral("://") + Host + QLatin1Char(':') +
                     QString::number(Port) + Path + Document;
    if (Parameters.Count() > 0)
        result += QLatin1Char('?') + EncodedParameters();
    return result;
}

// ---- THTTPDataProvider ----

THTTPDataProvider::THTTPDataProvider() : maxDecodedSize(kDefaultMaxDecodedSize)
{
    // The agent is taken once, here: a later SetHTTPUserAgent only reaches providers created after
    // it.
    HTTP_Client.userAgent = HTTPUserAgent();
    // Milliseconds: 60 s to connect and 180 s of silence while reading before a read timeout.
    HTTP_Client.connectTimeout = 60000;
    HTTP_Client.readTimeout = 180000;
    HTTP_Client.useCookieStore = true;
    // Sets the Accept-Encoding header as well as the flag, so every request asks for compressed
    // answers.
    SetCompression(true);
}

THTTPDataProvider::~THTTPDataProvider() = default;

void THTTPDataProvider::SetCompression(bool value)
{
    FCompression = value;
    // An empty value removes the header from the client, so nothing is sent for it.
    HTTP_Client.setRequestHeader("Accept-Encoding", value ? QByteArray("deflate, gzip") : QByteArray());
}

void THTTPDataProvider::Abort()
{
    // The lock keeps this from running in the middle of BeginRequest. An abort that arrives before
    // the request starts is cleared there, unless cancelRequested reports it; one that arrives
    // after holds for the whole transfer.
    std::lock_guard guard(m_abortLock);
    ResultCode = httpAborted;
    // Sets the client's flag and wakes its poll, so the running transfer stops within one loop
    // pass.
    HTTP_Client.abort();
}

void THTTPDataProvider::SendRequest()
{
    // A GET carries no content type.
    HTTP_Client.setRequestHeader("Content-Type", QByteArray());
    // InputStream is reused: perform keeps its body buffer when no one else holds it.
    HTTP_Client.perform("GET", URL.URL_String(), QByteArray(), InputStream);
}

// gzip and deflate by the whole header value; anything else is left as it came.
static QByteArray decodeBody(const QByteArray &contentEncoding, QByteArray body, qsizetype maxSize)
{
    // The whole header value is compared, so a list such as "gzip, deflate" is returned undecoded.
    if (contentEncoding.compare("gzip", Qt::CaseInsensitive) == 0)
        return GunzipBytes(body, maxSize);
    if (contentEncoding.compare("deflate", Qt::CaseInsensitive) == 0)
        return InflateBytes(body, maxSize);
    return body;
}

QByteArray THTTPDataProvider::DecodedBody()
{
    // Uncompressed, the caller shares the buffer; the next request reuses it
    // once the caller has let it go.
    return decodeBody(InputStream.header("Content-Encoding"), InputStream.body, maxDecodedSize);
}

void THTTPDataProvider::BeginRequest()
{
    {
        std::lock_guard guard(m_abortLock);
        // A cancel asked for before this request started ends it as aborted: the client flag is
        // set, and perform stops at its first check.
        if (cancelRequested && cancelRequested()) {
            ResultCode = httpAborted;
            HTTP_Client.abort();
        } else {
            ResultCode = httpSuccess;
            HTTP_Client.clearAbort();
        }
    }
    // Digest credentials come from URL.UserName and URL.Password, which callers set directly
    // because SetURL never fills them.
    HTTP_Client.answerDigest = true;
    HTTP_Client.digestUsername = URL.UserName;
    HTTP_Client.digestPassword = URL.Password;
}

QByteArray THTTPDataProvider::GetString()
{
    BeginRequest();
    QByteArray result;
    try {
        SendRequest();
        result = DecodedBody();
    } catch (...) {
        // Dropping the multi handle closes whatever connection the failed transfer left behind, so
        // the next request starts on a fresh one.
        HTTP_Client.disconnect();
        RaiseMapped(std::current_exception());
    }
    // Catches an abort that landed after the transfer had already completed normally.
    if (ResultCode == httpAborted)
        throw EHTTPDataProvider(HTTPCancelMessage(), httpAborted);
    return result;
}

void THTTPDataProvider::GetToSink(const HttpClient::BodySink &sink, qint64 firstByte)
{
    BeginRequest();
    // A range counts the bytes as sent: the rest of a body is asked for unencoded.
    HTTP_Client.setRequestHeader("Range", firstByte > 0 ? "bytes=" + QByteArray::number(firstByte) + "-" : QByteArray());
    if (firstByte > 0)
        HTTP_Client.setRequestHeader("Accept-Encoding", "identity");
    HTTP_Client.setRequestHeader("Content-Type", QByteArray());
    std::unique_ptr<TStreamInflater> decoder;
    bool firstBlock = true;
    // The decoder is picked at the first body block. By then the headers of the answer that
    // carries the body are in InputStream.
    const auto decodingSink = [&](const char *data, qsizetype size) {
        if (std::exchange(firstBlock, false)) {
            const QByteArray encoding = InputStream.header("Content-Encoding");
            if (encoding.compare("gzip", Qt::CaseInsensitive) == 0)
                decoder = std::make_unique<TStreamInflater>(TStreamInflater::Format::Gzip, sink);
            else if (encoding.compare("deflate", Qt::CaseInsensitive) == 0)
                decoder = std::make_unique<TStreamInflater>(TStreamInflater::Format::Zlib, sink);
        }
        // A body that is neither gzip nor deflate goes to sink exactly as received.
        if (decoder)
            decoder->Feed(data, size);
        else
            sink(data, size);
    };
    try {
        HTTP_Client.performToSink(URL.URL_String(), decodingSink, InputStream);
        // Finish flushes what the inflater still holds and checks that the compressed stream
        // ended.
        if (decoder)
            decoder->Finish();
    } catch (...) {
        // Both Range and Accept-Encoding stay in the client's header map between requests, so they
        // are restored on failure here and on success below.
        HTTP_Client.setRequestHeader("Range", QByteArray());
        SetCompression(FCompression);
        HTTP_Client.disconnect();
        RaiseMapped(std::current_exception());
    }
    HTTP_Client.setRequestHeader("Range", QByteArray());
    SetCompression(FCompression);
    if (ResultCode == httpAborted)
        throw EHTTPDataProvider(HTTPCancelMessage(), httpAborted);
}

void THTTPDataProvider::RaiseMapped(std::exception_ptr error)
{
    // ResultCode tells whether Abort or a cancel caused the failure; statusCode tells whether any
    // answer arrived.
    RaiseMappedHTTPError(error, URL.URL_String(), ResultCode == httpAborted, InputStream.statusCode, maxDecodedSize);
}

void RaiseMappedHTTPError(std::exception_ptr error, const QString &url, bool aborted, int statusCode,
                          qsizetype maxDecodedSize)
{
    try {
        // Rethrowing lets the catch clauses below sort the error by its type.
        std::rethrow_exception(error);
    } catch (const EHTTPConnectionClosed &) {
        // A connection closed because of Abort or a cancel is reported as a cancel; any other
        // closed connection is passed on unchanged.
        if (aborted)
            throw EHTTPDataProvider(HTTPCancelMessage(), httpAborted);
        throw;
    } catch (const std::bad_alloc &) {
        throw EHTTPDataProvider(QStringLiteral("Not enough memory for the answer of ") + url,
                                httpUndefined);
    } catch (const EHTTPReadTimeout &) {
        // statusCode 0 means no status line arrived, so the timeout gets the generic "HTTP Read
        // Timeout" text. Once an answer has started, the client's own timeout is rethrown.
        if (statusCode == 0)
            throw EHTTPReadTimeout(QStringLiteral("HTTP Read Timeout"));
        throw;
    } catch (EHTTPProtocolError &e) {
        // Error answers are compressed like any other; callers read their text.
        try {
            // A body that fails to decode keeps its raw bytes; the status handling below still
            // runs.
            e.setBody(decodeBody(e.header("Content-Encoding"), e.body(), maxDecodedSize));
        } catch (const EDecompressionError &) {
        }
        switch (e.statusCode()) {
        case 404:
            throw EHTTPDataProvider(QStringLiteral("URL: ") + url + QStringLiteral(" not found"),
                                    httpNotFound);
        case 500:
            e.setMessage(e.message() + QStringLiteral("\r\nPlease restart your application. ") +
                         QStringLiteral("If the problem persists please contact Tech Support."));
            throw;
        case 503: {
            // Only the media type counts: "text/plain; charset=utf-8" becomes "text/plain".
            const QByteArray contentType = e.header("Content-Type").split(';').first().trimmed();
            if (contentType == "text/plain" && e.body().startsWith("Schema Unavailable")) {
                bool ok = false;
                // A Retry-After that is not a plain decimal, such as a date, gives 0 and the
                // message without a time. "120" gives "about 3 minutes".
                const int retryAfter = e.header("Retry-After").toInt(&ok, 10);
                throw EHTTPServiceUnavailable(ok ? retryAfter : 0);
            }
            throw;
        }
        default:
            throw;
        }
    }
}
