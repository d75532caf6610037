/*
 * Runs one update download. Execute checks the index's names, walks the checked index into a flat
 * list of the files marked need_for_update with their sizes, addresses, times and digests, hands
 * that list to Engine and then, when asked, unpacks the application directory's archives. Cancel
 * sets the interruption flag and aborts Engine, and RaiseIfCancelled turns the flag into the
 * cancel error between steps and inside the walk and the unpacking. A std::exception ends the run
 * and is stored in RaisedException, while m_archiveLock guards the archive name that Progress
 * reads from another thread.
 */
#include "update/UpdateThread.h"

#include "errors/CrashReporter.h"
#include "platform/Conversions.h"
#include "server/Fx_DataCasting.h"
#include "server/HTTPDataProvider.h"
#include "update/IndexNames.h"
#include "update/UpdateCache.h"

#include <QRegularExpression>

namespace {

const QString kName = QStringLiteral("name");

int decimalOrZero(const QString &text)
{
    // Accepts only an optional minus sign and one to nine digits, so toInt cannot overflow;
    // anything else, an empty port included, gives 0.
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]{1,9}$"));
    return decimal.match(text).hasMatch() ? text.toInt() : 0;
}

void configureProxy(HttpSettings &client, const IXMLNodePtr &proxy)
{
    bool enabled = false;
    // A missing element, or an "enabled" value that is unreadable or false, leaves the client
    // without a proxy, whatever the other attributes hold.
    if (!proxy || !TryStrToBool(proxy->ReadAttribute(QStringLiteral("enabled")), enabled) || !enabled)
        return;
    client.proxyServer = proxy->ReadAttribute(QStringLiteral("server"));
    client.proxyPort = decimalOrZero(proxy->ReadAttribute(QStringLiteral("port")));
    client.proxyUsername = proxy->ReadAttribute(QStringLiteral("login"));
    client.proxyPassword = proxy->ReadAttribute(QStringLiteral("password"));
}

// The address a file is fetched from, written as the data provider writes it.
QString fileURL(const QString &base, const QString &relativeName)
{
    TURL url;
    // Backslash separators of the index path become slashes appended straight to the base, e.g.
    // "terminal\help.7z" is added as "terminal/help.7z".
    url.SetURL(base + BackslashToSlash(relativeName));
    return url.URL_String();
}

} // namespace

TUpdateThread::TUpdateThread(const IXMLNodePtr &ProxySettings)
{
    Engine.HTTP.userAgent = HTTPUserAgent();
    configureProxy(Engine.HTTP, ProxySettings);
}

TUpdateThread::~TUpdateThread()
{
    // Blocks until run() has returned, so the thread never runs on while its Engine and callbacks
    // are destroyed.
    wait();
}

void TUpdateThread::Cancel()
{
    // The flag is set before the abort, so the RaiseIfCancelled after Engine.Run returns ends the
    // run as a cancel, never as a finished run.
    requestInterruption();
    Engine.Abort();
}

TDownloadProgress TUpdateThread::Progress() const
{
    TDownloadProgress progress = Engine.Progress();
    std::lock_guard guard(m_archiveLock);
    // While an archive is unpacked it replaces the engine's list as the only entry, with zero
    // bytes.
    if (!m_archive.isEmpty())
        progress.InFlight = {{m_archive, 0, 0}};
    return progress;
}

void TUpdateThread::Execute()
{
    if (OnHideLogin)
        OnHideLogin();
    try {
        // Names are checked before local_name is read or any folder is made from them.
        CheckIndexNames(UpdateConfig);
        const QString appDirectory = UpdateConfig->ReadAttribute(QStringLiteral("local_name"));
        QList<TDownloadFile> files;
        CollectFiles(QString(), UpdateConfig, appDirectory, files);
        Engine.MaxConnections = MaxConnections;
        // Checked on both sides of Run, so a cancel that lands between steps still raises the
        // cancel error.
        RaiseIfCancelled();
        Engine.Run(files);
        RaiseIfCancelled();
        if (UnpackArchives)
            ExtractArchivesHere(appDirectory);
    } catch (const std::exception &e) {
        SaveCallStack(e);
        // Kept so the error outlives the thread; OnFinished below runs both after success and
        // after any std::exception.
        RaisedException = std::current_exception();
    }
    if (OnFinished)
        OnFinished();
}

void TUpdateThread::CollectFiles(const QString &prefix, const IXMLNodePtr &element, const QString &folder,
                                 QList<TDownloadFile> &files)
{
    const IXMLNodeListPtr children = element->ChildNodes();
    // A node without children gives a null list or a zero count, and the loop does not run.
    for (int i = 0; children && i < children->Count(); ++i) {
        RaiseIfCancelled();
        const IXMLNodePtr child = children->Get(i);
        const QString kind = child->NodeName();
        const bool isFile = kind == QLatin1String("file");
        // Any node other than file or directory ends the whole walk with an error.
        if (!isFile && kind != QLatin1String("directory"))
            throw Exception(QStringLiteral("UpdateDirectory: Unknown node name: ") + kind);
        const QString name = GetStringAttribute(child, kName);
        const QString relativeName = prefix + name;
        if (!isFile) {
            const QString path = folder + name + QLatin1Char('/');
            try {
                // An EOSError here does not stop the walk; the folder's files are still collected.
                MakeIndexFolder(path);
            } catch (const EOSError &) {
                // Surfaces when a file is written into it.
            }
            // Children's index names get this directory plus a backslash as prefix, while their
            // local path uses a slash.
            CollectFiles(relativeName + QLatin1Char('\\'), child, path, files);
        } else if (child->HasAttribute(QStringLiteral("need_for_update"))) {
            TDownloadFile file;
            file.RelativeName = relativeName;
            file.Size = GetInt64Attribute(child, QStringLiteral("size"));
            // A marked file of zero or negative size fails the walk before anything is downloaded.
            if (file.Size < 1)
                throw Exception(QStringLiteral("File size of \"%1\" is %2").arg(relativeName).arg(file.Size));
            file.Folder = folder;
            file.LocalName = LocalFileName(name);
            // Gzip is set just when LocalFileName changed the length of the name.
            file.Gzip = file.LocalName.size() != name.size();
            // Files marked "private" by the merge come from the private base, all others from the
            // public one.
            file.URL = fileURL(child->HasAttribute(QStringLiteral("private")) ? PrivateDownloadURL : DownloadURL,
                               relativeName);
            file.Modified = IndexTimeToSecs(child->ReadAttribute(QStringLiteral("modified")));
            // An absent attribute gives an empty digest.
            file.Sha256 = child->ReadAttribute(QStringLiteral("sha256")).toLatin1().toLower();
            if (RequireDigests && file.Sha256.isEmpty())
                throw Exception(
                    QStringLiteral("File \"%1\" has no SHA-256 digest in the signed update index").arg(relativeName));
            files.append(file);
        }
    }
}

void TUpdateThread::RaiseIfCancelled()
{
    if (isInterruptionRequested())
        throw EHTTPDataProvider(HTTPCancelMessage(), httpAborted);
}

void TUpdateThread::ExtractArchivesHere(const QString &appDirectory)
{
    QString shown;
    ExtractArchives(appDirectory, [&](const QString &archive) {
        // The callback runs for the archive and for each of its entries; the shown name and
        // OnArchive change only when the archive changes.
        if (archive != shown) {
            shown = archive;
            {
                std::lock_guard guard(m_archiveLock);
                // Stored relative to the application directory, the path as the user knows it.
                m_archive = archive.mid(appDirectory.size());
            }
            if (OnArchive)
                OnArchive(m_archive);
        }
        // Runs before every entry, so a cancel stops the unpacking between entries.
        RaiseIfCancelled();
    });
    std::lock_guard guard(m_archiveLock);
    // Cleared after the last archive, so Progress falls back to the engine's list.
    m_archive.clear();
}
