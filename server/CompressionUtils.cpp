/*
 * Decodes zlib or gzip data through TStreamInflater, from memory in one call or from a device in
 * blocks. It also extracts 7z archives with libarchive in two passes. The first pass checks every
 * entry name before the destination folder is even created. The second pass checks each entry
 * again, then writes it under the destination's canonical path. Archive::load must run before any
 * libarchive call.
 */
#include "server/CompressionUtils.h"

#include "server/ArchiveLibrary.h"
#include "server/StreamInflater.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The read size when feeding a device: a 100000-byte stream goes in as four blocks, the last one
// 1696 bytes.
constexpr int kBlock = 32768;

using Format = TStreamInflater::Format;

QByteArray inflateMemory(const QByteArray &bytes, Format format, qsizetype maxSize)
{
    TStreamInflater inflater(format, maxSize);
    inflater.Reserve(bytes.size());
    // The whole input goes in one call; the output limit is the inflater's maxSize.
    inflater.Feed(bytes.constData(), bytes.size());
    return inflater.TakeBuffer();
}

QByteArray inflateDevice(QIODevice &stream, Format format, qsizetype maxSize)
{
    TStreamInflater inflater(format, maxSize);
    QByteArray block(kBlock, Qt::Uninitialized);
    // Stops when the compressed stream ends, so bytes after it stay unread. It also stops when the
    // device has no more data.
    while (!inflater.Ended()) {
        const qint64 n = stream.read(block.data(), kBlock);
        if (n <= 0)
            break;
        inflater.Feed(block.constData(), n);
    }
    return inflater.TakeBuffer();
}

} // namespace

QByteArray StreamToRawString(QIODevice &stream)
{
    const qint64 position = stream.pos();
    // Reads from the start whatever the current position is, then puts the position back.
    stream.seek(0);
    QByteArray all = stream.readAll();
    stream.seek(position);
    return all;
}

QByteArray InflateToString(QIODevice &stream, qsizetype maxSize)
{
    // Unlike GunzipStream, this starts at the current position.
    return inflateDevice(stream, Format::Zlib, maxSize);
}

QByteArray GunzipStream(QIODevice &stream, qsizetype maxSize)
{
    stream.seek(0);
    return inflateDevice(stream, Format::Gzip, maxSize);
}

QByteArray GunzipString(const QByteArray &bytes, qsizetype maxSize)
{
    // Same result as GunzipBytes.
    return GunzipBytes(bytes, maxSize);
}

QByteArray InflateBytes(const QByteArray &bytes, qsizetype maxSize)
{
    return inflateMemory(bytes, Format::Zlib, maxSize);
}

QByteArray GunzipBytes(const QByteArray &bytes, qsizetype maxSize)
{
    return inflateMemory(bytes, Format::Gzip, maxSize);
}

// ---- 7z ----

namespace {

struct ArchiveDeleter {
    void operator()(archive *a) const { Archive::read_free(a); }
};
struct WriterDeleter {
    void operator()(archive *a) const { Archive::write_free(a); }
};
using ReadArchive = std::unique_ptr<archive, ArchiveDeleter>;

// libarchive leaves the text empty for most truncated 7z archives.
QString archiveReason(archive *a)
{
    const char *text = Archive::error_string(a);
    if (text != nullptr && *text != '\0')
        return QString::fromUtf8(text);
    if (Archive::error_number(a) > 0)
        return QString::fromLocal8Bit(strerror(Archive::error_number(a)));
    return QStringLiteral("the archive is truncated or damaged");
}

ReadArchive open7z(const QString &file)
{
    ReadArchive a(Archive::read_new());
    Archive::read_support_format_7zip(a.get());
    // The third argument is the read block size, 64 KiB.
    if (Archive::read_open_filename(a.get(), QFile::encodeName(file).constData(), 64 * 1024) != ARCHIVE_OK)
        throw EArchiveError(QStringLiteral("Cannot open archive \"%1\": %2").arg(file, archiveReason(a.get())));
    return a;
}

[[noreturn]] void raiseUnreadable(const QString &file, archive *a)
{
    throw EArchiveError(QStringLiteral("Cannot read archive \"%1\": %2").arg(file, archiveReason(a)));
}

QString entryName(archive_entry *entry)
{
    const char *utf8 = Archive::entry_pathname_utf8(entry);
    // Uses the UTF-8 name when libarchive has one; otherwise the raw name is decoded as a local
    // file name.
    QString name = utf8 ? QString::fromUtf8(utf8) : QFile::decodeName(Archive::entry_pathname(entry));
    // Archives made on Windows may separate folders with backslashes.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return name;
}

[[noreturn]] void refuse(const QString &name, const QString &why)
{
    throw EArchiveError(QStringLiteral("Archive entry \"%1\" refused: %2").arg(name, why));
}

// Folders above the entry that already exist below root must not be links:
// the entry would land wherever they point.
void checkExistingFolders(const QString &name, const QStringList &parts, const QString &root)
{
    // An empty root means the destination does not exist yet, so there are no folders below it to
    // pass through.
    if (root.isEmpty())
        return;
    QString path = root;
    // Only the folders are checked, not the last part. For "a/b/c.txt" it checks root/a and then
    // root/a/b.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        path += QLatin1Char('/') + parts[i];
        const QFileInfo existing(path);
        // The link test comes before exists(), because exists() reports a link whose target is
        // missing as absent.
        if (existing.isSymbolicLink())
            refuse(name, QStringLiteral("path through a link in the destination"));
        // A missing folder ends the walk, because nothing deeper can exist.
        if (!existing.exists())
            return;
    }
}

// root: the destination's canonical path, empty while it does not exist.
void checkEntry(archive_entry *entry, const QString &name, const QString &root)
{
    if (name.isEmpty())
        refuse(name, QStringLiteral("empty name"));
    // Rejects "/x" and also drive names such as "C:/x"; any name whose second character is a colon
    // counts.
    if (name.startsWith(QLatin1Char('/')) || (name.size() >= 2 && name.at(1) == QLatin1Char(':')))
        refuse(name, QStringLiteral("absolute name"));
    QStringList parts = name.split(QLatin1Char('/'));
    // Example: "dir/" becomes ["dir"], while "a//b" keeps an empty part and is refused below.
    if (parts.size() > 1 && parts.last().isEmpty())
        parts.removeLast(); // a folder written as "dir/"
    for (const QString &part : parts) {
        if (part.isEmpty())
            refuse(name, QStringLiteral("empty path component"));
        if (part == QStringLiteral(".."))
            refuse(name, QStringLiteral("\"..\" in the name"));
    }
    const auto type = Archive::entry_filetype(entry);
    // Hard links and symbolic links are refused whatever their file type.
    if (type == AE_IFLNK || Archive::entry_hardlink(entry) || Archive::entry_symlink(entry))
        refuse(name, QStringLiteral("links are not extracted"));
    if (type != AE_IFREG && type != AE_IFDIR)
        refuse(name, QStringLiteral("not a file or folder"));
    checkExistingFolders(name, parts, root);
}

void checkAllEntries(const QString &archiveFile, const QString &root)
{
    ReadArchive a = open7z(archiveFile);
    archive_entry *entry = nullptr;
    int rc;
    // Every header has to pass. Any return other than ARCHIVE_OK or ARCHIVE_EOF, a warning
    // included, makes the archive unreadable.
    while ((rc = Archive::read_next_header(a.get(), &entry)) == ARCHIVE_OK)
        checkEntry(entry, entryName(entry), root);
    if (rc != ARCHIVE_EOF)
        raiseUnreadable(archiveFile, a.get());
}

} // namespace

void Extract7zArchive(const QString &archiveFile, const QString &destination, const std::function<void()> &beforeEntry)
{
    // A failure to load the library is reported as an archive error naming the file.
    try {
        Archive::load();
    } catch (const Exception &error) {
        throw EArchiveError(QStringLiteral("Cannot extract \"%1\": %2").arg(archiveFile, error.message()));
    }
    // Links above the destination are the user's business; below it none is followed.
    checkAllEntries(archiveFile, QFileInfo(destination).canonicalFilePath());

    // Created only after the first pass, so an archive that is refused leaves no folder behind.
    if (!QDir().mkpath(destination))
        throw EArchiveError(QStringLiteral("Cannot create folder \"%1\"").arg(destination));
    // Computed again now that the folder exists, so links above the destination are resolved once,
    // here.
    const QString root = QFileInfo(destination).canonicalFilePath();

    ReadArchive a = open7z(archiveFile);
    // Owned by its own unique_ptr, so an exception thrown anywhere below frees both handles.
    std::unique_ptr<archive, WriterDeleter> out(Archive::write_disk_new());
    // Modes are kept under the umask and without set-id bits (no ARCHIVE_EXTRACT_PERM):
    // an archive must not leave files that others may rewrite or that run as us.
    Archive::write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    archive_entry *entry = nullptr;
    int rc;
    while ((rc = Archive::read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
        // Whatever it throws ends the loop before this entry is touched.
        if (beforeEntry)
            beforeEntry();
        const QString name = entryName(entry);
        checkEntry(entry, name, root); // the archive may have changed since the first pass
        // Example: root "/home/u/data" and name "a/b.txt" give "/home/u/data/a/b.txt". libarchive
        // then writes to this absolute path.
        const QString target = root + QLatin1Char('/') + name;
        const QByteArray nativeTarget = QFile::encodeName(target);
        Archive::entry_set_pathname(entry, nativeTarget.constData());
        auto fail = [&](archive *which) {
            throw EArchiveError(
                QStringLiteral("Cannot extract archive entry \"%1\": %2").arg(name, archiveReason(which)));
        };
        // A file whose data are cut short or fail their check must not look installed.
        auto failAndRemove = [&](archive *which) {
            try {
                fail(which);
            } catch (...) {
                // The entry is finished first so the writer lets go of the file. Only then is the
                // partial file deleted, and the same exception is thrown again.
                Archive::write_finish_entry(out.get());
                QFile::remove(target);
                throw;
            }
        };
        // ARCHIVE_WARN and better are accepted; ARCHIVE_FAILED and ARCHIVE_FATAL are not.
        if (Archive::write_header(out.get(), entry) < ARCHIVE_WARN)
            fail(out.get());
        // Folders and empty files have no data blocks to copy.
        if (Archive::entry_size(entry) > 0) {
            const void *buffer = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int r;
            // Each block is written at the offset libarchive gives for it.
            while ((r = Archive::read_data_block(a.get(), &buffer, &size, &offset)) == ARCHIVE_OK) {
                if (Archive::write_data_block(out.get(), buffer, size, offset) < ARCHIVE_WARN)
                    failAndRemove(out.get());
            }
            // Anything other than a clean end of data means the file is incomplete.
            if (r != ARCHIVE_EOF)
                failAndRemove(a.get());
        }
        if (Archive::write_finish_entry(out.get()) < ARCHIVE_WARN)
            fail(out.get());
    }
    if (rc != ARCHIVE_EOF)
        raiseUnreadable(archiveFile, a.get());
    // Closing can fail after every entry succeeded; that also raises an error.
    if (Archive::write_close(out.get()) != ARCHIVE_OK)
        throw EArchiveError(QStringLiteral("Cannot finish extracting \"%1\"").arg(archiveFile));
}
