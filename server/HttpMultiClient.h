#pragma once
// Many GETs at once on one libcurl multi handle. Connections are kept alive
// and reused; over TLS a server that speaks HTTP/2 carries the transfers as
// streams of one connection, and new transfers wait for it instead of
// opening more. One thread drives it; abort() may come from any thread.

#include "server/HttpClient.h"

#include <QList>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

class HttpMultiClient : public HttpSettings {
public:
    // One GET. The body of a 2xx answer goes to sink as it arrives, decoded by
    // its "Content-Encoding"; an error answer's body is kept in response.body.
    struct Transfer {
        QString url;          // as sent
        qint64 firstByte = 0; // > 0: a Range request for the rest, unencoded
        HttpClient::BodySink sink;
        HttpResponse response; // status line and headers of the answer
        // Set when it has ended: its failure as the data provider raises it
        // (mapped error statuses, transport errors, the sink's own error).
        std::exception_ptr error;
    };

    HttpMultiClient();
    ~HttpMultiClient();
    HttpMultiClient(const HttpMultiClient &) = delete;
    HttpMultiClient &operator=(const HttpMultiClient &) = delete;

    // Connections per host at most (set before the first start()).
    int maxConnections = 8;

    // Runs transfer alongside the others; it must live until it has ended or
    // been stopped.
    void start(Transfer &transfer);
    // Moves the running transfers on until one or more have ended (returned),
    // timeoutMs has passed or abort() was called (both: an empty list).
    QList<Transfer *> wait(int timeoutMs);
    // Ends a running transfer where it is.
    void stop(Transfer &transfer);
    int running() const;
    // Through a proxy whose scheme is not known yet, one transfer goes first
    // and the others follow once it has passed: the proxy authenticates once.
    bool mayStartMore() const;
    // Thread-safe; wait() returns at once from now on.
    void abort();
    bool aborted() const { return m_aborted; }

private:
    struct Slot;
    void ensureMulti();
    Slot &freeSlot();
    void finish(Slot &slot, CURLcode result);
    void checkIdle(QList<Transfer *> &ended);
    void learnProxyScheme(Slot &slot);

    CURLM *m_multi = nullptr;
    std::mutex m_multiLock; // abort() against the handle's creation
    std::atomic<bool> m_aborted{false};
    std::vector<std::unique_ptr<Slot>> m_slots;
    curl_slist *m_wholeHeaders = nullptr; // a whole body, compressed if the server likes
    curl_slist *m_rangeHeaders = nullptr; // the rest of a body, as it is stored
    long m_proxyAuth = CURLAUTH_ANY;
    bool m_proxyPassed = false;
};
