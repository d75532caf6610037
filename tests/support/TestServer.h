#pragma once
// A loopback HTTP server for tests and the demo: cpp-httplib on 127.0.0.1 and
// an ephemeral port, serving whatever routes the caller registers. Routes may
// be added while it runs. Canned answers cover the cases a client must survive:
// compressed bodies, error statuses, cookies, digest authentication, answers
// that stall or break off, redirects.

#include <httplib.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

class TestServer {
public:
    using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    // Starts listening at once, on an ephemeral port when port is 0.
    explicit TestServer(int port = 0);
    // Releases stalled answers, then stops.
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" + path
    QString url(const QString &path) const;

    // A handler for GET of exactly this path (query aside).
    void route(const QString &path, Handler handler);
    // The same for another method: "POST", "PUT".
    void route(const QByteArray &method, const QString &path, Handler handler);
    // Every GET whose path starts with prefix and has no exact route.
    void routePrefix(const QString &prefix, Handler handler);
    void routePrefix(const QByteArray &method, const QString &prefix, Handler handler);

    // Static content, streamed from one shared buffer without copying it.
    void serveBytes(const QString &path, QByteArray body,
                    const QByteArray &contentType = "application/octet-stream",
                    const Headers &headers = {});
    void serveStatus(const QString &path, int status, QByteArray body,
                     const QByteArray &contentType = "text/plain", const Headers &headers = {});
    // Accepts the request and sends nothing until released or stopped.
    void serveStall(const QString &path);
    // Announces the whole body, sends its first sentBytes, then waits until
    // released (then closes) or closes at once when closeAfter is true.
    void servePartial(const QString &path, QByteArray body, qsizetype sentBytes, bool closeAfter);
    void serveRedirect(const QString &from, const QString &to, int status = 302);
    // A digest challenge (MD5, qop=auth) that checks the answer, the method
    // and that the digested URI is the request target actually sent.
    void serveDigest(const QString &path, const QByteArray &user, const QByteArray &password,
                     QByteArray body);
    // Answers with a Set-Cookie header of that text.
    void serveSetCookie(const QString &path, const QByteArray &setCookie);
    // Answers with the request's header lines ("Name: value" each, LF after each).
    void serveEcho(const QString &path);
    // GET prefix + a relative path serves that file below folder, read at each
    // request; names with "..", "." or empty components are not found.
    void serveFolder(const QString &prefix, const QString &folder);

    // Every answer waits this long before its handler runs (0: none), as a
    // far server would answer, or so that a person can watch the client.
    void setAnswerDelay(int milliseconds) { m_answerDelay = milliseconds; }
    // Most requests that were being answered at the same time so far.
    int maxConcurrentRequests() const { return m_maxConcurrent; }

    // Lets every stalled answer go on.
    void releaseStalled();
    // Header lines of the last request to that path ("Name: value").
    QList<QByteArray> lastRequestHeaders(const QString &path) const;
    int requestCount(const QString &path) const;
    // Requests of any path since the start.
    int totalRequestCount() const;

    static QByteArray gzip(const QByteArray &data);
    // A Digest challenge (MD5, qop=auth) and the check of its answer, whose
    // digested URI must be one of uris.
    static QByteArray digestChallenge(const QByteArray &realm, const QByteArray &nonce);
    static bool digestAnswerValid(const QByteArray &authorization, const httplib::Request &request,
                                  const QList<QByteArray> &uris, const QByteArray &user, const QByteArray &password, const QByteArray &realm,
                                  const QByteArray &nonce);
    static QByteArray zlibDeflate(const QByteArray &data);
    // httplib listens with a backlog of 5: a client opening more connections
    // at once loses the others' SYNs, which are sent again only a second
    // later. Widens the backlog of the socket listening on 127.0.0.1:port.
    static void widenBacklog(int port);

private:
    void dispatch(const httplib::Request &request, httplib::Response &response);
    // Waits until releaseStalled() or the server stops; true when released.
    void waitReleased();

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<int> m_answerDelay = 0;
    std::atomic<int> m_concurrent = 0;
    std::atomic<int> m_maxConcurrent = 0;

    mutable std::mutex m_lock;
    std::unordered_map<std::string, Handler> m_routes;
    std::map<std::string, Handler> m_prefixRoutes;
    std::unordered_map<std::string, QList<QByteArray>> m_lastHeaders;
    std::unordered_map<std::string, int> m_counts;
    std::condition_variable m_released;
    int m_releaseGeneration = 0;
    bool m_stopping = false;
};
