/*
 * Runs THTTPDataProvider end to end against a local TestServer, and against TestProxy or an
 * httplib TLS server where a test needs one. Each test registers routes and points the provider's
 * URL at them. It then checks either the bytes GetString returns or the type, code and message of
 * the exception it raises. The fixture's get, sentHeader and errorOf helpers wrap that round trip;
 * sentHeader reads what the server recorded for the last request to a path. Several tests change
 * process-wide state (user agent, cancel message, shared cookies) or install HTTP_Client.onWork
 * callbacks, and set the agent, message and callbacks back before finishing so later requests see
 * the defaults.
 */
#include "server/HTTPDataProvider.h"
#include "server/CompressionUtils.h"
#include "tests/support/TestProxy.h"
#include "tests/support/TestServer.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

class HTTPDataProviderTest : public ::testing::Test {
protected:
    // Points the fixture's provider at path on the test server and returns the body; any exception
    // from GetString reaches the caller unchanged.
    QByteArray get(const QString &path)
    {
        provider.URL.SetURL(server.url(path));
        return provider.GetString();
    }
    // Header value of the last request to path, or a null array when absent.
    QByteArray sentHeader(const QString &path, const QByteArray &name) const
    {
        // Each recorded line is split at its first colon and the name part compared
        // case-insensitively, so "user-agent" matches "User-Agent"; the first matching line wins
        // and its value is trimmed of surrounding blanks.
        for (const QByteArray &line : server.lastRequestHeaders(path)) {
            const qsizetype colon = line.indexOf(':');
            if (line.left(colon).compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        // A null QByteArray, unlike an empty one, lets tests assert with isNull that the header
        // was not sent at all.
        return {};
    }
    // Runs get(path) and returns the exception of type E by value so tests can inspect its fields;
    // E is caught before the Exception base, so any other Exception is logged with its class name
    // and rethrown.
    template <class E>
    E errorOf(const QString &path)
    {
        try {
            get(path);
        } catch (const E &e) {
            return e;
        } catch (const Exception &e) {
            ADD_FAILURE() << "unexpected " << e.className().toStdString() << ": " << e.what();
            throw;
        }
        // With nothing thrown there is no E to return, so the test is marked failed and a
        // std::runtime_error ends it.
        ADD_FAILURE() << "no error for " << path.toStdString();
        throw std::runtime_error("no error");
    }

    // Each test gets a fresh server and provider from the fixture.
    TestServer server;
    THTTPDataProvider provider;
};

TEST_F(HTTPDataProviderTest, SendsTheSystemsRequestHeaders)
{
    server.serveEcho(QStringLiteral("/echo"));
    SetHTTPUserAgent(QStringLiteral("ZORVAN 1.2.3.4"));
    THTTPDataProvider later;
    SetHTTPUserAgent(QStringLiteral("HTTPDataProvider"));

    get(QStringLiteral("/echo"));
    EXPECT_EQ(sentHeader(QStringLiteral("/echo"), "User-Agent"), "HTTPDataProvider");
    // With compression on, the provider announces both decoders and adds no Accept, Content-Type
    // or Authorization header of its own.
    EXPECT_EQ(sentHeader(QStringLiteral("/echo"), "Accept-Encoding"), "deflate, gzip");
    EXPECT_TRUE(sentHeader(QStringLiteral("/echo"), "Accept").isNull());
    EXPECT_TRUE(sentHeader(QStringLiteral("/echo"), "Content-Type").isNull());
    EXPECT_TRUE(sentHeader(QStringLiteral("/echo"), "Authorization").isNull());

    later.URL.SetURL(server.url(QStringLiteral("/echo")));
    // Turning compression off removes Accept-Encoding altogether instead of sending it empty.
    later.SetCompression(false);
    later.GetString();
    // Only the last request to /echo is recorded, so these checks now see the request made by
    // later.
    EXPECT_EQ(sentHeader(QStringLiteral("/echo"), "User-Agent"), "ZORVAN 1.2.3.4");
    EXPECT_TRUE(sentHeader(QStringLiteral("/echo"), "Accept-Encoding").isNull());
    EXPECT_FALSE(later.Compression());
}

TEST_F(HTTPDataProviderTest, ParametersReachTheServer)
{
    std::string query;
    server.route(QStringLiteral("/q"), [&](const httplib::Request &req, httplib::Response &res) {
        query = req.target;
        res.set_content("ok", "text/plain");
    });
    provider.URL.SetURL(server.url(QStringLiteral("/q")));
    // Each parameter is a name=value string whose value is form-encoded: "x y" goes out as x+y and
    // the & in "1&2" as %26, so b stays a single parameter.
    provider.URL.Parameters.Add(QStringLiteral("a=x y"));
    provider.URL.Parameters.Add(QStringLiteral("b=1&2"));
    EXPECT_EQ(provider.GetString(), "ok");
    EXPECT_EQ(query, "/q?a=x+y&b=1%262");
}

TEST_F(HTTPDataProviderTest, BodyIsDecodedByTheWholeContentEncoding)
{
    const QByteArray text = QByteArray("Zorvan settings line\r\n").repeated(500);
    const QByteArray gz = TestServer::gzip(text);
    const QByteArray zl = TestServer::zlibDeflate(text);
    // expected is what GetString must return: only a Content-Encoding that is exactly one known
    // name, in any letter case, is decoded, while x-gzip, a list of two codings and a missing
    // header all return the served bytes untouched.
    const struct {
        const char *encoding;
        QByteArray body;
        QByteArray expected;
    } cases[] = {
        {"gzip", gz, text},
        {"GZip", gz, text},
        {"deflate", zl, text},
        {"x-gzip", gz, gz},
        {"gzip, deflate", gz, gz},
        {"identity", text, text},
        {nullptr, zl, zl},
    };
    // Decoding follows the response header whether or not compression was requested, so both
    // passes expect the same results.
    for (bool compression : {true, false}) {
        provider.SetCompression(compression);
        int i = 0;
        for (const auto &c : cases) {
            // One path per case; the counter restarts in the second pass, so serveBytes registers
            // the same paths again with the same content.
            const QString path = QStringLiteral("/enc%1").arg(i++);
            TestServer::Headers headers;
            if (c.encoding)
                headers.append(std::pair<QByteArray, QByteArray>("Content-Encoding", c.encoding));
            server.serveBytes(path, c.body, "text/plain", headers);
            EXPECT_EQ(get(path), c.expected) << (c.encoding ? c.encoding : "(none)") << compression;
        }
    }
}

TEST_F(HTTPDataProviderTest, CorruptCompressedBodyRaisesAndProviderStaysUsable)
{
    // The body claims gzip but is plain text, so decoding fails with an Exception; the following
    // request to /good shows the failure leaves the provider usable.
    server.serveBytes(QStringLiteral("/bad"), "not gzip at all", "text/plain", {{"Content-Encoding", "gzip"}});
    server.serveBytes(QStringLiteral("/good"), "fine");
    EXPECT_THROW(get(QStringLiteral("/bad")), Exception);
    EXPECT_EQ(get(QStringLiteral("/good")), "fine");
}

TEST_F(HTTPDataProviderTest, NotFoundNamesTheUrl)
{
    provider.URL.SetURL(server.url(QStringLiteral("/missing.xml")));
    provider.URL.Parameters.Add(QStringLiteral("id=7"));
    try {
        provider.GetString();
        FAIL() << "no error";
    } catch (const EHTTPDataProvider &e) {
        EXPECT_EQ(e.ErrorCode(), httpNotFound);
        EXPECT_EQ(e.message(), QStringLiteral("URL: http://127.0.0.1:%1/missing.xml?id=7 not found").arg(server.port()));
    }
}

TEST_F(HTTPDataProviderTest, ServerErrorGetsTheRestartAdvice)
{
    // A 500 is a protocol error whose message is the status line followed by a fixed restart hint;
    // the response body is kept apart in body().
    server.serveStatus(QStringLiteral("/boom"), 500, "stack trace");
    const auto e = errorOf<EHTTPProtocolError>(QStringLiteral("/boom"));
    EXPECT_EQ(e.statusCode(), 500);
    EXPECT_EQ(e.message(), QStringLiteral("HTTP/1.1 500 Internal Server Error\r\nPlease restart your application. "
                                          "If the problem persists please contact Tech Support."));
    EXPECT_EQ(e.body(), "stack trace");
}

TEST_F(HTTPDataProviderTest, MaintenanceAnswerBecomesServiceUnavailable)
{
    // Retry-After seconds are stated as minutes in the message: 90 reads as about 2 minutes and 59
    // as about 1 minute, while a missing or non-numeric header gives RetryAfter 0 and the generic
    // back-soon text; a charset on text/plain still matches.
    const struct {
        const char *retryAfter;
        QByteArray contentType;
        int seconds;
        const char *tail;
    } cases[] = {
        {"90", "text/plain", 90, "in about 2 minutes."},
        {"59", "text/plain; charset=utf-8", 59, "in about 1 minute."},
        {nullptr, "text/plain", 0, "We will be back soon!"},
        {"soon", "text/plain", 0, "We will be back soon!"},
    };
    int i = 0;
    for (const auto &c : cases) {
        const QString path = QStringLiteral("/maint%1").arg(i++);
        TestServer::Headers headers;
        if (c.retryAfter)
            headers.append(std::pair<QByteArray, QByteArray>("Retry-After", c.retryAfter));
        // Every case answers 503 with the text/plain body "Schema Unavailable: upgrading", the
        // form that becomes EHTTPServiceUnavailable.
        server.serveStatus(path, 503, "Schema Unavailable: upgrading", c.contentType, headers);
        const auto e = errorOf<EHTTPServiceUnavailable>(path);
        EXPECT_EQ(e.RetryAfter(), c.seconds);
        EXPECT_TRUE(e.message().endsWith(QString::fromLatin1(c.tail))) << e.what();
    }
}

TEST_F(HTTPDataProviderTest, OtherStatusesAreProtocolErrorsWithHeadersAndBody)
{
    // The first three 503 answers miss the maintenance form (an HTML content type, other text, the
    // phrase in lower case), so like 418 and 400 they stay plain protocol errors.
    const struct {
        int status;
        QByteArray body, contentType;
    } cases[] = {
        {503, "<html>Schema Unavailable</html>", "text/html"},
        {503, "Service down", "text/plain"},
        {503, "schema unavailable", "text/plain"},
        {418, "teapot", "text/plain"},
        {400, "{\"message\":\"bad\"}", "application/json"},
    };
    int i = 0;
    for (const auto &c : cases) {
        const QString path = QStringLiteral("/status%1").arg(i++);
        server.serveStatus(path, c.status, c.body, c.contentType, {{"X-Trace", "abc"}});
        const auto e = errorOf<EHTTPProtocolError>(path);
        EXPECT_EQ(e.statusCode(), c.status);
        EXPECT_EQ(e.body(), c.body);
        // header() finds names regardless of case, while rawHeaders keeps the lines as the server
        // sent them.
        EXPECT_EQ(e.header("x-trace"), "abc");
        EXPECT_TRUE(e.rawHeaders().contains("X-Trace: abc"));
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("HTTP/1.1 %1").arg(c.status))) << e.what();
    }
}

TEST_F(HTTPDataProviderTest, ReadTimeoutBeforeAndAfterTheStatusLine)
{
    // /silent never answers; /halfway sends 1000 of 4096 bytes and then waits without closing, so
    // the two time out before and after the status line and carry different messages.
    server.serveStall(QStringLiteral("/silent"));
    server.servePartial(QStringLiteral("/halfway"), QByteArray(4096, 'x'), 1000, false);
    // A short read timeout keeps both waits brief.
    provider.HTTP_Client.readTimeout = 300;
    EXPECT_EQ(errorOf<EHTTPReadTimeout>(QStringLiteral("/silent")).message(), QStringLiteral("HTTP Read Timeout"));
    EXPECT_EQ(errorOf<EHTTPReadTimeout>(QStringLiteral("/halfway")).message(), QStringLiteral("Read timed out."));
    // Lets the stalled handlers finish before the fixture's server is destroyed.
    server.releaseStalled();
}

TEST_F(HTTPDataProviderTest, BodyCutShortIsAConnectionError)
{
    // With true the server closes the connection after 5000 of 100000 bytes, which is reported as
    // EHTTPConnectionClosed rather than a timeout, and the next request succeeds.
    server.servePartial(QStringLiteral("/cut"), QByteArray(100000, 'y'), 5000, true);
    server.serveBytes(QStringLiteral("/good"), "fine");
    errorOf<EHTTPConnectionClosed>(QStringLiteral("/cut"));
    EXPECT_EQ(get(QStringLiteral("/good")), "fine");
}

TEST_F(HTTPDataProviderTest, ConnectFailureIsRaisedUnchanged)
{
    // A server is opened only to learn a port and destroyed at the end of the block, so the later
    // connect is refused and arrives as EHTTPClientError.
    int freePort;
    {
        TestServer other;
        freePort = other.port();
    }
    provider.URL.SetURL(QStringLiteral("http://127.0.0.1:%1/").arg(freePort));
    EXPECT_THROW(provider.GetString(), EHTTPClientError);
}

// Abort from another thread while GetString waits; the answer must come long
// before the default read time-out.
TEST_F(HTTPDataProviderTest, AbortEndsAStalledOrRunningRequestAtOnce)
{
    server.serveStall(QStringLiteral("/silent"));
    // /halfway sends 200000 bytes of 1 MiB and then stalls, so the abort hits a transfer that is
    // under way rather than one still waiting for a status line.
    server.servePartial(QStringLiteral("/halfway"), QByteArray(1 << 20, 'z'), 200000, false);
    server.serveBytes(QStringLiteral("/good"), "fine");
    // The cancel message is process-wide; the test sets its own to check that it is used, and the
    // default text is restored at the end.
    SetHTTPCancelMessage(QStringLiteral("Cancelled (test)"));
    for (const QString &path : {QStringLiteral("/silent"), QStringLiteral("/halfway")}) {
        provider.URL.SetURL(server.url(path));
        std::atomic<qint64> received{0};
        // onWork reports the running byte count; it captures the local received by reference, so
        // it is cleared before the iteration ends.
        provider.HTTP_Client.onWork = [&](qint64 n) { received = n; };
        // GetString runs on another thread so this one can call Abort while it blocks.
        auto request = std::async(std::launch::async, [&] { return provider.GetString(); });
        if (path == QStringLiteral("/halfway")) {
            // Wait until the request is really in flight: for /halfway until all 200000 sent bytes
            // have arrived, for /silent until the server has seen the request.
            while (received < 200000)
                std::this_thread::sleep_for(5ms);
        } else {
            while (server.requestCount(path) == 0)
                std::this_thread::sleep_for(5ms);
        }
        provider.Abort();
        // ASSERT stops the test if the future is not ready, since request.get() would otherwise
        // block on the stalled transfer.
        ASSERT_EQ(request.wait_for(10s), std::future_status::ready) << path.toStdString();
        try {
            request.get();
            ADD_FAILURE() << "no error";
        } catch (const EHTTPDataProvider &e) {
            EXPECT_EQ(e.ErrorCode(), httpAborted);
            EXPECT_EQ(e.message(), QStringLiteral("Cancelled (test)"));
        }
        provider.HTTP_Client.onWork = nullptr;
        // The same provider answers normally right after an abort.
        EXPECT_EQ(get(QStringLiteral("/good")), "fine");
    }
    SetHTTPCancelMessage(QStringLiteral("Request to server was cancelled by user"));
    server.releaseStalled();
}

// Returns the resident set size in kB from the VmRSS line of /proc/self/status: for "VmRSS:
// 51234 kB", mid(6) drops the label, trimming removes the blanks and the first space-separated
// token gives 51234; -1 when the file cannot be opened or has no such line.
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// The announced length is only a hint: memory follows the bytes that arrive.
TEST_F(HTTPDataProviderTest, HugeAnnouncedLengthCommitsNoMemoryAhead)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The route announces 1 GiB, writes one byte at offset 0 and then blocks until released, so
    // the client holds a one-byte body under a huge Content-Length; each lambda keeps its own copy
    // of the shared future.
    server.route(QStringLiteral("/huge"), [released](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(size_t(1) << 30, "application/octet-stream",
                                 [released](size_t offset, size_t, httplib::DataSink &sink) {
                                     if (offset == 0)
                                         return sink.write("x", 1);
                                     // Returning false after the release ends the stream so the
                                     // server thread can finish.
                                     released.wait();
                                     return false;
                                 });
    });
    // before is taken ahead of the request and during once onWork reports the first byte.
    const qint64 before = residentKb();
    std::atomic<bool> started{false};
    provider.HTTP_Client.onWork = [&](qint64) { started = true; };
    provider.URL.SetURL(server.url(QStringLiteral("/huge")));
    auto request = std::async(std::launch::async, [&] { return provider.GetString(); });
    while (!started)
        std::this_thread::sleep_for(5ms);
    const qint64 during = residentKb();
    // Abort first, then unblock the server's content provider so its handler can return; the
    // request still ends with an EHTTPDataProvider.
    provider.Abort();
    release.set_value();
    EXPECT_THROW(request.get(), EHTTPDataProvider);
    provider.HTTP_Client.onWork = nullptr;
    // 128 * 1024 kB is 128 MiB, an eighth of the announced 1 GiB.
    EXPECT_LT(during - before, 128 * 1024) << "kB resident while one byte of 1 GB arrived";
}

TEST_F(HTTPDataProviderTest, TransferThatCompletesAfterAbortStillEndsCancelled)
{
    server.serveBytes(QStringLiteral("/small"), "tiny answer");
    // Aborting from inside onWork: the tiny body may already be complete, yet the request still
    // ends as httpAborted with the current cancel message.
    provider.HTTP_Client.onWork = [&](qint64) { provider.Abort(); };
    try {
        get(QStringLiteral("/small"));
        FAIL() << "no error";
    } catch (const EHTTPDataProvider &e) {
        EXPECT_EQ(e.ErrorCode(), httpAborted);
        EXPECT_EQ(e.message(), HTTPCancelMessage());
    }
    provider.HTTP_Client.onWork = nullptr;
    // An abort before the request starts is forgotten by the request.
    provider.Abort();
    EXPECT_EQ(get(QStringLiteral("/small")), "tiny answer");
}

TEST_F(HTTPDataProviderTest, CancelRequestedBeforeTheRequestStartsEndsItAsAborted)
{
    server.serveBytes(QStringLiteral("/small"), "tiny answer");
    bool cancelled = true;
    // While cancelRequested returns true the request is aborted before anything reaches the
    // server, as the request count of 0 shows.
    provider.cancelRequested = [&] { return cancelled; };
    try {
        get(QStringLiteral("/small"));
        FAIL() << "no error";
    } catch (const EHTTPDataProvider &e) {
        EXPECT_EQ(e.ErrorCode(), httpAborted);
    }
    EXPECT_EQ(server.requestCount(QStringLiteral("/small")), 0);
    // cancelled is read through the reference on each request, so clearing it lets the next one
    // through.
    cancelled = false;
    EXPECT_EQ(get(QStringLiteral("/small")), "tiny answer");
}

// A failure inside the byte-count callback (or an allocation failure) must not
// unwind through the HTTP library; it ends the request and reaches the caller.
TEST_F(HTTPDataProviderTest, ErrorRaisedByTheByteCountCallbackReachesTheCaller)
{
    server.serveBytes(QStringLiteral("/data"), QByteArray(300000, 'd'));
    // Once more than 1000 bytes have arrived the callback throws mid-transfer; the caller receives
    // that same EStreamError type and message.
    provider.HTTP_Client.onWork = [](qint64 n) {
        if (n > 1000)
            throw EStreamError(QStringLiteral("disk full"));
    };
    try {
        get(QStringLiteral("/data"));
        FAIL() << "no error";
    } catch (const EStreamError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("disk full"));
    }
    provider.HTTP_Client.onWork = nullptr;
    // Without the callback all 300000 bytes come back, so the failed request left nothing behind.
    EXPECT_EQ(get(QStringLiteral("/data")).size(), 300000);
}

// A small answer that decodes to far more than the provider's limit ends in
// a decompression error, for a good answer and for an error answer alike.
TEST_F(HTTPDataProviderTest, DecodedBodyIsCappedPerProvider)
{
    // 10 MiB of one repeated byte gzips to a small body, served once as a 200 and once as a 500.
    const QByteArray bomb = TestServer::gzip(QByteArray(qsizetype(10) << 20, 'z'));
    server.serveBytes(QStringLiteral("/bomb"), bomb, "text/plain", {{"Content-Encoding", "gzip"}});
    server.serveStatus(QStringLiteral("/bomb-500"), 500, bomb, "text/plain", {{"Content-Encoding", "gzip"}});
    // Each provider starts at kDefaultMaxDecodedSize; lowering it to 1 << 20 gives the 1048576
    // bytes named in the message.
    EXPECT_EQ(provider.maxDecodedSize, kDefaultMaxDecodedSize);
    provider.maxDecodedSize = qsizetype(1) << 20;
    try {
        get(QStringLiteral("/bomb"));
        FAIL() << "no error";
    } catch (const EDecompressionError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Decompression error: the decoded data exceed 1048576 bytes"));
    }
    // The 500 answer still raises EHTTPProtocolError, and its body() holds the compressed bytes
    // exactly as served.
    EXPECT_EQ(errorOf<EHTTPProtocolError>(QStringLiteral("/bomb-500")).body(), bomb);

    // 11 MiB leaves room for the 10 MiB (10485760 bytes) result, which then decodes in full.
    provider.maxDecodedSize = qsizetype(11) << 20;
    EXPECT_EQ(get(QStringLiteral("/bomb")).size(), qsizetype(10) << 20);
}

TEST_F(HTTPDataProviderTest, AllocationFailureBecomesAProviderError)
{
    server.serveBytes(QStringLiteral("/data"), QByteArray(300000, 'd'));
    // std::bad_alloc thrown from the callback arrives as EHTTPDataProvider with httpUndefined and
    // a message naming the URL, not as bad_alloc.
    provider.HTTP_Client.onWork = [](qint64 n) {
        if (n > 1000)
            throw std::bad_alloc();
    };
    const auto e = errorOf<EHTTPDataProvider>(QStringLiteral("/data"));
    EXPECT_EQ(e.ErrorCode(), httpUndefined);
    EXPECT_EQ(e.message(), QStringLiteral("Not enough memory for the answer of %1").arg(provider.URL.URL_String()));
    provider.HTTP_Client.onWork = nullptr;
    EXPECT_EQ(get(QStringLiteral("/data")).size(), 300000);
}

TEST_F(HTTPDataProviderTest, CookiesAreSharedByEveryProvider)
{
    // The cookie that /login sets on the fixture's provider is sent by a second provider on
    // another thread, so the cookie store is shared across providers and threads.
    server.serveSetCookie(QStringLiteral("/login"), "session=abc123; Path=/");
    server.serveEcho(QStringLiteral("/echo"));
    get(QStringLiteral("/login"));
    THTTPDataProvider other;
    auto onOtherThread = std::async(std::launch::async, [&] {
        other.URL.SetURL(server.url(QStringLiteral("/echo")));
        return other.GetString();
    });
    EXPECT_TRUE(onOtherThread.get().contains("session=abc123"));
    EXPECT_EQ(sentHeader(QStringLiteral("/echo"), "Cookie"), "session=abc123");
    // Later requests of the same provider, also after a failed one, still send it.
    server.servePartial(QStringLiteral("/cut"), QByteArray(100000, 'y'), 5000, true);
    errorOf<EHTTPConnectionClosed>(QStringLiteral("/cut"));
    EXPECT_TRUE(get(QStringLiteral("/echo")).contains("session=abc123"));
}

TEST_F(HTTPDataProviderTest, DigestAuthenticationAnswersTheChallenge)
{
    // The route demands digest authentication; the credentials are taken from the URL object's
    // UserName and Password.
    server.serveDigest(QStringLiteral("/secure/data.txt"), "trader", "s3cret", "secret data");
    provider.URL.UserName = QStringLiteral("trader");
    provider.URL.Password = QStringLiteral("s3cret");
    EXPECT_EQ(get(QStringLiteral("/secure/data.txt")), "secret data");

    // Setting the URL again keeps the credentials, and a query value that needs encoding still
    // authenticates.
    provider.URL.SetURL(server.url(QStringLiteral("/secure/data.txt")));
    provider.URL.Parameters.Add(QStringLiteral("id=1 2"));
    EXPECT_EQ(provider.GetString(), "secret data");

    provider.URL.Password = QStringLiteral("wrong");
    // A wrong password ends with the server's 401 raised as a protocol error.
    EXPECT_EQ(errorOf<EHTTPProtocolError>(QStringLiteral("/secure/data.txt")).statusCode(), 401);
}

TEST_F(HTTPDataProviderTest, CredentialsAreNeverSentUnaskedOrToABasicChallenge)
{
    server.route(QStringLiteral("/basic"), [](const httplib::Request &, httplib::Response &res) {
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"x\"");
        res.set_content("who?", "text/plain");
    });
    server.serveEcho(QStringLiteral("/echo"));
    // Credentials are set, but the echo route never challenges, so none are sent; the Basic
    // challenge is not answered at all: one request, no Authorization header, and the 401 reaches
    // the caller.
    provider.URL.UserName = QStringLiteral("trader");
    provider.URL.Password = QStringLiteral("s3cret");
    get(QStringLiteral("/echo"));
    EXPECT_TRUE(sentHeader(QStringLiteral("/echo"), "Authorization").isNull());
    EXPECT_EQ(errorOf<EHTTPProtocolError>(QStringLiteral("/basic")).statusCode(), 401);
    EXPECT_EQ(server.requestCount(QStringLiteral("/basic")), 1);
    EXPECT_TRUE(sentHeader(QStringLiteral("/basic"), "Authorization").isNull());
}

TEST_F(HTTPDataProviderTest, EmptyCredentialsStillAnswerADigestChallenge)
{
    // Empty user name and password still answer the digest challenge, which takes two requests:
    // the first draws the challenge, the second answers it.
    server.serveDigest(QStringLiteral("/guest/data.txt"), "", "", "guest data");
    EXPECT_EQ(get(QStringLiteral("/guest/data.txt")), "guest data");
    EXPECT_EQ(server.requestCount(QStringLiteral("/guest/data.txt")), 2);
}

// The proxy picks the scheme; the first request of a transfer never carries
// credentials, so a proxy that does not ask never sees them.
TEST_F(HTTPDataProviderTest, ProxyGetsCredentialsOnlyWhenItAsksInTheSchemeItOffers)
{
    server.serveBytes(QStringLiteral("/via-proxy"), "through the proxy");
    // Host and credentials stay the same; only the port changes per proxy.
    provider.HTTP_Client.proxyServer = QStringLiteral("127.0.0.1");
    provider.HTTP_Client.proxyUsername = QStringLiteral("agent");
    provider.HTTP_Client.proxyPassword = QStringLiteral("pr0xy");
    const std::pair<TestProxy::Scheme, QByteArray> schemes[] = {
        {TestProxy::Scheme::Basic, "Basic "}, {TestProxy::Scheme::Digest, "Digest "}};
    for (const auto &[scheme, prefix] : schemes) {
        TestProxy proxy(scheme, "agent", "pr0xy");
        provider.HTTP_Client.proxyPort = proxy.port();
        EXPECT_EQ(get(QStringLiteral("/via-proxy")), "through the proxy") << prefix.constData();
        // The proxy records the authorization each request carried, empty when none: the first has
        // none and the retry uses the prefix of the scheme the proxy offered.
        const QList<QByteArray> sent = proxy.authorizations();
        ASSERT_EQ(sent.size(), 2) << prefix.constData();
        EXPECT_TRUE(sent[0].isEmpty());
        EXPECT_TRUE(sent[1].startsWith(prefix)) << sent[1].constData();

        // With a wrong proxy password the 407 reaches the caller as a protocol error, and
        // forwardedCount stays at 1 because only the good request got through this proxy.
        provider.HTTP_Client.proxyPassword = QStringLiteral("wrong");
        EXPECT_EQ(errorOf<EHTTPProtocolError>(QStringLiteral("/via-proxy")).statusCode(), 407);
        provider.HTTP_Client.proxyPassword = QStringLiteral("pr0xy");
        EXPECT_EQ(proxy.forwardedCount(), 1);
    }

    TestProxy open(TestProxy::Scheme::None, {}, {});
    provider.HTTP_Client.proxyPort = open.port();
    EXPECT_EQ(get(QStringLiteral("/via-proxy")), "through the proxy");
    // An open proxy sees exactly one request, with no credentials.
    EXPECT_EQ(open.authorizations(), QList<QByteArray>{QByteArray()});
    provider.HTTP_Client.disconnect(); // the proxy's stop waits for kept-alive connections
}

TEST_F(HTTPDataProviderTest, RedirectIsFollowed)
{
    // The client follows the redirect from /old and returns the body of /new.
    server.serveRedirect(QStringLiteral("/old"), QStringLiteral("/new"));
    server.serveBytes(QStringLiteral("/new"), "moved here");
    EXPECT_EQ(get(QStringLiteral("/old")), "moved here");
}

// A self-signed server certificate is not in the system's trust store, so the
// request must fail instead of talking to an unverified peer.
TEST(HTTPDataProviderTls, UnverifiedPeerIsRefused)
{
    // Creates a self-signed certificate and key valid for one day with the openssl command; the
    // test is skipped when the command cannot run.
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        GTEST_SKIP() << "openssl command not available";

    httplib::SSLServer tls(cert.toLocal8Bit().constData(), key.toLocal8Bit().constData());
    ASSERT_TRUE(tls.is_valid());
    std::atomic<int> served{0};
    tls.Get("/", [&](const httplib::Request &, httplib::Response &res) {
        ++served;
        res.set_content("secret", "text/plain");
    });
    // bind_to_any_port picks a free port, listen_after_bind runs the accept loop on its own
    // thread, and the spin waits until it is running before the client connects.
    const int port = tls.bind_to_any_port("127.0.0.1");
    std::thread loop([&] { tls.listen_after_bind(); });
    while (!tls.is_running())
        std::this_thread::yield();

    THTTPDataProvider provider;
    provider.URL.SetURL(QStringLiteral("https://127.0.0.1:%1/").arg(port));
    try {
        provider.GetString();
        ADD_FAILURE() << "unverified peer accepted";
    } catch (const EHTTPClientError &e) {
        EXPECT_EQ(e.curlCode(), 60) << e.what(); // peer certificate cannot be authenticated
    }
    // served stays 0: the handler never runs because the client refuses the peer.
    EXPECT_EQ(served, 0);
    // stop ends listen_after_bind so the thread can be joined.
    tls.stop();
    loop.join();
}

} // namespace
