#pragma once
// The request address (TURL) and the blocking HTTP client with the system's
// conventions (THTTPDataProvider), plus the process-wide HTTP settings.

#include "localization/RequestTexts.h"
#include "platform/Exceptions.h"
#include "server/HttpClient.h"
#include "xml/Attributes.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <functional>
#include <mutex>

// Process-wide settings; thread-safe.
// Agent text a provider takes when it is created ("HTTPDataProvider" at start).
QString HTTPUserAgent();
void SetHTTPUserAgent(const QString &agent);

enum THTTPResultCode { httpSuccess, httpUndefined, httpAborted, httpNotFound };

class EHTTPDataProvider : public Exception {
public:
    EHTTPDataProvider(const QString &message, THTTPResultCode errorCode)
        : Exception(message), m_errorCode(errorCode) {}
    THTTPResultCode ErrorCode() const { return m_errorCode; }
    QString className() const override { return QStringLiteral("EHTTPDataProvider"); }

private:
    THTTPResultCode m_errorCode;
};

// The server's maintenance answer; the message says when to come back.
class EHTTPServiceUnavailable : public Exception {
public:
    explicit EHTTPServiceUnavailable(int retryAfter);
    int RetryAfter() const { return m_retryAfter; }
    QString className() const override { return QStringLiteral("EHTTPServiceUnavailable"); }

private:
    int m_retryAfter;
};

// Percent-encoding of a byte string: space as "+", unreserved bytes as they
// are, every other byte as "%XX" (upper-case hex).
QString URLEncode(const QByteArray &bytes);

class TURL {
public:
    TURL() = default;
    TURL(const TURL &) = delete;
    TURL &operator=(const TURL &) = delete;
    virtual ~TURL() = default;

    QString Protocol;
    QString Host;
    qint32 Port = 0;
    QString Path;     // directory part, e.g. "/dir/sub/"
    QString Document; // last path element, may be empty
    Attributes::TAttributes Parameters;
    QByteArray Body;
    QString UserName;
    QString Password;
    bool UTF8_Parameters = false;

    // The query of the text is dropped: parameters are always set through
    // Parameters. A port that is not a decimal number raises EConvertError.
    void SetURL(const QString &url);
    void ClearParameters();
    // Always writes the port, also the scheme's default one.
    QString URL_String() const;

private:
    QString EncodedParameters() const;
};

// Raises error as a request of url ends for the provider's callers: a cancel
// (aborted) as EHTTPDataProvider(httpAborted), 404 as httpNotFound naming the
// URL, the maintenance 503 as EHTTPServiceUnavailable, 500 with the restart
// advice, an error answer's body decoded; statusCode 0: no answer came.
[[noreturn]] void RaiseMappedHTTPError(std::exception_ptr error, const QString &url, bool aborted, int statusCode,
                                       qsizetype maxDecodedSize);

class THTTPDataProvider {
public:
    THTTPDataProvider();
    THTTPDataProvider(const THTTPDataProvider &) = delete;
    THTTPDataProvider &operator=(const THTTPDataProvider &) = delete;
    virtual ~THTTPDataProvider();

    // One GET of URL; the body decoded by its "Content-Encoding". Raises the
    // mapped errors; a cancelled request raises EHTTPDataProvider(httpAborted),
    // running out of memory EHTTPDataProvider(httpUndefined).
    QByteArray GetString();
    // One GET of URL whose body goes to sink block by block as it arrives,
    // decoded by its "Content-Encoding"; none of it is kept in memory. With
    // firstByte > 0 a Range request asks for the rest from there (unencoded);
    // ResponseCode() tells before the first block whether the server sent
    // that rest (206) or the whole body (200). Errors as GetString.
    void GetToSink(const HttpClient::BodySink &sink, qint64 firstByte = 0);
    int ResponseCode() const { return InputStream.statusCode; }
    QByteArray ResponseHeader(const QByteArray &name) const { return InputStream.header(name); }
    // Safe from any thread while GetString runs; takes effect at once.
    void Abort();
    // Asked at the start of each request: when it says yes, the request ends
    // as aborted at once. A cancel that lands between two requests of a worker
    // is otherwise forgotten when the next one starts.
    std::function<bool()> cancelRequested;

    bool Compression() const { return FCompression; }
    void SetCompression(bool value);

    TURL URL;
    HttpClient HTTP_Client;
    // Decoded bodies larger than this raise EDecompressionError.
    qsizetype maxDecodedSize;

private:
    void BeginRequest();
    void SendRequest();
    QByteArray DecodedBody();
    [[noreturn]] void RaiseMapped(std::exception_ptr error);

    std::atomic<THTTPResultCode> ResultCode{httpSuccess};
    std::mutex m_abortLock; // orders Abort against the start of a request
    HttpResponse InputStream; // the raw answer; its body is reused between requests
    bool FCompression = false;
};
