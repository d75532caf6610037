/*
 * Reads and writes whole files and streams, converts text by a chosen encoding, sets modification
 * times, and copies or deletes folder trees through POSIX calls. Failures raise EOSError,
 * EFOpenError, EStreamError or Exception. Writes go through AtomicFile, so a target is replaced
 * whole, and every descriptor opened here is owned by a FileDescriptor that closes it on each
 * exit. The tree functions list a folder first, then handle each entry by lstat, so links among
 * the entries are copied or removed as links.
 */
#include "platform/FileUtils.h"

#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "platform/TextDecoding.h"

#include <QFile>
#include <QIODevice>
#include <QStringEncoder>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// 32 KiB per read, both for files and for streams.
constexpr qint64 kBlockSize = 32768;

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

// Only the two UTF-16 values map elsewhere; every other value falls to UTF-8.
QStringConverter::Encoding qtEncoding(TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::Utf16LE:
        return QStringConverter::Utf16LE;
    case TTextEncoding::Utf16BE:
        return QStringConverter::Utf16BE;
    default:
        return QStringConverter::Utf8;
    }
}

// Marks exist only for the three Unicode encodings; for the others nothing is stripped.
QByteArray byteOrderMark(TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::Utf8:
        return QByteArray("\xEF\xBB\xBF");
    case TTextEncoding::Utf16LE:
        return QByteArray("\xFF\xFE");
    case TTextEncoding::Utf16BE:
        return QByteArray("\xFE\xFF");
    default:
        return QByteArray();
    }
}

QString decode(const QByteArray &bytes, TTextEncoding encoding)
{
    switch (encoding) {
    // One character per byte; a byte above 0x7F, e.g. 0xE9, becomes '?'.
    case TTextEncoding::Ascii: {
        QString text(bytes.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            text[i] = b > 0x7F ? QLatin1Char('?') : QLatin1Char(static_cast<char>(b));
        }
        return text;
    }
    case TTextEncoding::Ansi:
        return AnsiToString(bytes);
    default:
        return DecodeUnicode(bytes, qtEncoding(encoding));
    }
}

QByteArray encode(const QString &text, TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::Ascii: {
        // One byte per UTF-16 unit, so a character outside the BMP becomes two '?'.
        QByteArray bytes(text.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text.at(i).unicode();
            bytes[i] = c > 0x7F ? '?' : static_cast<char>(c);
        }
        return bytes;
    }
    case TTextEncoding::Ansi:
        return StringToAnsi(text);
    default: {
        // Only Stateless is set, not WriteBom, so the bytes carry no byte order mark.
        QStringEncoder encoder(qtEncoding(encoding), QStringConverter::Flag::Stateless);
        return encoder.encode(text);
    }
    }
}

// Owns one descriptor and closes it when it goes out of scope. A negative value is held and never
// closed, so callers test get() after constructing it.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Loops because ::write may take only part of the data; EINTR retries and any other error raises
// EOSError.
void writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            EOSError::raiseLastOSError();
        }
        data += written;
        size -= written;
    }
}

// Hands the stream's blocks, from its position to its end, to `take`.
template <typename Take>
void forEachStreamBlock(QIODevice &stream, Take take)
{
    for (;;) {
        const QByteArray block = stream.read(kBlockSize);
        // An empty read ends the loop only at the end of a readable random-access stream, or on a
        // readable sequential one; anything else is a read error.
        if (block.isEmpty()) {
            if (!stream.isReadable() || (!stream.atEnd() && !stream.isSequential()))
                throw EStreamError(QStringLiteral("Stream read error"));
            return;
        }
        take(block);
    }
}

[[noreturn]] void raiseMissingDirectory(const QString &path)
{
    // E.g. "Directory /tmp/x does not exist" for any opendir failure.
    throw Exception(QStringLiteral("Directory %1 does not exist").arg(path));
}

// The names in a folder except "." and ".."; the folder is closed again before
// the caller recurses, so deep trees do not hold a descriptor per level.
QStringList listDirectory(const QString &path)
{
    DIR *dir = opendir(nativePath(path).constData());
    if (dir == nullptr)
        raiseMissingDirectory(path);
    QStringList names;
    // readdir returns null both at the end and on error, and only a changed errno tells the two
    // apart.
    errno = 0;
    while (const dirent *entry = readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.append(name);
    }
    // Saved before closedir, which may change errno.
    const int error = errno;
    closedir(dir);
    if (error != 0)
        throw EOSError(error);
    return names;
}

bool lstatPath(const QString &path, struct stat &info)
{
    return lstat(nativePath(path).constData(), &info) == 0;
}

void copyFile(const QString &source, const QString &target, const struct stat &info)
{
    // O_NOFOLLOW makes open fail if a link has replaced the source since its lstat.
    const FileDescriptor in(::open(nativePath(source).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (in.get() < 0)
        EOSError::raiseLastOSError();
    // An existing link at the target is replaced, not written through.
    struct stat existing;
    if (lstatPath(target, existing) && S_ISLNK(existing.st_mode) && ::unlink(nativePath(target).constData()) != 0)
        EOSError::raiseLastOSError();
    // O_NOFOLLOW also refuses a link placed at the target after the unlink above.
    const FileDescriptor out(::open(nativePath(target).constData(),
                                    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, info.st_mode & 07777));
    if (out.get() < 0)
        EOSError::raiseLastOSError();

    std::vector<char> buffer(kBlockSize);
    for (;;) {
        const ssize_t count = ::read(in.get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            EOSError::raiseLastOSError();
        }
        if (count == 0)
            break;
        writeAll(out.get(), buffer.data(), count);
    }
    // Access and modification times come from the source. fchmod is applied again because open's
    // mode is reduced by the umask and ignored for an existing file.
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (fchmod(out.get(), info.st_mode & 07777) != 0 || futimens(out.get(), times) != 0)
        EOSError::raiseLastOSError();
}

void copyLink(const QString &source, const QString &target, const struct stat &info)
{
    // One byte more than the link's recorded length; readlink writes no terminating NUL, so the
    // array is cut to the returned length.
    QByteArray destination(static_cast<qsizetype>(info.st_size) + 1, '\0');
    const ssize_t length = readlink(nativePath(source).constData(), destination.data(),
                                    static_cast<size_t>(destination.size()));
    if (length < 0)
        EOSError::raiseLastOSError();
    destination.truncate(length);
    struct stat existing;
    // symlink fails on an existing name, so a non-folder there is removed first; an existing
    // folder stays and symlink then fails.
    if (lstatPath(target, existing) && !S_ISDIR(existing.st_mode) && ::unlink(nativePath(target).constData()) != 0)
        EOSError::raiseLastOSError();
    if (symlink(destination.constData(), nativePath(target).constData()) != 0)
        EOSError::raiseLastOSError();
}

} // namespace

// ---- files ----

QByteArray ReadFileBytes(const QString &path)
{
    // Opened without O_NOFOLLOW, so a link at the path is read through.
    const FileDescriptor fd(::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        throw PlatformErrors::fileOpen(path, errno);
    QByteArray bytes;
    std::vector<char> buffer(kBlockSize);
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
        if (count < 0) {
            // EINTR retries the read; any other error raises EFOpenError with its errno.
            if (errno == EINTR)
                continue;
            // A folder opens but cannot be read.
            throw PlatformErrors::fileOpen(path, errno);
        }
        if (count == 0)
            return bytes;
        bytes.append(buffer.data(), count);
    }
}

QString ReadTextFile(const QString &path, std::optional<TTextEncoding> encoding)
{
    const QByteArray bytes = ReadFileBytes(path);
    if (encoding) {
        // With an explicit encoding, only that encoding's own mark is stripped; any other mark
        // stays in the text.
        const QByteArray mark = byteOrderMark(*encoding);
        const bool marked = !mark.isEmpty() && bytes.startsWith(mark);
        return decode(marked ? bytes.mid(mark.size()) : bytes, *encoding);
    }
    return DecodeByByteOrderMark(bytes);
}

void WriteFileBytes(const QString &path, const QByteArray &bytes)
{
    // No permissions are passed, so an existing regular file's mode is kept.
    WriteFileAtomically(path, bytes);
}

void WriteTextFile(const QString &path, const QString &text, TTextEncoding encoding)
{
    WriteFileBytes(path, encode(text, encoding));
}

QByteArray ReadStreamBytes(QIODevice &stream)
{
    QByteArray bytes;
    forEachStreamBlock(stream, [&](const QByteArray &block) { bytes.append(block); });
    return bytes;
}

void WriteStreamToFile(QIODevice &stream, const QString &path)
{
    AtomicFile file(path);
    // If the stream fails, the AtomicFile destructor removes the temporary and the target is left
    // unchanged.
    forEachStreamBlock(stream, [&](const QByteArray &block) { file.write(block); });
    file.commit();
}

void SetFileTimeStamp(const QString &path, const QDateTime &localTime)
{
    // An invalid time raises EINVAL before any system call.
    if (!localTime.isValid())
        throw EOSError(EINVAL);
    struct timespec times[2];
    // UTIME_OMIT leaves the access time as it is; only the modification time is set, in whole
    // seconds.
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(localTime.toSecsSinceEpoch());
    times[1].tv_nsec = 0;
    // Flag 0 follows links, so a link's target receives the time.
    if (utimensat(AT_FDCWD, nativePath(path).constData(), times, 0) != 0)
        EOSError::raiseLastOSError();
}

// ---- folder trees ----

void CopyDirectoryTree(const QString &source, const QString &target)
{
    // The names are read before the target is made, so a target inside the source is not itself
    // copied into.
    const QStringList names = listDirectory(source);
    struct stat targetInfo;
    // An existing target of any kind is kept; a new folder gets 0777 less the umask.
    if (!lstatPath(target, targetInfo)) {
        if (mkdir(nativePath(target).constData(), 0777) != 0)
            EOSError::raiseLastOSError();
    }
    for (const QString &name : names) {
        const QString from = source + QLatin1Char('/') + name;
        const QString to = target + QLatin1Char('/') + name;
        struct stat info;
        if (!lstatPath(from, info))
            EOSError::raiseLastOSError();
        if (S_ISDIR(info.st_mode)) {
            // A link standing where the folder goes would lead the copy out of the tree.
            struct stat existing;
            if (lstatPath(to, existing) && S_ISLNK(existing.st_mode) && ::unlink(nativePath(to).constData()) != 0)
                EOSError::raiseLastOSError();
            // Recurses depth first.
            CopyDirectoryTree(from, to);
        } else if (S_ISLNK(info.st_mode)) {
            copyLink(from, to, info);
        } else if (S_ISREG(info.st_mode)) {
            copyFile(from, to, info);
        }
        // Pipes, sockets and devices are not copied: reading a pipe would block.
    }
}

void DeleteDirectoryTree(const QString &folder)
{
    struct stat info;
    // A link to a folder is removed itself; its target's contents are left alone.
    if (lstatPath(folder, info) && S_ISLNK(info.st_mode)) {
        if (::unlink(nativePath(folder).constData()) != 0)
            EOSError::raiseLastOSError();
        return;
    }
    const QStringList names = listDirectory(folder);
    for (const QString &name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        struct stat entry;
        // lstat keeps a link to a folder from being recursed into. An entry that lstat cannot read
        // goes to unlink, which then raises.
        if (lstatPath(path, entry) && S_ISDIR(entry.st_mode))
            DeleteDirectoryTree(path);
        else if (::unlink(nativePath(path).constData()) != 0)
            EOSError::raiseLastOSError();
    }
    // The folder is removed last, once its entries are gone.
    if (rmdir(nativePath(folder).constData()) != 0)
        EOSError::raiseLastOSError();
}

// Two uppercase hex digits per byte; e.g. bytes 0x0A 0xFF give "0AFF".
QString BytesToHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}
