/*
 * Turns a source folder into a folder that can be served as an update, in three stages.
 * checkFolders checks both paths. Scanner then walks the resolved source in sorted order and
 * refuses any entry the loader could not take, before a single byte is written. BuildUpdateFolder
 * copies each entry into a TemporaryOutput folder beside OUT, storing it plain or gzip-wrapped
 * through storeFile, while Sha256 hashes the uncompressed bytes; it builds the index XML tree in
 * step, keyed by parent folder. The index is saved and optionally signed over its saved bytes, and
 * only then is the temporary folder renamed to OUT; a throw before that leaves the temporary
 * folder to its destructor.
 */
#include "publish/Publisher.h"

#include "platform/FileUtils.h"
#include "publish/PublishKeys.h"
#include "update/IndexNames.h"
#include "update/IndexSignature.h"
#include "xml/XML_Utils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kIndexName = QStringLiteral("index.xml");
// 1 MiB: the read block of readSource and also the size of the deflate output buffer in storeGzip.
constexpr qsizetype kBlock = 1 << 20;

// Paths handed to POSIX calls go through Qt's file-name encoding, the counterpart of the
// decodeName calls used on what those calls return.
QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Every rejection of the source or the folders is thrown as EPublishRefused, so a caller can tell
// it apart from output errors such as EFCreateError.
[[noreturn]] void refuse(const QString &message)
{
    throw EPublishRefused(message);
}

// Resolves every link and every "." and ".." part; an empty result means the path could not be
// resolved, for example because it does not exist.
QString realPath(const QString &path)
{
    char resolved[PATH_MAX];
    if (!::realpath(native(path).constData(), resolved))
        return {};
    return QFile::decodeName(resolved);
}

// The canonical form of a path that may not exist yet: its deepest existing
// folder resolved, the rest appended.
QString canonicalTarget(const QString &path)
{
    // A relative path is taken against the current folder and cleaned first, so ".." parts are
    // folded before any name is split off below.
    QString existing = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    QString rest;
    // Example: with only /srv existing and out = /srv/a/b, the loop strips b and then a, leaving
    // existing = /srv and rest = "/a/b"; /srv is resolved and "/a/b" is appended. Stopping at "/"
    // ends the loop even when nothing exists.
    while (!QFileInfo::exists(existing) && existing != QStringLiteral("/")) {
        rest = QLatin1Char('/') + QFileInfo(existing).fileName() + rest;
        existing = QFileInfo(existing).path();
    }
    const QString resolved = realPath(existing);
    // When even the deepest existing folder cannot be resolved, it is used as it stands.
    return QDir::cleanPath((resolved.isEmpty() ? existing : resolved) + rest);
}

bool isInside(const QString &inner, const QString &outer)
{
    // The trailing slash keeps /data/src2 from counting as inside /data/src. The root folder
    // already ends in a slash, so it contains every absolute path.
    return inner == outer || inner.startsWith(outer == QStringLiteral("/") ? outer : outer + QLatin1Char('/'));
}

// Wraps one OpenSSL digest context. Copying is deleted because the destructor frees the context.
// hex() finalises the context, so it is called once, after the last add().
class Sha256 {
public:
    Sha256() : m_context(EVP_MD_CTX_new())
    {
        if (!m_context || EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1)
            throw Exception(QStringLiteral("Cannot compute a SHA-256 check sum"));
    }
    ~Sha256() { EVP_MD_CTX_free(m_context); }
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;
    void add(const char *data, qsizetype size) { EVP_DigestUpdate(m_context, data, size_t(size)); }
    QString hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_context, digest, &length);
        // A SHA-256 digest is 32 bytes, which gives 64 lower-case hex characters.
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
    }

private:
    EVP_MD_CTX *m_context;
};

// One entry of the source, found and checked before anything is written.
struct SourceEntry {
    QString relative; // with "/"
    QString path;     // what is read: the link's target for a link
    bool folder = false;
    // Whole seconds from the file's modification time; both the index entry and the stored file's
    // time stamp use this value.
    QDateTime modified;
};

// Collects every entry below the resolved root, depth first, with each folder's names sorted
// bytewise. A folder's own entry therefore always comes before its contents, and BuildUpdateFolder
// relies on that order to create each folder and its XML element before anything inside it.
class Scanner {
public:
    explicit Scanner(const QString &root) : m_root(root) {}

    std::vector<SourceEntry> scan()
    {
        // The root is walked at depth 0 and its direct subfolders at depth 1.
        walk(QString(), 0);
        return std::move(m_entries);
    }

private:
    void walk(const QString &relativeFolder, int depth)
    {
        const QString folder = m_root + QLatin1Char('/') + relativeFolder;
        for (const QByteArray &raw : namesIn(folder)) {
            const QString name = QFile::decodeName(raw);
            const QString relative = relativeFolder + name;
            // A name that does not survive the decode/encode round trip with its bytes unchanged
            // could not be written into the index as the same name.
            if (QFile::encodeName(name) != raw)
                refuse(QStringLiteral("%1: the name is not valid UTF-8").arg(shown(relativeFolder + name)));
            // A ".gz" name is stored wrapped (NAME.gz.gz), so its local name is the name itself.
            if (!IsPlainIndexComponent(name))
                refuse(QStringLiteral("%1: the loader refuses this name").arg(shown(relative)));
            // Only at the top level, where the index and its signature are written last.
            if (relativeFolder.isEmpty() && (name == kIndexName || name == kIndexName + IndexSignatureSuffix))
                refuse(QStringLiteral("%1: this name is taken by the update index").arg(shown(relative)));
            SourceEntry entry = inspect(relative);
            // Read before the move, because push_back leaves entry moved-from.
            const bool folderEntry = entry.folder;
            m_entries.push_back(std::move(entry));
            if (folderEntry) {
                // A folder found at depth d would be walked at d + 1, so a folder met at depth
                // kMaxIndexDepth is refused even when it is empty.
                if (depth >= kMaxIndexDepth) // as the loader's name check counts
                    refuse(QStringLiteral("%1: folders nested deeper than %2 levels").arg(shown(relative)).arg(kMaxIndexDepth));
                walk(relative + QLatin1Char('/'), depth + 1);
            }
        }
    }

    std::vector<QByteArray> namesIn(const QString &folder)
    {
        // readdir returns names in no particular order; sorting the raw bytes makes the output and
        // the index come out the same for the same source.
        DIR *dir = ::opendir(native(folder).constData());
        if (!dir)
            refuse(QStringLiteral("%1: cannot read the folder: %2").arg(folder, QString::fromLocal8Bit(strerror(errno))));
        std::vector<QByteArray> names;
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    }

    // Uses lstat so a link is seen as a link rather than followed. A link must resolve, end inside
    // the root and reach a regular file. Its entry then reads from the target and takes the
    // target's time, while keeping the link's own relative name.
    SourceEntry inspect(const QString &relative)
    {
        SourceEntry entry;
        entry.relative = relative;
        entry.path = m_root + QLatin1Char('/') + relative;
        struct stat info;
        if (::lstat(native(entry.path).constData(), &info) != 0)
            refuse(QStringLiteral("%1: %2").arg(shown(relative), QString::fromLocal8Bit(strerror(errno))));
        if (S_ISLNK(info.st_mode)) {
            const QString target = realPath(entry.path);
            if (target.isEmpty())
                refuse(QStringLiteral("%1: the link leads nowhere").arg(shown(relative)));
            // m_root is already resolved by BuildUpdateFolder, so both sides are compared in
            // canonical form.
            if (!isInside(target, m_root))
                refuse(QStringLiteral("%1: the link points outside the source folder, to %2").arg(shown(relative), target));
            if (::stat(native(target).constData(), &info) != 0 || !S_ISREG(info.st_mode))
                refuse(QStringLiteral("%1: only links to files are published, not to folders or special files")
                           .arg(shown(relative)));
            entry.path = target;
        } else if (S_ISDIR(info.st_mode)) {
            entry.folder = true;
        } else if (!S_ISREG(info.st_mode)) {
            refuse(QStringLiteral("%1: neither a file nor a folder").arg(shown(relative)));
        }
        entry.modified = QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec);
        return entry;
    }

    static QString shown(const QString &relative) { return QStringLiteral("\"") + relative + QLatin1Char('"'); }

    QString m_root;
    std::vector<SourceEntry> m_entries;
};

// What one stored file adds to the index: the name as written (possibly with ".gz" appended), the
// bytes on disk, and the digest of the uncompressed content.
struct StoredFile {
    QString name; // as in the index
    qint64 size = 0;
    QString sha256;
};

// A write-only file that throws EFCreateError on a short write and counts the bytes written.
// close() also reports errors that only surface when the file is flushed, and returns the count,
// which is the size on disk.
class Output {
public:
    explicit Output(const QString &path) : m_file(path)
    {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw EFCreateError(QStringLiteral("Cannot create %1: %2").arg(path, m_file.errorString()));
    }
    void write(const char *data, qsizetype size)
    {
        if (m_file.write(data, size) != size)
            throw EFCreateError(QStringLiteral("Cannot write %1: %2").arg(m_file.fileName(), m_file.errorString()));
        m_size += size;
    }
    qint64 close()
    {
        m_file.close();
        if (m_file.error() != QFileDevice::NoError)
            throw EFCreateError(QStringLiteral("Cannot write %1: %2").arg(m_file.fileName(), m_file.errorString()));
        return m_size;
    }

private:
    QFile m_file;
    qint64 m_size = 0;
};

// Reads the whole source file block by block.
template <typename Consume>
void readSource(const SourceEntry &entry, Consume consume)
{
    QFile in(entry.path);
    // A failure to read the source is a refusal of the source, not an output error.
    if (!in.open(QIODevice::ReadOnly))
        refuse(QStringLiteral("\"%1\": cannot read the file: %2").arg(entry.relative, in.errorString()));
    QByteArray block(kBlock, Qt::Uninitialized);
    for (;;) {
        // Reads until read() returns 0; a negative value is an error and is never taken as the end
        // of the file.
        const qint64 n = in.read(block.data(), kBlock);
        if (n < 0)
            refuse(QStringLiteral("\"%1\": cannot read the file: %2").arg(entry.relative, in.errorString()));
        if (n == 0)
            break;
        consume(block.constData(), qsizetype(n));
    }
}

// Copies the file; its size and digest.
StoredFile storePlain(const SourceEntry &entry, const QString &target, const QString &name)
{
    Sha256 digest;
    Output out(target);
    // The digest and the copy are fed the same blocks, so the hash covers exactly the bytes
    // written.
    readSource(entry, [&](const char *data, qsizetype size) {
        digest.add(data, size);
        out.write(data, size);
    });
    return {name, out.close(), digest.hex()};
}

// Streams the source through deflate into target, hashing and counting the uncompressed bytes.
// contentSize hands that count back so storeFile can compare it with the stored size. deflateEnd
// runs on both paths, including when a read or a write throws.
StoredFile storeGzip(const SourceEntry &entry, const QString &target, const QString &name, qint64 &contentSize)
{
    z_stream z{};
    // windowBits 15 + 16 asks zlib for a gzip header and trailer instead of the zlib wrapper.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Exception(QStringLiteral("Cannot start gzip compression"));
    Sha256 digest;
    Output out(target);
    QByteArray buffer(kBlock, Qt::Uninitialized);
    contentSize = 0;
    // Feeds one input chunk. deflate is called again while it fills the whole buffer, since that
    // means input or output is still pending; with Z_FINISH it is also repeated until it reports
    // Z_STREAM_END. Each pass writes only the part of the buffer that deflate filled.
    const auto pump = [&](const char *data, qsizetype size, int flush) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        z.avail_in = uInt(size);
        int result = Z_OK;
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer.data());
            z.avail_out = uInt(buffer.size());
            result = deflate(&z, flush);
            out.write(buffer.constData(), buffer.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    };
    try {
        readSource(entry, [&](const char *data, qsizetype size) {
            digest.add(data, size);
            contentSize += size;
            pump(data, size, Z_NO_FLUSH);
        });
        // An empty chunk with Z_FINISH flushes what deflate still holds and writes the gzip
        // trailer.
        pump(nullptr, 0, Z_FINISH);
    } catch (...) {
        deflateEnd(&z);
        throw;
    }
    deflateEnd(&z);
    // The size from close() is the compressed size; the digest is still that of the uncompressed
    // content.
    return {name, out.close(), digest.hex()};
}

bool endsInGz(const QString &name)
{
    // Case-insensitive, so "A.GZ" is wrapped as well.
    return name.endsWith(QStringLiteral(".gz"), Qt::CaseInsensitive);
}

// Chooses between plain and gzip storage. Example with Gzip set: 1000 bytes compressing to 900
// give 9000 <= 9000, so NAME.gz is kept. At 901 bytes it is not kept (9010 > 9000): the .gz file
// is removed and the file is stored plain. A file that must be wrapped keeps its .gz form whatever
// it saves.
StoredFile storeFile(const SourceEntry &entry, const QString &folder, const QString &name, bool gzip)
{
    // The loader would unpack a ".gz" name and downloads nothing empty.
    const bool mustWrap = endsInGz(name) || QFileInfo(entry.path).size() == 0;
    if (mustWrap || gzip) {
        qint64 contentSize = 0;
        // The ".gz" goes after the full name, so "a.gz" is stored as "a.gz.gz".
        const QString gzName = name + QStringLiteral(".gz");
        StoredFile stored = storeGzip(entry, folder + gzName, gzName, contentSize);
        if (mustWrap || stored.size * 10 <= contentSize * 9)
            return stored;
        QFile::remove(folder + gzName);
    }
    return storePlain(entry, folder + name, name);
}

// A hidden folder made beside OUT with mkdtemp, so the final rename stays within one parent
// folder. Right after creation the umask is read by setting it to 0 and restoring it at once, then
// the folder gets the mode a plain mkdir would have given. The destructor deletes the folder
// unless moveTo() has handed it over.
class TemporaryOutput {
public:
    explicit TemporaryOutput(const QString &out)
    {
        const QFileInfo info(out);
        // A missing parent of OUT is created first; if that fails, mkdtemp below fails and reports
        // it.
        QDir().mkpath(info.absolutePath());
        // Example: OUT /srv/upd gives /srv/.upd.tmp-XXXXXX, and mkdtemp replaces the six X
        // characters in place.
        QByteArray pattern = native(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".tmp-XXXXXX"));
        if (!::mkdtemp(pattern.data()))
            throw EOSError(errno, QStringLiteral("Cannot make a folder beside %1: %2")
                                      .arg(out, QString::fromLocal8Bit(strerror(errno))));
        m_path = QFile::decodeName(pattern);
        // mkdtemp makes it 0700; a web server must read the result.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(pattern.constData(), 0777 & ~mask);
    }
    ~TemporaryOutput()
    {
        // Empty after moveTo(), when there is nothing left to remove.
        if (m_path.isEmpty())
            return;
        try {
            DeleteDirectoryTree(m_path);
        } catch (const Exception &) {
            // Nothing more to do about a leftover.
        }
    }
    const QString &path() const { return m_path; }
    void moveTo(const QString &out)
    {
        // An empty folder in its place goes first; rename() replaces only empty ones anyway.
        if (QFileInfo(out).isDir())
            ::rmdir(native(out).constData());
        if (::rename(native(m_path).constData(), native(out).constData()) != 0)
            throw EOSError(errno, QStringLiteral("Cannot move the result to %1: %2")
                                      .arg(out, QString::fromLocal8Bit(strerror(errno))));
        // Clearing the path hands the folder over to OUT, so the destructor no longer deletes it.
        m_path.clear();
    }

private:
    QString m_path;
};

// Runs before the key is loaded or anything is scanned. Both paths are compared in resolved form,
// OUT through canonicalTarget because it may not exist, so neither a link nor a relative path can
// hide one folder inside the other.
void checkFolders(const QString &source, const QString &out)
{
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.isDir())
        refuse(QStringLiteral("The source %1 is no folder").arg(source));
    const QString sourceReal = realPath(source);
    const QString outReal = canonicalTarget(out);
    if (isInside(outReal, sourceReal))
        refuse(QStringLiteral("The output folder %1 must not be the source folder or inside it").arg(out));
    if (isInside(sourceReal, outReal))
        refuse(QStringLiteral("The source folder %1 must not be inside the output folder").arg(source));
    const QFileInfo outInfo(out);
    // An existing OUT must be a real, empty folder, hidden and system entries included; a link is
    // refused even when it leads to an empty folder.
    if (outInfo.exists() || outInfo.isSymLink()) {
        if (!outInfo.isDir() || outInfo.isSymLink()
            || !QDir(out).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            refuse(QStringLiteral("The output folder %1 exists and is not empty").arg(out));
    }
}

} // namespace

TPublishSummary BuildUpdateFolder(const QString &source, const QString &out, const TPublishOptions &options)
{
    // The folders are checked and the key is loaded before the scan, so a bad path or key fails
    // before any work.
    checkFolders(source, out);
    TPrivateKey key;
    if (!options.KeyPath.isEmpty())
        key = LoadPrivateKey(options.KeyPath);
    // The scan starts at the resolved source, so Scanner's link checks compare against the
    // canonical root.
    const std::vector<SourceEntry> entries = Scanner(realPath(source)).scan();
    // Folders are not counted, so Progress reports files only.
    const qsizetype fileCount = std::count_if(entries.begin(), entries.end(), [](const SourceEntry &e) { return !e.folder; });

    TPublishSummary summary;
    // Formatted once and used both in the index and in the summary.
    summary.Published = FormatPublished(options.Published >= 0 ? options.Published
                                                               : QDateTime::currentSecsSinceEpoch());
    const IXMLNodePtr root = CreateXMLElementNode(QStringLiteral("index"));
    root->WriteAttribute(QStringLiteral("published"), summary.Published);

    // Created only after the checks and the scan have passed; a throw from here on unwinds through
    // its destructor and removes it.
    TemporaryOutput temporary(out);
    const QString base = temporary.path() + QLatin1Char('/');
    // Maps a folder's relative path to its XML element, with the empty key for the root. The scan
    // puts each folder before its contents, so folders.value(parent) always finds an element that
    // has already been inserted.
    QHash<QString, IXMLNodePtr> folders{{QString(), root}};
    for (const SourceEntry &entry : entries) {
        // Example: "docs/a/b.txt" gives parent "docs/a", name "b.txt" and folder base + "docs/a/";
        // a top-level name has no slash, so slash is -1 and mid(0) is the whole name.
        const qsizetype slash = entry.relative.lastIndexOf(QLatin1Char('/'));
        const QString parent = slash < 0 ? QString() : entry.relative.left(slash);
        const QString name = entry.relative.mid(slash + 1);
        const QString folder = base + (parent.isEmpty() ? QString() : parent + QLatin1Char('/'));
        if (entry.folder) {
            if (!QDir().mkdir(base + entry.relative))
                throw EFCreateError(QStringLiteral("Cannot make the folder %1").arg(base + entry.relative));
            const IXMLNodePtr element = folders.value(parent)->AddChild(QStringLiteral("directory"));
            element->WriteAttribute(QStringLiteral("name"), name);
            folders.insert(entry.relative, element);
            continue;
        }
        // Called before the file is stored, with the number of files already done.
        if (options.Progress)
            options.Progress(summary.Files, fileCount, entry.relative);
        const StoredFile stored = storeFile(entry, folder, name, options.Gzip);
        // Stamped under the stored name, which may carry ".gz".
        SetFileTimeStamp(folder + stored.name, entry.modified);
        const IXMLNodePtr element = folders.value(parent)->AddChild(QStringLiteral("file"));
        element->WriteAttribute(QStringLiteral("name"), stored.name);
        element->WriteAttribute(QStringLiteral("size"), stored.size);
        element->WriteAttribute(QStringLiteral("modified"), entry.modified.toString(QStringLiteral("yyyyMMddHHmmss")));
        element->WriteAttribute(QStringLiteral("sha256"), stored.sha256);
        ++summary.Files;
        // A stored name that differs from the source name means the file was gzip-wrapped.
        summary.Compressed += stored.name != name ? 1 : 0;
        summary.StoredBytes += stored.size;
    }
    // A last call with an empty name marks the end.
    if (options.Progress)
        options.Progress(summary.Files, fileCount, QString());

    // Saved after every file, so each size and digest it lists matches a file already in place.
    SaveXMLNodeToFile(base + kIndexName, root, true);
    if (key) {
        // The very bytes a server will send, as the loader verifies them.
        const QByteArray index = ReadFileBytes(base + kIndexName);
        // The 64-byte signature is stored as Base64 text ending in a newline.
        WriteFileBytes(base + kIndexName + IndexSignatureSuffix, SignBytes(key.get(), index).toBase64() + '\n');
    }
    // The rename is the last step, so OUT shows either the whole result or nothing.
    temporary.moveTo(out);
    return summary;
}
