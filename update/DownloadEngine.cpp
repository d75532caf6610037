/*
 * Downloads a list of files over several HTTP connections into ".part" files and checks each
 * file's size and, where one is given, its SHA-256. Each file then gets its mode and modification
 * time and is moved into place. Run queues one Transfer per file, largest first, and loops: it
 * starts ready transfers up to a connection limit, waits for the client, and hands each finished
 * request to ended. ended either requeues the transfer for a retry or installs it, and any other
 * error stops everything. m_queue and m_active are shared with Progress, which may run on another
 * thread, so moves between them happen under m_progressLock. Leftover part files are continued
 * only when their names match the file's size and time.
 */
#include "update/DownloadEngine.h"

#include "errors/SmartException.h"
#include "server/HTTPDataProvider.h"
#include "server/StreamInflater.h"
#include "update/CryptoLibrary.h"
#include "update/PartFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The protocol error of a download as the user sees it: the server's answer in the details.
ESmartException wrapProtocolError(const EHTTPProtocolError &error, const QString &url)
{
    // std::current_exception is non-null only inside a handler, so this is called from the catch
    // in ended, which wraps the exception being handled.
    ESmartException wrapped(QCoreApplication::instance(), std::current_exception());
    QString details;
    for (const QByteArray &line : error.rawHeaders())
        details += QString::fromLatin1(line) + QStringLiteral("\r\n");
    // The details hold each raw header line, a blank line, the response body, then the URL.
    details += QStringLiteral("\r\n") + QString::fromUtf8(error.body()) + QStringLiteral("\r\n\r\nURL: ") + url;
    wrapped.Details = details;
    return wrapped;
}

// SHA-256 over the bytes of a file as they are stored.
class Sha256 {
public:
    // The context stays null until begin, and active() reports false, so files without a check sum
    // skip the digest.
    Sha256() : m_context(nullptr, nullptr) {}
    void begin()
    {
        Crypto::load();
        // A later begin, as restart does after data was received, frees the old context through
        // the deleter and starts over.
        m_context = {Crypto::MD_CTX_new(), Crypto::MD_CTX_free};
        if (!m_context || Crypto::DigestInit_ex(m_context.get(), Crypto::sha256(), nullptr) != 1)
            throw Exception(QStringLiteral("Cannot compute a SHA-256 check sum"));
    }
    bool active() const { return bool(m_context); }
    void add(const char *data, qsizetype size) { Crypto::DigestUpdate(m_context.get(), data, size_t(size)); }
    // What a continued download already has on disk.
    void addFile(int fd)
    {
        std::vector<char> buffer(256 * 1024);
        for (off_t offset = 0;;) {
            // pread reads at an absolute offset and leaves the descriptor's file position where it
            // was.
            const ssize_t n = pread(fd, buffer.data(), buffer.size(), offset);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                EOSError::raiseLastOSError();
            // A zero-byte read is end of file: everything on disk has entered the digest.
            if (n == 0)
                return;
            add(buffer.data(), n);
            offset += n;
        }
    }
    QByteArray hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        // Finalizing ends the digest, so install calls this once, after the last byte.
        Crypto::DigestFinal_ex(m_context.get(), digest, &length);
        return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(Crypto::MD_CTX_free)> m_context;
};

// Seconds a 429 or 503 answer asks to wait ("Retry-After" as seconds or as
// an HTTP date); -1 without a readable one.
qint64 retryAfterSecs(const HttpResponse &response)
{
    const QByteArray value = response.header("Retry-After").trimmed();
    if (value.isEmpty())
        return -1;
    // At most nine digits keeps toLongLong far from overflow; longer numbers fall through to date
    // parsing, which fails and gives -1.
    static const QRegularExpression seconds(QStringLiteral("^[0-9]{1,9}$"));
    const QString text = QString::fromLatin1(value);
    if (seconds.match(text).hasMatch())
        return text.toLongLong();
    const QDateTime when = QDateTime::fromString(text, Qt::RFC2822Date);
    // A date already past counts as 0 rather than negative; a date 30 s ahead gives 30.
    return when.isValid() ? qMax<qint64>(0, QDateTime::currentDateTimeUtc().secsTo(when)) : -1;
}

} // namespace

// Keeps the folder part of RelativeName up to its last backslash, appends LocalName and uses
// forward slashes: "bin\\app.gz" with LocalName "app" gives "bin/app". Without a backslash cut is
// -1, and only LocalName remains.
QString TDownloadFile::DisplayName() const
{
    const qsizetype cut = RelativeName.lastIndexOf(QLatin1Char('\\'));
    return QString(RelativeName.left(cut + 1) + LocalName).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

void CheckDownloadedFile(const TDownloadFile &file, qint64 received, const QByteArray &sha256Hex)
{
    // Size is checked first, and the digest only when the update index gives one.
    if (received != file.Size)
        throw Exception(QStringLiteral("File \"%1\" is incomplete: %2 of %3 bytes received")
                            .arg(file.RelativeName).arg(received).arg(file.Size));
    if (!file.Sha256.isEmpty() && sha256Hex != file.Sha256)
        throw Exception(QStringLiteral("File \"%1\" does not match its SHA-256 digest").arg(file.RelativeName));
}

// One file on its way: the request, its ".part" and the decoders between them.
struct TDownloadEngine::Transfer {
    TDownloadFile file;
    HttpMultiClient::Transfer http;
    TPartFile part;
    std::unique_ptr<TStreamInflater> gunzip;
    Sha256 digest;
    qint64 offset = 0;               // bytes on disk before this request
    // Atomic because Progress reads it without any lock that receive takes.
    std::atomic<qint64> received{0}; // of file.Size, counted as the server sends them
    // Lets receive check the status of each request once, on its first block.
    bool firstBlock = true;
    bool retried = false;         // after a 429 or 503
    bool rangeRefused = false;    // after a 416
    Clock::time_point notBefore;  // of a retry

    // Write failures are turned into the write error with the target path and folder; the digest
    // covers the bytes as stored, which for gzip means after inflating.
    void store(const char *data, qsizetype size)
    {
        try {
            part.write(data, size);
        } catch (const EOSError &e) {
            RaiseWriteError(e.errorCode(), file.Folder + file.LocalName, file.Folder);
        }
        if (digest.active())
            digest.add(data, size);
    }

    void receive(const char *data, qsizetype size)
    {
        // A continued request answered with anything but 206 carries the whole file, so the part
        // restarts from zero.
        if (std::exchange(firstBlock, false) && offset > 0 && http.response.statusCode != 206) {
            restart(); // the server sends the whole file again
        }
        // received counts bytes as the server sends them, before inflating: with Size 1000 and 900
        // received, a 200-byte block throws before anything is written.
        const qint64 total = received + size;
        if (total > file.Size)
            throw Exception(QStringLiteral("File \"%1\" is larger than the %2 bytes of the update index")
                                .arg(file.RelativeName).arg(file.Size));
        if (gunzip)
            gunzip->Feed(data, size);
        else
            store(data, size);
        // Updated only after the data is handled, so a failed write is not counted.
        received = total;
    }

    // From the first byte, whatever is on disk.
    void restart()
    {
        part.truncate();
        offset = 0;
        received = 0;
        // The digest restarts too, since the truncated bytes no longer count.
        if (!file.Sha256.isEmpty())
            digest.begin();
    }

    // An interrupted file keeps what it has for the next run; a ".gz" stream
    // cannot be continued in the middle.
    void keepIfResumable()
    {
        // A transfer still in the queue may have no part file yet.
        if (!part.isValid())
            return;
        const qint64 size = part.size();
        // Only a non-empty, incomplete, non-gzip part is kept; one already of full size failed its
        // checks and is dropped.
        if (!file.Gzip && size > 0 && size < file.Size)
            part.keep();
        else
            part.discard();
    }
};

// File times go through a member that defaults to futimens.
TDownloadEngine::TDownloadEngine() : SetFileTime(&::futimens) {}

TDownloadEngine::~TDownloadEngine()
{
    // Stops running requests and keeps the parts that can be continued.
    stopAll();
}

void TDownloadEngine::Abort()
{
    HTTP.abort();
}

TDownloadProgress TDownloadEngine::Progress() const
{
    TDownloadProgress progress;
    // Taken under the lock so no transfer moves between lists during the sum; queued transfers add
    // nothing even with bytes on disk.
    std::lock_guard guard(m_progressLock);
    progress.TotalSize = m_totalSize;
    progress.DoneBytes = m_finishedBytes;
    for (const auto &t : m_active) {
        const qint64 done = t->received;
        progress.DoneBytes += done;
        progress.InFlight.append({t->file.DisplayName(), done, t->file.Size});
    }
    return progress;
}

void TDownloadEngine::Run(QList<TDownloadFile> files)
{
    // The largest first: small files fill the other slots, and the run does
    // not end waiting for one big file started last.
    std::stable_sort(files.begin(), files.end(),
                     [](const TDownloadFile &a, const TDownloadFile &b) { return a.Size > b.Size; });
    // A limit outside 1 to kMaxMaxConnections is clamped.
    int limit = qBound(1, MaxConnections, kMaxMaxConnections);
    HTTP.maxConnections = limit;
    {
        std::lock_guard guard(m_progressLock);
        m_totalSize = 0;
        for (const TDownloadFile &file : files) {
            m_totalSize += file.Size;
            auto t = std::make_unique<Transfer>();
            t->file = file;
            m_queue.push_back(std::move(t));
        }
    }
    m_finishedBytes = 0;
    try {
        for (;;) {
            // Checked each round, and thrown as the cancel error so the catch below keeps the
            // parts.
            if (HTTP.aborted())
                throw EHTTPDataProvider(HTTPCancelMessage(), httpAborted);
            startReady(limit);
            if (m_active.empty() && m_queue.empty())
                break;
            // Waits no longer than the next delayed retry needs.
            const QList<HttpMultiClient::Transfer *> done = HTTP.wait(msecsToNextStart());
            // The freed connections take the next requests before the finished files are installed.
            startReady(limit);
            for (HttpMultiClient::Transfer *http : done) {
                const auto it = std::find_if(m_active.begin(), m_active.end(),
                                             [http](const auto &t) { return &t->http == http; });
                // May requeue the transfer, lower the limit or throw.
                ended(**it, limit);
            }
        }
    } catch (...) {
        // Keeps what can be continued before the error leaves Run.
        stopAll();
        throw;
    }
}

int TDownloadEngine::msecsToNextStart() const
{
    // Wakes at least once a second.
    int wait = 1000;
    const auto now = Clock::now();
    // Files ready to go wait for a running transfer to end; a retry for its time.
    for (const auto &t : m_queue) {
        if (t->notBefore > now)
            wait = int(std::min<qint64>(
                wait, std::chrono::duration_cast<std::chrono::milliseconds>(t->notBefore - now).count() + 1));
    }
    return wait;
}

void TDownloadEngine::startReady(int limit)
{
    const auto now = Clock::now();
    // Stops when the limit is reached or the client takes no more requests, skipping transfers
    // whose retry time has not come.
    for (auto it = m_queue.begin(); it != m_queue.end() && HTTP.running() < limit && HTTP.mayStartMore();) {
        if ((*it)->notBefore > now) {
            ++it;
            continue;
        }
        Transfer &t = **it;
        {
            std::lock_guard guard(m_progressLock);
            // splice moves the list node, so the Transfer stays at the same address and the
            // lambdas that capture it in start remain valid.
            m_active.splice(m_active.end(), m_queue, it++);
        }
        start(t);
    }
}

void TDownloadEngine::start(Transfer &t)
{
    const TDownloadFile &file = t.file;
    // The part survives retries, so only the first start looks for a leftover or creates a file.
    if (!t.part.isValid()) {
        // The name ties a leftover to this size and time: only then is it continued.
        const QString stem = DownloadPartStem(file.LocalName, file.Size, file.Modified);
        t.part = resumablePart(file, stem);
        if (!t.part.isValid())
            t.part = TPartFile::Create(file.Folder, stem, QStringLiteral(".part"));
        // Set to go away with the transfer unless keepIfResumable keeps it or install commits it.
        t.part.discard();
    }
    t.offset = t.part.size();
    // Starts from zero for gzip, for a leftover already at full size, or after the server refused
    // a range.
    if (file.Gzip || t.offset >= file.Size || t.rangeRefused)
        t.restart();
    else if (!file.Sha256.isEmpty()) {
        t.digest.begin();
        // A continued file's digest must first cover the bytes already on disk.
        t.digest.addFile(t.part.fd());
    }
    // Counting from the offset lets progress and the size check cover the whole file.
    t.received = t.offset;
    t.firstBlock = true;
    if (file.Gzip)
        t.gunzip = std::make_unique<TStreamInflater>(TStreamInflater::Format::Gzip,
                                                     [&t](const char *data, qsizetype size) { t.store(data, size); });
    t.http.url = file.URL;
    // The request asks for the bytes from the offset on.
    t.http.firstByte = t.offset;
    t.http.sink = [&t](const char *data, qsizetype size) { t.receive(data, size); };
    HTTP.start(t.http);
}

void TDownloadEngine::ended(Transfer &t, int &limit)
{
    if (t.http.error) {
        if (retryLater(t, limit))
            return;
        try {
            std::rethrow_exception(t.http.error);
        } catch (const EHTTPProtocolError &e) {
            // Protocol errors get the server's answer in their details; other errors leave
            // unchanged.
            throw wrapProtocolError(e, t.http.url);
        }
    }
    const HttpResponse &r = t.http.response;
    // A 206 must start at the offset asked for: offset 4096 expects "bytes 4096-".
    if (t.offset > 0 && r.statusCode == 206 && !r.header("Content-Range").startsWith("bytes " + QByteArray::number(t.offset) + "-"))
        throw Exception(QStringLiteral("File \"%1\": the server sent another range").arg(t.file.RelativeName));
    // Flushes the inflater so its last bytes are stored before the size and digest are checked.
    if (t.gunzip)
        t.gunzip->Finish();
    install(t);
    std::lock_guard guard(m_progressLock);
    m_finishedBytes += t.file.Size;
    // Removing the entry destroys the transfer, so t is not used after this.
    m_active.remove_if([&t](const auto &p) { return p.get() == &t; });
}

bool TDownloadEngine::retryLater(Transfer &t, int &limit)
{
    const int status = t.http.response.statusCode;
    // One 416 for a continued file is retried at once from byte zero, since rangeRefused makes
    // start restart it.
    if (status == 416 && t.offset > 0 && !t.rangeRefused) {
        t.rangeRefused = true; // the leftover is of no use to this server
    } else {
        // A 429 or 503 is retried only once per file.
        if ((status != 429 && status != 503) || t.retried)
            return false;
        try {
            std::rethrow_exception(t.http.error);
        } catch (const EHTTPServiceUnavailable &) {
            return false; // maintenance: the user is told when to come back
        } catch (...) {
        }
        const qint64 delay = retryAfterSecs(t.http.response);
        // A missing, unreadable or too-long wait is not retried.
        if (delay < 0 || delay > MaxRetryAfterSecs)
            return false;
        t.retried = true;
        t.notBefore = Clock::now() + std::chrono::seconds(delay);
        // Halves the connections for the rest of the run: 8 becomes 4, and 1 stays 1.
        limit = qMax(1, limit / 2);
    }
    // The next start makes a fresh inflater.
    t.gunzip.reset();
    std::lock_guard guard(m_progressLock);
    const auto it = std::find_if(m_active.begin(), m_active.end(), [&t](const auto &p) { return p.get() == &t; });
    // Requeued at the front so it comes before files not yet started.
    m_queue.splice(m_queue.begin(), m_active, it);
    return true;
}

void TDownloadEngine::install(Transfer &t)
{
    const TDownloadFile &file = t.file;
    CheckDownloadedFile(file, t.received, t.digest.active() ? t.digest.hex() : QByteArray());
    // The mode is chosen from the content of the downloaded file.
    if (fchmod(t.part.fd(), ModeForContent(t.part.fd())) != 0)
        EOSError::raiseLastOSError();
    stamp(t.part.fd(), file.Modified);
    // Moved to its final name only after every check passed.
    t.part.commit(file.Folder + file.LocalName);
}

void TDownloadEngine::stopAll()
{
    std::lock_guard guard(m_progressLock);
    for (const auto &t : m_active) {
        // The request stops before its part is judged, so no more data is written.
        HTTP.stop(t->http);
        t->keepIfResumable();
    }
    for (const auto &t : m_queue)
        t->keepIfResumable();
    m_active.clear();
    m_queue.clear();
}

TPartFile TDownloadEngine::resumablePart(const TDownloadFile &file, const QString &stem)
{
    // Each folder is listed once per engine, and names are erased once claimed, so no leftover is
    // adopted twice.
    auto cached = m_parts.find(file.Folder);
    if (cached == m_parts.end())
        cached = m_parts.insert(file.Folder, QDir(file.Folder).entryList({QStringLiteral(".*.part")},
                                                                         QDir::Files | QDir::Hidden | QDir::System));
    // Matches what follows ".LocalName." in a leftover name: two numbers, a six-character tag and
    // ".part".
    static const QRegularExpression leftoverTail(QStringLiteral("^-?[0-9]+--?[0-9]+\\.[A-Za-z0-9]{6}\\.part$"));
    const QString ofThisFile = QLatin1Char('.') + file.LocalName + QLatin1Char('.');
    const QString ofThisVersion = QLatin1Char('.') + stem + QLatin1Char('.');
    TPartFile found;
    QStringList &names = *cached;
    for (auto it = names.begin(); it != names.end();) {
        if (!it->startsWith(ofThisFile) || !leftoverTail.match(QStringView(*it).mid(ofThisFile.size())).hasMatch()) {
            ++it;
            continue;
        }
        TPartFile part = TPartFile::Adopt(file.Folder + *it);
        if (!part.isValid()) { // another loader is writing it
            ++it;
            continue;
        }
        const bool sameVersion = it->startsWith(ofThisVersion);
        it = names.erase(it);
        // At most one leftover of the same size and time is kept, never for gzip; every other
        // leftover of this file is deleted, including other versions.
        if (sameVersion && !found.isValid() && !file.Gzip)
            found = std::move(part);
        else
            part.discard(); // removed as it goes out of scope
    }
    return found;
}

void TDownloadEngine::stamp(int fd, qint64 modified)
{
    // UTIME_OMIT leaves the access time alone; the modification time is set to whole seconds.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(modified), 0}};
    // A file busy in another process is retried for about ten seconds, then the error stands.
    constexpr int kAttempts = 20;
    for (int attempt = 1;; ++attempt) {
        if (SetFileTime(fd, times) == 0)
            return;
        const int error = errno;
        // Other errors throw at once; busy errors throw after the last attempt.
        if ((error != EBUSY && error != ETXTBSY) || attempt >= kAttempts)
            throw EOSError(error);
        QThread::msleep(unsigned(StampRetryDelayMs));
    }
}
