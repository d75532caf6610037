/*
 * Turns raw byte counts into what the update dialog shows: kilobyte labels and percentages for the
 * current file and for the whole update, the file line for several transfers at once, a smoothed
 * transfer rate with the seconds left, and formatted sizes and durations. ComputeProgressDisplay
 * adds the current file's bytes to the total itself, so totalDownloadedBytes holds only what came
 * before that file. TTransferRate keeps its baseline and rate between Sample calls, and
 * SecondsLeft reads whatever rate the latest sample left.
 */
#include "update/UpdateProgress.h"

#include <cmath>

namespace {

int percent(qint64 part, qint64 whole)
{
    // A zero or negative whole, such as an empty file, shows 0 instead of dividing by zero.
    if (whole <= 0)
        return 0;
    const double value = std::nearbyint(double(part) / double(whole) * 100.0);
    // The bound holds a part larger than the whole at 100, e.g. 1100 of 1000 gives 110 and shows
    // 100.
    return int(qBound(0.0, value, 100.0));
}

QString kilobytes(qint64 done, qint64 total)
{
    // The total is rounded down and then one is added, so a 1000-byte file reads "0 of 1 KB" and a
    // 2048-byte one "2 of 3 KB"; the total never reads 0.
    return QStringLiteral("%1 of %2 KB").arg(done / 1024).arg(total / 1024 + 1);
}

constexpr qint64 kMinSampleMsecs = 250;
constexpr double kSmoothing = 0.3; // weight of the newest sample

} // namespace

TProgressDisplay ComputeProgressDisplay(qint64 fileSize, qint64 downloadedBytes, qint64 totalSize,
                                        qint64 totalDownloadedBytes)
{
    TProgressDisplay display;
    display.FileProgress = kilobytes(downloadedBytes, fileSize);
    display.FilePercent = percent(downloadedBytes, fileSize);
    display.TotalProgress = kilobytes(totalDownloadedBytes + downloadedBytes, totalSize);
    display.TotalPercent = percent(totalDownloadedBytes + downloadedBytes, totalSize);
    return display;
}

TFileLine DescribeFilesInFlight(const TDownloadProgress &progress)
{
    TFileLine line;
    line.Count = int(progress.InFlight.size());
    const TDownloadProgress::TInFlight *furthest = nullptr;
    for (const TDownloadProgress::TInFlight &file : progress.InFlight) {
        // Keeps the file with the most bytes left; on a tie the earlier one stays.
        if (!furthest || file.Size - file.Done > furthest->Size - furthest->Done)
            furthest = &file;
        line.Done += file.Done;
        line.Size += file.Size;
    }
    // A file running alone is always named; with several, only when the furthest has 1 MiB or more
    // left, e.g. three files with 200 KB left each keep the summed Done and Size and no name.
    if (furthest && (line.Count == 1 || furthest->Size - furthest->Done >= kNamedFileMinBytes)) {
        line.Name = furthest->Name;
        line.Done = furthest->Done;
        line.Size = furthest->Size;
    }
    return line;
}

void TTransferRate::Sample(qint64 bytes, qint64 msecs)
{
    // The first sample, or a running total that went backwards, only sets the baseline and
    // restarts the clock that Meaningful measures from.
    if (m_lastBytes < 0 || bytes < m_lastBytes) {
        m_lastBytes = bytes;
        m_firstMsecs = m_lastMsecs = msecs;
        return;
    }
    const qint64 elapsed = msecs - m_lastMsecs;
    // Samples closer than 250 ms are dropped without moving the baseline, so the next one measures
    // over the whole gap.
    if (elapsed < kMinSampleMsecs)
        return;
    const double rate = double(bytes - m_lastBytes) * 1000.0 / double(elapsed);
    // The first measured rate is taken as it is; later ones weigh 0.3 new against 0.7 old, e.g.
    // 1000 B/s old and 2000 B/s new give 1300 B/s.
    m_rate = m_rate > 0 ? kSmoothing * rate + (1 - kSmoothing) * m_rate : rate;
    m_lastBytes = bytes;
    m_lastMsecs = msecs;
}

qint64 TTransferRate::SecondsLeft(qint64 remainingBytes) const
{
    if (m_rate <= 0)
        return -1;
    // Negative remaining bytes count as none.
    return qint64(std::floor(double(qMax<qint64>(remainingBytes, 0)) / m_rate));
}

QString FormatByteAmount(double bytes, QChar decimalSeparator)
{
    static const char *const units[] = {"KB", "MB", "GB", "TB"};
    double value = bytes / 1024.0;
    int unit = 0;
    // Stops at TB, so a terabyte value can exceed 1024.
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    // KB never has decimals; other units show 2 below 10, 1 below 100 and none from 100 up, e.g.
    // 1572864 bytes gives 1536 KB, then "1.50 MB".
    const int decimals = unit == 0 || value >= 100 ? 0 : value >= 10 ? 1 : 2;
    QString number = QString::number(value, 'f', decimals);
    number.replace(QLatin1Char('.'), decimalSeparator);
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString FormatDuration(qint64 seconds)
{
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    // Seconds always have two digits, and minutes get padding only when hours are shown, e.g. 3723
    // gives "1:02:03" and 125 gives "2:05".
    const QString rest = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (hours > 0)
        return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(rest);
    return QStringLiteral("%1:%2").arg(minutes).arg(rest);
}
