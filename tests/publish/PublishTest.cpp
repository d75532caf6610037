// The publisher's tool: keys, the folders it builds, what it refuses, and an
// update built by it installed by the loader's own check and download.
#include "tests/update/UpdateTestSupport.h"

#include "loader/CommonUtils.h"
#include "publish/PublishKeys.h"
#include "publish/Publisher.h"
#include "server/CompressionUtils.h"
#include "server/Fx_DataCasting.h"
#include "tests/support/TestServer.h"
#include "update/IndexNames.h"
#include "update/IndexSignature.h"
#include "update/UpdateCache.h"
#include "update/UpdateThread.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

QByteArray incompressible(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = 12345;
    for (qsizetype i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = char(x >> 24);
    }
    return data;
}

mode_t modeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString refusal(const QString &source, const QString &out, const TPublishOptions &options = {})
{
    try {
        BuildUpdateFolder(source, out, options);
    } catch (const Exception &e) {
        return e.message();
    }
    return S("<not refused>");
}

// Runs the tool; its status, stdout and stderr.
struct ToolRun {
    int status = -1;
    QString out, err;
};
ToolRun tool(const QStringList &args)
{
    QProcess process;
    process.start(S(ZORVAN_PUBLISH), args);
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

class PublishTest : public CacheTest {
protected:
    void SetUp() override
    {
        CacheTest::SetUp();
        m_source = m_temp.path() + S("/source");
        m_out = m_temp.path() + S("/out");
        QDir().mkpath(m_source);
    }

    QString src(const char *relative) const { return m_source + QLatin1Char('/') + S(relative); }
    QString out(const char *relative) const { return m_out + QLatin1Char('/') + S(relative); }
    IXMLNodePtr builtIndex() const { return LoadXMLNodeFromFile(out("index.xml")); }
    // Nothing but the source (and the fixture's folders) beside the output.
    QStringList besideOutput() const
    {
        return QDir(m_temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QString m_source, m_out;
};

TEST_F(PublishTest, KeygenWritesAnOwnerOnlyKeyOnceAndPubkeyRepeatsItsLine)
{
    const QString key = m_temp.path() + S("/publisher.pem");
    const mode_t previous = ::umask(0);
    const ToolRun made = tool({S("keygen"), key});
    ::umask(previous);
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    EXPECT_EQ(modeOf(key), mode_t(0600)); // even under a umask that would allow more
    const QString line = made.out.trimmed();
    EXPECT_EQ(made.out, line + S("\n"));
    EXPECT_EQ(ParseUpdateKey(line).size(), 32);
    EXPECT_TRUE(readFile(key).startsWith("-----BEGIN PRIVATE KEY-----"));

    const ToolRun shown = tool({S("pubkey"), key});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out, made.out);

    const QByteArray before = readFile(key);
    const ToolRun again = tool({S("keygen"), key});
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(again.err.contains(S("exists"))) << again.err.toStdString();
    EXPECT_EQ(readFile(key), before);
    // Not through a link either, even one that leads nowhere yet.
    const QString link = m_temp.path() + S("/link.pem");
    ASSERT_EQ(::symlink(QFile::encodeName(m_outside + S("new.pem")).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_EQ(tool({S("keygen"), link}).status, 1);
    EXPECT_FALSE(QFile::exists(m_outside + S("new.pem")));

    writeFile(m_temp.path() + S("/not-a-key"), "hello");
    const ToolRun wrong = tool({S("pubkey"), m_temp.path() + S("/not-a-key")});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(wrong.err.contains(S("no Ed25519 private key"))) << wrong.err.toStdString();
}

TEST_F(PublishTest, CommandLineHelpAndMistakes)
{
    const ToolRun help = tool({S("--help")});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains(S("zorvan-publish build SOURCE OUT [--sign KEY] [--gzip]")));
    for (const QStringList &args : {QStringList(), QStringList{S("sign")}, QStringList{S("build"), m_source},
                                    QStringList{S("build"), m_source, m_out, S("--sign")},
                                    QStringList{S("build"), m_source, m_out, S("--zip")}}) {
        const ToolRun run = tool(args);
        EXPECT_EQ(run.status, 2) << args.join(u' ').toStdString();
        EXPECT_TRUE(run.err.contains(S("Usage:")));
    }
    // Without a terminal on stderr there is no progress: a clean run writes nothing there.
    writeFile(src("a.txt"), "a");
    const ToolRun built = tool({S("build"), m_source, m_out});
    EXPECT_EQ(built.status, 0);
    EXPECT_EQ(built.err, QString());
    EXPECT_TRUE(built.out.contains(S("1 files"))) << built.out.toStdString();
}

TEST_F(PublishTest, ProgressGoesToATerminal)
{
    if (QStandardPaths::findExecutable(S("script")).isEmpty())
        GTEST_SKIP() << "no script(1) to give the tool a terminal";
    writeFile(src("a.txt"), "a");
    writeFile(src("b/c.txt"), "c");
    // script(1) runs the command on a terminal; stdout goes away, stderr stays on it.
    QProcess process;
    process.start(S("script"), {S("-qec"), S("'%1' build '%2' '%3' 2>&1 >/dev/null").arg(S(ZORVAN_PUBLISH), m_source, m_out),
                                S("/dev/null")});
    ASSERT_TRUE(process.waitForFinished(60000));
    const QByteArray shown = process.readAllStandardOutput();
    EXPECT_TRUE(shown.contains("0 of 2 files: a.txt")) << shown.constData();
    EXPECT_TRUE(shown.contains("1 of 2 files: b/c.txt")) << shown.constData();
    EXPECT_TRUE(shown.contains("2 of 2 files")) << shown.constData();
}

TEST_F(PublishTest, IndexCarriesSizesTimesDigestsAndThePublishedTime)
{
    const QByteArray text = QByteArray("all work and no play\n").repeated(400);
    const QByteArray noise = incompressible(5000);
    writeFile(src("version.info"), "4.6-1\r\n", stamp("20240301093000"));
    writeFile(src("bin/text.txt"), text, stamp("20231231235959"));
    writeFile(src("bin/noise.bin"), noise, stamp("20240101000000"));
    writeFile(src("bin/empty.log"), "", stamp("20240101000001"));
    writeFile(src("bin/packed.gz"), "xyz", stamp("20240101000002"));
    writeFile(src("deep/er/x"), "x", stamp("20240101000003"));
    ASSERT_EQ(::symlink("../version.info", QFile::encodeName(src("bin/version-link")).constData()), 0);

    TPublishOptions options;
    options.Gzip = true;
    options.Published = 1797140580;
    QStringList progress;
    options.Progress = [&](qsizetype done, qsizetype total, const QString &name) {
        progress << QStringLiteral("%1/%2 %3").arg(done).arg(total).arg(name);
    };
    const TPublishSummary summary = BuildUpdateFolder(m_source, m_out, options);
    EXPECT_EQ(summary.Files, 7);
    EXPECT_EQ(summary.Compressed, 3); // text.txt, empty.log, packed.gz
    EXPECT_EQ(progress.first(), S("0/7 bin/empty.log"));
    EXPECT_EQ(progress.last(), S("7/7 "));

    const IXMLNodePtr root = builtIndex();
    EXPECT_EQ(root->ReadAttribute(S("published")), S("20261213054300Z"));
    EXPECT_FALSE(root->HasAttribute(S("name")));
    const struct {
        const char *indexPath;
        QByteArray content;
        const char *modified;
        bool gzip;
    } expected[] = {
        {"version.info", "4.6-1\r\n", "20240301093000", false},
        {"bin\\text.txt.gz", text, "20231231235959", true},
        {"bin\\noise.bin", noise, "20240101000000", false}, // would not shrink by 10 %
        {"bin\\empty.log.gz", "", "20240101000001", true},  // nothing of size 0 is downloaded
        {"bin\\packed.gz.gz", "xyz", "20240101000002", true}, // installed as packed.gz, not unpacked
        {"bin\\version-link", "4.6-1\r\n", "20240301093000", false},
        {"deep\\er\\x", "x", "20240101000003", false},
    };
    for (const auto &e : expected) {
        const IXMLNodePtr file = FindIndexNode(S(e.indexPath), root);
        ASSERT_TRUE(file) << e.indexPath;
        EXPECT_EQ(file->NodeName(), S("file"));
        const QString stored = m_out + QLatin1Char('/') + S(e.indexPath).replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QByteArray bytes = readFile(stored);
        EXPECT_EQ(GetInt64Attribute(file, S("size")), bytes.size()) << e.indexPath;
        EXPECT_EQ(e.gzip ? GunzipString(bytes) : bytes, e.content) << e.indexPath;
        EXPECT_EQ(file->ReadAttribute(S("modified")), S(e.modified)) << e.indexPath;
        EXPECT_EQ(file->ReadAttribute(S("sha256")), sha256Of(e.content)) << e.indexPath; // of the installed content
        EXPECT_EQ(mtime(stored), stamp(e.modified).toSecsSinceEpoch()) << e.indexPath;
    }
    EXPECT_EQ(FindIndexNode(S("deep\\er"), root)->NodeName(), S("directory"));
    EXPECT_FALSE(QFile::exists(out("index.xml.sig"))); // not signed
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(modeOf(m_out), 0777 & ~mask); // a web server may read it
    EXPECT_EQ(besideOutput(), QStringList({S("cwd"), S("data"), S("out"), S("outside"), S("source")}));
}

TEST_F(PublishTest, SignatureCoversTheExactIndexBytes)
{
    writeFile(src("a.txt"), "a");
    const QString key = m_temp.path() + S("/k.pem");
    const QString publicLine = GenerateKeyFile(key);
    TPublishOptions options;
    options.KeyPath = key;
    BuildUpdateFolder(m_source, m_out, options);
    const QByteArray index = readFile(out("index.xml"));
    const QByteArray signature = readFile(out("index.xml.sig"));
    EXPECT_TRUE(signature.endsWith("=\n"));
    EXPECT_NO_THROW(VerifyIndexSignature({ParseUpdateKey(publicLine)}, index, signature, S("u")));
    EXPECT_THROW(VerifyIndexSignature({ParseUpdateKey(publicLine)}, index + " ", signature, S("u")), EIndexRefused);
    // Published now when not given.
    const auto published = ParsePublished(builtIndex()->ReadAttribute(S("published")));
    ASSERT_TRUE(published);
    EXPECT_LE(std::abs(*published - QDateTime::currentSecsSinceEpoch()), 60);
}

TEST_F(PublishTest, RefusalsNameTheProblemAndLeaveNothingBehind)
{
    writeFile(src("ok.txt"), "ok");
    const auto withFile = [&](const char *relative) { return [=, this] { writeFile(src(relative), "x"); }; };
    const auto withLink = [&](const char *relative, QString target) {
        return [=, this] {
            QDir().mkpath(QFileInfo(src(relative)).path());
            ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(src(relative)).constData()), 0);
        };
    };
    writeFile(m_outside + S("secret"), "secret");
    const QByteArray badName = QFile::encodeName(m_source) + "/bad\xff";
    const struct {
        const char *what;
        std::function<void()> prepare;
        const char *mentions;
    } cases[] = {
        {"backslash in a name", withFile("sub/a\\b"), "sub/a\\b"},
        {"drive prefix", withFile("C:"), "C:"},
        {"the index's own name", withFile("index.xml"), "index.xml"},
        {"the signature's name", withFile("index.xml.sig"), "index.xml.sig"},
        {"link leaving the source", withLink("sub/l", m_outside + S("secret")), "outside"},
        {"link to a folder inside", withLink("sub/l", m_source), "sub/l"},
        {"dangling link", withLink("l", m_source + S("/missing")), "nowhere"},
        {"pipe", [this] { ASSERT_EQ(::mkfifo(QFile::encodeName(src("p")).constData(), 0644), 0); }, "\"p\""},
        {"name not UTF-8", [=] { ::close(::open(badName.constData(), O_CREAT | O_WRONLY, 0644)); }, "UTF-8"},
    };
    for (const auto &c : cases) {
        ::unlink(badName.constData()); // Qt cannot name it to remove it
        QDir(m_source).removeRecursively();
        writeFile(src("ok.txt"), "ok");
        c.prepare();
        const QString message = refusal(m_source, m_out);
        EXPECT_TRUE(message.contains(S(c.mentions))) << c.what << ": " << message.toStdString();
        EXPECT_FALSE(QFileInfo::exists(m_out)) << c.what;
        EXPECT_EQ(besideOutput(), QStringList({S("cwd"), S("data"), S("outside"), S("source")})) << c.what;
    }

    ::unlink(badName.constData());
    QDir(m_source).removeRecursively();
    writeFile(src("ok.txt"), "ok");
    QString deep = m_source;
    for (int i = 0; i <= kMaxIndexDepth; ++i) // one level more than the loader takes
        deep += S("/d");
    QDir().mkpath(deep);
    EXPECT_TRUE(refusal(m_source, m_out).contains(S("deeper"))) << refusal(m_source, m_out).toStdString();
    QDir(m_source + S("/d")).removeRecursively();

    if (::geteuid() != 0) { // root reads everything
        writeFile(src("locked"), "x");
        ::chmod(QFile::encodeName(src("locked")).constData(), 0);
        EXPECT_TRUE(refusal(m_source, m_out).contains(S("cannot read"))) << refusal(m_source, m_out).toStdString();
        QFile::remove(src("locked"));
    }

    // The folders themselves.
    EXPECT_TRUE(refusal(m_source, m_source).contains(S("inside")));
    EXPECT_TRUE(refusal(m_source, src("sub/out")).contains(S("inside")));
    EXPECT_TRUE(refusal(m_source, m_source + S("/../source/new")).contains(S("inside")));
    EXPECT_TRUE(refusal(m_source, m_temp.path()).contains(S("inside")));
    EXPECT_TRUE(refusal(src("ok.txt"), m_out).contains(S("no folder")));
    writeFile(out("old.txt"), "old");
    EXPECT_TRUE(refusal(m_source, m_out).contains(S("not empty")));
    EXPECT_EQ(readFile(out("old.txt")), "old");
    TPublishOptions badKey;
    badKey.KeyPath = src("ok.txt");
    EXPECT_TRUE(refusal(m_source, m_temp.path() + S("/out2"), badKey).contains(S("Ed25519")));
    EXPECT_FALSE(QFileInfo::exists(m_temp.path() + S("/out2")));

    // An empty output folder is fine.
    QDir(m_out).removeRecursively();
    QDir().mkpath(m_out);
    EXPECT_EQ(refusal(m_source, m_out), S("<not refused>"));
}

TEST_F(PublishTest, LoaderInstallsWhatItBuilds)
{
    const QByteArray text = QByteArray("line of the terminal's help\n").repeated(300);
    writeFile(src("version.info"), "4.7-0\r\n", stamp("20240301093000"));
    writeFile(src("terminal/help.txt"), text, stamp("20240301093001"));
    writeFile(src("terminal/data.bin"), incompressible(3000), stamp("20240301093002"));
    writeFile(src("terminal/empty.cfg"), "", stamp("20240301093003"));
    writeFile(src("terminal/kept.gz"), "not really gzip", stamp("20240301093004"));
    TPublishOptions options;
    options.Gzip = true;
    BuildUpdateFolder(m_source, m_out, options);

    TestServer server;
    server.serveFolder(S("/update/"), m_out);
    const IXMLNodePtr root = LoadXMLNodeFromString(QString::fromUtf8(readFile(out("index.xml"))));
    CheckSignedIndexContent(root, S("u")); // everything a signed index must hold
    bool fresh = false;
    CheckCache(root, fresh);
    EXPECT_TRUE(fresh);
    TUpdateThread thread(nullptr);
    thread.UpdateConfig = root;
    thread.DownloadURL = server.url(S("/update/"));
    thread.Execute();
    ASSERT_FALSE(thread.RaisedException);

    const QString installed = root->ReadAttribute(S("local_name"));
    for (const char *relative : {"version.info", "terminal/help.txt", "terminal/data.bin", "terminal/empty.cfg",
                                 "terminal/kept.gz"}) {
        EXPECT_EQ(readFile(installed + S(relative)), readFile(src(relative))) << relative;
        EXPECT_EQ(mtime(installed + S(relative)), mtime(src(relative))) << relative;
    }
    // A second check of the same index finds every file up to date.
    const IXMLNodePtr again = LoadXMLNodeFromString(QString::fromUtf8(readFile(out("index.xml"))));
    CheckCache(again, fresh);
    EXPECT_EQ(GetInt64Attribute(again, S("total_update_size")), 0);
}
