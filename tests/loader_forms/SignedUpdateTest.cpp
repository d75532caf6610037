// Logins whose client file names update keys, against the loopback server
// serving the demo update as the publisher's tool built and signed it.
#include "tests/loader_forms/LoginRig.h"

#include "demo/server/DemoContent.h"
#include "loader/CommonUtils.h"
#include "publish/PublishKeys.h"
#include "update/IndexSignature.h"
#include "update/UpdateCache.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Turns UTF-8 literals into QString for every path, key and message in these tests.
QString S(const char *text)
{
    return QString::fromUtf8(text);
}

// Each test gets a fresh rig with two key pairs and the demo content signed only with key A,
// served under /signed/ and answered for the entry "demo".
class SignedUpdateTest : public ::testing::Test {
protected:
    SignedUpdateTest()
    {
        // The returned values are what the client file lists as keys; the .pem files themselves
        // are later handed to rewriteIndex to sign again.
        m_publicA = GenerateKeyFile(rig.path(S("a.pem")));
        m_publicB = GenerateKeyFile(rig.path(S("b.pem")));
        // Only a.pem signs the built content, so a client listing just m_publicB has no matching
        // signature until a test signs again with b.pem.
        buildDemoContent(rig.path(S("signed")), rig.path(S("zorvan_terminal")),
                         DemoPublisher{S(ZORVAN_BINARY_DIR "/zorvan-publish"), rig.path(S("a.pem"))});
        // The folders are served from disk, so a test that rewrites a file before start() changes
        // what the very first login fetches.
        rig.server.serveFolder(S("/signed/update/"), rig.path(S("signed/update")));
        rig.server.serveFolder(S("/signed/private/"), rig.path(S("signed/private")));
        QByteArray settings = rig.settingsAnswer();
        // The demo settings answer points at /update/ and /private/; redirecting both makes the
        // loader fetch the signed copies and their .sig files.
        settings.replace("/update/", "/signed/update/").replace("/private/", "/signed/private/");
        rig.answer(S("demo"), settings);
    }

    // Starts the loader with a client file naming these keys (none: no update_keys at all).
    void start(const QStringList &keys, bool withElement = true)
    {
        LoginSetup setup;
        // Without the element the client file has no update_keys at all, which is not the same as
        // start({}), an element with no keys.
        if (withElement) {
            setup.clientElements = S("<update_keys>");
            // Example: keys {B, A} give <update_keys><key value="B"/><key
            // value="A"/></update_keys>.
            for (const QString &key : keys)
                setup.clientElements += S("<key value=\"") + key + S("\"/>");
            setup.clientElements += S("</update_keys>");
        }
        rig.start(setup);
    }

    // Logs in, answering the question about going on without the update with
    // reply; the hand-over the terminal received, empty when none was started.
    QString login(QMessageBox::StandardButton reply = QMessageBox::No, bool started = true)
    {
        rig.form->show();
        // Clearing the record keeps only this login's dialogs; the one scripted answer goes to the
        // question about continuing without the update.
        rig.dialogs.shown.clear();
        rig.dialogs.questions = {reply};
        rig.typeAndPressEnter(S("trader"), S("pw"));
        // The login has run its course when Enter returns; a terminal may still be starting.
        return rig.waitForTerminal(started ? 20000 : 500);
    }

    // A login refusing an index with that message; the user does not go on,
    // and nothing was installed or started.
    void expectRefused(const QString &message)
    {
        EXPECT_EQ(login(QMessageBox::No, false), QString());
        // The refusal shows exactly two dialogs in this order, and answering No means no terminal
        // ends and no APP# folder exists, not even a partial one.
        EXPECT_EQ(rig.dialogs.shown, refusedAsked(message));
        EXPECT_EQ(rig.processEnds, 0);
        EXPECT_EQ(QDir(rig.cacheRoot()).entryList({S("APP#*")}, QDir::Dirs), QStringList());
    }

    QString url(const char *path) const { return rig.server.url(S(path)); }
    QString file(const char *relative) const { return rig.path(S("signed/")) + S(relative); }
    // An APP# folder counts as an installation only once its index.xml is there; a folder without
    // it is left over from an aborted install.
    QStringList completeInstallations() const
    {
        QStringList complete;
        for (const QString &name : QDir(rig.cacheRoot()).entryList({S("APP#*")}, QDir::Dirs))
            if (QFile::exists(rig.cacheRoot() + name + S("/index.xml")))
                complete << name;
        return complete;
    }
    QStringList refusedAsked(const QString &message) const
    {
        // Error dialog first, then the message box question; the text carries the \r\n the box
        // shows.
        return {S("error: ") + message, S("box: The application auto-update is currently unavailable, which could "
                                         "cause program errors.\r\nDo you want to continue anyway?")};
    }
    QString notTrusted(const char *indexPath) const
    {
        // The expected message is the localized IndexNotTrusted text with {0} replaced by the full
        // URL of the refused index.
        return rig.language->Get(S("IndexNotTrusted")).replace(S("{0}"), url(indexPath));
    }
    // Rewrites a served index, then signs it again with key (empty: keeps the old signature).
    void rewriteIndex(const char *relative, const std::function<void(QByteArray &)> &change, const QString &key = {})
    {
        // Without a key the old .sig stays, so any real change leaves a signature that no longer
        // matches the bytes.
        QByteArray index = ReadFileBytes(file(relative));
        change(index);
        WriteFileBytes(file(relative), index);
        // Signs the changed bytes with the private key in that .pem file and stores the signature
        // base64-encoded beside the index.
        if (!key.isEmpty())
            WriteFileBytes(file(relative) + S(".sig"), SignBytes(LoadPrivateKey(key).get(), index).toBase64());
    }

    LoginRig rig;
    QString m_publicA, m_publicB;
};

} // namespace

TEST_F(SignedUpdateTest, SignedUpdateInstallsAndStartsFetchingEachSignature)
{
    start({m_publicA});
    EXPECT_FALSE(login().isEmpty());
    EXPECT_EQ(rig.dialogs.shown, QStringList());
    EXPECT_EQ(completeInstallations().size(), 1);
    // Each signature is fetched exactly once per login, and the store then holds a newest entry
    // for both indexes.
    EXPECT_EQ(rig.server.requestCount(S("/signed/update/index.xml.sig")), 1);
    EXPECT_EQ(rig.server.requestCount(S("/signed/private/demo/index.xml.sig")), 1);
    const TPublishedStore store(TPublishedStore::PathIn(rig.cacheRoot()));
    EXPECT_TRUE(store.Newest(url("/signed/update/index.xml")));
    EXPECT_TRUE(store.Newest(url("/signed/private/demo/index.xml")));
}

TEST_F(SignedUpdateTest, WithoutKeysNothingChangesAndNoSignatureIsFetched)
{
    start({}, false);
    // With no update_keys element neither .sig is requested and no store file is created in the
    // cache.
    EXPECT_FALSE(login().isEmpty()); // "published" and "sha256" are read as ever
    EXPECT_EQ(rig.dialogs.shown, QStringList());
    EXPECT_EQ(rig.server.requestCount(S("/signed/update/index.xml.sig")), 0);
    EXPECT_EQ(rig.server.requestCount(S("/signed/private/demo/index.xml.sig")), 0);
    EXPECT_FALSE(QFile::exists(TPublishedStore::PathIn(rig.cacheRoot())));
}

TEST_F(SignedUpdateTest, RotationAcceptsAnyListedKey)
{
    // Key B is listed first, so the first login is accepted by the second key in the list.
    start({m_publicB, m_publicA});
    EXPECT_FALSE(login().isEmpty());
    // The publisher moves to the new key; the same client file takes it.
    rewriteIndex("update/index.xml", [](QByteArray &) {}, rig.path(S("b.pem")));
    rewriteIndex("private/demo/index.xml", [](QByteArray &) {}, rig.path(S("b.pem")));
    EXPECT_FALSE(login().isEmpty());
    EXPECT_EQ(rig.dialogs.shown, QStringList());
}

TEST_F(SignedUpdateTest, IndexChangedAfterSigningIsRefused)
{
    // Editing the modified attribute without signing again leaves the old .sig not matching.
    rewriteIndex("update/index.xml", [](QByteArray &x) { x.replace("modified=\"", "modified=\"1"); });
    start({m_publicA});
    expectRefused(notTrusted("/signed/update/index.xml"));
}

TEST_F(SignedUpdateTest, PrivateIndexIsCheckedAsWell)
{
    // Even a trailing CRLF on the private index breaks its signature.
    rewriteIndex("private/demo/index.xml", [](QByteArray &x) { x += "\r\n"; });
    start({m_publicA});
    expectRefused(notTrusted("/signed/private/demo/index.xml"));
}

TEST_F(SignedUpdateTest, MissingSignatureIsRefused)
{
    // A missing signature gives the same IndexNotTrusted refusal as a wrong one.
    QFile::remove(file("update/index.xml.sig"));
    start({m_publicA});
    expectRefused(notTrusted("/signed/update/index.xml"));
}

TEST_F(SignedUpdateTest, ForeignKeyIsRefused)
{
    start({m_publicB});
    expectRefused(notTrusted("/signed/update/index.xml"));
}

TEST_F(SignedUpdateTest, SignedIndexWithAFileWithoutDigestIsRefused)
{
    // The index is validly signed with key A, yet a file entry now lacks its sha256 attribute, and
    // that too is refused as not trusted.
    rewriteIndex("update/index.xml", [](QByteArray &x) { x.replace(" sha256=\"", " sha257=\""); }, rig.path(S("a.pem")));
    start({m_publicA});
    expectRefused(notTrusted("/signed/update/index.xml"));
}

TEST_F(SignedUpdateTest, FileChangedAfterSigningIsNeverInstalled)
{
    QByteArray info = ReadFileBytes(file("update/version.info"));
    ASSERT_EQ(info, "4.6-1\r\n");
    // Both contents are 7 bytes and the time stamp is set explicitly, so size and time look
    // unchanged and only the signed SHA-256 can tell.
    WriteFileBytes(file("update/version.info"), "9.9-9\r\n"); // same size, same time
    SetFileTimeStamp(file("update/version.info"), QDateTime(QDate(2024, 3, 1), QTime(9, 30, 0)));
    start({m_publicA});
    EXPECT_EQ(login(QMessageBox::No, false), QString());
    // Only one dialog, an error naming SHA-256, and no question; the install folder is made but
    // neither version.info nor index.xml lands in it.
    ASSERT_EQ(rig.dialogs.shown.size(), 1);
    EXPECT_TRUE(rig.dialogs.shown[0].startsWith(S("error: ")) && rig.dialogs.shown[0].contains(S("SHA-256")))
        << rig.dialogs.shown[0].toStdString();
    EXPECT_EQ(rig.processEnds, 0);
    EXPECT_EQ(completeInstallations(), QStringList());
    const QStringList folders = QDir(rig.cacheRoot()).entryList({S("APP#*")}, QDir::Dirs);
    ASSERT_EQ(folders.size(), 1);
    EXPECT_FALSE(QFile::exists(rig.cacheRoot() + folders[0] + S("/version.info")));
}

TEST_F(SignedUpdateTest, OlderIndexReplayedIsRefusedAndTheNewestCompleteInstallationStarts)
{
    start({m_publicA});
    ASSERT_FALSE(login().isEmpty());
    const QStringList installed = completeInstallations();
    ASSERT_EQ(installed.size(), 1);

    // An index this publisher signed before, served again by someone else.
    rewriteIndex("update/index.xml", [](QByteArray &x) {
        // 11 is the length of published=" so at points at the date's first digit; the 15
        // characters there are overwritten in place by an older stamp of the same length.
        const qsizetype at = x.indexOf("published=\"") + 11;
        x.replace(at, 15, "20200101000000Z");
    }, rig.path(S("a.pem")));
    // Answering Yes continues after the refusal; the earlier installation starts, no new folder is
    // made, and two terminal runs have ended, one per login.
    EXPECT_FALSE(login(QMessageBox::Yes).isEmpty());
    EXPECT_EQ(rig.dialogs.shown,
              refusedAsked(rig.language->Get(S("IndexOlderThanInstalled")).replace(S("{0}"), url("/signed/update/index.xml"))));
    EXPECT_EQ(completeInstallations(), installed);
    EXPECT_EQ(QDir(rig.cacheRoot()).entryList({S("APP#*")}, QDir::Dirs).size(), 1);
    EXPECT_EQ(rig.processEnds, 2);
}
