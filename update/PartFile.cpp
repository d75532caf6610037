/*
 * Writes files under hidden temporary names and moves them into place. Create makes a unique file
 * with mkostemps and locks it. Adopt reopens a leftover for appending only when its lock can be
 * taken and it is a regular file. write appends and starts disk writeback every 8 MiB; commit
 * renames the file over the target and closes it. The destructor removes the file unless keep or
 * commit said otherwise. DownloadPartStem ties a temporary name to a file's size and time, and
 * ModeForContent picks a file's mode from its first bytes.
 */
#include "update/PartFile.h"

#include "platform/Exceptions.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Read once: umask() itself would change it for a moment under other threads.
mode_t processUmask()
{
    // Computed once on the first call. Without /proc or a Umask line, 022 is taken; "Umask: 0027"
    // gives 027, and then a program gets 0755 & ~027 = 0750.
    static const mode_t mask = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            static const QRegularExpression line(QStringLiteral("^Umask:\\s*([0-7]+)$"),
                                                 QRegularExpression::MultilineOption);
            const QRegularExpressionMatch match = line.match(QString::fromLatin1(status.readAll()));
            if (match.hasMatch())
                return mode_t(match.captured(1).toUInt(nullptr, 8));
        }
        return mode_t(022);
    }();
    return mask;
}

} // namespace

QString DownloadPartStem(const QString &localName, qint64 size, qint64 modified)
{
    // "help.7z", 5000 and 1234 give "help.7z.5000-1234".
    return QStringLiteral("%1.%2-%3").arg(localName).arg(size).arg(modified);
}

mode_t ModeForContent(int fd)
{
    char head[4] = {};
    ssize_t n;
    // pread at offset 0 reads the head without moving the file offset; EINTR is retried.
    do
        n = ::pread(fd, head, sizeof head, 0);
    while (n < 0 && errno == EINTR);
    // A failed or short read leaves zeros in head, so the file counts as data. A two-byte "#!"
    // already counts as a program.
    const bool program = (n == 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) || (n >= 2 && head[0] == '#' && head[1] == '!');
    return (program ? 0755 : 0644) & ~processUmask();
}

void RaiseWriteError(int error, const QString &file, const QString &folder)
{
    EOSError raised(error);
    if (error == ENOSPC || error == EDQUOT)
        raised.setMessage(raised.message() + QStringLiteral("\r\nFile: %1\r\nFolder: %2").arg(file, folder));
    throw raised;
}

TPartFile::TPartFile(TPartFile &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)), m_keep(other.m_keep),
      m_unflushed(other.m_unflushed)
{
}

TPartFile &TPartFile::operator=(TPartFile &&other) noexcept
{
    if (this != &other) {
        // This part's own file is closed first, and unlinked unless kept.
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        m_keep = other.m_keep;
        m_unflushed = other.m_unflushed;
    }
    return *this;
}

TPartFile::~TPartFile()
{
    close();
}

void TPartFile::close()
{
    if (m_fd < 0)
        return;
    // The unlink comes before the close, while the lock is still held, so Adopt in another process
    // cannot take a file that is about to vanish.
    if (!m_keep)
        ::unlink(QFile::encodeName(m_path).constData());
    ::close(std::exchange(m_fd, -1));
}

TPartFile TPartFile::Create(const QString &folder, const QString &stem, const QString &suffix)
{
    // Folder "/opt/app", stem "a.10-5" and suffix ".gz" give "/opt/app/.a.10-5.XXXXXX.gz";
    // mkostemps replaces the six X's in name in place.
    const QString pattern = folder + QStringLiteral("/.") + stem + QStringLiteral(".XXXXXX") + suffix;
    QByteArray name = QFile::encodeName(pattern);
    // The suffix length is counted in encoded bytes, as mkostemps counts bytes of the native name.
    const int fd = mkostemps(name.data(), int(QFile::encodeName(suffix).size()), O_CLOEXEC);
    if (fd < 0)
        throw PlatformErrors::fileCreate(pattern, errno);
    // Freshly made and unique: nobody else can hold it yet.
    flock(fd, LOCK_EX | LOCK_NB);
    return TPartFile(fd, QFile::decodeName(name));
}

TPartFile TPartFile::Adopt(const QString &path)
{
    // O_NOFOLLOW refuses a link as the last component; O_APPEND sends every write after the bytes
    // already there.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    struct stat info;
    // A lock held elsewhere or a non-regular file gives an invalid part, and the file is left
    // untouched.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return {};
    }
    TPartFile part(fd, path);
    part.m_keep = true; // until it is known to be ours to finish
    return part;
}

qint64 TPartFile::size() const
{
    struct stat info;
    if (fstat(m_fd, &info) != 0)
        EOSError::raiseLastOSError();
    return info.st_size;
}

void TPartFile::truncate()
{
    m_unflushed = 0;
    if (ftruncate(m_fd, 0) != 0 || lseek(m_fd, 0, SEEK_SET) < 0)
        EOSError::raiseLastOSError();
}

void TPartFile::write(const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            EOSError::raiseLastOSError();
        }
        data += n;
        size -= n;
        m_unflushed += n;
    }
    // A big file's data start for the disk while it arrives, so the sync
    // before index.xml does not wait for all of it at once.
    constexpr qint64 kWritebackChunk = 8 << 20;
    if (m_unflushed >= kWritebackChunk) {
        // The range written since the last writeback ends at the current offset: with 8 MiB
        // unflushed at offset 20 MiB, it starts at 12 MiB.
        const off_t end = lseek(m_fd, 0, SEEK_CUR);
        if (end > 0)
            sync_file_range(m_fd, end - m_unflushed, m_unflushed, SYNC_FILE_RANGE_WRITE);
        m_unflushed = 0;
    }
}

void TPartFile::commit(const QString &target)
{
    if (std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(target).constData()) != 0)
        EOSError::raiseLastOSError();
    // Kept, so that close does not unlink the old path after the rename.
    m_keep = true;
    close();
}
