/*
 * Runs a small HTTP proxy on a background thread: each GET is logged with its Proxy-Authorization
 * value, checked against the configured scheme, and either forwarded to the origin named in its
 * absolute target or answered 407 with a challenge. Handlers run on server threads while tests
 * read authorizations and forwardedCount from their own, so both sit behind m_lock. The fixed
 * realm and nonce make every Digest challenge identical.
 */
#include "tests/support/TestProxy.h"

#include "tests/support/TestServer.h"

#include <stdexcept>

namespace {

const QByteArray kRealm = "zorvan-proxy";
const QByteArray kNonce = "5c1d0a9e2f";

// Hop-by-hop and framing headers are the proxy's own business.
bool passedOn(const std::string &name)
{
    static const char *const own[] = {"Connection", "Keep-Alive", "Transfer-Encoding", "Content-Length",
                                      "Proxy-Authenticate"};
    for (const char *header : own) {
        if (QByteArray::fromStdString(name).compare(header, Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

} // namespace

TestProxy::TestProxy(Scheme scheme, QByteArray user, QByteArray password)
    : m_scheme(scheme), m_user(std::move(user)), m_password(std::move(password))
{
    // Every request is logged before the check, including an unauthenticated first try of a
    // challenge exchange, so tests can see each attempt.
    m_server.Get(".*", [this](const httplib::Request &req, httplib::Response &res) {
        const QByteArray authorization = QByteArray::fromStdString(req.get_header_value("Proxy-Authorization"));
        {
            std::lock_guard guard(m_lock);
            m_authorizations.append(authorization);
        }
        if (accepted(req, authorization)) {
            forward(req, res);
            return;
        }
        res.status = 407;
        res.set_header("Proxy-Authenticate", m_scheme == Scheme::Basic
                                                 ? "Basic realm=\"" + kRealm.toStdString() + "\""
                                                 : TestServer::digestChallenge(kRealm, kNonce).toStdString());
        res.set_content("proxy authentication required", "text/plain");
    });
    // Binding before the thread starts lets the constructor throw on failure and know the port;
    // the wait loop makes sure the destructor's stop reaches a running server.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("test proxy: cannot bind to 127.0.0.1");
    TestServer::widenBacklog(m_port);
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running())
        std::this_thread::yield();
}

TestProxy::~TestProxy()
{
    m_server.stop();
    if (m_thread.joinable())
        m_thread.join();
}

bool TestProxy::accepted(const httplib::Request &req, const QByteArray &authorization) const
{
    switch (m_scheme) {
    case Scheme::None:
        return true;
    case Scheme::Basic:
        // The whole header is compared byte for byte; user "u" with password "p" must arrive as
        // "Basic dTpw".
        return authorization == "Basic " + (m_user + ':' + m_password).toBase64();
    case Scheme::Digest:
    {
        // Proxies take the digested URI in absolute or in origin form.
        const QByteArray target = QByteArray::fromStdString(req.target);
        const qsizetype authority = target.indexOf("://");
        const QByteArray originForm = authority < 0 ? target : target.mid(target.indexOf('/', authority + 3));
        return TestServer::digestAnswerValid(authorization, req, {target, originForm}, m_user, m_password, kRealm,
                                             kNonce);
    }
    }
    return false;
}

void TestProxy::forward(const httplib::Request &req, httplib::Response &res)
{
    {
        std::lock_guard guard(m_lock);
        ++m_forwarded;
    }
    // The target is "http://host:port/path?query".
    const std::string &target = req.target;
    const size_t authorityStart = target.find("://");
    const size_t pathStart = authorityStart == std::string::npos ? std::string::npos
                                                                 : target.find('/', authorityStart + 3);
    if (pathStart == std::string::npos) {
        res.status = 400;
        return;
    }
    httplib::Client origin(target.substr(0, pathStart));
    origin.set_decompress(false);
    httplib::Headers headers;
    for (const auto &[name, value] : req.headers) {
        // The proxy's own server compresses for the client as asked: an origin
        // answer compressed already would be compressed twice.
        if (passedOn(name) && name != "Proxy-Authorization" && name != "Host" && name != "Accept-Encoding")
            headers.emplace(name, value);
    }
    const httplib::Result answer = origin.Get(target.substr(pathStart).c_str(), headers);
    // A failed origin request with no answer at all becomes 502.
    if (!answer) {
        res.status = 502;
        return;
    }
    res.status = answer->status;
    for (const auto &[name, value] : answer->headers) {
        // Content-Type is left out here because set_content sets it from the origin's header;
        // length and framing are computed by this server.
        if (passedOn(name) && name != "Content-Type")
            res.set_header(name, value);
    }
    res.set_content(answer->body, answer->get_header_value("Content-Type"));
}

QList<QByteArray> TestProxy::authorizations() const
{
    std::lock_guard guard(m_lock);
    return m_authorizations;
}

int TestProxy::forwardedCount() const
{
    std::lock_guard guard(m_lock);
    return m_forwarded;
}
