#include "tests/support/TestServer.h"

#include <QCryptographicHash>
#include <QFile>

#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr size_t kThreads = 48;

// Key for m_lastHeaders and m_counts, which dispatch fills by req.path alone, with neither method
// nor query.
std::string key(const QString &path)
{
    return path.toStdString();
}

// Gives keys such as "GET /file", matched in dispatch against the request's method plus path.
std::string routeKey(const QByteArray &method, const QString &path)
{
    return method.toStdString() + ' ' + path.toStdString();
}

QByteArray md5Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// name="value" or name=value pairs of a Digest authorization header.
std::map<QByteArray, QByteArray> digestParams(const QByteArray &header)
{
    std::map<QByteArray, QByteArray> out;
    // Parsing starts after the first space, skipping the scheme word; a header without a space
    // yields no pairs.
    qsizetype i = header.indexOf(' ');
    if (i < 0)
        return out;
    while (i < header.size()) {
        while (i < header.size() && (header[i] == ' ' || header[i] == ','))
            ++i;
        const qsizetype eq = header.indexOf('=', i);
        if (eq < 0)
            break;
        const QByteArray name = header.mid(i, eq - i).trimmed();
        i = eq + 1;
        QByteArray value;
        // A quoted value ends at the next double quote, or at the end of the header when none
        // follows; 'Digest nc=00000001, qop="auth"' gives nc 00000001 and qop auth.
        if (i < header.size() && header[i] == '"') {
            const qsizetype end = header.indexOf('"', i + 1);
            value = header.mid(i + 1, (end < 0 ? header.size() : end) - i - 1);
            i = end < 0 ? header.size() : end + 1;
        } else {
            qsizetype end = header.indexOf(',', i);
            if (end < 0)
                end = header.size();
            value = header.mid(i, end - i).trimmed();
            i = end;
        }
        // A repeated name keeps its last value.
        out[name] = value;
    }
    return out;
}

// Deflates in a single call into a buffer sized by deflateBound plus slack, so Z_FINISH completes
// in one pass; windowBits picks the wrapper.
QByteArray compress(const QByteArray &data, int windowBits)
{
    z_stream z{};
    deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))) + 32, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

} // namespace

TestServer::TestServer(int port)
{
    // Keep-alive limits are raised so a client reusing one connection for many requests is not cut
    // off during a test.
    m_server.set_keep_alive_max_count(1000000);
    m_server.set_keep_alive_timeout(30);
    m_server.set_tcp_nodelay(true); // headers and body go out in separate writes
    // A thread per kept-alive connection: room for every connection a client
    // running transfers at once may open, and some that are closing.
    m_server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    const auto dispatcher = [this](const httplib::Request &req, httplib::Response &res) { dispatch(req, res); };
    m_server.Get(".*", dispatcher);
    m_server.Post(".*", dispatcher);
    m_server.Put(".*", dispatcher);
    // Port 0 takes any free port; a fixed port that cannot be bound gives -1 and the constructor
    // throws.
    if (port == 0)
        m_port = m_server.bind_to_any_port("127.0.0.1");
    else
        m_port = m_server.bind_to_port("127.0.0.1", port) ? port : -1;
    if (m_port <= 0)
        throw std::runtime_error("test server: cannot bind to 127.0.0.1");
    // Raises the listen backlog so a burst of simultaneous connects can queue.
    widenBacklog(m_port);
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs.
    while (!m_server.is_running())
        std::this_thread::yield();
}

TestServer::~TestServer()
{
    {
        std::lock_guard guard(m_lock);
        // Stalled handlers are woken before stop so they return from waitReleased instead of
        // staying blocked while the server shuts down.
        m_stopping = true;
    }
    m_released.notify_all();
    m_server.stop();
    if (m_thread.joinable())
        m_thread.join();
}

QString TestServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

void TestServer::route(const QString &path, Handler handler)
{
    route("GET", path, std::move(handler));
}

void TestServer::route(const QByteArray &method, const QString &path, Handler handler)
{
    std::lock_guard guard(m_lock);
    // Registering the same method and path again replaces its handler.
    m_routes[routeKey(method, path)] = std::move(handler);
}

void TestServer::routePrefix(const QString &prefix, Handler handler)
{
    routePrefix("GET", prefix, std::move(handler));
}

void TestServer::routePrefix(const QByteArray &method, const QString &prefix, Handler handler)
{
    std::lock_guard guard(m_lock);
    m_prefixRoutes[routeKey(method, prefix)] = std::move(handler);
}

void TestServer::dispatch(const httplib::Request &req, httplib::Response &res)
{
    Handler handler;
    {
        std::lock_guard guard(m_lock);
        QList<QByteArray> lines;
        for (const auto &[name, value] : req.headers)
            lines.append(QByteArray::fromStdString(name + ": " + value));
        // Keyed by path only, so a GET and a POST to one path share a count and keep the latest
        // request's headers.
        m_lastHeaders[req.path] = lines;
        ++m_counts[req.path];
        const std::string target = req.method + ' ' + req.path;
        // An exact route beats any prefix route; prefixes are matched against method plus path, so
        // "GET /files" also matches "GET /files2/x".
        if (auto it = m_routes.find(target); it != m_routes.end()) {
            handler = it->second;
        } else {
            for (const auto &[prefix, h] : m_prefixRoutes) {
                if (target.rfind(prefix, 0) == 0)
                    handler = h;
            }
        }
    }
    const int now = ++m_concurrent;
    // Raises the high-water mark without a lock: a failed exchange reloads seen, and the loop ends
    // once the stored maximum is at least now.
    for (int seen = m_maxConcurrent; now > seen && !m_maxConcurrent.compare_exchange_weak(seen, now);) {
    }
    // The delay is read once per request and counted inside the concurrency window, so overlapping
    // delayed requests show up in the maximum.
    if (const int delay = m_answerDelay; delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    if (handler) {
        handler(req, res);
    } else {
        // Any request with no matching route is answered 404.
        res.status = 404;
        res.set_content("no such route", "text/plain");
    }
    --m_concurrent;
}

void TestServer::serveBytes(const QString &path, QByteArray body, const QByteArray &contentType,
                            const Headers &headers)
{
    // One body is shared by the handler and every content provider it creates, rather than held
    // once per request.
    auto data = std::make_shared<const QByteArray>(std::move(body));
    const std::string type = contentType.toStdString();
    route(path, [data, type, headers](const httplib::Request &, httplib::Response &res) {
        for (const auto &[name, value] : headers)
            res.set_header(name.toStdString(), value.toStdString());
        res.set_content_provider(size_t(data->size()), type,
                                 [data](size_t offset, size_t length, httplib::DataSink &sink) {
                                     // Writes at most 1 MiB per call and httplib calls again from
                                     // the new offset until the announced size is sent; a 3 MiB
                                     // body goes out in three writes.
                                     const size_t n = std::min<size_t>(length, 1 << 20);
                                     return sink.write(data->constData() + offset, n);
                                 });
    });
}

void TestServer::serveStatus(const QString &path, int status, QByteArray body,
                             const QByteArray &contentType, const Headers &headers)
{
    // Everything is captured by value, so the caller's body and headers need not outlive this
    // call.
    route(path, [=](const httplib::Request &, httplib::Response &res) {
        res.status = status;
        for (const auto &[name, value] : headers)
            res.set_header(name.toStdString(), value.toStdString());
        res.set_content(body.toStdString(), contentType.toStdString());
    });
}

void TestServer::waitReleased()
{
    std::unique_lock guard(m_lock);
    // The generation is sampled under the lock, so only a releaseStalled after this point or the
    // destructor wakes the caller; a release before the call does not count.
    const int generation = m_releaseGeneration;
    m_released.wait(guard, [&] { return m_stopping || m_releaseGeneration != generation; });
}

void TestServer::releaseStalled()
{
    {
        std::lock_guard guard(m_lock);
        // Bumping the generation frees every handler waiting at this moment; stalls that begin
        // later wait again.
        ++m_releaseGeneration;
    }
    m_released.notify_all();
}

void TestServer::serveStall(const QString &path)
{
    route(path, [this](const httplib::Request &, httplib::Response &res) {
        waitReleased();
        res.set_content("released", "text/plain");
    });
}

void TestServer::servePartial(const QString &path, QByteArray body, qsizetype sentBytes, bool closeAfter)
{
    auto data = std::make_shared<const QByteArray>(std::move(body));
    route(path, [this, data, sentBytes, closeAfter](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(size_t(data->size()), "application/octet-stream",
                                 [this, data, sentBytes, closeAfter](size_t offset, size_t, httplib::DataSink &sink) {
                                     // The full length is announced but only the first sentBytes
                                     // are sent, e.g. 10 of 100, then the connection is broken
                                     // off; with closeAfter false it stays open until a release
                                     // first.
                                     if (offset < size_t(sentBytes))
                                         return sink.write(data->constData() + offset, size_t(sentBytes) - offset);
                                     if (!closeAfter)
                                         waitReleased();
                                     return false; // break the connection off
                                 });
    });
}

void TestServer::serveRedirect(const QString &from, const QString &to, int status)
{
    const std::string target = to.toStdString();
    route(from, [target, status](const httplib::Request &, httplib::Response &res) {
        // Answers with status and a Location header pointing at to.
        res.set_redirect(target, status);
    });
}

QByteArray TestServer::digestChallenge(const QByteArray &realm, const QByteArray &nonce)
{
    // Asks for MD5 with qop auth, which digestAnswerValid then requires.
    return "Digest realm=\"" + realm + "\", qop=\"auth\", nonce=\"" + nonce + "\", algorithm=MD5";
}

bool TestServer::digestAnswerValid(const QByteArray &authorization, const httplib::Request &req,
                                   const QList<QByteArray> &uris, const QByteArray &user,
                                   const QByteArray &password, const QByteArray &realm, const QByteArray &nonce)
{
    if (!authorization.startsWith("Digest "))
        return false;
    auto p = digestParams(authorization);
    // Computes HA1 = MD5(user:realm:password), HA2 = MD5(method:uri) and response =
    // MD5(HA1:nonce:nc:cnonce:qop:HA2) with the client's own uri, which must then be one of the
    // allowed forms.
    const QByteArray ha1 = md5Hex(p["username"] + ':' + realm + ':' + password);
    const QByteArray ha2 = md5Hex(QByteArray::fromStdString(req.method) + ':' + p["uri"]);
    const QByteArray expected =
        md5Hex(ha1 + ':' + nonce + ':' + p["nc"] + ':' + p["cnonce"] + ':' + p["qop"] + ':' + ha2);
    // Parameters missing from the header read as empty through operator[], so they fail the
    // comparisons.
    return p["username"] == user && p["realm"] == realm && p["nonce"] == nonce && p["qop"] == "auth" &&
           uris.contains(p["uri"]) && p["response"] == expected;
}

void TestServer::serveDigest(const QString &path, const QByteArray &user, const QByteArray &password,
                             QByteArray body)
{
    const QByteArray realm = "zorvan-test";
    // Derived from port and path only, the nonce stays the same for every request to the route.
    const QByteArray nonce = md5Hex(QByteArray::number(m_port) + path.toUtf8());
    route(path, [=](const httplib::Request &req, httplib::Response &res) {
        const QByteArray authorization = QByteArray::fromStdString(req.get_header_value("Authorization"));
        // Only the exact request target is accepted as the digested uri, unlike the proxy, which
        // also takes origin form.
        if (digestAnswerValid(authorization, req, {QByteArray::fromStdString(req.target)}, user, password, realm, nonce)) {
            res.set_content(body.toStdString(), "text/plain");
            return;
        }
        res.status = 401;
        res.set_header("WWW-Authenticate", digestChallenge(realm, nonce).toStdString());
        res.set_content("unauthorized", "text/plain");
    });
}

void TestServer::serveSetCookie(const QString &path, const QByteArray &setCookie)
{
    route(path, [setCookie](const httplib::Request &, httplib::Response &res) {
        res.set_header("Set-Cookie", setCookie.toStdString());
        res.set_content("cookie set", "text/plain");
    });
}

void TestServer::serveEcho(const QString &path)
{
    route(path, [](const httplib::Request &req, httplib::Response &res) {
        std::string text;
        for (const auto &[name, value] : req.headers)
            text += name + ": " + value + "\n";
        res.set_content(text, "text/plain");
    });
}

void TestServer::serveFolder(const QString &prefix, const QString &folder)
{
    routePrefix(prefix, [prefix, folder](const httplib::Request &req, httplib::Response &res) {
        // The rest of the path is split and rejected when any segment is empty, "." or "..", so
        // "/files/a/../b", "/files//b" and the bare prefix get 404.
        const QString relative = QString::fromStdString(req.path).mid(prefix.size());
        const QStringList parts = relative.split(QLatin1Char('/'));
        const bool safe = std::none_of(parts.begin(), parts.end(), [](const QString &part) {
            return part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral("..");
        });
        QFile file(folder + QLatin1Char('/') + relative);
        if (!safe || !file.open(QIODevice::ReadOnly)) {
            res.status = 404;
            res.set_content("no such file", "text/plain");
            return;
        }
        // Every file is read whole and served as application/octet-stream.
        res.set_content(file.readAll().toStdString(), "application/octet-stream");
    });
}

QList<QByteArray> TestServer::lastRequestHeaders(const QString &path) const
{
    std::lock_guard guard(m_lock);
    // An unknown path gives an empty list; the path must equal req.path exactly, without a query.
    const auto it = m_lastHeaders.find(key(path));
    return it == m_lastHeaders.end() ? QList<QByteArray>() : it->second;
}

int TestServer::requestCount(const QString &path) const
{
    std::lock_guard guard(m_lock);
    const auto it = m_counts.find(key(path));
    return it == m_counts.end() ? 0 : it->second;
}

int TestServer::totalRequestCount() const
{
    std::lock_guard guard(m_lock);
    int total = 0;
    // Sums the per-path counts, which already include every method.
    for (const auto &[path, count] : m_counts)
        total += count;
    return total;
}

void TestServer::widenBacklog(int port)
{
    // Finds the listening socket by scanning descriptors below 4096 for one that accepts
    // connections on IPv4 at port, then listens again with a backlog of 128; if none is found
    // nothing changes.
    for (int fd = 0; fd < 4096; ++fd) {
        int listening = 0;
        socklen_t size = sizeof listening;
        sockaddr_in address{};
        socklen_t addressSize = sizeof address;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening
            && getsockname(fd, reinterpret_cast<sockaddr *>(&address), &addressSize) == 0
            && address.sin_family == AF_INET && ntohs(address.sin_port) == port) {
            ::listen(fd, 128); // a second listen() only changes the backlog
            return;
        }
    }
}

QByteArray TestServer::gzip(const QByteArray &data)
{
    // Adding 16 to the 15 window bits makes zlib write a gzip header and trailer.
    return compress(data, 15 + 16);
}

QByteArray TestServer::zlibDeflate(const QByteArray &data)
{
    // Plain 15 window bits produce a zlib-wrapped stream.
    return compress(data, 15);
}
