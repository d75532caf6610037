#pragma once
// The HTTP client under the data provider: one libcurl easy handle driven by a
// multi handle, so that abort() from another thread wakes the transfer at once.
// Connections are kept alive between requests of one client; cookies go to
// the process-wide store.

#include "platform/Exceptions.h"

#include <QByteArray>
#include <QList>
#include <QString>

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

class HttpClient {
public:
    HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;
    ~HttpClient();

    QString userAgent;
    int connectTimeout = 60000; // ms
    int readTimeout = 180000;   // ms without a received byte
    QString proxyServer;        // empty: no proxy
    int proxyPort = 0;
    // Answered to a 407 in the scheme the proxy offers; never sent unasked.
    QString proxyUsername;
    QString proxyPassword;
    bool useCookieStore = true;
    // Whether a Digest challenge is answered at all. While on, libcurl sends a
    // request body only once the challenge is known: a POST first goes out
    // empty, so clients that never meet a challenge turn it off.
    bool digestAuth = true;
    // Credentials answered to a Digest challenge only (empty ones too);
    // never sent unasked.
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
