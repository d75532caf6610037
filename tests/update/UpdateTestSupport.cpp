/*
 * Gives each cache test a sandbox. SetUp records XDG_DATA_HOME and the current directory, points
 * both into a QTemporaryDir (a cwd folder, an outside folder and a data path), and only then asks
 * GetCacheRoot, so the root lies inside it; TearDown puts both back. The static helpers write,
 * read, stat and list files there and turn compact time texts into QDateTime for the stamps the
 * tests compare.
 */
#include "tests/update/UpdateTestSupport.h"

#include "loader/CommonUtils.h"
#include "server/Fx_DataCasting.h"
#include "update/UpdateCache.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

void CacheTest::SetUp()
{
    ASSERT_TRUE(m_temp.isValid());
    // Saved before anything is changed, so TearDown can restore it.
    m_oldDataHome = qgetenv("XDG_DATA_HOME");
    m_oldCurrent = QDir::currentPath();
    QDir(m_temp.path()).mkpath(QStringLiteral("cwd"));
    QDir(m_temp.path()).mkpath(QStringLiteral("outside"));
    m_outside = m_temp.path() + QStringLiteral("/outside/");
    QDir::setCurrent(m_temp.path() + QStringLiteral("/cwd"));
    qputenv("XDG_DATA_HOME", (m_temp.path() + QStringLiteral("/data")).toUtf8());
    // Called after qputenv so the root is taken under the temporary data folder.
    m_cacheRoot = GetCacheRoot();
}

void CacheTest::TearDown()
{
    // Leaves the temporary folder as current directory before m_temp removes it.
    QDir::setCurrent(m_oldCurrent);
    qputenv("XDG_DATA_HOME", m_oldDataHome);
}

IXMLNodePtr CacheTest::index(const char *xml)
{
    return LoadXMLNodeFromString(QString::fromUtf8(xml));
}

void CacheTest::writeFile(const QString &path, const QByteArray &bytes, const QDateTime &modified)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    file.close();
    // The invalid default leaves whatever write time the system gave.
    if (modified.isValid())
        SetFileTimeStamp(path, modified);
}

QByteArray CacheTest::readFile(const QString &path)
{
    QFile file(path);
    // A missing file reads as "<missing>", which no expected content equals, so a failure prints
    // something readable.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

qint64 CacheTest::mtime(const QString &path)
{
    struct stat info;
    // lstat reports a link's own time rather than its target's; -1 means the path could not be
    // read.
    return lstat(QFile::encodeName(path).constData(), &info) == 0 ? qint64(info.st_mtim.tv_sec) : -1;
}

QStringList CacheTest::tree(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(QDir(folder).relativeFilePath(it.next()));
    // Sorted so lists compare equal whatever order the directory yields.
    entries.sort();
    return entries;
}

QDateTime CacheTest::stamp(const char *compact)
{
    return ParseCompactDateTime(QString::fromLatin1(compact));
}
