// The download engine against a real HTTP/2 server: nginx over TLS with a
// certificate of a CA made for the test, trusted through the client's test
// seam. nginx logs the connection of every request, which shows the
// transfers sharing one connection. Skipped where nginx or openssl is missing.
#include "errors/SmartException.h"
#include "server/HTTPDataProvider.h"
#include "update/DownloadEngine.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

namespace {

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

// The i / 509 term shifts the values every 509 bytes, so a body does not simply repeat every 256
// bytes. Different seeds give different bodies, so a file stored under the wrong name fails the
// byte comparison.
QByteArray pattern(qsizetype size, int seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char((i * 31 + seed * 7 + i / 509) & 0xFF);
    return data;
}

QString findTool(const char *name)
{
    return QStandardPaths::findExecutable(S(name), {S("/usr/sbin"), S("/usr/bin"), S("/sbin"), S("/bin")});
}

// The call counts as successful only if the process exits normally with code 0 within 60 s. A
// timeout, a crash or a nonzero code returns false.
bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A port free a moment ago on 127.0.0.1.
int freePort()
{
    // Binding to port 0 lets the kernel choose a port, and getsockname reads it back. Closing the
    // socket frees the port for nginx, which binds it later.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr *>(&address), size);
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

// connect succeeds only once something listens on the port. SetUp polls this until nginx is up.
bool accepting(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// Creates the parent folders first, so paths such as www/files/f0.bin can be written into an empty
// tree.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class DownloadEngineNginxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test is skipped, not failed, when either tool is missing. Nothing is started in that
        // case, so TearDown finds m_nginx not running.
        const QString nginx = findTool("nginx"), openssl = findTool("openssl");
        if (nginx.isEmpty() || openssl.isEmpty())
            GTEST_SKIP() << "nginx or openssl is not installed (scripts/install-deps installs both)";
        ASSERT_TRUE(m_temp.isValid());
        m_root = m_temp.path() + S("/");
        makeCertificates(openssl);
        m_port = freePort();
        writeConfig();
        // nginx writes straight into the test's own output and error streams.
        m_nginx.setProcessChannelMode(QProcess::ForwardedChannels);
        m_nginx.start(nginx, {S("-p"), m_root, S("-c"), m_root + S("nginx.conf"), S("-e"), m_root + S("error.log")});
        // The test waits at most 10 s for the port to accept connections. It fails at once with
        // the error log if nginx exits first or the time runs out.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!accepting(m_port)) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << readFile(m_root + S("error.log")).toStdString();
            ASSERT_NE(m_nginx.state(), QProcess::NotRunning) << readFile(m_root + S("error.log")).toStdString();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The test asks nginx to stop first and kills it only if it has not finished within 5 s.
    void TearDown() override
    {
        if (m_nginx.state() != QProcess::NotRunning) {
            m_nginx.terminate();
            if (!m_nginx.waitForFinished(5000))
                m_nginx.kill();
            m_nginx.waitForFinished(5000);
        }
    }

    void makeCertificates(const QString &openssl)
    {
        // These options create a P-256 EC key. -nodes leaves the key unencrypted, so nginx can
        // load it without a passphrase.
        const QStringList ec = {S("-newkey"), S("ec"), S("-pkeyopt"), S("ec_paramgen_curve:prime256v1"), S("-nodes")};
        // Creates a self-signed CA that is valid for two days. The CA:TRUE and keyCertSign
        // extensions allow it to sign the server certificate.
        ASSERT_TRUE(run(openssl, QStringList{S("req"), S("-x509")} + ec +
                                     QStringList{S("-keyout"), m_root + S("ca.key"), S("-out"), m_root + S("ca.pem"),
                                                 S("-days"), S("2"), S("-subj"), S("/CN=Loader test CA"), S("-addext"),
                                                 S("basicConstraints=critical,CA:TRUE"), S("-addext"),
                                                 S("keyUsage=critical,keyCertSign,cRLSign")}));
        ASSERT_TRUE(run(openssl, QStringList{S("req")} + ec +
                                     QStringList{S("-keyout"), m_root + S("server.key"), S("-out"),
                                                 m_root + S("server.csr"), S("-subj"), S("/CN=127.0.0.1")}));
        writeFile(m_root + S("server.ext"),
                  "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        // Signs the server request with the test CA. -CAcreateserial writes the serial file that
        // the signing needs.
        ASSERT_TRUE(run(openssl, {S("x509"), S("-req"), S("-in"), m_root + S("server.csr"), S("-CA"), m_root + S("ca.pem"),
                                  S("-CAkey"), m_root + S("ca.key"), S("-CAcreateserial"), S("-out"),
                                  m_root + S("server.pem"), S("-days"), S("2"), S("-extfile"), m_root + S("server.ext")}));
    }

    void writeConfig()
    {
        const QByteArray root = m_root.toUtf8();
        // With daemon and master_process off, the nginx that QProcess started is the one serving,
        // so terminate reaches it. The log format records $connection, the connection's serial
        // number, for each request. Every path nginx writes to lies under the temporary root.
        // /denied/ answers 403 even for a file that exists.
        const QByteArray conf = "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + root + "nginx.pid;\n"
            "events { worker_connections 256; }\n"
            "http {\n"
            "  log_format conn '$connection $server_protocol $request_uri $status';\n"
            "  access_log " + root + "access.log conn;\n"
            "  client_body_temp_path " + root + "tmp-body;\n  proxy_temp_path " + root + "tmp-proxy;\n"
            "  fastcgi_temp_path " + root + "tmp-fcgi;\n  uwsgi_temp_path " + root + "tmp-uwsgi;\n"
            "  scgi_temp_path " + root + "tmp-scgi;\n"
            "  server {\n"
            "    listen 127.0.0.1:" + QByteArray::number(m_port) + " ssl http2;\n"
            "    ssl_certificate " + root + "server.pem;\n    ssl_certificate_key " + root + "server.key;\n"
            "    root " + root + "www;\n"
            "    location /denied/ { return 403; }\n"
            "  }\n"
            "}\n";
        writeFile(m_root + S("nginx.conf"), conf);
        QDir().mkpath(m_root + S("www"));
    }

    QString url(const QString &path) const { return S("https://127.0.0.1:%1%2").arg(m_port).arg(path); }

    // A name ending in ".gz" marks the file as compressed and drops the suffix locally, for
    // example "a.txt.gz" is stored as "a.txt". All files land in app/ below the root.
    TDownloadFile file(const QString &name, qint64 size)
    {
        TDownloadFile f;
        f.RelativeName = name;
        f.Gzip = name.endsWith(S(".gz"));
        f.LocalName = f.Gzip ? name.chopped(3) : name;
        f.Folder = m_root + S("app/");
        QDir().mkpath(f.Folder);
        f.URL = url(S("/files/") + name);
        f.Size = size;
        f.Modified = 1700000000;
        return f;
    }

    // A new engine is used for each call and trusts the test CA through testCaFile. Any error is
    // returned instead of thrown, so a test can inspect its type. A null pointer means success.
    std::exception_ptr runEngine(const QList<TDownloadFile> &files)
    {
        TDownloadEngine engine;
        engine.HTTP.testCaFile = m_root + S("ca.pem");
        try {
            engine.Run(files);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    // Access log lines: connection number, protocol, path, status.
    QList<QByteArrayList> accessLog() const
    {
        QList<QByteArrayList> lines;
        for (const QByteArray &line : readFile(m_root + S("access.log")).split('\n')) {
            // Each line splits on spaces into the four fields of the "conn" format. A request URI
            // containing a space would give more than four fields.
            if (!line.isEmpty())
                lines.append(line.split(' '));
        }
        return lines;
    }

    QTemporaryDir m_temp;
    QString m_root;
    int m_port = 0;
    QProcess m_nginx;
};

TEST_F(DownloadEngineNginxTest, TransfersShareOneHttp2Connection)
{
    QList<TDownloadFile> files;
    QList<QByteArray> bodies;
    // Twenty-four files of 48000 to 71000 bytes, each with its own seed, so every file differs in
    // size and content.
    for (int i = 0; i < 24; ++i) {
        bodies.append(pattern(48000 + 1000 * i, i));
        writeFile(m_root + S("www/files/f%1.bin").arg(i), bodies.last());
        files.append(file(S("f%1.bin").arg(i), bodies.last().size()));
    }
    ASSERT_FALSE(runEngine(files));
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(readFile(m_root + S("app/f%1.bin").arg(i)), bodies[i]) << i;

    // Counts the requests per connection number. Only one key means every request used the same
    // connection.
    std::map<QByteArray, int> perConnection;
    const QList<QByteArrayList> log = accessLog();
    // One log line per file means no request was repeated.
    ASSERT_EQ(log.size(), 24);
    for (const QByteArrayList &fields : log) {
        ASSERT_EQ(fields.size(), 4);
        EXPECT_EQ(fields[1], "HTTP/2.0");
        EXPECT_EQ(fields[3], "200");
        ++perConnection[fields[0]];
    }
    // The transfers waited for the multiplexed connection instead of opening their own.
    EXPECT_EQ(perConnection.size(), 1u);
}

TEST_F(DownloadEngineNginxTest, ErrorsOverHttp2ReadAsOverHttp11)
{
    // The file exists, so the 403 comes from the /denied/ location and not from a missing file.
    writeFile(m_root + S("www/denied/x.bin"), "x");
    TDownloadFile denied = file(S("x.bin"), 1);
    denied.URL = url(S("/denied/x.bin"));
    const std::exception_ptr forbidden = runEngine({denied});
    ASSERT_TRUE(forbidden);
    try {
        std::rethrow_exception(forbidden);
    } catch (const ESmartException &e) {
        // The HTTP/2 status is wrapped in an ESmartException. The cause keeps the status line, and
        // the details end with the URL.
        const auto *status = dynamic_cast<const EHTTPProtocolError *>(e.ParentException());
        ASSERT_TRUE(status);
        EXPECT_EQ(status->message(), S("HTTP/2 403 Forbidden"));
        EXPECT_TRUE(e.Details.endsWith(S("URL: ") + denied.URL));
    }
    // Nothing is written for missing.bin, so nginx answers 404. That arrives as EHTTPDataProvider
    // with httpNotFound, not as a protocol error.
    const std::exception_ptr missing = runEngine({file(S("missing.bin"), 5)});
    ASSERT_TRUE(missing);
    try {
        std::rethrow_exception(missing);
    } catch (const EHTTPDataProvider &e) {
        EXPECT_EQ(e.ErrorCode(), httpNotFound);
        EXPECT_EQ(e.message(), S("URL: ") + url(S("/files/missing.bin")) + S(" not found"));
    }
}
