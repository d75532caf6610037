#include "update/UpdateThread.h"

#include "errors/CrashReporter.h"
#include "errors/SmartException.h"
#include "platform/Conversions.h"
#include "server/Fx_DataCasting.h"
#include "server/StreamInflater.h"
#include "update/IndexNames.h"
#include "update/CryptoLibrary.h"
#include "update/PartFile.h"
#include "update/UpdateCache.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>


#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

const QString kName = QStringLiteral("name");

int decimalOrZero(const QString &text)
{
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]{1,9}$"));
    return decimal.match(text).hasMatch() ? text.toInt() : 0;
}

void configureProxy(HttpClient &client, const IXMLNodePtr &proxy)
{
    bool enabled = false;
    if (!proxy || !TryStrToBool(proxy->ReadAttribute(QStringLiteral("enabled")), enabled) || !enabled)
        return;
    client.proxyServer = proxy->ReadAttribute(QStringLiteral("server"));
    client.proxyPort = decimalOrZero(proxy->ReadAttribute(QStringLiteral("port")));
    client.proxyUsername = proxy->ReadAttribute(QStringLiteral("login"));
    client.proxyPassword = proxy->ReadAttribute(QStringLiteral("password"));
}

QByteArray sha256Hex(int fd)
{
    Crypto::load();
    std::unique_ptr<EVP_MD_CTX, decltype(Crypto::MD_CTX_free)> context(Crypto::MD_CTX_new(), Crypto::MD_CTX_free);
    if (!context || Crypto::DigestInit_ex(context.get(), Crypto::sha256(), nullptr) != 1)
        throw Exception(QStringLiteral("Cannot compute a SHA-256 check sum"));
    std::vector<char> buffer(256 * 1024);
    for (off_t offset = 0;;) {
        const ssize_t n = pread(fd, buffer.data(), buffer.size(), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            EOSError::raiseLastOSError();
        if (n == 0)
            break;
        Crypto::DigestUpdate(context.get(), buffer.data(), size_t(n));
        offset += n;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    Crypto::DigestFinal_ex(context.get(), digest, &length);
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
}

// The protocol error of a download as the user sees it: the server's answer in the details.
ESmartException wrapProtocolError(const EHTTPProtocolError &error, const QString &url)
{
    ESmartException wrapped(QCoreApplication::instance(), std::current_exception());
    QString details;
    for (const QByteArray &line : error.rawHeaders())
        details += QString::fromLatin1(line) + QStringLiteral("\r\n");
    details += QStringLiteral("\r\n") + QString::fromUtf8(error.body()) + QStringLiteral("\r\n\r\nURL: ") + url;
    wrapped.Details = details;
    return wrapped;
}

} // namespace

TUpdateThread::TUpdateThread(const IXMLNodePtr &ProxySettings)
    : HTTP(std::make_unique<THTTPDataProvider>()), SetFileTime(&::futimens)
{
    HTTP->HTTP_Client.onWork = [this](qint64 count) { OnDownloadWork(count); };
    HTTP->SetCompression(true);
    // Cancel asks for the interruption before it aborts the provider.
    HTTP->cancelRequested = [this] { return isInterruptionRequested(); };
    configureProxy(HTTP->HTTP_Client, ProxySettings);
}

TUpdateThread::~TUpdateThread()
{
    wait();
}

void TUpdateThread::Execute()
{
    if (OnHideLogin)
        OnHideLogin();
    try {
        CheckIndexNames(UpdateConfig);
        m_progress.TotalSize = GetInt64Attribute(UpdateConfig, QStringLiteral("total_update_size"));
        m_progress.TotalDownloadedBytes = 0;
        const QString appDirectory = UpdateConfig->ReadAttribute(QStringLiteral("local_name"));
        UpdateDirectory(QString(), UpdateConfig, appDirectory);
        if (UnpackArchives)
            ExtractArchivesHere(appDirectory);
    } catch (const EHTTPProtocolError &e) {
        SaveCallStack(e);
        RaisedException = std::make_exception_ptr(wrapProtocolError(e, HTTP->URL.URL_String()));
    } catch (const std::exception &e) {
        SaveCallStack(e);
        RaisedException = std::current_exception();
    }
    if (OnFinished)
        OnFinished();
}

void TUpdateThread::UpdateDirectory(const QString &prefix, const IXMLNodePtr &element, const QString &folder)
{
    const IXMLNodeListPtr children = element->ChildNodes();
    for (int i = 0; children && i < children->Count(); ++i) {
        RaiseIfCancelled();
        const IXMLNodePtr child = children->Get(i);
        const QString kind = child->NodeName();
        const bool isFile = kind == QLatin1String("file");
        if (!isFile && kind != QLatin1String("directory"))
            throw Exception(QStringLiteral("UpdateDirectory: Unknown node name: ") + kind);
        const QString name = GetStringAttribute(child, kName);
        m_progress.FileName = prefix + name;
        if (!isFile) {
            const QString path = folder + name + QLatin1Char('/');
            try {
                MakeIndexFolder(path);
            } catch (const EOSError &) {
                // Surfaces when a file is written into it.
            }
            UpdateDirectory(m_progress.FileName + QLatin1Char('\\'), child, path);
        } else if (child->HasAttribute(QStringLiteral("need_for_update"))) {
            m_progress.FileSize = GetInt64Attribute(child, QStringLiteral("size"));
            if (m_progress.FileSize < 1)
                throw Exception(QStringLiteral("File size of \"%1\" is %2").arg(m_progress.FileName).arg(m_progress.FileSize));
            FileEntry file;
            file.relativeName = m_progress.FileName;
            file.folder = folder;
            file.localName = LocalFileName(name);
            file.gzip = file.localName.size() != name.size();
            file.isPrivate = child->HasAttribute(QStringLiteral("private"));
            file.size = m_progress.FileSize;
            file.modified = IndexTimeToSecs(child->ReadAttribute(QStringLiteral("modified")));
            file.sha256 = child->ReadAttribute(QStringLiteral("sha256")).toLatin1().toLower();
            DownloadFile(file);
        }
    }
}

void TUpdateThread::DownloadFile(const FileEntry &file)
{
    m_progress.DownloadedBytes = 0;
    RefreshProgress();
    const QString base = file.isPrivate ? PrivateDownloadURL : DownloadURL;
    HTTP->URL.SetURL(base + BackslashToSlash(file.relativeName));

    // The name ties a leftover to this size and time: only then is it continued.
    const QString stem = DownloadPartStem(file.localName, file.size, file.modified);
    TPartFile part = ResumablePart(file, stem);
    if (!part.isValid())
        part = TPartFile::Create(file.folder, stem, QStringLiteral(".part"));
    part.discard();
    qint64 received = 0;
    try {
        try {
            received = Fetch(file, part);
        } catch (const EHTTPProtocolError &e) {
            if (e.statusCode() != 416)
                throw;
            part.truncate(); // the leftover is of no use to this server
            received = Fetch(file, part);
        } catch (const EOSError &e) {
            RaiseWriteError(e.errorCode(), file.folder + file.localName, file.folder);
        }
    } catch (...) {
        if (!file.gzip && part.size() > 0 && part.size() < file.size)
            part.keep();
        throw;
    }
    if (received != file.size) {
        if (!file.gzip && received < file.size)
            part.keep();
        throw Exception(QStringLiteral("File \"%1\" is incomplete: %2 of %3 bytes received")
                            .arg(file.relativeName).arg(received).arg(file.size));
    }
    if (RequireDigests && file.sha256.isEmpty())
        throw Exception(QStringLiteral("File \"%1\" has no SHA-256 digest in the signed update index").arg(file.relativeName));
    if (!file.sha256.isEmpty() && sha256Hex(part.fd()) != file.sha256)
        throw Exception(QStringLiteral("File \"%1\" does not match its SHA-256 digest").arg(file.relativeName));
    if (fchmod(part.fd(), ModeForContent(part.fd())) != 0)
        EOSError::raiseLastOSError();
    StampFile(part.fd(), file.modified);
    part.commit(file.folder + file.localName);
    m_progress.TotalDownloadedBytes += m_progress.FileSize;
}

qint64 TUpdateThread::Fetch(const FileEntry &file, TPartFile &part)
{
    qint64 offset = part.size();
    if (file.gzip || offset >= file.size) {
        part.truncate(); // a gzip stream cannot be continued in the middle
        offset = 0;
    }
    qint64 received = offset;
    std::unique_ptr<TStreamInflater> gunzip;
    if (file.gzip)
        gunzip = std::make_unique<TStreamInflater>(TStreamInflater::Format::Gzip,
                                                   [&part](const char *data, qsizetype size) { part.write(data, size); });
    bool firstBlock = true;
    const auto sink = [&](const char *data, qsizetype size) {
        if (std::exchange(firstBlock, false) && offset > 0 && HTTP->ResponseCode() != 206) {
            part.truncate(); // the server sends the whole file again
            received = m_workBase = 0;
        }
        received += size;
        if (received > file.size)
            throw Exception(QStringLiteral("File \"%1\" is larger than the %2 bytes of the update index")
                                .arg(file.relativeName).arg(file.size));
        if (gunzip)
            gunzip->Feed(data, size);
        else
            part.write(data, size);
    };
    m_workBase = offset;
    HTTP->GetToSink(sink, offset);
    if (offset > 0 && HTTP->ResponseCode() == 206
        && !HTTP->ResponseHeader("Content-Range").startsWith("bytes " + QByteArray::number(offset) + "-"))
        throw Exception(QStringLiteral("File \"%1\": the server sent another range").arg(file.relativeName));
    if (gunzip)
        gunzip->Finish();
    return received;
}

TPartFile TUpdateThread::ResumablePart(const FileEntry &file, const QString &stem)
{
    auto cached = m_parts.find(file.folder);
    if (cached == m_parts.end())
        cached = m_parts.insert(file.folder, QDir(file.folder).entryList({QStringLiteral(".*.part")},
                                                                         QDir::Files | QDir::Hidden | QDir::System));
    static const QRegularExpression leftoverTail(QStringLiteral("^-?[0-9]+--?[0-9]+\\.[A-Za-z0-9]{6}\\.part$"));
    const QString ofThisFile = QLatin1Char('.') + file.localName + QLatin1Char('.');
    const QString ofThisVersion = QLatin1Char('.') + stem + QLatin1Char('.');
    TPartFile found;
    QStringList &names = *cached;
    for (auto it = names.begin(); it != names.end();) {
        if (!it->startsWith(ofThisFile) || !leftoverTail.match(QStringView(*it).mid(ofThisFile.size())).hasMatch()) {
            ++it;
            continue;
        }
        TPartFile part = TPartFile::Adopt(file.folder + *it);
        if (!part.isValid()) { // another loader is writing it
            ++it;
            continue;
        }
        const bool sameVersion = it->startsWith(ofThisVersion);
        it = names.erase(it);
        if (sameVersion && !found.isValid() && !file.gzip)
            found = std::move(part);
        else
            part.discard(); // removed as it goes out of scope
    }
    return found;
}

void TUpdateThread::RaiseIfCancelled()
{
    if (isInterruptionRequested())
        throw EHTTPDataProvider(HTTPCancelMessage(), httpAborted);
}

void TUpdateThread::ExtractArchivesHere(const QString &appDirectory)
{
    m_progress.FileSize = 0;
    m_progress.DownloadedBytes = 0;
    QString shown;
    ExtractArchives(appDirectory, [&](const QString &archive) {
        if (archive != shown) {
            shown = archive;
            m_progress.FileName = archive.mid(appDirectory.size()).replace(QLatin1Char('/'), QLatin1Char('\\'));
            RefreshProgress();
        }
        RaiseIfCancelled();
    });
}

void TUpdateThread::StampFile(int fd, qint64 modified)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(modified), 0}};
    // A file busy in another process is retried for about ten seconds, then the error stands.
    constexpr int kAttempts = 20;
    for (int attempt = 1;; ++attempt) {
        if (SetFileTime(fd, times) == 0)
            return;
        const int error = errno;
        if ((error != EBUSY && error != ETXTBSY) || attempt >= kAttempts)
            throw EOSError(error);
        msleep(unsigned(StampRetryDelayMs));
    }
}

void TUpdateThread::OnDownloadWork(qint64 count)
{
    m_progress.DownloadedBytes = m_workBase + count;
    if (m_sinceRefresh.isValid() && m_sinceRefresh.elapsed() < ProgressIntervalMs)
        return;
    RefreshProgress();
}

void TUpdateThread::RefreshProgress()
{
    m_sinceRefresh.start();
    if (OnProgress)
        OnProgress();
}
