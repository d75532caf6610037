/*
 * Writes a file through a temporary beside it. The constructor creates the temporary exclusively
 * and sets its mode, write appends to it, and commit syncs, closes and renames it over the target.
 * While m_fd is open, the destructor closes the temporary and unlinks it. Both fail and commit set
 * m_fd to -1 first, so nothing is closed twice.
 */
#include "AtomicFile.h"

#include "Exceptions.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds the POSIX mode bit by bit; e.g. ReadOwner|WriteOwner|ReadGroup gives
// S_IRUSR|S_IWUSR|S_IRGRP, that is 0640.
mode_t modeOf(QFileDevice::Permissions permissions)
{
    // Qt names the owner's bits twice (Owner and User); both mean the owner,
    // as in QFile::setPermissions.
    const struct {
        QFileDevice::Permissions flags;
        mode_t bit;
    } bits[] = {
        {QFileDevice::ReadOwner | QFileDevice::ReadUser, S_IRUSR},
        {QFileDevice::WriteOwner | QFileDevice::WriteUser, S_IWUSR},
        {QFileDevice::ExeOwner | QFileDevice::ExeUser, S_IXUSR},
        {QFileDevice::ReadGroup, S_IRGRP}, {QFileDevice::WriteGroup, S_IWGRP}, {QFileDevice::ExeGroup, S_IXGRP},
        {QFileDevice::ReadOther, S_IROTH}, {QFileDevice::WriteOther, S_IWOTH}, {QFileDevice::ExeOther, S_IXOTH},
    };
    mode_t mode = 0;
    for (const auto &b : bits)
        if (permissions & b.flags)
            mode |= b.bit;
    return mode;
}

// A fresh name beside the target; O_EXCL makes it ours alone.
int createTemporary(const QByteArray &target, QByteArray &temporaryPath)
{
    // Tries up to 100 names made of the target, ".tmp" and a random base-36 number. Only EEXIST
    // leads to another try; any other error returns -1 at once with errno still set.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath = target + ".tmp" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        const int fd = ::open(temporaryPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

AtomicFile::AtomicFile(const QString &path, QFileDevice::Permissions permissions) : m_path(path)
{
    const QByteArray target = QFile::encodeName(path);
    m_fd = createTemporary(target, m_temporaryPath);
    if (m_fd < 0)
        throw PlatformErrors::fileCreate(m_path, errno);
    struct stat existing;
    // Given permissions win. Otherwise an existing regular file's mode is copied, where 07777
    // keeps the permission, setuid, setgid and sticky bits. With neither, open's 0666 less the
    // umask stays.
    if (permissions) {
        if (::fchmod(m_fd, modeOf(permissions)) != 0)
            fail(errno);
    } else if (::stat(target.constData(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        if (::fchmod(m_fd, existing.st_mode & 07777) != 0)
            fail(errno);
    }
}

AtomicFile::~AtomicFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_temporaryPath.constData());
    }
}

void AtomicFile::fail(int error)
{
    ::close(m_fd);
    ::unlink(m_temporaryPath.constData());
    m_fd = -1;
    throw PlatformErrors::fileCreate(m_path, error);
}

void AtomicFile::write(QByteArrayView bytes)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    // ::write may take fewer bytes than asked, so the loop advances by what was written; EINTR
    // retries the same remainder.
    while (left > 0) {
        const ssize_t written = ::write(m_fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        data += written;
        left -= written;
    }
}

void AtomicFile::commit()
{
    // The data must reach the disk before the rename makes the new name point at it.
    if (::fsync(m_fd) != 0)
        fail(errno);
    const int fd = m_fd;
    // Cleared before close, so neither the destructor nor a later call touches this descriptor
    // again, whatever close returns.
    m_fd = -1;
    if (::close(fd) != 0 || ::rename(m_temporaryPath.constData(), QFile::encodeName(m_path).constData()) != 0) {
        // Saved before unlink, which may overwrite errno.
        const int error = errno;
        ::unlink(m_temporaryPath.constData());
        throw PlatformErrors::fileCreate(m_path, error);
    }
}

void WriteFileAtomically(const QString &path, QByteArrayView bytes, QFileDevice::Permissions permissions)
{
    AtomicFile file(path, permissions);
    file.write(bytes);
    file.commit();
}
