#pragma once
// The download thread of an update: walks the checked index, hands every file
// marked "need_for_update" to the download engine, which fetches several at
// once from the public or private base and puts each in place complete and
// stamped, or not at all; then, when asked, unpacks the archives.

#include "update/DownloadEngine.h"
#include "xml/TrevixXMLNode.h"

#include <QThread>

#include <exception>
#include <functional>
#include <mutex>

class TUpdateThread : public QThread {
    Q_OBJECT
public:
    // Created suspended (start() runs it); the proxy settings are the user
    // settings' "proxy" element, or null.
    explicit TUpdateThread(const IXMLNodePtr &ProxySettings);
    ~TUpdateThread() override; // waits for the run to end

    std::exception_ptr RaisedException; // the error that ended the run
    // The transfers; also where tests set the file-time seam.
    TDownloadEngine Engine;
    QString DownloadURL;
    QString PrivateDownloadURL;
    IXMLNodePtr UpdateConfig;
    // After the files, the archives of the application directory are unpacked
    // on this thread, where Cancel still reaches them.
    bool UnpackArchives = false;
    // Transfers at once (the client file's <update max_connections>).
    int MaxConnections = kDefaultMaxConnections;
    // A signed index: a file without "sha256" is never installed.
    bool RequireDigests = false;

    // Calls into the user-interface thread, set by the dialog; each returns
    // once it has run there.
    std::function<void()> OnHideLogin;
    std::function<void()> OnFinished;
    // Called on this thread before each archive is unpacked.
    std::function<void(const QString &archive)> OnArchive;

    // What the dialog shows; thread-safe. While archives are unpacked, the
    // archive is the one file in flight.
    TDownloadProgress Progress() const;

    // The whole run on the calling thread (run() calls it).
    void Execute();
    // Thread-safe: every transfer ends at once, the run with the cancel error.
    void Cancel();

protected:
    void run() override { Execute(); }

private:
    // A cancel ends the run as a cancel wherever it lands: never as a finished walk.
    void RaiseIfCancelled();
    void ExtractArchivesHere(const QString &appDirectory);
    void CollectFiles(const QString &prefix, const IXMLNodePtr &element, const QString &folder,
                      QList<TDownloadFile> &files);

    mutable std::mutex m_archiveLock;
    QString m_archive; // being unpacked, as the user knows it
};
