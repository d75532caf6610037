// The demo server as the demo runs it: a process on a free port. Its answers
// are read with the loader's own client and readers.
#include "errors/SmartException.h"
#include "loader/ConnectionAnswer.h"
#include "server/CompressionUtils.h"
#include "server/Fx_DataCasting.h"
#include "server/HTTPDataProvider.h"
#include "server/RestConnection.h"
#include "server/ResendPassword.h"
#include "xml/TrevixXMLNode.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Starts one demo server process for the whole suite. Every test talks to it over HTTP through the
// loader's own provider and readers.
class DemoServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        process = new QProcess;
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Port 0 lets the server pick a free port, and it reports the chosen port as its first
        // output line.
        process->start(QStringLiteral(ZORVAN_DEMO_SERVER),
                       {QStringLiteral("0"), QStringLiteral("--terminal"), QStringLiteral(ZORVAN_DEMO_TERMINAL)});
        // Waits for a whole line, up to 20 seconds for each wait. If no line arrives, the empty
        // read converts to port 0, and SetUp then fails every test instead of hanging.
        while (!process->canReadLine() && process->waitForReadyRead(20000)) {
        }
        port = process->readLine().trimmed().toInt();
    }
    static void TearDownTestSuite()
    {
        // Asks the server to stop and waits up to ten seconds before the process object is freed.
        process->terminate();
        process->waitForFinished(10000);
        delete process;
    }
    void SetUp() override { ASSERT_GT(port, 0) << "the server printed no port"; }

    static QString url(const QString &path) { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path); }
    // Fetches the body at address with the fixture's one shared provider.
    QByteArray get(const QString &address)
    {
        provider.URL.SetURL(address);
        return provider.GetString();
    }
    // Asks /config for one entry and parses the answer into connection settings the way the loader
    // does.
    Attributes::TAttributes settingsOf(const QString &entry)
    {
        provider.URL.SetURL(url(QStringLiteral("/config")));
        provider.URL.Parameters.SetValues(QStringLiteral("entry"), entry);
        Attributes::TAttributes settings;
        loadConnectionSettings(settings, provider.GetString());
        return settings;
    }
    // Every file below an index element: its size matches what is served.
    void checkFiles(const QString &base, const IXMLNodePtr &element, const QString &prefix, QStringList &seen)
    {
        // A directory recurses with its name and a slash added to the prefix, so each file's key
        // is its path below the index, such as terminal/help.7z. Any element other than directory
        // or file fails the test.
        for (int i = 0; i < element->ChildNodes()->Count(); ++i) {
            const IXMLNodePtr child = element->ChildNodes()->Get(i);
            const QString path = prefix + child->ReadAttribute(QStringLiteral("name"));
            if (child->NodeName() == QStringLiteral("directory")) {
                checkFiles(base, child, path + QLatin1Char('/'), seen);
                continue;
            }
            ASSERT_EQ(child->NodeName(), QStringLiteral("file"));
            const QByteArray bytes = get(base + path);
            EXPECT_EQ(bytes.size(), GetIntegerAttribute(child, QStringLiteral("size"))) << path.toStdString();
            EXPECT_TRUE(GetDateTimeAttribute(child, QStringLiteral("modified")).isValid());
            // Keeps the bytes and the index node under the path for later checks, and records the
            // path in seen in visiting order.
            files[path] = {bytes, child};
            seen.append(path);
        }
    }

    // Shared by all tests of the suite and set once in SetUpTestSuite.
    static QProcess *process;
    static int port;
    THTTPDataProvider provider;
    std::map<QString, std::pair<QByteArray, IXMLNodePtr>> files;
};

QProcess *DemoServerTest::process = nullptr;
int DemoServerTest::port = 0;

TEST_F(DemoServerTest, ConfigurationAnswerPerEntry)
{
    const Attributes::TAttributes demo = settingsOf(QStringLiteral("demo"));
    // The demo entry passes the loader's own settings check for update_url, and it points its
    // update and private index addresses at this server.
    EXPECT_NO_THROW(checkConnectionSettings(demo, QStringLiteral("update_url"), QString()));
    EXPECT_EQ(demo.GetString(QStringLiteral("tarvo_update_url")), url(QStringLiteral("/update/")));
    EXPECT_EQ(privateIndexURL(demo), url(QStringLiteral("/private/demo/")));

    // The closed entry is refused with an information exception. The broken entry lacks update_url
    // but still has tarvo_update_url.
    EXPECT_THROW(checkConnectionSettings(settingsOf(QStringLiteral("closed")), QStringLiteral("update_url"), QString()),
                 EInformationException);
    const Attributes::TAttributes broken = settingsOf(QStringLiteral("broken"));
    EXPECT_FALSE(broken.Contains(QStringLiteral("update_url")));
    EXPECT_TRUE(broken.Contains(QStringLiteral("tarvo_update_url")));

    // The cached entry has no private index, and its update index is an element named empty
    // instead of a file list.
    const Attributes::TAttributes cached = settingsOf(QStringLiteral("cached"));
    EXPECT_EQ(privateIndexURL(cached), QString());
    const IXMLNodePtr empty = LoadXMLNodeFromString(
        QString::fromUtf8(get(cached.GetString(QStringLiteral("tarvo_update_url")) + QStringLiteral("index.xml"))));
    EXPECT_EQ(empty->NodeName(), QStringLiteral("empty"));
}

TEST_F(DemoServerTest, IndexesListTheServedFilesWithTheirSizes)
{
    QStringList seen;
    const QString update = url(QStringLiteral("/update/"));
    const IXMLNodePtr index = LoadXMLNodeFromString(QString::fromUtf8(get(update + QStringLiteral("index.xml"))));
    // The root index element carries an empty name, so paths start with no prefix.
    EXPECT_EQ(index->ReadAttribute(QStringLiteral("name")), QString());
    checkFiles(update, index, QString(), seen);
    // seen follows index order, depth first. The first child is named logs but contributes no path
    // to seen, so it can only be a directory with no files.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("terminal/help.7z"), QStringLiteral("terminal/zorvan_terminal"),
                                 QStringLiteral("readme.txt.gz"), QStringLiteral("version.info")}));
    EXPECT_EQ(index->ChildNodes()->Get(0)->ReadAttribute(QStringLiteral("name")), QStringLiteral("logs"));

    // The terminal is the real one, stamped with its own time.
    QFile terminal(QStringLiteral(ZORVAN_DEMO_TERMINAL));
    ASSERT_TRUE(terminal.open(QIODevice::ReadOnly));
    const auto &[terminalBytes, terminalNode] = files[QStringLiteral("terminal/zorvan_terminal")];
    EXPECT_EQ(terminalBytes, terminal.readAll());
    // Only whole seconds are compared, because toSecsSinceEpoch drops any sub-second part of
    // either time.
    EXPECT_EQ(GetDateTimeAttribute(terminalNode, QStringLiteral("modified")).toSecsSinceEpoch(),
              QFileInfo(terminal).lastModified().toSecsSinceEpoch());

    // The .gz file is served compressed and unpacks to the readme text.
    EXPECT_TRUE(GunzipString(files[QStringLiteral("readme.txt.gz")].first).startsWith("Zorvan demo terminal."));
    // Extract7zArchive works on a file, so the served bytes are first written into a temporary
    // directory; the unpacked tree must contain help/keys.txt.
    QTemporaryDir dir;
    QFile archive(dir.filePath(QStringLiteral("help.7z")));
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
    archive.write(files[QStringLiteral("terminal/help.7z")].first);
    archive.close();
    Extract7zArchive(archive.fileName(), dir.path() + QLatin1Char('/'));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("help/keys.txt"))));

    seen.clear();
    const QString privateBase = url(QStringLiteral("/private/demo/"));
    // The private index of the demo entry lists only its own branding file.
    checkFiles(privateBase, LoadXMLNodeFromString(QString::fromUtf8(get(privateBase + QStringLiteral("index.xml")))),
               QString(), seen);
    EXPECT_EQ(seen, QStringList{QStringLiteral("terminal/branding.txt")});
}

TEST_F(DemoServerTest, PasswordResetAndReminder)
{
    // The connection parameters come as an XML element, the form in which SetConnectionParams
    // takes them.
    IXMLNodePtr params = CreateXMLElementNode(QStringLiteral("reset_password"));
    params->WriteAttribute(QStringLiteral("url"), QStringLiteral("http://127.0.0.1"));
    params->WriteAttribute(QStringLiteral("port"), QString::number(port));
    params->WriteAttribute(QStringLiteral("protocol"), QStringLiteral("http"));
    TResetPasswordConnection rest;
    rest.SetConnectionParams(params);
    rest.PrepareFogotPassword(QStringLiteral("trader \"one\""));
    rest.DoRequest();
    // The reset id from the forgot-password answer is needed by the reset request that follows.
    const QString id = rest.GetJsonValue(QStringLiteral("passwordResetID"));
    ASSERT_FALSE(id.isEmpty());

    // A wrong code is refused with an EVerantaApi that carries the server's message. A fresh id is
    // then requested before the accepted code is sent.
    rest.PrepareResetPassword(id, QStringLiteral("999999"), QStringLiteral("Secret123"));
    try {
        rest.DoRequest();
        ADD_FAILURE() << "wrong code accepted";
    } catch (const EVerantaApi &e) {
        EXPECT_EQ(e.message(), QStringLiteral("The verification code is wrong."));
    }
    rest.PrepareFogotPassword(QStringLiteral("trader \"one\""));
    rest.DoRequest();
    const QString second = rest.GetJsonValue(QStringLiteral("passwordResetID"));
    // With the fresh id, the code 123456 is accepted with HTTP status 200.
    rest.PrepareResetPassword(second, QStringLiteral("123456"), QStringLiteral("Secret123"));
    rest.DoRequest();
    EXPECT_EQ(rest.ResponseCode(), 200);

    THTTPDataProvider reminder;
    // The reminder goes to the address taken from the demo entry's settings, and the & in the
    // login comes back unchanged in the message.
    prepareResendPassword(reminder.URL, settingsOf(QStringLiteral("demo")), QStringLiteral("a&b"), QStringLiteral("en_US"));
    const IXMLNodePtr answer = LoadXMLNodeFromString(QString::fromUtf8(reminder.GetString()));
    EXPECT_EQ(resendPasswordMessage(answer),
              QStringLiteral("A password reminder for a&b was sent to the e-mail address of the account."));
}

} // namespace
