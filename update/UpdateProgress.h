#pragma once
// What the update dialog shows: the kilobyte labels and percentages of each
// file and of the whole update, and the smoothed transfer rate with the time left.

#include <QElapsedTimer>
#include <QList>
#include <QString>

// A snapshot of a download run; exact sums, taken from any thread.
struct TDownloadProgress {
    struct TInFlight {
        QString Name; // the installed path: "terminal/help.7z"
        qint64 Done = 0;
        qint64 Size = 0;
    };
    qint64 TotalSize = 0; // of every file of the run
    qint64 DoneBytes = 0; // finished files plus what the running ones have
    QList<TInFlight> InFlight;
};

// What the file line and the file bar show while files run at once.
struct TFileLine {
    QString Name;   // the file shown; empty when Count files are shown together
    int Count = 0;  // files in flight
    qint64 Done = 0; // of that file, or summed over the files in flight
    qint64 Size = 0;
};

// A file with at least this much left is named on the file line.
constexpr qint64 kNamedFileMinBytes = qint64(1) << 20;

// The file furthest from done is named while it has kNamedFileMinBytes or
// more left (or runs alone); while only small files run, the line counts them
// and the bar shows their sums.
TFileLine DescribeFilesInFlight(const TDownloadProgress &progress);

struct TProgressDisplay {
    QString FileProgress;  // "<done KB> of <total KB + 1> KB"
    int FilePercent = 0;   // 0..100
    QString TotalProgress;
    int TotalPercent = 0;
};

// With div dropping the fraction and percentages rounded to nearest, ties to
// even; 64-bit throughout, so updates beyond 4 GB show right.
TProgressDisplay ComputeProgressDisplay(qint64 fileSize, qint64 downloadedBytes, qint64 totalSize,
                                        qint64 totalDownloadedBytes);

// Bytes per second as an exponential average over samples taken at least a
// quarter second apart, so that the label neither jumps nor lags much.
class TTransferRate {
public:
    // bytes: the running total of the update; msecs: a monotonic clock.
    void Sample(qint64 bytes, qint64 msecs);
    // 0 until two samples lie far enough apart.
    double BytesPerSecond() const { return m_rate; }
    // True once the rate rests on at least a second of transfer.
    bool Meaningful() const { return m_rate > 0 && m_lastMsecs - m_firstMsecs >= kMeaningfulMsecs; }
    // Whole seconds the remaining bytes need at the current rate, never
    // more; -1 without a rate.
    qint64 SecondsLeft(qint64 remainingBytes) const;

private:
    static constexpr qint64 kMeaningfulMsecs = 1000;
    qint64 m_lastBytes = -1;
    qint64 m_firstMsecs = 0;
    qint64 m_lastMsecs = 0;
    double m_rate = 0;
};

// "512 KB", "1.5 MB", "2.25 GB" with the given decimal separator.
QString FormatByteAmount(double bytes, QChar decimalSeparator);
// "0:42", "12:05", "1:02:03".
QString FormatDuration(qint64 seconds);
