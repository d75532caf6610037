#pragma once
// The download thread of an update: walks the checked index, fetches every
// file marked "need_for_update" from the public or private base, and puts it
// in place complete and stamped, or not at all.

#include "server/HTTPDataProvider.h"
#include "xml/TrevixXMLNode.h"

#include <QElapsedTimer>
#include <QHash>
#include <QStringList>
#include <QThread>

#include <exception>
#include <functional>
#include <memory>

struct timespec;
class TPartFile;

class TUpdateThread : public QThread {
    Q_OBJECT
public:
    // Created suspended (start() runs it); the proxy settings are the user
    // settings' "proxy" element, or null.
    explicit TUpdateThread(const IXMLNodePtr &ProxySettings);
    ~TUpdateThread() override; // waits for the run to end

    // The values the progress display shows; 64-bit, whatever the update's size.
    struct TProgress {
        QString FileName; // relative, with backslashes as in the index
        qint64 FileSize = 0;
        qint64 TotalSize = 0;
        qint64 DownloadedBytes = 0;
        qint64 TotalDownloadedBytes = 0;
    };

    std::exception_ptr RaisedException; // the error that ended the run
    std::unique_ptr<THTTPDataProvider> HTTP;
    QString DownloadURL;
    QString PrivateDownloadURL;
    IXMLNodePtr UpdateConfig;
    // After the files, the archives of the application directory are unpacked
    // on this thread, where Cancel still reaches them.
    bool UnpackArchives = false;
    // A signed index: a file without "sha256" is never installed.
    bool RequireDigests = false;

    // Calls into the user-interface thread, set by the dialog; each returns
    // once it has run there. Progress() may be read inside OnProgress only.
    std::function<void()> OnHideLogin;
    std::function<void()> OnProgress;
    std::function<void()> OnFinished;
    const TProgress &Progress() const { return m_progress; }

    // The whole run on the calling thread (run() calls it).
    void Execute();

    // Sets a file's times (futimens); tests make it fail as a busy file would.
    std::function<int(int fd, const struct timespec *times)> SetFileTime;
    int StampRetryDelayMs = 500;
    // Within a file the display is refreshed at most this often.
    int ProgressIntervalMs = 50;

protected:
    void run() override { Execute(); }

private:
    struct FileEntry {
        QString relativeName; // as in the index
        QString folder;       // file-system folder, ending in "/"
        QString localName;    // without ".gz"
        bool isPrivate = false;
        bool gzip = false;
        qint64 size = 0;
        qint64 modified = 0; // seconds since the epoch
        QByteArray sha256;   // hex, lower case; empty when the index gives none
    };

    // A cancel ends the run as a cancel wherever it lands: never as a finished walk.
    void RaiseIfCancelled();
    void ExtractArchivesHere(const QString &appDirectory);
    void UpdateDirectory(const QString &prefix, const IXMLNodePtr &element, const QString &folder);
    void DownloadFile(const FileEntry &file);
    // Fetches into part from its current length on; the bytes received, as counted against "size".
    qint64 Fetch(const FileEntry &file, TPartFile &part);
    TPartFile ResumablePart(const FileEntry &file, const QString &stem);
    void StampFile(int fd, qint64 modified);
    void OnDownloadWork(qint64 count);
    void RefreshProgress();

    TProgress m_progress;
    qint64 m_workBase = 0; // bytes of the current file already on disk before this request
    QElapsedTimer m_sinceRefresh;
    // Leftover ".part" files per folder, listed once.
    QHash<QString, QStringList> m_parts;
};
