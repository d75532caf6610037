#pragma once
// What the update dialog shows: the kilobyte labels and percentages of each
// file and of the whole update, and the smoothed transfer rate with the time left.

#include <QElapsedTimer>
#include <QString>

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
    // Seconds for the remaining bytes at the current rate; -1 without a rate.
    qint64 SecondsLeft(qint64 remainingBytes) const;

private:
    qint64 m_lastBytes = -1;
    qint64 m_lastMsecs = 0;
    double m_rate = 0;
};

// "512 KB", "1.5 MB", "2.25 GB" with the given decimal separator.
QString FormatByteAmount(double bytes, QChar decimalSeparator);
// "0:42", "12:05", "1:02:03".
QString FormatDuration(qint64 seconds);
