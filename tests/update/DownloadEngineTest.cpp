// The download engine against the loopback server: many files at once, what
// a failure, a cancel or a busy server leaves, leftovers continued together,
// and the way through an authenticating proxy.
#include "errors/SmartException.h"
#include "server/HTTPDataProvider.h"
#include "tests/support/TestProxy.h"
#include "tests/support/TestServer.h"
#include "update/DownloadEngine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace {

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

// Same idea as the nginx test's pattern: the i / 251 term breaks the 256-byte period, and the seed
// changes the content per file.
QByteArray pattern(qsizetype size, int seed = 0)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 251 + seed * 13) & 0xFF);
    return data;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Announces the whole body, sends its first sentBytes and then holds the
// connection until the server is released or stopped.
void serveHeld(TestServer &server, const QString &path, const QByteArray &body, qsizetype sentBytes)
{
    // closeAfter false keeps each connection open after the first sentBytes until releaseStalled()
    // or the server stops. The client therefore sees a transfer that is still running, not one
    // that has failed.
    server.servePartial(path, body, sentBytes, false);
}

// Returns the whole "Range: ..." line of the last request to that path, or an empty array when
// that request had none. The resume tests compare it with the bytes kept from the run before.
QByteArray rangeHeader(const TestServer &server, const QString &path)
{
    for (const QByteArray &line : server.lastRequestHeaders(path)) {
        if (line.startsWith("Range:"))
            return line;
    }
    return {};
}

template <class Predicate>
bool waitFor(Predicate done, int seconds = 10)
{
    // Polls every 2 ms. Returns false once the deadline has passed and done() is still false.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace

class DownloadEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        m_dir = m_temp.path() + S("/app/");
        QDir().mkpath(m_dir);
    }

    // name may hold "\" folders; the file is fetched from base + name with "/".
    TDownloadFile file(const QString &name, qint64 size, const QString &base = S("/pub/"))
    {
        TDownloadFile f;
        f.RelativeName = name;
        // For example, "sub\\f1.bin" becomes "sub/f1.bin". cut is 3, so Folder is m_dir + "sub/"
        // and the leaf is "f1.bin". A name without a folder gives cut -1 and an empty subfolder.
        const QString local = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
        const qsizetype cut = local.lastIndexOf(QLatin1Char('/'));
        f.Folder = m_dir + local.left(cut + 1);
        QDir().mkpath(f.Folder);
        const QString leaf = local.mid(cut + 1);
        // Unlike the nginx test, the suffix check ignores case here.
        f.Gzip = leaf.endsWith(S(".gz"), Qt::CaseInsensitive);
        f.LocalName = f.Gzip ? leaf.chopped(3) : leaf;
        f.URL = m_server.url(base + local);
        f.Size = size;
        f.Modified = 1700000000;
        return f;
    }

    // Runs on a thread of its own, as the update thread does; the error it raised.
    std::exception_ptr run(TDownloadEngine &engine, const QList<TDownloadFile> &files)
    {
        std::exception_ptr error;
        // The engine runs on a worker thread. The worker is joined before returning, so the call
        // is synchronous for the test. Any exception is carried out as an exception_ptr.
        std::thread worker([&] {
            try {
                engine.Run(files);
            } catch (...) {
                error = std::current_exception();
            }
        });
        worker.join();
        return error;
    }

    QStringList partFiles() const
    {
        QStringList parts;
        for (const QString &sub : {S(""), S("sub/")}) {
            // Partial files start with a dot, so QDir::Hidden is needed to list them. Only the
            // root and sub/ are searched, the two folders these tests use.
            for (const QString &name : QDir(m_dir + sub).entryList({S(".*.part")}, QDir::Files | QDir::Hidden))
                parts.append(sub + name);
        }
        return parts;
    }

    template <class E>
    static E raised(const std::exception_ptr &error)
    {
        // Returns the error if it is an E. Another std::exception is recorded as a failure and
        // thrown again. A null error is recorded as "no error" and ends the test with a
        // logic_error.
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const E &e) {
            return e;
        } catch (const std::exception &e) {
            ADD_FAILURE() << "other error: " << e.what();
            throw;
        }
        ADD_FAILURE() << "no error";
        throw std::logic_error("no error");
    }

    QTemporaryDir m_temp;
    QString m_dir;
    TestServer m_server;
};

TEST_F(DownloadEngineTest, ManyFilesBehindADelayRunAtOnceAndArriveWhole)
{
    // The 60 ms delay keeps answers overlapping, so the count of requests in progress at once
    // reaches the engine's limit.
    m_server.setAnswerDelay(60);
    QList<TDownloadFile> files;
    QList<QByteArray> bodies;
    for (int i = 0; i < 40; ++i) {
        bodies.append(pattern(3000 + i, i));
        // Odd indexes go to sub/ with a backslash in the index name, and even indexes to the root.
        const QString name = (i % 2 ? S("sub\\f%1.bin") : S("f%1.bin")).arg(i);
        m_server.serveBytes(S("/pub/") + QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')), bodies.last());
        files.append(file(name, bodies.last().size()));
    }
    // A ".gz" file, decoded on the way, and one from the private base with its digest.
    const QByteArray text = pattern(5000, 99), textGz = TestServer::gzip(text);
    m_server.serveBytes(S("/pub/sub/readme.txt.gz"), textGz);
    // The index size of a ".gz" entry is the compressed size. The stored file must hold the
    // decoded text.
    files.append(file(S("sub\\readme.txt.gz"), textGz.size()));
    m_server.serveBytes(S("/priv/p.dat"), "hello");
    files.append(file(S("p.dat"), 5, S("/priv/")));
    // The expected digest of the five bytes served at /priv/p.dat. A mismatch would fail the run.
    files.last().Sha256 = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";

    TDownloadEngine engine;
    ASSERT_FALSE(run(engine, files));
    for (int i = 0; i < 40; ++i) {
        const QString path = m_dir + (i % 2 ? S("sub/f%1.bin") : S("f%1.bin")).arg(i);
        ASSERT_EQ(readFile(path), bodies[i]) << i;
        // The modification time of every stored file is set to the index's Modified value.
        EXPECT_EQ(QFileInfo(path).lastModified().toSecsSinceEpoch(), 1700000000) << i;
    }
    EXPECT_EQ(readFile(m_dir + S("sub/readme.txt")), text);
    EXPECT_EQ(readFile(m_dir + S("p.dat")), "hello");
    EXPECT_TRUE(partFiles().isEmpty());
    // With the default MaxConnections, exactly eight requests were answered at the same time:
    // never more, and the limit was reached.
    EXPECT_EQ(m_server.maxConcurrentRequests(), 8);
    const TDownloadProgress progress = engine.Progress();
    EXPECT_EQ(progress.DoneBytes, progress.TotalSize);
    EXPECT_TRUE(progress.InFlight.isEmpty());
}

TEST_F(DownloadEngineTest, LargestFilesStartFirst)
{
    QList<TDownloadFile> files;
    QStringList order;
    std::mutex lock;
    for (const int size : {10, 300, 20, 5000, 40}) {
        const QString path = S("/pub/s%1.bin").arg(size);
        const QByteArray body = pattern(size);
        // Handlers run on the server's threads, so the shared list is guarded. path and body are
        // copied into each handler, while order and lock are shared.
        m_server.route(path, [&, path, body](const httplib::Request &, httplib::Response &res) {
            std::lock_guard guard(lock);
            order.append(path);
            res.set_content(body.toStdString(), "application/octet-stream");
        });
        files.append(file(S("s%1.bin").arg(size), size));
    }
    TDownloadEngine engine;
    // With one connection, requests run one after another, so the order the handlers record is the
    // order in which the engine starts files. The expected order is by size, from 5000 down to 10.
    engine.MaxConnections = 1;
    ASSERT_FALSE(run(engine, files));
    EXPECT_EQ(order, QStringList({S("/pub/s5000.bin"), S("/pub/s300.bin"), S("/pub/s40.bin"), S("/pub/s20.bin"),
                                  S("/pub/s10.bin")}));
}

TEST_F(DownloadEngineTest, ProgressSumsTheFilesInFlightAndCancelEndsThemAll)
{
    // Eight files each half sent and then held, more waiting behind them.
    QList<TDownloadFile> files;
    // sent sums the bytes each held answer delivers: 8 * 10000 plus 0 + 1 + ... + 7 = 80028.
    qint64 sent = 0;
    for (int i = 0; i < 8; ++i) {
        const QByteArray body = pattern(20000 + i);
        serveHeld(m_server, S("/pub/sub/h%1.bin").arg(i), body, 10000 + i);
        sent += 10000 + i;
        files.append(file(S("sub\\h%1.bin").arg(i), body.size()));
    }
    m_server.serveBytes(S("/pub/later.bin"), "abc");
    files.append(file(S("later.bin"), 3));
    TDownloadEngine engine;
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            engine.Run(files);
        } catch (...) {
            error = std::current_exception();
        }
    });
    // DoneBytes reaches sent only once all eight halves have arrived, which means all eight
    // transfers are in flight.
    ASSERT_TRUE(waitFor([&] { return engine.Progress().DoneBytes == sent; }));
    const TDownloadProgress progress = engine.Progress();
    // The total counts every file in the list, including later.bin, which has not started: 8 *
    // 20000 + 28 + 3 = 160031.
    EXPECT_EQ(progress.TotalSize, 8 * 20000 + 28 + 3);
    ASSERT_EQ(progress.InFlight.size(), 8);
    // The largest file, h7 at 20007 bytes, is listed first. Its Done shows exactly the 10007 bytes
    // the server sent.
    EXPECT_EQ(progress.InFlight[0].Name, S("sub/h7.bin"));
    EXPECT_EQ(progress.InFlight[0].Done, 10007);
    EXPECT_EQ(progress.InFlight[0].Size, 20007);

    engine.Abort();
    worker.join();
    EXPECT_EQ(raised<EHTTPDataProvider>(error).ErrorCode(), httpAborted);
    // All eight connections were held, so later.bin was never requested before the abort.
    EXPECT_EQ(m_server.requestCount(S("/pub/later.bin")), 0);
    // An aborted transfer leaves no final file.
    EXPECT_TRUE(QDir(m_dir + S("sub")).entryList({S("h*")}, QDir::Files).isEmpty());
    // What each had is kept for the next run.
    EXPECT_EQ(partFiles().size(), 8);
}

TEST_F(DownloadEngineTest, OneFailingMidwayStopsTheOthersAndAllAreResumedTogether)
{
    QList<QByteArray> bodies;
    QList<TDownloadFile> files;
    for (int i = 0; i < 3; ++i) {
        bodies.append(pattern(200000, i));
        // Each held answer delivers 50000, 100000 or 150000 bytes of 200000. Those amounts are the
        // Range offsets expected when the run is resumed.
        serveHeld(m_server, S("/pub/r%1.bin").arg(i), bodies[i], 50000 * (i + 1));
        files.append(file(S("r%1.bin").arg(i), bodies[i].size()));
    }
    // The failing one breaks off once the others have sent what they send.
    const QByteArray broken = pattern(100000, 7);
    m_server.route(S("/pub/broken.bin"), [&](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(size_t(broken.size()), "application/octet-stream",
                                 [&](size_t offset, size_t, httplib::DataSink &sink) {
                                     // The provider sends 30000 bytes at offset 0 and then returns
                                     // false at the next offset. The response ends short of the
                                     // 100000 bytes it announced. The 300 ms sleep lets the held
                                     // answers send their part first.
                                     if (offset > 0)
                                         return false;
                                     std::this_thread::sleep_for(std::chrono::milliseconds(300));
                                     return sink.write(broken.constData(), 30000);
                                 });
    });
    files.append(file(S("broken.bin"), broken.size()));
    TDownloadEngine engine;
    const std::exception_ptr error = run(engine, files);
    EXPECT_TRUE(raised<EHTTPConnectionClosed>(error).message().contains(S("transfer closed")));
    // The failure stopped the three held transfers too. All four keep their partial files, and
    // none of them got a final file.
    EXPECT_EQ(partFiles().size(), 4);
    for (const char *name : {"r0.bin", "r1.bin", "r2.bin", "broken.bin"})
        EXPECT_FALSE(QFile::exists(m_dir + S(name))) << name;

    // Whole answers are served under the same paths for the second run. releaseStalled() frees the
    // handlers still held from the first run.
    for (int i = 0; i < 3; ++i)
        m_server.serveBytes(S("/pub/r%1.bin").arg(i), bodies[i]);
    m_server.serveBytes(S("/pub/broken.bin"), broken);
    m_server.releaseStalled();
    TDownloadEngine again;
    ASSERT_FALSE(run(again, files));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(readFile(m_dir + S("r%1.bin").arg(i)), bodies[i]);
        // Each file resumes exactly where its partial file ended, so nothing that had arrived was
        // fetched again.
        EXPECT_EQ(rangeHeader(m_server, S("/pub/r%1.bin").arg(i)), "Range: bytes=" + QByteArray::number(50000 * (i + 1)) + "-");
    }
    EXPECT_EQ(rangeHeader(m_server, S("/pub/broken.bin")), "Range: bytes=30000-");
    EXPECT_EQ(readFile(m_dir + S("broken.bin")), broken);
    EXPECT_TRUE(partFiles().isEmpty());
}

TEST_F(DownloadEngineTest, ErrorsAreRaisedAsTheUpdateRaisesThem)
{
    // The 403 body and the extra header are served so the test can check that the error details
    // carry the body.
    m_server.serveStatus(S("/pub/denied.bin"), 403, "denied here", "text/plain", {{"X-Why", "test"}});
    TDownloadEngine engine;
    const ESmartException wrapped = raised<ESmartException>(run(engine, {file(S("denied.bin"), 5)}));
    EXPECT_TRUE(dynamic_cast<const EHTTPProtocolError *>(wrapped.ParentException()));
    // The details end with the response body and then the URL, separated by blank lines.
    EXPECT_TRUE(wrapped.Details.endsWith(S("\r\n\r\ndenied here\r\n\r\nURL: ") + m_server.url(S("/pub/denied.bin"))));

    TDownloadEngine missing;
    // gone.bin has no route, so the server answers 404. That comes back as EHTTPDataProvider with
    // httpNotFound, not wrapped.
    const EHTTPDataProvider gone = raised<EHTTPDataProvider>(run(missing, {file(S("gone.bin"), 5)}));
    EXPECT_EQ(gone.ErrorCode(), httpNotFound);
    EXPECT_EQ(gone.message(), S("URL: ") + m_server.url(S("/pub/gone.bin")) + S(" not found"));

    m_server.serveBytes(S("/pub/long.bin"), pattern(4000));
    TDownloadEngine longer;
    // The server sends 4000 bytes while the index says 1000. The run fails with a message naming
    // the index size.
    EXPECT_EQ(raised<Exception>(run(longer, {file(S("long.bin"), 1000)})).message(),
              S("File \"long.bin\" is larger than the 1000 bytes of the update index"));

    m_server.serveBytes(S("/pub/a.bin"), "hello");
    TDownloadFile digested = file(S("a.bin"), 5);
    // Sixty-four zeros cannot match the digest of "hello". After the mismatch, neither the final
    // file nor a partial file is left.
    digested.Sha256 = QByteArray(64, '0');
    TDownloadEngine wrong;
    EXPECT_EQ(raised<Exception>(run(wrong, {digested})).message(), S("File \"a.bin\" does not match its SHA-256 digest"));
    EXPECT_FALSE(QFile::exists(m_dir + S("a.bin")));
    EXPECT_TRUE(partFiles().isEmpty());
}

TEST_F(DownloadEngineTest, BusyServerIsAskedAgainOnceAfterItsDelay)
{
    std::atomic<int> asked{0};
    m_server.route(S("/pub/busy.bin"), [&](const httplib::Request &, httplib::Response &res) {
        // Only the first request gets 429 with Retry-After 1. The second gets the body, so exactly
        // two requests mean one retry after the delay.
        if (++asked == 1) {
            res.status = 429;
            res.set_header("Retry-After", "1");
            res.set_content("slow down", "text/plain");
            return;
        }
        res.set_content("fine", "application/octet-stream");
    });
    m_server.serveBytes(S("/pub/other.bin"), "other");
    TDownloadEngine engine;
    ASSERT_FALSE(run(engine, {file(S("busy.bin"), 4), file(S("other.bin"), 5)}));
    EXPECT_EQ(readFile(m_dir + S("busy.bin")), "fine");
    EXPECT_EQ(asked, 2);

    // Once only; and a maintenance answer is the user's to read, not retried.
    m_server.serveStatus(S("/pub/always.bin"), 503, "busy", "text/plain", {{"Retry-After", "0"}});
    TDownloadEngine twice;
    const ESmartException wrapped = raised<ESmartException>(run(twice, {file(S("always.bin"), 4)}));
    EXPECT_EQ(m_server.requestCount(S("/pub/always.bin")), 2);
    EXPECT_TRUE(wrapped.Details.contains(S("Retry-After: 0")));
    m_server.serveStatus(S("/pub/maintenance.bin"), 503, "Schema Unavailable", "text/plain", {{"Retry-After", "5"}});
    TDownloadEngine maintenance;
    // This 503 with Retry-After 5 is raised after a single request as EHTTPServiceUnavailable, and
    // its RetryAfter is 5.
    EXPECT_EQ(raised<EHTTPServiceUnavailable>(run(maintenance, {file(S("maintenance.bin"), 4)})).RetryAfter(), 5);
    EXPECT_EQ(m_server.requestCount(S("/pub/maintenance.bin")), 1);
}

TEST_F(DownloadEngineTest, ThroughAnAuthenticatingProxyTheSchemeIsAnsweredOnce)
{
    QList<TDownloadFile> files;
    for (int i = 0; i < 12; ++i) {
        m_server.serveBytes(S("/pub/x%1.bin").arg(i), pattern(2000, i));
        files.append(file(S("x%1.bin").arg(i), 2000));
    }
    for (const TestProxy::Scheme scheme : {TestProxy::Scheme::Basic, TestProxy::Scheme::Digest}) {
        // The files from the previous scheme are removed, so the checks below only pass if this
        // scheme's run writes all twelve.
        for (int i = 0; i < 12; ++i)
            QFile::remove(m_dir + S("x%1.bin").arg(i));
        TestProxy proxy(scheme, "agent", "pr0xy");
        TDownloadEngine engine;
        // Four connections cap the Digest case at four challenges, which is the bound checked
        // below.
        engine.MaxConnections = 4;
        engine.HTTP.proxyServer = S("127.0.0.1");
        engine.HTTP.proxyPort = proxy.port();
        engine.HTTP.proxyUsername = S("agent");
        engine.HTTP.proxyPassword = S("pr0xy");
        ASSERT_FALSE(run(engine, files));
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(readFile(m_dir + S("x%1.bin").arg(i)), pattern(2000, i)) << i;
        // Every file crosses the proxy once, so forwardedCount is 12 for each scheme.
        EXPECT_EQ(proxy.forwardedCount(), 12);
        // Unasked requests met a 407: one in all for Basic, one per
        // connection for Digest (each needs a challenge of its own).
        const qsizetype unasked = proxy.authorizations().count(QByteArray());
        if (scheme == TestProxy::Scheme::Basic)
            EXPECT_EQ(unasked, 1);
        else
            EXPECT_LE(unasked, 4);
    }
}
