/*
 * Keeps a cache of application directories, each named by a CRC of its index XML, and works out
 * for an index which files must be downloaded. CheckCache picks or creates the directory and walks
 * the index through CacheCheck. Files already on disk with the entry's time and size are accepted,
 * and matching files are copied from other complete directories. The rest are flagged with
 * need_for_update while their sizes are summed into total_update_size. DiskSpaceForUpdate then
 * sizes what is left to fetch, counting resumable part files. MarkInstallationComplete syncs and
 * writes index.xml, whose presence marks a directory complete for later checks, for the
 * newest-directory lookup and for copying. Once there are more than ten directories, each check
 * deletes the oldest one.
 */
#include "update/UpdateCache.h"

#include "platform/FileUtils.h"
#include "platform/TextCrc32.h"
#include "server/CompressionUtils.h"
#include "server/Fx_DataCasting.h"
#include "update/IndexNames.h"
#include "update/PartFile.h"
#include "xml/XML_Utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringEncoder>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

const QString kName = QStringLiteral("name");
const QString kModified = QStringLiteral("modified");
const QString kSize = QStringLiteral("size");
const QString kSha256 = QStringLiteral("sha256");
const QString kFileKind = QStringLiteral("file");
const QString kDirectoryKind = QStringLiteral("directory");
// Marks a migrated source folder so that it is not copied again.
const QDateTime kMigratedTime(QDate(1999, 12, 31), QTime(0, 0), Qt::LocalTime);
// DeleteOldestAppDirectory removes one folder per call once there are more than this many.
constexpr int kMaxAppDirectories = 10;
constexpr qint64 kUnixEpochJulianDay = 2440588;

QByteArray native(const QString &path)
{
    // QFile's file-name encoding, used for every raw POSIX call in this file.
    return QFile::encodeName(path);
}

bool lstatPath(const QString &path, struct stat &info)
{
    // Uses lstat, so a link is reported as a link, never as its target.
    return lstat(native(path).constData(), &info) == 0;
}

// The native (UTF-8) form of one file name after another, in one buffer.
class NativeName {
public:
    const char *encode(QStringView name)
    {
        // requiredSpace gives the worst-case byte count; one more byte holds the terminator
        // written below.
        m_buffer.resize(m_encoder.requiredSpace(name.size()) + 1);
        char *end = m_encoder.appendToBuffer(m_buffer.data(), name);
        *end = '\0';
        // The pointer stays valid only until the next encode call reuses the buffer.
        return m_buffer.data();
    }

private:
    QStringEncoder m_encoder{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    QByteArray m_buffer;
};

// A date of the proleptic Gregorian calendar with a year from 1, as QDate takes it.
bool isValidDate(int year, int month, int day)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1)
        return false;
    // Year 1900 is divisible by 100 but not by 400, so it is not leap and February accepts at most
    // 28 days; year 2000 accepts 29.
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// QDate(year, month, day).toJulianDay() of a valid date, by arithmetic.
qint64 julianDayOf(int year, int month, int day)
{
    // January and February count as months 11 and 12 of the year before. The leap day thus ends
    // the counting year, and the month offsets below need no leap correction.
    const int y = year - (month <= 2 ? 1 : 0); // March-based years: the leap day comes last
    const int era = y / 400;
    const int yearOfEra = y - era * 400;
    // Days before the month in a March-based year: March gives (0+2)/5 = 0, and January gives
    // (153*10+2)/5 = 306.
    const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 146097 is the day count of 400 Gregorian years (400*365+97). Tracing year 1970, month 1, day
    // 1: y is 1969, era 4, yearOfEra 369, dayOfYear 306 and dayOfEra 135080. Then 4*146097+135080
    // is 719468, which cancels, leaving kUnixEpochJulianDay.
    return qint64(era) * 146097 + dayOfEra - 719468 + kUnixEpochJulianDay;
}

// The installed size an entry gives, or -1: a ".gz" entry's "size" is the compressed one.
qint64 installedSize(const IXMLNodePtr &element)
{
    if (element->ReadAttribute(kName).endsWith(QLatin1String(".gz"), Qt::CaseInsensitive))
        return -1;
    bool ok = false;
    const qint64 size = element->ReadAttribute(kSize).toLongLong(&ok);
    // A missing or non-numeric size also gives -1, so only the time is compared.
    return ok ? size : -1;
}

// A regular file whose last-write second is the element's "modified" and whose
// size is the installed size where the index gives it: a file that a crash left
// short is not taken as installed.
bool matchesIndex(const struct stat &info, const IXMLNodePtr &element)
{
    // Only whole seconds are compared; the nanoseconds of the file's time are ignored.
    if (!S_ISREG(info.st_mode) || qint64(info.st_mtim.tv_sec) != IndexTimeToSecs(element->ReadAttribute(kModified)))
        return false;
    const qint64 size = installedSize(element);
    return size < 0 || qint64(info.st_size) == size;
}

void makeFolderPath(const QString &path)
{
    QString built;
    // Empty parts are skipped, so doubled or trailing slashes add no component. Each prefix is
    // built from "/", so the path must be absolute.
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        built += QLatin1Char('/') + part;
        // An existing component is accepted; any other mkdir failure is thrown with its errno. The
        // 0777 mode is narrowed by the process umask.
        if (mkdir(native(built).constData(), 0777) != 0 && errno != EEXIST)
            throw EOSError(errno);
    }
}

const QString kIndexFile = QStringLiteral("index.xml");

struct AppDirectory {
    QString name;
    // The modification time in nanoseconds since the epoch, so folders changed within the same
    // second still order.
    qint64 modified; // ns
    bool complete;   // holds index.xml
};

// Application directories under the cache root, links left out, by name.
std::vector<AppDirectory> appDirectories(const QString &cacheRoot)
{
    std::vector<AppDirectory> result;
    // NoSymLinks drops links, and the lstat below checks again that each name is a real directory.
    const QStringList names = QDir(cacheRoot).entryList({QStringLiteral("APP#*")},
                                                        QDir::Dirs | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
    for (const QString &name : names) {
        struct stat info;
        if (lstatPath(cacheRoot + name, info) && S_ISDIR(info.st_mode)) {
            struct stat marker;
            // A folder counts as complete when its index.xml exists, whatever else it holds.
            const bool complete = lstatPath(cacheRoot + name + QLatin1Char('/') + kIndexFile, marker);
            result.push_back({name, qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec, complete});
        }
    }
    return result;
}

void copyRange(int in, int out)
{
    for (;;) {
        // No offsets are passed, so each call continues from, and advances, both descriptors'
        // positions, up to 1 GiB at a time. A return of 0 means the end of the source.
        const ssize_t n = copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
        if (n > 0)
            continue;
        if (n == 0)
            return;
        if (errno == EINTR)
            continue;
        // These codes mean the kernel cannot copy between these two files; any other code is
        // raised.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            EOSError::raiseLastOSError();
        // The read/write fallback starts from the positions left by any chunks copy_file_range
        // already copied.
        break; // file systems that cannot: plain reads and writes
    }
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            EOSError::raiseLastOSError();
        if (n == 0)
            return;
        if (write(out, buffer.data(), size_t(n)) != n)
            EOSError::raiseLastOSError();
    }
}

// A clone where the file system shares blocks, else a kernel-side copy; made
// under a temporary name and renamed, with the source's time. False, with
// nothing written, when the source is gone, unreadable or no longer matches
// the entry: the file is then downloaded instead.
bool copyFileKeepingTime(const QString &source, const QString &folder, const QString &fileName,
                         const IXMLNodePtr &element)
{
    // O_NOFOLLOW makes a link at the source path fail the open, and the file is then downloaded
    // instead.
    const int in = open(native(source).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return false;
    // Closes the source on every return and on an exception.
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{in};
    struct stat info;
    // The stat comes from the opened descriptor, so the file that is checked is the file that is
    // copied.
    if (fstat(in, &info) != 0 || !matchesIndex(info, element))
        return false;
    TPartFile part = TPartFile::Create(folder, fileName, QStringLiteral(".copy"));
    try {
        // FICLONE shares blocks where the file system supports it; when that is refused, copyRange
        // copies the bytes.
        if (ioctl(part.fd(), FICLONE, in) != 0)
            copyRange(in, part.fd());
    } catch (const EOSError &e) {
        // EIO is read as a source that cannot be read, so the entry falls back to a download. Any
        // other error becomes a write error on the target.
        if (e.errorCode() == EIO)
            return false; // the source cannot be read
        RaiseWriteError(e.errorCode(), folder + fileName, folder);
    }
    // UTIME_OMIT leaves the access time alone. The modification time is the source's, so
    // matchesIndex accepts the copy on later checks.
    const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    // The mode is computed from the part file, not taken from the source's st_mode.
    if (fchmod(part.fd(), ModeForContent(part.fd())) != 0 || futimens(part.fd(), times) != 0)
        EOSError::raiseLastOSError();
    part.commit(folder + fileName);
    return true;
}

// Relative names to nodes as FindIndexNode resolves them, built once per index.
class IndexLookup {
public:
    // Keys are backslash-joined relative names; for example, a file "a.dll" in directory "bin" is
    // "bin\a.dll".
    explicit IndexLookup(const IXMLNodePtr &root) { add(root, QString()); }
    IXMLNodePtr find(const QString &relativeName) const { return m_nodes.value(relativeName); }

private:
    void add(const IXMLNodePtr &element, const QString &prefix)
    {
        const IXMLNodeListPtr children = element->ChildNodes();
        for (int i = 0; children && i < children->Count(); ++i) {
            const IXMLNodePtr child = children->Get(i);
            if (child->NodeType() != ntElement)
                continue;
            const QString name = child->ReadAttribute(kName);
            // A name holding "\" can never be one component; the first of equal names wins.
            if (name.contains(QLatin1Char('\\')) || m_nodes.contains(prefix + name))
                continue;
            m_nodes.insert(prefix + name, child);
            // Recursion stops once the prefix holds kMaxIndexDepth separators.
            if (prefix.count(QLatin1Char('\\')) < kMaxIndexDepth)
                add(child, prefix + name + QLatin1Char('\\'));
        }
    }
    QHash<QString, IXMLNodePtr> m_nodes;
};

// The state of one check.
class CacheCheck {
public:
    CacheCheck(QString cacheRoot, bool requireDigests)
        : m_cacheRoot(std::move(cacheRoot)), m_requireDigests(requireDigests)
    {
    }

    QString appDirectory;
    // The sum of the "size" of every file flagged for download during this check.
    qint64 totalUpdateSize = 0;

    void prepareAppDirectory(const IXMLNodePtr &root, bool &newInstallation)
    {
        // The folder name comes from the index text, so the same index text always maps to the
        // same folder.
        appDirectory = m_cacheRoot + AppDirectoryName(root) + QLatin1Char('/');
        MakeIndexFolder(appDirectory);
        struct stat info;
        // Used now, complete or not: an install being completed is never the
        // oldest folder when the cache is pruned.
        SetFileTimeStamp(appDirectory, QDateTime::currentDateTime());
        // index.xml present means an earlier install of this same index completed, so no file is
        // checked and the total stays 0.
        if (lstatPath(appDirectory + kIndexFile, info)) {
            newInstallation = false;
            return;
        }
        checkDirInCache(QString(), root);
        newInstallation = true;
    }

private:
    // Nesting is bounded: CheckIndexNames has refused deeper trees.
    void checkDirInCache(const QString &prefix, const IXMLNodePtr &element)
    {
        // p is the backslash relative name with a trailing backslash. With an empty root name, the
        // root's p is "\", and a child directory "bin" gives "\bin\".
        const QString p = prefix + element->ReadAttribute(kName) + QLatin1Char('\\');
        // mid(1) drops the leading character and the backslashes become slashes, so "\bin\" gives
        // appDirectory + "bin/".
        const QString folder = appDirectory + QString(p.mid(1)).replace(QLatin1Char('\\'), QLatin1Char('/'));
        MakeIndexFolder(folder);
        // Files are looked up relative to the folder, which is opened without
        // following a link. Should it fail (the folder swapped meanwhile), each
        // look-up fails and its file is fetched again.
        const FolderHandle handle(folder);
        const IXMLNodeListPtr children = element->ChildNodes();
        for (int i = 0; children && i < children->Count(); ++i) {
            const IXMLNodePtr child = children->Get(i);
            const QString &kind = child->NodeName();
            // Only file and directory elements are accepted; any other node name throws and ends
            // the check.
            if (kind == kFileKind)
                checkFileInCache(p, folder, handle.fd, child);
            else if (kind == kDirectoryKind)
                checkDirInCache(p, child);
            else
                throw Exception(QStringLiteral("CheckDirInCache: Unknown node name: ") + kind);
        }
    }

    struct FolderHandle {
        // chopped(1) removes the trailing slash that folder carries. O_PATH yields a handle only
        // usable as the base of the *at calls.
        explicit FolderHandle(const QString &folder)
            : fd(open(native(QStringView(folder).chopped(1).toString()).constData(),
                      O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
        {
        }
        // A failed open leaves fd negative, and it is then not closed.
        ~FolderHandle()
        {
            if (fd >= 0)
                close(fd);
        }
        FolderHandle(const FolderHandle &) = delete;
        FolderHandle &operator=(const FolderHandle &) = delete;
        const int fd;
    };

    void checkFileInCache(const QString &prefix, const QString &folder, int folderFd, const IXMLNodePtr &element)
    {
        const QString name = element->ReadAttribute(kName);
        // The file is stored without ".gz", so "x.txt.gz" is looked up as "x.txt"; this suffix
        // test is case-sensitive.
        const QStringView localName = name.endsWith(QLatin1String(".gz")) ? QStringView(name).chopped(3) : name;
        struct stat info;
        // AT_SYMLINK_NOFOLLOW means a link under the entry's name is never taken as the installed
        // file.
        if (fstatat(folderFd, m_nativeName.encode(localName), &info, AT_SYMLINK_NOFOLLOW) == 0
            && matchesIndex(info, element))
            return;
        // relativeName keeps the index spelling, ".gz" included, for looking up older indexes;
        // localRelative is the path on disk inside a folder.
        const QString relativeName = prefix.mid(1) + name;
        const QString localRelative = prefix.mid(1).append(localName).replace(QLatin1Char('\\'), QLatin1Char('/'));
        // The first older installation, in name order, whose entry matches and whose copy succeeds
        // supplies the file.
        for (const Previous &previous : previousIndexes()) {
            if (fileMatchesIndex(relativeName, previous, element, m_requireDigests)
                && copyFileKeepingTime(previous.folder + localRelative, folder, localName.toString(), element))
                return;
        }
        // Only files neither on disk nor copied are counted and flagged; bytesToFetch later reads
        // the flag.
        totalUpdateSize += GetInt64Attribute(element, kSize);
        element->WriteAttribute(QStringLiteral("need_for_update"), QStringLiteral("true"));
    }

    struct Previous {
        QString folder; // where its index.xml was found, not its stored "local_name"
        IndexLookup lookup;
    };

    // With digests required, an older installation (perhaps made from an
    // unsigned index) lends a file only when it was checked against the same digest.
    static bool fileMatchesIndex(const QString &relativeName, const Previous &previous, const IXMLNodePtr &element,
                                 bool requireDigests)
    {
        const IXMLNodePtr node = previous.lookup.find(relativeName);
        // Size and time are compared as index text, not parsed; digests are compared without
        // regard to case.
        return node && node->ReadAttribute(kSize) == element->ReadAttribute(kSize)
            && node->ReadAttribute(kModified) == element->ReadAttribute(kModified)
            && (!requireDigests
                || (element->HasAttribute(kSha256)
                    && node->ReadAttribute(kSha256).compare(element->ReadAttribute(kSha256), Qt::CaseInsensitive) == 0));
    }

    // Read when the first file is not up to date: an interrupted install that
    // is nearly complete never loads them.
    const std::vector<Previous> &previousIndexes()
    {
        // Loaded on first need and kept for the rest of the check, even when the list is empty.
        if (m_previousLoaded)
            return m_previous;
        m_previousLoaded = true;
        for (const AppDirectory &dir : appDirectories(m_cacheRoot)) {
            const QString folder = m_cacheRoot + dir.name + QLatin1Char('/');
            // The folder being filled and folders without index.xml are skipped, so only folders
            // with a completed install can lend files.
            if (folder == appDirectory || !dir.complete)
                continue;
            m_previous.push_back({folder, IndexLookup(LoadXMLNodeFromFile(folder + kIndexFile))});
        }
        return m_previous;
    }

    QString m_cacheRoot;
    bool m_requireDigests;
    NativeName m_nativeName;
    std::vector<Previous> m_previous;
    bool m_previousLoaded = false;
};

// Merges a private index into a public one by name. Missing directories are created and merged
// recursively, and files are added or overwritten and marked private.
void mergeInto(const IXMLNodePtr &target, const IXMLNodePtr &source)
{
    const IXMLNodeListPtr children = source->ChildNodes();
    for (int i = 0; children && i < children->Count(); ++i) {
        const IXMLNodePtr s = children->Get(i);
        // Text and comments between the entries carry nothing to merge.
        if (s->NodeType() != ntElement)
            continue;
        const QString kind = s->NodeName();
        const QString name = s->ReadAttribute(kName);
        IXMLNodePtr t;
        const IXMLNodeListPtr targets = target->ChildNodes();
        // The first element child with the same name is taken, whatever its kind.
        for (int j = 0; targets && !t && j < targets->Count(); ++j) {
            if (targets->Get(j)->NodeType() == ntElement && targets->Get(j)->ReadAttribute(kName) == name)
                t = targets->Get(j);
        }
        if (kind == QLatin1String("directory")) {
            if (!t) {
                t = target->AddChild(QStringLiteral("directory"));
                t->WriteAttribute(kName, name);
                // A new directory gets the source's time; an existing one keeps its own.
                t->WriteAttribute(kModified, s->ReadAttribute(kModified));
            }
            mergeInto(t, s);
        } else if (kind == QLatin1String("file")) {
            if (!t) {
                t = target->AddChild(QStringLiteral("file"));
                t->WriteAttribute(kName, name);
            }
            // Size and time always come from the private entry, even when the file already existed
            // in the target.
            t->WriteAttribute(kSize, s->ReadAttribute(kSize));
            t->WriteAttribute(kModified, s->ReadAttribute(kModified));
            t->WriteAttribute(QStringLiteral("private"), QStringLiteral("true"));
            // The digest is the private file's: a public one left in place would refuse it.
            if (s->HasAttribute(kSha256))
                t->WriteAttribute(kSha256, s->ReadAttribute(kSha256));
            else if (t->HasAttribute(kSha256))
                t->AttributeNodes()->Delete(kSha256);
        }
    }
}

} // namespace

qint64 IndexTimeToSecs(const QString &modified)
{
    // UTC offsets by hour of local time; an hour in which the offset changes
    // takes the full conversion. An index's files mostly share a few hours:
    // the last one is kept at hand.
    thread_local QHash<qint64, int> offsets;
    // thread_local, so each thread keeps its own cache without locking.
    thread_local qint64 lastHour = -1;
    thread_local int lastOffset = 0;
    // Marks an hour whose offset changes inside it; such hours always take the full parse at the
    // end.
    constexpr int kChangingHour = INT_MIN;
    const QChar *const text = modified.constData();
    // The fast path needs 14 leading digits, read as YYYYMMDDhhmmss by the fields below. Anything
    // else, including out-of-range values, goes to ParseCompactDateTime.
    const bool digits = modified.size() >= 14
        && std::all_of(text, text + 14, [](QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; });
    if (digits) {
        const auto field = [text](int from, int length) {
            int value = 0;
            for (int i = from; i < from + length; ++i)
                value = value * 10 + (text[i].unicode() - u'0');
            return value;
        };
        const int year = field(0, 4), month = field(4, 2), day = field(6, 2);
        const int hour = field(8, 2), minute = field(10, 2), second = field(12, 2);
        if (isValidDate(year, month, day) && hour < 24 && minute < 60 && second < 60) {
            const qint64 julianDay = julianDayOf(year, month, day);
            // One key per local hour: the Julian day times 24, plus the hour.
            const qint64 hourKey = julianDay * 24 + hour;
            // The same hour as last time reuses lastOffset without a hash lookup.
            if (hourKey != lastHour) {
                auto it = offsets.constFind(hourKey);
                if (it == offsets.constEnd()) {
                    const QDate date(year, month, day);
                    const QDateTime first(date, QTime(hour, 0), Qt::LocalTime);
                    const QDateTime last(date, QTime(hour, 59, 59), Qt::LocalTime);
                    // The offset counts as steady when the hour's first and last second give the
                    // same one. An invalid QDateTime at either end also counts as changing.
                    const bool steady = first.isValid() && last.isValid() && first.offsetFromUtc() == last.offsetFromUtc();
                    // The cache is emptied rather than grown past 100000 hours.
                    if (offsets.size() > 100000)
                        offsets.clear();
                    it = offsets.insert(hourKey, steady ? first.offsetFromUtc() : kChangingHour);
                }
                lastHour = hourKey;
                lastOffset = *it;
            }
            if (lastOffset != kChangingHour)
                return (julianDay - kUnixEpochJulianDay) * 86400 + hour * 3600 + minute * 60 + second - lastOffset;
        }
    }
    return ParseCompactDateTime(modified).toSecsSinceEpoch();
}

bool IsFileUpToDate(const QString &path, const IXMLNodePtr &element)
{
    struct stat info;
    // A link, a missing file or a mismatch gives false.
    return lstatPath(path, info) && matchesIndex(info, element);
}

QString GetCacheRoot()
{
    const QString exeFolder = QCoreApplication::applicationDirPath();
    const QString folderName = QFileInfo(exeFolder).fileName();
    // An executable folder at the file-system root has no name to use, so that folder itself is
    // the cache.
    if (folderName.isEmpty())
        return exeFolder.endsWith(QLatin1Char('/')) ? exeFolder : exeFolder + QLatin1Char('/');
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative or empty XDG_DATA_HOME is ignored in favour of ~/.local/share.
    if (!QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    const QString root = dataHome + QLatin1Char('/') + folderName + QLatin1Char('/');
    try {
        makeFolderPath(root);
    } catch (Exception &e) {
        // The path is appended to the message before rethrowing, and the exception keeps its
        // original type.
        e.setMessage(e.message() + QStringLiteral("\r\nApp. Directory: ") + root);
        throw;
    }
    return root;
}

void MigrateOldCache(const QString &cacheRoot)
{
    const QStringList names = QDir::current().entryList({QStringLiteral("APP#*")},
                                                        QDir::Dirs | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
    for (const QString &name : names) {
        struct stat info;
        // A folder already stamped with kMigratedTime is skipped, so each old folder is copied
        // once.
        if (!lstatPath(name, info) || !S_ISDIR(info.st_mode) || info.st_mtim.tv_sec == kMigratedTime.toSecsSinceEpoch())
            continue;
        CopyDirectoryTree(name, cacheRoot + name);
        // Stamped only after the copy returns, so a copy that throws is tried again on the next
        // start.
        SetFileTimeStamp(name, kMigratedTime);
    }
}

QString AppDirectoryName(const IXMLNodePtr &root)
{
    // The CRC of root->XML(), taken piece by piece as the text is written.
    quint32 crc = 0;
    // The CRC is chained across the pieces, so no whole XML string is built.
    IXMLNodeToXMLPieces(root, enUTF8, 0, [&crc](QStringView piece) { crc = TextCRC32(piece, crc); });
    // Eight upper-case hex digits, zero-padded: a CRC of 0x1a2b gives "APP#00001A2B".
    return QStringLiteral("APP#%1").arg(crc, 8, 16, QLatin1Char('0')).toUpper();
}

QString NewestAppDirectory(const QString &cacheRoot)
{
    const AppDirectory *newest = nullptr;
    const std::vector<AppDirectory> dirs = appDirectories(cacheRoot);
    for (const AppDirectory &dir : dirs) {
        // Only complete folders count. Because the comparison is strict, the first by name wins
        // among equal times.
        if (dir.complete && (!newest || dir.modified > newest->modified))
            newest = &dir;
    }
    if (!newest)
        throw Exception(QStringLiteral("There is no RedOzoror applications"));
    return newest->name;
}

void DeleteOldestAppDirectory(const QString &cacheRoot)
{
    const std::vector<AppDirectory> dirs = appDirectories(cacheRoot);
    // With ten or fewer folders nothing is deleted; with eleven, one is.
    if (dirs.size() <= size_t(kMaxAppDirectories))
        return;
    const AppDirectory *oldest = &dirs.front();
    for (const AppDirectory &dir : dirs) {
        // The folder with the oldest time goes, complete or not; prepareAppDirectory has just
        // touched the folder in use.
        if (dir.modified < oldest->modified)
            oldest = &dir;
    }
    DeleteDirectoryTree(cacheRoot + oldest->name);
}

IXMLNodePtr FindIndexNode(const QString &relativeName, const IXMLNodePtr &root)
{
    IXMLNodePtr node = root;
    // A backslash separates components. Each step takes the first element child with that name,
    // matching IndexLookup's first-wins rule.
    for (const QString &component : relativeName.split(QLatin1Char('\\'))) {
        IXMLNodePtr found;
        const IXMLNodeListPtr children = node->ChildNodes();
        for (int i = 0; children && !found && i < children->Count(); ++i) {
            if (children->Get(i)->NodeType() == ntElement && children->Get(i)->ReadAttribute(kName) == component)
                found = children->Get(i);
        }
        if (!found)
            return nullptr;
        node = found;
    }
    return node;
}

void MergePrivateIndex(const IXMLNodePtr &target, const IXMLNodePtr &source)
{
    CheckIndexNames(source);
    mergeInto(target, source);
}

void ExtractArchives(const QString &folder, const std::function<void(const QString &archive)> &beforeEntry)
{
    QStringList pending{folder};
    while (!pending.isEmpty()) {
        const QString current = pending.takeFirst();
        // The listing is taken before extracting, so entries that an archive creates in this
        // folder are not in it.
        const QStringList names = QDir(current).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                                              | QDir::System, QDir::Name);
        for (const QString &name : names) {
            struct stat info;
            if (!lstatPath(current + name, info))
                continue;
            // Regular ".7z" files, in any letter case, are extracted into the folder that holds
            // them, and beforeEntry receives the archive's path. Folders whose names start with a
            // dot are not queued.
            if (S_ISREG(info.st_mode) && name.endsWith(QLatin1String(".7z"), Qt::CaseInsensitive))
                Extract7zArchive(current + name, current,
                                 beforeEntry ? std::function<void()>([&] { beforeEntry(current + name); })
                                             : std::function<void()>());
            else if (S_ISDIR(info.st_mode) && !name.startsWith(QLatin1Char('.')))
                pending.append(current + name + QLatin1Char('/'));
        }
    }
}

void CheckCache(const IXMLNodePtr &root, bool &newInstallation, bool requireDigests)
{
    // Names are checked first; the recursive walks below rely on its depth bound.
    CheckIndexNames(root);
    const QString cacheRoot = GetCacheRoot();
    CacheCheck check(cacheRoot, requireDigests);
    // Migration runs before the check so that migrated folders can lend files.
    MigrateOldCache(cacheRoot);
    newInstallation = false;
    // An "empty" root uses the newest complete folder as is, with nothing checked and a total of
    // 0.
    if (root->NodeName() == QLatin1String("empty"))
        check.appDirectory = cacheRoot + NewestAppDirectory(cacheRoot) + QLatin1Char('/');
    else
        check.prepareAppDirectory(root, newInstallation);
    root->WriteAttribute(QStringLiteral("local_name"), check.appDirectory);
    root->WriteAttribute(QStringLiteral("total_update_size"), check.totalUpdateSize);
    // Pruned last, after the folder in use has been stamped with the current time.
    DeleteOldestAppDirectory(cacheRoot);
}

std::function<qint64(const QString &folder)> FreeDiskSpace = [](const QString &folder) {
    struct statvfs info;
    if (statvfs(native(folder).constData(), &info) != 0)
        EOSError::raiseLastOSError();
    // The blocks available to an unprivileged process, times the fragment size.
    return qint64(info.f_bavail) * qint64(info.f_frsize);
};

std::function<int(int folderFd)> SyncFileSystem = &::syncfs;

namespace {

// Bytes of the leftovers in folder that a download of file would continue.
qint64 resumableBytes(const QString &folder, const QStringList &parts, const IXMLNodePtr &file, qint64 size)
{
    const QString name = file->ReadAttribute(kName);
    const QString localName = LocalFileName(name);
    // A gzip entry has a shorter local name and its download restarts, so none of its parts count.
    if (localName.size() != name.size())
        return 0; // a gzip stream starts again from its beginning
    // Only parts made for this local name, size and modification time share this prefix.
    const QString prefix = QLatin1Char('.')
        + DownloadPartStem(localName, size, IndexTimeToSecs(file->ReadAttribute(kModified))) + QLatin1Char('.');
    qint64 best = 0;
    for (const QString &part : parts) {
        struct stat info;
        if (part.startsWith(prefix) && lstatPath(folder + part, info) && S_ISREG(info.st_mode))
            best = std::max<qint64>(best, std::min<qint64>(info.st_size, size));
    }
    return best;
}

qint64 bytesToFetch(const IXMLNodePtr &element, const QString &folder, int depth)
{
    qint64 needed = 0;
    // The folder's part files are listed once and shared by all its files.
    const QStringList parts = QDir(folder).entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden | QDir::System);
    const IXMLNodeListPtr children = element->ChildNodes();
    for (int i = 0; children && i < children->Count(); ++i) {
        const IXMLNodePtr child = children->Get(i);
        if (child->NodeName() == kDirectoryKind && depth < kMaxIndexDepth) {
            needed += bytesToFetch(child, folder + child->ReadAttribute(kName) + QLatin1Char('/'), depth + 1);
        } else if (child->NodeName() == kFileKind && child->HasAttribute(QStringLiteral("need_for_update"))) {
            const qint64 size = GetInt64Attribute(child, kSize);
            // For example, flagged files of 500 and 800 bytes, with a 200-byte part for the first,
            // need 1100 bytes.
            needed += size - (parts.isEmpty() ? 0 : resumableBytes(folder, parts, child, size));
        }
    }
    return needed;
}

void syncFolder(const QString &folder, const std::function<int(int)> &sync)
{
    const int fd = open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        EOSError::raiseLastOSError();
    const int rc = sync(fd);
    // errno is saved before close, which may change it.
    const int error = errno;
    close(fd);
    if (rc != 0)
        throw EOSError(error);
}

} // namespace

TDiskSpace DiskSpaceForUpdate(const IXMLNodePtr &root)
{
    TDiskSpace space;
    space.folder = root->ReadAttribute(QStringLiteral("local_name"));
    space.needed = bytesToFetch(root, space.folder, 0);
    space.free = FreeDiskSpace(space.folder);
    return space;
}

void MarkInstallationComplete(const IXMLNodePtr &root)
{
    const QString folder = root->ReadAttribute(QStringLiteral("local_name"));
    // The file system holding the downloads is flushed before index.xml is written.
    syncFolder(folder, SyncFileSystem);
    // index.xml marks the folder complete for later checks, NewestAppDirectory and copying.
    SaveXMLNodeToFile(folder + kIndexFile, root, true);
    // fsync on the folder makes the new directory entry durable as well.
    syncFolder(folder, &::fsync);
}
