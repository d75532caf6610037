#pragma once
// The download engine of an update: up to N files at once on one HTTP multi
// handle, the largest first. Each file streams to its own unique, locked
// ".part" in its target folder (".gz" decoded on the way, a leftover of an
// interrupted run continued with a Range request), is checked against the
// index's size and sha256, stamped and renamed into place. The first failure
// stops the others and leaves their ".part" for the next run.

#include "server/HttpMultiClient.h"
#include "update/UpdateProgress.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

struct timespec;
class TPartFile;

// Connections (and transfers) at once: the client file's
// <update max_connections="..."/>.
constexpr int kDefaultMaxConnections = 8;
constexpr int kMaxMaxConnections = 32;

struct TDownloadFile {
    QString RelativeName; // as in the index, with backslashes
    QString URL;          // as requested
    QString Folder;       // file-system folder, ending in "/"
    QString LocalName;    // the installed name: without ".gz"
    bool Gzip = false;
    qint64 Size = 0;     // bytes the server sends
    qint64 Modified = 0; // seconds since the epoch
    QByteArray Sha256;   // hex, lower case; empty when the index gives none

    // The installed path as the user knows it: "terminal/help.7z".
    QString DisplayName() const;
};

// The check of a file before it is installed: received must be its size and,
// when the index gives a sha256, sha256Hex (of the stored bytes) must match.
// Raises the error naming the file.
void CheckDownloadedFile(const TDownloadFile &file, qint64 received, const QByteArray &sha256Hex);

class TDownloadEngine {
public:
    TDownloadEngine();
    ~TDownloadEngine();
    TDownloadEngine(const TDownloadEngine &) = delete;
    TDownloadEngine &operator=(const TDownloadEngine &) = delete;

    // Agent, time-outs, proxy.
    HttpMultiClient HTTP;
    // Transfers at once, 1 to kMaxMaxConnections.
    int MaxConnections = kDefaultMaxConnections;
    // A 429 or 503 answer asking to come back within this many seconds is
    // tried once more after that time, at half the concurrency.
    int MaxRetryAfterSecs = 60;
    // Sets a file's times (futimens); tests make it fail as a busy file would.
    std::function<int(int fd, const struct timespec *times)> SetFileTime;
    int StampRetryDelayMs = 500;

    // Installs every file; returns when all are in place. Raises the first
    // failure as the update reports it (an error status wrapped with the
    // answer and the URL), or the cancel error after Abort().
    void Run(QList<TDownloadFile> files);
    // Thread-safe: every transfer ends at once and Run raises the cancel error.
    void Abort();
    TDownloadProgress Progress() const;

private:
    struct Transfer;

    void startReady(int limit);
    void start(Transfer &t);
    void ended(Transfer &t, int &limit);
    bool retryLater(Transfer &t, int &limit);
    void install(Transfer &t);
    void stopAll();
    TPartFile resumablePart(const TDownloadFile &file, const QString &stem);
    void stamp(int fd, qint64 modified);
    int msecsToNextStart() const;

    std::list<std::unique_ptr<Transfer>> m_queue;  // not started, largest first
    std::list<std::unique_ptr<Transfer>> m_active; // started
    QHash<QString, QStringList> m_parts;           // leftover ".part" names per folder, listed once

    mutable std::mutex m_progressLock; // m_active's membership against Progress()
    qint64 m_totalSize = 0;
    std::atomic<qint64> m_finishedBytes{0};
};
