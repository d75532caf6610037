#include "server/CompressionUtils.h"

#include "server/ArchiveLibrary.h"

#include <QDir>
#include <QFileInfo>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr int kBlock = 32768;
constexpr int kZlibWindow = 15;      // zlib wrapper
constexpr int kGzipWindow = 15 + 16; // gzip wrapper only

// Streaming inflater: feed input blocks, output grows in one buffer.
class Inflater {
public:
    Inflater(int windowBits, qsizetype maxSize) : m_maxSize(maxSize)
    {
        if (inflateInit2(&m_z, windowBits) != Z_OK)
            throw EDecompressionError(QStringLiteral("Decompression error: cannot initialise zlib"));
    }
    ~Inflater() { inflateEnd(&m_z); }
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    void reserve(qsizetype inputSize)
    {
        m_out.reserve(std::min({inputSize * 4, qsizetype(1) << 28, roomLimit()}));
    }
    bool finished() const { return m_finished; }

    // Returns the number of input bytes consumed (all of them unless the stream ended).
    qsizetype feed(const char *data, qsizetype size)
    {
        m_z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        qsizetype consumed = 0;
        while (!m_finished && (size > consumed || m_z.avail_in > 0)) {
            if (m_z.avail_in == 0) {
                const qsizetype chunk = qMin<qsizetype>(size - consumed, 1 << 30);
                m_z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data + consumed));
                m_z.avail_in = uInt(chunk);
                consumed += chunk;
            }
            if (m_out.capacity() - m_out.size() < kBlock)
                m_out.reserve(qMin(qMax<qsizetype>(m_out.capacity() * 2, m_out.size() + kBlock), roomLimit()));
            const qsizetype before = m_out.size();
            const qsizetype room = m_out.capacity() - before;
            m_out.resize(m_out.capacity());
            m_z.next_out = reinterpret_cast<Bytef *>(m_out.data() + before);
            m_z.avail_out = uInt(qMin<qsizetype>(room, 1 << 30));
            const uInt roomGiven = m_z.avail_out;
            const int rc = inflate(&m_z, Z_NO_FLUSH);
            m_out.resize(before + (roomGiven - m_z.avail_out));
            if (m_out.size() > m_maxSize)
                throw EDecompressionError(
                    QStringLiteral("Decompression error: the decoded data exceed %1 bytes").arg(m_maxSize));
            if (rc == Z_STREAM_END) {
                m_finished = true;
            } else if (rc == Z_BUF_ERROR) {
                if (m_z.avail_in == 0 && consumed >= size)
                    break; // needs more input
            } else if (rc != Z_OK) {
                throw EDecompressionError(QStringLiteral("Decompression error: ") +
                                          QString::fromLatin1(m_z.msg ? m_z.msg : "data error"));
            }
        }
        return consumed - qsizetype(m_z.avail_in);
    }

    QByteArray take()
    {
        if (!m_finished)
            throw EDecompressionError(QStringLiteral("Decompression error: unexpected end of data"));
        m_out.squeeze();
        return std::move(m_out);
    }

private:
    // One byte beyond the limit shows that the data exceed it.
    qsizetype roomLimit() const { return m_maxSize + 1; }

    z_stream m_z{};
    const qsizetype m_maxSize;
    QByteArray m_out;
    bool m_finished = false;
};

QByteArray inflateMemory(const QByteArray &bytes, int windowBits, qsizetype maxSize)
{
    Inflater inflater(windowBits, maxSize);
    inflater.reserve(bytes.size());
    inflater.feed(bytes.constData(), bytes.size());
    return inflater.take();
}

QByteArray inflateDevice(QIODevice &stream, int windowBits, qsizetype maxSize)
{
    Inflater inflater(windowBits, maxSize);
    QByteArray block(kBlock, Qt::Uninitialized);
    while (!inflater.finished()) {
        const qint64 n = stream.read(block.data(), kBlock);
        if (n <= 0)
            break;
        inflater.feed(block.constData(), n);
    }
    return inflater.take();
}

} // namespace

QByteArray StreamToRawString(QIODevice &stream)
{
    const qint64 position = stream.pos();
    stream.seek(0);
    QByteArray all = stream.readAll();
    stream.seek(position);
    return all;
}

QByteArray InflateToString(QIODevice &stream, qsizetype maxSize)
{
    return inflateDevice(stream, kZlibWindow, maxSize);
}

QByteArray GunzipStream(QIODevice &stream, qsizetype maxSize)
{
    stream.seek(0);
    return inflateDevice(stream, kGzipWindow, maxSize);
}

QByteArray GunzipString(const QByteArray &bytes, qsizetype maxSize)
{
    return GunzipBytes(bytes, maxSize);
}

QByteArray InflateBytes(const QByteArray &bytes, qsizetype maxSize)
{
    return inflateMemory(bytes, kZlibWindow, maxSize);
}

QByteArray GunzipBytes(const QByteArray &bytes, qsizetype maxSize)
{
    return inflateMemory(bytes, kGzipWindow, maxSize);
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
    if (root.isEmpty())
        return;
    QString path = root;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        path += QLatin1Char('/') + parts[i];
        const QFileInfo existing(path);
        if (existing.isSymbolicLink())
            refuse(name, QStringLiteral("path through a link in the destination"));
        if (!existing.exists())
            return;
    }
}

// root: the destination's canonical path, empty while it does not exist.
void checkEntry(archive_entry *entry, const QString &name, const QString &root)
{
    if (name.isEmpty())
        refuse(name, QStringLiteral("empty name"));
    if (name.startsWith(QLatin1Char('/')) || (name.size() >= 2 && name.at(1) == QLatin1Char(':')))
        refuse(name, QStringLiteral("absolute name"));
    QStringList parts = name.split(QLatin1Char('/'));
    if (parts.size() > 1 && parts.last().isEmpty())
        parts.removeLast(); // a folder written as "dir/"
    for (const QString &part : parts) {
        if (part.isEmpty())
            refuse(name, QStringLiteral("empty path component"));
        if (part == QStringLiteral(".."))
            refuse(name, QStringLiteral("\"..\" in the name"));
    }
    const auto type = Archive::entry_filetype(entry);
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
    while ((rc = Archive::read_next_header(a.get(), &entry)) == ARCHIVE_OK)
        checkEntry(entry, entryName(entry), root);
    if (rc != ARCHIVE_EOF)
        raiseUnreadable(archiveFile, a.get());
}

} // namespace

void Extract7zArchive(const QString &archiveFile, const QString &destination)
{
    try {
        Archive::load();
    } catch (const Exception &error) {
        throw EArchiveError(QStringLiteral("Cannot extract \"%1\": %2").arg(archiveFile, error.message()));
    }
    // Links above the destination are the user's business; below it none is followed.
    checkAllEntries(archiveFile, QFileInfo(destination).canonicalFilePath());

    if (!QDir().mkpath(destination))
        throw EArchiveError(QStringLiteral("Cannot create folder \"%1\"").arg(destination));
    const QString root = QFileInfo(destination).canonicalFilePath();

    ReadArchive a = open7z(archiveFile);
    std::unique_ptr<archive, WriterDeleter> out(Archive::write_disk_new());
    // Modes are kept under the umask and without set-id bits (no ARCHIVE_EXTRACT_PERM):
    // an archive must not leave files that others may rewrite or that run as us.
    Archive::write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    archive_entry *entry = nullptr;
    int rc;
    while ((rc = Archive::read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
        const QString name = entryName(entry);
        checkEntry(entry, name, root); // the archive may have changed since the first pass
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
                Archive::write_finish_entry(out.get());
                QFile::remove(target);
                throw;
            }
        };
        if (Archive::write_header(out.get(), entry) < ARCHIVE_WARN)
            fail(out.get());
        if (Archive::entry_size(entry) > 0) {
            const void *buffer = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int r;
            while ((r = Archive::read_data_block(a.get(), &buffer, &size, &offset)) == ARCHIVE_OK) {
                if (Archive::write_data_block(out.get(), buffer, size, offset) < ARCHIVE_WARN)
                    failAndRemove(out.get());
            }
            if (r != ARCHIVE_EOF)
                failAndRemove(a.get());
        }
        if (Archive::write_finish_entry(out.get()) < ARCHIVE_WARN)
            fail(out.get());
    }
    if (rc != ARCHIVE_EOF)
        raiseUnreadable(archiveFile, a.get());
    if (Archive::write_close(out.get()) != ARCHIVE_OK)
        throw EArchiveError(QStringLiteral("Cannot finish extracting \"%1\"").arg(archiveFile));
}
