#include "platform/AtomicFile.h"
#include "platform/Exceptions.h"
#include "tests/support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class AtomicFileTest : public ::testing::Test {
protected:
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QStringList files() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(AtomicFileTest, ReplacesTheTargetKeepingItsModeUnlessPermissionsAreGiven)
{
    const QString target = path("t.txt");
    WriteFileAtomically(target, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    WriteFileAtomically(target, "new");
    EXPECT_EQ(readAll(target), QByteArray("new"));
    EXPECT_EQ(modeOf(target), 0640u);
    WriteFileAtomically(target, "secret", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(files(), QStringList{QStringLiteral("t.txt")});
}

TEST_F(AtomicFileTest, LinkAtTheTargetIsReplacedNotWrittenThrough)
{
    const QString elsewhere = path("elsewhere.txt");
    WriteFileAtomically(elsewhere, "keep");
    ASSERT_TRUE(QFile::link(elsewhere, path("link.txt")));
    WriteFileAtomically(path("link.txt"), "new");
    EXPECT_EQ(readAll(elsewhere), QByteArray("keep"));
    EXPECT_FALSE(QFileInfo(path("link.txt")).isSymLink());
    EXPECT_EQ(readAll(path("link.txt")), QByteArray("new"));
}

TEST_F(AtomicFileTest, FailureOrNoCommitLeavesTheOldFileWholeAndNothingBehind)
{
    const QString target = path("t.txt");
    WriteFileAtomically(target, "old");
    {
        AtomicFile file(target);
        file.write("half");
    }
    EXPECT_EQ(readAll(target), QByteArray("old"));

    QString message;
    {
        const ScopedFileSizeLimit limit(4096);
        ASSERT_TRUE(limit.isSet());
        try {
            WriteFileAtomically(target, QByteArray(100000, 'x'));
        } catch (const EFCreateError &e) {
            message = e.message();
        }
    }
    EXPECT_TRUE(message.startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(target))) << message.toStdString();
    EXPECT_EQ(readAll(target), QByteArray("old"));
    EXPECT_EQ(files(), QStringList{QStringLiteral("t.txt")});

    EXPECT_THROW(WriteFileAtomically(path("no/such/folder.txt"), "x"), EFCreateError);
}
