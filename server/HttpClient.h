#pragma once
// The HTTP client under the data provider: one libcurl easy handle driven by a
// multi handle, so that abort() from another thread wakes the transfer at once.
// Connections are kept alive between requests of one client; cookies go to
// the process-wide store.

#include "platform/Exceptions.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <curl/curl.h>

#include <atomic>
#include <functional>
#include <memory>

// Transport failures: name resolution, connect, TLS, time-outs, lost connections.
class EHTTPClientError : public Exception {
public:
    EHTTPClientError(const QString &message, int curlCode = 0)
        : Exception(message), m_curlCode(curlCode) {}
    int curlCode() const { return m_curlCode; }
    QString className() const override { return QStringLiteral("EHTTPClientError"); }

private:
    int m_curlCode;
};
// The connection went away (also after abort()).
ZORVAN_EXCEPTION_CLASS(EHTTPConnectionClosed, EHTTPClientError)
// No byte arrived for the read time-out.
ZORVAN_EXCEPTION_CLASS(EHTTPReadTimeout, EHTTPClientError)

// The server answered with a status outside 2xx. The message is the status line.
class EHTTPProtocolError : public Exception {
public:
    EHTTPProtocolError(int statusCode, const QString &statusLine, QList<QByteArray> rawHeaders,
                       QByteArray body)
        : Exception(statusLine), m_statusCode(statusCode), m_rawHeaders(std::move(rawHeaders)),
          m_body(std::move(body)) {}
    int statusCode() const { return m_statusCode; }
    // Header lines of the answer as received, without line ends or status line.
    const QList<QByteArray> &rawHeaders() const { return m_rawHeaders; }
    const QByteArray &body() const { return m_body; }
    void setBody(QByteArray body) { m_body = std::move(body); }
    // Value of the first header of that name (case-insensitive), empty when absent.
    QByteArray header(const QByteArray &name) const;
    QString className() const override { return QStringLiteral("EHTTPProtocolError"); }

private:
    int m_statusCode;
    QList<QByteArray> m_rawHeaders;
    QByteArray m_body;
};

struct HttpResponse {
    int statusCode = 0;
    QByteArray statusLine;
    QList<QByteArray> rawHeaders; // of the final answer
    QByteArray body;
    QByteArray header(const QByteArray &name) const;
};

// What every request of a client carries: agent, time-outs, proxy, cookies.
struct HttpSettings {
    QString userAgent;
    int connectTimeout = 60000; // ms
    int readTimeout = 180000;   // ms without a received byte
    QString proxyServer;        // empty: no proxy
    int proxyPort = 0;
    // Answered to a 407 in the scheme the proxy offers; never sent unasked.
    QString proxyUsername;
    QString proxyPassword;
    bool useCookieStore = true;
    // Tests only: a CA bundle trusted instead of the system's (a local TLS server).
    QString testCaFile;
};

// Sets the options of HttpSettings and those every request of ours has (TLS
// 1.2 or newer and verified, http and https only, redirects, the receive
// buffer) on an easy handle. turnOnCookies starts the handle's cookie engine,
// which outlives curl_easy_reset: once per handle, never per request.
void ApplyHttpSettings(CURL *easy, const HttpSettings &settings, bool turnOnCookies);
// Raises the client's error for a failed transfer: EHTTPConnectionClosed for
// a lost connection, EHTTPClientError otherwise; errorText may be empty.
[[noreturn]] void RaiseTransferError(CURLcode result, const char *errorText);
// Bytes a URL may not carry literally are percent-encoded; reserved
// characters keep their meaning.
QByteArray ToWireUrl(const QString &url);
// "HTTP/2 404" carries no reason text: the standard one is added, so that
// errors read the same over HTTP/1.1 and HTTP/2.
QByteArray StatusLineWithReason(const QByteArray &statusLine, int statusCode);

class HttpClient : public HttpSettings {
public:
    HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;
    ~HttpClient();

    // With answerDigest, the credentials answer a Digest challenge (empty ones
    // too) and are never sent unasked. Off by default: while libcurl waits for a
    // possible challenge it sends a request body as empty, which breaks POST and
    // PUT to servers that ask for no authentication.
    bool answerDigest = false;
    QString digestUsername;
    QString digestPassword;
    // Running byte count of the current transfer's body, on the calling thread.
    std::function<void(qint64)> onWork;

    // Extra request headers ("Name: value"); an empty value removes the header.
    void setRequestHeader(const QByteArray &name, const QByteArray &value);
    QByteArray requestHeader(const QByteArray &name) const;

    // Sends one request and fills response (its body buffer is reused). Raises
    // EHTTPProtocolError for a status outside 2xx, EHTTPClientError and its
    // subclasses for transport failures; after abort() EHTTPConnectionClosed
    // unless the transfer had already completed.
    void perform(const QByteArray &method, const QString &url, const QByteArray &requestBody,
                 HttpResponse &response);
    // Receives the body of a 2xx answer block by block as it arrives; may raise.
    using BodySink = std::function<void(const char *data, qsizetype size)>;
    // A GET as perform(), but the body of a 2xx answer goes to sink instead of
    // response.body (error answers are still kept there for their text), and
    // onWork counts the bytes handed to the sink. An error the sink raises ends
    // the transfer and is raised by this call.
    void performToSink(const QString &url, const BodySink &sink, HttpResponse &response);
    // Thread-safe; ends a running perform() at once and closes its connection.
    void abort();
    // Forgets an earlier abort(); the next perform() runs normally.
    void clearAbort();
    // Drops the kept-alive connection.
    void disconnect();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
